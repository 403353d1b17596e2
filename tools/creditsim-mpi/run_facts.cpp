/*
 * Reduces each rank's resolved run to kRunFactCount 64-bit values and, given every rank's values,
 * words a message naming the facts that differ from rank 0's. RunFactsOf packs the counts, seed,
 * enums, the degrees of freedom's bits and a content hash. kFacts lists, in that same order, each
 * fact's name and how to print its packed value back, so the two must change together.
 * PortfolioContent hashes only what the simulation reads: the input arrays, the scalar parameters
 * and the beta recovery moments.
 */
#include "run_facts.hpp"

#include <bit>
#include <cstdio>
#include <cstring>

#include "creditsim/simulation_arrays.hpp"
#include "portfolio/field_values.hpp"

namespace creditsim::mpi {
namespace {

// FNV-1a over bytes, each array's length first so that moving a value from
// one array to the next changes the hash.
class ContentHash {
 public:
  // Hashing the element count before the elements makes {1,2},{3} and {1},{2,3} hash differently.
  template <typename T>
  void Add(std::span<const T> values) {
    AddBytes(values.size());
    for (const T& value : values) AddBytes(value);
  }
  template <typename T>
  void AddBytes(const T& value) {
    unsigned char bytes[sizeof(T)];
    // Copying into bytes hashes a value by its bit pattern, so doubles must match exactly: 0.0 and
    // -0.0 hash differently.
    std::memcpy(bytes, &value, sizeof(T));
    for (const unsigned char byte : bytes) hash_ = (hash_ ^ byte) * 0x100000001b3ULL;
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::uint64_t PortfolioContent(const SimulationArrays& arrays, const SimulationParameters& parameters,
                               const analysis::ModelSettings& model) {
  ContentHash hash;
// Only arrays marked kIn are hashed, so output arrays may hold different contents on different
// ranks without the run being refused.
#define CREDITSIM_HASH_INPUT(name, element, direction, length) \
  if constexpr (ArrayDirection::direction == ArrayDirection::kIn) hash.Add(std::span<const element>(arrays.name));
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_HASH_INPUT)
#undef CREDITSIM_HASH_INPUT
  for (const double scalar : {parameters.spreadVolatility, parameters.market1Volatility, parameters.market2Volatility,
                              parameters.recoveryMeanA, parameters.recoveryMeanB}) {
    hash.AddBytes(scalar);
  }
  // The presence flag goes in before the moments, so an absent entry and an entry whose moments
  // are zero hash differently.
  for (const auto& moments : model.betaRecovery) {
    hash.AddBytes(moments.has_value());
    if (moments) {
      hash.AddBytes(moments->mean);
      hash.AddBytes(moments->sd);
    }
  }
  return hash.Value();
}

std::string Whole(std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); }

// A seed travels as 2^32 + seed, 0 for none.
constexpr std::uint64_t kSeedGiven = std::uint64_t{1} << 32;

struct Fact {
  const char* name;
  // Turns a packed value back into the text the message shows, e.g. 2^32 + 7 into 7 for the seed.
  std::string (*describe)(std::uint64_t);
};

// In the order of RunFactsOf's values.
const Fact kFacts[kRunFactCount] = {
    {"scenarios", Whole},
    {"tail", Whole},
    {"shards", Whole},
    {"seed", [](std::uint64_t v) { return v == 0 ? std::string("none (the clock's)") : Whole(v - kSeedGiven); }},
    {"generator",
     [](std::uint64_t v) { return std::string(analysis::GeneratorName(static_cast<analysis::Generator>(v))); }},
    {"copula", [](std::uint64_t v) { return std::string(analysis::CopulaName(static_cast<analysis::Copula>(v))); }},
    {"dof", [](std::uint64_t v) { return analysis::ShortNumber(std::bit_cast<double>(v)); }},
    {"portfolio content", [](std::uint64_t v) {
       char text[24];
       std::snprintf(text, sizeof text, "hash %016llx", static_cast<unsigned long long>(v));
       return std::string(text);
     }}};

constexpr int kRanksNamed = 4;  // per fact; the rest are counted

}  // namespace

std::vector<std::uint64_t> RunFactsOf(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                      const ShardingOptions& sharding, const SimulationOptions& options,
                                      const analysis::ModelSettings& model) {
  // A given seed is offset by 2^32, so seed 0 packs as 2^32 and stays distinct from no seed, which
  // packs as 0.
  return {static_cast<std::uint64_t>(parameters.scenarioCount), static_cast<std::uint64_t>(parameters.tailSize),
          static_cast<std::uint64_t>(sharding.shards),          options.seed ? kSeedGiven + *options.seed : 0,
          static_cast<std::uint64_t>(model.generator),          static_cast<std::uint64_t>(model.copula),
          std::bit_cast<std::uint64_t>(model.degreesOfFreedom), PortfolioContent(arrays, parameters, model)};
}

// Rank r's fact f is at r * stride + f, so stride must be at least kRunFactCount and facts must
// hold ranks * stride values.
std::string RunFactsDisagreement(std::span<const std::uint64_t> facts, int ranks, int stride) {
  std::string message;
  for (int f = 0; f < kRunFactCount; ++f) {
    const std::uint64_t first = facts[static_cast<std::size_t>(f)];
    std::string differing;
    int count = 0;
    // Rank 0 is the reference, so it is never listed as differing; with one rank the result is
    // always empty.
    for (int r = 1; r < ranks; ++r) {
      const std::uint64_t value =
          facts[static_cast<std::size_t>(r) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(f)];
      if (value == first) continue;
      // Every differing rank is counted but only the first kRanksNamed are named: with six ranks
      // differing, four are listed and ", and 2 more ranks" follows.
      if (count++ < kRanksNamed) differing += ", " + kFacts[f].describe(value) + " on rank " + std::to_string(r);
    }
    if (count == 0) continue;
    if (count > kRanksNamed) differing += ", and " + std::to_string(count - kRanksNamed) + " more ranks";
    // Facts are joined by "; ", each as its name, rank 0's value and the differing ranks, e.g.
    // "shards 4 on rank 0, 8 on rank 2".
    message += std::string(message.empty() ? "" : "; ") + kFacts[f].name + " " + kFacts[f].describe(first) +
               " on rank 0" + differing;
  }
  if (message.empty()) return message;
  return "the ranks were not given the same run (each must have the same command line and portfolio): " + message;
}

}  // namespace creditsim::mpi
