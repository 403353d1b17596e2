// Plain Monte Carlo against importance sampling on one portfolio.
//
//   importance_study PORTFOLIO_DIR [scenarios=20000] [seeds=30] [truth scenarios=1000000] [shift scale=1] [pilot tail
//   level in basis points=9950] [sectors|all: a direction per sector or one] [refined tail level in basis
//   points=9950, 0 for no refining stage] [first seed=1]
//
// For each seed (1 .. S, or from the first seed given): a plain philox run of D scenarios and an
// importance-sampled one (pilot, shift, run), each scored by the weighted
// estimators (every weight 1 for the plain run). The truth is a plain run of
// T scenarios with a seed of its own. Prints, per level (99.9 %, 99.97 %)
// and figure (VaR, ES): the mean and standard deviation over the seeds of
// each method, the variance ratio, each mean's bias against the truth, how
// often the importance-sampled 95 % interval held the truth (and, for ES,
// how often the delta-method interval ES -+ 1.96 SE would have); then the
// effective sample sizes, the shift and the seconds of each step.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "risk/importance_design.hpp"
#include "risk/weighted_risk.hpp"

namespace {

using namespace creditsim;
using namespace creditsim::analysis;

constexpr int kLevels[] = {9990, 9997};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
  std::vector<double> values;
  double Mean() const {
    double s = 0;
    for (double v : values) s += v;
    return s / static_cast<double>(values.size());
  }
  double Sd() const {
    const double m = Mean();
    double s = 0;
    for (double v : values) s += (v - m) * (v - m);
    return std::sqrt(s / static_cast<double>(values.size() - 1));
  }
  double Median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// A plain run's figures; `seconds` gets the time of its simulation.
WeightedRisk Plain(const SimulationInputs& in, std::int32_t scenarios, std::uint32_t seed, double* seconds = nullptr) {
  SimulationParameters parameters = in.parameters;
  parameters.scenarioCount = scenarios;
  SimulationOptions options;
  options.seed = seed;
  const auto start = std::chrono::steady_clock::now();
  const SimulationResults run = SimulatePortfolioWith(in, parameters, options, {0, 0}, nullptr);
  if (seconds != nullptr) *seconds = Seconds(start);
  const std::vector<double> zeros(run.scenarioPnl.size(), 0.0);
  return ComputeWeightedRisk(run.scenarioPnl, zeros, kLevels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: importance_study PORTFOLIO_DIR [scenarios] [seeds] [truth scenarios] [shift scale] [pilot "
                 "tail level] [sectors|all] [refined tail level] [first seed]\n");
    return 2;
  }
  const std::int32_t scenarios = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int seeds = argc > 3 ? std::atoi(argv[3]) : 30;
  const std::int32_t truthScenarios = argc > 4 ? std::atoi(argv[4]) : 1000000;
  const double scale = argc > 5 ? std::atof(argv[5]) : 1.0;
  const int pilotTail = argc > 6 ? std::atoi(argv[6]) : kPilotTailBasisPoints;
  const bool bySector = argc > 7 && std::string(argv[7]) == "sectors";
  const int refinedTail = argc > 8 ? std::atoi(argv[8]) : kRefinedTailBasisPoints;
  const int firstSeed = argc > 9 ? std::atoi(argv[9]) : 1;
  const Portfolio portfolio = LoadPortfolio(argv[1]);
  SimulationInputs in = BuildSimulationInputs(portfolio, scenarios, 1);
  in.model.generator = Generator::kPhilox;
  std::vector<int> groups;
  if (bySector) {
    std::map<std::string, int> sectors;
    for (const Issuer& issuer : portfolio.issuers) {
      groups.push_back(sectors.emplace(issuer.sector, static_cast<int>(sectors.size())).first->second);
    }
  }

  const WeightedRisk truth = Plain(in, truthScenarios, 987654321u);
  Spread plain[2][2], sampled[2][2], covered[2][2], ess, tailEss[2], narrowing[2][2], deltaCovered[2], plainSeconds,
      figureSeconds, sampledSeconds, designSeconds, ownShocks, refinedTailCount, issuerNorm, spreadShift, market1Shift,
      market2Shift;
  std::map<std::string, int> ownShockCounts;
  for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
    double seconds = 0;
    const WeightedRisk p = Plain(in, scenarios, static_cast<std::uint32_t>(seed), &seconds);
    plainSeconds.values.push_back(seconds);

    auto start = std::chrono::steady_clock::now();
    const ImportanceDesign design = DesignImportanceShift(in, static_cast<std::uint32_t>(seed), Engine::Fast, scale,
                                                          pilotTail, groups, refinedTail);
    designSeconds.values.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    SimulationOptions options;
    options.seed = static_cast<std::uint32_t>(seed);
    const SimulationResults run = SimulatePortfolioWith(in, in.parameters, options, {0, 0}, design.shift);
    sampledSeconds.values.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    const WeightedRisk q =
        ComputeWeightedRisk(run.scenarioPnl, run.scenarioLogWeight, kLevels, static_cast<std::uint32_t>(seed));
    figureSeconds.values.push_back(Seconds(start));

    issuerNorm.values.push_back(design.issuerNorm);
    refinedTailCount.values.push_back(static_cast<double>(design.refinedTailScenarios));
    ownShocks.values.push_back(static_cast<double>(design.ownShockIssuers.size()));
    for (const std::int32_t i : design.ownShockIssuers)
      ++ownShockCounts[portfolio.issuers[static_cast<std::size_t>(i)].id];
    spreadShift.values.push_back(design.systematic[0]);
    market1Shift.values.push_back(design.systematic[1]);
    market2Shift.values.push_back(design.systematic[2]);
    ess.values.push_back(q.effectiveSize);
    for (int l = 0; l < 2; ++l) {
      const WeightedLevelRisk& a = p.levels[l];
      const WeightedLevelRisk& b = q.levels[l];
      const WeightedLevelRisk& t = truth.levels[l];
      plain[l][0].values.push_back(a.valueAtRisk);
      plain[l][1].values.push_back(a.expectedShortfall);
      sampled[l][0].values.push_back(b.valueAtRisk);
      sampled[l][1].values.push_back(b.expectedShortfall);
      covered[l][0].values.push_back(b.varLow <= t.valueAtRisk && t.valueAtRisk <= b.varHigh ? 1 : 0);
      covered[l][1].values.push_back(b.esLow <= t.expectedShortfall && t.expectedShortfall <= b.esHigh ? 1 : 0);
      const double deltaLow = b.expectedShortfall - 1.959963984540054 * b.esStandardError;
      const double deltaHigh = b.expectedShortfall + 1.959963984540054 * b.esStandardError;
      deltaCovered[l].values.push_back(deltaLow <= t.expectedShortfall && t.expectedShortfall <= deltaHigh ? 1 : 0);
      narrowing[l][0].values.push_back(b.varNarrowing);
      narrowing[l][1].values.push_back(b.esNarrowing);
      tailEss[l].values.push_back(b.tailEffectiveSize);
    }
  }
  std::printf("%d seeds, %d scenarios; truth from %d plain scenarios\n\n", seeds, scenarios, truthScenarios);
  std::printf(
      "| level | figure | truth | plain mean | plain sd | IS mean | IS sd | variance ratio | plain bias | IS bias "
      "| IS coverage | median narrowing |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int l = 0; l < 2; ++l) {
    for (int f = 0; f < 2; ++f) {
      const double t = f == 0 ? truth.levels[l].valueAtRisk : truth.levels[l].expectedShortfall;
      const double ratio = plain[l][f].Sd() * plain[l][f].Sd() / (sampled[l][f].Sd() * sampled[l][f].Sd());
      std::printf("| %.2f %% | %s | %.6g | %.6g | %.4g | %.6g | %.4g | %.0f | %+.3g %% | %+.3g %% | %.0f %% | %.1f |\n",
                  kLevels[l] / 100.0, f == 0 ? "VaR" : "ES", t, plain[l][f].Mean(), plain[l][f].Sd(),
                  sampled[l][f].Mean(), sampled[l][f].Sd(), ratio, 100 * (plain[l][f].Mean() / t - 1),
                  100 * (sampled[l][f].Mean() / t - 1), 100 * covered[l][f].Mean(), narrowing[l][f].Median());
    }
  }
  std::printf("\nES coverage of the delta-method interval ES -+ 1.96 SE: %.0f %% (99.9 %%), %.0f %% (99.97 %%)\n",
              100 * deltaCovered[0].Mean(), 100 * deltaCovered[1].Mean());
  std::printf("median ESS %.0f of %d; median tail ESS %.0f (99.9 %%), %.0f (99.97 %%)\n", ess.Median(), scenarios,
              tailEss[0].Median(), tailEss[1].Median());
  std::printf("median shift: issuers %.3f, spread %.3f, market 1 %.3f, market 2 %.3f\n", issuerNorm.Median(),
              spreadShift.Median(), market1Shift.Median(), market2Shift.Median());
  std::printf("median refining stage's tail: %.0f scenarios\n", refinedTailCount.Median());
  std::printf("issuers shifted on their own shock: median %.0f per seed;", ownShocks.Median());
  for (const auto& [id, count] : ownShockCounts) std::printf(" %s in %d", id.c_str(), count);
  std::printf("\n");
  std::printf(
      "median seconds: plain run %.3f, pilot and design %.3f, importance-sampled run %.3f, its weighted figures and "
      "intervals %.3f\n",
      plainSeconds.Median(), designSeconds.Median(), sampledSeconds.Median(), figureSeconds.Median());
  return 0;
}
