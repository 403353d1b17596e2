/*
 * Builds the 95 % interval of a weighted ES by resampling. WeightedExpectedShortfallInterval seeds
 * one SplitMix64 and calls ResampleStatistic once per resample. All calls share that generator and
 * one reused vector of visited scenarios, so each resample's draws follow on from the last and a
 * given seed always yields the same interval. A resample whose statistic is NaN is dropped, and
 * the sorted rest give the interval's ends.
 */
#include "risk/weighted_bootstrap.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/split_mix64.hpp"
#include "risk/poisson_one_copies.hpp"

namespace creditsim::analysis {
namespace {

constexpr double kZ95 = 1.959963984540054;

// T* of one resample, or NaN when its standard error is 0.
double ResampleStatistic(std::span<const std::size_t> order, std::span<const double> loss,
                         std::span<const double> weight, double target, double es, SplitMix64& random,
                         std::vector<std::pair<std::size_t, int>>& visited) {
  visited.clear();
  // var starts at the smallest loss, the one taken when a resample's drawn weights never reach
  // target.
  double cumulative = 0, beyond = 0, var = loss[order.back()];
  for (const std::size_t s : order) {
    // One generator value is drawn per scenario walked, and the walk stops at the resample's VaR
    // scenario, so a resample uses only as many draws as the tail it covers.
    const int copies = PoissonOneCopies(random.Next());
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
  // The negated comparison also turns a NaN standard error into NaN, not only a zero one.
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
  // With 399 statistics, (399 + 1) / 40 = 10, so low is index 9, the 10th smallest, and high is
  // index 389, the 10th largest. The check for at least 40 keeps the low index from reaching -1.
  const double low = statistics[(count + 1) / 40 - 1];
  const double high = statistics[count - (count + 1) / 40];
  interval.low = es - high * standardError;
  interval.high = es - low * standardError;
  return interval;
}

}  // namespace creditsim::analysis
