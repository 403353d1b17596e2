// Runs of the counter-based generator: whatever way a run is divided (shards
// of any count on any number of threads, teams, teams that run some blocks
// on one thread, the merge by replay, a run
// asked for as one sequence and run side by side in shards, either engine,
// with or without the helper thread) it leaves exactly the arrays of one
// sequence run step by step by the reference engine.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/fast_engine.hpp"
#include "engine/fast_engine_settings.hpp"
#include "engine/run_error.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "run/driver.hpp"
#include "sharding/one_sequence_as_shards.hpp"
#include "sharding/shard_plan.hpp"
#include "support/bit_equal.hpp"
#include "support/random_case.hpp"
#include "support/recording_reporter.hpp"
#include "testing/synthetic_portfolio.hpp"

namespace creditsim {
namespace {

using cases::HostCase;

SimulationRun PhiloxRun(HostCase& c) {
  SimulationRun run = ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c));
  run.model.generator = GeneratorKind::kPhilox;
  return run;
}

// The definition: one sequence, the reference engine, step by step.
HostCase ReferenceSequence(const HostCase& start) {
  HostCase c = start;
  SilentProgressReporter silent;
  RunSimulation(PhiloxRun(c), *c.seed, silent, EngineKind::Reference);
  return c;
}

void ExpectSameArrays(const HostCase& actual, const HostCase& expected, const std::string& where) {
  for (int i = 0; i < cases::kArrayCount; ++i) {
    EXPECT_TRUE(testing::BitEqual(actual.arrays[i].doubles, expected.arrays[i].doubles))
        << where << ": " << cases::kArrayNames[i];
    EXPECT_TRUE(testing::BitEqual(actual.arrays[i].ints, expected.arrays[i].ints))
        << where << ": " << cases::kArrayNames[i];
  }
}

TEST(PhiloxRuns, EveryDivisionOfTheRunLeavesTheArraysOfOneSequence) {
  std::mt19937_64 random(17);
  for (int trial = 0; trial < 40; ++trial) {
    // Unordered or NaN starting tails make the merge replay the shards.
    const HostCase start = testing::MakeRandomCase(
        random, {.allowNaN = trial % 4 == 0, .orderedTails = trial % 4 != 0, .coarseValues = trial % 3 == 1});
    const HostCase expected = ReferenceSequence(start);
    const std::string where = "trial " + std::to_string(trial) + ", D " + std::to_string(start.scenarioCount);

    for (const bool overlapped : {false, true}) {
      HostCase fast = start;
      SilentProgressReporter silent;
      RunSimulation(PhiloxRun(fast), *start.seed, silent, EngineKind::Fast, kGeneratorPeriod,
                    {.overlapThreshold = overlapped ? 0 : INT64_MAX});
      ExpectSameArrays(fast, expected, where + ", one sequence, fast engine");
    }
    const int shardCounts[] = {1, 2, 3, 8};
    for (const int shards : shardCounts) {
      for (const int threads : {1, 2}) {
        HostCase sharded = start;
        SimulationOptions options;
        options.seed = *start.seed;
        options.engine = (shards + threads) % 3 == 0 ? Engine::Reference : Engine::Fast;
        FastEngineSettings settings;
        if (trial % 2 == 1) settings.teamFactorBytes = 0;  // teams whatever the factor's size
        if (trial % 4 == 3) settings.teamAloneEvery = 2;   // and every other block on one thread
        const SimulationOutcome outcome = RunShardedCall(PhiloxRun(sharded), {shards, threads}, options, settings);
        EXPECT_EQ(outcome.scenariosRun, start.scenarioCount);
        ExpectSameArrays(sharded, expected,
                         where + ", " + std::to_string(shards) + " shards on " + std::to_string(threads) + " threads");
      }
    }
  }
}

