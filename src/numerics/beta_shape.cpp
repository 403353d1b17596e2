#include "numerics/beta_shape.hpp"

#include <cmath>

#include "numerics/incomplete_beta.hpp"

namespace creditsim {

std::optional<BetaShape> BetaShapeOfMoments(double mean, double sd) {
  if (!(mean > 0 && mean < 1 && sd > 0) || !std::isfinite(sd)) return std::nullopt;
  const double k = mean * (1 - mean) / (sd * sd) - 1;
  const BetaShape shape{mean * k, (1 - mean) * k};
  // k is not above 0 exactly when sd^2 reaches mean (1 - mean) (or rounds to it).
  if (!(shape.a > 0 && shape.b > 0) || !std::isfinite(k)) return std::nullopt;
  return shape;
}

double BetaDraw(const BetaShape& shape, double u) { return BetaQuantile(shape.a, shape.b, u); }

}  // namespace creditsim
