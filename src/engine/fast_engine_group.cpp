// Runs over the same inputs advanced side by side (FastEngineGroup): every
// step draws each run's issuer shocks, correlates them all in one pass over
// the shared factor, then prices and records each run on its own. A team of
// threads shares the steps, each its lane of runs and panels of the product
// in turn, meeting on a TeamBarrier; when the meetings keep waiting for a
// core, the team times blocks on the calling thread alone and keeps the
// faster way (OverlapChoice). Shards to be merged lower shared tail bounds
// (MergeBounds) as they go.
#include "engine/fast_engine.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "engine/fast_engine_run.hpp"
#include "engine/overlap_choice.hpp"
#include "engine/patient_wait.hpp"
#include "engine/sums_in_order.hpp"
#include "engine/team_barrier.hpp"
#include "model/tail_store.hpp"

namespace creditsim {
namespace {

// Bounds fall fast while the lists fill and slowly after: tighten every 16
// steps over the first 256, then every 128 (a tightening reads one slot of
// every list, a cache miss each).
bool TimeToTighten(std::int64_t steps) { return steps % (steps <= 256 ? 16 : 128) == 0; }

}  // namespace

struct FastEngineGroup::Members {
  std::vector<std::unique_ptr<FastEngine>> engines;
  const double* panels = nullptr;
  std::int32_t issuerCount = 0;
  std::int32_t assetCount = 0;

  // One lane per thread of the team. Each lane draws, prices and records
  // the runs it owns; the product of every run's shocks is shared out
  // panel by panel. A lane's runs lower its own copy of the shared bounds,
  // so that no two threads write the same one.
  struct Lane {
    std::vector<FastEngine*> own;
    std::vector<const double*> shocks;  // of every run in the step
    std::vector<double*> correlated;
    std::vector<const double*> pnl;
    std::vector<double> totals;
    double mainBound = 0;
    std::vector<double> restBound;
  };
  std::vector<Lane> lanes;
  std::vector<int> laneOf;  // per run
  // The first row of the next panel of the step's product to hand out. The
  // panels go largest first, one at a time, so that a lane that comes late
  // to the product (it tightened the bounds, or its runs took longer) takes
  // fewer of them.
  std::atomic<std::int32_t> nextPanelRow{0};
  // This call runs on the calling thread alone: lane 0 takes every run and
  // the whole product, and the helpers stay asleep.
  bool solo = false;
  OverlapChoice teamChoice;
  int aloneEvery = 0;  // FastEngineSettings::teamAloneEvery
  std::int64_t blocks = 0;

  // The team's other threads, and the call they are to run.
  std::unique_ptr<TeamBarrier> barrier;
  std::vector<std::thread> helpers;
  std::atomic<std::uint64_t> calls{0};
  bool stop = false;           // written before the last call is announced
  bool callCompletes = false;  // the call completes the runs rather than running scenarios
  std::span<const std::size_t> callMembers;
  std::int32_t callFirst = 0;
  std::span<const std::int32_t> callLasts;

  // Tail bounds shared by runs that are merged afterwards.
  MergeBounds* shared = nullptr;
  int group = 0;  // this group's number in `shared`
  double reportedMain = 0;
  std::vector<double> reportedRest;
  std::int64_t steps = 0;  // steps run, for the timing of TightenBounds

  void Meet() {
    if (barrier && !solo) barrier->Wait();
  }

  // Lane `lane`'s part of scenarios first .. lasts[k] - 1 of runs
  // members[k]. Every lane walks the same steps; they meet once the shocks
  // are drawn, once the product is complete, and once at the end, after
  // which no lane reads the call's spans.
  void RunLane(int lane, std::span<const std::size_t> members, std::int32_t first,
               std::span<const std::int32_t> lasts) {
    Lane& l = lanes[static_cast<std::size_t>(lane)];
    for (std::int32_t s = first;; ++s) {
      l.own.clear();
      l.shocks.clear();
      l.correlated.clear();
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (s >= lasts[k]) continue;
        FastEngine* engine = engines[members[k]].get();
        l.shocks.push_back(engine->ShockBuffer());
        l.correlated.push_back(engine->CorrelatedBuffer());
        if (solo || laneOf[members[k]] == lane) l.own.push_back(engine);
      }
      if (l.shocks.empty()) break;
      for (FastEngine* engine : l.own) engine->DrawIssuerShocks(s);
      // Every lane has finished the last product, so the count can restart.
      if (lane == 0) nextPanelRow.store(0, std::memory_order_relaxed);
      Meet();
      // Every lane has finished its last step, so the lists are at rest.
      // Often enough early on that the runs' first fill of their lists is cut short.
      if (lane == 0 && shared != nullptr && TimeToTighten(++steps)) TightenBounds();
      Correlate(l);
      Meet();
      if (l.own.empty()) continue;
      l.pnl.clear();
      for (FastEngine* engine : l.own) l.pnl.push_back(engine->PriceScenario());
      l.totals.resize(l.pnl.size());
      SumsInOrder(l.pnl.data(), static_cast<int>(l.pnl.size()), assetCount, l.totals.data());
      for (std::size_t k = 0; k < l.own.size(); ++k) l.own[k]->FinishScenario(s, l.totals[k]);
    }
    Meet();
  }

