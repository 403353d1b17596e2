#include "risk/scenario_replay.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "interface/observed_run.hpp"
#include "portfolio/model_settings.hpp"
#include "risk/contributions.hpp"
#include "risk/migration_check.hpp"
#include "risk/replay_tally.hpp"
#include "risk/weighted_tail.hpp"

namespace creditsim::analysis {
namespace {

TailMembership MembershipOf(int level, std::int64_t m, std::span<const double> sortedPnl,
                            std::span<const double> scenarioPnl) {
  TailMembership member{level, m, sortedPnl[static_cast<std::size_t>(m - 1)], 0};
  const auto below = std::lower_bound(sortedPnl.begin(), sortedPnl.end(), member.threshold) - sortedPnl.begin();
  std::int64_t tiedNeeded = m - below;
  for (auto s = static_cast<std::int64_t>(scenarioPnl.size()) - 1; s >= 0 && tiedNeeded > 0; --s) {
    if (scenarioPnl[static_cast<std::size_t>(s)] == member.threshold) {
      member.firstTied = s;
      --tiedNeeded;
    }
  }
  return member;
}

PositionCauses CausesOf(const SimulationInputs& inputs) {
  PositionCauses causes;
  causes.creditByIssuer.resize(static_cast<std::size_t>(inputs.issuerCount));
  for (std::size_t a = 0; a < static_cast<std::size_t>(inputs.assetCount); ++a) {
    if (inputs.assetKind[a] == kMarket1Kind || inputs.assetKind[a] == kMarket2Kind) {
      causes.market.push_back(a);
    } else {
      causes.creditByIssuer[static_cast<std::size_t>(inputs.assetIssuer[a])].push_back(a);
    }
  }
  return causes;
}

// Sums of P&L by cause as losses: minus the mean over D scenarios, and
// minus each level's mean over its m worst (its weighted tail's sum over
// D p: `tailDivisors`). Without tails (a P&L that is not a number leaves no
// order to find them by) the levels' parts are NaN.
LossSplit SplitOfLoss(const LossParts& allScenarios, double scenarios, const std::vector<LossParts>& tails,
                      const std::vector<LevelRisk>& levels, const std::vector<double>& tailDivisors) {
  const auto loss = [](const LossParts& sum, double count) {
    return LossParts{-(sum.defaults / count), -(sum.migration / count), -(sum.market / count)};
  };
  LossSplit split;
  split.available = true;
  split.expectedLoss = loss(allScenarios, scenarios);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    if (tails.size() == levels.size()) {
      split.expectedShortfall.push_back(loss(tails[l], tailDivisors[l]));
    } else {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      split.expectedShortfall.push_back({nan, nan, nan});
    }
  }
  return split;
}

// A level's contributions from each asset's P&L summed over its weighted
// tail: -(sum / D p) each, adding up to the weighted ES; no marginal VaR
// (the tail store keeps no weights to find the quantile without an asset).
LevelContributions WeightedContributions(std::span<const double> assetSums, const WeightedTail& tail,
                                         std::int64_t tailCount) {
  LevelContributions result;
  result.levelBasisPoints = tail.levelBasisPoints;
  result.tailCount = tailCount;
  result.available = true;
  result.expectedShortfall.assign(assetSums.size(), 0.0);
  result.marginalVar.assign(assetSums.size(), std::nullopt);
  for (std::size_t a = 0; a < assetSums.size(); ++a) {
    result.expectedShortfall[a] = -(assetSums[a] / tail.target);
    result.expectedShortfallTotal += result.expectedShortfall[a];
  }
  return result;
}

[[noreturn]] void ReplayDiffers(const std::string& why) {
  throw AnalysisError(
      AnalysisError::Kind::kFailure,
      "the second run of the scenarios, for the contributions and the migration check, " + why + "; nothing written");
}

}  // namespace

