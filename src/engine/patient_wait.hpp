// How the fast engine's threads wait for one another.
//
// The threads of one run hand work over every few tens of microseconds, far
// too often to sleep in the kernel at each hand-over, so a waiter spins
// first. But on a machine with fewer free cores than busy threads, the
// thread being waited for may not be running at all: yielding the core then
// costs a whole scheduler time slice per hand-over (measured: a run 6 to 14
// times slower under a load of 5 on two cores). So after a short spin the
// waiter sleeps on the atomic (std::atomic::wait, a futex on Linux) until
// the other side changes it and wakes it (NotifyChanged).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace creditsim {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Long enough to cover a hand-over on an idle machine, short against a
// time slice.
inline constexpr std::chrono::microseconds kSpinBeforeSleeping{50};

// Returns the first value of `word` for which `ready(value)` holds,
// spinning for up to `spin` and then sleeping until the word changes
// (counted in `*sleeps`, when given). Whoever changes the word must call
// NotifyChanged after the store.
template <class T, class Ready>
T WaitUntil(const std::atomic<T>& word, Ready ready, std::chrono::microseconds spin = kSpinBeforeSleeping,
            std::int64_t* sleeps = nullptr) {
  T seen = word.load(std::memory_order_acquire);
  if (ready(seen)) return seen;
  const auto spinUntil = std::chrono::steady_clock::now() + spin;
  for (int spins = 0;; ++spins) {
    CpuRelax();
    seen = word.load(std::memory_order_acquire);
    if (ready(seen)) return seen;
    // The clock is read every 64 spins: a read costs about as much as a spin.
    if ((spins & 63) == 63 && std::chrono::steady_clock::now() > spinUntil) break;
  }
  if (sleeps != nullptr) ++*sleeps;
  for (;;) {
    word.wait(seen, std::memory_order_acquire);
    seen = word.load(std::memory_order_acquire);
    if (ready(seen)) return seen;
  }
}

// Wakes every thread sleeping in WaitUntil on `word`; cheap when none is.
template <class T>
void NotifyChanged(std::atomic<T>& word) {
  word.notify_all();
}

}  // namespace creditsim
