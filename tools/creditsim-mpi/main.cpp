// creditsim-mpi: the creditsim program as one rank of an MPI job. With
// `run --shards P` the shards are spread over the ranks and merged on rank 0,
// which alone writes the outputs; a run over several ranks without shards is
// refused. Everything else behaves as in creditsim.
// A rank that fails ends the whole job, so a partial result is never written
// and no rank is left waiting for it.
#include <mpi.h>

#include "app.hpp"
#include "creditsim/portfolio.hpp"
#include "exit_codes.hpp"
#include "forwarded_stop.hpp"
#include "interrupt.hpp"
#include "mpi_shards.hpp"
#include "rank_named_errors.hpp"

namespace {

int WorldRank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// Set when every rank refused the run alike: no rank waits for another.
bool refusedOnEveryRank = false;

creditsim::analysis::ShardedCall SimulateOverRanks(const creditsim::SimulationArrays& arrays,
                                                   const creditsim::SimulationParameters& parameters,
                                                   const creditsim::ShardingOptions& sharding,
                                                   const creditsim::SimulationOptions& options,
                                                   const creditsim::analysis::ModelSettings& model) {
  const int rank = WorldRank();
  creditsim::SimulationOptions rankOptions = options;
  if (rank != 0) rankOptions.terminalProgress = false;
  try {
    const auto outcome =
        creditsim::mpi::SimulateShardedOverRanks(arrays, parameters, sharding, rankOptions, model, MPI_COMM_WORLD);
    return {outcome, rank == 0};
  } catch (const creditsim::mpi::RanksDisagree&) {
    // Rank 0 says how the ranks differ; the others end with it, quietly.
    refusedOnEveryRank = true;
    if (rank == 0) throw;
    return {creditsim::SimulationOutcome{}, false};
  }
}

bool Failed(int status) { return status == creditsim::cli::kExitFailure || status == creditsim::cli::kExitBadInput; }

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int ranks = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  creditsim::mpi::TakeForwardedSignalsAsTerm();
  int status = 0;
  {
    const creditsim::mpi::RankNamedErrors namedErrors(WorldRank(), ranks);
    creditsim::analysis::UseShardedSimulator(SimulateOverRanks, ranks);
    status = creditsim::cli::RunApplication(argc, argv, "creditsim-mpi");
  }
  // The other ranks may be waiting for this one in a collective call that
  // would never complete: end them all, with this rank's status as the
  // job's (its message, naming the rank, is already out).
  if (ranks > 1 && Failed(status) && !refusedOnEveryRank) MPI_Abort(MPI_COMM_WORLD, status);
  // A run stopped by a signal to another rank ends as that rank's would.
  const int stopStatus = creditsim::mpi::StopStatusFromOtherRank();
  if (stopStatus != 0 && status == creditsim::cli::CancelledExitCode()) status = stopStatus;
  MPI_Finalize();
  return status;
}
