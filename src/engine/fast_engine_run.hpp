// The fast engine for one run: the class behind MakeFastEngine, also the
// member of a FastEngineGroup. Its migration of the next scenario may run on
// a helper thread (RunOverlapped, in fast_engine_overlap.hpp); fast_engine.cpp
// describes every step.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "engine/asset_revaluation_plan.hpp"
#include "engine/fast_engine_settings.hpp"
#include "engine/overlap_choice.hpp"
#include "engine/patient_wait.hpp"
#include "engine/kernels/rating_windows.hpp"
#include "engine/kernels/shock_correlation.hpp"
#include "engine/rating_cuts.hpp"
#include "engine/rest_of_portfolio_store.hpp"
#include "engine/tail_index.hpp"
#include "engine/working_memory.hpp"
#include "model/importance_shift.hpp"
#include "model/migrate_issuers.hpp"
#include "model/philox_scenario.hpp"
#include "model/philox_scenario_batch.hpp"
#include "model/scenario_engine.hpp"
#include "model/scenario_observer.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/normal_draw_table.hpp"
#include "numerics/t_copula_mixing.hpp"

namespace creditsim {
namespace fast_engine_detail {

// The process-wide record of fast engines: how many are alive (engines that
// run side by side, the shards of a sharded run, already keep the cores
// busy, so only an engine that starts alone takes a helper thread), their
// working memory and whether the last one made took a helper thread.
// EngineStarted returns the number of other engines alive.
int EngineStarted();
void EngineMade(std::size_t workingBytes, bool usesHelperThread);
void EngineEnded(std::size_t workingBytes);

}  // namespace fast_engine_detail

bool WorthOverlapping(const SimulationRun& run, int otherEngines, const FastEngineSettings& settings);

// The cut points, when the run is long enough to repay them.
std::optional<RatingCuts> CutsWorthBuilding(const SimulationRun& run);

// Each file that makes engines (one run; a group) gets its own copy of the
// class, with internal linkage, so that the compiler sees every call of its
// members and inlines the scenario loop as freely as in a single file.
namespace {

class FastEngine final : public ScenarioEngine {
 public:
  // With `sharedWith` (an engine of a run with the same inputs, which must
  // outlive this one) the engine reads that engine's packed factor and
  // per-run revaluation columns instead of making its own, and takes a copy
  // of its rating cut points (if it found them) instead of finding them
  // again: the same ratings either way.
  FastEngine(const SimulationRun& run, RandomSource& source, const FastEngineSettings& settings,
             const FastEngine* sharedWith = nullptr)
      : run_(run),
        source_(source),
        issuerTable_(IssuerShockTable()),
        systematicTable_(SystematicDrawTable()),
        percentile_(ShockPercentileOf(run.model)),
        ratingCuts_(sharedWith != nullptr ? sharedWith->ratingCuts_ : CutsWorthBuilding(run)),
        overlap_(WorthOverlapping(run, fast_engine_detail::EngineStarted(), settings)),
        sharedWith_(sharedWith),
        philox_(run.model.generator == GeneratorKind::kPhilox),
        philoxSeed_(source.State()) {
    WorkingMemory counting;
    Layout(counting);
    memory_ = WorkingMemory(counting.Used());
    Layout(memory_);
    fast_engine_detail::EngineMade(memory_.Capacity(), overlap_);
    for (std::int32_t i0 = 0; overlap_ && i0 < run_.issuerCount; i0 += kPanelRows) {
      panelStarts_.push_back(PanelOffset(run_.issuerCount, i0));
    }
    ticket_.store(panelStarts_.size(), std::memory_order_relaxed);  // no product open

    if (sharedWith_ == nullptr) PackFactorPanels(run_.factor, run_.issuerCount, ownPanels_);
    for (Migration& slot : slots_) {
      for (std::int32_t i = 0; i < run_.issuerCount; ++i) {
        slot.newRatings[i] = run_.issuerRating[i] == kInactive ? kInactive : kDefault;
      }
    }
    if (ratingCuts_) BuildRatingWindows(*ratingCuts_, run_.issuerRating, run_.issuerCount, windowPlanes_);
    plan_.Build(run_);
    if (run_.tailSize >= 1) {
      tails_.Load(run_);
      restTails_.Load(run_);
    }
  }

