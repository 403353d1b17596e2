/*
 * Turns a uniform draw u into the t copula's divisor: twice the gamma quantile of shape nu / 2
 * gives the chi-square quantile, which is divided by nu and square-rooted.
 */
#include "numerics/t_copula_mixing.hpp"

#include <cmath>
#include <limits>

#include "numerics/incomplete_gamma.hpp"

namespace creditsim {

double ChiSquareQuantile(double nu, double u) { return 2 * GammaQuantile(nu / 2, u); }

double TMixingDivisor(double nu, double u) {
  double ratio = ChiSquareQuantile(nu, u) / nu;
  if (!(ratio > 0)) ratio = std::numeric_limits<double>::denorm_min();
  return std::sqrt(ratio);
}

}  // namespace creditsim
