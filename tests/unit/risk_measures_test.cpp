// The risk figures on small P&L vectors whose answers can be worked out by
// hand: tail counts, VaR and ES with ties, the Monte Carlo intervals, the
// moments and the convergence curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "risk/order_statistic_ranks.hpp"
#include "risk/risk_measures.hpp"
#include "risk/tail_bootstrap.hpp"

namespace creditsim::analysis {
namespace {

std::vector<double> Sorted(std::vector<double> pnl) {
  std::sort(pnl.begin(), pnl.end());
  return pnl;
}

TEST(RiskMeasures, TailCountIsTheCeilingOfTheTailShare) {
  struct Case {
    std::int64_t scenarios;
    int level;
    std::int64_t count;
  } cases[] = {{1000, 9900, 10}, {1000, 9990, 1}, {999, 9990, 1}, {1001, 9900, 11},
               {10, 9990, 1},    {20000, 9500, 1000}, {20000, 9990, 20}, {1, 9500, 1}};
  for (const Case& c : cases) EXPECT_EQ(TailCount(c.scenarios, c.level), c.count) << c.scenarios << " " << c.level;
}

TEST(RiskMeasures, VarAndEsAreOrderStatisticsOfTheLosses) {
  std::vector<double> pnl;
  for (int i = 1; i <= 20; ++i) pnl.push_back(-((i * 7) % 20 + 1.0));  // -1 ... -20, shuffled
  const auto sorted = Sorted(pnl);
  struct Case {
    int level;
    double var, es;
  } cases[] = {{9500, 20, 20}, {9000, 19, 19.5}, {8000, 17, 18.5}, {5000, 11, 15.5}};
  for (const Case& c : cases) {
    const LevelRisk risk = ComputeLevelRisk(sorted, c.level, 0);
    EXPECT_EQ(risk.valueAtRisk, c.var) << c.level;
    EXPECT_EQ(risk.expectedShortfall, c.es) << c.level;
  }
}

TEST(RiskMeasures, TiesNeedNoSpecialCase) {
  const auto sorted = Sorted({0, -5, 2, -5, 3, -1, -5, 4, 1, 0});
  EXPECT_EQ(ComputeLevelRisk(sorted, 8000, 0).valueAtRisk, 5);  // m = 2
  EXPECT_EQ(ComputeLevelRisk(sorted, 8000, 0).expectedShortfall, 5);
  EXPECT_EQ(ComputeLevelRisk(sorted, 6000, 0).valueAtRisk, 1);  // m = 4
  EXPECT_EQ(ComputeLevelRisk(sorted, 6000, 0).expectedShortfall, 4);
}

TEST(RiskMeasures, VarIntervalRanksAreBinomialQuantiles) {
  // B ~ binomial (D, p): low is the largest rank with P(B < low) <= 2.5 %,
  // high the smallest with P(B >= high) <= 2.5 % (checked against the
  // binomial distribution function of an independent library).
  struct Case {
    std::int64_t scenarios;
    int level;
    std::int64_t low, high;
  } cases[] = {
      {10000, 9900, 81, 121},  // D p = 100: close to 100 -+ 1.96 sqrt(99)
      {20000, 9990, 12, 30},   // D p = 20
      {5000, 9990, 1, 11},     // D p = 5: P(B = 0) = 0.7 % still allows rank 1
      {2000, 9990, 0, 6},      // D p = 2: P(B = 0) = 13.5 %, no rank bounds the loss above
      {100, 9990, 0, 2},       // D p = 0.1
      {10, 5000, 2, 9},
      {1, 9500, 0, 2},         // neither end: the interval is open on both sides
  };
  for (const Case& c : cases) {
    const RankInterval ranks = OrderStatisticRanks(c.scenarios, c.level);
    EXPECT_EQ(ranks.low, c.low) << c.scenarios << " " << c.level;
    EXPECT_EQ(ranks.high, c.high) << c.scenarios << " " << c.level;
  }
}

TEST(RiskMeasures, VarIntervalIsOpenWhereNoScenarioBoundsIt) {
  std::vector<double> sorted;
  for (int k = 1; k <= 10000; ++k) sorted.push_back(-(10001.0 - k));  // loss of rank k is 10001 - k
  const LevelRisk wide = ComputeLevelRisk(sorted, 9900, 0);
  EXPECT_EQ(wide.valueAtRisk, 9901);
  EXPECT_EQ(wide.valueAtRiskInterval.low, 10001 - 121);
  EXPECT_EQ(wide.valueAtRiskInterval.high, 10001 - 81);
  EXPECT_TRUE(wide.reliable);

  // D = 100 at 99.9 %: one tail scenario. No zero-width interval: the VaR
  // interval has no upper end, ES none at all, and the level is unreliable.
  const std::vector<double> few(sorted.begin(), sorted.begin() + 100);
  const LevelRisk thin = ComputeLevelRisk(few, 9990, 0);
  EXPECT_EQ(thin.tailCount, 1);
  EXPECT_FALSE(thin.reliable);
  EXPECT_EQ(thin.valueAtRiskInterval.low, 10001 - 2);
  EXPECT_FALSE(thin.valueAtRiskInterval.high.has_value());
  EXPECT_FALSE(thin.expectedShortfallInterval.low.has_value());
  EXPECT_FALSE(thin.expectedShortfallInterval.high.has_value());
  EXPECT_EQ(UnreliableNote(thin),
            "only 1 tail scenario, too few for VaR and ES to be reliable: they need 20 (20000 scenarios at 99.9 %)");
}

TEST(RiskMeasures, EsIntervalIsSkewedRepeatableAndSeeded) {
  // 2000 scenarios with exponential losses; at 99 % the tail holds 20, and
  // the true ES lies further above the estimate than below it, as the
  // interval must.
  std::vector<double> sorted;
  for (int k = 0; k < 2000; ++k) sorted.push_back(100 * std::log((k + 0.5) / 2000));
  const LevelRisk risk = ComputeLevelRisk(sorted, 9900, BootstrapSeed(7, 9900));
  ASSERT_TRUE(risk.reliable);
  const LossInterval& interval = risk.expectedShortfallInterval;
  ASSERT_TRUE(interval.Bounded());
  EXPECT_LT(*interval.low, risk.expectedShortfall);
  EXPECT_GT(*interval.high - risk.expectedShortfall, risk.expectedShortfall - *interval.low);

  const LevelRisk again = ComputeLevelRisk(sorted, 9900, BootstrapSeed(7, 9900));
  EXPECT_EQ(again.expectedShortfallInterval.low, interval.low);  // the same bits
  EXPECT_EQ(again.expectedShortfallInterval.high, interval.high);
  EXPECT_NE(ComputeLevelRisk(sorted, 9900, BootstrapSeed(8, 9900)).expectedShortfallInterval.high, interval.high);

  // A tail without spread has nothing to resample: [ES, ES], not NaN.
  const LevelRisk flat = ComputeLevelRisk(std::vector<double>(100, -5.0), 8000, 0);
  EXPECT_EQ(flat.expectedShortfallInterval.low, 5);
  EXPECT_EQ(flat.expectedShortfallInterval.high, 5);
}

TEST(RiskMeasures, EsStandardErrorFromTheTailSpreadAndGap) {
  std::vector<double> sorted;
  for (int i = 20; i >= 1; --i) sorted.push_back(-i);
  const LevelRisk risk = ComputeLevelRisk(sorted, 8000, 0);  // tail losses 20, 19, 18, 17
  const double tailVariance = 5.0 / 3.0, gap = 18.5 - 17;
  EXPECT_NEAR(risk.expectedShortfallStandardError, std::sqrt((tailVariance + 0.8 * gap * gap) / 4), 1e-15);
  EXPECT_EQ(ComputeLevelRisk(sorted, 9500, 0).expectedShortfallStandardError, 0);  // one scenario, at VaR
}

TEST(RiskMeasures, MomentsOfThePnl) {
  const PnlMoments moments = ComputeMoments(std::vector<double>{1, 2, 3, 4});
  EXPECT_EQ(moments.mean, 2.5);
  EXPECT_EQ(moments.standardDeviation, std::sqrt(5.0 / 3.0));
  EXPECT_EQ(moments.worst, 1);
  EXPECT_EQ(moments.best, 4);
  EXPECT_EQ(ComputeMoments(std::vector<double>{-3}).standardDeviation, 0);
}

TEST(RiskMeasures, ConvergenceUsesPrefixesOfTheScenarios) {
  std::vector<double> pnl(100);
  for (int s = 0; s < 100; ++s) pnl[s] = s < 50 ? -s : -1000 - s;  // later scenarios are worse
  const auto curve = RunningConvergence(pnl, 9000, 4, 1);
  ASSERT_EQ(curve.size(), 4u);
  EXPECT_EQ(curve[0].scenarios, 25);
  EXPECT_EQ(curve[0].valueAtRisk, 22);  // 3rd worst of 0 ... 24
  EXPECT_EQ(curve[0].expectedShortfall, 23);  // mean of 24, 23, 22
  EXPECT_EQ(curve[1].valueAtRisk, 45);  // 5th worst of 0 ... 49
  EXPECT_EQ(curve[3].scenarios, 100);
  EXPECT_EQ(curve[3].valueAtRisk, 1090);  // 10th worst of all
}

TEST(RiskMeasures, ConvergenceEndsAtTheFinalFiguresAndIntervals) {
  // Each point sorts only the ranks its figures read; the last point must
  // still give exactly what the fully sorted run gives, intervals included.
  std::vector<double> pnl(5000);
  std::uint64_t state = 12345;
  for (double& value : pnl) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    value = -std::pow(1 - u, -0.4) * 100;  // a long loss tail
  }
  std::vector<double> sorted = pnl;
  std::sort(sorted.begin(), sorted.end());
  const LevelRisk final = ComputeLevelRisk(sorted, 9900, 77);
  const auto curve = RunningConvergence(pnl, 9900, 10, 77);
  ASSERT_EQ(curve.size(), 10u);
  const ConvergencePoint& last = curve.back();
  EXPECT_EQ(last.valueAtRisk, final.valueAtRisk);
  EXPECT_EQ(last.expectedShortfall, final.expectedShortfall);
  EXPECT_EQ(last.valueAtRiskInterval.low, final.valueAtRiskInterval.low);
  EXPECT_EQ(last.valueAtRiskInterval.high, final.valueAtRiskInterval.high);
  ASSERT_TRUE(final.expectedShortfallInterval.Bounded());
  EXPECT_EQ(last.expectedShortfallInterval.low, final.expectedShortfallInterval.low);
  EXPECT_EQ(last.expectedShortfallInterval.high, final.expectedShortfallInterval.high);
  // Below the reliable tail count (500 scenarios: 5 at 99 %) no ES interval;
  // from it on one, and on average it narrows as scenarios accumulate.
  EXPECT_FALSE(curve[0].expectedShortfallInterval.low.has_value());
  ASSERT_TRUE(curve[3].expectedShortfallInterval.Bounded());
  const auto width = [](const LossInterval& i) { return *i.high - *i.low; };
  EXPECT_LT(width(last.expectedShortfallInterval), width(curve[3].expectedShortfallInterval));
  EXPECT_LT(width(last.valueAtRiskInterval), width(curve[3].valueAtRiskInterval));
}

}  // namespace
}  // namespace creditsim::analysis
