// The figures a run's host arrays cannot give, from a second run of the
// same scenarios: the simulation is deterministic for a seed (and a shard
// count), so running it again with an observer (interface/observed_run.hpp)
// shows every scenario once more, this time with every asset's P&L and
// every issuer's new rating, without keeping any of them.
//
// - ES contributions at a level the tail store does not cover: per asset,
//   the sum of its P&L over the level's m worst scenarios, which the first
//   run's P&Ls identify exactly, in O(M) memory per level whatever D.
// - The migration check: per current grade, how many issuer-scenarios of
//   the run itself ended in each grade and in default.
//
// Which scenarios are the m worst: every scenario whose P&L lies below the
// m-th lowest x(m), and of those equal to x(m) the latest ones in scenario
// order, as many as m needs (the choice a single sequence's tail store
// makes). Each asset's sum runs in scenario order within a shard, then
// over the shards in shard order, so it repeats to the bit for a seed and
// shard count whatever the threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "creditsim/risk.hpp"
#include "model/importance_shift.hpp"

namespace creditsim::analysis {

// An importance-sampled run's shift and every scenario's log-weight: its
// replay draws with the same shift, checks each log-weight to the bit, and
// sums with the weights. Each level's tail is then weighted_tail.hpp's
// (contributions are weighted tail sums over D p, so they add up to the
// weighted ES); positions' expected losses and the loss split are weighted
// means, and the migration check's frequencies weighted shares.
struct ReplayWeights {
  std::shared_ptr<const ImportanceShift> shift;  // null: a plain run
  std::span<const double> logWeights;
};

// Runs the scenarios of `report` again (the inputs, the seed it used and the
// sharding of the first run, whose P&Ls are `scenarioPnl`) and completes the
// report: contributions at every level the tail did not cover, and the
// migration check. A run that was cancelled cannot be repeated as it ran
// and is left as it is. Throws AnalysisError (kFailure) if the second run
// does not give the first run's P&Ls to the bit.
void CompleteFromReplay(RiskReport& report, const SimulationInputs& inputs, SimulationOptions options,
                        const ShardingOptions& sharding, std::span<const double> scenarioPnl,
                        const ReplayWeights& weights = {});

}  // namespace creditsim::analysis
