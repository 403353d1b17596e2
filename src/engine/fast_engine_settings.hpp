// How fast engines may use the machine. Callers pass the settings in; the
// defaults suit a run on its own, tests and benchmarks choose others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace creditsim {

struct FastEngineSettings {
  // An engine that starts while no other fast engine runs hands the next
  // scenario's migration to a helper thread when the work per scenario
  // (N (N + 1) / 2 + 8 M) reaches this, on machines with two or more cores:
  // below it the hand-overs cost more than they save. 0 overlaps every run,
  // INT64_MAX none.
  std::int64_t overlapThreshold = 40000;
  // Sharded runs whose packed factor holds at least this many bytes (4 MiB,
  // where it no longer fits a core's own cache) run each group of shards on
  // a team of two threads. 0 makes every group with two threads a team.
  std::size_t teamFactorBytes = std::size_t{4} << 20;
  // False for the workers of a sharded run, which already use the cores the
  // run was given: their engines never take a helper thread.
  bool helperThreadAllowed = true;
  // A team runs a block on the calling thread alone when its meetings keep
  // waiting for a core and that way is faster; with n > 0 it also runs every
  // n-th block alone, from the first (tests: the same bits either way).
  int teamAloneEvery = 0;
  // A run of the counter-based generator on its own (no observer) whose
  // packed factor holds at least this many bytes runs in steps of
  // `philoxStepWidth` consecutive scenarios (SteppedFastEngine): one pass
  // over the factor per step, on a team of two threads where the machine
  // has two cores and helper threads are allowed (512 KiB: about 330
  // issuers; S-sized runs go from both ends instead). 0 steps every such run;
  // SIZE_MAX none.
  std::size_t philoxStepFactorBytes = std::size_t{512} << 10;
  int philoxStepWidth = 8;
  // Below that factor size, such a run of at least this many scenarios
  // takes a helper thread that computes each window of scenarios from its
  // far end (MakeBothEndsFastEngine), where helper threads are allowed and
  // the machine has two cores. INT32_MAX: never.
  std::int32_t philoxBothEndsScenarios = 2000;
  // Tests: the calling thread leaves the second half of every window to the
  // helper and waits for it, so that the helper's part is always taken.
  bool philoxBothEndsWaitForHelper = false;
  // Tests: with n > 0 the helper stops for a millisecond after claiming
  // every n-th scenario it takes, as a helper without a core would, so that
  // the calling thread computes that scenario itself and passes its slot.
  int philoxBothEndsHelperStallEvery = 0;
};

}  // namespace creditsim
