// The importance shift chosen from a plain pilot on the sample portfolio:
// the same for the same seed, towards loss (the spread draw up, the
// issuers' part along the default direction), and a run with it weighs
// its scenarios back to the plain model (mean weight 1).
#include "risk/importance_design.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "risk/weighted_risk.hpp"

namespace creditsim::analysis {
namespace {

TEST(ImportanceDesign, SampleShiftIsRepeatableTowardsLossAndWeighsBack) {
  const Portfolio sample = LoadPortfolio(CREDITSIM_TEST_DATA "/../../examples/sample-portfolio");
  SimulationInputs in = BuildSimulationInputs(sample, 3000, 1);
  in.model.generator = Generator::kPhilox;
  const ImportanceDesign design = DesignImportanceShift(in, 5, Engine::Fast);
  const ImportanceDesign again = DesignImportanceShift(in, 5, Engine::Reference);
  EXPECT_EQ(design.pilotScenarios, 3000);
  EXPECT_EQ(design.pilotTailScenarios, 15);
  EXPECT_EQ(design.shift->issuer, again.shift->issuer);
  EXPECT_EQ(design.systematic, again.systematic);
  EXPECT_GT(design.systematic[0], 0.5);
  EXPECT_GT(design.issuerNorm, 0.5);

  SimulationOptions options;
  options.seed = 5;
  const SimulationResults run = SimulatePortfolioWith(in, in.parameters, options, {0, 0}, design.shift);
  ASSERT_EQ(run.scenarioLogWeight.size(), 3000u);
  double weights = 0, squares = 0;
  for (const double logWeight : run.scenarioLogWeight) {
    const double w = std::exp(logWeight);
    weights += w;
    squares += w * w;
  }
  const double mean = weights / 3000;
  EXPECT_NEAR(mean, 1, 4 * std::sqrt((squares / 3000 - mean * mean) / 3000));
}

}  // namespace
}  // namespace creditsim::analysis