  // The lane's share of the step's product.
  void Correlate(Lane& l) {
    const int count = static_cast<int>(l.shocks.size());
    if (!barrier || solo) {
      CorrelateShockRows(panels, issuerCount, 0, issuerCount, l.shocks.data(), l.correlated.data(), count);
      return;
    }
    for (;;) {
      const std::int32_t row = nextPanelRow.fetch_add(kPanelRows, std::memory_order_relaxed);
      if (row >= issuerCount) return;
      CorrelateShockRows(panels, issuerCount, row, row + kPanelRows, l.shocks.data(), l.correlated.data(), count);
    }
  }

  // Writes back the lane's runs (their tails are the larger part of it).
  void CompleteLane(int lane) {
    for (std::size_t k = 0; k < engines.size(); ++k) {
      if (laneOf[k] == lane) engines[k]->Complete();
    }
    Meet();
  }

  // A helper thread of the team: runs lane `lane` of every call announced.
  void Help(int lane) {
    std::uint64_t seen = 0;
    for (;;) {
      seen = WaitUntil(calls, [seen](std::uint64_t call) { return call != seen; });
      if (stop) return;
      if (callCompletes) {
        CompleteLane(lane);
      } else {
        RunLane(lane, callMembers, callFirst, callLasts);
      }
    }
  }

  // Lowers each bound to a value that at least K values of the runs' lists
  // taken together do not exceed: those values all reach the merge, so
  // nothing above them can be among the K it keeps. With G ascending lists,
  // each list's first ceil(K / G) values lie at or below its entry number
  // ceil(K / G), so the largest of those G entries is such a value. The
  // runs' lists fill alike, so it lies close to the K-th lowest of all of
  // them, far below any one run's own last slot. The group also reports the
  // same for the entry MergeBounds asks for, so that groups running at the
  // same time on other threads bound each other as if they were one group.
  // Runs only while every lane is between steps.
  void TightenBounds() {
    Lane& first = lanes[0];
    for (std::size_t k = 1; k < lanes.size(); ++k) {
      LowerTo(first.mainBound, lanes[k].mainBound);
      for (std::size_t a = 0; a < first.restBound.size(); ++a) LowerTo(first.restBound[a], lanes[k].restBound[a]);
    }
    // Every list stands for the merge's K slots: a run may keep fewer, as
    // many as its scenarios can fill, the rest of its K empty (+infinity).
    const int K = shared->TailSize();
    const int q = (K + static_cast<int>(engines.size()) - 1) / static_cast<int>(engines.size()) - 1;
    const int e = shared->ReportedEntry();
    const auto bounds = [&](auto&& listOf, bool ordered, double& own, double& reported) {
      own = reported = -std::numeric_limits<double>::infinity();
      for (auto& engine : engines) {
        const double* list = listOf(*engine);
        const auto entry = [&](int i) {
          return i < engine->TailSize() ? list[i] : std::numeric_limits<double>::infinity();
        };
        own = std::max(own, entry(q));
        reported = std::max(reported, entry(e));
      }
      if (!ordered) own = reported = std::numeric_limits<double>::infinity();
    };
    bool ordered = true;
    for (auto& engine : engines) {
      ordered = ordered && TailIsAscendingWithoutNaN(engine->Tails().SlotPnl(), engine->TailSize());
    }
    double own = 0;
    bounds([](const FastEngine& engine) { return engine.Tails().SlotPnl(); }, ordered, own, reportedMain);
    LowerTo(first.mainBound, own);
    for (std::int32_t a = 0; a < static_cast<std::int32_t>(first.restBound.size()); ++a) {
      ordered = true;
      for (auto& engine : engines) ordered = ordered && engine->RestTails().Ordered(a);
      bounds([a](const FastEngine& engine) { return engine.RestTails().Column(a); }, ordered, own,
             reportedRest[static_cast<std::size_t>(a)]);
      LowerTo(first.restBound[static_cast<std::size_t>(a)], own);
    }
    shared->Exchange(group, reportedMain, reportedRest, first.mainBound, first.restBound);
    for (std::size_t k = 1; k < lanes.size(); ++k) {
      lanes[k].mainBound = first.mainBound;
      lanes[k].restBound = first.restBound;
    }
  }

  static void LowerTo(double& bound, double value) {
    if (value < bound) bound = value;
  }
};