  ~FastEngine() override { fast_engine_detail::EngineEnded(memory_.Capacity()); }

  void RunScenarios(std::int32_t first, std::int32_t last) override {
    const bool mayOverlap = overlap_ && last - first >= 2;
    const bool overlapped = mayOverlap && overlapChoice_.NextBlockOverlapped();
    // Timed only for the choice (a clock read is not free next to the few
    // scenarios of a both-ends run's steps).
    const auto start = mayOverlap ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    std::int64_t sleeps = 0;
    if (overlapped) {
      sleeps = RunOverlapped(first, last);
    } else {
      for (std::int32_t s = first; s < last; ++s) {
        slots_[0].scenario = run_.firstScenario + s;
        if (philox_) DrawAhead(s, last);
        Migrate(slots_[0], source_);
        Revalue(s, slots_[0], source_);
        last_ = &slots_[0];
      }
    }
    if (mayOverlap) {
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
      const double scenarios = last - first;
      // Each overlapped scenario has three hand-overs that may wait.
      overlapChoice_.Record(overlapped, seconds.count() / scenarios, static_cast<double>(sleeps) / (3 * scenarios));
    }
    scenariosRun_ = scenariosRun_ || last > first;
  }

  // One scenario in two halves, for engines advanced side by side: the
  // issuer shocks are drawn first, then the caller correlates them (into
  // CorrelatedBuffer) together with other engines' shocks, then the rest of
  // the scenario runs.
  void DrawIssuerShocks(std::int32_t s) {
    slots_[0].scenario = run_.firstScenario + s;
    if (philox_) DrawAhead(s, s + 1);
    DrawIssuerShocks(slots_[0], source_);
  }
  const double* ShockBuffer() const { return slots_[0].shocks; }
  double* CorrelatedBuffer() { return slots_[0].correlated; }
  const double* Panels() const { return panels_; }
  std::int32_t IssuerCount() const { return run_.issuerCount; }
  std::int32_t AssetCount() const { return run_.assetCount; }
  // After the correlation: new ratings, systematic draws and the asset P&L
  // (in the run's assetPnl); the caller sums it and passes the total on.
  const double* PriceScenario() {
    RateAndDrawSystematic(slots_[0], source_);
    if (philox_) {
      plan_.PriceAssets(slots_[0].newRatings, slots_[0].factors, PhiloxDraws(slots_[0]), run_.assetPnl);
    } else {
      plan_.PriceAssets(slots_[0].newRatings, slots_[0].factors, source_, run_.assetPnl);
    }
    return run_.assetPnl;
  }
  void FinishScenario(std::int32_t s, double total) {
    Record(s, slots_[0], total);
    last_ = &slots_[0];
    scenariosRun_ = true;
  }

  // For engines that record the priced scenario elsewhere (TailRecorder):
  // its spread multiplier and new ratings, valid until the next
  // PriceScenario; and that it was run, so that Complete writes it out.
  double SpreadMultiplier() const { return slots_[0].factors.spreadMultiplier; }
  double LogWeight() const { return slots_[0].logWeight; }
  const RatingCode* PricedRatings() const { return slots_[0].newRatings; }
  void ScenarioRecordedElsewhere() {
    last_ = &slots_[0];
    scenariosRun_ = true;
  }

