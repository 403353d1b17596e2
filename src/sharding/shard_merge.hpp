// Combining shard results into the host's arrays.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "model/simulation_run.hpp"
#include "run/driver.hpp"

namespace creditsim {

// What the merge reads of one shard: a run of its scenarios made on its own
// copies of the per-scenario arrays, and on tails that started empty (every
// tailPnl and tailRestPnl slot +infinity). Tails of fewer slots than the
// host's K stand for K slots, the missing ones empty (MergeOnlyTailSlots).
// The arrays stay the caller's.
struct ShardOutput {
  std::uint32_t seed = 0;         // generator state the shard started from
  std::int64_t firstScenario = 0;  // index of its first scenario in the whole run (a host's shards: 0)
  std::int32_t scenariosRun = 0;  // completed scenarios
  bool hadLoss = false;           // some completed scenario had P&L < 0
  // A view of each array a run writes; scenarioPnl holds scenariosRun values.
#define CREDITSIM_SHARD_OUTPUT(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, std::span<const element> name;)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_SHARD_OUTPUT)
#undef CREDITSIM_SHARD_OUTPUT
};

// Views of shards whose arrays carry the names of the table (the pool's
// ShardArrays, a host's ShardResult); `shards` must outlive them.
template <class Shards>
std::vector<ShardOutput> ShardOutputsOf(const Shards& shards) {
  std::vector<ShardOutput> outputs;
  outputs.reserve(std::size(shards));
  for (const auto& shard : shards) {
    ShardOutput& output = outputs.emplace_back();
    output.seed = shard.seed;
    output.scenariosRun = shard.scenariosRun;
    output.hadLoss = shard.hadLoss;
    // A host's ShardResult has none: its shards are those of the 15-bit
    // generator, which does not use it.
    if constexpr (requires { shard.firstScenario; }) output.firstScenario = shard.firstScenario;
#define CREDITSIM_VIEW_SHARD_ARRAY(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, output.name = shard.name;)
    CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_VIEW_SHARD_ARRAY)
#undef CREDITSIM_VIEW_SHARD_ARRAY
  }
  return outputs;
}

// True when every tail list of the host (tailPnl and each asset's column of
// tailRestPnl) is ascending and free of NaN, the condition under which
// shards that started from empty tails can be merged instead of replayed.
bool HostTailsAreOrdered(const SimulationRun& host);

// Leaves in the host's arrays what running the shards one after another on
// them would leave; the rest-of-portfolio columns merge on up to `threads`
// threads.
void MergeShards(const SimulationRun& host, std::span<const ShardOutput> shards, EngineKind engine, int threads = 1);

}  // namespace creditsim
