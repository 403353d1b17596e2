#include "risk/weighted_bootstrap.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace creditsim::analysis {
namespace {

constexpr double kZ95 = 1.959963984540054;

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Poisson(1) by inversion of a uniform of 53 bits: the sums of e^-1 / k!
// in the order of k.
int PoissonOne(std::uint64_t draw) {
  const double u = static_cast<double>(draw >> 11) * 0x1.0p-53;
  double term = 0.36787944117144233;  // e^-1
  double cumulative = term;
  int k = 0;
  while (u >= cumulative && k < 20) {
    ++k;
    term = term / k;
    cumulative = cumulative + term;
  }
  return k;
}

// T* of one resample, or NaN when its standard error is 0.
double ResampleStatistic(std::span<const std::size_t> order, std::span<const double> loss,
                         std::span<const double> weight, double target, double es, SplitMix64& random,
                         std::vector<std::pair<std::size_t, int>>& visited) {
  visited.clear();
  double cumulative = 0, beyond = 0, var = loss[order.back()];
  for (const std::size_t s : order) {
    const int copies = PoissonOne(random.Next());
    if (copies == 0) continue;
    const double mass = copies * weight[s];
    if (cumulative + mass >= target) {
      var = loss[s];
      break;
    }
    cumulative = cumulative + mass;
    beyond = beyond + mass * loss[s];
    visited.emplace_back(s, copies);
  }
  const double resampledEs = (beyond + (target - cumulative) * var) / target;
  // The scenarios beyond the resample's VaR are those visited before it;
  // every other scenario's term w (L - VaR)+ is 0.
  const double scenarios = static_cast<double>(loss.size());
  double sum = 0, squares = 0;
  for (const auto& [s, copies] : visited) {
    const double term = weight[s] * std::max(loss[s] - var, 0.0);
    sum = sum + copies * term;
    squares = squares + copies * term * term;
  }
  const double mean = sum / scenarios;
  const double variance = std::max(squares / scenarios - mean * mean, 0.0);
  const double standardError = std::sqrt(variance / scenarios) * scenarios / target;
  if (!(standardError > 0)) return std::nan("");
  return (resampledEs - es) / standardError;
}

}  // namespace

WeightedEsInterval WeightedExpectedShortfallInterval(std::span<const std::size_t> order, std::span<const double> loss,
                                                     std::span<const double> weight, double target, double es,
                                                     double standardError, std::uint64_t seed, int resamples) {
  WeightedEsInterval interval{es - kZ95 * standardError, es + kZ95 * standardError};
  if (order.empty() || !(standardError > 0)) return interval;
  SplitMix64 random(seed);
  std::vector<std::pair<std::size_t, int>> visited;
  std::vector<double> statistics;
  for (int r = 0; r < resamples; ++r) {
    const double t = ResampleStatistic(order, loss, weight, target, es, random, visited);
    if (!std::isnan(t)) statistics.push_back(t);
  }
  if (statistics.size() < 40) return interval;
  std::sort(statistics.begin(), statistics.end());
  const std::size_t count = statistics.size();
  const double low = statistics[(count + 1) / 40 - 1];
  const double high = statistics[count - (count + 1) / 40];
  interval.low = es - high * standardError;
  interval.high = es - low * standardError;
  return interval;
}

}  // namespace creditsim::analysis
