// A run of the counter-based generator on its own, with a factor that fits
// a core's cache, on two threads that take each window of scenarios from
// both ends (BothEndsFastEngine).
//
// The run is cut into windows of consecutive scenarios. The calling thread
// computes each window's scenarios from its first on an ordinary fast
// engine of the run, which records each in the run's order; a helper
// thread computes them from the window's last backwards, each into a slot
// of its own, and marks it ready. Where the calling thread reaches the
// helper's part it records the ready slots. Each scenario is claimed by one
// thread before it is computed, so the two meet in the middle without any
// step in common.
//
// The helper does not wait to be told about a block: the run's scenario
// count is known and a scenario's draws follow from the seed and its index
// alone, so once the two have met in one window the helper goes on to the
// far end of the next, while the calling thread is still finishing this
// one (work a cancellation merely wastes). Its slots form a ring of two
// windows: a slot is free for a scenario once the calling thread has
// consumed the scenario two windows before, so the helper sleeps only when
// it is a whole window ahead.
//
// The calling thread never waits for the helper for longer than a scenario
// takes: a scenario the helper is still computing it computes itself (the
// same bits) and marks abandoned, and the helper, when it finishes such a
// scenario, frees its slot for the next scenario of the ring that needs it.
// So a helper that is not scheduled (a machine with fewer free cores than
// busy threads) costs the calling thread a claim per scenario and at most a
// duplicated scenario each time it loses its core, not a time slice; and
// small scenarios, whose steps in common would cost more than they take,
// are shared without any.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fast_engine.hpp"
#include "engine/fast_engine_run.hpp"
#include "engine/patient_wait.hpp"
#include "engine/sums_in_order.hpp"

namespace creditsim {
namespace {

// A fast engine on cache lines of its own: the calling thread's and the
// helper's write their members all the time.
struct alignas(64) IsolatedEngine {
  template <class... Args>
  explicit IsolatedEngine(Args&&... args) : engine(std::forward<Args>(args)...) {}
  FastEngine engine;
};

// The members each thread writes all the time lie on cache lines of their
// own, apart from those both read.
class alignas(64) BothEndsFastEngine final : public ScenarioEngine {
 public:
  // The calling thread's engine is an ordinary fast engine of the run, with
  // the run's tails; the helper's prices into the slots and keeps none.
  BothEndsFastEngine(const SimulationRun& run, RandomSource& source, const FastEngineSettings& settings)
      : run_(run),
        waitForHelper_(settings.philoxBothEndsWaitForHelper),
        stallEvery_(settings.philoxBothEndsHelperStallEvery),
        window_(WindowFor(run)) {
    FastEngineSettings engineSettings = settings;
    engineSettings.helperThreadAllowed = false;
    helperRun_ = run;
    helperPnl_.assign(static_cast<std::size_t>(run.assetCount), 0.0);
    helperRun_.assetPnl = helperPnl_.data();
    helperRun_.tailSize = 0;
    helperRun_.observer = nullptr;
    helperRun_.scenarioLogWeight = nullptr;
    own_ = std::make_unique<IsolatedEngine>(run, source, engineSettings);
    helping_ = std::make_unique<IsolatedEngine>(helperRun_, source, engineSettings, &own_->engine);
    // The slots' rows are left as allocated: the helper writes a row before
    // it is read, and a page is first touched then, on the helper's thread,
    // instead of all of them here, before the calling thread's first
    // scenario (a page fault is not cheap on a virtual machine).
    const auto assets = static_cast<std::size_t>(run_.assetCount);
    const auto issuers = static_cast<std::size_t>(run_.issuerCount);
    ringPnl_.reset(new double[static_cast<std::size_t>(2 * window_) * assets]);
    ringRatings_.reset(new RatingCode[static_cast<std::size_t>(2 * window_) * issuers]);
    for (std::int64_t k = 0; k < 2 * window_; ++k) {
      auto slot = std::make_unique<Slot>();
      slot->word.store(Word(k, kFree), std::memory_order_relaxed);
      slot->assetPnl = ringPnl_.get() + static_cast<std::size_t>(k) * assets;
      slot->ratings = ringRatings_.get() + static_cast<std::size_t>(k) * issuers;
      slots_.push_back(std::move(slot));
    }
    helper_ = std::thread([this] { Help(); });
    // The ring is working memory of the run like the engines' blocks, in
    // the same record (which also notes the helper thread).
    fast_engine_detail::EngineStarted();
    fast_engine_detail::EngineMade(RingBytes(), true);
  }

  ~BothEndsFastEngine() override {
    stop_.store(true, std::memory_order_relaxed);
    consumed_.store(kStopped, std::memory_order_release);
    NotifyChanged(consumed_);
    helper_.join();
    fast_engine_detail::EngineEnded(RingBytes());
  }

