// How many scenarios a run can take from the generator before its values
// would repeat. A run stops before the first scenario that could draw past
// its budget (kGeneratorPeriod values from the seed), so no scenario is ever
// a replay of an earlier one.
#pragma once

#include <cstdint>
#include <span>

#include "model/simulation_run.hpp"

namespace creditsim {

// Random values a scenario can take at most: every issuer, the three
// systematic draws, and one recovery per credit asset of an active issuer.
std::uint64_t MaxValuesPerScenario(const SimulationRun& run);

// Scenarios that can still run, every one of them within the budget even if
// each drew `perScenario` values, after `drawn` values have been taken.
// Running that many and asking again stops at exactly the first scenario
// whose worst case would pass the budget.
inline std::int64_t ScenariosWithinBudget(std::uint64_t drawn, std::uint64_t budget, std::uint64_t perScenario) {
  if (drawn >= budget) return 0;
  const std::uint64_t fit = (budget - drawn) / perScenario;
  return fit > INT32_MAX ? std::int64_t{INT32_MAX} : static_cast<std::int64_t>(fit);
}

// True when some run of the 15-bit generator could draw more than its
// period in the worst case, and so must run on its own under RunSimulation, which stops
// it in time (runs side by side never check the budget).
bool RunsCanReachPeriod(std::span<const SimulationRun> runs);

}  // namespace creditsim
