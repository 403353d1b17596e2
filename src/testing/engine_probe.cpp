/*
 * Gives the bench tool access to engine internals that the public API hides. It prebuilds the draw
 * tables, runs a validated simulation with chosen fast-engine settings and generator, reads and
 * resets the peak working memory, reports whether the last engine took a helper thread, and sizes
 * the arrays a sharded plan copies from a run that holds only its counts.
 */
#include "testing/engine_probe.hpp"

#include <algorithm>
#include <cstdint>

#include "engine/fast_engine.hpp"
#include "engine/fast_engine_settings.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "numerics/normal_draw_table.hpp"
#include "sharding/shard_arrays.hpp"

namespace creditsim::cases {

// Called for their side effect of building the tables; the returned tables are not used here.
void BuildDrawTables() {
  IssuerShockTable();
  SystematicDrawTable();
}

SimulationOutcome SimulateForTiming(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                    const SimulationOptions& options, bool helperThread, bool philox) {
  FastEngineSettings settings;
  if (!helperThread) {
    // Both settings change: a threshold no run can exceed, and the helper thread refused outright.
    settings.overlapThreshold = INT64_MAX;
    settings.helperThreadAllowed = false;
  }
  SimulationRun run = ValidateSimulation(arrays, parameters);
  // Set on the run that validation returned, so it overrides the generator validation chose.
  if (philox) run.model.generator = GeneratorKind::kPhilox;
  return RunSimulationCall(run, options, settings);
}

std::size_t PeakEngineBytes() { return PeakFastEngineWorkingBytes(); }
void ResetPeakEngineBytes() { ResetPeakFastEngineWorkingBytes(); }

bool LastRunTookHelperThread() { return LastFastEngineUsedHelperThread(); }

std::size_t ShardCopyBytes(std::int32_t issuers, std::int32_t assets, std::int16_t tailSize, std::int32_t scenarios,
                           std::int32_t shards) {
  // Only the four counts are filled in; every other field of the run keeps its default.
  SimulationRun host;
  host.issuerCount = issuers;
  host.assetCount = assets;
  host.tailSize = tailSize;
  host.scenarioCount = scenarios;
  const std::uint64_t scenarioPnl = static_cast<std::uint64_t>(std::max(scenarios, 0)) * sizeof(double);
  // PlannedShardsBytes counts the scenario P&L as well; removing 8 bytes per scenario (1000
  // scenarios: 8000 bytes) leaves the shards' output arrays and tails.
  return static_cast<std::size_t>(PlannedShardsBytes(host, shards) - scenarioPnl);
}

}  // namespace creditsim::cases
