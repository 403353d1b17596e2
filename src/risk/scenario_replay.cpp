#include "risk/scenario_replay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interface/observed_run.hpp"
#include "portfolio/model_settings.hpp"
#include "risk/contributions.hpp"
#include "risk/migration_check.hpp"
#include "risk/weighted_tail.hpp"

namespace creditsim::analysis {
namespace {

// The m worst scenarios of one level: P&L below `threshold`, or equal to it
// from scenario `firstTied` on; in an importance-sampled run, the members
// of `weighted` with their weights.
struct TailMembership {
  int levelBasisPoints = 0;
  std::int64_t tailCount = 0;
  double threshold = 0;
  std::int64_t firstTied = 0;
  const WeightedTail* weighted = nullptr;
  bool Holds(std::int64_t s, double pnl) const { return pnl < threshold || (pnl == threshold && s >= firstTied); }
};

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

// Which positions make up the default and market parts of a scenario's
// loss: each issuer's credit positions, and the market-factor positions,
// in asset order.
struct PositionCauses {
  std::vector<std::vector<std::size_t>> creditByIssuer;
  std::vector<std::size_t> market;
};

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

// sums[a] += values[a] for every a: independent sums, each in its own order,
// written four at a time so that the compiler adds them side by side in
// vector registers (a plain loop stays scalar at -O2).
void AddElementwise(double* __restrict sums, const double* __restrict values, std::size_t count) {
  std::size_t a = 0;
  for (; a + 4 <= count; a += 4) {
    sums[a] += values[a];
    sums[a + 1] += values[a + 1];
    sums[a + 2] += values[a + 2];
    sums[a + 3] += values[a + 3];
  }
  for (; a < count; ++a) sums[a] += values[a];
}

// sums[a] += factor * values[a] for every a, as AddElementwise.
void AddScaled(double* __restrict sums, const double* __restrict values, double factor, std::size_t count) {
  std::size_t a = 0;
  for (; a + 4 <= count; a += 4) {
    sums[a] += factor * values[a];
    sums[a + 1] += factor * values[a + 1];
    sums[a + 2] += factor * values[a + 2];
    sums[a + 3] += factor * values[a + 3];
  }
  for (; a < count; ++a) sums[a] += factor * values[a];
}

void AddParts(LossParts& to, const LossParts& from) {
  to.defaults += from.defaults;
  to.migration += from.migration;
  to.market += from.market;
}

LossParts Scaled(const LossParts& parts, double factor) {
  return {factor * parts.defaults, factor * parts.migration, factor * parts.market};
}

// One shard's (or a single sequence's) sums and counts, in its scenario order.
class ShardTally final : public ScenarioObserver {
 public:
  ShardTally(std::int64_t firstScenario, const std::vector<TailMembership>& levels,
             const std::vector<char>& levelNeedsAssets, std::span<const double> firstRun,
             std::span<const double> firstLogWeights, std::span<const std::int16_t> currentRating,
             const PositionCauses& causes, std::size_t assets)
      : first_(firstScenario),
        levels_(levels),
        levelNeedsAssets_(levelNeedsAssets),
        firstRun_(firstRun),
        firstLogWeights_(firstLogWeights),
        currentRating_(currentRating),
        causes_(causes),
        assets_(assets),
        sums_(levels.size() * assets, 0.0),
        members_(levels.size(), 0),
        allScenarioSums_(assets, 0.0),
        tailParts_(levels.size()) {}

  void Observe(std::int64_t scenario, double pnl, double logWeight, std::span<const double> assetPnl,
               std::span<const RatingCode> newRatings) override {
    const std::int64_t s = first_ + scenario;
    if (s >= static_cast<std::int64_t>(firstRun_.size()) ||
        std::bit_cast<std::uint64_t>(firstRun_[static_cast<std::size_t>(s)]) != std::bit_cast<std::uint64_t>(pnl)) {
      differs_ = true;
      return;
    }
    if (!firstLogWeights_.empty()) {
      if (std::bit_cast<std::uint64_t>(firstLogWeights_[static_cast<std::size_t>(s)]) !=
          std::bit_cast<std::uint64_t>(logWeight)) {
        differs_ = true;
        return;
      }
      ObserveWeighted(s, pnl, std::exp(logWeight), assetPnl, newRatings);
      return;
    }
    ++scenarios_;
    // Every position's P&L over every scenario.
    const double* values = assetPnl.data();
    AddElementwise(allScenarioSums_.data(), values, assets_);
    const LossParts parts = PartsOf(pnl, values, newRatings);
    AddParts(allScenarioParts_, parts);
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      if (!levels_[l].Holds(s, pnl)) continue;
      AddParts(tailParts_[l], parts);
      ++members_[l];
      if (!levelNeedsAssets_[l]) continue;
      double* sum = sums_.data() + l * assets_;
      AddElementwise(sum, values, assets_);
    }
    for (std::size_t i = 0; i < newRatings.size(); ++i) {
      const int from = currentRating_[i];
      if (from >= 1 && from <= 7) ++migrations_[static_cast<std::size_t>(from - 1)][newRatings[i] - 1];
    }
  }

