// One simulation at a time on each thread.
//
// A run seeds and draws from its thread's generator, and its progress
// callbacks run on that thread. A run started from such a callback would
// re-seed the generator under the outer run, which would then finish with
// other numbers and report success. Every entry point that runs scenarios
// claims the thread first and is refused while the claim is held; runs on
// other threads are unaffected, each thread having its own generator.
#pragma once

namespace creditsim {

class ThreadRunClaim {
 public:
  // Throws Error(CREDITSIM_ERROR_RUN_IN_PROGRESS) when this thread already
  // runs a simulation; nothing has been touched then.
  ThreadRunClaim();
  ~ThreadRunClaim();
  ThreadRunClaim(const ThreadRunClaim&) = delete;
  ThreadRunClaim& operator=(const ThreadRunClaim&) = delete;
};

}  // namespace creditsim
