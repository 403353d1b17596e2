/*
 * Computes the scalar Philox uniforms and normals that the vector kernels must match bit for bit.
 * Each block comes from Random123's philox4x32_R with key {seed, stream} and the scenario and
 * block split into 32-bit halves. A range of draws is split into a lone odd leading draw, whole
 * blocks and a lone trailing draw. The whole blocks go to the dispatched vector code only when
 * there are at least kFewestBlocksForVectors of them.
 */
#include "numerics/philox_stream.hpp"

#include <Random123/philox.h>

#include "numerics/accurate_inverse_normal.hpp"

namespace creditsim {

// The vector rounds are written out by hand from these constants, so they must equal Random123's
// or the two paths would give different words.
static_assert(kPhiloxMultiplier0 == PHILOX_M4x32_0 && kPhiloxMultiplier1 == PHILOX_M4x32_1);
static_assert(kPhiloxWeyl0 == PHILOX_W32_0 && kPhiloxWeyl1 == PHILOX_W32_1);
static_assert(kPhiloxRounds == philox4x32_rounds);

namespace {

// Below this many blocks the vector code would compute lanes it throws away.
constexpr std::size_t kFewestBlocksForVectors = 2;

philox4x32_ctr_t Block(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t block) {
  const philox4x32_key_t key = {{seed, static_cast<std::uint32_t>(stream)}};
  const philox4x32_ctr_t counter = {{static_cast<std::uint32_t>(scenario), static_cast<std::uint32_t>(scenario >> 32),
                                     static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)}};
  return philox4x32_R(10, counter, key);
}

}  // namespace

double PhiloxUniform(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t index) {
  // Draw `index` lives in block index / 2: index 7 is block 3, words 2 and 3.
  const philox4x32_ctr_t words = Block(seed, stream, scenario, index / 2);
  return index % 2 == 0 ? UniformFromWords(words.v[0], words.v[1]) : UniformFromWords(words.v[2], words.v[3]);
}

void PhiloxUniforms(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t first,
                    std::size_t count, double* out) {
  std::size_t k = 0;
  // An odd first draw is the second half of a block, so it is taken alone to align the rest on
  // blocks. Example: first = 5, count = 4 takes draw 5, then (4 - 1) / 2 = 1 block (block 3, draws
  // 6 and 7), then draw 8 alone.
  if (count > 0 && first % 2 == 1) {
    out[k++] = PhiloxUniform(seed, stream, scenario, first);
  }
  // With count = 0, k stays 0 and blocks is 0, so nothing is written.
  const std::size_t blocks = (count - k) / 2;
  if (blocks >= kFewestBlocksForVectors) {
    PhiloxBlockUniforms(seed, stream, scenario, (first + k) / 2, blocks, out + k);
  } else {
    PhiloxBlockUniformsScalar(seed, stream, scenario, (first + k) / 2, blocks, out + k);
  }
  k += 2 * blocks;
  // At most one draw is left here, and its index is even.
  if (k < count) out[k] = PhiloxUniform(seed, stream, scenario, first + k);
}

void PhiloxBlockUniformsScalar(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario,
                               std::uint64_t firstBlock, std::size_t blocks, double* out) {
  for (std::size_t j = 0; j < blocks; ++j) {
    const philox4x32_ctr_t words = Block(seed, stream, scenario, firstBlock + j);
    out[2 * j] = UniformFromWords(words.v[0], words.v[1]);
    out[2 * j + 1] = UniformFromWords(words.v[2], words.v[3]);
  }
}

void PhiloxUniformsAtScalar(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario,
                            const std::uint64_t* indices, std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] = PhiloxUniform(seed, stream, scenario, indices[k]);
}

void PhiloxListedBlockUniformsScalar(std::uint32_t seed, const PhiloxBlockList& list, std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k) {
    const philox4x32_ctr_t words =
        Block(seed, static_cast<PhiloxStream>(list.streams[k]), list.scenarios[k], list.blocks[k]);
    out[2 * k] = UniformFromWords(words.v[0], words.v[1]);
    out[2 * k + 1] = UniformFromWords(words.v[2], words.v[3]);
  }
}

void PhiloxNormals(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t first,
                   std::size_t count, double* out) {
  PhiloxUniforms(seed, stream, scenario, first, count, out);
  // The normals overwrite the uniforms in place, so `out` needs only `count` entries.
  AccurateInverseNormals(out, count);
}

}  // namespace creditsim
