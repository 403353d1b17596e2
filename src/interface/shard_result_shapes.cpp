#include "interface/shard_result_shapes.hpp"

#include <algorithm>
#include <cstdint>

#include "sharding/messages.hpp"

namespace creditsim {
namespace {

template <class T>
void RequireSize(const std::vector<T>& array, std::size_t index, const char* name, std::int64_t needed) {
  if (static_cast<std::int64_t>(array.size()) != needed) {
    throw Error(CREDITSIM_ERROR_ARRAY_TOO_SHORT,
                Message("shards[", index, "].", name, ": holds ", array.size(), " elements, needs ", needed));
  }
}

}  // namespace

void RequireShardShapes(const SimulationRun& host, std::span<const ShardResult> shards) {
  const std::int64_t N = host.issuerCount, M = host.assetCount, K = std::max<std::int64_t>(host.tailSize, 0);
  for (std::size_t k = 0; k < shards.size(); ++k) {
    const ShardResult& s = shards[k];
    if (s.scenariosRun < 0) {
      throw Error(CREDITSIM_ERROR_COUNT_RANGE,
                  Message("shards[", k, "].scenariosRun: ", s.scenariosRun, " is negative"));
    }
    RequireSize(s.scenarioPnl, k, "scenarioPnl", s.scenariosRun);
    // A shard without scenarios contributes nothing but its (empty) run.
    if (s.scenariosRun == 0 && !s.hadLoss) continue;
    RequireSize(s.issuerPercentile, k, "issuerPercentile", N);
    RequireSize(s.issuerShock, k, "issuerShock", N);
    RequireSize(s.issuerNewRating, k, "issuerNewRating", N);
    RequireSize(s.assetPnl, k, "assetPnl", M);
    RequireSize(s.assetNewSpread, k, "assetNewSpread", M);
    RequireSize(s.assetRestPnl, k, "assetRestPnl", M);
    RequireSize(s.tailPnl, k, "tailPnl", K);
    RequireSize(s.tailMultiplier, k, "tailMultiplier", K);
    RequireSize(s.tailAssetPnl, k, "tailAssetPnl", K * M);
    RequireSize(s.tailRestPnl, k, "tailRestPnl", K * M);
    RequireSize(s.tailRating, k, "tailRating", K * N);
  }
}

}  // namespace creditsim
