/*
 * Marks a run per thread with a flag that lives as long as the claim, and refuses a second claim
 * on that thread.
 */
#include "interface/thread_run_claim.hpp"

#include "creditsim/creditsim.hpp"

namespace creditsim {
namespace {
thread_local bool runInProgress = false;
}

ThreadRunClaim::ThreadRunClaim() {
  if (runInProgress) {
    throw Error(CREDITSIM_ERROR_RUN_IN_PROGRESS,
                "a simulation is already running on this thread (this call came from its progress callback); "
                "start the new run on another thread");
  }
  // The flag is set only after the check, so a refused claim leaves the outer run's flag
  // untouched.
  runInProgress = true;
}

ThreadRunClaim::~ThreadRunClaim() { runInProgress = false; }

}  // namespace creditsim
