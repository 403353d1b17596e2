// Blocks of Philox4x32-10 in vector lanes (consecutive blocks of one
// scenario's stream, blocks gathered from any indices of it, or listed
// blocks of any scenarios and streams), one instruction set per Highway
// target, chosen at run time. Each 64-bit lane carries one counter's four
// 32-bit words in its low halves; the 32 x 32 -> 64-bit products of a round
// are MulEven, so every word is the integer the scalar generator computes. The two uniforms of a block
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
// The round's key words may differ from lane to lane. Only the low half of
// each lane is a word of the generator: the high halves carry what the
// products and the keys leave there, which no low half ever takes up (the
// products read the low halves of words 0 and 2, and the uniforms shift
// words 1 and 3 up and mask words 0 and 2), so no round spends operations
// clearing them.
template <class DU>
HWY_INLINE void Round(DU du, CounterWords<DU>& w, hn::Vec<DU> k0, hn::Vec<DU> k1) {
  const hn::Repartition<std::uint32_t, DU> d32;
  const auto product0 = hn::MulEven(hn::BitCast(d32, w.c0), hn::BitCast(d32, hn::Set(du, kPhiloxMultiplier0)));
  const auto product1 = hn::MulEven(hn::BitCast(d32, w.c2), hn::BitCast(d32, hn::Set(du, kPhiloxMultiplier1)));
  w.c0 = hn::Xor(hn::Xor(hn::ShiftRight<32>(product1), w.c1), k0);
  w.c1 = product1;
  w.c2 = hn::Xor(hn::Xor(hn::ShiftRight<32>(product0), w.c3), k1);
  w.c3 = product0;
}
template <class DU>
HWY_INLINE void Round(DU du, CounterWords<DU>& w, std::uint32_t k0, std::uint32_t k1) {
  Round(du, w, hn::Set(du, k0), hn::Set(du, k1));
}

// UniformFromWords on every lane, of the low halves of `low` and `high`.
template <class DD, class VU>
HWY_INLINE hn::Vec<DD> UniformsOf(DD dd, VU low, VU high) {
  const hn::RebindToUnsigned<DD> du;
  const auto k = hn::ShiftRight<12>(hn::Or(hn::ShiftLeft<32>(high), hn::And(low, hn::Set(du, 0xffffffffu))));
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
#if HWY_MEM_OPS_MIGHT_FAULT
  HWY_ALIGN std::uint64_t spareIndices[HWY_MAX_BYTES / sizeof(std::uint64_t)];
  HWY_ALIGN double spare[HWY_MAX_BYTES / sizeof(double)];
#endif
  // The indices from `offset`; a partial vector's unused lanes take index 0.
  // Where masked loads and stores cannot fault, a partial vector is read and
  // written in place: a copy through the stack costs a stalled store
  // forwarding each way, more than the rounds themselves for the few
  // recoveries of an issuer.
  const auto load = [&](std::size_t offset) {
    if (offset >= count) return hn::Zero(du);
    if (count - offset >= lanes) return hn::LoadU(du, indices + offset);
#if HWY_MEM_OPS_MIGHT_FAULT
    std::fill_n(spareIndices, lanes, std::uint64_t{0});
    std::copy(indices + offset, indices + count, spareIndices);
    return hn::Load(du, spareIndices);
#else
    return hn::MaskedLoad(hn::FirstN(du, count - offset), du, indices + offset);
#endif
  };
  const auto store = [&](hn::Vec<decltype(dd)> u, std::size_t offset) {
    if (offset >= count) return;
    if (count - offset >= lanes) {
      hn::StoreU(u, dd, out + offset);
      return;
    }
#if HWY_MEM_OPS_MIGHT_FAULT
    hn::Store(u, dd, spare);
    std::copy(spare, spare + (count - offset), out + offset);
#else
    hn::BlendedStore(u, hn::FirstN(dd, count - offset), dd, out + offset);
#endif
  };
  const auto countersOf = [&](hn::Vec<DU> index) {
    const auto block = hn::ShiftRight<1>(index);
    return CounterWords<DU>{hn::Set(du, scenario & 0xffffffffu), hn::Set(du, scenario >> 32), hn::And(block, lowHalf),
                            hn::ShiftRight<32>(block)};
  };
  // Even indices take words 0 and 1 of their block, odd ones 2 and 3.
  const auto uniformsOf = [&](const CounterWords<DU>& w, hn::Vec<DU> index) {
    const auto odd = hn::RebindMask(dd, hn::Eq(hn::And(index, one), one));
    return hn::IfThenElse(odd, UniformsOf(dd, w.c2, w.c3), UniformsOf(dd, w.c0, w.c1));
  };
  // Two vectors of counters go through the rounds together, so that the
  // latency of one's products is hidden behind the other's.
  for (std::size_t k = 0; k < count; k += 2 * lanes) {
    const auto indexA = load(k);
    const auto indexB = load(k + lanes);
    CounterWords<DU> a = countersOf(indexA);
    CounterWords<DU> b = countersOf(indexB);
    std::uint32_t k0 = seed, k1 = static_cast<std::uint32_t>(stream);
    for (int round = 0; round < kPhiloxRounds; ++round) {
      if (round > 0) {
        k0 += kPhiloxWeyl0;
        k1 += kPhiloxWeyl1;
      }
      Round(du, a, k0, k1);
      Round(du, b, k0, k1);
    }
    store(uniformsOf(a, indexA), k);
    store(uniformsOf(b, indexB), k + lanes);
  }
#endif
}

