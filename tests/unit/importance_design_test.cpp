// The importance shift chosen from a pilot on the sample portfolio: the same
// for the same seed and either engine, towards loss (the spread draw up,
// the issuers' part along the default directions and the largest issuer's
// own shock), and a run with it weighs its scenarios back to the plain
// model (mean weight 1).
#include "risk/importance_design.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "risk/weighted_risk.hpp"

namespace creditsim::analysis {
namespace {

// With one direction for all issuers and with one per sector.
TEST(ImportanceDesign, SampleShiftIsRepeatableTowardsLossAndWeighsBack) {
  const Portfolio sample = LoadPortfolio(CREDITSIM_TEST_DATA "/../../examples/sample-portfolio");
  SimulationInputs in = BuildSimulationInputs(sample, 3000, 1);
  in.model.generator = Generator::kPhilox;
  std::vector<int> sectors;
  std::map<std::string, int> index;
  for (const Issuer& issuer : sample.issuers) {
    sectors.push_back(index.emplace(issuer.sector, static_cast<int>(index.size())).first->second);
  }
  for (const std::vector<int>& groups : {std::vector<int>{}, sectors}) {
    const ImportanceDesign design = DesignImportanceShift(in, 5, Engine::Fast, 1, kPilotTailBasisPoints, groups);
    const ImportanceDesign again = DesignImportanceShift(in, 5, Engine::Reference, 1, kPilotTailBasisPoints, groups);
    EXPECT_EQ(design.pilotScenarios, 3000);
    EXPECT_EQ(design.pilotTailScenarios, 8);  // 0.5 % of the plain stage's 1 500
    EXPECT_GT(design.refinedTailScenarios, 8);
    // The issuer holding a sixth of the sample's value (CHEM067) is large
    // enough to be shifted on its own shock, towards loss.
    ASSERT_FALSE(design.ownShockIssuers.empty());
    EXPECT_EQ(sample.issuers[static_cast<std::size_t>(design.ownShockIssuers.front())].id, "AUTO049");
    EXPECT_LT(design.shift->issuer[66], -0.5);
    EXPECT_EQ(sample.issuers[66].id, "CHEM067");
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
    EXPECT_NEAR(mean, 1, 4 * std::sqrt((squares / 3000 - mean * mean) / 3000)) << groups.size();
  }
}

// Runs shorter than the pilot: the pilot is the run's length, split between
// its stages, and a run of one or two scenarios still gets a finite shift.
TEST(ImportanceDesign, ShortRunsGetAFiniteShift) {
  const Portfolio sample = LoadPortfolio(CREDITSIM_TEST_DATA "/../../examples/sample-portfolio");
  for (const std::int32_t scenarios : {1, 2, 40}) {
    SimulationInputs in = BuildSimulationInputs(sample, scenarios, 1);
    in.model.generator = Generator::kPhilox;
    const ImportanceDesign design = DesignImportanceShift(in, 3, Engine::Fast);
    EXPECT_EQ(design.pilotScenarios, scenarios);
    for (const double m : design.shift->issuer) ASSERT_TRUE(std::isfinite(m)) << scenarios;
    for (const double m : design.systematic) EXPECT_TRUE(std::isfinite(m)) << scenarios;
  }
}

}  // namespace
}  // namespace creditsim::analysis
