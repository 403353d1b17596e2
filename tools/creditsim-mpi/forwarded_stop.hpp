// mpirun does not pass SIGTERM or SIGINT on to the ranks: it ends them
// itself (SIGCONT, then SIGTERM and SIGKILL a second apart by default, see
// odls_base_sigkill_timeout), and too soon for rank 0 to write what the
// ranks had computed. It does pass on SIGUSR1 and SIGUSR2, the signals batch
// systems send ahead of a kill, so each rank takes them as SIGTERM: the run
// stops at its next progress check on every rank, rank 0 writes the partial
// results, and the job ends as a run stopped by SIGTERM does (143).
#pragma once

namespace creditsim::mpi {

// For the rest of the process's life.
void TakeForwardedSignalsAsTerm();

}  // namespace creditsim::mpi
