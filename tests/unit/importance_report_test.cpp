// The report of an importance-sampled run: its figures are the weighted
// estimators of the run's P&Ls and log-weights, the second run's weighted
// tail sums add up to them (contributions, loss split, expected loss), and
// the whole report is the same on both engines and for any shard count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "creditsim/risk.hpp"
#include "risk/tail_scenario_index.hpp"
#include "risk/weighted_risk.hpp"
#include "support/small_portfolio.hpp"

namespace creditsim::analysis {
namespace {

// Writes the small test portfolio into a temporary directory named with the process id, so test
// processes running at once use different paths, then loads it back and deletes the directory
// before returning; the caller keeps only the loaded Portfolio value.
Portfolio SmallSample() {
  const auto dir = std::filesystem::temp_directory_path() / ("creditsim-is-report-" + std::to_string(::getpid()));
  testing::SmallPortfolio().WriteTo(dir);
  Portfolio portfolio = LoadPortfolio(dir.string());
  std::filesystem::remove_all(dir);
  return portfolio;
}

// An importance-sampled run with a fixed scenario count and seed. Callers change only the engine
// and the first sharding value, so any difference between two runs comes from those two settings.
PortfolioRun Sampled(const Portfolio& portfolio, Engine engine, std::int32_t shards) {
  RunRequest request;
  request.scenarios = 4000;
  request.seed = 23;
  request.sharding = {shards, 2};
  request.importanceSampling = true;
  SimulationOptions options;
  options.engine = engine;
  return RunPortfolio(portfolio, request, options);
}

// Compares the raw 64-bit patterns, so -0 and +0 count as different and two NaNs match only if
// their bits are identical. The engine comparison below needs exact identity, not closeness.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(ImportanceSampledReport, WeightedFiguresAndTheirPartsAddUp) {
  const Portfolio portfolio = SmallSample();
  const PortfolioRun run = Sampled(portfolio, Engine::Fast, 0);
  ASSERT_TRUE(run.report && run.report->importance && run.facts.importance);
  const RiskReport& report = *run.report;
  ASSERT_EQ(run.results.scenarioLogWeight.size(), run.results.scenarioPnl.size());
  // Recomputes the weighted estimators straight from the run's P&Ls, log-weights and seed. The
  // report's mean and per-level figures are checked with EXPECT_EQ, so they must match these
  // exactly.
  const WeightedRisk weighted =
      ComputeWeightedRisk(run.results.scenarioPnl, run.results.scenarioLogWeight, kConfidenceLevels, run.facts.seed);
  EXPECT_EQ(report.moments.mean, weighted.mean);
  // Expected loss is the negated mean P&L. The sums below may differ from their totals by 1e-9
  // times the magnitude of the last level's expected shortfall, which allows for a different
  // summation order.
  const double el = -report.moments.mean;
  const double scale = std::abs(report.levels.back().expectedShortfall);

  double positions = 0;
  for (const double loss : report.positionExpectedLoss) positions += loss;
  // Per-position expected losses must add up to the run's expected loss.
  EXPECT_NEAR(positions, el, 1e-9 * scale);
  const LossParts& elParts = report.split.expectedLoss;
  EXPECT_NEAR(elParts.defaults + elParts.migration + elParts.market, el, 1e-9 * scale);

