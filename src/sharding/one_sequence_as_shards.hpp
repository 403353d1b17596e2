// A run of the counter-based generator asked for as one sequence, run as
// shards side by side: the same bits (every scenario draws from the seed
// and its index in the whole run, and the merge is exact), with each pass
// over the factor shared by several scenarios. The runs with an observer
// take this way, since it sums shard by shard; the others compute several
// scenarios at a time in the fast engine itself (RunsInSteps).
#pragma once

#include <cstdint>

#include "engine/fast_engine_settings.hpp"
#include "run/driver.hpp"
#include "run/progress_reporter.hpp"

namespace creditsim {

// Runs `host` (a run of the counter-based generator) as `shardCount` shards
// (ShardsForOneSequence), side by side on the calling thread and, with two or more
// `threads`, a team of two; the reference engine runs them one after
// another. The checks stay on the calling thread and reach `reporter` as
// one run's would: Start, a Report of every scenario completed at each
// check, Cancelled, the pauses, Finish. A cancelled run keeps the scenarios
// each shard completed.
RunResult RunOneSequenceAsShards(const SimulationRun& host, std::int32_t shardCount,
                                 std::optional<std::uint32_t> seed, ProgressReporter& reporter, EngineKind engine,
                                 int threads, const FastEngineSettings& settings = {});

}  // namespace creditsim
