#include "risk/risk_measures.hpp"

#include <algorithm>
#include <cmath>

#include "risk/order_statistic_ranks.hpp"
#include "risk/tail_bootstrap.hpp"

namespace creditsim::analysis {

std::int64_t TailCount(std::int64_t scenarios, int levelBasisPoints) {
  const std::int64_t tailBasisPoints = 10000 - levelBasisPoints;
  const std::int64_t count = (scenarios * tailBasisPoints + 9999) / 10000;
  return std::max<std::int64_t>(count, 1);
}

PnlMoments ComputeMoments(std::span<const double> pnl) {
  PnlMoments moments;
  moments.count = static_cast<std::int64_t>(pnl.size());
  if (pnl.empty()) return moments;
  double sum = 0;
  for (double value : pnl) sum += value;
  moments.mean = sum / static_cast<double>(pnl.size());
  double squares = 0;
  for (double value : pnl) squares += (value - moments.mean) * (value - moments.mean);
  moments.standardDeviation = pnl.size() > 1 ? std::sqrt(squares / static_cast<double>(pnl.size() - 1)) : 0.0;
  const auto [worst, best] = std::minmax_element(pnl.begin(), pnl.end());
  moments.worst = *worst;
  moments.best = *best;
  return moments;
}

LevelRisk ComputeLevelRisk(std::span<const double> sortedPnl, int levelBasisPoints, std::uint64_t bootstrapSeed,
                           int resamples) {
  LevelRisk risk;
  risk.levelBasisPoints = levelBasisPoints;
  const auto scenarios = static_cast<std::int64_t>(sortedPnl.size());
  if (scenarios == 0) return risk;
  const std::int64_t m = std::min(TailCount(scenarios, levelBasisPoints), scenarios);
  risk.tailCount = m;
  const auto at = [&](std::int64_t rank) { return sortedPnl[static_cast<std::size_t>(rank - 1)]; };
  risk.valueAtRisk = -at(m);
  // Ranks outside 1 ... D leave that end open: clamping them to the sample
  // would cut the interval short exactly where the tail is thin.
  const RankInterval ranks = OrderStatisticRanks(scenarios, levelBasisPoints);
  if (ranks.high <= scenarios) risk.valueAtRiskInterval.low = -at(ranks.high);
  if (ranks.low >= 1) risk.valueAtRiskInterval.high = -at(ranks.low);

  const double p = (10000 - levelBasisPoints) / 10000.0;
  double tailSum = 0;
  for (std::int64_t i = 0; i < m; ++i) tailSum += sortedPnl[static_cast<std::size_t>(i)];
  risk.expectedShortfall = -(tailSum / static_cast<double>(m));
  double squares = 0;
  for (std::int64_t i = 0; i < m; ++i) {
    const double deviation = -sortedPnl[static_cast<std::size_t>(i)] - risk.expectedShortfall;
    squares += deviation * deviation;
  }
  const double tailVariance = m > 1 ? squares / static_cast<double>(m - 1) : 0.0;
  const double gap = risk.expectedShortfall - risk.valueAtRisk;
  risk.expectedShortfallStandardError = std::sqrt((tailVariance + (1 - p) * gap * gap) / static_cast<double>(m));

  risk.reliable = m >= kReliableTailCount;
  if (risk.reliable) risk.expectedShortfallInterval = ExpectedShortfallInterval(sortedPnl, risk, bootstrapSeed, resamples);
  return risk;
}

std::vector<ConvergencePoint> RunningConvergence(std::span<const double> pnl, int levelBasisPoints, int points,
                                                 std::uint64_t bootstrapSeed) {
  std::vector<ConvergencePoint> curve;
  const auto scenarios = static_cast<std::int64_t>(pnl.size());
  std::vector<double> prefix;
  for (int j = 1; j <= points; ++j) {
    const std::int64_t n = scenarios * j / points;
    if (n < 1 || (!curve.empty() && curve.back().scenarios == n)) continue;
    prefix.assign(pnl.begin(), pnl.begin() + n);
    // The figures read only the lowest ranks: VaR and ES the m lowest, the
    // VaR interval up to rank `high`, and a bootstrap resample stops once it
    // has drawn m times, which the m + 10 sqrt(m) + 50 lowest scenarios
    // (Poisson(1) draws each) fail to give with a probability below 1e-20.
    // Sorting that many gives the figures of the fully sorted prefix.
    const std::int64_t m = std::min(TailCount(n, levelBasisPoints), n);
    const RankInterval ranks = OrderStatisticRanks(n, levelBasisPoints);
    const auto margin = static_cast<std::int64_t>(std::ceil(10 * std::sqrt(static_cast<double>(m)))) + 50;
    const std::int64_t sorted = std::min(n, std::max(ranks.high, m + margin));
    std::nth_element(prefix.begin(), prefix.begin() + (sorted - 1), prefix.end());
    std::sort(prefix.begin(), prefix.begin() + sorted);
    const LevelRisk risk = ComputeLevelRisk(prefix, levelBasisPoints, bootstrapSeed,
                                            n == scenarios ? kBootstrapResamples : kRunningBootstrapResamples);
    curve.push_back(
        {n, risk.valueAtRisk, risk.expectedShortfall, risk.valueAtRiskInterval, risk.expectedShortfallInterval});
  }
  return curve;
}

}  // namespace creditsim::analysis