  // The driver runs the scenarios in order, each block after the last.
  void RunScenarios(std::int32_t first, std::int32_t last) override {
    if (last <= first) return;
    const auto start = std::chrono::steady_clock::now();
    for (std::int32_t s = first; s < last;) s = ConsumeFrom(s, last);
    lastScenario_ = last - 1;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double perScenario = seconds.count() / static_cast<double>(last - first);
    secondsPerScenario_ = secondsPerScenario_ == 0 ? perScenario : 0.5 * secondsPerScenario_ + 0.5 * perScenario;
  }

  void Complete() override {
    if (lastScenario_ < 0) return;
    // The outputs of the last scenario come from the calling thread's
    // engine: it computes the scenario again when the helper had it.
    if (!lastOwn_) {
      own_->engine.DrawIssuerShocks(lastScenario_);
      const double* shocks = own_->engine.ShockBuffer();
      double* correlated = own_->engine.CorrelatedBuffer();
      CorrelateShocks(own_->engine.Panels(), run_.issuerCount, &shocks, &correlated, 1);
      own_->engine.PriceScenario();
      own_->engine.ScenarioRecordedElsewhere();
    }
    own_->engine.Complete();
  }

 private:
  // A slot's word: the scenario it serves and, in the low bits, its state.
  // Free: either thread may claim it. Taken: the calling thread computes
  // it. Helping: the helper computes it. Ready: the helper's result waits
  // to be recorded. Abandoned: the calling thread computed it itself while
  // the helper still held it; the helper frees the slot when done.
  enum : std::uint64_t { kFree = 0, kTaken = 1, kHelping = 2, kReady = 3, kAbandoned = 4 };
  static constexpr int kStateBits = 3;
  static std::uint64_t Word(std::int64_t scenario, std::uint64_t state) {
    return (static_cast<std::uint64_t>(scenario) << kStateBits) | state;
  }
  static std::int64_t ScenarioOf(std::uint64_t word) { return static_cast<std::int64_t>(word >> kStateBits); }

  // Scenarios per window: a power of two (a scenario's slot is then found
  // without a division), at most kLongestWindow, smaller where a window's
  // slots would hold more than half of kRingBytes, but at least
  // kShortestWindow.
  static constexpr std::int64_t kLongestWindow = 32;
  static constexpr std::int64_t kShortestWindow = 8;
  static constexpr std::size_t kRingBytes = std::size_t{1} << 20;
  // The calling thread takes up to this many free scenarios at a time, and
  // records up to kReadyRun ready ones before it tells the helper.
  static constexpr std::int32_t kOwnRun = 4;
  static constexpr std::int32_t kReadyRun = 16;
  // consumed_ once the engine is being destroyed: the helper stops.
  static constexpr std::int32_t kStopped = -1;
  // wanted_ while the helper is awake.
  static constexpr std::int32_t kNobodyWaits = -1;

  // A scenario the helper computes, with what the recording needs. The
  // word has a cache line of its own: both threads claim slots side by side.
  struct Slot {
    alignas(64) std::atomic<std::uint64_t> word{0};
    double* assetPnl = nullptr;    // a row of ringPnl_
    RatingCode* ratings = nullptr;  // a row of ringRatings_
    double total = 0;
    double spreadMultiplier = 0;
    double logWeight = 0;
  };

  static std::size_t SlotBytes(const SimulationRun& run) {
    return sizeof(Slot) + sizeof(double) * static_cast<std::size_t>(run.assetCount) +
           sizeof(RatingCode) * static_cast<std::size_t>(run.issuerCount);
  }
  static std::int64_t WindowFor(const SimulationRun& run) {
    const auto fits = static_cast<std::int64_t>(kRingBytes / (2 * SlotBytes(run)));
    std::int64_t window = kLongestWindow;
    while (window > kShortestWindow && window > fits) window /= 2;
    return window;
  }
  std::size_t RingBytes() const { return slots_.size() * SlotBytes(run_); }

  Slot& SlotOf(std::int64_t s) { return *slots_[static_cast<std::size_t>(s & (2 * window_ - 1))]; }

  // Whether the calling thread leaves scenario s to the helper (tests): the
  // second half of its window, which the helper reaches first.
  bool LeftToHelper(std::int64_t s) const {
    if (!waitForHelper_) return false;
    const std::int64_t windowFirst = s - s % window_;
    const std::int64_t windowEnd = std::min<std::int64_t>(windowFirst + window_, run_.scenarioCount);
    return 2 * (s - windowFirst) >= windowEnd - windowFirst;
  }

  bool TryClaim(std::int64_t s) {
    std::uint64_t word = Word(s, kFree);
    return SlotOf(s).word.compare_exchange_strong(word, Word(s, kTaken), std::memory_order_acq_rel);
  }

