// Running the shards of a plan: one, a group side by side, or all of them on
// a pool of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/fast_engine_settings.hpp"
#include "engine/merge_bounds.hpp"
#include "run/driver.hpp"
#include "run/progress_display.hpp"
#include "run/progress_reporter.hpp"
#include "sharding/shard_arrays.hpp"
#include "sharding/shard_plan.hpp"

namespace creditsim {

// Shards run side by side on one thread share their passes over the factor;
// more than this many would mostly add working memory.
inline constexpr std::size_t kShardsSideBySide = 4;

// One shard of `scenarioCount` scenarios from `seed` on its own arrays.
ShardArrays RunOneShard(const SimulationRun& host, std::uint32_t seed, std::int32_t scenarioCount,
                        ProgressReporter& reporter, EngineKind engine);

// Runs shards first .. first + count - 1 of the plan into `results`, side by
// side with the fast engine (on `team` threads), one after another with the
// reference engine or when a shard could reach the generator's period.
void RunShardGroup(const SimulationRun& host, const ShardPlan& plan, std::size_t first, std::size_t count,
                   std::span<ProgressReporter* const> reporters, EngineKind engine, MergeBounds& bounds,
                   std::vector<ShardArrays>& results, int team = 1, const FastEngineSettings& settings = {});

// Runs every shard of the plan on `threadCount` threads (pairs of them as
// teams when the factor is large) and returns their arrays in shard order.
// The calling thread shows the combined progress on `display` and turns a
// cancellation (the display's answer, or `hostCancelled` when set) into a
// request every shard sees at its next check. A worker's failure is
// rethrown once all have stopped. Workers never take helper threads.
std::vector<ShardArrays> RunShardsOnPool(const SimulationRun& host, const ShardPlan& plan, int threadCount,
                                         EngineKind engine, ProgressDisplay& display,
                                         const std::function<bool()>& hostCancelled,
                                         const FastEngineSettings& settings = {});

}  // namespace creditsim
