// Sharded runs on a pool of threads. Each worker takes the next group of
// shards in shard order and runs them side by side as ordinary runs on the
// shards' own arrays; the calling thread shows the combined progress and
// turns a cancellation into a request every shard sees at its next check.
#include "sharding/shard_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/fast_engine.hpp"
#include "model/scenario_observer.hpp"
#include "run/generator_budget.hpp"
#include "engine/kernels/shock_correlation.hpp"

namespace creditsim {
namespace {

// A shard's reporter: adds its progress to the run's total and sees the
// run's cancellation. It never pauses: pacing exists for an interactive
// display, which here belongs to the calling thread.
class ShardReporter final : public ProgressReporter {
 public:
  ShardReporter(std::atomic<std::int64_t>& done, const std::atomic<bool>& cancel,
                const std::function<bool()>& hostCancelled)
      : done_(done), cancel_(cancel), hostCancelled_(hostCancelled) {}
  void Start(std::int32_t) override {}
  void Report(std::int32_t done, std::int32_t) override {
    done_ += done - reported_;
    reported_ = done;
  }
  bool Cancelled() override {
    return cancel_.load(std::memory_order_relaxed) || (hostCancelled_ && hostCancelled_());
  }
  void Pause(int) override {}
  void Finish() override {}

 private:
  std::atomic<std::int64_t>& done_;
  const std::atomic<bool>& cancel_;
  const std::function<bool()>& hostCancelled_;
  std::int32_t reported_ = 0;
};

// A large factor is read from the shared cache, not from the core's own:
// pairs of workers then share the steps of one group of shards, each
// streaming its share of the factor's panels once per step for all of them,
// instead of each worker streaming the whole factor for its own group.
int TeamSize(const SimulationRun& host, EngineKind engine, int threads, const FastEngineSettings& settings) {
  const bool large = FactorPanelDoubles(host.issuerCount) * sizeof(double) >= settings.teamFactorBytes;
  return engine == EngineKind::Fast && threads >= 2 && large ? 2 : 1;
}

}  // namespace

ShardArrays RunOneShard(const SimulationRun& host, std::uint32_t seed, std::int32_t scenarioCount,
                        ProgressReporter& reporter, EngineKind engine) {
  ShardArrays shard;
  shard.seed = seed;
  const SimulationRun run = ShardRun(host, shard, scenarioCount, host.tailSize);
  RecordRun(shard, RunSimulation(run, seed, reporter, engine));
  return shard;
}

// Shards run side by side on one thread share their passes over the factor;
// more than this many would mostly add working memory.

// Runs shards first .. first + count - 1 of the plan into `results`, side by
// side with the fast engine (on `team` threads), one after another with the
// reference engine or when a shard could reach the generator's period (only
// shards a host seeded itself can: a plan's shards never do).
void RunShardGroup(const SimulationRun& host, const ShardPlan& plan, std::size_t first, std::size_t count,
                   std::span<ProgressReporter* const> reporters, EngineKind engine, MergeBounds& bounds,
                   std::vector<ShardArrays>& results, int team, const FastEngineSettings& settings) {
  std::vector<SimulationRun> runs;
  std::int64_t firstScenario = 0;  // of shard `first` in the merged run
  for (std::size_t i = 0; i < first; ++i) firstScenario += plan.scenarios[i];
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = first + k;
    if (!plan.firstScenarios.empty()) firstScenario = plan.firstScenarios[i];
    results[i].seed = plan.seeds[i];
    results[i].firstScenario = host.firstScenario + firstScenario;
    const std::int16_t tailSlots =
        plan.mergedHere ? MergeOnlyTailSlots(host.tailSize, plan.scenarios[i]) : host.tailSize;
    runs.push_back(ShardRun(host, results[i], plan.scenarios[i], tailSlots));
    runs.back().firstScenario = results[i].firstScenario;
    if (host.observer != nullptr) {
      runs.back().observer = &host.observer->ForShard(static_cast<std::int32_t>(i), firstScenario);
    }
    if (host.scenarioLogWeight != nullptr) runs.back().scenarioLogWeight = host.scenarioLogWeight + firstScenario;
    firstScenario += plan.scenarios[i];
  }
  if (engine == EngineKind::Reference || count == 1 || RunsCanReachPeriod(runs)) {
    for (std::size_t k = 0; k < count; ++k) {
      RecordRun(results[first + k],
                RunSimulation(runs[k], plan.seeds[first + k], *reporters[k], engine, kGeneratorPeriod, settings));
    }
    return;
  }
  const std::vector<RunResult> outcomes =
      RunSimulationsSideBySide(runs, std::span(plan.seeds).subspan(first, count), reporters, &bounds, team, settings);
  for (std::size_t k = 0; k < count; ++k) RecordRun(results[first + k], outcomes[k]);
}

std::vector<ShardArrays> RunShardsOnPool(const SimulationRun& host, const ShardPlan& plan, int threadCount,
                                         EngineKind engine, ProgressDisplay& display,
                                         const std::function<bool()>& hostCancelled,
                                         const FastEngineSettings& settings) {
  const std::int32_t scenarioCount = host.scenarioCount;
  std::vector<ShardArrays> results(plan.scenarios.size());
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> cancel{false};
  std::atomic<std::size_t> nextShard{0};
  MergeBounds bounds(host, static_cast<std::int32_t>(plan.scenarios.size()));
  const int team = TeamSize(host, engine, threadCount, settings);
  // The pool already has the cores it was given.
  FastEngineSettings workerSettings = settings;
  workerSettings.helperThreadAllowed = false;
  const int workers = threadCount / team;  // each with team - 1 helpers
  // With an odd number of threads in teams, the last team takes the spare one.
  const auto teamOf = [&](int worker) { return worker == workers - 1 ? threadCount - team * (workers - 1) : team; };
  const std::size_t shardCount = results.size();
  const std::size_t perGroup = std::clamp<std::size_t>((shardCount + workers - 1) / workers, 1,
                                                       kShardsSideBySide * static_cast<std::size_t>(team));
  std::mutex mutex;
  std::condition_variable finished;
  int running = workers;
  std::exception_ptr failure;

  auto worker = [&](int index) {
    try {
      for (std::size_t first = nextShard.fetch_add(perGroup); first < shardCount;
           first = nextShard.fetch_add(perGroup)) {
        const std::size_t count = std::min(perGroup, shardCount - first);
        std::vector<ShardReporter> reporters(count, ShardReporter(done, cancel, hostCancelled));
        std::vector<ProgressReporter*> reporting;
        for (ShardReporter& reporter : reporters) reporting.push_back(&reporter);
        RunShardGroup(host, plan, first, count, reporting, engine, bounds, results, teamOf(index), workerSettings);
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      cancel = true;
    }
    std::lock_guard lock(mutex);
    --running;
    finished.notify_all();
  };

  display.Open(kProgressTitle, FormatProgressLine(scenarioCount), scenarioCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) threads.emplace_back(worker, t);
  bool shownCancel = false;
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      const auto total = static_cast<std::int32_t>(std::min<std::int64_t>(done.load(), INT32_MAX));
      if (display.Update(total, scenarioCount) || (hostCancelled && hostCancelled())) {
        cancel = true;
      }
      if (cancel && !shownCancel && !failure) {
        display.ShowCancelled(kCancelMessage);
        shownCancel = true;
      }
      lock.lock();
    }
  }
  for (auto& thread : threads) thread.join();
  display.Close();
  if (failure) std::rethrow_exception(failure);
  return results;
}

}  // namespace creditsim
