// A run of the counter-based generator on its own, advanced in steps of
// several consecutive scenarios (SteppedFastEngine).
//
// A scenario's draws follow from the seed and its index alone, so scenarios
// s .. s + W - 1 can be computed at once: W slot engines each draw one of
// them, the product correlates all W shock vectors in one pass over the
// factor (read once per scenario otherwise: from memory at L, from the
// shared cache at M), and each slot prices its scenario. One TailRecorder then
// records the W scenarios in the run's order into the host's own tails: the
// very insertions of the run step by step, so there are no shard tails to
// fill, bound or merge, and a cancelled run keeps its first scenarios.
//
// On two cores a team of two threads shares the steps: each draws and
// prices its half of the slots, both take panels of the product in turn,
// and the calling thread records the previous step while the other starts
// on the product (the panels go to whichever thread is free, which evens
// out the recording). The threads meet twice per step on a TeamBarrier; when
// the meetings keep waiting for a core the team times blocks on the calling
// thread alone and keeps the faster way (OverlapChoice), as a group of
// shards does. Which way a block runs never changes its results.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "engine/fast_engine.hpp"
#include "engine/fast_engine_run.hpp"
#include "engine/overlap_choice.hpp"
#include "engine/patient_wait.hpp"
#include "engine/sums_in_order.hpp"
#include "engine/tail_recorder.hpp"
#include "engine/team_barrier.hpp"

namespace creditsim {
namespace {

class SteppedFastEngine final : public ScenarioEngine {
 public:
  SteppedFastEngine(const SimulationRun& run, RandomSource& source, int width, int team,
                    const FastEngineSettings& settings)
      : run_(run), width_(width), recorder_(run) {
    const auto slots = static_cast<std::size_t>(width);
    // The slots price into their own asset P&L and keep no tails; the
    // outputs of the last scenario (Complete) are the host's.
    FastEngineSettings slotSettings = settings;
    slotSettings.helperThreadAllowed = false;
    assetPnl_.resize(slots);
    slotRuns_.resize(slots, run);
    for (std::size_t k = 0; k < slots; ++k) {
      assetPnl_[k].assign(static_cast<std::size_t>(run.assetCount), 0.0);
      slotRuns_[k].assetPnl = assetPnl_[k].data();
      slotRuns_[k].tailSize = 0;
      slotRuns_[k].observer = nullptr;
      slotRuns_[k].scenarioLogWeight = nullptr;
      // The first packs the factor and builds the revaluation columns the others share.
      engines_.push_back(
          std::make_unique<FastEngine>(slotRuns_[k], source, slotSettings, k == 0 ? nullptr : engines_[0].get()));
      shocks_.push_back(engines_[k]->ShockBuffer());
      correlated_.push_back(engines_[k]->CorrelatedBuffer());
    }
    pnl_.resize(slots);
    totals_.resize(slots);
    team_ = std::clamp(team, 1, width);
    if (team_ > 1) {
      aloneEvery_ = settings.teamAloneEvery;
      barrier_ = std::make_unique<TeamBarrier>(team_);
      for (int lane = 1; lane < team_; ++lane) helpers_.emplace_back([this, lane] { Help(lane); });
    }
    fast_engine_detail::EngineStarted();
    fast_engine_detail::EngineMade(recorder_.Bytes(), team_ > 1);
  }

  ~SteppedFastEngine() override {
    if (!helpers_.empty()) {
      stop_ = true;
      calls_.fetch_add(1, std::memory_order_release);
      NotifyChanged(calls_);
      for (std::thread& helper : helpers_) helper.join();
    }
    fast_engine_detail::EngineEnded(recorder_.Bytes());
  }

  void RunScenarios(std::int32_t first, std::int32_t last) override {
    if (last <= first) return;
    if (helpers_.empty()) {
      RunLane(0, first, last);
    } else {
      const bool aloneByTurn = aloneEvery_ > 0 && blocks_++ % aloneEvery_ == 0;
      solo_ = !teamChoice_.NextBlockOverlapped() || aloneByTurn;
      const auto start = std::chrono::steady_clock::now();
      const std::int64_t sleepsBefore = barrier_->Sleeps();
      if (!solo_) {
        callFirst_ = first;
        callLast_ = last;
        calls_.fetch_add(1, std::memory_order_release);
        NotifyChanged(calls_);
      }
      RunLane(0, first, last);
      const double steps = (last - first + width_ - 1) / width_;
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
      // Each thread of a teamed step meets twice.
      teamChoice_.Record(!solo_, seconds.count() / (last - first),
                         static_cast<double>(barrier_->Sleeps() - sleepsBefore) / (2.0 * steps * team_));
      solo_ = false;
    }
    lastSlot_ = (last - first - 1) % width_;
  }

  void Complete() override {
    if (lastSlot_ < 0) return;
    const auto k = static_cast<std::size_t>(lastSlot_);
    engines_[k]->ScenarioRecordedElsewhere();
    engines_[k]->Complete();
    std::copy(assetPnl_[k].begin(), assetPnl_[k].end(), run_.assetPnl);
    recorder_.WriteBack();
  }

