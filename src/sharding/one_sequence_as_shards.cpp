#include "sharding/one_sequence_as_shards.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/merge_bounds.hpp"
#include "sharding/shard_arrays.hpp"
#include "sharding/shard_merge.hpp"
#include "sharding/shard_plan.hpp"
#include "sharding/shard_pool.hpp"

namespace creditsim {
namespace {

// What the shards' reporters share: the run's reporter and whether it has
// said to stop.
struct SharedProgress {
  ProgressReporter& host;
  std::vector<std::int32_t> shardScenarios;  // D_k
  std::int32_t total = 0;
  bool sideBySide = false;
  bool cancelled = false;
};

// Shard k's reporter. Side by side, every shard passes its checks at the
// same scenario counts, shard 0 first (it has the most scenarios): its
// checks stand for all of them, reporting the scenarios every shard will
// have completed at that check. One after another, each shard's checks go
// to the run's reporter with the scenarios of the shards before it added.
class ShardProgress final : public ProgressReporter {
 public:
  ShardProgress(SharedProgress& shared, std::size_t shard, std::int32_t before)
      : shared_(shared), shard_(shard), before_(before) {}

  void Start(std::int32_t) override {}
  void Report(std::int32_t done, std::int32_t) override {
    if (!Speaks()) return;
    std::int32_t all = before_ + done;
    if (shared_.sideBySide) {
      all = 0;
      for (const std::int32_t scenarios : shared_.shardScenarios) all += std::min(done, scenarios);
    }
    shared_.host.Report(all, shared_.total);
  }
  bool Cancelled() override {
    if (!shared_.cancelled && Speaks()) shared_.cancelled = shared_.host.Cancelled();
    return shared_.cancelled;
  }
  void Pause(int milliseconds) override {
    if (Speaks()) shared_.host.Pause(milliseconds);
  }
  void Finish() override {}

 private:
  bool Speaks() const { return !shared_.sideBySide || shard_ == 0; }

  SharedProgress& shared_;
  std::size_t shard_;
  std::int32_t before_;
};

}  // namespace

RunResult RunOneSequenceAsShards(const SimulationRun& host, std::int32_t shardCount,
                                 std::optional<std::uint32_t> seed, ProgressReporter& reporter, EngineKind engine,
                                 int threads, const FastEngineSettings& settings) {
  RunResult result;
  result.seed = seed ? *seed : ClockSeed();
  const ShardPlan plan = MakeShardPlan(host, result.seed, shardCount);
  const auto count = static_cast<std::size_t>(shardCount);

  SharedProgress shared{reporter, plan.scenarios, std::max(host.scenarioCount, 0), engine == EngineKind::Fast};
  std::vector<std::unique_ptr<ShardProgress>> progress;
  std::vector<ProgressReporter*> reporters;
  std::int32_t before = 0;
  for (std::size_t k = 0; k < count; ++k) {
    progress.push_back(std::make_unique<ShardProgress>(shared, k, before));
    reporters.push_back(progress.back().get());
    before += plan.scenarios[k];
  }

  std::vector<ShardArrays> results(count);
  MergeBounds bounds(host, shardCount);
  // The team's threads are the run's own: no engine takes a helper thread.
  FastEngineSettings groupSettings = settings;
  groupSettings.helperThreadAllowed = false;
  const int team = threads >= 2 ? 2 : 1;
  reporter.Start(host.scenarioCount);
  RunShardGroup(host, plan, 0, count, reporters, engine, bounds, results, team, groupSettings);
  MergeShards(host, ShardOutputsOf(results), engine, std::max(threads, 1));
  reporter.Finish();

  for (const ShardArrays& shard : results) result.scenariosRun += shard.scenariosRun;
  result.cancelled = shared.cancelled && result.scenariosRun < host.scenarioCount;
  return result;
}

}  // namespace creditsim
