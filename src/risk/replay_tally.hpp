// What the second run of a completed run's scenarios sums, shard by shard
// (scenario_replay.hpp): each level's tail membership, every asset's P&L
// over the tail and over all scenarios, the loss by cause and the
// migrations, each in the shard's scenario order; with importance weights
// when the run sampled by importance.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "creditsim/risk.hpp"
#include "interface/observed_run.hpp"
#include "risk/migration_check.hpp"
#include "risk/weighted_tail.hpp"

namespace creditsim::analysis {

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

// Which positions make up the default and market parts of a scenario's
// loss: each issuer's credit positions, and the market-factor positions,
// in asset order.
struct PositionCauses {
  std::vector<std::vector<std::size_t>> creditByIssuer;
  std::vector<std::size_t> market;
};

// sums[a] += values[a] for every a: independent sums, each in its own order,
// written four at a time so that the compiler adds them side by side in
// vector registers (a plain loop stays scalar at -O2).
inline void AddElementwise(double* __restrict sums, const double* __restrict values, std::size_t count) {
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
inline void AddScaled(double* __restrict sums, const double* __restrict values, double factor, std::size_t count) {
  std::size_t a = 0;
  for (; a + 4 <= count; a += 4) {
    sums[a] += factor * values[a];
    sums[a + 1] += factor * values[a + 1];
    sums[a + 2] += factor * values[a + 2];
    sums[a + 3] += factor * values[a + 3];
  }
  for (; a < count; ++a) sums[a] += factor * values[a];
}

inline void AddParts(LossParts& to, const LossParts& from) {
  to.defaults += from.defaults;
  to.migration += from.migration;
  to.market += from.market;
}

inline LossParts Scaled(const LossParts& parts, double factor) {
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

}  // namespace creditsim::analysis
