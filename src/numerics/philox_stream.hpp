// The counter-based generator: Philox4x32-10 (Random123), keyed by the seed
// and a stream, with the scenario's index in the whole run and the draw's
// index within the scenario as its counter. Every value is a function of
// these four numbers alone, so a scenario draws the same values whichever
// shard, thread or process runs it and whatever ran before it.
//
// A block of the generator (one counter) gives four 32-bit words, which
// make two uniforms: draw 2j from words 0 and 1, draw 2j + 1 from words 2
// and 3 of block j. The counter is {scenario low 32 bits, scenario high 32
// bits, j low 32 bits, j high 32 bits}; the key {seed, stream}.
#pragma once

#include <cstddef>
#include <cstdint>

namespace creditsim {

// What a draw is for: each purpose has a stream of its own, so that the
// index spaces never collide.
//   kIssuerShock: index = issuer
//   kSystematic:  index 0 the spread shock, 1 market factor 1, 2 market factor 2
//   kRecovery:    index = asset * kRecoveryDrawsPerAsset + j (j = 0 for the
//                 uniform recovery rule)
//   kMixing:      the chi-square draws of the t copula
//   kImportance:  index 0 the uniform that picks an importance-sampled
//                 scenario's component of the mixture (shifted or plain)
enum class PhiloxStream : std::uint32_t {
  kIssuerShock = 0,
  kSystematic = 1,
  kRecovery = 2,
  kMixing = 3,
  kImportance = 4
};

inline constexpr std::uint64_t kRecoveryDrawsPerAsset = 256;

// Philox4x32-10's constants (Random123's, checked against its header): the
// round multipliers, the Weyl increments of the key and the rounds.
inline constexpr std::uint32_t kPhiloxMultiplier0 = 0xD2511F53u;
inline constexpr std::uint32_t kPhiloxMultiplier1 = 0xCD9E8D57u;
inline constexpr std::uint32_t kPhiloxWeyl0 = 0x9E3779B9u;
inline constexpr std::uint32_t kPhiloxWeyl1 = 0xBB67AE85u;
inline constexpr int kPhiloxRounds = 10;

// The uniform of 64 random bits: (k + 0.5) * 2^-52, k their top 52 bits
// (the high word is the more significant). Every value is exact, lies in
// [2^-53, 1 - 2^-53] and has its mirror image 1 - u among the values, so
// neither 0 nor 1 occurs and both tails reach equally far.
inline double UniformFromWords(std::uint32_t low, std::uint32_t high) {
  const std::uint64_t bits = (static_cast<std::uint64_t>(high) << 32) | low;
  const auto k = static_cast<double>(bits >> 12);  // exact: below 2^52
  return (k + 0.5) * 0x1p-52;                      // exact: k + 0.5 has 53 bits
}

// Uniform number `index` of scenario `scenario` in stream `stream`.
double PhiloxUniform(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t index);

// Uniforms first .. first + count - 1 of a scenario's stream into out[0 ..
// count - 1]: the same bits as PhiloxUniform, a block per two of them.
void PhiloxUniforms(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t first,
                    std::size_t count, double* out);

// Uniforms 2 firstBlock .. 2 (firstBlock + blocks) - 1 of a scenario's
// stream, two per block, into out[0 .. 2 blocks - 1]. The vector version
// computes many blocks at once with integer operations only, so its words,
// and so its uniforms, are the scalar generator's (the scalar twin:
// PhiloxBlockUniformsScalar).
void PhiloxBlockUniforms(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t firstBlock,
                         std::size_t blocks, double* out);
void PhiloxBlockUniformsScalar(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario,
                               std::uint64_t firstBlock, std::size_t blocks, double* out);

// Uniforms indices[0 .. count - 1] (any indices, in any order) of a
// scenario's stream into out[0 .. count - 1], a block each; the vector
// version computes many blocks at once, as PhiloxBlockUniforms does (the
// scalar twin: PhiloxUniformsAtScalar).
void PhiloxUniformsAt(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, const std::uint64_t* indices,
                      std::size_t count, double* out);
void PhiloxUniformsAtScalar(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario,
                            const std::uint64_t* indices, std::size_t count, double* out);

// Where each of a list of blocks lies: block blocks[k] of scenario
// scenarios[k] in stream streams[k] (a PhiloxStream, widened to the vector
// lanes' width), for blocks of several scenarios and streams drawn at once.
struct PhiloxBlockList {
  const std::uint64_t* scenarios;
  const std::uint64_t* blocks;
  const std::uint64_t* streams;
};

// The two uniforms of each listed block k into out[2k] and out[2k + 1], as
// PhiloxBlockUniforms gives them; the vector version computes many blocks
// at once whatever their scenarios and streams (the scalar twin:
// PhiloxListedBlockUniformsScalar).
void PhiloxListedBlockUniforms(std::uint32_t seed, const PhiloxBlockList& list, std::size_t count, double* out);
void PhiloxListedBlockUniformsScalar(std::uint32_t seed, const PhiloxBlockList& list, std::size_t count, double* out);

// Standard normals: the accurate quantile (AccurateInverseNormal) of
// uniforms first .. first + count - 1 of a scenario's stream.
void PhiloxNormals(std::uint32_t seed, PhiloxStream stream, std::uint64_t scenario, std::uint64_t first,
                   std::size_t count, double* out);

}  // namespace creditsim
