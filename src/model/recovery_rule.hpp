// The recovery rate of a defaulted credit asset from its uniform draw u, as
// both engines compute it under the counter-based generator:
//   uniform rule: u * (2 * mean), mean_a for kinds up to 21, mean_b above;
//   beta recoveries: the beta quantile of u for the moments of the asset's
//   seniority (its spread class: senior, subordinated, loan, secured), so
//   the rate lies in (0, 1] with exactly those mean and standard deviation.
// Either way DefaultPnl then caps the recovery at the asset's value.
#pragma once

#include <array>

#include "model/simulation_run.hpp"
#include "numerics/beta_shape.hpp"

namespace creditsim {

class RecoveryRule {
 public:
  RecoveryRule() = default;  // the uniform rule with means of 0
  explicit RecoveryRule(const SimulationRun& run);

  // Under the uniform rule the rate is uniform * (2 * mean) of the asset's
  // mean, which callers may keep per asset.
  bool IsUniform() const { return !beta_; }

  double Rate(AssetKind kind, double uniform) const {
    if (beta_) return BetaDraw(shapes_[SpreadClassOffset(kind) / 8], uniform);
    return uniform * (2 * (UsesRecoveryMeanB(kind) ? meanB_ : meanA_));
  }

 private:
  bool beta_ = false;
  double meanA_ = 0, meanB_ = 0;
  // By seniority; a seniority without moments (no asset of it, as the
  // portfolio reader ensures) keeps a placeholder shape.
  std::array<BetaShape, 4> shapes_{};
};

}  // namespace creditsim