  // Scenario s as another engine of the same inputs priced it (its asset
  // P&L summing to `total`, its spread multiplier, new ratings and
  // log-weight), recorded here as if this engine had run it; writes
  // assetRestPnl for a loss. Only for runs without an observer.
  void RecordPricedElsewhere(std::int32_t s, double total, double spreadMultiplier, const double* assetPnl,
                             const RatingCode* ratings, double logWeight) {
    run_.scenarioPnl[s] = total;
    if (run_.scenarioLogWeight != nullptr) run_.scenarioLogWeight[s] = logWeight;
    if (run_.tailSize >= 1) tails_.Insert(run_, total, spreadMultiplier, assetPnl, ratings);
    if (total < 0) restTails_.Merge(run_, total, assetPnl);
  }

  // Tail bounds shared with the other shards of a merge (TailIndex and
  // RestOfPortfolioStore::ShareBound).
  void ShareTailBounds(double* mainBound, double* restBound) {
    if (run_.tailSize < 1) return;
    tails_.ShareBound(mainBound);
    restTails_.ShareBound(restBound);
  }

  const TailIndex& Tails() const { return tails_; }
  const RestOfPortfolioStore& RestTails() const { return restTails_; }
  int TailSize() const { return run_.tailSize; }

  void Complete() override {
    if (!scenariosRun_) return;
    const std::int32_t N = run_.issuerCount;
    std::copy_n(last_->shocks, N, run_.issuerShock);
    for (std::int32_t i = 0; i < N; ++i) run_.issuerPercentile[i] = percentile_(last_->correlated[i]);
    std::copy_n(last_->newRatings, N, run_.issuerNewRating);
    plan_.WriteNewSpreads(last_->newRatings, last_->factors.spreadMultiplier, run_.assetNewSpread);
    if (run_.tailSize >= 1) {
      tails_.WriteBack(run_);
      restTails_.WriteBack(run_);
    }
  }

 private:
  // Everything the migration stage of one scenario hands on to the rest.
  struct Migration {
    double* shocks = nullptr;
    double* correlated = nullptr;
    RatingCode* newRatings = nullptr;
    ScenarioFactors factors;
    RandomSource recovery;      // the generator at the scenario's first recovery draw
    std::int64_t scenario = 0;  // in the whole run, for the counter-based generator
    // The importance mixture's component the scenario takes (null: none or
    // the plain one), and the scenario's log-weight (0 without importance
    // sampling).
    const ImportanceComponent* shift = nullptr;
    double logWeight = 0;
  };

  PhiloxScenario PhiloxDraws(const Migration& slot) const {
    return {philoxSeed_, static_cast<std::uint64_t>(slot.scenario), slot.shift};
  }

  // Unless the batch holds scenario s already, draws the normals of s and
  // the scenarios after it up to last - 1, as many as the batch holds (none
  // for many issuers: each scenario draws its own).
  // Only the thread that runs the scenarios one after another calls it; an
  // overlapped block's migrations draw each of their scenarios themselves.
  void DrawAhead(std::int32_t s, std::int32_t last) {
    const auto scenario = static_cast<std::uint64_t>(run_.firstScenario + s);
    if (batch_.Capacity() == 0 || batch_.Holds(philoxSeed_, scenario)) return;
    const auto count = std::min<std::size_t>(batch_.Capacity(), static_cast<std::size_t>(last - s));
    batch_.Draw(philoxSeed_, scenario, count);
  }

