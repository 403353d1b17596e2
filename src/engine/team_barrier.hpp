// A barrier for the few threads that share the steps of one group of runs.
//
// Such a team meets twice per scenario step, a few hundred microseconds
// apart: far too often to sleep in the kernel at every meeting, so arrivals
// spin, and sleep only after a long wait (when the machine has fewer free
// cores than the team has threads, and the last to arrive is not running).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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
    std::int64_t slept = 0;
    WaitUntil(phase_, [phase](unsigned now) { return now != phase; }, kSpinBeforeSleeping, &slept);
    if (slept > 0) sleeps_.fetch_add(slept, std::memory_order_relaxed);
  }

  // How many waits, of all the threads, ended in sleep: the sign of a
  // machine with fewer free cores than the team has threads.
  std::int64_t Sleeps() const { return sleeps_.load(std::memory_order_relaxed); }

 private:
  // Meetings are a few hundred microseconds apart: spin through most of that.
  static constexpr std::chrono::microseconds kSpinBeforeSleeping{500};

  const int parties_;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> phase_{0};
  std::atomic<std::int64_t> sleeps_{0};
};

}  // namespace creditsim
