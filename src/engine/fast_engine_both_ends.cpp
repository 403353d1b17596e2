// A run of the counter-based generator on its own, with a factor that fits
// a core's cache, on two threads that take each block of scenarios from
// both ends (BothEndsFastEngine).
//
// The calling thread computes the block's scenarios from its first on an
// ordinary fast engine of the run, which records each in the run's order;
// a helper thread computes them from the block's last backwards, each into
// a slot of its own, and marks it ready. Where the calling thread reaches
// the helper's part it records the ready slots. Each scenario is claimed by
// one thread before it is computed, so the two meet in the middle without
// any step in common.
//
// The calling thread never waits for the helper for longer than a scenario
// takes: a scenario the helper is still computing it computes itself (the
// same bits: a scenario's draws follow from the seed and its index alone),
// and a block announced while the helper is still busy with the last one
// it runs alone. So a helper that is not scheduled (a machine with fewer
// free cores than busy threads) costs a duplicated scenario, not a time
// slice; and small scenarios, whose steps in common would cost more than
// they take, are shared without any.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "engine/fast_engine.hpp"
#include "engine/fast_engine_run.hpp"
#include "engine/patient_wait.hpp"
#include "engine/sums_in_order.hpp"

namespace creditsim {
namespace {

class BothEndsFastEngine final : public ScenarioEngine {
 public:
  // The calling thread's engine is an ordinary fast engine of the run, with
  // the run's tails; the helper's prices into the slots and keeps none.
  BothEndsFastEngine(const SimulationRun& run, RandomSource& source, const FastEngineSettings& settings)
      : run_(run), waitForHelper_(settings.philoxBothEndsWaitForHelper) {
    FastEngineSettings engineSettings = settings;
    engineSettings.helperThreadAllowed = false;
    helperRun_ = run;
    helperPnl_.assign(static_cast<std::size_t>(run.assetCount), 0.0);
    helperRun_.assetPnl = helperPnl_.data();
    helperRun_.tailSize = 0;
    helperRun_.observer = nullptr;
    own_ = std::make_unique<FastEngine>(run, source, engineSettings);
    helping_ = std::make_unique<FastEngine>(helperRun_, source, engineSettings, own_.get());
    helper_ = std::thread([this] { Help(); });
    fast_engine_detail::HelperThreadTaken();
  }

  ~BothEndsFastEngine() override {
    stop_.store(true, std::memory_order_relaxed);
    calls_.fetch_add(1, std::memory_order_release);
    NotifyChanged(calls_);
    helper_.join();
  }

  void RunScenarios(std::int32_t first, std::int32_t last) override {
    if (last <= first) return;
    const auto n = static_cast<std::size_t>(last - first);
    const auto start = std::chrono::steady_clock::now();
    // Only a helper that has finished every block announced is offered this
    // one: its slots are then free to reset.
    const std::uint64_t call = calls_.load(std::memory_order_relaxed) + 1;
    if (waitForHelper_ && n >= 2) WaitUntil(finished_, [call](std::uint64_t done) { return done == call - 1; });
    const bool helped = n >= 2 && block_++ >= nextOffer_ && finished_.load(std::memory_order_acquire) == call - 1;
    if (!helped) {
      own_->RunScenarios(first, last);
      lastOwn_ = true;
    } else {
      if (slots_.size() < n) Grow(n);
      for (std::size_t k = 0; k < n; ++k) slots_[k]->state.store(kFree, std::memory_order_relaxed);
      callFirst_ = first;
      callLast_ = last;
      calls_.store(call, std::memory_order_release);
      NotifyChanged(calls_);
      const std::size_t fromHelper = RunHelped(first, n);
      // A helper that had no core in time is offered blocks ever more rarely.
      pause_ = fromHelper > 0 ? 0 : std::min(std::max<std::int64_t>(2 * pause_, 1), kLongestPause);
      nextOffer_ = block_ + pause_;
    }
    lastScenario_ = last - 1;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double perScenario = seconds.count() / static_cast<double>(n);
    secondsPerScenario_ = secondsPerScenario_ == 0 ? perScenario : 0.5 * secondsPerScenario_ + 0.5 * perScenario;
  }

  void Complete() override {
    if (lastScenario_ < 0) return;
    // The outputs of the last scenario come from the calling thread's
    // engine: it computes the scenario again when the helper had it.
    if (!lastOwn_) {
      own_->DrawIssuerShocks(lastScenario_);
      const double* shocks = own_->ShockBuffer();
      double* correlated = own_->CorrelatedBuffer();
      CorrelateShocks(own_->Panels(), run_.issuerCount, &shocks, &correlated, 1);
      own_->PriceScenario();
      own_->ScenarioRecordedElsewhere();
    }
    own_->Complete();
  }

 private:
  enum : int { kFree = 0, kTaken = 1, kHelping = 2, kReady = 3 };

  // A helper that took no scenario of a block it was offered (it was not
  // scheduled in time: no free core) is offered the next one only after
  // 1, 2, 4 ... up to this many blocks; each offer costs a wake-up.
  static constexpr std::int64_t kLongestPause = 64;
  // The calling thread takes up to this many free scenarios at a time.
  static constexpr std::size_t kOwnRun = 4;

  // A scenario the helper computes: claimed (kHelping), then kReady with
  // what the recording needs.
  struct Slot {
    std::atomic<int> state{kFree};
    std::vector<double> assetPnl;
    std::vector<RatingCode> ratings;
    double total = 0;
    double spreadMultiplier = 0;
  };

