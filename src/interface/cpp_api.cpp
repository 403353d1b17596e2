// The C++ entry points: spans in, validation, then the driver.
#include <memory>

#include "creditsim/creditsim.hpp"
#include "interface/public_types.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "interface/thread_run_claim.hpp"
#include "numerics/correlation_factor.hpp"
#include "run/driver.hpp"
#include "run/host_progress_reporter.hpp"

namespace creditsim {

SimulationOutcome RunSimulationCall(const SimulationRun& run, const SimulationOptions& options,
                                    const FastEngineSettings& settings) {
  return WithPublicErrors([&] {
    HostProgressReporter reporter(MakeDisplayFor(options), options.cancel, options.pace);
    const RunResult result = RunSimulation(run, options.seed, reporter, ToEngineKind(options.engine), kGeneratorPeriod, settings);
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
