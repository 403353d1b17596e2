// The fast engine: the reference model, scenario by scenario, with the work
// that does not change the bits taken out.
//
// - Normal draws come from tables filled with the exact InverseNormal.
// - The correlated shocks use the packed-panel vector kernel, whose row sums
//   keep the reference's order.
// - Revaluation reads per-run precomputed spreads and prices all assets in
//   one vector pass, then the defaulted ones in order (AssetRevaluationPlan).
// - The main tail store keeps its slot order in an index (TailIndex), the
//   rest-of-portfolio tails keep each asset's column contiguous and find the
//   few insertions with a vector pass (RestOfPortfolioStore); both restore
//   the host's layout once at the end.
// - Outputs that the next scenario overwrites and nothing reads in between
//   (issuerShock, issuerPercentile, issuerNewRating, assetNewSpread) are
//   written only for the last scenario run, in Complete.
// - New ratings compare the correlated shock with the cut points of the
//   thresholds (RatingCuts), a row of issuers at a time (RateByWindows);
//   NormalCdf is evaluated only near a cut and for the percentiles of the
//   last scenario. Runs too short to repay finding the cuts evaluate
//   NormalCdf for every active issuer instead.
// - Shards of a sharded run are advanced side by side (FastEngineGroup),
//   sharing each pass over the factor, on one thread or a team of threads.
// - On a machine with a second core and a large enough portfolio, the
//   migration of scenario s + 1 (draws, correlation, ratings, systematic
//   draws) runs on a helper thread while scenario s is revalued and merged
//   into the tails. The next scenario's first generator value is known as
//   soon as this scenario's ratings are: it follows the N + 3 values of this
//   scenario and one recovery value per credit asset of a defaulted issuer.
//   The helper draws from its own copy of the generator and hands each
//   scenario the state at its recovery draws; two migration slots alternate.
// - With the counter-based generator (run.model.generator) every draw is a
//   function of the seed, the scenario's index in the whole run and the
//   draw's own index (PhiloxScenario): the same draws as the reference
//   engine's whichever thread takes them, and nothing for the helper to
//   pass on between scenarios.
// All working memory is one block, allocated when the engine is made.
#include "engine/fast_engine.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "engine/fast_engine_run.hpp"

namespace creditsim {
namespace {

// Process-wide, so that a caller can read it after engines ran on worker
// threads (sharded runs).
std::atomic<std::size_t> liveWorkingBytes{0};
std::atomic<std::size_t> peakWorkingBytes{0};
std::atomic<bool> lastUsedHelper{false};
std::atomic<int> liveEngines{0};

// Finding and checking the 49 cut points costs about as many NormalCdf
// evaluations as this; a run that would evaluate fewer rates its issuers
// with NormalCdf directly.
constexpr std::int64_t kCutPointCost = 49 * 250;

}  // namespace

namespace fast_engine_detail {

int EngineStarted() { return liveEngines.fetch_add(1); }

void EngineMade(std::size_t workingBytes, bool usesHelperThread) {
  const std::size_t live = liveWorkingBytes.fetch_add(workingBytes) + workingBytes;
  std::size_t peak = peakWorkingBytes.load();
  while (live > peak && !peakWorkingBytes.compare_exchange_weak(peak, live)) {
  }
  lastUsedHelper.store(usesHelperThread, std::memory_order_relaxed);
}

void EngineEnded(std::size_t workingBytes) {
  liveEngines.fetch_sub(1);
  liveWorkingBytes.fetch_sub(workingBytes);
}

}  // namespace fast_engine_detail

bool WorthOverlapping(const SimulationRun& run, int otherEngines, const FastEngineSettings& settings) {
  if (otherEngines > 0 || !settings.helperThreadAllowed) return false;
  const std::int64_t n = run.issuerCount;
  const std::int64_t work = n * (n + 1) / 2 + 8 * static_cast<std::int64_t>(run.assetCount);
  return std::thread::hardware_concurrency() >= 2 && work >= settings.overlapThreshold;
}

std::optional<RatingCuts> CutsWorthBuilding(const SimulationRun& run) {
  std::int64_t active = 0;
  for (std::int32_t i = 0; i < run.issuerCount; ++i) active += run.issuerRating[i] != kInactive;
  if (active * static_cast<std::int64_t>(run.scenarioCount) < kCutPointCost) return std::nullopt;
  return RatingCuts(run.migrationThreshold, ShockPercentileOf(run.model));
}

std::unique_ptr<ScenarioEngine> MakeFastEngine(const SimulationRun& run, RandomSource& source,
                                               const FastEngineSettings& settings) {
  if (RunsInSteps(run, settings)) return MakeSteppedFastEngine(run, source, settings);
  if (RunsFromBothEnds(run, settings)) return MakeBothEndsFastEngine(run, source, settings);
  return std::make_unique<FastEngine>(run, source, settings);
}

std::size_t PeakFastEngineWorkingBytes() { return peakWorkingBytes.load(); }

void ResetPeakFastEngineWorkingBytes() { peakWorkingBytes.store(liveWorkingBytes.load()); }

bool LastFastEngineUsedHelperThread() { return lastUsedHelper.load(std::memory_order_relaxed); }

}  // namespace creditsim
