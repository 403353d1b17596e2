// The body of a simulation run: seeding, the progress checks every 100
// scenarios, the scenario loop and what a cancelled run leaves behind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/fast_engine_settings.hpp"
#include "engine/merge_bounds.hpp"
#include "model/simulation_run.hpp"
#include "numerics/random_source.hpp"
#include "run/progress_reporter.hpp"

namespace creditsim {

inline constexpr std::int32_t kScenariosPerCheck = 100;

// The engine that runs the scenarios: both leave the same bits; the
// reference engine is the step-by-step definition, the fast one the default.
enum class EngineKind { Fast, Reference };

// Low 32 bits of the calendar clock's whole seconds since 1970.
std::uint32_t ClockSeed();

struct RunResult {
  std::uint32_t seed = 0;
  std::int32_t scenariosRun = 0;
  bool cancelled = false;
  // Stopped before a scenario that could have drawn past the generator's
  // period (the arrays hold the completed scenarios, as after a cancel).
  bool periodReached = false;
};

// Runs a validated SimulationRun on the calling thread. Without a seed the
// generator is seeded from the clock. The run stops before the first
// scenario that, with every credit asset defaulting, could draw more than
// `valueBudget` values in all; only tests pass a budget below the period.
// Runs of the counter-based generator have no budget. The fast engine uses the machine as `settings` allow.
RunResult RunSimulation(const SimulationRun& run, std::optional<std::uint32_t> seed, ProgressReporter& reporter,
                        EngineKind engine, std::uint64_t valueBudget = kGeneratorPeriod,
                        const FastEngineSettings& settings = {});

// Runs validated runs over the same inputs (the shards of a sharded run) on
// the calling thread with the fast engine, advancing them side by side so
// that their scenarios share each pass over the factor. Each run has its own
// seed and reporter, sees the same sequence of checks as under
// RunSimulation, and ends exactly as RunSimulation would leave it, except
// that with `bounds` (shards started from empty tails, to be merged into the
// bounds' host) their tails keep only what can reach the merged result.
// With `team` > 1, that many threads share the steps (FastEngineGroup); the
// checks stay on the calling thread. No run may be able to reach the
// generator's period (RunsCanReachPeriod): such runs go through
// RunSimulation, which stops them in time.
std::vector<RunResult> RunSimulationsSideBySide(std::span<const SimulationRun> runs,
                                                std::span<const std::uint32_t> seeds,
                                                std::span<ProgressReporter* const> reporters,
                                                MergeBounds* bounds = nullptr, int team = 1,
                                                const FastEngineSettings& settings = {});

}  // namespace creditsim
