// Which scenario each kept tail slot holds. The tail store keeps a
// scenario's P&L and detail but not its index; an importance-sampled run
// needs the index to give each kept scenario its weight. The slots' P&Ls
// are copies of scenario P&Ls, so each is found among the run's scenarios
// by its bits; among equal P&Ls the later scenario ranks first, as the
// store inserts a scenario in front of its equals.
#pragma once

#include <cstdint>
#include <vector>

#include "creditsim/portfolio.hpp"

namespace creditsim::analysis {

// The scenario (index into results.scenarioPnl) of each filled tail slot,
// worst first; -1 for a slot no scenario matches.
std::vector<std::int64_t> TailScenarioIndices(const SimulationResults& results);

}  // namespace creditsim::analysis