  for (std::size_t l = 0; l < kConfidenceLevels.size(); ++l) {
    const LevelRisk& level = report.levels[l];
    EXPECT_TRUE(level.weighted);
    EXPECT_EQ(level.valueAtRisk, weighted.levels[l].valueAtRisk) << l;
    EXPECT_EQ(level.expectedShortfall, weighted.levels[l].expectedShortfall) << l;
    // Each level's contributions must be present and sum to that level's expected shortfall, and
    // its default, migration and market split must sum to the same figure.
    const LevelContributions& shares = report.contributions[l];
    ASSERT_TRUE(shares.available) << l;
    double sum = 0;
    for (const double share : shares.expectedShortfall) sum += share;
    EXPECT_NEAR(sum, level.expectedShortfall, 1e-9 * scale) << l;
    const LossParts& parts = report.split.expectedShortfall[l];
    EXPECT_NEAR(parts.defaults + parts.migration + parts.market, level.expectedShortfall, 1e-9 * scale) << l;
  }
  for (const LossPercentile& percentile : report.percentiles) {
    for (const LevelRisk& level : report.levels) {
      // A percentile at the same basis-point level as a risk level must report exactly that
      // level's value at risk.
      if (level.levelBasisPoints == percentile.levelBasisPoints) {
        EXPECT_EQ(percentile.loss, level.valueAtRisk);
      }
    }
  }
  // The weighted migration frequencies are shares of each grade's issuers.
  for (std::size_t r = 0; r < 7; ++r) {
    // A grade with no issuer-years has no shares to sum, so it is skipped. Every other grade's row
    // of realised frequencies must sum to one.
    if (report.migration.issuerYears[r] == 0) continue;
    double row = 0;
    for (const double share : report.migration.realised[r]) row += share;
    EXPECT_NEAR(row, 1, 1e-12) << r;
  }
}

TEST(ImportanceSampledReport, TheSameOnBothEnginesAndAnyShards) {
  const Portfolio portfolio = SmallSample();
  // One run is unsharded on the fast engine and the other uses three shards on the reference
  // engine. Bit-equal figures show that neither the engine nor the sharding changes the report.
  const PortfolioRun one = Sampled(portfolio, Engine::Fast, 0);
  const PortfolioRun other = Sampled(portfolio, Engine::Reference, 3);
  ASSERT_TRUE(one.report && other.report);
  EXPECT_TRUE(SameBits(one.report->importance->effectiveSize, other.report->importance->effectiveSize));
  EXPECT_TRUE(SameBits(one.facts.importance->issuerNorm, other.facts.importance->issuerNorm));
  for (std::size_t l = 0; l < kConfidenceLevels.size(); ++l) {
    const LevelContributions& a = one.report->contributions[l];
    const LevelContributions& b = other.report->contributions[l];
    ASSERT_EQ(a.expectedShortfall.size(), b.expectedShortfall.size());
    for (std::size_t k = 0; k < a.expectedShortfall.size(); ++k) {
      EXPECT_TRUE(SameBits(a.expectedShortfall[k], b.expectedShortfall[k])) << l << " " << k;
    }
    EXPECT_TRUE(SameBits(one.report->levels[l].expectedShortfall, other.report->levels[l].expectedShortfall)) << l;
  }
  for (std::size_t a = 0; a < one.report->positionExpectedLoss.size(); ++a) {
    EXPECT_TRUE(SameBits(one.report->positionExpectedLoss[a], other.report->positionExpectedLoss[a])) << a;
  }
}

// The kept tail's scenarios found by their P&L bits: equal P&Ls latest
// first (the store puts a scenario in front of its equals), -0 apart from
// +0, a slot no scenario holds -1, unfilled slots left out.
TEST(ImportanceSampledReport, EachKeptTailSlotNamesItsScenario) {
  const double inf = std::numeric_limits<double>::infinity();
  // In the first case the -7 slot is scenario 4 and the three -3 slots are scenarios 5, 2 and 1,
  // latest first. In the second case only two -3 slots exist, so they take 5 and 2. In the fourth,
  // -0.0 matches scenario 1 and 0.0 matches scenario 0.
  const struct {
    std::vector<double> scenarioPnl, tailPnl;
    std::vector<std::int64_t> expected;
  } cases[] = {
      {{5, -3, -3, 2, -7, -3}, {-7, -3, -3, -3}, {4, 5, 2, 1}},
      {{5, -3, -3, 2, -7, -3}, {-7, -3, -3}, {4, 5, 2}},
      {{1, -2}, {-2, 1, inf, inf}, {1, 0}},
      {{0.0, -0.0, 4}, {-0.0, 0.0}, {1, 0}},
      {{1, 2}, {-9, 1}, {-1, 0}},
  };
  // Only the P&L arrays are filled. In the third case the two infinite slots yield no index, so
  // the result has two entries, not four.
  for (const auto& c : cases) {
    SimulationResults results;
    results.scenarioPnl = c.scenarioPnl;
    results.tailPnl = c.tailPnl;
    EXPECT_EQ(TailScenarioIndices(results), c.expected) << ::testing::PrintToString(c.tailPnl);
  }
}

TEST(ImportanceSampledReport, RefusedWithTheFifteenBitGenerator) {
  RunRequest request;
  request.scenarios = 10;
  request.importanceSampling = true;
  request.generator = Generator::kLcg15;
  // The request must throw AnalysisError of kind kBadInput with a message naming the philox
  // generator. Reaching FAIL means the run went ahead.
  try {
    RunPortfolio(SmallSample(), request, {});
    FAIL() << "importance sampling ran with lcg15";
  } catch (const AnalysisError& e) {
    EXPECT_EQ(e.kind(), AnalysisError::Kind::kBadInput);
    EXPECT_NE(std::string(e.what()).find("needs the philox generator"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace creditsim::analysis
