// The entry points of sharded runs: the call's checks, the shards on the
// pool (sharding/shard_pool), and the merge in shard order, so neither the
// thread count nor the timing can change a bit of the result.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "creditsim/shards.hpp"
#include "engine/merge_bounds.hpp"
#include "interface/model_shards.hpp"
#include "interface/public_types.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/shard_result_shapes.hpp"
#include "interface/simulation_validation.hpp"
#include "interface/thread_run_claim.hpp"
#include "run/driver.hpp"
#include "run/host_progress_reporter.hpp"
#include "sharding/messages.hpp"
#include "sharding/shard_arrays.hpp"
#include "sharding/shard_merge.hpp"
#include "sharding/shard_plan.hpp"
#include "sharding/shard_pool.hpp"

namespace creditsim {
namespace {

// The shard's arrays, moved into the public result.
ShardResult ResultOf(ShardArrays&& shard) {
  // The four scalars are copied, and each array the run writes is moved, so the shard's vectors
  // are left moved-from and must not be read after this.
  ShardResult result;
  result.seed = shard.seed;
  result.scenariosRun = shard.scenariosRun;
  result.periodReached = shard.periodReached;
  result.hadLoss = shard.hadLoss;
#define CREDITSIM_MOVE_SHARD_ARRAY(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, result.name = std::move(shard.name);)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_MOVE_SHARD_ARRAY)
#undef CREDITSIM_MOVE_SHARD_ARRAY
  return result;
}

int WorkerCount(const ShardingOptions& sharding) {
  // A threads value of 0 asks for hardware_concurrency. The clamp then caps the count at the shard
  // count and lifts a reported 0 cores to 1. With 16 cores and 4 shards this gives 4 workers;
  // threads 3 with 8 shards gives 3.
  int threads = sharding.threads > 0 ? sharding.threads : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(threads, 1, sharding.shards);
}

// The shards of `plan` side by side, a few at a time, on the calling thread.
std::vector<ShardResult> RunPlannedShards(const SimulationRun& host, const ShardPlan& plan,
                                          const SimulationOptions& options) {
  const std::vector<std::uint32_t>& seeds = plan.seeds;
  // There is one slot per seed. Every group receives the whole vector together with its first and
  // count.
  std::vector<ShardArrays> results(seeds.size());
  // A single MergeBounds is built for all shards and shared by every group below.
  MergeBounds bounds(host, static_cast<std::int32_t>(seeds.size()));
  // Groups start every kShardsSideBySide shards. With a group size of 4 and 10 shards, groups
  // start at 0, 4 and 8, and the last holds 2 shards.
  for (std::size_t first = 0; first < results.size(); first += kShardsSideBySide) {
    const std::size_t count = std::min(kShardsSideBySide, results.size() - first);
    // Each shard of the group gets its own reporter. The unique_ptrs keep the reporters alive for
    // the group, while RunShardGroup only receives raw pointers.
    std::vector<std::unique_ptr<HostProgressReporter>> reporters;
    std::vector<ProgressReporter*> reporting;
    for (std::size_t k = 0; k < count; ++k) {
      reporters.push_back(
          std::make_unique<HostProgressReporter>(MakeDisplayFor(options), options.cancel, options.pace));
      reporting.push_back(reporters.back().get());
    }
    // A RunError from any group ends the call as the public Error, and the results gathered so far
    // are dropped.
    WithPublicErrors([&] {
      RunShardGroup(host, plan, first, count, reporting, ToEngineKind(options.engine), bounds, results);
    });
  }
  std::vector<ShardResult> shards;
  shards.reserve(results.size());
  // Results are converted only after every group has run, in slot order, so shard k's result stays
  // at position k, matching seed k.
  for (ShardArrays& shard : results) shards.push_back(ResultOf(std::move(shard)));
  return shards;
}

// MergeShardResults for a run of `model`, whose shards' first scenarios
// are `firstScenarios` (empty: those of a host's shards, which the 15-bit
// generator never reads).
void MergeShardsAs(const SimulationArrays& arrays, const SimulationParameters& parameters,
                   std::span<const ShardResult> shards, std::span<const std::int64_t> firstScenarios, Engine engine,
                   const ModelOptions& model) {
  // Refused even when the shards would merge without a replay: whether they
  // do depends on the values, which a caller cannot know in advance.
  const ThreadRunClaim claim;
  // Negative counts add 0 here so the sum can be checked before RequireShardShapes refuses them.
  // The sum is 64-bit: two shards of 1500000000 give 3000000000, which is over INT32_MAX and is
  // refused.
  SimulationParameters total = parameters;
  std::int64_t scenarios = 0;
  for (const ShardResult& shard : shards) scenarios += std::max(shard.scenariosRun, 0);
  if (scenarios > INT32_MAX) {
    throw Error(CREDITSIM_ERROR_COUNT_RANGE,
                Message("shards: ", scenarios, " scenarios in all, more than one run holds (", INT32_MAX, ")"));
  }
  total.scenarioCount = static_cast<std::int32_t>(scenarios);
  // The host is validated as one run of the total scenario count, so its scenario arrays must be
  // long enough for all shards together.
  SimulationRun host = ValidateSimulation(arrays, total);
  // ValidateSimulation leaves model at its default, so the caller's model is set here before the
  // merge reads the host.
  host.model = model;
  RequireShardShapes(host, shards);
  std::vector<ShardOutput> outputs = ShardOutputsOf(shards);
  // Only positions present in both spans are overwritten. Extra first scenarios are ignored, and
  // outputs beyond them keep what ShardOutputsOf gave.
  for (std::size_t k = 0; k < firstScenarios.size() && k < outputs.size(); ++k) {
    outputs[k].firstScenario = firstScenarios[k];
  }
  WithPublicErrors([&] { MergeShards(host, outputs, ToEngineKind(engine)); });
}

}  // namespace

inline namespace v0 {

// Both arguments are refused with an option error before ShardStartState derives the state:
// shardCount must be 1 or more and index must not be negative.
std::uint32_t ShardSeed(std::uint32_t baseSeed, std::int32_t index, std::int32_t shardCount) {
  if (shardCount < 1) {
    throw Error(CREDITSIM_ERROR_OPTION, Message("shardCount: ", shardCount, " is not positive, needs 1 or more shards"));
  }
  if (index < 0) throw Error(CREDITSIM_ERROR_OPTION, Message("index: ", index, " is negative"));
  return ShardStartState(baseSeed, index, shardCount);
}

ShardResult RunShard(const SimulationArrays& arrays, const SimulationParameters& parameters, std::uint32_t seed,
                     std::int32_t scenarioCount, const SimulationOptions& options) {
  // The claim is taken before any check, so a call from a progress callback is refused before its
  // arguments are read.
  const ThreadRunClaim claim;
  RequireScenarioCount(scenarioCount, "scenarioCount");
  SimulationParameters hostParameters = parameters;
  hostParameters.scenarioCount = 0;  // the shard writes its own scenario array
  const SimulationRun host = ValidateSimulation(arrays, hostParameters);
  // The reporter lives in this frame for the whole shard and is passed by reference.
  HostProgressReporter reporter(MakeDisplayFor(options), options.cancel, options.pace);
  return WithPublicErrors(
      [&] { return ResultOf(RunOneShard(host, seed, scenarioCount, reporter, ToEngineKind(options.engine))); });
}

std::vector<ShardResult> RunShardsForMerge(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                          std::span<const std::uint32_t> seeds,
                                          std::span<const std::int32_t> scenarioCounts,
                                          const SimulationOptions& options) {
  const ThreadRunClaim claim;
  // Seeds and counts pair by position, so the two spans must match in length. Each count is then
  // checked on its own, naming its position.
  if (seeds.size() != scenarioCounts.size()) {
    throw Error(CREDITSIM_ERROR_COUNT_RANGE, "RunShardsForMerge: seeds and scenarioCounts differ in length");
  }
  for (std::size_t k = 0; k < scenarioCounts.size(); ++k) {
    RequireScenarioCount(scenarioCounts[k], Message("scenarioCounts[", k, "]"));
  }
  SimulationParameters hostParameters = parameters;
  hostParameters.scenarioCount = 0;  // each shard writes its own scenario array
  const SimulationRun host = ValidateSimulation(arrays, hostParameters);
  // The plan is built inline: 0 first, then copies of the counts and seeds, then empty
  // firstScenarios.
  return RunPlannedShards(host, {0, {scenarioCounts.begin(), scenarioCounts.end()}, {seeds.begin(), seeds.end()}, {}},
                          options);
}


std::vector<std::int32_t> PlanShards(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                     std::int32_t shardCount) {
  // No thread claim is taken because no scenario runs. The plan is made with base seed 0, and only
  // each shard's scenario count is returned.
  const SimulationRun run = ValidateSimulation(arrays, parameters);
  return WithPublicErrors([&] { return MakeShardPlan(run, 0, shardCount).scenarios; });
}

void MergeShardResults(const SimulationArrays& arrays, const SimulationParameters& parameters,
                       std::span<const ShardResult> shards, Engine engine) {
  // Empty firstScenarios and a default model: the shards keep the first scenarios that
  // ShardOutputsOf assigns.
  MergeShardsAs(arrays, parameters, shards, {}, engine, {});
}

SimulationOutcome SimulateSharded(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                  const ShardingOptions& sharding, const SimulationOptions& options) {
  // The claim is held through validation, the pool run and the merge, and released when the call
  // returns or throws.
  const ThreadRunClaim claim;
  const SimulationRun host = ValidateSimulation(arrays, parameters);
  return WithPublicErrors([&] { return RunShardedCall(host, sharding, options); });
}

}  // namespace v0

std::vector<ModelShard> PlanModelShards(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                        std::uint32_t baseSeed, std::int32_t shardCount, const ModelOptions& model) {
  SimulationRun run = ValidateSimulation(arrays, parameters);
  run.model = model;
  // A refusal from MakeShardPlan, such as a bad shard count, surfaces as the public Error.
  const ShardPlan plan = WithPublicErrors([&] { return MakeShardPlan(run, baseSeed, shardCount); });
  std::vector<ModelShard> shards;
  // first accumulates the counts in 64 bits. Counts 5, 3 and 4 give first scenarios 0, 5 and 8.
  std::int64_t first = 0;
  for (std::size_t i = 0; i < plan.scenarios.size(); ++i) {
    shards.push_back({plan.seeds[i], plan.scenarios[i], first});
    first += plan.scenarios[i];
  }
  return shards;
}

std::vector<ShardResult> RunModelShardsForMerge(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                                std::span<const ModelShard> shards, const SimulationOptions& options,
                                                const ModelOptions& model) {
  const ThreadRunClaim claim;
  SimulationParameters hostParameters = parameters;
  hostParameters.scenarioCount = 0;  // each shard writes its own scenario array
  SimulationRun host = ValidateSimulation(arrays, hostParameters);
  host.model = model;
  // Unlike RunShardsForMerge, this plan carries each shard's firstScenario as well as its seed and
  // count.
  ShardPlan plan;
  for (const ModelShard& shard : shards) {
    // A negative count throws partway through the loop, before any shard has run.
    RequireScenarioCount(shard.scenarios, "scenarios");
    plan.scenarios.push_back(shard.scenarios);
    plan.seeds.push_back(shard.seed);
    plan.firstScenarios.push_back(shard.firstScenario);
  }
  return RunPlannedShards(host, plan, options);
}

void MergeModelShardResults(const SimulationArrays& arrays, const SimulationParameters& parameters,
                            std::span<const ShardResult> results, std::span<const ModelShard> plan, Engine engine,
                            const ModelOptions& model) {
  std::vector<std::int64_t> firstScenarios;
  // Only each plan entry's firstScenario is used. Entries pair with results by position, and
  // MergeShardsAs tolerates a plan that is shorter or longer than the results.
  for (const ModelShard& shard : plan) firstScenarios.push_back(shard.firstScenario);
  MergeShardsAs(arrays, parameters, results, firstScenarios, engine, model);
}

SimulationOutcome RunShardedCall(const SimulationRun& host, const ShardingOptions& sharding,
                                 const SimulationOptions& options, const FastEngineSettings& settings) {
  // The thread count is checked before a seed is chosen or a plan made, so a refused option does
  // no work.
  RequireThreadCount(sharding.threads, "threads");
  const std::int32_t scenarioCount = host.scenarioCount;
  SimulationOutcome outcome;
  // Without a seed, one is taken from the clock. It is returned in outcome.seed, so the run can be
  // repeated with it.
  outcome.seed = options.seed ? *options.seed : ClockSeed();
  const ShardPlan plan = MakeShardPlan(host, outcome.seed, sharding.shards);

  const int threadCount = WorkerCount(sharding);
  const EngineKind engine = ToEngineKind(options.engine);
  std::function<bool()> hostCancelled;
  // The lambda captures a copy of the cancel pointer. With no cancel the function stays empty,
  // which is how RunShardsOnPool receives it.
  if (options.cancel != nullptr) hostCancelled = [cancel = options.cancel] { return cancel->Requested(); };
  const auto display = MakeDisplayFor(options);
  const std::vector<ShardArrays> results =
      RunShardsOnPool(host, plan, threadCount, engine, *display, hostCancelled, settings);
  // The merge receives the same thread count the pool used.
  MergeShards(host, ShardOutputsOf(results), engine, threadCount);
  for (const ShardArrays& shard : results) {
    outcome.scenariosRun += shard.scenariosRun;
    outcome.periodReached = outcome.periodReached || shard.periodReached;
  }
  // The call counts as cancelled only when no shard reached the period and fewer scenarios ran
  // than asked. For example, 1000 asked and 600 run with no period gives cancelled; a reached
  // period gives not cancelled even when short.
  outcome.cancelled = !outcome.periodReached && outcome.scenariosRun < std::max(scenarioCount, 0);
  return outcome;
}

}  // namespace creditsim
