// Ctrl-C, SIGTERM (what batch schedulers send at a time limit) and SIGHUP
// (a closed terminal) ask the running simulation to stop at its next
// progress check instead of killing the process, so the completed scenarios
// are kept. A second signal of the same kind ends the process as usual.
#pragma once

#include "creditsim/creditsim.h"
#include "creditsim/creditsim.hpp"

namespace creditsim::cli {

class InterruptCancels {
 public:
  explicit InterruptCancels(CancelToken& token);
  explicit InterruptCancels(creditsim_cancel_token* token);
  ~InterruptCancels();
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;
};

// The exit status of a cancelled run, as a shell reports a process ended by
// the signal: 128 + the signal's number (130 for Ctrl-C, 143 for SIGTERM,
// 129 for SIGHUP); 130 when no signal was received.
int CancelledExitCode();

}  // namespace creditsim::cli
