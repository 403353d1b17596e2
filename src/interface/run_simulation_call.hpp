// The part of a Simulate call shared by the C and C++ entry points: pick the
// progress binding from the options and run the validated SimulationRun,
// as one sequence or as shards. The caller holds the thread's run claim.
#pragma once

#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "engine/fast_engine_settings.hpp"
#include "model/simulation_run.hpp"

namespace creditsim {

// The entry points pass the default settings; tests and benchmarks choose
// others (a helper thread always or never, teams for any factor).
SimulationOutcome RunSimulationCall(const SimulationRun& run, const SimulationOptions& options,
                                    const FastEngineSettings& settings = {});

SimulationOutcome RunShardedCall(const SimulationRun& run, const ShardingOptions& sharding,
                                 const SimulationOptions& options, const FastEngineSettings& settings = {});

}  // namespace creditsim
