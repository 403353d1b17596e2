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

namespace creditsim {

// p in (0, 1); 0 and 1 give -inf and +inf, anything else NaN.
double AccurateInverseNormal(double p);

// Replaces each of values[0 .. count - 1] by its AccurateInverseNormal.
void AccurateInverseNormals(double* values, std::size_t count);

}  // namespace creditsim
