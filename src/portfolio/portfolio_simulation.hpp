// The simulation of a portfolio's arrays with what the public
// SimulatePortfolio does not take: other scalars (a pilot's shorter run)
// and an importance shift, whose run keeps every scenario's log-weight
// (SimulationResults::scenarioLogWeight).
#pragma once

#include <memory>

#include "creditsim/portfolio.hpp"
#include "model/importance_shift.hpp"

namespace creditsim::analysis {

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
