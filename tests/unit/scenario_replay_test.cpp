// The second run of a portfolio's scenarios: ES contributions summed over
// the replayed scenarios agree with those of a tail that holds every
// scenario, and the migration check counts exactly the ratings the run
// itself drew, on both engines, as one sequence and as shards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <tuple>

#include "creditsim/risk.hpp"
#include "support/small_portfolio.hpp"

namespace creditsim::analysis {
namespace {

Portfolio SmallSample() {
  const auto dir = std::filesystem::temp_directory_path() / ("creditsim-replay-" + std::to_string(::getpid()));
  testing::SmallPortfolio().WriteTo(dir);
  Portfolio portfolio = LoadPortfolio(dir.string());
  std::filesystem::remove_all(dir);
  return portfolio;
}

struct RunShape {
  Engine engine;
  std::int32_t shards;
  Generator generator;
};

class ScenarioReplay : public ::testing::TestWithParam<RunShape> {
 protected:
  PortfolioRun Run(std::int32_t scenarios, std::int32_t tail) const {
    RunRequest request;
    request.scenarios = scenarios;
    request.tail = tail;
    request.seed = 11;
    request.sharding = {GetParam().shards, 2};
    request.generator = GetParam().generator;
    SimulationOptions options;
    options.engine = GetParam().engine;
    return RunPortfolio(portfolio_, request, options);
  }
  Portfolio portfolio_ = SmallSample();
};

TEST_P(ScenarioReplay, ContributionsBeyondTheTailAgreeWithAFullTail) {
  // 2000 scenarios with a tail of all of them against a tail of one: every
  // level's contributions come from the tail in the first run and from the
  // replay in the second; they differ at most by the order of the sums.
  const PortfolioRun full = Run(2000, 2000);
  const PortfolioRun replayed = Run(2000, 1);
  ASSERT_TRUE(full.report && replayed.report);
  for (std::size_t l = 0; l < kConfidenceLevels.size(); ++l) {
    const LevelContributions& expected = full.report->contributions[l];
    const LevelContributions& actual = replayed.report->contributions[l];
    ASSERT_TRUE(expected.available && actual.available) << l;
    const double es = replayed.report->levels[l].expectedShortfall;
    EXPECT_EQ(es, full.report->levels[l].expectedShortfall);
    ASSERT_EQ(actual.expectedShortfall.size(), expected.expectedShortfall.size());
    for (std::size_t a = 0; a < actual.expectedShortfall.size(); ++a) {
      EXPECT_NEAR(actual.expectedShortfall[a], expected.expectedShortfall[a], 1e-9 * std::abs(es)) << l << " " << a;
      EXPECT_FALSE(actual.marginalVar[a].has_value()) << "marginal VaR needs the tail";
    }
    EXPECT_NEAR(actual.expectedShortfallTotal, es, 1e-9 * std::abs(es)) << l;
  }
  ASSERT_TRUE(replayed.report->headline);
  EXPECT_EQ(replayed.report->contributions[*replayed.report->headline].levelBasisPoints, 9900);
}

TEST_P(ScenarioReplay, MigrationCheckCountsTheRunsOwnRatings) {
  // A tail of every scenario keeps every scenario's new ratings: counting
  // them must give the check's figures exactly.
  const PortfolioRun run = Run(500, 500);
  ASSERT_TRUE(run.report);
  const MigrationCheck& check = run.report->migration;
  EXPECT_EQ(check.scenarios, 500);
  std::array<std::array<std::int64_t, 8>, 7> counts{};
  const auto issuers = static_cast<std::size_t>(run.inputs.issuerCount);
  for (std::size_t slot = 0; slot < 500; ++slot) {
    for (std::size_t i = 0; i < issuers; ++i) {
      const int from = run.inputs.issuerRating[i];
      if (from >= 1 && from <= 7) ++counts[from - 1][run.results.tailRating[slot * issuers + i] - 1];
    }
  }
  for (int r = 0; r < 7; ++r) {
    std::int64_t years = 0;
    for (int k = 0; k < 8; ++k) years += counts[r][k];
    EXPECT_EQ(check.issuerYears[r], years) << r;
    if (years == 0) continue;
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(check.realised[r][k], static_cast<double>(counts[r][k]) / static_cast<double>(years));
    }
  }
  EXPECT_EQ(check.issuerYears[3], 500);  // BBB
  EXPECT_EQ(check.issuerYears[4], 500);  // BB; the inactive issuer is not counted
}

INSTANTIATE_TEST_SUITE_P(EnginesAndShards, ScenarioReplay,
                         ::testing::Values(RunShape{Engine::Fast, 0, Generator::kPhilox},
                                           RunShape{Engine::Reference, 0, Generator::kPhilox},
                                           RunShape{Engine::Fast, 3, Generator::kPhilox},
                                           RunShape{Engine::Fast, 0, Generator::kLcg15},
                                           RunShape{Engine::Fast, 3, Generator::kLcg15},
                                           RunShape{Engine::Reference, 3, Generator::kLcg15}),
                         [](const auto& info) {
                           return std::string(info.param.engine == Engine::Fast ? "Fast" : "Reference") +
                                  (info.param.shards > 0 ? "Sharded" : "OneSequence") +
                                  GeneratorName(info.param.generator);
                         });

// With philox every file of a run, summary.json and report.html apart from
// the run's time, shard count and engine, is the same for any shard count, thread
// count and engine, the figures summed over the replay included.
TEST(PhiloxPortfolioRun, FilesAreTheSameForEveryDivisionOfTheRun) {
  const Portfolio portfolio = SmallSample();
  const auto filesOf = [&](std::int32_t shards, std::int32_t threads, Engine engine) {
    RunRequest request;
    request.scenarios = 3000;
    request.tail = 20;  // the 95 % contributions come from the replay
    request.seed = 5;
    request.sharding = {shards, threads};
    SimulationOptions options;
    options.engine = engine;
    PortfolioRun run = RunPortfolio(portfolio, request, options);
    EXPECT_EQ(run.facts.generator, "philox");
    run.report->run.seconds = 0;
    run.report->run.shards = 0;
    run.report->run.engine = "fast";
    return RunOutputFiles(portfolio, run);
  };
  const auto expected = filesOf(0, 0, Engine::Reference);
  for (const auto& [shards, threads, engine] : {std::tuple{0, 0, Engine::Fast}, std::tuple{1, 1, Engine::Fast},
                                                std::tuple{2, 2, Engine::Fast}, std::tuple{8, 1, Engine::Fast},
                                                std::tuple{8, 2, Engine::Reference}}) {
    const auto files = filesOf(shards, threads, engine);
    ASSERT_EQ(files.size(), expected.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
      EXPECT_TRUE(files[k].second == expected[k].second) << files[k].first << ": " << shards << " shards on "
                                                            << threads << " threads";
    }
  }
}

// The portfolio's [simulation] generator, unless the request names one.
TEST(PhiloxPortfolioRun, GeneratorComesFromTheRequestThenTheSettings) {
  Portfolio portfolio = SmallSample();
  EXPECT_EQ(portfolio.settings.model.generator, Generator::kPhilox);
  portfolio.settings.model.generator = Generator::kLcg15;
  RunRequest request;
  request.scenarios = 200;
  request.seed = 5;
  EXPECT_EQ(RunPortfolio(portfolio, request, {}).facts.generator, "lcg15");
  request.generator = Generator::kPhilox;
  const PortfolioRun run = RunPortfolio(portfolio, request, {});
  EXPECT_EQ(run.facts.generator, "philox");
  EXPECT_NE(SummaryJson(portfolio, *run.report).find("\"generator\": \"philox\""), std::string::npos);
}

}  // namespace
}  // namespace creditsim::analysis
