// One step of the modified Lentz method, shared by the continued fractions
// of the incomplete gamma and beta functions.
#pragma once

#include <cmath>

namespace creditsim {

// Keeps the method's divisions finite when a running ratio passes zero.
inline constexpr double kLentzTiny = 0x1p-1000;

// For a fraction ... + a/(b + ...): updates the running ratios c and d by
// the term (a, b) and returns the factor by which it changes the value.
inline double LentzStep(double a, double b, double& c, double& d) {
  d = a * d + b;
  if (std::fabs(d) < kLentzTiny) d = kLentzTiny;
  c = b + a / c;
  if (std::fabs(c) < kLentzTiny) c = kLentzTiny;
  d = 1 / d;
  return d * c;
}

}  // namespace creditsim
