/*
 * Worst-case draw counts per scenario, and a check whether any 15-bit generator run could outlast
 * the period.
 */
#include "run/generator_budget.hpp"

#include <algorithm>

#include "numerics/random_source.hpp"

namespace creditsim {

std::uint64_t MaxValuesPerScenario(const SimulationRun& run) {
  // Issuers plus the three systematic draws: 50 issuers start at 53.
  std::uint64_t values = static_cast<std::uint64_t>(run.issuerCount) + 3;
  for (std::int32_t a = 0; a < run.assetCount; ++a) {
    // Only credit assets of an active issuer add a recovery.
    if (IsMarketFactorAsset(run.assetKind[a])) continue;
    if (run.issuerRating[run.assetIssuer[a]] != kInactive) ++values;
  }
  return values;
}

bool RunsCanReachPeriod(std::span<const SimulationRun> runs) {
  return std::any_of(runs.begin(), runs.end(), [](const SimulationRun& run) {
    return run.model.generator == GeneratorKind::kLcg15 && run.scenarioCount > 0 &&
           ScenariosWithinBudget(0, kGeneratorPeriod, MaxValuesPerScenario(run)) < run.scenarioCount;
  });
}

}  // namespace creditsim