void PhiloxListedBlockUniformsVector(std::uint32_t seed, const PhiloxBlockList& list, std::size_t count, double* out) {
#if HWY_TARGET == HWY_SCALAR
  PhiloxListedBlockUniformsScalar(seed, list, count, out);
#else
  using DU = hn::ScalableTag<std::uint64_t>;
  const DU du;
  const hn::RebindToFloat<DU> dd;
  const std::size_t lanes = hn::Lanes(du);
  const auto lowHalf = hn::Set(du, 0xffffffffu);
  const auto weyl1 = hn::Set(du, kPhiloxWeyl1);
  const auto uniformsOf = [&](hn::Vec<DU> low, hn::Vec<DU> high) { return UniformsOf(dd, low, high); };
  const auto countersAt = [&](hn::Vec<DU> scenario, hn::Vec<DU> block) {
    return CounterWords<DU>{hn::And(scenario, lowHalf), hn::ShiftRight<32>(scenario), hn::And(block, lowHalf),
                            hn::ShiftRight<32>(block)};
  };
  // The last, partial step takes block 0 of scenario 0 in stream 0 in the
  // lanes past the list, whose uniforms are dropped: where masked loads
  // cannot fault, read in place (a copy through the stack stalls store
  // forwarding), else from copies of the lists.
  constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(std::uint64_t);
  HWY_ALIGN double spare[4 * kMaxLanes];
#if HWY_MEM_OPS_MIGHT_FAULT
  HWY_ALIGN std::uint64_t spareLists[3][2 * kMaxLanes];
#endif
  // Lanes from[offset ..] of the `available` entries from `from`.
  const auto load = [&](const std::uint64_t* from, std::size_t offset, std::size_t available) {
    if (available <= offset) return hn::Zero(du);
#if !HWY_MEM_OPS_MIGHT_FAULT
    if (available - offset < lanes) return hn::MaskedLoad(hn::FirstN(du, available - offset), du, from + offset);
#endif
    return hn::LoadU(du, from + offset);
  };
  for (std::size_t j = 0; j < count; j += 2 * lanes) {
    const bool whole = j + 2 * lanes <= count;
    const std::uint64_t* scenarios = list.scenarios + j;
    const std::uint64_t* blocks = list.blocks + j;
    const std::uint64_t* streams = list.streams + j;
    std::size_t available = count - j;
#if HWY_MEM_OPS_MIGHT_FAULT
    if (!whole) {
      const std::uint64_t* from[3] = {scenarios, blocks, streams};
      for (int l = 0; l < 3; ++l) {
        std::fill_n(spareLists[l], 2 * lanes, std::uint64_t{0});
        std::copy(from[l], from[l] + (count - j), spareLists[l]);
      }
      scenarios = spareLists[0];
      blocks = spareLists[1];
      streams = spareLists[2];
      available = 2 * lanes;
    }
#endif
    CounterWords<DU> a = countersAt(load(scenarios, 0, available), load(blocks, 0, available));
    CounterWords<DU> b = countersAt(load(scenarios, lanes, available), load(blocks, lanes, available));
    // The second key word of each lane counts on in the lane's full 64
    // bits: its carries into the high half reach only the high half of
    // word 2 (see Round).
    std::uint32_t k0 = seed;
    auto k1a = load(streams, 0, available);
    auto k1b = load(streams, lanes, available);
    for (int round = 0; round < kPhiloxRounds; ++round) {
      if (round > 0) {
        k0 += kPhiloxWeyl0;
        k1a = hn::Add(k1a, weyl1);
        k1b = hn::Add(k1b, weyl1);
      }
      Round(du, a, hn::Set(du, k0), k1a);
      Round(du, b, hn::Set(du, k0), k1b);
    }
    double* to = whole ? out + 2 * j : spare;
    hn::StoreInterleaved2(uniformsOf(a.c0, a.c1), uniformsOf(a.c2, a.c3), dd, to);
    hn::StoreInterleaved2(uniformsOf(b.c0, b.c1), uniformsOf(b.c2, b.c3), dd, to + 2 * lanes);
    if (!whole) std::memcpy(out + 2 * j, spare, 2 * (count - j) * sizeof(double));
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
CREDITSIM_SIMD_EXPORT(PhiloxListedBlockUniformsVector);

void PhiloxListedBlockUniforms(std::uint32_t seed, const PhiloxBlockList& list, std::size_t count, double* out) {
  CREDITSIM_SIMD_CALL(PhiloxListedBlockUniformsVector, PhiloxListedBlockUniformsScalar)(seed, list, count, out);
}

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
