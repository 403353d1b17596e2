// A simulation run exactly as Simulate or SimulateSharded runs it, with an
// observer that sees every completed scenario: the internal entry point of
// analyses that replay a run (same arrays, seed and shard count, so the
// same bits) to see what the host's arrays do not keep. Not part of the C
// or C++ API.
#pragma once

#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "model/scenario_observer.hpp"

namespace creditsim {

// As Simulate (sharding.shards 0) or SimulateSharded, validating the call
// the same way and throwing Error as they do; `observer` sees every
// completed scenario with its index in the merged run.
SimulationOutcome SimulateObserved(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                   const SimulationOptions& options, const ShardingOptions& sharding,
                                   ScenarioObserver& observer);

}  // namespace creditsim
