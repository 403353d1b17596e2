// How a sharded run divides its scenarios and its random stream.
#pragma once

#include <cstdint>
#include <vector>

#include "model/simulation_run.hpp"

namespace creditsim {

inline constexpr std::int32_t kMaxShards = 4096;

struct ShardPlan {
  std::uint64_t stride = 0;              // L = floor(2^31 / P) values per shard (0 with philox)
  std::vector<std::int32_t> scenarios;   // D_i, in shard order
  // The state after i * L values from the base seed; with the counter-based
  // generator, the base seed for every shard.
  std::vector<std::uint32_t> seeds;
  // Index of each shard's first scenario in the whole run; when empty, the
  // scenarios of the shards before it (a plan of every shard of the run).
  std::vector<std::int64_t> firstScenarios;
  // Whether the shards' tails only go to this library's merge (a plan of
  // MakeShardPlan): each shard then keeps MergeOnlyTailSlots, not the K
  // slots of the ShardResult a host's shards are promised.
  bool mergedHere = false;
};

// L: the values each of P shards owns of the generator's 2^31-value period.
std::uint64_t ShardStride(std::int32_t shardCount);

// The generator state shard `index` of P starts from: the state reached from
// `baseSeed` after index * L values.
std::uint32_t ShardStartState(std::uint32_t baseSeed, std::int32_t index, std::int32_t shardCount);

// A run of the counter-based generator gives the same bits as one sequence
// or as any number of shards. Run as shards, side by side, its scenarios
// share each pass over the factor, so a run with an observer asked for as
// one sequence whose factor no longer fits a core's own cache (4 MiB
// packed, about 1000 issuers) runs as this many shards (a run without one
// computes several scenarios at a time itself: RunsInSteps): up to 4, at least 1000 scenarios each,
// and no more than keep the shards' own copies of the output arrays within
// 512 MiB; 1 for a smaller factor. The count depends on the run's sizes
// alone, never on the machine, so that everything summed shard by shard (a
// replay's contributions) comes out the same every time.
std::int32_t ShardsForOneSequence(const SimulationRun& run);

// Throws RunError (a bad option) when P is out of range or a shard could run into the next
// shard's stream.
ShardPlan MakeShardPlan(const SimulationRun& run, std::uint32_t baseSeed, std::int32_t shardCount);

}  // namespace creditsim
