// A check of the migration model: the grade-to-grade and default
// frequencies the simulation's migration stage realises, against the
// probabilities the threshold table stands for.
//
// The run itself keeps only the latest scenario's ratings, so the check
// runs the migration stage again on its own, with the run's factor,
// ratings, thresholds and seed, and counts every active issuer's move in
// every scenario (through migration_replay.hpp, the one seam into the
// model).
#pragma once

#include <array>
#include <cstdint>

#include <vector>

#include "creditsim/risk.hpp"

namespace creditsim::analysis {


// Probabilities implied by a threshold table.
GradeMatrix ProbabilitiesFromThresholds(const std::vector<double>& thresholds);

MigrationCheck CheckMigration(const SimulationInputs& inputs, std::uint32_t seed, std::int32_t scenarios);

}  // namespace creditsim::analysis
