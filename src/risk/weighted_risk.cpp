/*
 * Computes the weighted mean and standard deviation and, for each requested level, weighted VaR,
 * ES, their standard errors and intervals, the narrowing factors and the tail's effective size.
 * Every walk follows SortWeightedLosses's order, largest loss first. WeightedQuantile gives VaR
 * and both ends of its interval. The ES interval comes from WeightedExpectedShortfallInterval with
 * a seed mixed from the run's seed and the level. One scratch vector, term, is reused for each
 * level's ES and VaR variances.
 */
#include "risk/weighted_risk.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "risk/weighted_bootstrap.hpp"
#include "risk/weighted_tail.hpp"

namespace creditsim::analysis {
namespace {

constexpr double kZ95 = 1.959963984540054;

// The loss at the first position of `order` whose cumulative weight reaches
// `target` (a share of D times D; the best scenario when none does). The
// sums stay in weights, not shares, so that with every weight 1 they are
// whole numbers and a whole target is met exactly.
double WeightedQuantile(const std::vector<std::size_t>& order, std::span<const double> loss,
                        std::span<const double> weight, double target) {
  double cumulative = 0;
  for (const std::size_t s : order) {
    cumulative = cumulative + weight[s];
    if (cumulative >= target) return loss[s];
  }
  // order.back() is the smallest loss. ComputeWeightedRisk returns before any walk when there are
  // no scenarios, so order is never empty here.
  return loss[order.back()];
}

double SampleVariance(std::span<const double> values) {
  const double n = static_cast<double>(values.size());
  double sum = 0;
  for (const double v : values) sum = sum + v;
  const double mean = sum / n;
  double squares = 0;
  for (const double v : values) squares = squares + (v - mean) * (v - mean);
  // This is the population variance, divided by n and not by n - 1.
  return squares / n;
}

}  // namespace

WeightedRisk ComputeWeightedRisk(std::span<const double> pnl, std::span<const double> logWeights,
                                 std::span<const int> levelsBasisPoints, std::uint32_t bootstrapSeed,
                                 int bootstrapResamples) {
  WeightedRisk risk;
  const std::size_t count = pnl.size();
  if (count == 0) return risk;
  const auto scenarios = static_cast<double>(count);
  const WeightedLosses sorted = SortWeightedLosses(pnl, logWeights);
  const std::vector<double>& weight = sorted.weight;
  const std::vector<double>& loss = sorted.loss;
  const std::vector<std::size_t>& order = sorted.order;

  double weights = 0, weightSquares = 0, weightedPnl = 0;
  for (std::size_t s = 0; s < count; ++s) {
    weights = weights + weight[s];
    weightSquares = weightSquares + weight[s] * weight[s];
    weightedPnl = weightedPnl + weight[s] * pnl[s];
  }
  risk.meanWeight = weights / scenarios;
  // D equal weights give an effective size of D; one weight that dwarfs the rest gives close to 1.
  risk.effectiveSize = weights * weights / weightSquares;
  risk.mean = weightedPnl / scenarios;
  double spread = 0;
  for (std::size_t s = 0; s < count; ++s) spread = spread + weight[s] * ((pnl[s] - risk.mean) * (pnl[s] - risk.mean));
  risk.standardDeviation = std::sqrt(spread / scenarios);

  std::vector<double> term(count);
  for (const int level : levelsBasisPoints) {
    WeightedLevelRisk figures;
    figures.levelBasisPoints = level;
    const double p = static_cast<double>(10000 - level) / 10000;
    // D p, exact when whole: the product of two integers, then one division.
    const double target = scenarios * static_cast<double>(10000 - level) / 10000;
    const double var = WeightedQuantile(order, loss, weight, target);
    figures.valueAtRisk = var;

    double cumulative = 0, beyond = 0, tailWeights = 0, tailSquares = 0;
    for (const std::size_t s : order) {
      // The loop stops before the VaR scenario, leaving cumulative below target, so the ES formula
      // gives that scenario exactly the remaining target - cumulative. With unit weights, D = 1000
      // and level 9900, target is 10: the loop sums the 9 largest losses, and ES = (sum + 1 * VaR)
      // / 10 is the mean of the 10 largest.
      if (cumulative + weight[s] >= target) break;
      cumulative = cumulative + weight[s];
      beyond = beyond + weight[s] * loss[s];
    }
    figures.expectedShortfall = (beyond + (target - cumulative) * var) / target;
    for (const std::size_t s : order) {
      // Counts every scenario with a loss at or above VaR, ties with VaR included, so
      // tailScenarios can exceed the number of scenarios ES averages over.
      if (loss[s] < var) break;
      tailWeights = tailWeights + weight[s];
      tailSquares = tailSquares + weight[s] * weight[s];
      ++figures.tailScenarios;
    }
    figures.tailEffectiveSize = tailSquares > 0 ? tailWeights * tailWeights / tailSquares : 0;

    // ES: var(w (L - VaR)+) against the model's var((L - VaR)+).
    double excessMean = 0, excessSquares = 0;
    for (std::size_t s = 0; s < count; ++s) {
      const double excess = std::max(loss[s] - var, 0.0);
      term[s] = weight[s] * excess;
      excessMean = excessMean + weight[s] * excess / scenarios;
      excessSquares = excessSquares + weight[s] * excess * excess / scenarios;
    }
    const double weightedVariance = SampleVariance(term);
    const double plainVariance = std::max(excessSquares - excessMean * excessMean, 0.0);
    // Dividing by p turns the standard error of term's mean into that of ES, since sqrt(var / D) /
    // p equals sqrt(var / D) * D / target.
    figures.esStandardError = std::sqrt(weightedVariance / scenarios) / p;
    const WeightedEsInterval interval = WeightedExpectedShortfallInterval(
        order, loss, weight, target, figures.expectedShortfall, figures.esStandardError,
        (static_cast<std::uint64_t>(bootstrapSeed) << 32) ^ static_cast<std::uint64_t>(level), bootstrapResamples);
    figures.esLow = interval.low;
    figures.esHigh = interval.high;
    figures.esNarrowing = weightedVariance > 0 ? std::sqrt(plainVariance / weightedVariance) : 0;

    // VaR: var(w 1{L >= VaR}) against p (1 - p).
    for (std::size_t s = 0; s < count; ++s) term[s] = loss[s] >= var ? weight[s] : 0;
    const double indicatorVariance = SampleVariance(term);
    const double cdfError = std::sqrt(indicatorVariance / scenarios);
    // A larger tail probability reaches further into the smaller losses. So p - 1.96 SE gives the
    // upper VaR end and p + 1.96 SE the lower one, clamped to [0, 1].
    figures.varHigh = WeightedQuantile(order, loss, weight, scenarios * std::max(p - kZ95 * cdfError, 0.0));
    figures.varLow = WeightedQuantile(order, loss, weight, scenarios * std::min(p + kZ95 * cdfError, 1.0));
    figures.varNarrowing = indicatorVariance > 0 ? std::sqrt(p * (1 - p) / indicatorVariance) : 0;
    risk.levels.push_back(figures);
  }
  return risk;
}

}  // namespace creditsim::analysis