void CompleteFromReplay(RiskReport& report, const SimulationInputs& inputs, SimulationOptions options,
                        const ShardingOptions& sharding, std::span<const double> scenarioPnl,
                        const ReplayWeights& weights) {
  if (report.run.cancelled || scenarioPnl.empty()) return;
  const bool weighted = weights.shift != nullptr;
  std::vector<WeightedTail> weightedTails;
  if (weighted && report.nonFiniteScenarios == 0) {
    weightedTails = WeightedTails(scenarioPnl, weights.logWeights, kConfidenceLevels);
  }
  const auto assets = static_cast<std::size_t>(inputs.assetCount);
  // Every level's tail, for its loss split; the per-asset sums only for
  // the levels whose contributions the tail store does not give.
  std::vector<TailMembership> levels;
  std::vector<char> levelNeedsAssets;
  std::vector<std::size_t> levelIndex;  // into report.contributions
  if (report.nonFiniteScenarios == 0) {
    for (std::size_t i = 0; i < report.contributions.size(); ++i) {
      const LevelContributions& level = report.contributions[i];
      if (weighted) {
        levels.push_back({level.levelBasisPoints, 0, 0, 0, &weightedTails[i]});
      } else {
        levels.push_back(MembershipOf(level.levelBasisPoints, level.tailCount, report.sortedPnl, scenarioPnl));
      }
      levelNeedsAssets.push_back(level.available ? 0 : 1);
      levelIndex.push_back(i);
    }
  }
  const PositionCauses causes = CausesOf(inputs);

  // The first run's inputs, its own output arrays and the smallest tail:
  // the tail store draws nothing, so its size changes no scenario.
  const std::int32_t scenarios = report.run.scenariosRun;
  const auto n = static_cast<std::size_t>(inputs.issuerCount);
  constexpr double kEmpty = std::numeric_limits<double>::infinity();
  std::vector<double> percentile(n), shock(n), newSpread(assets), assetPnl(assets), restPnl(assets);
  std::vector<std::int16_t> newRating(n), tailRating(n);
  std::vector<double> pnl(static_cast<std::size_t>(scenarios)), tailPnl(1, kEmpty), tailAssetPnl(assets),
      tailMultiplier(1), tailRestPnl(assets, kEmpty);
  const SimulationArrays arrays{inputs.factor,
                                percentile,
                                shock,
                                inputs.issuerRating,
                                inputs.migrationThreshold,
                                newRating,
                                inputs.assetIssuer,
                                inputs.assetFace,
                                inputs.assetValue,
                                inputs.spreadTable,
                                inputs.assetTenorLow,
                                inputs.assetTenorHigh,
                                inputs.assetTenorWeight,
                                inputs.assetDuration,
                                inputs.assetKind,
                                inputs.assetSpread,
                                newSpread,
                                assetPnl,
                                tailPnl,
                                tailAssetPnl,
                                tailRating,
                                tailMultiplier,
                                pnl,
                                restPnl,
                                tailRestPnl};
  SimulationParameters parameters = inputs.parameters;
  parameters.scenarioCount = scenarios;
  parameters.tailSize = 1;
  options.seed = report.run.seed;

  // Each shard sums its own scenarios, so the sums depend on how the run is
  // sharded. The 15-bit generator's scenarios depend on it too, so its
  // replay is sharded as the first run was; the counter-based generator's
  // do not, and its replay always runs as one sequence, which the
  // simulation shards by the run's sizes alone: the same sums for every
  // shard and thread count of the first run.
  const ShardingOptions replaySharding =
      inputs.model.generator == Generator::kPhilox ? ShardingOptions{0, sharding.threads} : sharding;
  ReplayObserver observer(levels, levelNeedsAssets, scenarioPnl, weighted ? weights.logWeights : std::span<const double>{},
                          inputs.issuerRating, causes, assets);
  ModelOptions model = ModelOptionsOf(inputs.model);
  model.importance = weights.shift;
  const SimulationOutcome outcome = SimulateWithModel(arrays, parameters, options, replaySharding, model, &observer);
  if (outcome.cancelled) return;
  if (outcome.scenariosRun != scenarios)
    ReplayDiffers("stopped after " + std::to_string(outcome.scenariosRun) + " of " + std::to_string(scenarios) +
                  " scenarios");

  std::vector<std::vector<double>> sums(levels.size(), std::vector<double>(assets, 0.0));
  std::vector<std::int64_t> members(levels.size(), 0);
  std::vector<double> allScenarioSums(assets, 0.0);
  LossParts allScenarioParts;
  std::vector<LossParts> tailParts(levels.size());
  MigrationCounts migrations{};
  WeightedMigrationCounts weightedMigrations{};
  std::int64_t seen = 0;
  for (const auto& [shard, tally] : observer.Tallies()) {
    if (tally->differs_) ReplayDiffers("gave a P&L the first run did not");
    seen += tally->scenarios_;
    for (std::size_t a = 0; a < assets; ++a) allScenarioSums[a] += tally->allScenarioSums_[a];
    AddParts(allScenarioParts, tally->allScenarioParts_);
    for (std::size_t l = 0; l < levels.size(); ++l) {
      if (levelNeedsAssets[l]) {
        for (std::size_t a = 0; a < assets; ++a) sums[l][a] += tally->sums_[l * assets + a];
      }
      members[l] += tally->members_[l];
      AddParts(tailParts[l], tally->tailParts_[l]);
    }
    for (std::size_t r = 0; r < 7; ++r) {
      for (std::size_t k = 0; k < 8; ++k) {
        migrations[r][k] += tally->migrations_[r][k];
        weightedMigrations[r][k] += tally->weightedMigrations_[r][k];
      }
    }
  }
  if (seen != scenarios)
    ReplayDiffers("saw " + std::to_string(seen) + " of " + std::to_string(scenarios) + " scenarios");
  for (std::size_t l = 0; l < levels.size(); ++l) {
    if (weighted) {
      const WeightedTail& tail = *levels[l].weighted;
      if (members[l] != static_cast<std::int64_t>(tail.members.size())) ReplayDiffers("found a different tail");
      report.contributions[levelIndex[l]] = WeightedContributions(sums[l], tail, report.levels[levelIndex[l]].tailCount);
      continue;
    }
    if (members[l] != levels[l].tailCount) ReplayDiffers("found a different tail");
    if (!levelNeedsAssets[l]) continue;
    report.contributions[levelIndex[l]] =
        ContributionsFromSums(sums[l], levels[l].levelBasisPoints, levels[l].tailCount);
  }
  const auto d = static_cast<double>(scenarios);
  report.positionExpectedLoss.assign(assets, 0.0);
  for (std::size_t a = 0; a < assets; ++a) report.positionExpectedLoss[a] = -(allScenarioSums[a] / d);
  std::vector<double> tailDivisors;
  for (std::size_t l = 0; l < levels.size(); ++l) {
    tailDivisors.push_back(weighted ? levels[l].weighted->target : static_cast<double>(levels[l].tailCount));
  }
  report.split = SplitOfLoss(allScenarioParts, d, tailParts, report.levels, tailDivisors);
  report.headline = HeadlineLevel(report.contributions);
  report.migration = weighted ? WeightedMigrationCheckOf(inputs, migrations, weightedMigrations, scenarios)
                              : MigrationCheckOf(inputs, migrations, scenarios);
}

}  // namespace creditsim::analysis
