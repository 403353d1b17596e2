// A run of the counter-based generator on its own, with a factor that fits
// a core's cache, on two threads that take each block of scenarios from
// both ends (BothEndsFastEngine).
//
// The calling thread computes the block's scenarios from its first and
// records each in the run's order into the host's own tails (TailRecorder);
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
#include "engine/tail_recorder.hpp"

namespace creditsim {
namespace {

class BothEndsFastEngine final : public ScenarioEngine {
 public:
  BothEndsFastEngine(const SimulationRun& run, RandomSource& source, const FastEngineSettings& settings)
      : run_(run), recorder_(run), waitForHelper_(settings.philoxBothEndsWaitForHelper) {
    // The engines price into an asset P&L of their own (the helper's is
    // pointed at the slot it fills) and keep no tails.
    FastEngineSettings engineSettings = settings;
    engineSettings.helperThreadAllowed = false;
    for (int e = 0; e < 2; ++e) {
      ownPnl_[e].assign(static_cast<std::size_t>(run.assetCount), 0.0);
      engineRuns_[e] = run;
      engineRuns_[e].assetPnl = ownPnl_[e].data();
      engineRuns_[e].tailSize = 0;
      engineRuns_[e].observer = nullptr;
    }
    engines_[0] = std::make_unique<FastEngine>(engineRuns_[0], source, engineSettings);
    engines_[1] = std::make_unique<FastEngine>(engineRuns_[1], source, engineSettings, engines_[0].get());
    helper_ = std::thread([this] { Help(); });
    fast_engine_detail::EngineStarted();
    fast_engine_detail::EngineMade(recorder_.Bytes(), true);
  }

  ~BothEndsFastEngine() override {
    stop_.store(true, std::memory_order_relaxed);
    calls_.fetch_add(1, std::memory_order_release);
    NotifyChanged(calls_);
    helper_.join();
    fast_engine_detail::EngineEnded(recorder_.Bytes());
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
    std::size_t fromHelper = 0;
    if (helped) {
      if (slots_.size() < n) Grow(n);
      for (std::size_t k = 0; k < n; ++k) slots_[k]->state.store(kFree, std::memory_order_relaxed);
      callFirst_ = first;
      callLast_ = last;
      calls_.store(call, std::memory_order_release);
      NotifyChanged(calls_);
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t s = first + static_cast<std::int32_t>(k);
      if (!helped) {
        ComputeAndRecord(s);
        continue;
      }
      Slot& slot = *slots_[k];
      int state = kFree;
      if (waitForHelper_ && 2 * k >= n) {
        while ((state = slot.state.load(std::memory_order_acquire)) != kReady) std::this_thread::yield();
      } else if (slot.state.compare_exchange_strong(state, kTaken, std::memory_order_acq_rel)) {
        ComputeAndRecord(s);
        continue;
      }
      if (state == kHelping) state = WaitBriefly(slot.state);
      if (state == kReady) {
        recorder_.Record(s, slot.total, slot.spreadMultiplier, slot.assetPnl.data(), slot.ratings.data());
        lastRecomputed_ = false;
        ++fromHelper;
      } else {
        ComputeAndRecord(s);
      }
    }
    lastScenario_ = last - 1;
    if (helped) {
      pause_ = fromHelper > 0 ? 0 : std::min(std::max<std::int64_t>(2 * pause_, 1), kLongestPause);
      nextOffer_ = block_ + pause_;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double perScenario = seconds.count() / static_cast<double>(n);
    secondsPerScenario_ = secondsPerScenario_ == 0 ? perScenario : 0.5 * secondsPerScenario_ + 0.5 * perScenario;
  }

  void Complete() override {
    if (lastScenario_ < 0) return;
    // The outputs of the last scenario come from the calling thread's
    // engine: it computes the scenario again when the helper had it.
    FastEngine& engine = *engines_[0];
    if (!lastRecomputed_) Compute(engine, lastScenario_);
    engine.ScenarioRecordedElsewhere();
    engine.Complete();
    std::copy(ownPnl_[0].begin(), ownPnl_[0].end(), run_.assetPnl);
    recorder_.WriteBack();
  }

 private:
  enum : int { kFree = 0, kTaken = 1, kHelping = 2, kReady = 3 };

  // A helper that took no scenario of a block it was offered (it was not
  // scheduled in time: no free core) is offered the next one only after
  // 1, 2, 4 ... up to this many blocks; each offer costs a wake-up.
  static constexpr std::int64_t kLongestPause = 64;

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

  // Scenario s on `engine`, into its run's asset P&L; returns the total.
  double Compute(FastEngine& engine, std::int32_t s) {
    engine.DrawIssuerShocks(s);
    const double* shocks = engine.ShockBuffer();
    double* correlated = engine.CorrelatedBuffer();
    CorrelateShocks(engine.Panels(), run_.issuerCount, &shocks, &correlated, 1);
    return SumInOrder(engine.PriceScenario(), run_.assetCount);
  }

  void ComputeAndRecord(std::int32_t s) {
    FastEngine& engine = *engines_[0];
    const double total = Compute(engine, s);
    recorder_.Record(s, total, engine.SpreadMultiplier(), ownPnl_[0].data(), engine.PricedRatings());
    lastRecomputed_ = true;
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
    FastEngine& engine = *engines_[1];
    for (;;) {
      seen = WaitUntil(calls_, [seen](std::uint64_t call) { return call != seen; });
      if (stop_.load(std::memory_order_relaxed)) return;
      for (std::int32_t s = callLast_ - 1; s >= callFirst_; --s) {
        Slot& slot = *slots_[static_cast<std::size_t>(s - callFirst_)];
        int state = kFree;
        if (!slot.state.compare_exchange_strong(state, kHelping, std::memory_order_acq_rel)) break;
        engineRuns_[1].assetPnl = slot.assetPnl.data();
        slot.total = Compute(engine, s);
        slot.spreadMultiplier = engine.SpreadMultiplier();
        std::copy_n(engine.PricedRatings(), slot.ratings.size(), slot.ratings.begin());
        slot.state.store(kReady, std::memory_order_release);
      }
      finished_.store(seen, std::memory_order_release);
    }
  }

  const SimulationRun& run_;
  TailRecorder recorder_;
  std::vector<double> ownPnl_[2];
  SimulationRun engineRuns_[2];  // the host's inputs, an asset P&L of the engine's own
  std::unique_ptr<FastEngine> engines_[2];
  std::vector<std::unique_ptr<Slot>> slots_;  // the block's scenarios, by index in the block
  std::int32_t lastScenario_ = -1;
  bool lastRecomputed_ = false;  // engine 0 holds the last scenario recorded
  const bool waitForHelper_;     // FastEngineSettings::philoxBothEndsWaitForHelper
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
