// The steps of a sharded run for a program that spreads the shards over
// processes itself (creditsim-mpi), with the analyst's model options: as
// PlanShards, RunShardsForMerge and MergeShardResults, with each shard
// described by its seed, its scenario count and the index of its first
// scenario in the whole run, which the counter-based generator draws from.
// Not part of the C or C++ API.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "model/model_options.hpp"

namespace creditsim {

struct ModelShard {
  std::uint32_t seed = 0;
  std::int32_t scenarios = 0;
  std::int64_t firstScenario = 0;
};

// Every shard of a run of `shardCount` shards from `baseSeed`. Throws Error
// as PlanShards does.
std::vector<ModelShard> PlanModelShards(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                        std::uint32_t baseSeed, std::int32_t shardCount, const ModelOptions& model);

// Runs the given shards (any of the plan's) side by side, a few at a time,
// as RunShardsForMerge does.
std::vector<ShardResult> RunModelShardsForMerge(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                                std::span<const ModelShard> shards, const SimulationOptions& options,
                                                const ModelOptions& model);

// Merges the results of every shard of `plan`, in shard order, as
// MergeShardResults does.
void MergeModelShardResults(const SimulationArrays& arrays, const SimulationParameters& parameters,
                            std::span<const ShardResult> results, std::span<const ModelShard> plan, Engine engine,
                            const ModelOptions& model);

}  // namespace creditsim
