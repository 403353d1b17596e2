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

template <class D, class V>
V Polynomial(D d, const double (&c)[8], V r) {
  V v = hn::Set(d, c[7]);
  for (int k = 6; k >= 0; --k) {
    v = hn::Mul(v, r);
    v = hn::Add(v, hn::Set(d, c[k]));
  }
  return v;
}

std::size_t CentralQuantilesVector(double* values, std::size_t count, std::uint32_t* others) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto half = hn::Set(d, 0.5);
  const auto bound = hn::Set(d, 0.425);
  const auto offset = hn::Set(d, 0.180625);
  // The last, partial vector is padded with 1/2 (central, so never listed).
  HWY_ALIGN double spare[HWY_MAX_BYTES / sizeof(double)];
  std::size_t listed = 0;
  for (std::size_t i = 0; i < count; i += lanes) {
    const bool partial = i + lanes > count;
    double* at = values + i;
    if (partial) {
      std::fill_n(spare, lanes, 0.5);
      std::copy(values + i, values + count, spare);
      at = spare;
    }
    const auto p = hn::LoadU(d, at);
    const auto q = hn::Sub(p, half);
    const auto central = hn::Le(hn::Abs(q), bound);
    auto r = hn::Mul(q, q);
    r = hn::Sub(offset, r);
    const auto numerator = hn::Mul(Polynomial(d, kCentralNumerator, r), q);
    const auto x = hn::Div(numerator, Polynomial(d, kCentralDenominator, r));
    hn::StoreU(hn::IfThenElse(central, x, p), d, at);
    if (partial) std::copy(spare, spare + (count - i), values + i);
    const auto outside = hn::Not(central);
    if (!hn::AllFalse(d, outside)) {
      std::uint8_t bits[8] = {};
      hn::StoreMaskBits(d, outside, bits);
      for (std::uint64_t mask = bits[0]; mask != 0; mask &= mask - 1) {
        others[listed++] = static_cast<std::uint32_t>(i + static_cast<std::size_t>(std::countr_zero(mask)));
      }
    }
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
    auto x = hn::Div(Polynomial(d, kNearNumerator, rNear), Polynomial(d, kNearDenominator, rNear));
    if (!hn::AllTrue(d, near)) {
      const auto rFar = hn::Sub(r, five);
      x = hn::IfThenElse(near, x, hn::Div(Polynomial(d, kFarNumerator, rFar), Polynomial(d, kFarDenominator, rFar)));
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
