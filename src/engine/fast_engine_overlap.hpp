// The fast engine's overlapped run: the migration of the next scenario on a
// helper thread while the calling thread revalues this one, with the
// correlation's panels shared between both. Part of fast_engine_run.hpp,
// which includes it after the class: the members stay in that file's
// unnamed namespace, inline, like the rest of the class.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace creditsim {
namespace {

// The helper migrates scenario s into slot s % 2 as soon as the scenario
// that used that slot before (s - 2) has been revalued; this thread
// revalues scenario s once it has been migrated. Each side's work per
// scenario is tens of microseconds, so both spin first and sleep only
// when the other side keeps them waiting (engine/patient_wait.hpp).
// Returns how many times either thread had to sleep.
inline std::int64_t FastEngine::RunOverlapped(std::int32_t first, std::int32_t last) {
  std::atomic<std::int32_t> migrated{first}, revalued{first};
  std::int64_t helperSleeps = 0, ownSleeps = 0;
  RandomSource ahead = source_;
  std::thread helper([&] {
    for (std::int32_t s = first; s < last; ++s) {
      WaitUntil(
          revalued, [s](std::int32_t done) { return s - done < 2; }, kSpinBeforeSleeping, &helperSleeps);
      Migration& slot = slots_[s & 1];
      slot.scenario = run_.firstScenario + s;
      DrawIssuerShocks(slot, ahead);
      CorrelateSharingPanels(s, &helperSleeps);
      RateAndDrawSystematic(slot, ahead);
      if (!philox_) ahead.Advance(static_cast<std::uint64_t>(plan_.DefaultDraws(slot.newRatings)));
      migrated.store(s + 1, std::memory_order_release);
      Announce();
    }
  });
  for (std::int32_t s = first; s < last; ++s) {
    WaitForMigration(migrated, s, &ownSleeps);
    Migration& slot = slots_[s & 1];
    RandomSource recovery = slot.recovery;
    Revalue(s, slot, recovery);
    last_ = &slot;
    revalued.store(s + 1, std::memory_order_release);
    NotifyChanged(revalued);
  }
  helper.join();
  source_ = ahead;
  return helperSleeps + ownSleeps;
}

// The correlated shocks of scenario s (in slot s % 2), panel by panel:
// the helper opens the product to the calling thread, which takes panels
// too whenever it waits for a migration. At L the product streams the
// whole factor from memory, more than the revaluation takes, so both
// cores' share of the memory bandwidth goes into it. A panel's rows come
// out the same whichever thread computes them.
//
// The ticket holds the scenario (high half) and the next panel to take
// (low half); a thread takes a panel by raising it, and only while it
// still names the scenario it read, so that no thread can take a panel
// of the next product with the last one's shocks.
inline void FastEngine::CorrelateSharingPanels(std::int32_t s, std::int64_t* sleeps) {
  panelsDone_.store(0, std::memory_order_relaxed);
  ticket_.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(s)) << 32, std::memory_order_release);
  Announce();
  while (HelpWithProduct()) {
  }
  const auto panels = static_cast<std::int32_t>(panelStarts_.size());
  WaitUntil(
      panelsDone_, [panels](std::int32_t done) { return done >= panels; }, kSpinBeforeSleeping, sleeps);
}

// The helper's news for the calling thread: a product opened, a scenario
// migrated. The calling thread sleeps on this count when it has nothing
// to do, so that either wakes it.
inline void FastEngine::Announce() {
  events_.fetch_add(1, std::memory_order_release);
  NotifyChanged(events_);
}

// Until scenario s is migrated: helps with any open product, else waits
// for the helper's next news. The count is read before the checks, so
// news that arrives after them changes it and the wait returns.
inline void FastEngine::WaitForMigration(const std::atomic<std::int32_t>& migrated, std::int32_t s,
                                         std::int64_t* sleeps) {
  for (;;) {
    const std::uint32_t seen = events_.load(std::memory_order_acquire);
    if (migrated.load(std::memory_order_acquire) > s) return;
    if (HelpWithProduct()) continue;
    WaitUntil(
        events_, [seen](std::uint32_t now) { return now != seen; }, kSpinBeforeSleeping, sleeps);
  }
}

// Computes one panel of the open product, if any is left.
inline bool FastEngine::HelpWithProduct() {
  const auto panels = static_cast<std::uint32_t>(panelStarts_.size());
  std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    const auto panel = static_cast<std::uint32_t>(ticket);
    if (panel >= panels) return false;
    if (ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) {
      const auto s = static_cast<std::int32_t>(ticket >> 32);
      const Migration& slot = slots_[s & 1];
      const std::int32_t i0 = static_cast<std::int32_t>(panel) * kPanelRows;
      CorrelateShockPanel(panels_ + panelStarts_[panel], run_.issuerCount, i0, slot.shocks, slot.correlated);
      panelsDone_.fetch_add(1, std::memory_order_release);
      NotifyChanged(panelsDone_);
      return true;
    }
  }
}

}  // namespace
}  // namespace creditsim
