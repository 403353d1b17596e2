// The weighted estimators of an importance-sampled run: with every weight 1
// they are the plain figures, weights count as the scenarios' shares, and
// on a shifted normal sample they find the normal's VaR and ES within their
// own standard errors, narrowed against plain sampling.
#include "risk/weighted_risk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "creditsim/risk.hpp"
#include "risk/risk_measures.hpp"

namespace creditsim::analysis {
namespace {

TEST(WeightedRisk, EqualWeightsGiveThePlainFigures) {
  std::mt19937_64 engine(7);
  std::student_t_distribution<double> draw(4);
  std::vector<double> pnl(4000);
  for (double& v : pnl) v = draw(engine);
  const std::vector<double> zeros(pnl.size(), 0.0);
  const int levels[] = {9900, 9975, 9990};  // tails of 40, 10 and 4 scenarios
  const WeightedRisk risk = ComputeWeightedRisk(pnl, zeros, levels);
  std::vector<double> sorted = pnl;
  std::sort(sorted.begin(), sorted.end());
  const PnlMoments moments = ComputeMoments(pnl);
  EXPECT_NEAR(risk.mean, moments.mean, 1e-12);
  EXPECT_EQ(risk.effectiveSize, 4000);
  EXPECT_EQ(risk.meanWeight, 1);
  for (std::size_t l = 0; l < 3; ++l) {
    const LevelRisk plain = ComputeLevelRisk(sorted, levels[l], 0);
    const WeightedLevelRisk& weighted = risk.levels[l];
    EXPECT_EQ(weighted.valueAtRisk, plain.valueAtRisk) << levels[l];
    EXPECT_EQ(weighted.expectedShortfall, plain.expectedShortfall) << levels[l];
    EXPECT_NEAR(weighted.esNarrowing, 1, 1e-9) << levels[l];
    EXPECT_NEAR(weighted.varNarrowing, 1, 1e-9) << levels[l];
    EXPECT_LE(weighted.varLow, weighted.valueAtRisk);
    EXPECT_GE(weighted.varHigh, weighted.valueAtRisk);
  }
}

// Losses 10, 8, 6, 4 with weights 0.5, 1, 2, 1 among ten scenarios: at
// 80 % (D p = 2) the cumulative weight 0.5, 1.5, 3.5 reaches 2 at the loss
// of 6, and ES takes all of 10 and 8 and half a unit of 6.
TEST(WeightedRisk, WeightsCountAsShares) {
  const std::vector<double> pnl = {0, -8, 0, -10, -4, 0, -6, 0, 0, 0};
  std::vector<double> logWeights(10, 0.0);
  logWeights[3] = std::log(0.5);
  logWeights[6] = std::log(2.0);
  const int levels[] = {8000};
  const WeightedLevelRisk risk = ComputeWeightedRisk(pnl, logWeights, levels).levels[0];
  EXPECT_EQ(risk.valueAtRisk, 6);
  EXPECT_NEAR(risk.expectedShortfall, (0.5 * 10 + 8 + 0.5 * 6) / 2, 1e-12);
  EXPECT_EQ(risk.tailScenarios, 3);
  EXPECT_NEAR(risk.tailEffectiveSize, 3.5 * 3.5 / (0.25 + 1 + 4), 1e-12);
}

// Losses drawn from N(3, 1) and weighted back to N(0, 1): VaR and ES at
// 99.9 % are the standard normal's within 4 of their own standard errors,
// and far more precise than a plain sample's.
TEST(WeightedRisk, ShiftedNormalSampleFindsTheNormalsTail) {
  constexpr double kShift = 3;
  std::mt19937_64 engine(11);
  std::normal_distribution<double> normal;
  std::vector<double> pnl(20000), logWeights(20000);
  for (std::size_t s = 0; s < pnl.size(); ++s) {
    const double x = normal(engine) + kShift;
    pnl[s] = -x;
    logWeights[s] = -kShift * x + kShift * kShift / 2;
  }
  const int levels[] = {9990};
  const WeightedLevelRisk risk = ComputeWeightedRisk(pnl, logWeights, levels).levels[0];
  const double var = 3.090232306167813;
  const double es = std::exp(-var * var / 2) / std::sqrt(2 * M_PI) / 0.001;
  EXPECT_NEAR(risk.expectedShortfall, es, 4 * risk.esStandardError);
  EXPECT_LT(risk.esStandardError, 0.01);
  EXPECT_LE(risk.varLow, var + 0.02);
  EXPECT_GE(risk.varHigh, var - 0.02);
  EXPECT_GT(risk.esNarrowing, 5);
  EXPECT_GT(risk.varNarrowing, 5);
}

// The ES interval of runs drawn from the defensive mixture of a shifted and
// a plain normal (weights by the balance heuristic, as the engines give
// them): it holds the normal's ES in about 95 % of 100 runs, the same run
// gives the same bits, and a run of equal weights gets an interval around
// its ES.
TEST(WeightedRisk, EsIntervalCoversAndRepeats) {
  constexpr double kShift = 3, kShare = 0.9;
  const double var = 3.090232306167813;
  const double es = std::exp(-var * var / 2) / std::sqrt(2 * M_PI) / 0.001;
  const int levels[] = {9990};
  std::mt19937_64 engine(5);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  int covered = 0;
  constexpr int kRuns = 100;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<double> pnl(2000), logWeights(2000);
    for (std::size_t s = 0; s < pnl.size(); ++s) {
      const double x = normal(engine) + (uniform(engine) < kShare ? kShift : 0);
      pnl[s] = -x;
      logWeights[s] = -std::log(kShare * std::exp(kShift * x - kShift * kShift / 2) + 1 - kShare);
    }
    const WeightedLevelRisk risk = ComputeWeightedRisk(pnl, logWeights, levels, 9).levels[0];
    if (risk.esLow <= es && es <= risk.esHigh) ++covered;
    if (run == 0) {
      const WeightedLevelRisk again = ComputeWeightedRisk(pnl, logWeights, levels, 9).levels[0];
      EXPECT_EQ(again.esLow, risk.esLow);
      EXPECT_EQ(again.esHigh, risk.esHigh);
      EXPECT_LT(risk.esLow, risk.expectedShortfall);
      EXPECT_GT(risk.esHigh, risk.expectedShortfall);
    }
  }
  EXPECT_GE(covered, 89);  // 95 % of 100 is 95, with a standard deviation of 2.2
  EXPECT_LE(covered, 99);

  std::vector<double> pnl(4000);
  for (double& v : pnl) v = -normal(engine);
  const WeightedLevelRisk plain = ComputeWeightedRisk(pnl, std::vector<double>(4000, 0.0), levels, 3).levels[0];
  EXPECT_LT(plain.esLow, plain.expectedShortfall);
  EXPECT_GT(plain.esHigh, plain.expectedShortfall);
}

}  // namespace
}  // namespace creditsim::analysis
