// Whether a block of scenarios should use the helper thread, judged from
// the run's own blocks.
//
// On a machine with a free core the helper thread pays and the engine keeps
// it without ever looking back. When the machine has fewer free cores than
// busy threads, the two threads' hand-overs keep waiting for each other to
// be scheduled and the overlapped run can be several times slower than one
// thread alone. The waits tell: once the threads of an overlapped block
// had to sleep for a quarter of their hand-overs, the engine times a block
// on one thread, keeps whichever way is faster, and tries the other way
// again every kProbeEvery blocks, as the load changes. Which way a block
// runs never changes its results.
#pragma once

#include <cmath>
#include <cstdint>

namespace creditsim {

class OverlapChoice {
 public:
  static constexpr int kProbeEvery = 32;
  static constexpr int kLongestProbeGap = 512;

  OverlapChoice() = default;
  // With `backOff`, every probe made while one thread is the faster way
  // doubles the blocks before the next (up to kLongestProbeGap), and one
  // made while the overlapped way is faster restarts from kProbeEvery: for
  // overlapped blocks that cost many times a plain one when the other
  // thread has no core.
  explicit OverlapChoice(bool backOff) : backOff_(backOff) {}

  bool NextBlockOverlapped() {
    if (!contended_) return true;
    if (std::isnan(plain_)) return false;
    const bool favoured = overlapped_ <= plain_;
    if (++sinceProbe_ >= probeGap_) {
      sinceProbe_ = 0;
      if (backOff_) probeGap_ = favoured ? kProbeEvery : std::min(2 * probeGap_, kLongestProbeGap);
      return !favoured;
    }
    return favoured;
  }

  // A block's seconds per scenario; for an overlapped block also the share
  // of its hand-overs that had to sleep.
  void Record(bool overlapped, double secondsPerScenario, double sleptShare) {
    double& estimate = overlapped ? overlapped_ : plain_;
    estimate = std::isnan(estimate) ? secondsPerScenario : 0.5 * estimate + 0.5 * secondsPerScenario;
    if (overlapped && sleptShare > 0.25) contended_ = true;
  }

 private:
  bool contended_ = false;
  double overlapped_ = NAN;
  double plain_ = NAN;
  int sinceProbe_ = 0;
  bool backOff_ = false;
  int probeGap_ = kProbeEvery;
};

}  // namespace creditsim
