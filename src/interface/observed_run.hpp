// A simulation run exactly as Simulate or SimulateSharded runs it, with the
// analyst's model options and, optionally, an observer that sees every
// completed scenario: the internal entry point of the analysis library's
// runs and of the analyses that replay a run (same arrays, seed, shard
// count and options, so the same bits) to see what the host's arrays do not
// keep. Not part of the C or C++ API.
#pragma once

#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "model/model_options.hpp"
#include "model/scenario_observer.hpp"

namespace creditsim {

// As Simulate (sharding.shards 0) or SimulateSharded, validating the call
// the same way and throwing Error as they do, with `model` in place of the
// default model options; `observer` (when not null) sees every completed
// scenario with its index in the merged run.
SimulationOutcome SimulateWithModel(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                    const SimulationOptions& options, const ShardingOptions& sharding,
                                    const ModelOptions& model, ScenarioObserver* observer);

}  // namespace creditsim
