/*
 * Runs MigrateIssuers on its own, scenario after scenario, from one generator seeded once, and
 * hands each scenario's new ratings to the callback.
 */
#include "risk/migration_replay.hpp"

#include <vector>

#include "numerics/random_source.hpp"
#include "model/migrate_issuers.hpp"
#include "model/simulation_run.hpp"

namespace creditsim::analysis {

void ReplayMigrations(const SimulationInputs& inputs, std::uint32_t seed, std::int32_t scenarios,
                      const std::function<void(std::span<const std::int16_t> newRatings)>& onScenario) {
  const auto n = static_cast<std::size_t>(inputs.issuerCount);
  std::vector<double> percentile(n), shock(n);
  std::vector<RatingCode> newRating(n);
  // The buffers are reused: the span passed to onScenario is overwritten by the next scenario, so
  // a callback must copy what it keeps.
  SimulationRun run;
  run.issuerCount = inputs.issuerCount;
  run.factor = inputs.factor.data();
  run.issuerPercentile = percentile.data();
  run.issuerShock = shock.data();
  run.issuerRating = inputs.issuerRating.data();
  run.migrationThreshold = inputs.migrationThreshold.data();
  run.issuerNewRating = newRating.data();

  RandomSource source;
  // Seeded once before the loop, so each scenario continues the previous one's sequence rather
  // than restarting it.
  source.Seed(seed);
  for (std::int32_t s = 0; s < scenarios; ++s) {
    MigrateIssuers(run, source);
    onScenario(newRating);
  }
}

}  // namespace creditsim::analysis
