// A check of the migration model: the grade-to-grade and default
// frequencies the run itself realised (counted over every scenario by the
// second run of the scenarios, scenario_replay.hpp), against the
// probabilities the threshold table stands for.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "creditsim/risk.hpp"

namespace creditsim::analysis {

// Per current grade 1 ... 7 (index 0 ... 6): issuer-scenarios that ended in
// grade 1 ... 7 and default (index 0 ... 7).
using MigrationCounts = std::array<std::array<std::int64_t, 8>, 7>;

// The same counts with each issuer-scenario weighted by its scenario's
// importance weight.
using WeightedMigrationCounts = std::array<std::array<double, 8>, 7>;

// Probabilities implied by a threshold table.
GradeMatrix ProbabilitiesFromThresholds(const std::vector<double>& thresholds);

// The check of `scenarios` scenarios whose migrations were `counts`.
MigrationCheck MigrationCheckOf(const SimulationInputs& inputs, const MigrationCounts& counts, std::int32_t scenarios);

// The check of an importance-sampled run: issuer-scenarios counted as they
// ran (`counts`), frequencies as weighted shares of each current grade's
// issuer-scenarios (`weighted`): the model's, not the shifted mixture's.
MigrationCheck WeightedMigrationCheckOf(const SimulationInputs& inputs, const MigrationCounts& counts,
                                        const WeightedMigrationCounts& weighted, std::int32_t scenarios);

}  // namespace creditsim::analysis
