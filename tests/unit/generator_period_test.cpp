// A run never draws past the generator's period: it stops before the first
// scenario that could, leaving exactly what a shorter run leaves. The period
// itself (2^31 values) is far away, so these tests lower the run's budget.
#include <gtest/gtest.h>

#include <random>

#include "interface/simulation_validation.hpp"
#include "numerics/random_source.hpp"
#include "run/driver.hpp"
#include "engine/fast_engine.hpp"
#include "run/generator_budget.hpp"
#include "support/bit_equal.hpp"
#include "support/random_case.hpp"
#include "support/recording_reporter.hpp"
#include "testing/synthetic_portfolio.hpp"

namespace creditsim {
namespace {

struct Ran {
  RunResult result;
  std::uint64_t drawn = 0;  // values the run took from its generator
};

// Runs `c` (in place) for `scenarios` scenarios with a value budget.
Ran RunWithBudget(cases::HostCase& c, std::int32_t scenarios, EngineKind engine, std::uint64_t budget,
                  const FastEngineSettings& settings) {
  c.scenarioCount = scenarios;
  const SimulationRun run =
      ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c), c.IssuerCount(), c.AssetCount());
  testing::RecordingReporter reporter;
  Ran ran;
  ran.result = RunSimulation(run, *c.seed, reporter, engine, budget, settings);
  ran.drawn = ThreadRandomSource().Drawn();
  return ran;
}

void ExpectStopsWhereTheWorstCaseWouldPassTheBudget(const cases::HostCase& base, EngineKind engine,
                                                    const std::string& where, const FastEngineSettings& settings = {}) {
  const std::int32_t D = base.scenarioCount;
  cases::HostCase probe = base;
  const Ran full = RunWithBudget(probe, D, engine, kGeneratorPeriod, settings);
  ASSERT_FALSE(full.result.periodReached) << where;
  const std::uint64_t budget = full.drawn / 2;  // a stop about half way

  cases::HostCase stopped = base;
  const Ran ran = RunWithBudget(stopped, D, engine, budget, settings);
  ASSERT_TRUE(ran.result.periodReached) << where;
  EXPECT_FALSE(ran.result.cancelled) << where;
  const std::int32_t kept = ran.result.scenariosRun;
  ASSERT_GT(kept, 0) << where;
  EXPECT_LE(ran.drawn, budget) << where;

  // The arrays are those of a run of `kept` scenarios, bit for bit.
  cases::HostCase shorter = base;
  const Ran same = RunWithBudget(shorter, kept, engine, kGeneratorPeriod, settings);
  for (int i = 0; i < cases::kArrayCount; ++i) {
    EXPECT_TRUE(testing::BitEqual(stopped.arrays[i].doubles, shorter.arrays[i].doubles)) << where << " " << i;
    EXPECT_TRUE(testing::BitEqual(stopped.arrays[i].ints, shorter.arrays[i].ints)) << where << " " << i;
  }
  // It stopped at the first scenario whose worst case passes the budget.
  cases::HostCase sizing = base;
  const SimulationRun run =
      ValidateSimulation(cases::ArraysOf(sizing), cases::ParametersOf(sizing), base.IssuerCount(), base.AssetCount());
  const std::uint64_t perScenario = MaxValuesPerScenario(run);
  EXPECT_GT(same.drawn + perScenario, budget) << where;
  const Ran oneLess = RunWithBudget(sizing, kept - 1, engine, kGeneratorPeriod, settings);
  EXPECT_LE(oneLess.drawn + perScenario, budget) << where;
}

TEST(GeneratorPeriod, ARunStopsBeforeAScenarioThatCouldPassIt) {
  std::mt19937_64 random(12);
  int cases = 0;
  while (cases < 12) {
    cases::HostCase c = testing::MakeRandomCase(random, {.allowNaN = cases % 2 == 0});
    if (c.scenarioCount < 150 || c.AssetCount() == 0) continue;
    ++cases;
    for (EngineKind engine : {EngineKind::Reference, EngineKind::Fast}) {
      ExpectStopsWhereTheWorstCaseWouldPassTheBudget(
          c, engine, "case " + std::to_string(cases) + (engine == EngineKind::Fast ? " fast" : " reference"));
    }
  }
}

TEST(GeneratorPeriod, TheFastEngineStopsInTimeWithItsHelperThread) {
  // The helper thread migrates scenarios ahead of the revaluation; the stop
  // must still come at the same scenario as in the step-by-step engine.
  const cases::HostCase c = cases::MakeSyntheticPortfolio({"S", 150, 500}, 430);
  ExpectStopsWhereTheWorstCaseWouldPassTheBudget(c, EngineKind::Fast, "overlapped", {.overlapThreshold = 0});
  ExpectStopsWhereTheWorstCaseWouldPassTheBudget(c, EngineKind::Reference, "reference");
}

TEST(GeneratorPeriod, ScenariosWithinBudgetAtTheEdges) {
  EXPECT_EQ(ScenariosWithinBudget(0, kGeneratorPeriod, 1000), kGeneratorPeriod / 1000);
  EXPECT_EQ(ScenariosWithinBudget(kGeneratorPeriod - 999, kGeneratorPeriod, 1000), 0);
  EXPECT_EQ(ScenariosWithinBudget(kGeneratorPeriod - 1000, kGeneratorPeriod, 1000), 1);
  EXPECT_EQ(ScenariosWithinBudget(kGeneratorPeriod + 5, kGeneratorPeriod, 1000), 0);
  EXPECT_EQ(ScenariosWithinBudget(0, kGeneratorPeriod, 1), INT32_MAX);  // a scenario count stays an int32
}

}  // namespace
}  // namespace creditsim
