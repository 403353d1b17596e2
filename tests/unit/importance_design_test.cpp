// The importance mixture chosen from a pilot on the sample portfolio: the
// same for the same seed and either engine, towards loss (the spread draw
// up, the issuers' part along the default directions), a component per large
// issuer whose own shock sits at its design point (the mean of its
// correlated shock at the threshold of a two-grade fall), and a run with it
// weighs its scenarios back to the plain model (mean weight 1).
#include "risk/importance_design.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "risk/importance_regimes.hpp"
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
    ImportanceDesignOptions variant;
    variant.issuerGroups = groups;
    const ImportanceDesign design = DesignImportanceShift(in, 5, Engine::Fast, variant);
    const ImportanceDesign again = DesignImportanceShift(in, 5, Engine::Reference, variant);
    EXPECT_EQ(design.pilotScenarios, 3000);
    EXPECT_EQ(design.pilotTailScenarios, 8);  // 0.5 % of the plain stage's 1 500
    EXPECT_GT(design.refinedTailScenarios, 8);
    // The issuers holding a sixth of the sample's value (CHEM067) and the
    // next largest are large enough for components of their own.
    ASSERT_EQ(design.ownShockIssuers.size(), 3u);
    EXPECT_EQ(sample.issuers[static_cast<std::size_t>(design.ownShockIssuers.front())].id, "AUTO049");
    EXPECT_EQ(sample.issuers[66].id, "CHEM067");
    const ImportanceShift& shift = *design.shift;
    EXPECT_EQ(shift.components[0].offsets.size(), 0u);
    const std::vector<LargeIssuer> large = LargeIssuersOf(in, design.ownShockIssuers);
    const std::size_t n = sample.issuers.size();
    double shares = 0;
    int ownComponents = 0;
    for (const ImportanceComponent& component : shift.components) {
      shares += component.share;
      if (component.offsets.empty()) continue;
      ++ownComponents;
      // The design point: the own shock (less its scale) and the others'
      // shifts put the mean of Z at the fall threshold. For CHEM067, whose
      // regime is most of the tail, the others' shifts are the systematic
      // direction's and a move along the rest of its row, which pushes that
      // rest further down than the direction alone (a regime of fewer than
      // kMinimumRegimeSize scenarios keeps the direction's).
      const auto j = static_cast<std::size_t>(component.offsets.back().first);
      double z = in.factor[j * n + j] * component.issuer[j] / variant.ownShockScale;
      double directionOnly = 0;
      for (std::size_t k = j + 1; k < n; ++k) {
        z += in.factor[j * n + k] * component.issuer[k];
        directionOnly += in.factor[j * n + k] * component.scale * shift.direction[k];
      }
      if (j == 66) {
        EXPECT_EQ(component.moves.size(), 1u);
        EXPECT_LT(z - in.factor[j * n + j] * component.issuer[j] / variant.ownShockScale, directionOnly - 0.1);
      }
      const auto issuer = std::find_if(large.begin(), large.end(),
                                       [&](const LargeIssuer& l) { return static_cast<std::size_t>(l.issuer) == j; });
      ASSERT_NE(issuer, large.end());
      EXPECT_NEAR(z, issuer->fallThreshold, 1e-9);
      EXPECT_LT(component.issuer[j], -1.2);
    }
    EXPECT_EQ(ownComponents,
              static_cast<int>(shift.components.size()) -
                  static_cast<int>(variant.systematicLevels.size() > 0 ? variant.systematicLevels.size() : 1));
    EXPECT_NEAR(shares, kShiftedShare, 1e-12);
    EXPECT_EQ(design.shift->components.size(), again.shift->components.size());
    for (std::size_t k = 0; k < shift.components.size(); ++k) {
      EXPECT_EQ(shift.components[k].issuer, again.shift->components[k].issuer);
      EXPECT_EQ(shift.components[k].share, again.shift->components[k].share);
    }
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
    for (const double m : design.shift->components[0].issuer) ASSERT_TRUE(std::isfinite(m)) << scenarios;
    for (const double m : design.systematic) EXPECT_TRUE(std::isfinite(m)) << scenarios;
  }
}

}  // namespace
}  // namespace creditsim::analysis
