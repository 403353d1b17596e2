// The Student t distribution function with nu > 0 degrees of freedom, real
// (not only whole) numbers included. As nu grows it approaches the standard
// normal distribution function.
#pragma once

namespace creditsim {

// P(T <= t), to about 1e-14 relative in either tail. For a finite t it is
// never 0: the rating rule reads a percentile of 0 as below every threshold,
// a default even where the default probability is 0, so a lower tail too
// small for a double gives the smallest positive double instead. Infinities
// give 0 and 1, NaN gives NaN.
double StudentTCdf(double t, double nu);

}  // namespace creditsim
