// Risk figures of an importance-sampled run: every scenario s carries a
// weight w(s) = exp(logWeight(s)), the likelihood ratio of the plain model
// against the mixture it was drawn from, and each figure is the weighted
// estimator of the plain model's, normalised by the scenario count D (not
// by the sum of the weights: the sum is itself an estimate of D, and
// dividing by it would bias the deep tail towards the shifted scenarios).
//
// With the losses L = -P&L sorted from the largest down and c(s) the sum of
// w up to and including scenario s, for a tail probability p = 1 - a:
//   VaR(a) = L at the first scenario whose c reaches D p
//   ES(a)  = (sum of w L over the scenarios before it
//             + (D p - c before it) * VaR) / (D p)
// so that with every weight 1 and D p whole they are the plain run's order
// statistic and mean of the m = D p worst scenarios.
//
// Standard errors by the delta method, from the run itself (the ES interval
// from a studentised bootstrap around it, weighted_bootstrap.hpp): for ES the
// sample variance of w (L - VaR)+ over the D scenarios, divided by D p^2;
// for VaR the weighted distribution function's standard error at VaR,
// sqrt(var(w 1{L >= VaR}) / D), turned into ranks of that distribution
// (the interval's ends are the weighted quantiles at p -+ 1.96 of it). A
// plain run of the same length would have var((L - VaR)+) (under the
// model, estimated with the weights) and p (1 - p) in their place; the
// ratios are the factors by which the intervals narrowed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "risk/weighted_bootstrap.hpp"

namespace creditsim::analysis {

struct WeightedLevelRisk {
  int levelBasisPoints = 0;
  double valueAtRisk = 0;
  double expectedShortfall = 0;
  double varLow = 0, varHigh = 0;  // 95 % interval of VaR
  double esStandardError = 0;
  double esLow = 0, esHigh = 0;  // 95 % interval of ES: studentised bootstrap (weighted_bootstrap.hpp)
  double varNarrowing = 0;       // a plain run's interval width over this one's
  double esNarrowing = 0;
  double tailEffectiveSize = 0;  // (sum w)^2 / sum w^2 over the scenarios with L >= VaR
  std::int64_t tailScenarios = 0;
};

struct WeightedRisk {
  double mean = 0;  // of the P&L
  double standardDeviation = 0;
  double effectiveSize = 0;  // (sum w)^2 / sum w^2 over every scenario
  double meanWeight = 0;     // sum w / D: near 1 when the weights are sound
  std::vector<WeightedLevelRisk> levels;
};

// `pnl` and `logWeights` of the same D scenarios, in scenario order; every
// sum in scenario order or in the order of the sorted losses, as stated.
// `bootstrapSeed` (the run's seed) seeds the ES interval's resamples;
// with `bootstrapResamples` 0 the ES interval is ES -+ 1.96 SE, which the
// report's convergence chart uses at its points before the last.
WeightedRisk ComputeWeightedRisk(std::span<const double> pnl, std::span<const double> logWeights,
                                 std::span<const int> levelsBasisPoints, std::uint32_t bootstrapSeed = 0,
                                 int bootstrapResamples = kWeightedBootstrapResamples);

}  // namespace creditsim::analysis