  // The calling thread is done with scenarios first .. end - 1, whose
  // slots (but those the helper still holds) it has freed for the
  // scenarios two windows on (FreeSlot). A helper
  // asleep is woken only when the count it waits for is reached, since a
  // wake-up costs a system call; no wake-up is lost, as both this store of
  // consumed_ and load of wanted_ and the helper's store of wanted_ and
  // load of consumed_ are sequentially consistent.
  // (The store is a full barrier, which waits for the slots' stores before
  // it: one per run of scenarios.)
  void Consumed(std::int32_t first, std::int32_t end) {
    consumed_.store(end, std::memory_order_seq_cst);
    const std::int32_t wanted = wanted_.load(std::memory_order_seq_cst);
    if (wanted > first && wanted <= end) NotifyChanged(consumed_);
  }
  void FreeSlot(std::int32_t s) { SlotOf(s).word.store(Word(s + 2 * window_, kFree), std::memory_order_release); }

  // The calling thread's step from scenario s (< last): a few free
  // scenarios on its own engine, or one the helper computed, or one it
  // computes itself. Returns the next scenario.
  std::int32_t ConsumeFrom(std::int32_t s, std::int32_t last) {
    Slot& slot = SlotOf(s);
    if (LeftToHelper(s)) {
      while (slot.word.load(std::memory_order_acquire) != Word(s, kReady)) std::this_thread::yield();
      return RecordReady(s, last);
    }
    if (TryClaim(s)) {
      std::int32_t end = s + 1;
      while (end < last && end - s < kOwnRun && !LeftToHelper(end) && TryClaim(end)) ++end;
      own_->engine.RunScenarios(s, end);
      lastOwn_ = true;
      for (std::int32_t t = s; t < end; ++t) FreeSlot(t);
      Consumed(s, end);
      return end;
    }
    std::uint64_t word = slot.word.load(std::memory_order_acquire);
    if (word == Word(s, kHelping)) word = WaitBriefly(slot.word);
    for (;;) {
      if (word == Word(s, kReady)) return RecordReady(s, last);
      // The helper has just freed the slot for this scenario: claim it.
      if (word == Word(s, kFree)) return s;
      // Still computing this scenario, or one two windows back (whose slot
      // it frees when done): the helper is not running. The slot is marked
      // abandoned for this scenario, so that the helper frees it for the
      // next one.
      if (slot.word.compare_exchange_weak(word, Word(s, kAbandoned), std::memory_order_acq_rel)) break;
    }
    own_->engine.RunScenarios(s, s + 1);
    lastOwn_ = true;
    Consumed(s, s + 1);
    return s + 1;
  }

  // Records scenario s, which the helper has ready, and the ready ones
  // after it. Returns the next scenario.
  std::int32_t RecordReady(std::int32_t s, std::int32_t last) {
    std::int32_t end = s;
    do {
      const Slot& slot = SlotOf(end);
      own_->engine.RecordPricedElsewhere(end, slot.total, slot.spreadMultiplier, slot.assetPnl, slot.ratings,
                                         slot.logWeight);
      FreeSlot(end);
      ++end;
    } while (end < last && end - s < kReadyRun &&
             SlotOf(end).word.load(std::memory_order_acquire) == Word(end, kReady));
    lastOwn_ = false;
    Consumed(s, end);
    return end;
  }

  // Waits while the helper computes a scenario, for at most about two
  // scenarios' time; returns the slot's word then.
  std::uint64_t WaitBriefly(const std::atomic<std::uint64_t>& word) const {
    const std::uint64_t helping = word.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(2 * secondsPerScenario_);
    for (int spins = 0;; ++spins) {
      const std::uint64_t now = word.load(std::memory_order_acquire);
      if (now != helping) return now;
      CpuRelax();
      if ((spins & 63) == 63 && std::chrono::steady_clock::now() > until) return now;
    }
  }

