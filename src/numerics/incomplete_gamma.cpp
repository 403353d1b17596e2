// P(a, x) by its power series below x = a + 1 and Q(a, x) by its continued
// fraction above, each times x^a e^-x / Gamma(a + 1) computed without
// cancellation (stirling_series.hpp).
#include "numerics/incomplete_gamma.hpp"

#include <cmath>
#include <limits>

#include "numerics/lentz_step.hpp"
#include "numerics/stirling_series.hpp"

namespace creditsim {
namespace {

// A fraction has converged once a step changes it by at most one unit in the
// last place (a strict 2^-53 would wait for a step of exactly 1, which
// rounding may never give).
constexpr double kEpsilon = 0x1p-52;
constexpr double kTiny = kLentzTiny;
constexpr int kMaxTerms = 100000;

// x^a e^-x / Gamma(a + 1), for x > 0.
double PoissonTerm(double a, double x) {
  if (a >= kStirlingSeriesFrom) {
    // Gamma(a + 1) = a^(a + 1/2) e^-a sqrt(2 pi) e^corr(a).
    return std::exp(-StirlingCorrection(a) - Deviance(a, x)) / std::sqrt(2 * M_PI * a);
  }
  return std::exp(a * std::log(x) - x - LogGamma(a + 1));
}

// sum over n >= 0 of x^n / ((a + 1) ... (a + n)).
double LowerSeries(double a, double x) {
  double term = 1, sum = 1;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term <= sum * kEpsilon) break;
  }
  return sum;
}

// Q(a, x) Gamma(a) / (x^a e^-x) by the modified Lentz method.
double UpperFraction(double a, double x) {
  double b = x + 1 - a;
  double c = 1 / kTiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < kMaxTerms; ++i) {
    b += 2;
    const double delta = LentzStep(-i * (i - a), b, c, d);
    h *= delta;
    if (std::fabs(delta - 1) <= kEpsilon) break;
  }
  return h;
}

}  // namespace

DistributionTails GammaTails(double a, double x) {
  if (x <= 0) return {0, 1, 0};
  if (std::isinf(x)) return {1, 0, 0};
  const double poisson = PoissonTerm(a, x);
  const double density = poisson * a / x;
  if (x < a + 1) {
    const double lower = poisson * LowerSeries(a, x);
    return {lower, 1 - lower, density};
  }
  const double upper = poisson * a * UpperFraction(a, x);
  return {1 - upper, upper, density};
}

double GammaQuantile(double a, double u) {
  // A first guess good to a few percent (Wilson and Hilferty's cube of a
  // normal for a > 1, the leading terms of either tail otherwise); Newton's
  // method does the rest.
  double guess;
  if (a > 1) {
    const double p = u < 0.5 ? u : 1 - u;
    const double t = std::sqrt(-2 * std::log(p));
    double z = (2.30753 + t * 0.27061) / (1 + t * (0.99229 + t * 0.04481)) - t;
    if (u >= 0.5) z = -z;
    const double cube = 1 - 1 / (9 * a) + z / (3 * std::sqrt(a));
    guess = a * cube * cube * cube;
  } else {
    const double t = 1 - a * (0.253 + a * 0.12);
    guess = u < t ? std::pow(u / t, 1 / a) : 1 - std::log(1 - (u - t) / (1 - t));
  }
  return InvertDistribution([a](double x) { return GammaTails(a, x); }, u, 0, std::numeric_limits<double>::infinity(),
                            guess);
}

}  // namespace creditsim
