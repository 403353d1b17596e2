#include "interface/public_types.hpp"

namespace creditsim {

EngineKind ToEngineKind(Engine engine) {
  return engine == Engine::Reference ? EngineKind::Reference : EngineKind::Fast;
}

int PublicStatus(RunErrorKind kind) {
  return kind == RunErrorKind::BadOption ? CREDITSIM_ERROR_OPTION : CREDITSIM_ERROR_INTERNAL;
}

std::vector<ShardOutput> ShardOutputsOf(std::span<const ShardResult> shards) {
  std::vector<ShardOutput> outputs;
  outputs.reserve(shards.size());
  for (const ShardResult& shard : shards) {
    outputs.push_back({shard.seed, shard.scenariosRun, shard.hadLoss, shard.scenarioPnl, shard.issuerPercentile,
                       shard.issuerShock, shard.assetNewSpread, shard.assetPnl, shard.assetRestPnl,
                       shard.issuerNewRating, shard.tailPnl, shard.tailAssetPnl, shard.tailMultiplier,
                       shard.tailRestPnl, shard.tailRating});
  }
  return outputs;
}

}  // namespace creditsim
