#include "numerics/philox_stream.hpp"

#include <Random123/philox.h>

#include "numerics/accurate_inverse_normal.hpp"

namespace creditsim {
namespace {

philox4x32_ctr_t Block(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t block) {
  const philox4x32_key_t key = {{seed, static_cast<std::uint32_t>(stream)}};
  const philox4x32_ctr_t counter = {{static_cast<std::uint32_t>(scenario), static_cast<std::uint32_t>(scenario >> 32),
                                     static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)}};
  return philox4x32_R(10, counter, key);
}

}  // namespace

double PhiloxUniform(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t index) {
  const philox4x32_ctr_t words = Block(seed, stream, scenario, index / 2);
  return index % 2 == 0 ? UniformFromWords(words.v[0], words.v[1]) : UniformFromWords(words.v[2], words.v[3]);
}

void PhiloxUniforms(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t first,
                    std::size_t count, double* out) {
  std::size_t k = 0;
  if (count > 0 && first % 2 == 1) {
    out[k++] = PhiloxUniform(seed, stream, scenario, first);
  }
  for (; k + 2 <= count; k += 2) {
    const philox4x32_ctr_t words = Block(seed, stream, scenario, (first + k) / 2);
    out[k] = UniformFromWords(words.v[0], words.v[1]);
    out[k + 1] = UniformFromWords(words.v[2], words.v[3]);
  }
  if (k < count) out[k] = PhiloxUniform(seed, stream, scenario, first + k);
}

void PhiloxNormals(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t first,
                   std::size_t count, double* out) {
  PhiloxUniforms(seed, stream, scenario, first, count, out);
  AccurateInverseNormals(out, count);
}

}  // namespace creditsim
