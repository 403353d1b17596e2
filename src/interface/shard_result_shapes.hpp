// Shard results reach MergeShardResults from the host (possibly from other
// machines), so their arrays are checked against the host's run before the
// merge copies from them.
#pragma once

#include <span>

#include "creditsim/shards.hpp"
#include "model/simulation_run.hpp"

namespace creditsim {

// Throws Error naming the first shard array whose length does not fit the
// run, or a negative scenario count; the merge writes nothing then.
void RequireShardShapes(const SimulationRun& host, std::span<const ShardResult> shards);

}  // namespace creditsim
