// The mixing variable of the t copula. Each scenario draws one W from the
// chi-square distribution with nu degrees of freedom and divides every
// issuer's correlated shock by sqrt(W / nu): shocks stay normal given W,
// but a small W widens all of them at once, so issuers move together more
// in the tails. Both engines compute the divisor with this function.
#pragma once

namespace creditsim {

// The chi-square quantile of u in (0, 1): twice the gamma quantile of
// shape nu / 2.
double ChiSquareQuantile(double nu, double u);

// sqrt(W / nu) with W = ChiSquareQuantile(nu, u), kept above 0 (W / nu
// underflows only for nu far below 1), so that a shock of 0 stays 0 and no
// shock becomes NaN.
double TMixingDivisor(double nu, double u);

}  // namespace creditsim
