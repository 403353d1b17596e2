#include "numerics/accurate_inverse_normal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace creditsim {
namespace {

// Horner's scheme from the highest coefficient down: c[7] r + c[6], times r
// plus c[5], ... plus c[0].
inline double Polynomial(const double (&c)[8], double r) {
  double v = c[7];
  for (int k = 6; k >= 0; --k) {
    v = v * r;
    v = v + c[k];
  }
  return v;
}

}  // namespace

// |q| <= 0.425, r = 0.180625 - q^2.
const double kCentralNumerator[8] = {3.3871328727963666080e0,  1.3314166789178437745e+2, 1.9715909503065514427e+3,
                                     1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                     3.3430575583588128105e+4, 2.5090809287301226727e+3};
const double kCentralDenominator[8] = {1.0,
                                       4.2313330701600911252e+1,
                                       6.8718700749205790830e+2,
                                       5.3941960214247511077e+3,
                                       2.1213794301586595867e+4,
                                       3.9307895800092710610e+4,
                                       2.8729085735721942674e+4,
                                       5.2264952788528545610e+3};
// r = sqrt(-log(min(p, 1 - p))) - 1.6, for r up to 5 before the shift.
const double kNearNumerator[8] = {1.42343711074968357734e0,  4.63033784615654529590e0, 5.76949722146069140550e0,
                                  3.64784832476320460504e0,  1.27045825245236838258e0, 2.41780725177450611770e-1,
                                  2.27238449892691845833e-2, 7.74545014278341407640e-4};
const double kNearDenominator[8] = {1.0,
                                    2.05319162663775882187e0,
                                    1.67638483018380384940e0,
                                    6.89767334985100004550e-1,
                                    1.48103976427480074590e-1,
                                    1.51986665636164571966e-2,
                                    5.47593808499534494600e-4,
                                    1.05075007164441684324e-9};
// r = sqrt(-log(min(p, 1 - p))) - 5, beyond.
const double kFarNumerator[8] = {6.65790464350110377720e0,  5.46378491116411436990e0,  1.78482653991729133580e0,
                                 2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
                                 2.71155556874348757815e-5, 2.01033439929228813265e-7};
const double kFarDenominator[8] = {1.0,
                                   5.99832206555887937690e-1,
                                   1.36929880922735805310e-1,
                                   1.48753612908506148525e-2,
                                   7.86869131145613259100e-4,
                                   1.84631831751005468180e-5,
                                   1.42151175831644588870e-7,
                                   2.04426310338993978564e-15};

double TailMagnitude(double minusLog) {
  double r = std::sqrt(minusLog);
  double x;
  if (r <= 5.0) {
    r = r - 1.6;
    x = Polynomial(kNearNumerator, r) / Polynomial(kNearDenominator, r);
  } else {
    r = r - 5.0;
    x = Polynomial(kFarNumerator, r) / Polynomial(kFarDenominator, r);
  }
  return x;
}

namespace {

// The tail value of a p in (0, 1) outside the central branch, q = p - 1/2.
double MinusLogOfTail(double p, double q) { return -std::log(q < 0 ? p : 1.0 - p); }

// The same for the batch: min(p, 1 - p) is p below 1/2 and 1 - p above it
// (and both are 1/2 between, in the central branch), without a branch that
// the random sides of the draws would mispredict half of the time.
double BatchMinusLogOfTail(double p) { return -std::log(std::min(p, 1.0 - p)); }

double TailQuantile(double p, double q) {
  const double x = TailMagnitude(MinusLogOfTail(p, q));
  return q < 0 ? -x : x;
}

}  // namespace

double AccurateInverseNormal(double p) {
  if (!(p > 0 && p < 1)) {
    if (p == 0) return -std::numeric_limits<double>::infinity();
    if (p == 1) return std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    double r = q * q;
    r = 0.180625 - r;
    const double numerator = Polynomial(kCentralNumerator, r) * q;
    return numerator / Polynomial(kCentralDenominator, r);
  }
  return TailQuantile(p, q);
}

std::size_t CentralQuantilesScalar(double* values, std::size_t count, std::uint32_t* others) {
  std::size_t listed = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double q = values[k] - 0.5;
    if (std::fabs(q) <= 0.425) {
      values[k] = AccurateInverseNormal(values[k]);
    } else {
      others[listed++] = static_cast<std::uint32_t>(k);
    }
  }
  return listed;
}

void TailMagnitudesScalar(double* values, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) values[k] = TailMagnitude(values[k]);
}

// The central branch in vector lanes; then, of the values outside it, the
// logarithms one by one (libm's) and the rest of the tail branch in vector
// lanes again; 0, 1 and NaN go to the scalar function.
void AccurateInverseNormals(double* values, std::size_t count) {
  constexpr std::size_t kChunk = 256;
  std::uint32_t others[kChunk];
  std::uint32_t tails[kChunk];
  double magnitudes[kChunk];
  for (std::size_t first = 0; first < count; first += kChunk) {
    double* chunk = values + first;
    const std::size_t listed = CentralQuantiles(chunk, std::min(kChunk, count - first), others);
    std::size_t tailCount = 0;
    for (std::size_t k = 0; k < listed; ++k) {
      const double p = chunk[others[k]];
      if (p > 0 && p < 1) {
        tails[tailCount] = others[k];
        magnitudes[tailCount++] = BatchMinusLogOfTail(p);
      } else {
        chunk[others[k]] = AccurateInverseNormal(p);
      }
    }
    TailMagnitudes(magnitudes, tailCount);
    // The magnitude, negated below 1/2 by its sign bit (as -x does), again
    // without a branch.
    for (std::size_t k = 0; k < tailCount; ++k) {
      double& value = chunk[tails[k]];
      const std::uint64_t negate = static_cast<std::uint64_t>(value - 0.5 < 0) << 63;
      value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitudes[k]) ^ negate);
    }
  }
}

}  // namespace creditsim
