// The conversions a portfolio's reader makes from its files: a transition
// matrix to rating thresholds, a maturity to its place on the tenor grid,
// and the check that a correlation matrix can be factored.
#include <gtest/gtest.h>

#include <vector>

#include "creditsim/portfolio.hpp"
#include "portfolio/migration_table.hpp"
#include "portfolio/spread_curves.hpp"

namespace creditsim::analysis {
namespace {

TEST(TransitionToThresholds, SumsFromDefaultUpwardsInOrder) {
  std::vector<TransitionRow> rows(7, TransitionRow{1, 0, 0, 0, 0, 0, 0, 0});
  rows[3] = {0.0002, 0.0033, 0.0595, 0.8693, 0.0530, 0.0117, 0.0012, 0.0018};  // BBB
  const auto t = ThresholdsFromTransition(rows);
  const auto at = [&](int r, int k) { return t[(k - 1) * 7 + (r - 1)]; };
  // T(r, k) = P(worse than k), accumulated from default upwards, each sum
  // rounded in that order: k = 7 holds D, k = 6 adds CCC, ... k = 1 adds AA.
  const double worse[] = {0.0018, 0.0012, 0.0117, 0.0530, 0.8693, 0.0595, 0.0033};  // D, CCC, ..., AA
  double expected = 0;
  for (int k = 7; k >= 1; --k) {
    expected = k == 7 ? worse[0] : expected + worse[7 - k];
    EXPECT_EQ(at(4, k), expected) << "k = " << k;
  }
  EXPECT_NEAR(at(4, 4), 0.0677, 1e-15);  // BB + B + CCC + D
  EXPECT_NEAR(at(4, 1), 0.9998, 1e-15);  // everything but AAA
  // A grade that always stays: nothing is worse than AAA for AAA... only
  // the grades below it, which are all zero.
  EXPECT_EQ(at(1, 1), 0.0);
}

TEST(MaturityOnTenorGrid, GridPointsAndBetween) {
  const std::vector<double> grid = {1, 2, 3, 5, 7, 10, 30};
  struct Case {
    double maturity;
    int low, high;
    double weight;
  } cases[] = {{1, 0, 0, 0},   {5, 3, 3, 0},       {30, 6, 6, 0},       {4, 2, 3, 0.5},
               {1.5, 0, 1, 0.5}, {20, 5, 6, 0.5}, {8, 4, 5, 1.0 / 3.0}, {29.99, 5, 6, (29.99 - 10) / 20}};
  for (const Case& c : cases) {
    const auto position = LocateMaturity(grid, c.maturity);
    ASSERT_TRUE(position) << c.maturity;
    EXPECT_EQ(position->low, c.low) << c.maturity;
    EXPECT_EQ(position->high, c.high) << c.maturity;
    EXPECT_EQ(position->weight, c.weight) << c.maturity;
  }
  for (double outside : {0.5, 0.999, 30.01, -1.0}) EXPECT_FALSE(LocateMaturity(grid, outside)) << outside;
}

// The check is the run's own factorisation, which works from the last issuer
// to the first: the issuer named is the first there without a usable pivot.
TEST(CorrelationCheck, NamesTheIssuerWhereTheFactorisationFails) {
  EXPECT_FALSE(FirstNonPositivePivot({1, 0.5, 0.5, 1}, 2));
  EXPECT_EQ(FirstNonPositivePivot({1, 1, 1, 1}, 2), 0u);  // singular
  EXPECT_EQ(FirstNonPositivePivot({1, 0, 0, 0, 1, 1, 0, 1, 1}, 3), 1u);  // the last two the same
  EXPECT_EQ(FirstNonPositivePivot({1, 0, 0, 0, 1, 1 - 5e-14, 0, 1 - 5e-14, 1}, 3), 1u);  // a pivot of 1e-13
  // Pairwise fine, jointly impossible: x and y close to z but opposed.
  EXPECT_EQ(FirstNonPositivePivot({1, -0.9, 0.9, -0.9, 1, 0.9, 0.9, 0.9, 1}, 3), 0u);
}

}  // namespace
}  // namespace creditsim::analysis
