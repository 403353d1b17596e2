/*
 * Checks each shard result against the host run before a merge copies from it. The scenario count
 * comes first and must not be negative. Then scenarioPnl must hold exactly that many entries. Then
 * every array a run writes is checked against RequiredLength, using the host's N, M and K with the
 * shard's own scenario count. The first mismatch throws, naming the shard index and the array.
 */
#include "interface/shard_result_shapes.hpp"

#include <algorithm>
#include <cstdint>

#include "sharding/messages.hpp"

namespace creditsim {
namespace {

template <class T>
void RequireSize(const std::vector<T>& array, std::size_t index, const char* name, std::int64_t needed) {
  // The test is exact equality, so a longer array is refused just as a shorter one is.
  if (static_cast<std::int64_t>(array.size()) != needed) {
    throw Error(CREDITSIM_ERROR_ARRAY_TOO_SHORT,
                Message("shards[", index, "].", name, ": holds ", array.size(), " elements, needs ", needed));
  }
}

}  // namespace

void RequireShardShapes(const SimulationRun& host, std::span<const ShardResult> shards) {
  const std::int64_t N = host.issuerCount, M = host.assetCount, K = host.tailSize;
  for (std::size_t k = 0; k < shards.size(); ++k) {
    const ShardResult& s = shards[k];
    if (s.scenariosRun < 0) {
      throw Error(CREDITSIM_ERROR_COUNT_RANGE,
                  Message("shards[", k, "].scenariosRun: ", s.scenariosRun, " is negative"));
    }
    RequireSize(s.scenarioPnl, k, "scenarioPnl", s.scenariosRun);
    // A shard without scenarios contributes nothing but its (empty) run.
    if (s.scenariosRun == 0 && !s.hadLoss) continue;
    // Every array a run writes, sized as the shard's run sized it.
    const auto needed = [&](ArrayLength length) { return RequiredLength(length, N, M, s.scenariosRun, K, 0); };
#define CREDITSIM_REQUIRE_SHARD_SIZE(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, RequireSize(s.name, k, #name, needed(ArrayLength::length));)
    CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_REQUIRE_SHARD_SIZE)
#undef CREDITSIM_REQUIRE_SHARD_SIZE
  }
}

}  // namespace creditsim
