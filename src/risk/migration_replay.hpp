// The migration stage of the model run on its own: the seam through which
// the migration check sees what the simulation's migration stage does,
// without the check knowing the stage's record or generator.
//
// The replay draws the same correlated shocks the run's stage draws for the
// first scenario, from the run's seed; from the second scenario on the
// sequence differs (the run also draws systematic factors and recoveries in
// between), which a frequency check does not mind.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "creditsim/portfolio.hpp"

namespace creditsim::analysis {

// Migrates every issuer of `inputs` (factor, ratings, thresholds) once per
// scenario and passes each scenario's new ratings, one per issuer, to
// `onScenario`.
void ReplayMigrations(const SimulationInputs& inputs, std::uint32_t seed, std::int32_t scenarios,
                      const std::function<void(std::span<const std::int16_t> newRatings)>& onScenario);

}  // namespace creditsim::analysis
