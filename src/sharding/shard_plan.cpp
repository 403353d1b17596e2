// Shards get equal slices of the generator's period: 2^31 values, after
// which the 15-bit values repeat (the state's top bit never reaches them).
// The check uses the worst case (every credit asset defaulting in every
// scenario), so a run that passes can never read another shard's values.
#include "sharding/shard_plan.hpp"

#include <algorithm>

#include "engine/fast_engine_settings.hpp"
#include "engine/kernels/shock_correlation.hpp"
#include "engine/run_error.hpp"
#include "numerics/random_source.hpp"
#include "run/generator_budget.hpp"
#include "sharding/messages.hpp"
#include "sharding/shard_arrays.hpp"

namespace creditsim {

std::uint64_t ShardStride(std::int32_t shardCount) {
  return kGeneratorPeriod / static_cast<std::uint64_t>(shardCount);
}

std::uint32_t ShardStartState(std::uint32_t baseSeed, std::int32_t index, std::int32_t shardCount) {
  RandomSource source;
  source.Seed(baseSeed);
  source.Advance(static_cast<std::uint64_t>(index) * ShardStride(shardCount));
  return source.State();
}

std::int32_t ShardsForOneSequence(const SimulationRun& run) {
  constexpr std::int32_t kMostShards = 4;
  constexpr std::int32_t kFewestScenarios = 1000;
  constexpr std::size_t kShardBytes = std::size_t{512} << 20;
  // A factor that fits a core's own cache costs little to read once per
  // scenario: there, shards would only add their steps' meetings and
  // their own arrays.
  if (FactorPanelDoubles(run.issuerCount) * sizeof(double) < FastEngineSettings{}.teamFactorBytes) return 1;
  const std::int32_t scenarios = std::max(run.scenarioCount, 0);
  std::int32_t shards = std::clamp(scenarios / kFewestScenarios, 1, kMostShards);
  while (shards > 1 &&
         ShardArrayBytes(run, scenarios / shards + 1, run.tailSize) * static_cast<std::size_t>(shards) > kShardBytes) {
    --shards;
  }
  return shards;
}

ShardPlan MakeShardPlan(const SimulationRun& run, std::uint32_t baseSeed, std::int32_t shardCount) {
  if (shardCount < 1 || shardCount > kMaxShards) {
    throw RunError(RunErrorKind::BadOption, Message("shards: ", shardCount, " is outside 1..", kMaxShards));
  }
  ShardPlan plan;
  plan.mergedHere = true;
  const std::int64_t total = std::max(run.scenarioCount, 0);
  if (run.model.generator == GeneratorKind::kPhilox) {
    // Every shard draws from the seed itself: a scenario's draws follow from
    // the seed and its index in the whole run, and nothing can overlap.
    for (std::int32_t i = 0; i < shardCount; ++i) {
      plan.scenarios.push_back(static_cast<std::int32_t>(total / shardCount + (i < total % shardCount ? 1 : 0)));
      plan.seeds.push_back(baseSeed);
    }
    return plan;
  }
  plan.stride = ShardStride(shardCount);
  const std::uint64_t perScenario = MaxValuesPerScenario(run);
  for (std::int32_t i = 0; i < shardCount; ++i) {
    const auto share = static_cast<std::int32_t>(total / shardCount + (i < total % shardCount ? 1 : 0));
    plan.scenarios.push_back(share);
    plan.seeds.push_back(ShardStartState(baseSeed, i, shardCount));
  }
  const std::uint64_t largest = static_cast<std::uint64_t>(plan.scenarios.front()) * perScenario;
  if (shardCount > 1 && largest > plan.stride) {
    const std::uint64_t fits = plan.stride / perScenario * static_cast<std::uint64_t>(shardCount);
    throw RunError(RunErrorKind::BadOption,
                Message("shards: ", shardCount, " shards of up to ", plan.scenarios.front(), " scenarios may draw ",
                        largest, " random values each (", perScenario, " a scenario at most), more than the ",
                        plan.stride, " each shard has before the next shard's stream begins (the generator's values ",
                        "repeat after 2^31 = ", kGeneratorPeriod, " draws, shared out equally among the shards); ",
                        "with ", shardCount, " shards at most ", fits, " scenarios fit: run fewer scenarios or fewer shards"));
  }
  return plan;
}

}  // namespace creditsim
