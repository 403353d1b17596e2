// When the fast engine keeps or drops its helper thread: never on a machine
// where the threads' hand-overs do not have to sleep; on a busy one, the
// faster way by the run's own timings, trying the other way regularly.
#include "engine/overlap_choice.hpp"

#include <gtest/gtest.h>

namespace creditsim {
namespace {

TEST(OverlapChoice, KeepsTheHelperWhileHandOversDoNotSleep) {
  OverlapChoice choice;
  for (int block = 0; block < 200; ++block) {
    ASSERT_TRUE(choice.NextBlockOverlapped());
    // Slower than one thread would be, but unproven: no block on one thread is ever timed.
    choice.Record(true, 1e-3, 0.2);
  }
}

TEST(OverlapChoice, OnABusyMachineRunsTheFasterWayAndProbesTheOther) {
  struct Case {
    double overlapped, plain;
    bool expectOverlap;
  };
  for (const Case c : {Case{5e-3, 1e-3, false}, Case{1e-3, 2e-3, true}}) {
    OverlapChoice choice;
    ASSERT_TRUE(choice.NextBlockOverlapped());
    choice.Record(true, c.overlapped, 0.9);  // most hand-overs slept
    ASSERT_FALSE(choice.NextBlockOverlapped()) << "the first block after contention runs on one thread";
    choice.Record(false, c.plain, 0);
    int favoured = 0, probes = 0;
    for (int block = 0; block < 4 * OverlapChoice::kProbeEvery; ++block) {
      const bool overlapped = choice.NextBlockOverlapped();
      (overlapped == c.expectOverlap ? favoured : probes) += 1;
      choice.Record(overlapped, overlapped ? c.overlapped : c.plain, overlapped ? 0.9 : 0);
    }
    EXPECT_EQ(probes, 4) << c.overlapped << " vs " << c.plain;
    EXPECT_EQ(favoured, 4 * OverlapChoice::kProbeEvery - 4);
  }
}

}  // namespace
}  // namespace creditsim
