#include "sharding/shard_arrays.hpp"

#include <algorithm>
#include <limits>

#include "engine/out_of_memory.hpp"
#include "engine/working_memory.hpp"
#include "sharding/messages.hpp"

namespace creditsim {
namespace {

constexpr double kEmptySlot = std::numeric_limits<double>::infinity();

// Sizes a shard's array of K x M values: a fresh allocation is offered as
// huge pages before it is filled (eight shards of a large portfolio hold
// hundreds of megabytes, and first touching them in small pages is a large
// share of a short run).
template <class T>
void AssignTail(std::vector<T>& array, std::size_t count, T value) {
  if (array.capacity() < count) {
    std::vector<T>().swap(array);
    array.reserve(count);
    AdviseHugePages(array.data(), count * sizeof(T));
  }
  array.assign(count, value);
}

// Gives the shard its own output arrays, sized for the host's run.
void AllocateShardArrays(const SimulationRun& host, ShardArrays& shard, std::int32_t scenarioCount,
                         std::int16_t tailSlots) {
  const std::size_t N = static_cast<std::size_t>(host.issuerCount), M = static_cast<std::size_t>(host.assetCount);
  const std::size_t K = static_cast<std::size_t>(std::max<int>(tailSlots, 0));
  shard.scenarioPnl.assign(static_cast<std::size_t>(std::max(scenarioCount, 0)), 0.0);
  shard.issuerPercentile.assign(N, 0.0);
  shard.issuerShock.assign(N, 0.0);
  shard.issuerNewRating.assign(N, 0);
  shard.assetPnl.assign(M, 0.0);
  shard.assetNewSpread.assign(host.assetNewSpread, host.assetNewSpread + M);
  shard.assetRestPnl.assign(host.assetRestPnl, host.assetRestPnl + M);
  shard.tailPnl.assign(K, kEmptySlot);
  AssignTail(shard.tailAssetPnl, K * M, 0.0);
  AssignTail<std::int16_t>(shard.tailRating, K * N, 0);
  shard.tailMultiplier.assign(K, 0.0);
  AssignTail(shard.tailRestPnl, K * M, kEmptySlot);
}

}  // namespace

std::int16_t MergeOnlyTailSlots(std::int16_t tailSize, std::int32_t scenarioCount) {
  if (tailSize < 1) return tailSize;
  const std::int64_t needed = std::max<std::int64_t>(scenarioCount, 0) + 1;
  return static_cast<std::int16_t>(std::min<std::int64_t>(tailSize, needed));
}

std::size_t ShardArrayBytes(const SimulationRun& host, std::int32_t scenarioCount, std::int16_t tailSlots) {
  const auto count = [&](ArrayLength length) {
    return static_cast<std::size_t>(
        RequiredLength(length, host.issuerCount, host.assetCount, scenarioCount, tailSlots, 0));
  };
  std::size_t bytes = 0;
#define CREDITSIM_ADD_BYTES(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, bytes += sizeof(element) * count(ArrayLength::length);)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_ADD_BYTES)
#undef CREDITSIM_ADD_BYTES
  return bytes;
}

std::uint64_t PlannedShardsBytes(const SimulationRun& host, std::int32_t shards) {
  if (shards < 1) return 0;
  const std::int64_t total = std::max(host.scenarioCount, 0);
  const auto share = static_cast<std::int32_t>(total / shards);
  const std::int64_t larger = total % shards;  // shards of share + 1 scenarios
  const auto bytes = [&](std::int32_t scenarios) {
    return static_cast<std::uint64_t>(ShardArrayBytes(host, scenarios, MergeOnlyTailSlots(host.tailSize, scenarios)));
  };
  return static_cast<std::uint64_t>(larger) * bytes(share + 1) +
         static_cast<std::uint64_t>(shards - larger) * bytes(share);
}

// Points a run at the shard's own output arrays; inputs stay the host's.
SimulationRun ShardRun(const SimulationRun& host, ShardArrays& shard, std::int32_t scenarioCount,
                       std::int16_t tailSlots) {
  AllocateOrExplain(Message("the arrays of a shard of ", scenarioCount, " scenarios").c_str(),
                    ShardArrayBytes(host, scenarioCount, tailSlots),
                    [&] { AllocateShardArrays(host, shard, scenarioCount, tailSlots); });
  SimulationRun run = host;
  run.scenarioCount = scenarioCount;
  run.tailSize = tailSlots;
  // The host's log-weights are indexed over the whole run: whoever runs
  // shards side by side points each at its own part (RunShardGroup).
  run.scenarioLogWeight = nullptr;
#define CREDITSIM_POINT_AT_SHARD(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, run.name = shard.name.data();)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_POINT_AT_SHARD)
#undef CREDITSIM_POINT_AT_SHARD
  return run;
}

void RecordRun(ShardArrays& shard, const RunResult& result) {
  shard.scenariosRun = result.scenariosRun;
  shard.periodReached = result.periodReached;
  shard.scenarioPnl.resize(static_cast<std::size_t>(result.scenariosRun));
  shard.hadLoss = std::any_of(shard.scenarioPnl.begin(), shard.scenarioPnl.end(), [](double v) { return v < 0; });
}

}  // namespace creditsim
