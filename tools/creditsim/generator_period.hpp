// What the command-line program tells a user about the generator's period:
// its values repeat after 2^31 draws, so a run must stay below that.
#pragma once

#include <cstdint>
#include <string>

namespace creditsim::cli {

// Refuses (exit 2, before anything runs) a run whose D scenarios of N
// issuers draw more than the period even with no default at all: D * (N + 3).
void RequireScenariosWithinPeriod(std::int64_t scenarios, std::int64_t issuers);

// The message of a run that stopped at the period after `scenariosRun`.
std::string PeriodStopMessage(std::int32_t scenariosRun, std::int32_t scenariosRequested);

}  // namespace creditsim::cli