 private:
  // The slots lane `lane` draws and prices: a contiguous share, all of them
  // when the block runs on one thread.
  std::pair<int, int> OwnSlots(int lane) const {
    if (solo_ || team_ == 1) return {0, width_};
    return {lane * width_ / team_, (lane + 1) * width_ / team_};
  }

  void Meet() {
    if (barrier_ && !solo_) barrier_->Wait();
  }

  // Lane `lane`'s part of scenarios first .. last - 1. Every lane walks the
  // same steps; after the first meeting of a step the calling thread
  // records the previous step (whose slots are priced again only after the
  // second meeting), and after the last step it records that one too.
  void RunLane(int lane, std::int32_t first, std::int32_t last) {
    const auto [begin, end] = OwnSlots(lane);
    std::int32_t previous = -1;  // first scenario of the step not yet recorded
    for (std::int32_t s0 = first; s0 < last; s0 += width_) {
      const int count = std::min(width_, last - s0);
      const int b = std::min(begin, count), e = std::min(end, count);
      for (int k = b; k < e; ++k) engines_[static_cast<std::size_t>(k)]->DrawIssuerShocks(s0 + k);
      // Every lane has finished the last product, so the count can restart.
      if (lane == 0) nextPanelRow_.store(0, std::memory_order_relaxed);
      Meet();
      if (lane == 0 && previous >= 0) RecordStep(previous, width_);
      Correlate(count);
      Meet();
      for (int k = b; k < e; ++k)
        pnl_[static_cast<std::size_t>(k)] = engines_[static_cast<std::size_t>(k)]->PriceScenario();
      if (e > b) SumsInOrder(pnl_.data() + b, e - b, run_.assetCount, totals_.data() + b);
      previous = s0;
    }
    Meet();
    if (lane == 0 && previous >= 0) RecordStep(previous, last - previous);
  }

  // The step's product: on one thread whole, in a team panel by panel.
  void Correlate(int count) {
    const std::int32_t n = run_.issuerCount;
    const double* panels = engines_[0]->Panels();
    if (!barrier_ || solo_) {
      CorrelateShockRows(panels, n, 0, n, shocks_.data(), correlated_.data(), count);
      return;
    }
    for (;;) {
      const std::int32_t row = nextPanelRow_.fetch_add(kPanelRows, std::memory_order_relaxed);
      if (row >= n) return;
      CorrelateShockRows(panels, n, row, std::min(row + kPanelRows, n), shocks_.data(), correlated_.data(), count);
    }
  }

  // Scenarios s0 .. s0 + count - 1, in order, from slots 0 .. count - 1.
  void RecordStep(std::int32_t s0, int count) {
    for (int k = 0; k < count; ++k) {
      const auto slot = static_cast<std::size_t>(k);
      recorder_.Record(s0 + k, totals_[slot], engines_[slot]->SpreadMultiplier(), pnl_[slot],
                       engines_[slot]->PricedRatings(), engines_[slot]->LogWeight());
    }
  }

  // A helper thread of the team: runs lane `lane` of every block announced.
  void Help(int lane) {
    std::uint64_t seen = 0;
    for (;;) {
      seen = WaitUntil(calls_, [seen](std::uint64_t call) { return call != seen; });
      if (stop_) return;
      RunLane(lane, callFirst_, callLast_);
    }
  }

  const SimulationRun& run_;
  const int width_;
  std::vector<std::vector<double>> assetPnl_;
  std::vector<SimulationRun> slotRuns_;
  std::vector<std::unique_ptr<FastEngine>> engines_;
  std::vector<const double*> shocks_;
  std::vector<double*> correlated_;
  std::vector<const double*> pnl_;  // each slot's priced asset P&L
  std::vector<double> totals_;      // and its sum
  TailRecorder recorder_;
  int lastSlot_ = -1;  // the slot of the last scenario run

  // The team: the calling thread is lane 0.
  int team_ = 1;
  std::unique_ptr<TeamBarrier> barrier_;
  std::vector<std::thread> helpers_;
  std::atomic<std::int32_t> nextPanelRow_{0};
  std::atomic<std::uint64_t> calls_{0};
  bool stop_ = false;  // written before the last call is announced
  std::int32_t callFirst_ = 0, callLast_ = 0;
  bool solo_ = false;  // this block runs on the calling thread alone
  // A teamed block on a machine without a free core waits for time slices
  // at its meetings: probes grow rarer while one thread stays faster.
  OverlapChoice teamChoice_{true};
  int aloneEvery_ = 0;
  std::int64_t blocks_ = 0;
};

}  // namespace

bool RunsInSteps(const SimulationRun& run, const FastEngineSettings& settings) {
  return run.model.generator == GeneratorKind::kPhilox && run.observer == nullptr && run.scenarioCount >= 2 &&
         settings.philoxStepWidth >= 2 &&
         FactorPanelDoubles(run.issuerCount) * sizeof(double) >= settings.philoxStepFactorBytes;
}

std::unique_ptr<ScenarioEngine> MakeSteppedFastEngine(const SimulationRun& run, RandomSource& source,
                                                      const FastEngineSettings& settings) {
  const bool team = settings.helperThreadAllowed && std::thread::hardware_concurrency() >= 2;
  return std::make_unique<SteppedFastEngine>(run, source, settings.philoxStepWidth, team ? 2 : 1, settings);
}

}  // namespace creditsim
