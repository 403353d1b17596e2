// The C++ entry points: spans in, validation, then the driver.
#include <memory>
#include <thread>

#include "creditsim/creditsim.hpp"
#include "interface/public_types.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "interface/thread_run_claim.hpp"
#include "numerics/correlation_factor.hpp"
#include "run/driver.hpp"
#include "run/host_progress_reporter.hpp"
#include "sharding/one_sequence_as_shards.hpp"
#include "sharding/shard_plan.hpp"

namespace creditsim {

SimulationOutcome RunSimulationCall(const SimulationRun& run, const SimulationOptions& options,
                                    const FastEngineSettings& settings) {
  return WithPublicErrors([&] {
    HostProgressReporter reporter(MakeDisplayFor(options), options.cancel, options.pace);
    // A run of the counter-based generator gives the same bits as shards,
    // which run faster side by side (RunOneSequenceAsShards). Without an
    // observer the fast engine steps through several scenarios at once
    // itself (RunsInSteps), with no shard tails to fill and merge; an
    // observer sums shard by shard, so its runs keep the shards, whose
    // count follows from the run's sizes alone.
    const bool asShards = run.model.generator == GeneratorKind::kPhilox && run.observer != nullptr;
    const std::int32_t shards = asShards ? ShardsForOneSequence(run) : 1;
    const RunResult result =
        shards > 1 ? RunOneSequenceAsShards(run, shards, options.seed, reporter, ToEngineKind(options.engine),
                                            static_cast<int>(std::thread::hardware_concurrency()), settings)
                 : RunSimulation(run, options.seed, reporter, ToEngineKind(options.engine), kGeneratorPeriod, settings);
    return SimulationOutcome{result.seed, result.scenariosRun, result.cancelled, result.periodReached};
  });
}

inline namespace v0 {

void Correl(std::int32_t n, std::span<const double> correlation, std::span<double> factor) {
  ValidateCorrelation(n, correlation.size(), factor.size());
  FactorCorrelation(n, correlation.data(), factor.data());
}

SimulationOutcome Simulate(const SimulationArrays& arrays, const SimulationParameters& parameters,
                           const SimulationOptions& options) {
  const ThreadRunClaim claim;
  return RunSimulationCall(ValidateSimulation(arrays, parameters), options);
}

}  // namespace v0
}  // namespace creditsim
