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

#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "numerics/philox_blocks_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace creditsim {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void PhiloxBlockUniformsVector(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario,
                               std::uint64_t firstBlock, std::size_t blocks, double* out) {
#if HWY_TARGET == HWY_SCALAR
  // One lane cannot hold the two halves MulEven multiplies.
  PhiloxBlockUniformsScalar(seed, stream, scenario, firstBlock, blocks, out);
#else
  const hn::ScalableTag<std::uint64_t> du;
  const hn::Repartition<std::uint32_t, decltype(du)> d32;
  const hn::RebindToFloat<decltype(du)> dd;
  const std::size_t lanes = hn::Lanes(du);
  const auto lowHalf = hn::Set(du, 0xffffffffu);
  const auto m0 = hn::BitCast(d32, hn::Set(du, kPhiloxMultiplier0));
  const auto m1 = hn::BitCast(d32, hn::Set(du, kPhiloxMultiplier1));
  const auto scenarioLow = hn::Set(du, scenario & 0xffffffffu);
  const auto scenarioHigh = hn::Set(du, scenario >> 32);
  const auto exponentOf2To52 = hn::Set(du, 0x4330000000000000u);
  const auto twoTo52 = hn::Set(dd, 0x1p52);
  const auto half = hn::Set(dd, 0.5);
  const auto scale = hn::Set(dd, 0x1p-52);
  const auto uniformsOf = [&](decltype(lowHalf) low, decltype(lowHalf) high) {
    const auto k = hn::ShiftRight<12>(hn::Or(hn::ShiftLeft<32>(high), low));
    const auto exact = hn::Sub(hn::BitCast(dd, hn::Or(k, exponentOf2To52)), twoTo52);
    return hn::Mul(hn::Add(exact, half), scale);
  };
  // The last, partial vector of blocks goes through this buffer.
  HWY_ALIGN double spare[2 * HWY_MAX_BYTES / sizeof(double)];
  for (std::size_t j = 0; j < blocks; j += lanes) {
    const auto block = hn::Add(hn::Iota(du, 0), hn::Set(du, firstBlock + j));
    auto c0 = scenarioLow, c1 = scenarioHigh;
    auto c2 = hn::And(block, lowHalf), c3 = hn::ShiftRight<32>(block);
    std::uint32_t k0 = seed, k1 = static_cast<std::uint32_t>(stream);
    for (int round = 0; round < kPhiloxRounds; ++round) {
      if (round > 0) {
        k0 += kPhiloxWeyl0;
        k1 += kPhiloxWeyl1;
      }
      const auto product0 = hn::MulEven(hn::BitCast(d32, c0), m0);
      const auto product1 = hn::MulEven(hn::BitCast(d32, c2), m1);
      c0 = hn::Xor(hn::Xor(hn::ShiftRight<32>(product1), c1), hn::Set(du, k0));
      c1 = hn::And(product1, lowHalf);
      c2 = hn::Xor(hn::Xor(hn::ShiftRight<32>(product0), c3), hn::Set(du, k1));
      c3 = hn::And(product0, lowHalf);
    }
    const auto even = uniformsOf(c0, c1);
    const auto odd = uniformsOf(c2, c3);
    if (j + lanes <= blocks) {
      hn::StoreInterleaved2(even, odd, dd, out + 2 * j);
    } else {
      hn::StoreInterleaved2(even, odd, dd, spare);
      std::memcpy(out + 2 * j, spare, 2 * (blocks - j) * sizeof(double));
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

void PhiloxBlockUniforms(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t firstBlock,
                         std::size_t blocks, double* out) {
  CREDITSIM_SIMD_CALL(PhiloxBlockUniformsVector, PhiloxBlockUniformsScalar)
  (seed, stream, scenario, firstBlock, blocks, out);
}

}  // namespace creditsim
#endif  // CREDITSIM_SIMD_ONCE
