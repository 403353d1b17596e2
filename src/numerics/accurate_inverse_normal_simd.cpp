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

// Lists the lanes of `outside` (of the vector at values + first) in `others`.
// Where masked stores cannot fault, by compressing the lanes' indices (no
// branch: whether a lane of random draws is listed cannot be predicted, and
// a loop over the listed lanes mispredicts about once a vector); else a bit
// per lane, eight lanes a byte, for vectors of any length.
template <class D, class M>
HWY_INLINE std::size_t ListLanes(D d, M outside, std::size_t first, std::uint32_t* others) {
  std::uint8_t bits[(HWY_MAX_BYTES / sizeof(double) + 7) / 8 + 8] = {};
#if !HWY_MEM_OPS_MIGHT_FAULT
  const hn::Rebind<std::uint32_t, D> d32;
  hn::StoreMaskBits(d, outside, bits);
  const auto indices = hn::Add(hn::Iota(d32, 0), hn::Set(d32, static_cast<std::uint32_t>(first)));
  return hn::CompressBlendedStore(indices, hn::LoadMaskBits(d32, bits), d32, others);
#else
  if (hn::AllFalse(d, outside)) return 0;
  hn::StoreMaskBits(d, outside, bits);
  std::size_t listed = 0;
  for (std::size_t byte = 0; byte * 8 < hn::Lanes(d); ++byte) {
    for (unsigned mask = bits[byte]; mask != 0; mask &= mask - 1) {
      others[listed++] =
          static_cast<std::uint32_t>(first + 8 * byte + static_cast<std::size_t>(std::countr_zero(mask)));
    }
  }
  return listed;
#endif
}

std::size_t CentralQuantilesVector(double* values, std::size_t count, std::uint32_t* others) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto half = hn::Set(d, 0.5);
  const auto bound = hn::Set(d, 0.425);
  const auto offset = hn::Set(d, 0.180625);
  // The quantiles of p's lanes in the branch, the others' p as they are;
  // lists the others (lanes first ..).
  const auto quantilesOf = [&](hn::Vec<decltype(d)> p, std::size_t first, std::size_t& listed) {
    const auto q = hn::Sub(p, half);
    const auto central = hn::Le(hn::Abs(q), bound);
    auto r = hn::Mul(q, q);
    r = hn::Sub(offset, r);
    hn::Vec<decltype(d)> numerator, denominator;
    Polynomials(d, kCentralNumerator, kCentralDenominator, r, numerator, denominator);
    const auto x = hn::Div(hn::Mul(numerator, q), denominator);
    listed += ListLanes(d, hn::Not(central), first, others + listed);
    return hn::IfThenElse(central, x, p);
  };
  const auto quantiles = [&](double* at, std::size_t first, std::size_t& listed) {
    hn::StoreU(quantilesOf(hn::LoadU(d, at), first, listed), d, at);
  };
  // Two vectors a step, so that their chains overlap too; then one, the
  // last, partial one padded with 1/2 (central, so never listed).
  std::size_t listed = 0;
  std::size_t i = 0;
  for (; i + 2 * lanes <= count; i += 2 * lanes) {
    quantiles(values + i, i, listed);
    quantiles(values + i + lanes, i + lanes, listed);
  }
  for (; i + lanes <= count; i += lanes) quantiles(values + i, i, listed);
  if (i == count) return listed;
#if HWY_MEM_OPS_MIGHT_FAULT
  HWY_ALIGN double spare[HWY_MAX_BYTES / sizeof(double)];
  std::fill_n(spare, lanes, 0.5);
  std::copy(values + i, values + count, spare);
  quantiles(spare, i, listed);
  std::copy(spare, spare + (count - i), values + i);
#else
  // Read and written in place where masked loads and stores cannot fault
  // (a copy through the stack stalls store forwarding each way).
  const auto inside = hn::FirstN(d, count - i);
  const auto p = hn::IfThenElse(inside, hn::MaskedLoad(inside, d, values + i), half);
  hn::BlendedStore(quantilesOf(p, i, listed), inside, d, values + i);
#endif
  return listed;
}

void TailMagnitudesVector(double* values, std::size_t count) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto five = hn::Set(d, 5.0);
  const auto nearShift = hn::Set(d, 1.6);
  using V = hn::Vec<decltype(d)>;
  const auto magnitudes = [&](V minusLog) {
    const auto r = hn::Sqrt(minusLog);
    const auto near = hn::Le(r, five);
    const auto rNear = hn::Sub(r, nearShift);
    V numerator, denominator;
    Polynomials(d, kNearNumerator, kNearDenominator, rNear, numerator, denominator);
    auto x = hn::Div(numerator, denominator);
    if (!hn::AllTrue(d, near)) {
      const auto rFar = hn::Sub(r, five);
      Polynomials(d, kFarNumerator, kFarDenominator, rFar, numerator, denominator);
      x = hn::IfThenElse(near, x, hn::Div(numerator, denominator));
    }
    return x;
  };
  // Two vectors a step, so that their chains (a square root, then the
  // polynomials and a division) overlap; then one; then the last, partial
  // one padded with 1.
  std::size_t i = 0;
  for (; i + 2 * lanes <= count; i += 2 * lanes) {
    const auto a = magnitudes(hn::LoadU(d, values + i));
    const auto b = magnitudes(hn::LoadU(d, values + i + lanes));
    hn::StoreU(a, d, values + i);
    hn::StoreU(b, d, values + i + lanes);
  }
  for (; i + lanes <= count; i += lanes) hn::StoreU(magnitudes(hn::LoadU(d, values + i)), d, values + i);
  if (i == count) return;
#if HWY_MEM_OPS_MIGHT_FAULT
  HWY_ALIGN double spare[HWY_MAX_BYTES / sizeof(double)];
  std::fill_n(spare, lanes, 1.0);
  std::copy(values + i, values + count, spare);
  hn::Store(magnitudes(hn::Load(d, spare)), d, spare);
  std::copy(spare, spare + (count - i), values + i);
#else
  const auto inside = hn::FirstN(d, count - i);
  const auto minusLog = hn::IfThenElse(inside, hn::MaskedLoad(inside, d, values + i), hn::Set(d, 1.0));
  hn::BlendedStore(magnitudes(minusLog), inside, d, values + i);
#endif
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
