// What `creditsim bench` sets and reports beyond the public API: whether
// the fast engine may take a helper thread, the engines' working memory at
// its peak, whether a run took the helper thread, the bytes a shard copies.
// The one part of the test-support library that reaches into the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "creditsim/creditsim.hpp"

namespace creditsim::cases {

// Builds the process-wide draw tables that the first run would otherwise
// build, so that a timed run measures the simulation only.
void BuildDrawTables();

// Simulate, with the fast engine free to take a helper thread as it sees
// fit, or never (`helperThread` false), with the 15-bit generator or
// (`philox`) the counter-based one, run as the analysis library's first
// run is (several scenarios at a time, on two threads where it pays).
SimulationOutcome SimulateForTiming(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                    const SimulationOptions& options, bool helperThread, bool philox = false);

// The most working memory fast engines held at once, all threads together,
// since the last ResetPeakEngineBytes.
std::size_t PeakEngineBytes();
void ResetPeakEngineBytes();

// Whether the last fast engine made took a helper thread.
bool LastRunTookHelperThread();

// Bytes of the output arrays and tails that the shards of a sharded run of
// `scenarios` scenarios copy for themselves (each shard's tails as many
// slots as its scenarios can fill), leaving out their scenario P&L.
std::size_t ShardCopyBytes(std::int32_t issuers, std::int32_t assets, std::int16_t tailSize, std::int32_t scenarios,
                           std::int32_t shards);

}  // namespace creditsim::cases
