#include "interface/observed_run.hpp"

#include <cstddef>

#include "interface/public_types.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "interface/thread_run_claim.hpp"

namespace creditsim {

SimulationOutcome SimulateWithModel(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                    const SimulationOptions& options, const ShardingOptions& sharding,
                                    const ModelOptions& model, ScenarioObserver* observer) {
  // The t copula and beta recoveries draw from streams of the counter-based
  // generator; the analysis layer refuses them with the 15-bit one, and so
  // does this entry point, so that no engine runs a mix it does not define.
  if (model.generator == GeneratorKind::kLcg15 && (model.copula == CopulaKind::kStudentT || model.betaRecoveries)) {
    throw Error(CREDITSIM_ERROR_OPTION, "the t copula and beta recoveries need the counter-based generator");
  }
  // A shifted 15-bit draw has no simple exact likelihood ratio.
  if (model.importance != nullptr) {
    if (model.generator != GeneratorKind::kPhilox) {
      throw Error(CREDITSIM_ERROR_OPTION, "importance sampling needs the counter-based generator");
    }
  }
  const ThreadRunClaim claim;
  SimulationRun run = ValidateSimulation(arrays, parameters);
  if (model.importance != nullptr && model.importance->issuer.size() != static_cast<std::size_t>(run.issuerCount)) {
    throw Error(CREDITSIM_ERROR_OPTION, "the importance shift needs one value per issuer");
  }
  run.observer = observer;
  run.model = model;
  if (sharding.shards <= 0) return RunSimulationCall(run, options);
  return WithPublicErrors([&] { return RunShardedCall(run, sharding, options); });
}

}  // namespace creditsim