  void Grow(std::size_t n) {
    while (slots_.size() < n) {
      auto slot = std::make_unique<Slot>();
      slot->assetPnl.assign(static_cast<std::size_t>(run_.assetCount), 0.0);
      slot->ratings.assign(static_cast<std::size_t>(run_.issuerCount), 0);
      slots_.push_back(std::move(slot));
    }
  }

  bool TryClaim(std::size_t k, int& state) {
    state = kFree;
    return slots_[k]->state.compare_exchange_strong(state, kTaken, std::memory_order_acq_rel);
  }

  // The calling thread's part of a block offered to the helper: the
  // scenarios it claims first it runs on its own engine, a few at a time;
  // those the helper has it records. Returns how many the helper gave.
  std::size_t RunHelped(std::int32_t first, std::size_t n) {
    std::size_t fromHelper = 0;
    for (std::size_t k = 0; k < n;) {
      const std::int32_t s = first + static_cast<std::int32_t>(k);
      Slot& slot = *slots_[k];
      int state = kFree;
      if (waitForHelper_ && 2 * k >= n) {
        while ((state = slot.state.load(std::memory_order_acquire)) != kReady) std::this_thread::yield();
      } else if (TryClaim(k, state)) {
        std::size_t end = k + 1;
        while (end < n && end - k < kOwnRun && !(waitForHelper_ && 2 * end >= n) && TryClaim(end, state)) ++end;
        own_->RunScenarios(s, first + static_cast<std::int32_t>(end));
        lastOwn_ = true;
        k = end;
        continue;
      }
      if (state == kHelping) state = WaitBriefly(slot.state);
      if (state == kReady) {
        own_->RecordPricedElsewhere(s, slot.total, slot.spreadMultiplier, slot.assetPnl.data(), slot.ratings.data());
        lastOwn_ = false;
        ++fromHelper;
      } else {
        own_->RunScenarios(s, s + 1);
        lastOwn_ = true;
      }
      ++k;
    }
    return fromHelper;
  }

  // Waits while the helper computes a scenario, for at most about two
  // scenarios' time; returns the slot's state then.
  int WaitBriefly(const std::atomic<int>& state) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(2 * secondsPerScenario_);
    for (int spins = 0;; ++spins) {
      const int now = state.load(std::memory_order_acquire);
      if (now != kHelping) return now;
      CpuRelax();
      if ((spins & 63) == 63 && std::chrono::steady_clock::now() > until) return now;
    }
  }

  // The helper thread: every block announced, from its last scenario back
  // to the first the calling thread has claimed.
  void Help() {
    std::uint64_t seen = 0;
    FastEngine& engine = *helping_;
    for (;;) {
      seen = WaitUntil(calls_, [seen](std::uint64_t call) { return call != seen; });
      if (stop_.load(std::memory_order_relaxed)) return;
      for (std::int32_t s = callLast_ - 1; s >= callFirst_; --s) {
        Slot& slot = *slots_[static_cast<std::size_t>(s - callFirst_)];
        int state = kFree;
        if (!slot.state.compare_exchange_strong(state, kHelping, std::memory_order_acq_rel)) break;
        helperRun_.assetPnl = slot.assetPnl.data();
        engine.DrawIssuerShocks(s);
        const double* shocks = engine.ShockBuffer();
        double* correlated = engine.CorrelatedBuffer();
        CorrelateShocks(engine.Panels(), run_.issuerCount, &shocks, &correlated, 1);
        slot.total = SumInOrder(engine.PriceScenario(), run_.assetCount);
        slot.spreadMultiplier = engine.SpreadMultiplier();
        std::copy_n(engine.PricedRatings(), slot.ratings.size(), slot.ratings.begin());
        slot.state.store(kReady, std::memory_order_release);
      }
      finished_.store(seen, std::memory_order_release);
    }
  }

  const SimulationRun& run_;
  const bool waitForHelper_;  // FastEngineSettings::philoxBothEndsWaitForHelper
  SimulationRun helperRun_;   // the host's inputs; its asset P&L is the slot being filled
  std::vector<double> helperPnl_;
  std::unique_ptr<FastEngine> own_;           // the calling thread's
  std::unique_ptr<FastEngine> helping_;       // the helper's
  std::vector<std::unique_ptr<Slot>> slots_;  // the block's scenarios, by index in the block
  std::int32_t lastScenario_ = -1;
  bool lastOwn_ = false;  // the calling thread's engine ran the last scenario recorded
  double secondsPerScenario_ = 0;
  std::int64_t block_ = 0;      // blocks run
  std::int64_t nextOffer_ = 0;  // the first block the helper is offered again
  std::int64_t pause_ = 0;      // blocks between the last offers

  std::thread helper_;
  std::atomic<std::uint64_t> calls_{0};     // blocks announced to the helper
  std::atomic<std::uint64_t> finished_{0};  // of those, the last it has finished
  std::atomic<bool> stop_{false};
  std::int32_t callFirst_ = 0, callLast_ = 0;
};

}  // namespace

bool RunsFromBothEnds(const SimulationRun& run, const FastEngineSettings& settings) {
  return run.model.generator == GeneratorKind::kPhilox && run.observer == nullptr &&
         run.scenarioCount >= settings.philoxBothEndsScenarios && run.scenarioCount >= 2 &&
         settings.helperThreadAllowed && std::thread::hardware_concurrency() >= 2;
}

std::unique_ptr<ScenarioEngine> MakeBothEndsFastEngine(const SimulationRun& run, RandomSource& source,
                                                       const FastEngineSettings& settings) {
  return std::make_unique<BothEndsFastEngine>(run, source, settings);
}

}  // namespace creditsim
