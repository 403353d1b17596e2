// A progress callback that starts another run on its own thread is refused
// (the thread's generator belongs to the outer run), writes nothing, and the
// outer run finishes exactly as without the attempt. Correl, PlanShards and
// runs on other threads stay allowed.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "creditsim/shards.hpp"
#include "testing/host_case.hpp"
#include "support/c_simulate_call.hpp"

namespace creditsim {
namespace {

using testing::CallSimulateWithOptions;
using testing::SameArrays;

// Two correlated issuers, a bond each and a market asset; 350 scenarios, so
// the callback runs at checks 0, 100, 200 and 300 of a run.
cases::HostCase SmallCase() {
  std::vector<double> thresholds;
  for (int k = 1; k <= 7; ++k)
    for (int r = 1; r <= 7; ++r) thresholds.push_back(0.02 * r + 0.01 * k);
  std::vector<double> spreads;
  for (int i = 0; i < 66; ++i) spreads.push_back(20.0 + 7 * i);
  nlohmann::json c = {{"factor", {0.8, 0.6, 0.0, 1.0}}, {"issuerRating", {3, 5}},
                      {"migrationThreshold", thresholds}, {"spreadTable", spreads},
                      {"assetFace", {100.0, 50.0, 30.0}}, {"assetValue", {99.0, 45.0, 30.0}},
                      {"assetKind", {1, 8, 33}}, {"assetIssuer", {0, 1, 0}},
                      {"assetTenorLow", {0, 0, 0}}, {"assetTenorHigh", {1, 1, 0}},
                      {"assetTenorWeight", {0.3, 0.7, 0.0}}, {"assetSpread", {80.0, 300.0, 0.0}},
                      {"assetDuration", {4.0, 2.5, 0.0}}, {"scenarioCount", 350}, {"tailSize", 5},
                      {"spreadVolatility", 0.2}, {"market1Volatility", 0.1}, {"market2Volatility", 0.1},
                      {"recoveryMeanA", 0.4}, {"recoveryMeanB", 0.5}};
  return cases::ParseCase(c);
}

constexpr std::uint32_t kSeed = 2024;

creditsim_options COptions(std::int32_t shards, creditsim_progress_fn progress = nullptr, void* context = nullptr) {
  creditsim_options o{};
  o.structSize = sizeof o;
  o.hasSeed = 1;
  o.seed = kSeed;
  o.shards = shards;
  o.threads = 2;
  o.progress = progress;
  o.progressContext = context;
  return o;
}

// What the callback tries: in a run of one sequence at the check before
// scenario 100, with the outer generator half way; in a sharded run, whose
// reports come at the calling thread's pace, at the start.
struct NestedAttempt {
  std::function<void(cases::HostCase& inner)> attempt;
  bool atStart = false;
  cases::HostCase inner = SmallCase();
  int attempts = 0;
};

int AttemptOnce(void* context, int event, std::int32_t done, std::int32_t) {
  auto& n = *static_cast<NestedAttempt*>(context);
  const bool now = n.atStart ? event == CREDITSIM_PROGRESS_START : event == CREDITSIM_PROGRESS_REPORT && done == 100;
  if (now) {
    ++n.attempts;
    n.attempt(n.inner);
  }
  return 0;
}

// Through the C interface, for a run of one sequence and a sharded run
// (whose callback runs on the calling thread too): the nested call is
// refused with the status and message, writes nothing, and the outer run
// equals a run without the attempt. The last error after the outer success
// is empty again.
TEST(NestedRun, CCallFromAProgressCallbackIsRefusedAndTheOuterRunIsUnchanged) {
  struct Nested {
    const char* name;
    std::int32_t innerShards;
  };
  for (std::int32_t outerShards : {0, 2}) {
    cases::HostCase plain = SmallCase();
    const creditsim_options plainOptions = COptions(outerShards);
    ASSERT_EQ(CallSimulateWithOptions(plain, &plainOptions).status, CREDITSIM_OK);
    for (const Nested& k : {Nested{"one sequence", 0}, Nested{"sharded", 2}}) {
      const std::string where = std::string(k.name) + " inside " + (outerShards ? "sharded" : "one sequence");
      NestedAttempt nested;
      nested.atStart = outerShards > 0;
      const cases::HostCase innerBefore = nested.inner;
      testing::CCallResult refused;
      nested.attempt = [&](cases::HostCase& inner) {
        std::uint32_t seedUsed = 0;
        creditsim_options innerOptions = COptions(k.innerShards);
        innerOptions.seedUsed = &seedUsed;
        refused = CallSimulateWithOptions(inner, &innerOptions);
        EXPECT_EQ(seedUsed, 0u) << where;
      };
      cases::HostCase outer = SmallCase();
      const creditsim_options outerOptions = COptions(outerShards, AttemptOnce, &nested);
      EXPECT_EQ(CallSimulateWithOptions(outer, &outerOptions).status, CREDITSIM_OK) << where;
      EXPECT_STREQ(creditsim_last_error(), "") << where;
      EXPECT_EQ(nested.attempts, 1) << where;
      EXPECT_EQ(refused.status, CREDITSIM_ERROR_RUN_IN_PROGRESS) << where;
      EXPECT_NE(refused.error.find("already running on this thread"), std::string::npos) << where << refused.error;
      EXPECT_TRUE(SameArrays(nested.inner, innerBefore)) << where;
      EXPECT_TRUE(SameArrays(outer, plain)) << where;
    }
  }
}

// Every C++ entry point that runs scenarios is refused from a callback of a
// C++ run; Correl and PlanShards are served; a run on another thread is
// served and equals the same run made on its own.
TEST(NestedRun, CppCallsFromAProgressCallback) {
  cases::HostCase plain = SmallCase();
  SimulationOptions seeded;
  seeded.seed = kSeed;
  Simulate(cases::ArraysOf(plain), cases::ParametersOf(plain), seeded);

  struct Attempt {
    const char* name;
    std::function<void(cases::HostCase& inner)> call;
  };
  std::vector<ShardResult> shards;
  {
    cases::HostCase source = SmallCase();
    shards.push_back(RunShard(cases::ArraysOf(source), cases::ParametersOf(source), 5, 10));
  }
  const std::uint32_t seeds[] = {1, 2};
  const std::int32_t counts[] = {10, 10};
  const Attempt refusedAttempts[] = {
      {"Simulate", [&](cases::HostCase& c) { Simulate(cases::ArraysOf(c), cases::ParametersOf(c), seeded); }},
      {"SimulateSharded", [&](cases::HostCase& c) { SimulateSharded(cases::ArraysOf(c), cases::ParametersOf(c), {2, 1}, seeded); }},
      {"RunShard", [&](cases::HostCase& c) { RunShard(cases::ArraysOf(c), cases::ParametersOf(c), 1, 10); }},
      {"RunShardsForMerge", [&](cases::HostCase& c) { RunShardsForMerge(cases::ArraysOf(c), cases::ParametersOf(c), seeds, counts); }},
      {"MergeShardResults", [&](cases::HostCase& c) { MergeShardResults(cases::ArraysOf(c), cases::ParametersOf(c), shards); }},
  };
  for (const Attempt& a : refusedAttempts) {
    cases::HostCase outer = SmallCase(), inner = SmallCase();
    const cases::HostCase innerBefore = inner;
    int status = CREDITSIM_OK;
    SimulationOptions options = seeded;
    options.progress = [&](ProgressEvent event, std::int32_t done, std::int32_t) {
      if (event != ProgressEvent::Report || done != 100) return false;
      try {
        a.call(inner);
      } catch (const Error& e) {
        status = e.status();
      }
      return false;
    };
    const SimulationOutcome outcome = Simulate(cases::ArraysOf(outer), cases::ParametersOf(outer), options);
    EXPECT_EQ(status, CREDITSIM_ERROR_RUN_IN_PROGRESS) << a.name;
    EXPECT_EQ(outcome.scenariosRun, 350) << a.name;
    EXPECT_TRUE(SameArrays(inner, innerBefore)) << a.name;
    EXPECT_TRUE(SameArrays(outer, plain)) << a.name;
  }

  // Allowed: no generator is touched, or the run has its own thread.
  cases::HostCase outer = SmallCase(), onOtherThread = SmallCase();
  std::vector<double> factor(4);
  const std::vector<double> correlation = {1.0, 0.6, 0.6, 1.0};
  std::vector<std::int32_t> plan;
  SimulationOptions options = seeded;
  options.progress = [&](ProgressEvent event, std::int32_t done, std::int32_t) {
    if (event != ProgressEvent::Report || done != 100) return false;
    Correl(2, correlation, factor);
    plan = PlanShards(cases::ArraysOf(onOtherThread), cases::ParametersOf(onOtherThread), 2);
    std::thread([&] { Simulate(cases::ArraysOf(onOtherThread), cases::ParametersOf(onOtherThread), seeded); }).join();
    return false;
  };
  Simulate(cases::ArraysOf(outer), cases::ParametersOf(outer), options);
  EXPECT_EQ(factor, (std::vector<double>{0.8, 0.6, 0.0, 1.0}));
  EXPECT_EQ(plan, (std::vector<std::int32_t>{175, 175}));
  EXPECT_TRUE(SameArrays(onOtherThread, plain));
  EXPECT_TRUE(SameArrays(outer, plain));
}

}  // namespace
}  // namespace creditsim
