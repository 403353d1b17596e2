#include "portfolio/run_memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "portfolio/input_file.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "sharding/shard_arrays.hpp"
#include "sharding/shard_pool.hpp"

namespace creditsim::analysis {
namespace {

// Bytes of a tail store of `slots` slots: P&L and multiplier per slot, the
// asset P&L and the rest-of-portfolio values per slot and asset, the
// ratings per slot and issuer.
double TailStoreBytes(const SimulationInputs& in, double slots) {
  return slots *
         (2 * sizeof(double) + 2.0 * sizeof(double) * in.assetCount + sizeof(std::int16_t) * 1.0 * in.issuerCount);
}

}  // namespace

RunMemory EstimateRunMemory(const SimulationInputs& in, const ShardingOptions& sharding, bool importance) {
  const SimulationParameters parameters = WithTailTheScenariosFill(in.parameters);
  const double scenarios = std::max(parameters.scenarioCount, 0);
  const double slots = std::max<std::int16_t>(parameters.tailSize, 0);
  RunMemory memory;
  // The results and the engine's own store of one sequence.
  memory.bytes = scenarios * sizeof(double) * (importance ? 2 : 1) + 2 * TailStoreBytes(in, slots);
  if (sharding.shards <= 0) return memory;
  SimulationRun host;
  host.issuerCount = in.issuerCount;
  host.assetCount = in.assetCount;
  host.scenarioCount = parameters.scenarioCount;
  host.tailSize = parameters.tailSize;
  // A distributed run's ranks hold their share of the shards each (with
  // the tails a host's shards keep); this process, one rank's.
  const int processes = ShardsRunInThisProcess() ? 1 : std::max(ProcessesRunningThisProgram(), 1);
  memory.shards = (sharding.shards + processes - 1) / processes;
  if (processes == 1) {
    memory.shardBytes = static_cast<double>(PlannedShardsBytes(host, sharding.shards));
  } else {
    const std::int32_t share = parameters.scenarioCount / sharding.shards + 1;
    memory.shardBytes = memory.shards * static_cast<double>(ShardArrayBytes(host, share, host.tailSize));
  }
  // The shards running at once: a few side by side on each thread.
  const int threads = sharding.threads > 0 ? sharding.threads : static_cast<int>(std::thread::hardware_concurrency());
  const double running = std::min<double>(memory.shards, std::max(threads, 1) * static_cast<double>(kShardsSideBySide));
  const std::int32_t largest = parameters.scenarioCount / sharding.shards + 1;
  const double engineBytes = running * TailStoreBytes(in, MergeOnlyTailSlots(parameters.tailSize, largest));
  memory.bytes += memory.shardBytes + engineBytes;
  return memory;
}

std::uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void CheckRunWithinMemory(const RunMemory& memory, std::uint64_t limit) {
  if (limit == 0 || memory.bytes <= static_cast<double>(limit)) return;
  std::string what = "the scenario P&L and the tail stores";
  if (memory.shards > 0) {
    what += " (of them " + DescribeBytes(memory.shardBytes) + " for the arrays of " + std::to_string(memory.shards) +
            " shards, all kept until the merge)";
  }
  throw AnalysisError(AnalysisError::Kind::kBadInput,
                      "this run needs about " + DescribeBytes(memory.bytes) + " for " + what + "; this machine has " +
                          DescribeBytes(static_cast<double>(limit)) +
                          ": run fewer scenarios, fewer shards or a smaller tail; nothing written");
}

}  // namespace creditsim::analysis