// A run on its own in steps of several consecutive scenarios (on one
// thread, or a team of two that runs some blocks alone), or from both ends
// of each block on two threads, through the entry point: the host's own
// tails take the scenarios in the run's order, so NaN, ties and unordered
// starting tails land as step by step.
TEST(PhiloxRuns, RunsOnTheirOwnInStepsOrFromBothEndsLeaveTheArraysOfOneSequence) {
  constexpr std::size_t kNever = SIZE_MAX;
  const struct {
    const char* name;
    FastEngineSettings settings;
  } ways[] = {
      {"steps of 2 on one thread", {.helperThreadAllowed = false, .philoxStepFactorBytes = 0, .philoxStepWidth = 2}},
      {"steps of 3 on a team", {.philoxStepFactorBytes = 0, .philoxStepWidth = 3}},
      {"steps of 8 on a team, every other block alone",
       {.teamAloneEvery = 2, .philoxStepFactorBytes = 0, .philoxStepWidth = 8}},
      {"from both ends", {.philoxStepFactorBytes = kNever, .philoxBothEndsScenarios = 0}},
      {"from both ends, the helper's half waited for",
       {.philoxStepFactorBytes = kNever, .philoxBothEndsScenarios = 0, .philoxBothEndsWaitForHelper = true}},
      {"from both ends, the helper stalling",
       {.philoxStepFactorBytes = kNever, .philoxBothEndsScenarios = 0, .philoxBothEndsHelperStallEvery = 5}},
  };
  std::mt19937_64 random(29);
  for (int trial = 0; trial < 24; ++trial) {
    const HostCase start = testing::MakeRandomCase(
        random, {.allowNaN = trial % 4 == 0, .orderedTails = trial % 4 != 0, .coarseValues = trial % 3 == 1});
    const HostCase expected = ReferenceSequence(start);
    for (const auto& way : ways) {
      HostCase run = start;
      SimulationOptions options;
      options.seed = *start.seed;
      EXPECT_EQ(RunSimulationCall(PhiloxRun(run), options, way.settings).scenariosRun, start.scenarioCount);
      ExpectSameArrays(run, expected, "trial " + std::to_string(trial) + ", " + way.name);
    }
  }
  // Longer runs, where the helper has a share of every block.
  HostCase start = cases::MakeSyntheticPortfolio(cases::SyntheticPortfolioSize("S"), 3000);
  start.seed = 7;
  const HostCase expected = ReferenceSequence(start);
  for (const auto& way : ways) {
    HostCase run = start;
    SimulationOptions options;
    options.seed = 7;
    RunSimulationCall(PhiloxRun(run), options, way.settings);
    ExpectSameArrays(run, expected, std::string("S, ") + way.name);
  }

  // Cancelled at a check, such a run keeps its first scenarios.
  HostCase shortRun = start;
  shortRun.scenarioCount = 300;
  const HostCase first300 = ReferenceSequence(shortRun);
  for (const auto& way : ways) {
    HostCase c = start;
    testing::RecordingReporter reporter(3);
    const RunResult result = RunSimulation(PhiloxRun(c), 7, reporter, EngineKind::Fast, kGeneratorPeriod, way.settings);
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.scenariosRun, 300) << way.name;
    ExpectSameArrays(c, first300, std::string("cancelled, ") + way.name);
  }
}

// The helper's slots are working memory of the run: the memory record
// counts them with the engines' blocks.
TEST(PhiloxRuns, FromBothEndsTheHelpersSlotsAreInTheMemoryRecord) {
  const HostCase start = cases::MakeSyntheticPortfolio(cases::SyntheticPortfolioSize("S"), 2000);
  std::size_t peak[2] = {0, 0};
  for (const bool helped : {false, true}) {
    HostCase c = start;
    SimulationOptions options;
    options.seed = 7;
    ResetPeakFastEngineWorkingBytes();
    RunSimulationCall(PhiloxRun(c), options,
                      {.helperThreadAllowed = helped, .philoxStepFactorBytes = SIZE_MAX, .philoxBothEndsScenarios = 0});
    peak[helped] = PeakFastEngineWorkingBytes();
  }
  // At least 16 slots, each with a scenario's asset P&L.
  EXPECT_GE(peak[1], peak[0] + 16 * sizeof(double) * static_cast<std::size_t>(start.AssetCount()));
}

// A run asked for as one sequence runs as shards side by side once its
// factor is large; the count follows from the run's sizes alone.
TEST(PhiloxRuns, ShardsForOneSequenceFollowTheRunsSizes) {
  SimulationRun run;
  run.model.generator = GeneratorKind::kPhilox;
  run.assetCount = 100;
  run.tailSize = 100;
  const struct {
    std::int32_t issuers, scenarios, shards;
  } cases[] = {{500, 100000, 1}, {1100, 100000, 4}, {1100, 2500, 2}, {1100, 999, 1}};
  for (const auto& c : cases) {
    run.issuerCount = c.issuers;
    run.scenarioCount = c.scenarios;
    EXPECT_EQ(ShardsForOneSequence(run), c.shards) << c.issuers << " issuers, " << c.scenarios << " scenarios";
  }
  // No more shards than keep their arrays within 512 MiB: 32 MiB of tails each.
  run.issuerCount = 1100;
  run.scenarioCount = 100000;
  run.assetCount = 20000;
  run.tailSize = 100;
  EXPECT_EQ(ShardsForOneSequence(run), 4);
  run.tailSize = 1000;
  EXPECT_EQ(ShardsForOneSequence(run), 1);
}

