#include "risk/tail_bootstrap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "numerics/split_mix64.hpp"
#include "risk/poisson_one_copies.hpp"

namespace creditsim::analysis {
namespace {

// (ES* - ES) / SE* of one resample: the m worst of the scenarios drawn
// Poisson(1) times each, visited from the worst up. Losses are kept as
// deviations from the run's ES, so the sums of squares lose nothing to
// cancellation.
double StudentisedResample(std::span<const double> sortedPnl, const LevelRisk& point, double tailProbability,
                           SplitMix64& random) {
  const auto& thresholds = PoissonThresholds();
  const std::int64_t m = point.tailCount;
  std::int64_t taken = 0;
  double sum = 0;
  double squares = 0;
  double valueAtRisk = 0;
  for (std::size_t i = 0; i < sortedPnl.size() && taken < m; ++i) {
    // No branch on a zero count: adding zero leaves the sums as they are.
    const int copies = PoissonOneCopies(random.Next(), thresholds);
    const std::int64_t kept = std::min<std::int64_t>(copies, m - taken);
    const double loss = -sortedPnl[i];
    const double deviation = loss - point.expectedShortfall;
    const auto weight = static_cast<double>(kept);
    sum += weight * deviation;
    squares += weight * deviation * deviation;
    taken += kept;
    valueAtRisk = kept > 0 ? loss : valueAtRisk;
  }
  // A resample of a tiny run can run out of scenarios before m draws; it
  // then keeps what it drew (none at all only with every count zero).
  if (taken == 0) return 0;
  const auto count = static_cast<double>(taken);
  const double shift = sum / count;  // ES* - ES
  const double variance = taken > 1 ? std::max(0.0, (squares - sum * shift) / (count - 1)) : 0.0;
  const double gap = point.expectedShortfall + shift - valueAtRisk;
  const double standardError = std::sqrt((variance + (1 - tailProbability) * gap * gap) / count);
  if (standardError > 0) return shift / standardError;
  return shift == 0 ? 0.0 : std::copysign(std::numeric_limits<double>::infinity(), shift);
}

}  // namespace

std::uint64_t BootstrapSeed(std::uint32_t runSeed, int levelBasisPoints) {
  return (static_cast<std::uint64_t>(runSeed) << 32) ^ static_cast<std::uint64_t>(levelBasisPoints);
}

LossInterval ExpectedShortfallInterval(std::span<const double> sortedPnl, const LevelRisk& point, std::uint64_t seed,
                                       int resamples) {
  const double es = point.expectedShortfall;
  const double scale = point.expectedShortfallStandardError;
  if (!std::isfinite(es) || !std::isfinite(scale)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const double tailProbability = (10000 - point.levelBasisPoints) / 10000.0;
  SplitMix64 random(seed);
  std::vector<double> t(static_cast<std::size_t>(resamples));
  for (double& value : t) value = StudentisedResample(sortedPnl, point, tailProbability, random);
  std::sort(t.begin(), t.end());
  // The 2.5 % and 97.5 % points: order statistics (R + 1) * 0.025 and
  // (R + 1) * 0.975 of the R resamples (25 and 975 of 999).
  const auto lowPoint = static_cast<std::size_t>((resamples + 1) / 40 - 1);
  const auto highPoint = static_cast<std::size_t>((resamples + 1) * 39 / 40 - 1);
  const double tLow = t[lowPoint];
  const double tHigh = t[highPoint];
  LossInterval interval;
  if (std::isfinite(tHigh)) interval.low = es - tHigh * scale;
  if (std::isfinite(tLow)) interval.high = es - tLow * scale;
  return interval;
}

}  // namespace creditsim::analysis
