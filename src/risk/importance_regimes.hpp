// The large issuers of an importance design and the regimes of a tail.
//
// An issuer whose loss given default is a sizeable part of the tail loss
// brings a tail loss by its own fall: on the sample, one issuer holding a
// sixth of the value is two grades down or in default in most scenarios of
// the 99.9 % tail, on top of a moderate move of the rest. Such a fall is a
// regime of its own, which one mean shift shared with the other scenarios
// serves badly, so the design gives each large issuer a component of the
// mixture: its own shock at the point where its correlated shock reaches
// the threshold of a two-grade fall, set from the model (its grade's
// threshold and its row of the factor) rather than estimated from a few
// pilot scenarios.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "creditsim/portfolio.hpp"

namespace creditsim::analysis {

struct LargeIssuer {
  std::int32_t issuer = 0;
  // Phi^-1 of the probability of ending two grades or more below the
  // current grade (in default for B and CCC): a correlated shock at or
  // below it is such a fall.
  double fallThreshold = 0;
  // Phi^-1 of the default probability (-infinity when the grade never
  // defaults).
  double defaultThreshold = 0;
  double lossGivenDefault = 0;
};

// The regimes of a tail: 0 the systematic one (no large issuer fallen),
// then for each large issuer k either one regime, 1 + k, or, split by
// default, two: 1 + 2k (fallen two grades, not in default) and 2 + 2k (in
// default).
std::size_t RegimeCount(std::size_t largeIssuers, bool byDefault);
struct Regime {
  std::size_t large = 0;  // index in the large issuers
  bool inDefault = false;
};
// Regime r >= 1's large issuer and level.
Regime RegimeAt(std::size_t r, bool byDefault);

// The issuers of `issuers` (ascending) that can fall two grades (a
// threshold strictly between 0 and 1, a positive diagonal of the factor),
// with their thresholds.
std::vector<LargeIssuer> LargeIssuersOf(const SimulationInputs& inputs, std::span<const std::int32_t> issuers);

// The regime of a scenario whose independent shocks are `shocks`: that of
// the issuer with the largest loss given default among those whose
// correlated shock Z = F e is at or below its fall threshold, or 0 when
// none is (Gaussian percentiles: the t copula's divisor is left out, which
// only blurs the regimes, never the weights).
std::size_t RegimeOf(const SimulationInputs& inputs, std::span<const LargeIssuer> large, const double* shocks,
                     bool byDefault);

// The shift of issuer j's own shock that puts the mean of its correlated
// shock at `target` when the other issuers' shocks are shifted by
// `issuerShift` (its own entry is ignored):
//   (target - sum_{k > j} F(j, k) issuerShift(k)) / F(j, j).
double DesignPointShock(const SimulationInputs& inputs, std::int32_t j, double target,
                        std::span<const double> issuerShift);

}  // namespace creditsim::analysis
