// Log-gamma and the pieces of Stirling's formula that the distribution
// functions of the t copula and the beta recoveries are built from.
//
// Densities such as x^a (1-x)^b / B(a, b) or x^a e^-x / Gamma(a + 1) are
// ratios of huge numbers when a or b is large. Taken as exp of a sum of
// logarithms they lose about |log term| * 2^-53 of relative accuracy (1e-10
// at a = 1e6). Written instead with Stirling's correction and the deviance
// below, the large parts cancel analytically and the result keeps nearly
// full precision for every size of parameter.
#pragma once

namespace creditsim {

// Parameters from which Stirling's series with seven terms is accurate to
// the last bit; below it the correction is taken from LogGamma.
inline constexpr double kStirlingSeriesFrom = 15;

// ln Gamma(z) for z > 0.
double LogGamma(double z);

// ln Gamma(z) - [(z - 1/2) ln z - z + ln sqrt(2 pi)], the small remainder of
// Stirling's formula (about 1 / (12 z)), for z > 0.
double StirlingCorrection(double z);

// x ln(x / m) + m - x, the deviance of x from m (never negative), accurate
// also when x is close to m, where the direct formula cancels. x, m > 0.
double Deviance(double x, double m);

// ln(sqrt(2 pi)).
inline constexpr double kLogSqrtTwoPi = 0.91893853320467274178;

}  // namespace creditsim
