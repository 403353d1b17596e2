// I_x(a, b) by the continued fraction of its smaller side (x below about the
// mean: I_x(a, b) itself, else I_y(b, a)), times x^a y^b / B(a, b) computed
// with Stirling's correction where a parameter is large, so that neither
// large shapes nor a tail far from the mean lose precision.
#include "numerics/incomplete_beta.hpp"

#include <algorithm>
#include <cmath>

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

// ln x for x in (0, 1] with y = 1 - x: log1p(-y) where x is close to 1.
double LogOf(double x, double y) { return x > 0.5 ? std::log1p(-y) : std::log(x); }

// x^a y^b / B(a, b), for x, y > 0.
double BetaTerm(double x, double y, double a, double b) {
  const double large = std::max(a, b), small = std::min(a, b);
  if (small >= kStirlingSeriesFrom) {
    // Stirling's formula for all three gamma functions:
    // 1 / B(a, b) = sqrt(a b / (2 pi n)) n^n / (a^a b^b) e^(corr(n) - corr(a) - corr(b)), n = a + b,
    // and x^a y^b n^n / (a^a b^b) = e^-(D(a, n x) + D(b, n y)) with the deviance D.
    const double n = a + b;
    const double corrections = StirlingCorrection(n) - StirlingCorrection(a) - StirlingCorrection(b);
    const double deviances = Deviance(a, n * x) + Deviance(b, n * y);
    return std::sqrt(a * b / (2 * M_PI * n)) * std::exp(corrections - deviances);
  }
  double logInverseBeta;  // ln Gamma(a + b) - ln Gamma(a) - ln Gamma(b)
  if (large >= kStirlingSeriesFrom) {
    // ln Gamma(L + s) - ln Gamma(L) by Stirling's formula, without its large terms:
    // (L - 1/2) ln(1 + s/L) + s ln(L + s) - s + corr(L + s) - corr(L).
    logInverseBeta = (large - 0.5) * std::log1p(small / large) + small * std::log(large + small) - small +
                     (StirlingCorrection(large + small) - StirlingCorrection(large)) - LogGamma(small);
  } else {
    logInverseBeta = LogGamma(a + b) - LogGamma(a) - LogGamma(b);
  }
  return std::exp(a * LogOf(x, y) + b * LogOf(y, x) + logInverseBeta);
}

// I_x(a, b) a / (x^a y^b / B(a, b)) by the modified Lentz method; converges
// quickly for x < (a + 1) / (a + b + 2).
double BetaFraction(double x, double a, double b) {
  const double sum = a + b, above = a + 1, below = a - 1;
  double c = 1;
  double d = 1 - sum * x / above;
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m < kMaxTerms; ++m) {
    const int m2 = 2 * m;
    // The even step of the fraction, then the odd one.
    h *= LentzStep(m * (b - m) * x / ((below + m2) * (a + m2)), 1, c, d);
    const double delta = LentzStep(-(a + m) * (sum + m) * x / ((a + m2) * (above + m2)), 1, c, d);
    h *= delta;
    if (std::fabs(delta - 1) <= kEpsilon) break;
  }
  return h;
}

}  // namespace

DistributionTails BetaTails(double x, double y, double a, double b) {
  if (x <= 0) return {0, 1, 0};
  if (y <= 0) return {1, 0, 0};
  const double term = BetaTerm(x, y, a, b);
  const double density = term / x / y;
  if (x < (a + 1) / (a + b + 2)) {
    const double lower = term * BetaFraction(x, a, b) / a;
    return {lower, 1 - lower, density};
  }
  const double upper = term * BetaFraction(y, b, a) / b;
  return {1 - upper, upper, density};
}

namespace {

// The quantile of u <= 1/2, matched on the lower tail with a precision
// relative to x.
double LowerQuantile(double a, double b, double u) {
  // A first guess (Abramowitz and Stegun 26.5.22 for a, b >= 1; the leading
  // term of the nearer tail otherwise); Newton's method does the rest.
  double guess;
  if (a >= 1 && b >= 1) {
    // The normal quantile of 1 - u.
    const double t = std::sqrt(-2 * std::log(u));
    const double z = t - (2.30753 + t * 0.27061) / (1 + t * (0.99229 + t * 0.04481));
    const double lambda = (z * z - 3) / 6;
    const double h = 2 / (1 / (2 * a - 1) + 1 / (2 * b - 1));
    const double w =
        z * std::sqrt(h + lambda) / h - (1 / (2 * b - 1) - 1 / (2 * a - 1)) * (lambda + 5.0 / 6 - 2 / (3 * h));
    guess = a / (a + b * std::exp(2 * w));
  } else {
    const double n = a + b;
    const double lowerWeight = std::exp(a * std::log(a / n)) / a;
    const double upperWeight = std::exp(b * std::log(b / n)) / b;
    const double total = lowerWeight + upperWeight;
    guess = u < lowerWeight / total ? std::pow(a * total * u, 1 / a) : 1 - std::pow(b * total * (1 - u), 1 / b);
  }
  return InvertDistribution([a, b](double x) { return BetaTails(x, 1 - x, a, b); }, u, 0, 1, guess);
}

}  // namespace

double BetaQuantile(double a, double b, double u) {
  // Above 1/2, 1 - x is the quantile of 1 - u (exact) of the mirrored
  // distribution: solving for it keeps its precision where x is close to 1.
  if (u <= 0.5) return LowerQuantile(a, b, u);
  return 1 - LowerQuantile(b, a, 1 - u);
}

}  // namespace creditsim
