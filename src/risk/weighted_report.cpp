/*
 * Turns ComputeWeightedRisk's figures into report form. LevelOf maps one level onto a LevelRisk,
 * and WeightedLevel and FillWeightedFigures use it for a single level or for every report level.
 * WeightedConvergence reruns the estimators over growing prefixes of the scenarios.
 * FillWeightedFigures also keeps an ascending copy of the P&Ls with their weights and reads the
 * percentiles from it. It reads report.convergenceLevel, so that field must be set before the
 * call.
 */
#include "risk/weighted_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

#include "risk/weighted_risk.hpp"
#include "risk/weighted_tail.hpp"

namespace creditsim::analysis {
namespace {

LevelRisk LevelOf(const WeightedLevelRisk& figures) {
  LevelRisk risk;
  risk.levelBasisPoints = figures.levelBasisPoints;
  risk.tailCount = figures.tailScenarios;
  risk.valueAtRisk = figures.valueAtRisk;
  risk.expectedShortfall = figures.expectedShortfall;
  risk.expectedShortfallStandardError = figures.esStandardError;
  risk.weighted = true;
  risk.tailEffectiveSize = figures.tailEffectiveSize;
  // Reliability rests on the tail's effective size, not its scenario count, so a tail of a few
  // heavy weights stays unreliable. The intervals are set only for a reliable level.
  risk.reliable = figures.tailEffectiveSize >= static_cast<double>(kReliableTailCount);
  if (risk.reliable) {
    risk.valueAtRiskInterval = {figures.varLow, figures.varHigh};
    risk.expectedShortfallInterval = {figures.esLow, figures.esHigh};
  }
  return risk;
}

// The weighted figures at one level over the first n scenarios, for n
// spread evenly up to D. The points before the last take the ES interval
// from its standard error (a bootstrap at each would cost more than the
// run); the last point is the final figures, bootstrap and seed included.
std::vector<ConvergencePoint> WeightedConvergence(std::span<const double> pnl, std::span<const double> logWeights,
                                                  int levelBasisPoints, int points, std::uint32_t seed) {
  std::vector<ConvergencePoint> curve;
  const auto scenarios = static_cast<std::int64_t>(pnl.size());
  const int levels[] = {levelBasisPoints};
  for (int j = 1; j <= points; ++j) {
    // n steps evenly: D = 1000 with 4 points gives 250, 500, 750, 1000. With D = 3 and 5 points, n
    // runs 0, 1, 1, 2, 3; the 0 and the repeated 1 are skipped.
    const std::int64_t n = scenarios * j / points;
    if (n < 1 || (!curve.empty() && curve.back().scenarios == n)) continue;
    const auto count = static_cast<std::size_t>(n);
    // The last point, n = D, makes the same call as WeightedLevel with the same seed, so its
    // figures equal that level's.
    const int resamples = n == scenarios ? kWeightedBootstrapResamples : 0;
    const WeightedRisk risk = ComputeWeightedRisk(pnl.first(count), logWeights.first(count), levels, seed, resamples);
    const LevelRisk level = LevelOf(risk.levels.front());
    curve.push_back(
        {n, level.valueAtRisk, level.expectedShortfall, level.valueAtRiskInterval, level.expectedShortfallInterval});
  }
  return curve;
}

}  // namespace

LevelRisk WeightedLevel(std::span<const double> pnl, std::span<const double> logWeights, int levelBasisPoints,
                        std::uint32_t seed) {
  const int levels[] = {levelBasisPoints};
  return LevelOf(ComputeWeightedRisk(pnl, logWeights, levels, seed).levels.front());
}

void FillWeightedFigures(RiskReport& report, std::span<const double> pnl, std::span<const double> logWeights,
                         std::span<const int> percentileLevels, int convergencePoints, std::uint32_t seed) {
  const WeightedRisk risk = ComputeWeightedRisk(pnl, logWeights, kConfidenceLevels, seed);
  report.moments.mean = risk.mean;
  report.moments.standardDeviation = risk.standardDeviation;

  ImportanceQuality quality;
  quality.effectiveSize = risk.effectiveSize;
  quality.meanWeight = risk.meanWeight;
  report.levels.clear();
  report.contributions.clear();
  report.economicCapital.clear();
  for (const WeightedLevelRisk& figures : risk.levels) {
    report.levels.push_back(LevelOf(figures));
    LevelContributions contributions;
    contributions.levelBasisPoints = figures.levelBasisPoints;
    contributions.tailCount = figures.tailScenarios;
    report.contributions.push_back(contributions);
    // Economic capital is VaR plus the weighted mean P&L, that is, VaR less the expected loss.
    report.economicCapital.push_back(figures.valueAtRisk + risk.mean);
    quality.levels.push_back({figures.levelBasisPoints, figures.tailScenarios, figures.tailEffectiveSize,
                              figures.varNarrowing, figures.esNarrowing});
  }
  report.importance = quality;
  report.headline.reset();

  // The P&Ls ascending with their weights beside them.
  const std::size_t count = pnl.size();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  // stable_sort keeps tied P&Ls in scenario order. Read from its first entry, sortedPnl then
  // follows exactly the largest-loss-first order that SortWeightedLosses builds, ties included.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pnl[a] < pnl[b]; });
  report.sortedPnl.resize(count);
  report.sortedWeight.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    report.sortedPnl[i] = pnl[order[i]];
    report.sortedWeight[i] = std::exp(logWeights[order[i]]);
  }

  report.percentiles.clear();
  const auto scenarios = static_cast<std::int64_t>(count);
  for (const int q : percentileLevels) {
    // A level is skipped when its tail holds less than one scenario's worth. With D = 1000, q =
    // 9995 gives 5000 < 10000 and is skipped, while q = 9990 gives exactly 10000 and is kept.
    if (scenarios * (10000 - q) < 10000) continue;
    const double target = static_cast<double>(scenarios) * static_cast<double>(10000 - q) / 10000;
    const WeightedRank at = WeightedQuantileOfSorted(report.sortedPnl, report.sortedWeight, target);
    report.percentiles.push_back({q, at.rank, at.loss});
  }
  report.convergence = WeightedConvergence(pnl, logWeights, report.convergenceLevel, convergencePoints, seed);
}

}  // namespace creditsim::analysis
