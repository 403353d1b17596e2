// A beta distribution given by its mean and standard deviation, as the
// recoveries of one seniority are described, and draws from it.
#pragma once

#include <optional>

namespace creditsim {

struct BetaShape {
  double a;
  double b;
};

// a = mean k, b = (1 - mean) k with k = mean (1 - mean) / sd^2 - 1, or
// nothing when no beta distribution has these moments: the mean must lie in
// (0, 1) and sd^2 in (0, mean (1 - mean)).
std::optional<BetaShape> BetaShapeOfMoments(double mean, double sd);

// The beta quantile of u in (0, 1): a draw in (0, 1] whose mean and
// standard deviation are the shape's moments.
double BetaDraw(const BetaShape& shape, double u);

}  // namespace creditsim
