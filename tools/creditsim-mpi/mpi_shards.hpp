// Sharded runs spread over the ranks of an MPI job.
#pragma once

#include <mpi.h>

#include <string>

#include "creditsim/portfolio.hpp"
#include "creditsim/shards.hpp"

namespace creditsim::mpi {

// Thrown on every rank alike when the ranks were not given the same run
// (see run_facts.hpp): nothing has been simulated.
struct RanksDisagree : analysis::AnalysisError {
  explicit RanksDisagree(const std::string& message) : AnalysisError(Kind::kBadInput, message) {}
};

// Every rank calls this with the same inputs and model settings, which it
// checks first. Shard i runs on rank i mod R (on `sharding.threads` threads
// there); a stop asked for on any rank (its cancel token) stops them all.
// Rank 0 receives the results and merges them in shard order into its
// arrays, so that its arrays end exactly as a single-process run with the
// same seed and shard count leaves them. Other ranks leave their arrays
// untouched. The returned outcome is the merged one on every rank.
SimulationOutcome SimulateShardedOverRanks(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                           const ShardingOptions& sharding, const SimulationOptions& options,
                                           const analysis::ModelSettings& model, MPI_Comm communicator);

// The exit status of the stop another rank passed on to this one (128 + the
// signal that rank received), 0 when this rank's run was not stopped from
// elsewhere.
int& StopStatusFromOtherRank();

}  // namespace creditsim::mpi
