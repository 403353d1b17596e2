// The percentile of an issuer's correlated shock, which the rating rule
// compares with the migration thresholds: the standard normal distribution
// function for the Gaussian copula, the Student t distribution function
// with nu degrees of freedom for the t copula (whose shocks are already
// divided by their scenario's sqrt(W / nu)). Either way the percentile of
// every issuer is uniform, so each grade's transition probabilities stay
// the thresholds'.
#pragma once

#include "model/model_options.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/student_t_distribution.hpp"

namespace creditsim {

class ShockPercentile {
 public:
  static ShockPercentile Gaussian() { return ShockPercentile(0); }
  static ShockPercentile StudentT(double degreesOfFreedom) { return ShockPercentile(degreesOfFreedom); }

  double operator()(double shock) const {
    return degreesOfFreedom_ == 0 ? NormalCdf(shock) : StudentTCdf(shock, degreesOfFreedom_);
  }

  bool IsGaussian() const { return degreesOfFreedom_ == 0; }
  double DegreesOfFreedom() const { return degreesOfFreedom_; }

  // How far out the function can still change: NormalCdf is constant
  // (0 below, 1.0 above) beyond about 39, while the t's tails fall only as
  // a power of the shock and reach the last double far out.
  double Reach() const { return degreesOfFreedom_ == 0 ? 64 : 1e300; }

 private:
  explicit ShockPercentile(double degreesOfFreedom) : degreesOfFreedom_(degreesOfFreedom) {}
  double degreesOfFreedom_;  // 0: the Gaussian copula
};

// The percentile of a run's copula.
inline ShockPercentile ShockPercentileOf(const ModelOptions& model) {
  return model.copula == CopulaKind::kStudentT ? ShockPercentile::StudentT(model.degreesOfFreedom)
                                               : ShockPercentile::Gaussian();
}

}  // namespace creditsim
