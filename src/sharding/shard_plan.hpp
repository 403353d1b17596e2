// How a sharded run divides its scenarios and its random stream.
#pragma once

#include <cstdint>
#include <vector>

#include "model/simulation_run.hpp"

namespace creditsim {

inline constexpr std::int32_t kMaxShards = 4096;

struct ShardPlan {
  std::uint64_t stride = 0;              // L = floor(2^31 / P) values per shard
  std::vector<std::int32_t> scenarios;   // D_i, in shard order
  std::vector<std::uint32_t> seeds;      // state after i * L values from the base seed
};

// L: the values each of P shards owns of the generator's 2^31-value period.
std::uint64_t ShardStride(std::int32_t shardCount);

// The generator state shard `index` of P starts from: the state reached from
// `baseSeed` after index * L values.
std::uint32_t ShardStartState(std::uint32_t baseSeed, std::int32_t index, std::int32_t shardCount);

// Throws RunError (a bad option) when P is out of range or a shard could run into the next
// shard's stream.
ShardPlan MakeShardPlan(const SimulationRun& run, std::uint32_t baseSeed, std::int32_t shardCount);

}  // namespace creditsim