  ScenarioObserver& ForShard(std::int32_t, std::int64_t) override { return *this; }

  // Loss by cause: only the few defaulted issuers' positions and the market
  // positions are added up; the migration part is the rest of the
  // scenario's P&L, so the three parts add up to it (to one rounding)
  // without a chain of M dependent additions.
  LossParts PartsOf(double pnl, const double* values, std::span<const RatingCode> newRatings) const {
    LossParts parts;
    for (std::size_t i = 0; i < newRatings.size(); ++i) {
      if (newRatings[i] != kDefault) continue;
      for (std::size_t a : causes_.creditByIssuer[i]) parts.defaults += values[a];
    }
    for (std::size_t a : causes_.market) parts.market += values[a];
    parts.migration = pnl - parts.defaults - parts.market;
    return parts;
  }

  // An importance-sampled scenario, counted by its weight w: in every sum
  // over all scenarios as w times its values, in each level's tail by its
  // weight there, and in the migration check's weighted counts.
  void ObserveWeighted(std::int64_t s, double pnl, double w, std::span<const double> assetPnl,
                       std::span<const RatingCode> newRatings) {
    ++scenarios_;
    const double* values = assetPnl.data();
    AddScaled(allScenarioSums_.data(), values, w, assets_);
    const LossParts parts = PartsOf(pnl, values, newRatings);
    AddParts(allScenarioParts_, Scaled(parts, w));
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      const std::optional<double> tailWeight = levels_[l].weighted->WeightOf(s);
      if (!tailWeight) continue;
      AddParts(tailParts_[l], Scaled(parts, *tailWeight));
      ++members_[l];
      AddScaled(sums_.data() + l * assets_, values, *tailWeight, assets_);
    }
    for (std::size_t i = 0; i < newRatings.size(); ++i) {
      const int from = currentRating_[i];
      if (from < 1 || from > 7) continue;
      ++migrations_[static_cast<std::size_t>(from - 1)][newRatings[i] - 1];
      weightedMigrations_[static_cast<std::size_t>(from - 1)][newRatings[i] - 1] += w;
    }
  }

  std::int64_t first_;
  const std::vector<TailMembership>& levels_;
  const std::vector<char>& levelNeedsAssets_;
  std::span<const double> firstRun_;
  std::span<const double> firstLogWeights_;  // empty: a plain run
  std::span<const std::int16_t> currentRating_;
  const PositionCauses& causes_;
  std::size_t assets_;
  std::vector<double> sums_;           // level-major, then asset; only levels that need them
  std::vector<std::int64_t> members_;  // per level
  std::vector<double> allScenarioSums_;  // per asset, every scenario
  LossParts allScenarioParts_;
  std::vector<LossParts> tailParts_;  // per level
  MigrationCounts migrations_{};
  WeightedMigrationCounts weightedMigrations_{};
  std::int64_t scenarios_ = 0;
  bool differs_ = false;
};

// The replay's observer: a single sequence's tally, or one per shard, made
// as the shards start (from the pool's threads).
class ReplayObserver final : public ScenarioObserver {
 public:
  ReplayObserver(const std::vector<TailMembership>& levels, const std::vector<char>& levelNeedsAssets,
                 std::span<const double> firstRun, std::span<const double> firstLogWeights,
                 std::span<const std::int16_t> currentRating, const PositionCauses& causes, std::size_t assets)
      : levels_(levels),
        levelNeedsAssets_(levelNeedsAssets),
        firstRun_(firstRun),
        firstLogWeights_(firstLogWeights),
        currentRating_(currentRating),
        causes_(causes),
        assets_(assets) {}

  void Observe(std::int64_t scenario, double pnl, double logWeight, std::span<const double> assetPnl,
               std::span<const RatingCode> newRatings) override {
    ForShard(0, 0).Observe(scenario, pnl, logWeight, assetPnl, newRatings);
  }

  ScenarioObserver& ForShard(std::int32_t shard, std::int64_t firstScenario) override {
    const std::lock_guard lock(mutex_);
    std::unique_ptr<ShardTally>& tally = tallies_[shard];
    if (!tally) {
      tally = std::make_unique<ShardTally>(firstScenario, levels_, levelNeedsAssets_, firstRun_, firstLogWeights_,
                                           currentRating_, causes_, assets_);
    }
    return *tally;
  }

  // In shard order.
  const std::map<std::int32_t, std::unique_ptr<ShardTally>>& Tallies() const { return tallies_; }

 private:
  const std::vector<TailMembership>& levels_;
  const std::vector<char>& levelNeedsAssets_;
  std::span<const double> firstRun_;
  std::span<const double> firstLogWeights_;
  std::span<const std::int16_t> currentRating_;
  const PositionCauses& causes_;
  std::size_t assets_;
  std::mutex mutex_;
  std::map<std::int32_t, std::unique_ptr<ShardTally>> tallies_;
};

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
