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

namespace creditsim::analysis {
namespace {

// The m worst scenarios of one level: P&L below `threshold`, or equal to it
// from scenario `firstTied` on.
struct TailMembership {
  int levelBasisPoints = 0;
  std::int64_t tailCount = 0;
  double threshold = 0;
  std::int64_t firstTied = 0;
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

// One shard's (or a single sequence's) sums and counts, in its scenario order.
class ShardTally final : public ScenarioObserver {
 public:
  ShardTally(std::int64_t firstScenario, const std::vector<TailMembership>& levels, std::span<const double> firstRun,
             std::span<const std::int16_t> currentRating, std::size_t assets)
      : first_(firstScenario),
        levels_(levels),
        firstRun_(firstRun),
        currentRating_(currentRating),
        assets_(assets),
        sums_(levels.size() * assets, 0.0),
        members_(levels.size(), 0) {}

  void Observe(std::int64_t scenario, double pnl, std::span<const double> assetPnl,
               std::span<const RatingCode> newRatings) override {
    const std::int64_t s = first_ + scenario;
    if (s >= static_cast<std::int64_t>(firstRun_.size()) ||
        std::bit_cast<std::uint64_t>(firstRun_[static_cast<std::size_t>(s)]) != std::bit_cast<std::uint64_t>(pnl)) {
      differs_ = true;
      return;
    }
    ++scenarios_;
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      if (!levels_[l].Holds(s, pnl)) continue;
      double* sum = sums_.data() + l * assets_;
      for (std::size_t a = 0; a < assets_; ++a) sum[a] += assetPnl[a];
      ++members_[l];
    }
    for (std::size_t i = 0; i < newRatings.size(); ++i) {
      const int from = currentRating_[i];
      if (from >= 1 && from <= 7) ++migrations_[static_cast<std::size_t>(from - 1)][newRatings[i] - 1];
    }
  }

  ScenarioObserver& ForShard(std::int32_t, std::int64_t) override { return *this; }

  std::int64_t first_;
  const std::vector<TailMembership>& levels_;
  std::span<const double> firstRun_;
  std::span<const std::int16_t> currentRating_;
  std::size_t assets_;
  std::vector<double> sums_;           // level-major, then asset
  std::vector<std::int64_t> members_;  // per level
  MigrationCounts migrations_{};
  std::int64_t scenarios_ = 0;
  bool differs_ = false;
};

// The replay's observer: a single sequence's tally, or one per shard, made
// as the shards start (from the pool's threads).
class ReplayObserver final : public ScenarioObserver {
 public:
  ReplayObserver(const std::vector<TailMembership>& levels, std::span<const double> firstRun,
                 std::span<const std::int16_t> currentRating, std::size_t assets)
      : levels_(levels), firstRun_(firstRun), currentRating_(currentRating), assets_(assets) {}

  void Observe(std::int64_t scenario, double pnl, std::span<const double> assetPnl,
               std::span<const RatingCode> newRatings) override {
    ForShard(0, 0).Observe(scenario, pnl, assetPnl, newRatings);
  }

  ScenarioObserver& ForShard(std::int32_t shard, std::int64_t firstScenario) override {
    const std::lock_guard lock(mutex_);
    std::unique_ptr<ShardTally>& tally = tallies_[shard];
    if (!tally) tally = std::make_unique<ShardTally>(firstScenario, levels_, firstRun_, currentRating_, assets_);
    return *tally;
  }

  // In shard order.
  const std::map<std::int32_t, std::unique_ptr<ShardTally>>& Tallies() const { return tallies_; }

 private:
  const std::vector<TailMembership>& levels_;
  std::span<const double> firstRun_;
  std::span<const std::int16_t> currentRating_;
  std::size_t assets_;
  std::mutex mutex_;
  std::map<std::int32_t, std::unique_ptr<ShardTally>> tallies_;
};

[[noreturn]] void ReplayDiffers(const std::string& why) {
  throw AnalysisError(
      AnalysisError::Kind::kFailure,
      "the second run of the scenarios, for the contributions and the migration check, " + why + "; nothing written");
}

}  // namespace

void CompleteFromReplay(RiskReport& report, const SimulationInputs& inputs, SimulationOptions options,
                        const ShardingOptions& sharding, std::span<const double> scenarioPnl) {
  if (report.run.cancelled || scenarioPnl.empty()) return;
  const auto assets = static_cast<std::size_t>(inputs.assetCount);
  std::vector<TailMembership> levels;
  std::vector<std::size_t> levelIndex;  // into report.contributions
  if (report.nonFiniteScenarios == 0) {
    for (std::size_t i = 0; i < report.contributions.size(); ++i) {
      const LevelContributions& level = report.contributions[i];
      if (level.available) continue;
      levels.push_back(MembershipOf(level.levelBasisPoints, level.tailCount, report.sortedPnl, scenarioPnl));
      levelIndex.push_back(i);
    }
  }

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
  ReplayObserver observer(levels, scenarioPnl, inputs.issuerRating, assets);
  const SimulationOutcome outcome =
      SimulateWithModel(arrays, parameters, options, replaySharding, ModelOptionsOf(inputs.model), &observer);
  if (outcome.cancelled) return;
  if (outcome.scenariosRun != scenarios)
    ReplayDiffers("stopped after " + std::to_string(outcome.scenariosRun) + " of " + std::to_string(scenarios) +
                  " scenarios");

  std::vector<std::vector<double>> sums(levels.size(), std::vector<double>(assets, 0.0));
  std::vector<std::int64_t> members(levels.size(), 0);
  MigrationCounts migrations{};
  std::int64_t seen = 0;
  for (const auto& [shard, tally] : observer.Tallies()) {
    if (tally->differs_) ReplayDiffers("gave a P&L the first run did not");
    seen += tally->scenarios_;
    for (std::size_t l = 0; l < levels.size(); ++l) {
      for (std::size_t a = 0; a < assets; ++a) sums[l][a] += tally->sums_[l * assets + a];
      members[l] += tally->members_[l];
    }
    for (std::size_t r = 0; r < 7; ++r) {
      for (std::size_t k = 0; k < 8; ++k) migrations[r][k] += tally->migrations_[r][k];
    }
  }
  if (seen != scenarios)
    ReplayDiffers("saw " + std::to_string(seen) + " of " + std::to_string(scenarios) + " scenarios");
  for (std::size_t l = 0; l < levels.size(); ++l) {
    if (members[l] != levels[l].tailCount) ReplayDiffers("found a different tail");
    report.contributions[levelIndex[l]] =
        ContributionsFromSums(sums[l], levels[l].levelBasisPoints, levels[l].tailCount);
  }
  report.headline = HeadlineLevel(report.contributions);
  report.migration = MigrationCheckOf(inputs, migrations, scenarios);
}

}  // namespace creditsim::analysis
