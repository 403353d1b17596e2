// The migration check: probabilities read back from the thresholds, and the
// frequencies a run realises agreeing with them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"
#include "portfolio/migration_table.hpp"
#include "risk/migration_check.hpp"
#include "support/small_portfolio.hpp"

namespace creditsim::analysis {
namespace {

TEST(MigrationCheck, ThresholdsGiveBackTheTransitionProbabilities) {
  std::vector<TransitionRow> rows(7);
  for (int r = 0; r < 7; ++r) {
    // Each row puts 0.8 on its own grade and 0.2/7 on each of the other seven columns, so it sums
    // to 1.
    for (int k = 0; k < 8; ++k) rows[r][k] = (k == r ? 0.8 : 0.2 / 7);
  }
  const std::vector<double> thresholds = [&] {
    const auto t = ThresholdsFromTransition(rows);
    return std::vector<double>(t.begin(), t.end());
  }();
  const GradeMatrix back = ProbabilitiesFromThresholds(thresholds);
  for (int r = 0; r < 7; ++r) {
    // The round trip from probabilities to thresholds and back must hold to about double
    // precision.
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(back[r][k], rows[r][k], 1e-15) << r << " " << k;
  }
}

TEST(MigrationCheck, RealisedFrequenciesMatchTheInputMatrix) {
  const auto dir = std::filesystem::temp_directory_path() / ("creditsim-migration-" + std::to_string(::getpid()));
  testing::SmallPortfolio().WriteTo(dir);
  const Portfolio portfolio = LoadPortfolio(dir.string());
  std::filesystem::remove_all(dir);
  RunRequest request;
  request.scenarios = 20000;
  // One slot is the smallest tail a request accepts.
  request.tail = 1;
  request.seed = 3;
  const PortfolioRun run = RunPortfolio(portfolio, request, {});
  ASSERT_TRUE(run.report);
  const MigrationCheck& check = run.report->migration;
  // One BBB and one BB issuer; the inactive one is not counted.
  EXPECT_EQ(check.issuerYears[3], 20000);
  EXPECT_EQ(check.issuerYears[4], 20000);
  // Grades with no active issuer must count no issuer-years.
  EXPECT_EQ(check.issuerYears[0] + check.issuerYears[1] + check.issuerYears[2] + check.issuerYears[5] +
                check.issuerYears[6],
            0);
  // Only grades 3 and 4 hold issuer-years, so only their rows can be compared.
  for (int r : {3, 4}) {
    for (int k = 0; k < 8; ++k) {
      const double p = check.expected[r][k];
      // The tolerance is five binomial standard errors of a frequency over 20000 draws, plus a
      // floor; for p = 0.8 that is 5 × sqrt(0.16 / 20000) + 1e-4 ≈ 0.0142, and for p = 0 just
      // 1e-4.
      const double tolerance = 5 * std::sqrt(p * (1 - p) / 20000) + 1e-4;  // 15-bit draws: coarse tails
      EXPECT_NEAR(check.realised[r][k], p, tolerance) << r << " " << k;
    }
  }
}

}  // namespace
}  // namespace creditsim::analysis