TEST(PhiloxRuns, OneSequenceRunSideBySideKeepsItsBitsAndItsChecks) {
  // Through the entry point, with a factor large enough for two shards.
  {
    HostCase start = cases::MakeSyntheticPortfolio({"wide", 1030, 40}, 2000);
    start.tailSize = 5;
    HostCase sideBySide = start;
    ASSERT_EQ(ShardsForOneSequence(PhiloxRun(start)), 2);
    HostCase expected = start;
    SilentProgressReporter silent;
    RunSimulation(PhiloxRun(expected), 3, silent, EngineKind::Fast);
    SimulationOptions options;
    options.seed = 3;
    EXPECT_EQ(RunSimulationCall(PhiloxRun(sideBySide), options).scenariosRun, 2000);
    ExpectSameArrays(sideBySide, expected, "side by side");
  }

  HostCase start = cases::MakeSyntheticPortfolio(cases::SyntheticPortfolioSize("S"), 2500);
  start.seed = 11;
  HostCase expected = ReferenceSequence(start);
  for (const EngineKind engine : {EngineKind::Fast, EngineKind::Reference}) {
    HostCase c = start;
    SilentProgressReporter silent;
    const RunResult result = RunOneSequenceAsShards(PhiloxRun(c), 3, 11, silent, engine, 2);
    EXPECT_EQ(result.scenariosRun, 2500);
    EXPECT_FALSE(result.cancelled);
    ExpectSameArrays(c, expected, engine == EngineKind::Fast ? "fast engine" : "reference engine");
  }

  // Side by side, each check counts both shards' scenarios; cancelled at
  // the fourth check, each shard keeps its first 300.
  HostCase c = start;
  testing::RecordingReporter reporter(3);
  const RunResult result = RunOneSequenceAsShards(PhiloxRun(c), 2, 11, reporter, EngineKind::Fast, 2);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.scenariosRun, 600);
  const std::vector<std::string> expectedCalls = {
      "Start 2500",      "Report 0 2500", "Cancelled", "Pause 100",       "Report 200 2500", "Cancelled",  "Pause 100",
      "Report 400 2500", "Cancelled",     "Pause 100", "Report 600 2500", "Cancelled",       "Pause 1000", "Finish"};
  EXPECT_EQ(reporter.calls, expectedCalls);
  const std::vector<double>& pnl = c.Doubles("scenarioPnl");
  const std::vector<double>& whole = expected.Doubles("scenarioPnl");
  for (std::size_t s = 0; s < 300; ++s) {
    ASSERT_TRUE(testing::SameDouble(pnl[s], whole[s])) << s;
    ASSERT_TRUE(testing::SameDouble(pnl[300 + s], whole[1250 + s])) << s;
  }
}

// No period: neither the driver's budget nor the shard plan's overlap check
// applies, where both stop or refuse the 15-bit generator.
TEST(PhiloxRuns, NoGeneratorPeriodApplies) {
  HostCase c = cases::MakeSyntheticPortfolio(cases::SyntheticPortfolioSize("S"), 300);
  SilentProgressReporter silent;
  const RunResult result = RunSimulation(PhiloxRun(c), 5, silent, EngineKind::Fast, 1000);
  EXPECT_EQ(result.scenariosRun, 300);
  EXPECT_FALSE(result.periodReached);

  SimulationRun run = PhiloxRun(c);
  run.scenarioCount = INT32_MAX;
  const ShardPlan plan = MakeShardPlan(run, 5, 4096);
  EXPECT_EQ(plan.seeds, std::vector<std::uint32_t>(4096, 5u));
  run.model.generator = GeneratorKind::kLcg15;
  EXPECT_THROW(MakeShardPlan(run, 5, 4096), RunError);
}

}  // namespace
}  // namespace creditsim
