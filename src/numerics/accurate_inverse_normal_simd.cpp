// The central branch of AccurateInverseNormal in vector lanes, one
// instruction set per Highway target, chosen at run time: each lane does
// the scalar function's subtractions, multiplications, additions and its
// division in the same order (no fused multiply-add), so a lane's result
// has the scalar bits. Values outside the branch (about 15 % of uniform
// draws, and 0, 1 or NaN) are listed for the caller. The tail branch after
// its logarithm (a square root, then one of two rational functions) runs
// the same way: the square root is correctly rounded in lanes as in libm.
#include "numerics/accurate_inverse_normal.hpp"
#include "numerics/simd_dispatch.hpp"

#if defined(CREDITSIM_HAVE_HIGHWAY)

#include <algorithm>
#include <bit>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "numerics/accurate_inverse_normal_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace creditsim {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The numerator and denominator by Horner's scheme, each step of the one
// next to the same step of the other, so that their chains of dependent
// operations overlap (the operations of each are the scalar ones, in order).
template <class D, class V>
HWY_INLINE void Polynomials(D d, const double (&a)[8], const double (&b)[8], V r, V& pa, V& pb) {
  pa = hn::Set(d, a[7]);
  pb = hn::Set(d, b[7]);
#pragma GCC unroll 7
  for (int k = 6; k >= 0; --k) {
    pa = hn::Mul(pa, r);
    pb = hn::Mul(pb, r);
    pa = hn::Add(pa, hn::Set(d, a[k]));
    pb = hn::Add(pb, hn::Set(d, b[k]));
  }
}

// Lists the lanes of `outside` (of the vector at values + first) in `others`:
// a bit per lane, eight lanes a byte, for vectors of any length.
template <class D, class M>
HWY_INLINE std::size_t ListLanes(D d, M outside, std::size_t first, std::uint32_t* others) {
  if (hn::AllFalse(d, outside)) return 0;
  std::uint8_t bits[(HWY_MAX_BYTES / sizeof(double) + 7) / 8 + 8] = {};
  hn::StoreMaskBits(d, outside, bits);
  std::size_t listed = 0;
  for (std::size_t byte = 0; byte * 8 < hn::Lanes(d); ++byte) {
    for (unsigned mask = bits[byte]; mask != 0; mask &= mask - 1) {
      others[listed++] =
          static_cast<std::uint32_t>(first + 8 * byte + static_cast<std::size_t>(std::countr_zero(mask)));
    }
  }
  return listed;
}

std::size_t CentralQuantilesVector(double* values, std::size_t count, std::uint32_t* others) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto half = hn::Set(d, 0.5);
  const auto bound = hn::Set(d, 0.425);
  const auto offset = hn::Set(d, 0.180625);
  const auto quantiles = [&](double* at, std::size_t first, std::size_t& listed) {
    const auto p = hn::LoadU(d, at);
    const auto q = hn::Sub(p, half);
    const auto central = hn::Le(hn::Abs(q), bound);
    auto r = hn::Mul(q, q);
    r = hn::Sub(offset, r);
    hn::Vec<decltype(d)> numerator, denominator;
    Polynomials(d, kCentralNumerator, kCentralDenominator, r, numerator, denominator);
    const auto x = hn::Div(hn::Mul(numerator, q), denominator);
    hn::StoreU(hn::IfThenElse(central, x, p), d, at);
    listed += ListLanes(d, hn::Not(central), first, others + listed);
  };
  // Two vectors a step, so that their chains overlap too; then one, the
  // last, partial one padded with 1/2 (central, so never listed).
  std::size_t listed = 0;
  std::size_t i = 0;
  for (; i + 2 * lanes <= count; i += 2 * lanes) {
    quantiles(values + i, i, listed);
    quantiles(values + i + lanes, i + lanes, listed);
  }
  HWY_ALIGN double spare[HWY_MAX_BYTES / sizeof(double)];
  for (; i < count; i += lanes) {
    const bool partial = i + lanes > count;
    double* at = values + i;
    if (partial) {
      std::fill_n(spare, lanes, 0.5);
      std::copy(values + i, values + count, spare);
      at = spare;
    }
    quantiles(at, i, listed);
    if (partial) std::copy(spare, spare + (count - i), values + i);
  }
  return listed;
}

void TailMagnitudesVector(double* values, std::size_t count) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto five = hn::Set(d, 5.0);
  const auto nearShift = hn::Set(d, 1.6);
  HWY_ALIGN double spare[HWY_MAX_BYTES / sizeof(double)];
  for (std::size_t i = 0; i < count; i += lanes) {
    const bool partial = i + lanes > count;
    double* at = values + i;
    if (partial) {
      std::fill_n(spare, lanes, 1.0);
      std::copy(values + i, values + count, spare);
      at = spare;
    }
    const auto r = hn::Sqrt(hn::LoadU(d, at));
    const auto near = hn::Le(r, five);
    const auto rNear = hn::Sub(r, nearShift);
    hn::Vec<decltype(d)> numerator, denominator;
    Polynomials(d, kNearNumerator, kNearDenominator, rNear, numerator, denominator);
    auto x = hn::Div(numerator, denominator);
    if (!hn::AllTrue(d, near)) {
      const auto rFar = hn::Sub(r, five);
      Polynomials(d, kFarNumerator, kFarDenominator, rFar, numerator, denominator);
      x = hn::IfThenElse(near, x, hn::Div(numerator, denominator));
    }
    hn::StoreU(x, d, at);
    if (partial) std::copy(spare, spare + (count - i), values + i);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace creditsim
HWY_AFTER_NAMESPACE();

#endif  // CREDITSIM_HAVE_HIGHWAY

#if CREDITSIM_SIMD_ONCE
namespace creditsim {

CREDITSIM_SIMD_EXPORT(CentralQuantilesVector);
CREDITSIM_SIMD_EXPORT(TailMagnitudesVector);

void TailMagnitudes(double* values, std::size_t count) {
  CREDITSIM_SIMD_CALL(TailMagnitudesVector, TailMagnitudesScalar)(values, count);
}

std::size_t CentralQuantiles(double* values, std::size_t count, std::uint32_t* others) {
  return CREDITSIM_SIMD_CALL(CentralQuantilesVector, CentralQuantilesScalar)(values, count, others);
}

}  // namespace creditsim
#endif  // CREDITSIM_SIMD_ONCE
