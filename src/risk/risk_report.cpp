/*
 * Builds the run's risk report from the simulated P&L of every scenario and formats the notes that
 * go with it. An importance-sampled run hands every figure to the weighted path and returns early.
 * Otherwise one ascending copy of the P&Ls feeds each confidence level's VaR, ES and intervals,
 * the loss percentiles and the economic capital, while the convergence curve reads the scenarios
 * in their simulated order. Contributions come from the tail store per level, and the headline
 * level, breakdowns and largest contributors read the report as it is filled in.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "creditsim/risk.hpp"
#include "risk/contributions.hpp"
#include "risk/risk_measures.hpp"
#include "risk/tail_bootstrap.hpp"
#include "risk/weighted_report.hpp"

namespace creditsim::analysis {
namespace {

// The number of prefix sizes on the convergence curve, for both the weighted and the plain path.
constexpr int kConvergencePoints = 40;
// The loss distribution's percentiles the report tabulates, where the
// scenarios reach them.
constexpr std::array<int, 8> kLossPercentiles = {5000, 7500, 9000, 9500, 9900, 9950, 9990, 9997};

// Only percentiles whose tail D (1 - q) holds a whole scenario: beyond that
// the order statistic would be the worst scenario whatever q.
std::vector<LossPercentile> Percentiles(std::span<const double> sortedPnl) {
  std::vector<LossPercentile> table;
  const auto scenarios = static_cast<std::int64_t>(sortedPnl.size());
  for (int q : kLossPercentiles) {
    // Skips q when D (1 - q) < 1: with D = 1000, 99.9 % is kept (tail exactly 1) and 99.97 % is
    // dropped.
    if (scenarios * (10000 - q) < 10000) continue;
    const std::int64_t m = TailCount(scenarios, q);
    table.push_back({q, m, -sortedPnl[static_cast<std::size_t>(m - 1)]});
  }
  return table;
}

}  // namespace

std::string LevelName(int levelBasisPoints) {
  std::string text = std::to_string(levelBasisPoints / 100);
  if (levelBasisPoints % 100 != 0) {
    // Adding 100 keeps a leading zero in the two fraction digits, and a trailing zero is then
    // dropped: 9950 gives "99.5 %", 9907 gives "99.07 %", 9900 gives "99 %".
    std::string fraction = std::to_string(levelBasisPoints % 100 + 100).substr(1);
    if (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " %";
}

RiskReport BuildRiskReport(const Portfolio& portfolio, const SimulationInputs& inputs,
                           const SimulationResults& results, const RunFacts& facts) {
  RiskReport report;
  report.run = facts;
  report.issuers = inputs.issuerCount;
  report.assets = inputs.assetCount;
  for (const Asset& asset : portfolio.assets) report.portfolioValue += asset.value;
  report.nonFiniteScenarios =
      std::count_if(results.scenarioPnl.begin(), results.scenarioPnl.end(), [](double pnl) { return !std::isfinite(pnl); });
  report.moments = ComputeMoments(results.scenarioPnl);
  // The weighted path fills the levels, contributions and curve itself, so breakdowns are its only
  // step left.
  if (!results.scenarioLogWeight.empty()) {
    // Sampled by importance: every figure counts a scenario by its weight.
    FillWeightedFigures(report, results.scenarioPnl, results.scenarioLogWeight, kLossPercentiles,
                        kConvergencePoints, facts.seed);
    report.breakdowns = ComputeBreakdowns(portfolio, report);
    return report;
  }
  report.sortedPnl = results.scenarioPnl;
  std::sort(report.sortedPnl.begin(), report.sortedPnl.end());
  const TailView tail{inputs.parameters.tailSize, inputs.assetCount, results.tailPnl, results.tailAssetPnl,
                      results.tailRestPnl};
  for (int level : kConfidenceLevels) {
    // Each level gets its own bootstrap seed, so its ES interval does not change when other levels
    // are added.
    report.levels.push_back(ComputeLevelRisk(report.sortedPnl, level, BootstrapSeed(facts.seed, level)));
    report.contributions.push_back(
        ComputeContributions(tail, facts.scenariosRun, level, report.levels.back().valueAtRisk));
  }
  // The headline depends on contributions, so it must follow the loop.
  report.headline = HeadlineLevel(report.contributions);
  for (const LevelRisk& level : report.levels)
    report.economicCapital.push_back(level.valueAtRisk + report.moments.mean);
  report.percentiles = Percentiles(report.sortedPnl);
  // Given the unsorted P&Ls because each point takes the first n scenarios in run order.
  report.convergence = RunningConvergence(results.scenarioPnl, report.convergenceLevel, kConvergencePoints,
                                          BootstrapSeed(facts.seed, report.convergenceLevel));
  report.breakdowns = ComputeBreakdowns(portfolio, report);
  return report;
}

std::string NonFiniteNote(const RiskReport& report) {
  return std::to_string(report.nonFiniteScenarios) + " of " + std::to_string(report.run.scenariosRun) +
         " scenarios have a P&L that is not a finite number; figures computed from them are not numbers either";
}

std::string UnreliableNote(const LevelRisk& level) {
  if (level.weighted) {
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", level.tailEffectiveSize);
    return "the tail's effective sample size is " + std::string(size) + " (" +
           std::to_string(level.tailCount) + " weighted tail scenarios), too few for VaR and ES to be reliable: they "
           "need " + std::to_string(kReliableTailCount) + "; run more scenarios";
  }
  // The fewest scenarios whose tail at this level holds the reliable count.
  const std::int64_t tailBasisPoints = 10000 - level.levelBasisPoints;
  // Integer ceiling of the reliable count times 10000 over the tail's basis points: at 99 % the
  // tail is 100 basis points, so 100 scenarios per required tail scenario.
  const std::int64_t needed = (kReliableTailCount * 10000 + tailBasisPoints - 1) / tailBasisPoints;
  return "only " + std::to_string(level.tailCount) + " tail scenario" + (level.tailCount == 1 ? "" : "s") +
         ", too few for VaR and ES to be reliable: they need " + std::to_string(kReliableTailCount) + " (" +
         std::to_string(needed) + " scenarios at " + LevelName(level.levelBasisPoints) + ")";
}

std::vector<std::size_t> LargestContributors(const RiskReport& report, std::size_t count) {
  if (!report.headline) return {};
  // Ranks by ES contribution at the headline level only, with no headline giving an empty list.
  const std::vector<double>& shares = report.contributions[*report.headline].expectedShortfall;
  std::vector<std::size_t> order(shares.size());
  std::iota(order.begin(), order.end(), 0);
  const std::size_t shown = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [&](std::size_t a, std::size_t b) { return shares[a] > shares[b] || (shares[a] == shares[b] && a < b); });
  order.resize(shown);
  return order;
}

}  // namespace creditsim::analysis
