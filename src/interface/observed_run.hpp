// A simulation run exactly as Simulate or SimulateSharded runs it, with the
// analyst's model options and, optionally, an observer that sees every
// completed scenario: the internal entry point of the analysis library's
// runs and of the analyses that replay a run (same arrays, seed, shard
// count and options, so the same bits) to see what the host's arrays do not
// keep. Not part of the C or C++ API.
#pragma once

#include <span>

#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "model/model_options.hpp"
#include "model/scenario_observer.hpp"

namespace creditsim {

// As Simulate (sharding.shards 0) or SimulateSharded, validating the call
// the same way and throwing Error as they do, with `model` in place of the
// default model options; `observer` (when not null) sees every completed
// scenario with its index in the merged run. `scenarioLogWeight` (when not
// empty, as long as scenarioPnl) receives each completed scenario's
// importance log-weight at its P&L's index: unlike an observer it leaves the
// run its fastest engine, which computes scenarios out of order.
SimulationOutcome SimulateWithModel(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                    const SimulationOptions& options, const ShardingOptions& sharding,
                                    const ModelOptions& model, ScenarioObserver* observer,
                                    std::span<double> scenarioLogWeight = {});

}  // namespace creditsim
