// The arrays a shard runs on: its own copies of the per-scenario arrays and
// tails that start empty (every tailPnl and tailRestPnl slot +infinity),
// sized for the host's run. The interface hands them to hosts as ShardResult.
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

// Bytes of the arrays ShardRun gives a shard of `scenarioCount` scenarios.
std::size_t ShardArrayBytes(const SimulationRun& host, std::int32_t scenarioCount);

// Gives the shard its own output arrays (an allocation that fails names
// them) and points a run at them; inputs stay the host's.
SimulationRun ShardRun(const SimulationRun& host, ShardArrays& shard, std::int32_t scenarioCount);

// Keeps what the shard's run did: its count, its stop, its completed P&L.
void RecordRun(ShardArrays& shard, const RunResult& result);

}  // namespace creditsim