  void Layout(WorkingMemory& memory) {
    const std::int32_t N = run_.issuerCount;
    if (sharedWith_ == nullptr) ownPanels_ = memory.Take<double>(FactorPanelDoubles(N));
    panels_ = sharedWith_ != nullptr ? sharedWith_->panels_ : ownPanels_;
    const std::size_t batchScenarios = philox_ ? PhiloxScenarioBatch::CapacityWorthHaving(N) : 0;
    double* batchNormals = memory.Take<double>(PhiloxScenarioBatch::NormalDoubles(N, batchScenarios));
    std::uint64_t* batchLists = memory.Take<std::uint64_t>(PhiloxScenarioBatch::ListEntries(N, batchScenarios));
    if (batchNormals != nullptr) batch_.Attach(batchNormals, batchLists, N, batchScenarios);
    for (Migration& slot : slots_) {
      slot.shocks = memory.Take<double>(N);
      slot.correlated = memory.Take<double>(N);
      slot.newRatings = memory.Take<RatingCode>(N);
    }
    const bool ratesByCuts = ratingCuts_.has_value();
    windowPlanes_ = memory.Take<double>(ratesByCuts ? RatingWindowDoubles(N) : 0);
    listedIssuers_ = memory.Take<std::int32_t>(ratesByCuts ? static_cast<std::size_t>(N) : 0);
    plan_.Allocate(memory, run_.assetCount, N, sharedWith_ != nullptr ? &sharedWith_->plan_ : nullptr);
    tails_.Allocate(memory, run_.tailSize, run_.assetCount, N);
    restTails_.Allocate(memory, run_.tailSize, run_.assetCount);
  }

  // The overlapped run and its hand-overs (fast_engine_overlap.hpp): the
  // helper thread migrates the next scenario while this one is revalued,
  // and the two threads share the correlation's panels. RunOverlapped
  // returns how many times either thread had to sleep.
  std::int64_t RunOverlapped(std::int32_t first, std::int32_t last);
  void CorrelateSharingPanels(std::int32_t s, std::int64_t* sleeps);
  void Announce();
  void WaitForMigration(const std::atomic<std::int32_t>& migrated, std::int32_t s, std::int64_t* sleeps);
  bool HelpWithProduct();

  // Issuer shocks, correlated shocks, new ratings and the three systematic
  // draws of one scenario, drawn from `source`.
  void Migrate(Migration& slot, RandomSource& source) const {
    DrawIssuerShocks(slot, source);
    const double* shocks = slot.shocks;
    double* correlated = slot.correlated;
    CorrelateShocks(panels_, run_.issuerCount, &shocks, &correlated, 1);
    RateAndDrawSystematic(slot, source);
  }

  void DrawIssuerShocks(Migration& slot, RandomSource& source) const {
    if (philox_) {
      const auto scenario = static_cast<std::uint64_t>(slot.scenario);
      slot.shift = PhiloxScenarioOf(philoxSeed_, scenario, run_.model).shift;
      if (batch_.Holds(philoxSeed_, scenario)) {
        PhiloxDraws(slot).IssuerShocksFrom(batch_.IssuerNormals(scenario), slot.shocks,
                                           static_cast<std::size_t>(run_.issuerCount));
      } else {
        PhiloxDraws(slot).IssuerShocks(slot.shocks, static_cast<std::size_t>(run_.issuerCount));
      }
      return;
    }
    for (std::int32_t i = 0; i < run_.issuerCount; ++i) slot.shocks[i] = issuerTable_.Draw(source);
  }

  // New ratings from the correlated shocks, then the three systematic draws.
  void RateAndDrawSystematic(Migration& slot, RandomSource& source) const {
    const std::int32_t N = run_.issuerCount;
    if (!percentile_.IsGaussian()) {
      // The t copula: every correlated shock divided by the scenario's
      // sqrt(W / nu), one division each as the reference does.
      const double divisor = TMixingDivisor(percentile_.DegreesOfFreedom(), PhiloxDraws(slot).MixingUniform());
      for (std::int32_t i = 0; i < N; ++i) slot.correlated[i] = slot.correlated[i] / divisor;
    }
    if (ratingCuts_) {
      NewRatings(*ratingCuts_, windowPlanes_, run_.issuerRating, N, slot.correlated, slot.newRatings, listedIssuers_);
    } else {
      for (std::int32_t i = 0; i < N; ++i) {
        const RatingCode current = run_.issuerRating[i];
        if (current == kInactive) continue;
        slot.newRatings[i] = NewRating(run_.migrationThreshold, current, percentile_(slot.correlated[i]));
      }
    }
    if (philox_) {
      double systematic[3];
      const auto scenario = static_cast<std::uint64_t>(slot.scenario);
      if (batch_.Holds(philoxSeed_, scenario)) {
        PhiloxDraws(slot).SystematicDrawsFrom(batch_.SystematicNormals(scenario), systematic);
      } else {
        PhiloxDraws(slot).SystematicDraws(systematic);
      }
      slot.factors = FactorsOfDraws(run_, systematic[0], systematic[1], systematic[2]);
      if (run_.model.importance != nullptr) {
        slot.logWeight =
            ImportanceLogWeight(*run_.model.importance, slot.shocks, static_cast<std::size_t>(N), systematic);
      }
      return;
    }
    const double spreadShock = systematicTable_.Draw(source) * run_.spreadVolatility;
    slot.factors.spreadMultiplier = SpreadMultiplierOf(spreadShock);
    slot.factors.market1Move = systematicTable_.Draw(source) * run_.market1Volatility;
    slot.factors.market2Move = systematicTable_.Draw(source) * run_.market2Volatility;
    slot.recovery = source;
  }

