// Combining shard results into the host's arrays.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "model/simulation_run.hpp"
#include "run/driver.hpp"

namespace creditsim {

// What the merge reads of one shard: a run of its scenarios made on its own
// copies of the per-scenario arrays, and on tails that started empty (every
// tailPnl and tailRestPnl slot +infinity). The arrays stay the caller's.
struct ShardOutput {
  std::uint32_t seed = 0;           // generator state the shard started from
  std::int32_t scenariosRun = 0;    // completed scenarios
  bool hadLoss = false;             // some completed scenario had P&L < 0
  std::span<const double> scenarioPnl;  // scenariosRun values
  std::span<const double> issuerPercentile, issuerShock, assetNewSpread, assetPnl, assetRestPnl;
  std::span<const RatingCode> issuerNewRating;
  std::span<const double> tailPnl, tailAssetPnl, tailMultiplier, tailRestPnl;
  std::span<const RatingCode> tailRating;
};

// Views of shards whose arrays carry the same names as ShardOutput's (the
// pool's ShardArrays, a host's ShardResult); `shards` must outlive them.
template <class Shards>
std::vector<ShardOutput> ShardOutputsOf(const Shards& shards) {
  std::vector<ShardOutput> outputs;
  outputs.reserve(std::size(shards));
  for (const auto& shard : shards) {
    outputs.push_back({shard.seed, shard.scenariosRun, shard.hadLoss, shard.scenarioPnl, shard.issuerPercentile,
                       shard.issuerShock, shard.assetNewSpread, shard.assetPnl, shard.assetRestPnl,
                       shard.issuerNewRating, shard.tailPnl, shard.tailAssetPnl, shard.tailMultiplier,
                       shard.tailRestPnl, shard.tailRating});
  }
  return outputs;
}

// True when every tail list of the host (tailPnl and each asset's column of
// tailRestPnl) is ascending and free of NaN, the condition under which
// shards that started from empty tails can be merged instead of replayed.
bool HostTailsAreOrdered(const SimulationRun& host);

// Leaves in the host's arrays what running the shards one after another on
// them would leave; the rest-of-portfolio columns merge on up to `threads`
// threads.
void MergeShards(const SimulationRun& host, std::span<const ShardOutput> shards, EngineKind engine, int threads = 1);

}  // namespace creditsim
