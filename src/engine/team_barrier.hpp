// A barrier for the few threads that share the steps of one group of runs.
//
// Such a team meets twice per scenario step, a few hundred microseconds
// apart: far too often to sleep in the kernel at every meeting, so arrivals
// spin, and sleep only after a long wait (when the machine has fewer free
// cores than the team has threads, and the last to arrive is not running).
#pragma once

#include <atomic>
#include <chrono>

#include "engine/patient_wait.hpp"

namespace creditsim {

class TeamBarrier {
 public:
  explicit TeamBarrier(int parties) : parties_(parties) {}

  void Wait() {
    const unsigned phase = phase_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == parties_) {
      // The count is reset before the phase moves on, so a thread that has
      // seen the new phase and arrives at the next meeting counts from 0.
      arrived_.store(0, std::memory_order_relaxed);
      phase_.store(phase + 1, std::memory_order_release);
      NotifyChanged(phase_);
      return;
    }
    WaitUntil(phase_, [phase](unsigned now) { return now != phase; }, kSpinBeforeSleeping);
  }

 private:
  // Meetings are a few hundred microseconds apart: spin through most of that.
  static constexpr std::chrono::microseconds kSpinBeforeSleeping{500};

  const int parties_;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> phase_{0};
};

}  // namespace creditsim
