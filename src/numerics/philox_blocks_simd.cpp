// Consecutive blocks of one scenario's Philox4x32-10 stream in vector
// lanes, one instruction set per Highway target, chosen at run time. Each
// 64-bit lane carries one counter's four 32-bit words in its low halves;
// the 32 x 32 -> 64-bit products of a round are MulEven, so every word is
// the integer the scalar generator computes. The two uniforms of a block
// are made as UniformFromWords makes them: the top 52 bits k of a pair of
// words become the double k exactly (k OR'ed into the bits of 2^52, minus
// 2^52), then (k + 0.5) * 2^-52 with the scalar rounding.
#include "numerics/philox_stream.hpp"
#include "numerics/simd_dispatch.hpp"

#if defined(CREDITSIM_HAVE_HIGHWAY)

#include <algorithm>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "numerics/philox_blocks_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace creditsim {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class DU>
struct CounterWords {
  hn::Vec<DU> c0, c1, c2, c3;
};

// One Philox round on every lane: the products of words 0 and 2 by the
// multipliers, their halves crossed with words 1 and 3 and the round's key.
template <class DU>
HWY_INLINE void Round(DU du, CounterWords<DU>& w, std::uint32_t k0, std::uint32_t k1) {
  const hn::Repartition<std::uint32_t, DU> d32;
  const auto lowHalf = hn::Set(du, 0xffffffffu);
  const auto product0 = hn::MulEven(hn::BitCast(d32, w.c0), hn::BitCast(d32, hn::Set(du, kPhiloxMultiplier0)));
  const auto product1 = hn::MulEven(hn::BitCast(d32, w.c2), hn::BitCast(d32, hn::Set(du, kPhiloxMultiplier1)));
  w.c0 = hn::Xor(hn::Xor(hn::ShiftRight<32>(product1), w.c1), hn::Set(du, k0));
  w.c1 = hn::And(product1, lowHalf);
  w.c2 = hn::Xor(hn::Xor(hn::ShiftRight<32>(product0), w.c3), hn::Set(du, k1));
  w.c3 = hn::And(product0, lowHalf);
}

// UniformFromWords on every lane.
template <class DD, class VU>
HWY_INLINE hn::Vec<DD> UniformsOf(DD dd, VU low, VU high) {
  const hn::RebindToUnsigned<DD> du;
  const auto k = hn::ShiftRight<12>(hn::Or(hn::ShiftLeft<32>(high), low));
  const auto exact = hn::Sub(hn::BitCast(dd, hn::Or(k, hn::Set(du, 0x4330000000000000u))), hn::Set(dd, 0x1p52));
  return hn::Mul(hn::Add(exact, hn::Set(dd, 0.5)), hn::Set(dd, 0x1p-52));
}

void PhiloxBlockUniformsVector(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario,
                               std::uint64_t firstBlock, std::size_t blocks, double* out) {
#if HWY_TARGET == HWY_SCALAR
  // One lane cannot hold the two halves MulEven multiplies.
  PhiloxBlockUniformsScalar(seed, stream, scenario, firstBlock, blocks, out);
#else
  using DU = hn::ScalableTag<std::uint64_t>;
  const DU du;
  const hn::RebindToFloat<DU> dd;
  const std::size_t lanes = hn::Lanes(du);
  const auto lowHalf = hn::Set(du, 0xffffffffu);
  const auto uniformsOf = [&](hn::Vec<DU> low, hn::Vec<DU> high) { return UniformsOf(dd, low, high); };
  const auto countersFrom = [&](std::uint64_t block) {
    const auto index = hn::Add(hn::Iota(du, 0), hn::Set(du, block));
    return CounterWords<DU>{hn::Set(du, scenario & 0xffffffffu), hn::Set(du, scenario >> 32), hn::And(index, lowHalf),
                            hn::ShiftRight<32>(index)};
  };
  // Two vectors of counters go through the rounds together, so that the
  // latency of one's products is hidden behind the other's.
  HWY_ALIGN double spare[4 * HWY_MAX_BYTES / sizeof(double)];
  for (std::size_t j = 0; j < blocks; j += 2 * lanes) {
    CounterWords<DU> a = countersFrom(firstBlock + j);
    CounterWords<DU> b = countersFrom(firstBlock + j + lanes);
    std::uint32_t k0 = seed, k1 = static_cast<std::uint32_t>(stream);
    for (int round = 0; round < kPhiloxRounds; ++round) {
      if (round > 0) {
        k0 += kPhiloxWeyl0;
        k1 += kPhiloxWeyl1;
      }
      Round(du, a, k0, k1);
      Round(du, b, k0, k1);
    }
    const bool whole = j + 2 * lanes <= blocks;
    double* to = whole ? out + 2 * j : spare;
    hn::StoreInterleaved2(uniformsOf(a.c0, a.c1), uniformsOf(a.c2, a.c3), dd, to);
    hn::StoreInterleaved2(uniformsOf(b.c0, b.c1), uniformsOf(b.c2, b.c3), dd, to + 2 * lanes);
    if (!whole) std::memcpy(out + 2 * j, spare, 2 * (blocks - j) * sizeof(double));
  }
#endif
}

