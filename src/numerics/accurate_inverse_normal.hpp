// The standard normal quantile to near machine precision over the whole
// open interval (0, 1): Wichura's algorithm AS 241 (PPND16), relative error
// about 1e-16, in three rational approximations: the centre (|p - 1/2| <=
// 0.425), then r = sqrt(-log(min(p, 1 - p))) up to 5, then beyond (down to
// p = 1e-300 and further). The draws of the counter-based generator go
// through it; the 15-bit draws keep InverseNormal, which is part of their
// definition.
//
// Every product and sum is rounded on its own in the written order, and
// log and sqrt are the libm calls, so the same p gives the same bits on
// every machine with the same libm log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace creditsim {

// p in (0, 1); 0 and 1 give -inf and +inf, anything else NaN.
double AccurateInverseNormal(double p);

// Replaces each of values[0 .. count - 1] by its AccurateInverseNormal.
// The central branch runs in vector lanes where the machine has them, with
// the scalar function's operations in its order, so the bits are the same.
void AccurateInverseNormals(double* values, std::size_t count);

// The coefficients of the central branch (|p - 1/2| <= 0.425, r = 0.180625 -
// (p - 1/2)^2), lowest power first, shared by the scalar and vector code.
extern const double kCentralNumerator[8];
extern const double kCentralDenominator[8];

// The coefficients of the tail branch, r = sqrt(-log(min(p, 1 - p))): up
// to r = 5 in r - 1.6 (near), beyond in r - 5 (far).
extern const double kNearNumerator[8];
extern const double kNearDenominator[8];
extern const double kFarNumerator[8];
extern const double kFarDenominator[8];

// The tail branch's |quantile| from -log(min(p, 1 - p)).
double TailMagnitude(double minusLog);

// The vector pass (the scalar twin: CentralQuantilesScalar): replaces every
// value of the central branch by its quantile, leaves the others as they
// are and writes their indices to `others`; returns how many there are.
std::size_t CentralQuantiles(double* values, std::size_t count, std::uint32_t* others);
std::size_t CentralQuantilesScalar(double* values, std::size_t count, std::uint32_t* others);

// Replaces each of values[0 .. count - 1] (each -log(min(p, 1 - p)) of a
// value outside the central branch) by its TailMagnitude, in vector lanes
// with the scalar operations in their order (the scalar twin:
// TailMagnitudesScalar).
void TailMagnitudes(double* values, std::size_t count);
void TailMagnitudesScalar(double* values, std::size_t count);

}  // namespace creditsim
