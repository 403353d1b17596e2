// P(T <= -|t|) = I_x(nu / 2, 1 / 2) / 2 with x = nu / (nu + t^2), and its
// complement I_y(1 / 2, nu / 2) with y = t^2 / (nu + t^2) where |t| is small,
// each side from its own formula so that neither tail loses precision.
#include "numerics/student_t_distribution.hpp"

#include <cmath>
#include <limits>

#include "numerics/incomplete_beta.hpp"
#include "numerics/stirling_series.hpp"

namespace creditsim {
namespace {

// P(T <= -|t|) for |t| so large that t * t would overflow: there
// x = nu / (nu + t^2) equals nu / t^2 to far more than double precision,
// and I_x(nu / 2, 1 / 2) is its leading term x^(nu/2) / ((nu / 2) B(nu / 2, 1 / 2)),
// taken in logarithms since x itself may be below the smallest double.
double FarLowerTail(double magnitude, double nu) {
  const double a = nu / 2;
  const double logX = std::log(nu) - 2 * std::log(magnitude);
  const double logInverseBeta = LogGamma(a + 0.5) - LogGamma(a) - LogGamma(0.5);
  return 0.5 * std::exp(a * logX + logInverseBeta - std::log(a));
}

}  // namespace

double StudentTCdf(double t, double nu) {
  if (std::isnan(t) || t == 0) return t == 0 ? 0.5 : t;
  if (std::isinf(t)) return t > 0 ? 1 : 0;
  const double magnitude = std::fabs(t);
  double below, inside;  // P(T <= -|t|) and P(-|t| < T <= 0), each computed directly
  if (magnitude < 1e150) {
    const double square = t * t;
    const double sum = nu + square;
    const DistributionTails beta = BetaTails(nu / sum, square / sum, nu / 2, 0.5);
    below = 0.5 * beta.lower;
    inside = 0.5 * beta.upper;
  } else {
    below = FarLowerTail(magnitude, nu);
    inside = 0.5 - below;
  }
  if (t < 0) return std::fmax(below, std::numeric_limits<double>::denorm_min());
  return below < inside ? 1 - below : 0.5 + inside;
}

}  // namespace creditsim