FastEngineGroup::FastEngineGroup(std::span<const SimulationRun> runs, std::span<RandomSource* const> sources,
                                 MergeBounds* bounds, int team, const FastEngineSettings& settings)
    : members_(std::make_unique<Members>()) {
  Members& m = *members_;
  if (runs.empty()) return;
  team = std::clamp(team, 1, static_cast<int>(runs.size()));
  for (std::size_t k = 0; k < runs.size(); ++k) {
    m.laneOf.push_back(static_cast<int>(k * static_cast<std::size_t>(team) / runs.size()));
  }
  // The first engine packs the factor and builds the revaluation columns
  // that the others share; the others are made by their lanes' threads at
  // once (each fills its own working memory, the larger part of the work).
  m.engines.resize(runs.size());
  m.engines[0] = std::make_unique<FastEngine>(runs[0], *sources[0], settings);
  // The engines of the other lanes' threads never take a helper thread.
  FastEngineSettings laneSettings = settings;
  laneSettings.helperThreadAllowed = false;
  const auto makeLane = [&](int lane) {
    const FastEngineSettings& own = lane == 0 ? settings : laneSettings;
    for (std::size_t k = 1; k < runs.size(); ++k) {
      if (m.laneOf[k] == lane) m.engines[k] = std::make_unique<FastEngine>(runs[k], *sources[k], own, m.engines[0].get());
    }
  };
  std::vector<std::thread> makers;
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(team));
  for (int lane = 1; lane < team; ++lane) {
    makers.emplace_back([&, lane] {
      try {
        makeLane(lane);
      } catch (...) {
        failures[static_cast<std::size_t>(lane)] = std::current_exception();
      }
    });
  }
  try {
    makeLane(0);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& maker : makers) maker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  m.panels = m.engines[0]->Panels();
  m.issuerCount = m.engines[0]->IssuerCount();
  m.assetCount = m.engines[0]->AssetCount();
  m.lanes.resize(static_cast<std::size_t>(team));
  if (bounds != nullptr && bounds->Active()) {
    m.shared = bounds;
    Members::Lane& first = m.lanes[0];
    first.mainBound = std::numeric_limits<double>::infinity();
    first.restBound.assign(static_cast<std::size_t>(bounds->AssetCount()), first.mainBound);
    m.group = bounds->Join(static_cast<int>(m.engines.size()), first.mainBound, first.restBound);
    m.reportedRest.resize(first.restBound.size());
    for (Members::Lane& lane : m.lanes) {
      lane.mainBound = first.mainBound;
      lane.restBound = first.restBound;
    }
    for (std::size_t k = 0; k < m.engines.size(); ++k) {
      Members::Lane& lane = m.lanes[static_cast<std::size_t>(m.laneOf[k])];
      m.engines[k]->ShareTailBounds(&lane.mainBound, lane.restBound.data());
    }
  }
  if (team > 1) {
    m.aloneEvery = settings.teamAloneEvery;
    m.barrier = std::make_unique<TeamBarrier>(team);
    for (int lane = 1; lane < team; ++lane) m.helpers.emplace_back([&m, lane] { m.Help(lane); });
  }
}

FastEngineGroup::~FastEngineGroup() {
  if (!members_ || members_->helpers.empty()) return;
  members_->stop = true;
  members_->calls.fetch_add(1, std::memory_order_release);
  NotifyChanged(members_->calls);
  for (std::thread& helper : members_->helpers) helper.join();
}

void FastEngineGroup::RunScenarios(std::span<const std::size_t> members, std::int32_t first,
                                   std::span<const std::int32_t> lasts) {
  Members& m = *members_;
  if (m.engines.empty()) return;
  if (m.helpers.empty()) {
    m.RunLane(0, members, first, lasts);
    return;
  }
  const bool aloneByTurn = m.aloneEvery > 0 && m.blocks++ % m.aloneEvery == 0;
  m.solo = !m.teamChoice.NextBlockOverlapped() || aloneByTurn;
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t sleepsBefore = m.barrier->Sleeps();
  if (!m.solo) {
    m.callMembers = members;
    m.callFirst = first;
    m.callLasts = lasts;
    m.calls.fetch_add(1, std::memory_order_release);
    NotifyChanged(m.calls);
  }
  m.RunLane(0, members, first, lasts);
  std::int32_t steps = 0;
  for (const std::int32_t last : lasts) steps = std::max(steps, last - first);
  if (steps > 0) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // Each thread of a teamed step meets twice.
    const double meetings = 2.0 * steps * static_cast<double>(m.lanes.size());
    m.teamChoice.Record(!m.solo, seconds.count() / steps,
                        static_cast<double>(m.barrier->Sleeps() - sleepsBefore) / meetings);
  }
  m.solo = false;
}

void FastEngineGroup::Complete() {
  Members& m = *members_;
  if (m.engines.empty()) return;
  if (!m.helpers.empty()) {
    m.callCompletes = true;
    m.calls.fetch_add(1, std::memory_order_release);
    NotifyChanged(m.calls);
  }
  m.CompleteLane(0);
}

}  // namespace creditsim
