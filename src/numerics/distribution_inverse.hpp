// The quantile of a continuous distribution from its distribution function:
// Newton's method kept inside a bracket that every evaluation narrows, with
// a bisection over the doubles (double_order.hpp) whenever a Newton step
// would leave it. Each quantile is a fixed sequence of double operations, so
// the same arguments give the same bits on every call.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/double_order.hpp"

namespace creditsim {

// A distribution at one point x: P(X <= x), P(X > x), each computed
// directly (not as one minus the other, so the small one keeps its
// precision), and the density.
struct DistributionTails {
  double lower;
  double upper;
  double density;
};

// The x in [lo, hi] with P(X <= x) = u, for u in (0, 1), given `tails(x)`
// (DistributionTails) and a first guess. For u above 1/2 the upper tail is
// matched to 1 - u, which is exact there, so quantiles far in either tail
// keep their relative precision. Stops once a Newton step moves x by less
// than 1e-14 of it (the step after that would be below the precision of the
// distribution function), or when the bracket holds two neighbouring
// doubles.
template <class Tails>
double InvertDistribution(const Tails& tails, double u, double lo, double hi, double guess) {
  const bool matchUpper = u > 0.5;
  const double target = matchUpper ? 1 - u : u;
  std::int64_t lowKey = OrderKey(lo), highKey = OrderKey(hi);
  const auto middle = [&] { return FromOrderKey(lowKey + (highKey - lowKey) / 2); };
  double x = guess > lo && guess < hi ? guess : middle();
  double best = x, bestMiss = std::numeric_limits<double>::infinity();
  for (int iteration = 0; iteration < 400; ++iteration) {
    const DistributionTails at = tails(x);
    // Rises with x: negative below the quantile, positive above.
    const double miss = matchUpper ? target - at.upper : at.lower - target;
    if (std::fabs(miss) < bestMiss) {
      best = x;
      bestMiss = std::fabs(miss);
    }
    if (miss == 0) return x;
    if (miss < 0) {
      lowKey = OrderKey(x);
    } else {
      highKey = OrderKey(x);
    }
    if (highKey - lowKey <= 1) break;
    const double step = miss / at.density;
    const double next = x - step;
    const bool inside = std::isfinite(next) && next > FromOrderKey(lowKey) && next < FromOrderKey(highKey);
    // A last step too small to matter: take it if it stays in the bracket
    // (it may round back to x itself), else stay at x.
    if (std::fabs(step) <= 1e-14 * std::fabs(x)) return inside ? next : x;
    if (inside) {
      x = next;
    } else {
      x = middle();
    }
  }
  return best;
}

}  // namespace creditsim
