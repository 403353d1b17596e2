// Portfolio risk figures from the simulated P&L of every scenario.
//
// Losses are reported as positive numbers. With the D scenario P&Ls sorted
// ascending, x(1) <= ... <= x(D), and the tail count m = ceil(D * (1 - a))
// for a confidence level a (at least 1):
//   VaR(a) = -x(m)                     the empirical (1 - a) quantile
//   ES(a)  = -(x(1) + ... + x(m)) / m  the mean of the m worst scenarios
// Levels are whole basis points (9900 is 99 %), so m is computed exactly in
// integers and ties fall out of the order statistics with no special case.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "creditsim/risk.hpp"
#include "risk/tail_bootstrap.hpp"

namespace creditsim::analysis {

PnlMoments ComputeMoments(std::span<const double> pnl);

// `sortedPnl` ascending. VaR, ES and the ES standard error
//   sqrt((s^2 + (1 - p) (ES - VaR)^2) / m),
// s^2 the sample variance of the m tail losses, p = 1 - a; the VaR interval
// [-x(u), -x(l)] from the binomial ranks of order_statistic_ranks.hpp; and,
// when the tail holds kReliableTailCount scenarios or more, the ES interval
// of tail_bootstrap.hpp, drawn from `bootstrapSeed`.
// `resamples`: of the ES bootstrap (tail_bootstrap.hpp).
LevelRisk ComputeLevelRisk(std::span<const double> sortedPnl, int levelBasisPoints, std::uint64_t bootstrapSeed,
                           int resamples = kBootstrapResamples);

// VaR and ES at `levelBasisPoints` over the first n scenarios, for `points`
// values of n spread evenly up to D, each with the intervals
// ComputeLevelRisk gives the final figures (the ES interval drawn from
// `bootstrapSeed`, empty below the reliable tail count; before the last
// point from kRunningBootstrapResamples resamples): how the estimates
// settle, and their uncertainty narrows, as scenarios accumulate. The last
// point is the final figures.
std::vector<ConvergencePoint> RunningConvergence(std::span<const double> pnl, int levelBasisPoints, int points,
                                                 std::uint64_t bootstrapSeed);

}  // namespace creditsim::analysis