  // Revaluation (recovery draws from `source`) and both tail stores.
  void Revalue(std::int32_t s, const Migration& slot, RandomSource& source) {
    const double L = philox_ ? plan_.Revalue(slot.newRatings, slot.factors, PhiloxDraws(slot), run_.assetPnl)
                             : plan_.Revalue(slot.newRatings, slot.factors, source, run_.assetPnl);
    Record(s, slot, L);
  }

  // The scenario's P&L `L` into scenarioPnl and both tail stores.
  void Record(std::int32_t s, const Migration& slot, double L) {
    run_.scenarioPnl[s] = L;
    if (run_.scenarioLogWeight != nullptr) run_.scenarioLogWeight[s] = slot.logWeight;
    if (run_.tailSize >= 1) tails_.Insert(run_, L, slot.factors.spreadMultiplier, run_.assetPnl, slot.newRatings);
    if (L < 0) restTails_.Merge(run_, L, run_.assetPnl);
    if (run_.observer != nullptr) {
      run_.observer->Observe(s, L, slot.logWeight, {run_.assetPnl, static_cast<std::size_t>(run_.assetCount)},
                             {slot.newRatings, static_cast<std::size_t>(run_.issuerCount)});
    }
  }

  const SimulationRun& run_;
  RandomSource& source_;
  const NormalDrawTable& issuerTable_;
  const NormalDrawTable& systematicTable_;
  const ShockPercentile percentile_;  // of a correlated shock (divided by the mixing divisor for the t copula)
  const std::optional<RatingCuts> ratingCuts_;
  const bool overlap_;
  const FastEngine* const sharedWith_;
  const bool philox_;               // draws from the counter-based generator
  const std::uint32_t philoxSeed_;  // its key: the seed the source was just given
  WorkingMemory memory_;
  double* ownPanels_ = nullptr;
  const double* panels_ = nullptr;
  Migration slots_[2];
  // The counter-based draws of the next few scenarios (DrawAhead).
  PhiloxScenarioBatch batch_;
  double* windowPlanes_ = nullptr;         // the issuers' guard windows, when rated by cuts
  std::int32_t* listedIssuers_ = nullptr;  // issuers the window count leaves to NewRating
  const Migration* last_ = &slots_[0];
  // The product shared between the threads of an overlapped run.
  std::vector<std::size_t> panelStarts_;  // offset of each panel in panels_
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<std::int32_t> panelsDone_{0};
  std::atomic<std::uint32_t> events_{0};  // Announce's count
  OverlapChoice overlapChoice_;
  AssetRevaluationPlan plan_;
  TailIndex tails_;
  RestOfPortfolioStore restTails_;
  bool scenariosRun_ = false;
};

}  // namespace

}  // namespace creditsim

#include "engine/fast_engine_overlap.hpp"  // IWYU pragma: export
