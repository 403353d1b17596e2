// The gamma distribution of shape a (scale 1): its regularized incomplete
// gamma functions P(a, x) and Q(a, x) = 1 - P(a, x), and its quantile. The
// chi-square distribution with nu degrees of freedom is twice the gamma
// distribution of shape nu / 2.
#pragma once

#include "numerics/distribution_inverse.hpp"

namespace creditsim {

// P(a, x) and Q(a, x), each to about 1e-15 relative, and the density
// x^(a-1) e^-x / Gamma(a), for a > 0 and x >= 0 (+infinity included).
DistributionTails GammaTails(double a, double x);

// The x with P(a, x) = u, for a > 0 and u in (0, 1).
double GammaQuantile(double a, double u);

}  // namespace creditsim
