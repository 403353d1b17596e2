// The beta distribution with shapes a, b > 0: the regularized incomplete
// beta function I_x(a, b) with its complement, and its quantile. The
// Student t distribution function and the beta recoveries are built on it.
#pragma once

#include "numerics/distribution_inverse.hpp"

namespace creditsim {

// I_x(a, b), 1 - I_x(a, b) = I_y(b, a) and the density
// x^(a-1) y^(b-1) / B(a, b), at the point x of [0, 1] whose complement
// y = 1 - x the caller passes as well: a caller that has y without rounding
// (x = nu / (nu + t^2), y = t^2 / (nu + t^2)) keeps the precision of a tail
// that 1 - x would lose.
DistributionTails BetaTails(double x, double y, double a, double b);

// The x with I_x(a, b) = u, for u in (0, 1). It lies in (0, 1], 1 only where
// the exact quantile is within 2^-54 of it.
double BetaQuantile(double a, double b, double u);

}  // namespace creditsim
