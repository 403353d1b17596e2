/*
 * Keeps runs within the random generator's period. CheckScenariosWithinPeriod rejects a requested
 * run before it starts, with an error that names the largest run that fits. PeriodStopMessage
 * words the note for a run that stopped short of the period.
 */
#include <string>

#include "creditsim/creditsim.h"
#include "creditsim/risk.hpp"

namespace creditsim::analysis {

void CheckScenariosWithinPeriod(std::int64_t scenarios, std::int64_t issuers) {
  // Each scenario is counted as issuers + 3 draws, computed in 64 bits. With 997 issuers a
  // scenario takes 1000 draws, and `fits` is the period divided by 1000, rounded down.
  const std::uint64_t perScenario = static_cast<std::uint64_t>(issuers) + 3;
  // A count of zero or less scenarios passes without a check.
  if (scenarios <= 0 || static_cast<std::uint64_t>(scenarios) * perScenario <= CREDITSIM_GENERATOR_PERIOD) return;
  const std::uint64_t fits = CREDITSIM_GENERATOR_PERIOD / perScenario;
  throw AnalysisError(
      AnalysisError::Kind::kBadInput,
      std::to_string(scenarios) + " scenarios of " + std::to_string(issuers) + " issuers draw at least " +
          std::to_string(static_cast<std::uint64_t>(scenarios) * perScenario) +
          " random values, more than the generator's period of 2^31 = " + std::to_string(CREDITSIM_GENERATOR_PERIOD) +
          " (after it, scenarios repeat); run at most " + std::to_string(fits) +
          " scenarios (see docs/random-numbers.md); nothing written");
}

std::string PeriodStopMessage(std::int32_t scenariosRun, std::int32_t scenariosRequested) {
  return "stopped after " + std::to_string(scenariosRun) + " of " + std::to_string(scenariosRequested) +
         " scenarios: the next could have drawn past the generator's period of 2^31 values, after which "
         "scenarios repeat; the output holds the completed scenarios (see docs/random-numbers.md)";
}

}  // namespace creditsim::analysis