  // The helper thread: each window from its last scenario back to the
  // first the calling thread has claimed or passed, then the next window.
  void Help() {
    const std::int64_t total = run_.scenarioCount;
    int claims = 0;
    for (std::int64_t window = 0; window * window_ < total;) {
      const std::int64_t first = window * window_;
      for (std::int64_t s = std::min(first + window_, total) - 1; s >= first; --s) {
        const int claim = ClaimForHelper(s);
        if (claim < 0) return;
        if (claim == 0) break;
        if (stallEvery_ > 0 && ++claims % stallEvery_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ComputeIntoSlot(s);
      }
      const std::int32_t consumed = consumed_.load(std::memory_order_acquire);
      window = std::max<std::int64_t>(window + 1, consumed / window_);
    }
  }

  // The helper's claim of scenario s: 1 when claimed; 0 when the calling
  // thread has it or has passed it; -1 when the engine stops. Sleeps while
  // the slot still serves the scenario two windows back.
  int ClaimForHelper(std::int64_t s) {
    if (stop_.load(std::memory_order_relaxed)) return -1;
    Slot& slot = SlotOf(s);
    std::uint64_t word = slot.word.load(std::memory_order_acquire);
    while (ScenarioOf(word) < s) {
      WaitForConsumed(static_cast<std::int32_t>(s - 2 * window_ + 1));
      if (stop_.load(std::memory_order_relaxed)) return -1;
      word = slot.word.load(std::memory_order_acquire);
    }
    if (word != Word(s, kFree)) return 0;
    return slot.word.compare_exchange_strong(word, Word(s, kHelping), std::memory_order_acq_rel) ? 1 : 0;
  }

  // Until the calling thread has consumed `count` scenarios, or the engine
  // stops: a spin, then sleep (see Consumed).
  void WaitForConsumed(std::int32_t count) {
    const auto reached = [this, count](std::int32_t consumed) {
      return consumed >= count || stop_.load(std::memory_order_relaxed);
    };
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
    for (int spins = 0;; ++spins) {
      if (reached(consumed_.load(std::memory_order_acquire))) return;
      CpuRelax();
      if ((spins & 63) == 63 && std::chrono::steady_clock::now() > spinUntil) break;
    }
    wanted_.store(count, std::memory_order_seq_cst);
    for (;;) {
      const std::int32_t consumed = consumed_.load(std::memory_order_seq_cst);
      if (reached(consumed)) break;
      consumed_.wait(consumed, std::memory_order_acquire);
    }
    wanted_.store(kNobodyWaits, std::memory_order_relaxed);
  }

  void ComputeIntoSlot(std::int64_t s) {
    Slot& slot = SlotOf(s);
    FastEngine& engine = helping_->engine;
    engine.DrawIssuerShocks(static_cast<std::int32_t>(s));
    const double* shocks = engine.ShockBuffer();
    double* correlated = engine.CorrelatedBuffer();
    CorrelateShocks(engine.Panels(), run_.issuerCount, &shocks, &correlated, 1);
    // Priced into the helper's own row, then copied to the slot in one
    // pass: the slot's lines were last read on the other core, and a copy
    // asks for them all at once where the pricing would wait for each.
    const double* assetPnl = engine.PriceScenario();
    slot.total = SumInOrder(assetPnl, run_.assetCount);
    std::copy_n(assetPnl, run_.assetCount, slot.assetPnl);
    slot.spreadMultiplier = engine.SpreadMultiplier();
    slot.logWeight = engine.LogWeight();
    std::copy_n(engine.PricedRatings(), run_.issuerCount, slot.ratings);
    std::uint64_t word = Word(s, kHelping);
    if (slot.word.compare_exchange_strong(word, Word(s, kReady), std::memory_order_acq_rel)) return;
    // Abandoned, for this scenario or (marked again as the calling thread
    // passed) a later one of the same slot: free it for the one after.
    while (!slot.word.compare_exchange_weak(word, Word(ScenarioOf(word) + 2 * window_, kFree),
                                            std::memory_order_acq_rel)) {
    }
  }

  // Read by both threads, written by neither while the helper runs.
  const SimulationRun& run_;
  const bool waitForHelper_;  // FastEngineSettings::philoxBothEndsWaitForHelper
  const int stallEvery_;      // FastEngineSettings::philoxBothEndsHelperStallEvery
  const std::int64_t window_;
  std::vector<double> helperPnl_;
  std::unique_ptr<IsolatedEngine> own_;       // the calling thread's
  std::unique_ptr<IsolatedEngine> helping_;   // the helper's
  std::vector<std::unique_ptr<Slot>> slots_;  // the ring: scenario s in slot s % (2 window_)
  std::unique_ptr<double[]> ringPnl_;         // the slots' asset P&L rows
  std::unique_ptr<RatingCode[]> ringRatings_;  // the slots' new ratings
  std::thread helper_;
  std::atomic<bool> stop_{false};

  // The helper's.
  alignas(64) SimulationRun helperRun_;  // the host's inputs, with the helper's own asset P&L row
  alignas(64) std::atomic<std::int32_t> wanted_{kNobodyWaits};  // the count the helper sleeps until

  // The calling thread's.
  alignas(64) std::int32_t lastScenario_ = -1;
  bool lastOwn_ = false;  // the calling thread's engine ran the last scenario recorded
  double secondsPerScenario_ = 0;
  std::atomic<std::int32_t> consumed_{0};  // scenarios the calling thread is done with (kStopped: stop)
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
