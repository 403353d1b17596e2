// The 95 % interval of expected shortfall, from a studentised bootstrap of
// the worst scenarios.
//
// The mean of the m worst losses is skewed and biased low: a long tail puts
// its rare largest losses in few runs, so most runs see a smaller ES and a
// smaller spread than the truth. A symmetric interval ES +/- z * SE then
// misses mostly on the side of the truth being above it. The studentised
// bootstrap learns the shape of (ES - truth) / SE from the run itself:
// resample the scenarios, and for each resample compute
//   T* = (ES* - ES) / SE*
// with ES* and SE* by the same formulas as ES and SE. Its 2.5 % and 97.5 %
// points t give the interval [ES - t(97.5 %) SE, ES - t(2.5 %) SE].
//
// A resample draws every scenario a Poisson(1) number of times (the Poisson
// bootstrap) and keeps the m worst draws, so only about m + a few sqrt(m) of
// the sorted scenarios are visited per resample, whatever D; the number of
// draws beyond VaR varies as it would in a fresh run. The draws come from a
// generator seeded by the caller, so a run's report repeats to the bit.
#pragma once

#include <cstdint>
#include <span>

#include "creditsim/risk.hpp"

namespace creditsim::analysis {

inline constexpr int kBootstrapResamples = 999;
// The running intervals of the convergence chart: 40 of them on a long run
// would cost eight times the final figures' bootstraps at 999 each. Fewer
// resamples leave the method as it is, with ends a little noisier.
inline constexpr int kRunningBootstrapResamples = 199;

// `sortedPnl` ascending; `point` the level's VaR, ES and standard error from
// the same scenarios. An end is empty when the resamples' t-points are
// infinite there (a resample with no spread in its tail but a different
// ES), which happens only with a handful of tail scenarios. When a P&L
// that is not a finite number makes ES or its standard error one, both
// ends are NaN, as the figures are.
// `resamples` R + 1 must be a multiple of 40, so that the 2.5 % and 97.5 %
// points are the order statistics (R + 1) / 40 and 39 (R + 1) / 40.
LossInterval ExpectedShortfallInterval(std::span<const double> sortedPnl, const LevelRisk& point, std::uint64_t seed,
                                       int resamples = kBootstrapResamples);

// The generator's seed for a level of a run: a report repeats for the same
// run seed, and each level has its own draws.
std::uint64_t BootstrapSeed(std::uint32_t runSeed, int levelBasisPoints);

}  // namespace creditsim::analysis
