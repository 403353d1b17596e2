// The default engine: the same results as the reference engine, bit for bit,
// computed faster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/fast_engine_settings.hpp"
#include "engine/merge_bounds.hpp"
#include "model/scenario_engine.hpp"

namespace creditsim {

// A run of the counter-based generator that RunsInSteps or RunsFromBothEnds
// gets the engine below; every other run the fast engine proper.
std::unique_ptr<ScenarioEngine> MakeFastEngine(const SimulationRun& run, RandomSource& source,
                                               const FastEngineSettings& settings = {});

// Whether a run of the counter-based generator on its own (no observer)
// computes its scenarios in steps of FastEngineSettings::philoxStepWidth:
// when its packed factor is large enough (philoxStepFactorBytes).
bool RunsInSteps(const SimulationRun& run, const FastEngineSettings& settings);

// Such a run in steps of consecutive scenarios, each step sharing one pass
// over the factor and recorded in the run's order into the host's own tails
// (fast_engine_steps.cpp); on a team of two threads when helper threads are
// allowed and the machine has two cores. The same bits as one scenario at a
// time.
std::unique_ptr<ScenarioEngine> MakeSteppedFastEngine(const SimulationRun& run, RandomSource& source,
                                                      const FastEngineSettings& settings);

// Whether such a run, with a smaller factor, takes a helper thread that
// computes each block of scenarios from its far end: at least
// FastEngineSettings::philoxBothEndsScenarios scenarios, helper threads
// allowed, two cores.
bool RunsFromBothEnds(const SimulationRun& run, const FastEngineSettings& settings);

// Such a run: the calling thread computes and records the scenarios in
// order, the helper computes each window of them from its last backwards
// and goes on to the next window without waiting to be asked, and the
// calling thread never waits for it longer than a scenario takes
// (fast_engine_both_ends.cpp). The same bits as one scenario at a time.
std::unique_ptr<ScenarioEngine> MakeBothEndsFastEngine(const SimulationRun& run, RandomSource& source,
                                                       const FastEngineSettings& settings);

// Runs over the same portfolio inputs (the shards of a sharded run, which
// differ only in their generators and output arrays), advanced side by side
// on the calling thread (or a team of threads). Each scenario step draws
// every run's issuer shocks, correlates them all in one pass over the
// factor, then finishes each run's scenario on its own. Every run ends exactly as it would have alone; the
// runs share one packed copy of the factor.
class FastEngineGroup {
 public:
  // `runs` must share their inputs; each draws from its own source. Both
  // must outlive the group. With `bounds`, the runs are shards that start
  // from empty tails and will be merged into the host the bounds were made
  // for: their tails then keep only what can reach the merged result (see
  // MergeBounds), which leaves the merge unchanged but makes each run's own
  // tails incomplete.
  //
  // With `team` > 1 the group's steps are shared by that many threads (the
  // caller's and team - 1 helpers the group starts): each draws, prices and
  // records its share of the runs, and takes panels of the product of all
  // of them in turn. A large factor is then streamed once per step rather
  // than once per thread; every run still ends with the same bits. The
  // helpers' engines never take a helper thread of their own.
  FastEngineGroup(std::span<const SimulationRun> runs, std::span<RandomSource* const> sources,
                  MergeBounds* bounds = nullptr, int team = 1, const FastEngineSettings& settings = {});
  ~FastEngineGroup();

  // Runs scenarios first .. lasts[k] - 1 of each run members[k], in step.
  void RunScenarios(std::span<const std::size_t> members, std::int32_t first, std::span<const std::int32_t> lasts);
  // As ScenarioEngine::Complete, for every run.
  void Complete();

 private:
  struct Members;
  std::unique_ptr<Members> members_;
};

// The most working memory that fast engines held at once (on all threads
// together) since the last reset; each engine allocates its block once, when
// it is made. The process-wide draw tables (2 x 256 KiB, built on first use)
// are not included.
std::size_t PeakFastEngineWorkingBytes();
void ResetPeakFastEngineWorkingBytes();

// Whether the last fast engine made took a helper thread for the next
// scenario's migration (see FastEngineSettings).
bool LastFastEngineUsedHelperThread();

}  // namespace creditsim
