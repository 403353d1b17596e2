// The figures of an importance-sampled run: every scenario counts by its
// weight w = exp(log-weight), the likelihood ratio of the plain model
// against the mixture it was drawn from. VaR, ES, their intervals, the
// mean and standard deviation are weighted_risk.hpp's estimators; the
// percentiles are weighted quantiles and the convergence curve the same
// figures over the first n scenarios. What the scenarios must be run again
// for (ES contributions, the loss split, positions' expected losses, the
// migration check) the replay sums with the weights (scenario_replay.hpp).
#pragma once

#include <cstdint>
#include <span>

#include "creditsim/risk.hpp"

namespace creditsim::analysis {

// Fills `report`'s moments (but the worst and best scenario), levels,
// economic capital, percentiles, convergence, sorted P&Ls with their
// weights and importance quality from the run's P&Ls and log-weights
// (`seed`, the run's, seeds the ES intervals' bootstrap). Each
// level's contributions are left unavailable with its tail count: the
// replay gives them.
void FillWeightedFigures(RiskReport& report, std::span<const double> pnl, std::span<const double> logWeights,
                         std::span<const int> percentileLevels, int convergencePoints, std::uint32_t seed);

// One level's figures of the run, as the report gives its own levels: the
// weighted estimators, reliable from kReliableTailCount of effective tail
// size on (intervals only then), the bootstrap seeded by the run's `seed`.
LevelRisk WeightedLevel(std::span<const double> pnl, std::span<const double> logWeights, int levelBasisPoints,
                        std::uint32_t seed);

}  // namespace creditsim::analysis
