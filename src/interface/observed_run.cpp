#include "interface/observed_run.hpp"

#include "interface/public_types.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "interface/thread_run_claim.hpp"

namespace creditsim {

SimulationOutcome SimulateWithModel(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                    const SimulationOptions& options, const ShardingOptions& sharding,
                                    const ModelOptions& model, ScenarioObserver* observer) {
  const ThreadRunClaim claim;
  SimulationRun run = ValidateSimulation(arrays, parameters);
  run.observer = observer;
  run.model = model;
  if (sharding.shards <= 0) return RunSimulationCall(run, options);
  return WithPublicErrors([&] { return RunShardedCall(run, sharding, options); });
}

}  // namespace creditsim