void PhiloxUniformsAtVector(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario,
                            const std::uint64_t* indices, std::size_t count, double* out) {
#if HWY_TARGET == HWY_SCALAR
  PhiloxUniformsAtScalar(seed, stream, scenario, indices, count, out);
#else
  using DU = hn::ScalableTag<std::uint64_t>;
  const DU du;
  const hn::RebindToFloat<DU> dd;
  const std::size_t lanes = hn::Lanes(du);
  const auto lowHalf = hn::Set(du, 0xffffffffu);
  const auto one = hn::Set(du, 1);
  HWY_ALIGN std::uint64_t spareIndices[HWY_MAX_BYTES / sizeof(std::uint64_t)];
  HWY_ALIGN double spare[HWY_MAX_BYTES / sizeof(double)];
  for (std::size_t k = 0; k < count; k += lanes) {
    const bool partial = k + lanes > count;
    const std::uint64_t* from = indices + k;
    if (partial) {
      std::fill_n(spareIndices, lanes, std::uint64_t{0});
      std::copy(indices + k, indices + count, spareIndices);
      from = spareIndices;
    }
    const auto index = hn::LoadU(du, from);
    const auto block = hn::ShiftRight<1>(index);
    CounterWords<DU> w{hn::Set(du, scenario & 0xffffffffu), hn::Set(du, scenario >> 32), hn::And(block, lowHalf),
                       hn::ShiftRight<32>(block)};
    std::uint32_t k0 = seed, k1 = static_cast<std::uint32_t>(stream);
    for (int round = 0; round < kPhiloxRounds; ++round) {
      if (round > 0) {
        k0 += kPhiloxWeyl0;
        k1 += kPhiloxWeyl1;
      }
      Round(du, w, k0, k1);
    }
    // Even indices take words 0 and 1 of their block, odd ones 2 and 3.
    const auto odd = hn::RebindMask(dd, hn::Eq(hn::And(index, one), one));
    const auto u = hn::IfThenElse(odd, UniformsOf(dd, w.c2, w.c3), UniformsOf(dd, w.c0, w.c1));
    if (partial) {
      hn::Store(u, dd, spare);
      std::copy(spare, spare + (count - k), out + k);
    } else {
      hn::StoreU(u, dd, out + k);
    }
  }
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace creditsim
HWY_AFTER_NAMESPACE();

#endif  // CREDITSIM_HAVE_HIGHWAY

#if CREDITSIM_SIMD_ONCE
namespace creditsim {

CREDITSIM_SIMD_EXPORT(PhiloxBlockUniformsVector);
CREDITSIM_SIMD_EXPORT(PhiloxUniformsAtVector);

void PhiloxUniformsAt(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, const std::uint64_t* indices,
                      std::size_t count, double* out) {
  CREDITSIM_SIMD_CALL(PhiloxUniformsAtVector, PhiloxUniformsAtScalar)(seed, stream, scenario, indices, count, out);
}

void PhiloxBlockUniforms(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t firstBlock,
                         std::size_t blocks, double* out) {
  CREDITSIM_SIMD_CALL(PhiloxBlockUniformsVector, PhiloxBlockUniformsScalar)
  (seed, stream, scenario, firstBlock, blocks, out);
}

}  // namespace creditsim
#endif  // CREDITSIM_SIMD_ONCE
