// The arrays a shard runs on: its own copies of the per-scenario arrays and
// tails that start empty (every tailPnl and tailRestPnl slot +infinity),
// sized for the host's run or, for a merge made here, for the shard's own
// scenarios. The interface hands them to hosts as ShardResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/simulation_run.hpp"
#include "run/driver.hpp"
#include "sharding/shard_merge.hpp"

namespace creditsim {

struct ShardArrays {
  std::uint32_t seed = 0;         // generator state the shard started from
  std::int64_t firstScenario = 0;  // index of its first scenario in the whole run
  std::int32_t scenariosRun = 0;  // completed scenarios
  bool periodReached = false;     // stopped at the generator's period
  bool hadLoss = false;           // some completed scenario had P&L < 0
  // Its own copy of every array a run writes, named as in the table of the
  // arrays; scenarioPnl holds scenariosRun values.
#define CREDITSIM_SHARD_ARRAY(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, std::vector<element> name;)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_SHARD_ARRAY)
#undef CREDITSIM_SHARD_ARRAY
};

// The tail slots a shard of `scenarioCount` scenarios keeps when only this
// library's merge reads its tails: K, or one more than its scenarios when
// that is fewer. A run of D scenarios inserts at most D values into a list
// that starts empty, and an insertion moves a slot only one place down, so
// K slots would hold +infinity from slot D on; the merge reads slots past a
// shard's own as such. The one slot never filled keeps the list's top
// +infinity, so that the shard never lowers the bounds it shares with the
// shards it runs beside (MergeBounds) to a value fewer than K values lie
// below. At least 1 slot when K is, so that every engine of a group has tails.
std::int16_t MergeOnlyTailSlots(std::int16_t tailSize, std::int32_t scenarioCount);

// Bytes of the arrays ShardRun gives a shard of `scenarioCount` scenarios
// with `tailSlots` tail slots.
std::size_t ShardArrayBytes(const SimulationRun& host, std::int32_t scenarioCount, std::int16_t tailSlots);

// Bytes of the shards' own arrays in a run of host.scenarioCount scenarios
// as `shards` shards of a plan (MakeShardPlan's shares and
// MergeOnlyTailSlots), all of which live until the merge.
std::uint64_t PlannedShardsBytes(const SimulationRun& host, std::int32_t shards);

// Gives the shard its own output arrays with `tailSlots` tail slots (the
// host's K, or MergeOnlyTailSlots) (an allocation that fails names them)
// and points a run at them; inputs stay the host's.
SimulationRun ShardRun(const SimulationRun& host, ShardArrays& shard, std::int32_t scenarioCount,
                       std::int16_t tailSlots);

// Keeps what the shard's run did: its count, its stop, its completed P&L.
void RecordRun(ShardArrays& shard, const RunResult& result);

}  // namespace creditsim
