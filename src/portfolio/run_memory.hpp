// The memory a portfolio run will take for its results, estimated before
// anything is allocated. A request that cannot fit is refused up front with
// the figure: otherwise the system grants the arrays and then swaps, or
// kills the program, as they fill, after minutes of simulation.
#pragma once

#include <cstdint>
#include <string>

#include "creditsim/portfolio.hpp"

namespace creditsim::analysis {

struct RunMemory {
  double bytes = 0;         // everything below
  double shardBytes = 0;    // the shards' own arrays, all kept until the merge
  std::int32_t shards = 0;  // run in this process (0: one sequence)
};

// The scenario P&L (and log-weights when sampling by importance), the tail
// store the run keeps (WithTailTheScenariosFill) and the fast engine's own
// copy of it, and, with shards run in this process, every shard's arrays
// and the engines' stores of the shards running at once. Leaves out what
// does not grow with the scenarios or the tail (the factor, working rows).
RunMemory EstimateRunMemory(const SimulationInputs& inputs, const ShardingOptions& sharding, bool importance);

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t PhysicalMemory();

// Refuses (AnalysisError kBadInput, nothing written) a run whose estimate
// exceeds `limit` bytes (0: no limit), naming both figures.
void CheckRunWithinMemory(const RunMemory& memory, std::uint64_t limit);

}  // namespace creditsim::analysis
