// The simulation of a portfolio's arrays with what the public
// SimulatePortfolio does not take: other scalars (a pilot's shorter run)
// and an importance shift, whose run keeps every scenario's log-weight
// (SimulationResults::scenarioLogWeight).
#pragma once

#include <memory>

#include "creditsim/portfolio.hpp"
#include "model/importance_shift.hpp"

namespace creditsim::analysis {

// `parameters` with a tail of no more slots than its scenarios can fill.
// Tails that start empty and take at most D values, each insertion moving
// a slot one place down, hold +infinity (empty) from slot D on: the report
// and the files read only the filled slots, so a run of D < K scenarios
// keeps D slots and gives the same figures and files as with K, without
// the K x M arrays (K = 32767 slots of 3000 positions are 1.6 GB).
SimulationParameters WithTailTheScenariosFill(SimulationParameters parameters);

// As SimulatePortfolio with `parameters` in place of inputs.parameters and,
// when `importance` is not null, sampling by importance (philox only; the
// shards, if any, all run in this process).
SimulationResults SimulatePortfolioWith(const SimulationInputs& inputs, const SimulationParameters& parameters,
                                        const SimulationOptions& options, const ShardingOptions& sharding,
                                        std::shared_ptr<const ImportanceShift> importance);

// Whether a sharded run's shards run in this process (the library's own
// sharded call), rather than through a simulator a program installed with
// UseShardedSimulator (creditsim-mpi spreads them over ranks).
bool ShardsRunInThisProcess();

// How many processes run each call of this program: 1, or the ranks of the
// MPI job a program declared with UseShardedSimulator.
int ProcessesRunningThisProgram();

}  // namespace creditsim::analysis
