// The 95 % interval of an importance-sampled run's expected shortfall, from
// a studentised bootstrap of its weighted tail.
//
// The weighted tail mean is skewed as the plain one is, and more: its rare
// scenarios of large weight lift it in few runs, so most runs see a smaller
// ES and a smaller standard error than the truth, and ES -+ 1.96 SE misses
// mostly on the side of the truth being above it. The studentised
// bootstrap learns the shape of (ES - truth) / SE from the run itself:
// every resample (399: its 2.5 % and 97.5 % points are the 10th from each
// end) draws each scenario a Poisson(1) number of times and
// computes T* = (ES* - ES) / SE*, ES* and SE* by the formulas of ES and SE
// (weighted_risk.hpp) over the copies; the interval is
// [ES - t(97.5 %) SE, ES - t(2.5 %) SE] from the points t of T*.
//
// Scenarios are visited from the largest loss down until a resample's
// weights reach D p, so a resample costs the length of the weighted tail,
// not D. The draws come from a generator seeded by the caller, so the same
// run gives the same interval to the bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace creditsim::analysis {

inline constexpr int kWeightedBootstrapResamples = 399;

struct WeightedEsInterval {
  double low = 0, high = 0;
};

// `order` the scenarios by loss, largest first; `loss` and `weight` by
// scenario; `target` D p; `es` and `standardError` the run's. Resamples
// whose standard error is 0 (a tail of one distinct loss) are left out;
// with fewer than 40 left, the interval is ES -+ 1.96 SE.
WeightedEsInterval WeightedExpectedShortfallInterval(std::span<const std::size_t> order, std::span<const double> loss,
                                                     std::span<const double> weight, double target, double es,
                                                     double standardError, std::uint64_t seed,
                                                     int resamples = kWeightedBootstrapResamples);

}  // namespace creditsim::analysis
