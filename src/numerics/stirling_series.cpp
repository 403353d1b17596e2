// Stirling's series for large arguments; smaller ones are shifted up by the
// recurrence Gamma(z + 1) = z Gamma(z), so that only log and exp of the C
// library are needed (its lgamma also writes the global signgam, which
// threads must not share).
#include "numerics/stirling_series.hpp"

#include <cmath>

namespace creditsim {
namespace {

// 1/(12 z) - 1/(360 z^3) + 1/(1260 z^5) - 1/(1680 z^7) + 1/(1188 z^9)
// - 691/(360360 z^11) + 1/(156 z^13); the first term left out is below
// 2^-53 of the sum from z = 15 on.
double StirlingSeries(double z) {
  const double v = 1 / (z * z);
  double sum = 1.0 / 156;
  sum = 691.0 / 360360 - v * sum;
  sum = 1.0 / 1188 - v * sum;
  sum = 1.0 / 1680 - v * sum;
  sum = 1.0 / 1260 - v * sum;
  sum = 1.0 / 360 - v * sum;
  sum = 1.0 / 12 - v * sum;
  return sum / z;
}

double StirlingLeadingTerms(double z) { return (z - 0.5) * std::log(z) - z + kLogSqrtTwoPi; }

}  // namespace

double LogGamma(double z) {
  if (z >= kStirlingSeriesFrom) return StirlingLeadingTerms(z) + StirlingSeries(z);
  // ln Gamma(z) = ln Gamma(z + n) - ln(z (z + 1) ... (z + n - 1)).
  double product = 1;
  double shifted = z;
  while (shifted < kStirlingSeriesFrom) {
    product *= shifted;
    shifted += 1;
  }
  return StirlingLeadingTerms(shifted) + StirlingSeries(shifted) - std::log(product);
}

double StirlingCorrection(double z) {
  if (z >= kStirlingSeriesFrom) return StirlingSeries(z);
  return LogGamma(z) - StirlingLeadingTerms(z);
}

double Deviance(double x, double m) {
  const double difference = x - m;
  if (std::fabs(difference) < 0.1 * (x + m)) {
    // x ln(x/m) + m - x = (x - m) v + 2 x (v^3/3 + v^5/5 + ...), v = (x - m)/(x + m),
    // summed until a term no longer changes the sum.
    const double v = difference / (x + m);
    const double v2 = v * v;
    double sum = difference * v;
    double term = 2 * x * v;
    for (int j = 1; j < 1000; ++j) {
      term *= v2;
      const double next = sum + term / (2 * j + 1);
      if (next == sum) break;
      sum = next;
    }
    return sum;
  }
  return x * std::log(x / m) + m - x;
}

}  // namespace creditsim
