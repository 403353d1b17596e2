// Sharded runs: the merge of shard results against its definition (running
// the shards one after another on the same arrays), with NaN, ties and
// unordered starting tails; thread counts that change nothing; and the
// stream-overlap refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>

#include "creditsim/shards.hpp"
#include "numerics/random_source.hpp"
#include "run/host_progress_reporter.hpp"
#include "run/driver.hpp"
#include "engine/fast_engine.hpp"
#include "engine/merge_bounds.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "run/progress_display.hpp"
#include "sharding/shard_arrays.hpp"
#include "sharding/shard_plan.hpp"
#include "sharding/shard_pool.hpp"
#include "support/bit_equal.hpp"
#include "support/random_case.hpp"
#include "testing/synthetic_portfolio.hpp"

namespace creditsim {
namespace {

using cases::HostCase;

// The definition: shard i runs its scenarios from its seed on the arrays
// shard i-1 left, writing its scenario P&L after the earlier shards'.
void RunSequentially(HostCase& c, std::uint32_t baseSeed, int shards, const std::vector<std::int32_t>& counts) {
  std::int64_t offset = 0;
  for (int i = 0; i < shards; ++i) {
    SimulationArrays arrays = cases::ArraysOf(c);
    arrays.scenarioPnl = arrays.scenarioPnl.subspan(static_cast<std::size_t>(offset));
    SimulationParameters parameters = cases::ParametersOf(c);
    parameters.scenarioCount = counts[static_cast<std::size_t>(i)];
    SimulationOptions options;
    options.seed = ShardSeed(baseSeed, i, shards);
    Simulate(arrays, parameters, options);
    offset += counts[static_cast<std::size_t>(i)];
  }
}

std::vector<std::int32_t> Shares(std::int32_t total, int shards) {
  std::vector<std::int32_t> counts;
  for (int i = 0; i < shards; ++i) counts.push_back(total / shards + (i < total % shards ? 1 : 0));
  return counts;
}

void ExpectSameArrays(const HostCase& actual, const HostCase& expected, const std::string& where) {
  for (int i = 0; i < cases::kArrayCount; ++i) {
    EXPECT_TRUE(testing::BitEqual(actual.arrays[i].doubles, expected.arrays[i].doubles)) << where << " " << cases::kArrayNames[i];
    EXPECT_TRUE(testing::BitEqual(actual.arrays[i].ints, expected.arrays[i].ints)) << where << " " << cases::kArrayNames[i];
  }
}

// A sharded run of `c` in place; with `inTeams`, two or more threads share
// their groups' steps in pairs whatever the size of the factor.
SimulationOutcome SimulateShardedInTeams(HostCase& c, const ShardingOptions& sharding, const SimulationOptions& options,
                                         bool inTeams) {
  FastEngineSettings settings;
  if (inTeams) settings.teamFactorBytes = 0;
  return RunShardedCall(ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c)), sharding, options, settings);
}

// `base` run as `shards` shards from `seed`, on one and two threads, in
// teams and not, leaves what the shards run one after another leave.
void ExpectShardsMergeToTheSequence(const HostCase& base, int shards, std::uint32_t seed) {
  HostCase sequential = base;
  RunSequentially(sequential, seed, shards, Shares(base.scenarioCount, shards));
  for (int threads : {1, 2}) {
    for (bool inTeams : {false, true}) {
      HostCase sharded = base;
      SimulationOptions options;
      options.seed = seed;
      SimulateShardedInTeams(sharded, {shards, threads}, options, inTeams);
      ExpectSameArrays(sharded, sequential, "threads " + std::to_string(threads) + (inTeams ? " in teams" : ""));
    }
  }
}

TEST(Shards, MergeEqualsRunningTheShardsOneAfterAnother) {
  std::mt19937_64 random(2024);
  const testing::RandomCaseOptions variants[] = {
      {.allowNaN = false, .orderedTails = true, .coarseValues = false},  // merged
      {.allowNaN = false, .orderedTails = true, .coarseValues = true},   // merged, with many ties
      {.allowNaN = true, .orderedTails = false, .coarseValues = false},  // replayed
      {.allowNaN = true, .orderedTails = true, .coarseValues = true},
  };
  for (int trial = 0; trial < 160; ++trial) {
    const auto& variant = variants[trial % 4];
    HostCase merged = testing::MakeRandomCase(random, variant);
    HostCase sequential = merged;
    const int shards = 1 + trial % 5;
    const std::uint32_t seed = *merged.seed;
    const auto counts = Shares(merged.scenarioCount, shards);

    std::vector<ShardResult> results;
    SimulationOptions options;
    options.engine = trial % 2 ? Engine::Fast : Engine::Reference;
    std::vector<std::uint32_t> seeds;
    for (int i = 0; i < shards; ++i) seeds.push_back(ShardSeed(seed, i, shards));
    if (trial % 3 == 2) {  // side by side, keeping only what can reach the merge
      results = RunShardsForMerge(cases::ArraysOf(merged), cases::ParametersOf(merged), seeds, counts, options);
    } else {
      for (int i = 0; i < shards; ++i) {
        results.push_back(RunShard(cases::ArraysOf(merged), cases::ParametersOf(merged), seeds[static_cast<std::size_t>(i)],
                                   counts[static_cast<std::size_t>(i)], options));
      }
    }
    MergeShardResults(cases::ArraysOf(merged), cases::ParametersOf(merged), results);
    RunSequentially(sequential, seed, shards, counts);
    ExpectSameArrays(merged, sequential, "trial " + std::to_string(trial));
  }
}

TEST(Shards, ThreadCountNeverChangesTheResult) {
  std::mt19937_64 random(99);
  // Coarse values make ties between shards' tails common: the shards of a
  // thread run side by side and skip what cannot reach the merged tails.
  for (int trial = 0; trial < 24; ++trial) {
    HostCase base = testing::MakeRandomCase(
        random, {.allowNaN = trial % 3 == 0, .orderedTails = true, .coarseValues = trial % 3 == 1});
    if (base.scenarioCount == 0) continue;
    const int shards = 1 + trial % 6;
    HostCase sequential = base;
    RunSequentially(sequential, *base.seed, shards, Shares(base.scenarioCount, shards));
    // Threads in pairs sharing the steps of each group, as for a large
    // factor, in every other trial.
    for (int threads : {1, 2, 3}) {
      HostCase sharded = base;
      SimulationOptions options;
      options.seed = *base.seed;
      const auto outcome = SimulateShardedInTeams(sharded, {shards, threads}, options, trial % 2 == 1);
      EXPECT_EQ(outcome.scenariosRun, base.scenarioCount);
      EXPECT_FALSE(outcome.cancelled);
      ExpectSameArrays(sharded, sequential, "threads " + std::to_string(threads) + (trial % 2 ? " in teams" : ""));
    }
  }
}

TEST(Shards, ManyShardsWithALongTailMergeExactly) {
  // K = 100 over 8 shards: groups of shards report an early entry of their
  // lists (ceil(K / 8) - 1), which bounds the merge only once groups
  // covering enough shards have reported. Empty starting tails, so that the
  // bounds come from the shards alone; one and two threads, and two threads
  // sharing the steps of one group (200 issuers: the product splits into
  // bands of several panels; 600 assets: two threads merge the columns).
  HostCase base = cases::MakeSyntheticPortfolio({"S", 200, 600}, 1600);
  for (const char* empty : {"tailPnl", "tailRestPnl"}) {
    for (double& slot : base.Doubles(empty)) slot = std::numeric_limits<double>::infinity();
  }
  constexpr int kShards = 8;
  ExpectShardsMergeToTheSequence(base, kShards, 5);
}

TEST(Shards, ShardsKeepOnlyTheTailSlotsTheirScenariosCanFill) {
  // K = 1000 over 8 shards of 39 or 40 scenarios: each shard's tails hold
  // one slot more than its scenarios, those side by side in one group
  // differ in size, and the merge reads the missing slots as empty. The
  // result is that of the K slots, bit for bit.
  HostCase base = cases::MakeSyntheticPortfolio({"S", 200, 600}, 317);
  constexpr int K = 1000, kShards = 8;
  const auto M = static_cast<std::size_t>(base.AssetCount()), N = static_cast<std::size_t>(base.IssuerCount());
  const double inf = std::numeric_limits<double>::infinity();
  base.tailSize = K;
  base.Doubles("tailPnl").assign(K, inf);
  base.Doubles("tailMultiplier").assign(K, 0.0);
  base.Doubles("tailAssetPnl").assign(K * M, 0.0);
  base.Doubles("tailRestPnl").assign(K * M, inf);
  base.Ints("tailRating").assign(K * N, 0);
  ExpectShardsMergeToTheSequence(base, kShards, 5);
  // The shards' own arrays, as the pool leaves them for the merge.
  const SimulationRun host = ValidateSimulation(cases::ArraysOf(base), cases::ParametersOf(base));
  const ShardPlan plan = MakeShardPlan(host, 5, kShards);
  const auto display = MakeSilentDisplay();
  const std::vector<ShardArrays> shards = RunShardsOnPool(host, plan, 2, EngineKind::Fast, *display, {});
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < shards.size(); ++i) {
    const auto slots = static_cast<std::size_t>(plan.scenarios[i]) + 1;
    EXPECT_EQ(shards[i].tailPnl.size(), slots) << "shard " << i;
    EXPECT_EQ(shards[i].tailAssetPnl.size(), slots * M) << "shard " << i;
    EXPECT_EQ(shards[i].tailRestPnl.size(), slots * M) << "shard " << i;
    EXPECT_EQ(shards[i].tailRating.size(), slots * N) << "shard " << i;
    bytes += ShardArrayBytes(host, plan.scenarios[i], static_cast<std::int16_t>(slots));
  }
  EXPECT_EQ(PlannedShardsBytes(host, kShards), bytes);
}

TEST(Shards, GroupReportsBoundTheMergeOnlyOnceTheyCoverKValues) {
  // K = 100 over 8 shards: each group reports entry 12 of its lists, so a
  // report stands for 13 values per shard. One group of 4 shards covers 52
  // values, not yet 100; with the second group's report the largest report
  // is a bound. The host's empty lists bound nothing.
  constexpr int K = 100;
  std::vector<double> tailPnl(K, std::numeric_limits<double>::infinity()), tailRestPnl = tailPnl;
  SimulationRun host;
  host.tailSize = K;
  host.assetCount = 1;
  host.tailPnl = tailPnl.data();
  host.tailRestPnl = tailRestPnl.data();
  MergeBounds bounds(host, 8);
  EXPECT_EQ(bounds.ReportedEntry(), 12);

  const double inf = std::numeric_limits<double>::infinity();
  double main0 = inf, main1 = inf;
  std::vector<double> rest0{inf}, rest1{inf};
  const int group0 = bounds.Join(4, main0, rest0);
  const int group1 = bounds.Join(4, main1, rest1);
  bounds.Exchange(group0, -5.0, std::vector<double>{-7.0}, main0, rest0);
  EXPECT_EQ(main0, inf);
  EXPECT_EQ(rest0[0], inf);
  bounds.Exchange(group1, -6.0, std::vector<double>{-3.0}, main1, rest1);
  EXPECT_EQ(main1, -5.0);
  EXPECT_EQ(rest1[0], -3.0);
  // A group's own, lower bound is shared too.
  double own = -9.0;
  bounds.Exchange(group0, -5.0, std::vector<double>{-7.0}, own, rest0);
  EXPECT_EQ(own, -9.0);
  EXPECT_EQ(rest0[0], -3.0);
}

TEST(Shards, OneShardIsAnOrdinaryRun) {
  std::mt19937_64 random(5);
  HostCase ordinary = testing::MakeRandomCase(random, {.allowNaN = false, .orderedTails = true});
  HostCase sharded = ordinary;
  SimulationOptions options;
  options.seed = *ordinary.seed;
  Simulate(cases::ArraysOf(ordinary), cases::ParametersOf(ordinary), options);
  SimulateSharded(cases::ArraysOf(sharded), cases::ParametersOf(sharded), {1, 2}, options);
  ExpectSameArrays(sharded, ordinary, "one shard");
}

TEST(Shards, ACancelledRunMergesWhatCompleted) {
  std::mt19937_64 random(11);
  HostCase c = testing::MakeRandomCase(random, {.allowNaN = false, .orderedTails = true});
  CancelToken cancel;
  cancel.Request();  // every shard stops at its first check
  SimulationOptions options;
  options.seed = 1;
  options.cancel = &cancel;
  const HostCase before = c;
  const auto outcome = SimulateSharded(cases::ArraysOf(c), cases::ParametersOf(c), {4, 2}, options);
  EXPECT_EQ(outcome.scenariosRun, 0);
  EXPECT_EQ(outcome.cancelled, c.scenarioCount > 0);
  ExpectSameArrays(c, before, "cancelled before any scenario");
}

TEST(Shards, ACancelMidRunMergesEachShardsCompletedBlocks) {
  // Cancelled from the progress display once some scenarios are done: each
  // shard stops at its next check, so it keeps a multiple of 100 scenarios
  // (or all of its share), and the merge must equal the shards' completed
  // parts run one after another.
  const int kShards = 4;
  HostCase base = cases::MakeSyntheticPortfolio({"S", 50, 200}, 400000);
  HostCase sharded = base;
  SimulationOptions options;
  options.seed = 21;
  options.progress = [](ProgressEvent event, std::int32_t done, std::int32_t) {
    return event == ProgressEvent::Report && done > 0;
  };
  const auto outcome = SimulateSharded(cases::ArraysOf(sharded), cases::ParametersOf(sharded), {kShards, 2}, options);
  ASSERT_TRUE(outcome.cancelled);
  ASSERT_GT(outcome.scenariosRun, 0);
  ASSERT_LT(outcome.scenariosRun, base.scenarioCount);

  // Which prefix of each shard's own P&L the merged array holds.
  const auto shares = Shares(base.scenarioCount, kShards);
  const std::vector<double>& merged = sharded.Doubles("scenarioPnl");
  std::vector<std::int32_t> completed;
  std::size_t at = 0;
  for (int i = 0; i < kShards; ++i) {
    const ShardResult alone = RunShard(cases::ArraysOf(base), cases::ParametersOf(base), ShardSeed(21, i, kShards),
                                       shares[static_cast<std::size_t>(i)]);
    std::int32_t kept = 0;
    while (kept < alone.scenariosRun && at < static_cast<std::size_t>(outcome.scenariosRun) &&
           testing::BitEqual(std::vector<double>{merged[at]}, std::vector<double>{alone.scenarioPnl[kept]})) {
      ++kept;
      ++at;
    }
    EXPECT_TRUE(kept % 100 == 0 || kept == shares[static_cast<std::size_t>(i)]) << "shard " << i << " kept " << kept;
    completed.push_back(kept);
  }
  ASSERT_EQ(at, static_cast<std::size_t>(outcome.scenariosRun));
  HostCase sequential = base;
  RunSequentially(sequential, 21, kShards, completed);
  ExpectSameArrays(sharded, sequential, "cancelled mid-run");
}

TEST(Shards, RefusesShardsThatCouldOverlap) {
  // 100 issuers and 200 credit assets take up to 303 values a scenario; 8
  // shards own 2^31 / 8 values each, room for 886 000 scenarios a shard.
  nlohmann::json document = {{"factor", std::vector<double>(100 * 100, 0.0)},
                             {"issuerRating", std::vector<int>(100, 3)},
                             {"assetFace", std::vector<double>(200, 1.0)},
                             {"assetKind", std::vector<int>(200, 1)},
                             {"scenarioPnl", std::vector<double>(1)},
                             {"scenarioCount", 0}, {"tailSize", 0}, {"spreadVolatility", 0},
                             {"market1Volatility", 0}, {"market2Volatility", 0}, {"recoveryMeanA", 0},
                             {"recoveryMeanB", 0}};
  HostCase c = cases::ParseCase(document);
  SimulationParameters parameters = cases::ParametersOf(c);
  const std::int32_t fits = static_cast<std::int32_t>(kGeneratorPeriod / 8 / 303 * 8);
  SimulationArrays arrays = cases::ArraysOf(c);
  std::vector<double> scenarioPnl(static_cast<std::size_t>(fits) + 1);
  arrays.scenarioPnl = scenarioPnl;
  parameters.scenarioCount = fits;
  EXPECT_EQ(PlanShards(arrays, parameters, 8).front(), fits / 8);
  parameters.scenarioCount = fits + 1;
  try {
    PlanShards(arrays, parameters, 8);
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), CREDITSIM_ERROR_OPTION);
    const std::string message = e.what();
    for (const std::string& part : std::vector<std::string>{"shards: 8 shards of up to", "repeat after 2^31",
                                                              std::to_string(fits) + " scenarios fit"}) {
      EXPECT_NE(message.find(part), std::string::npos) << message;
    }
  }
  EXPECT_THROW(PlanShards(arrays, parameters, 0), Error);
}

TEST(Shards, ShardSeedsSliceOnePeriod) {
  // Shard i starts i * floor(2^31 / P) values into the base seed's stream.
  for (std::int32_t shards : {1, 2, 3, 7, 8, 16, 4096}) {
    for (std::int32_t i : {0, 1, shards / 2, shards - 1}) {
      RandomSource jumped;
      jumped.Seed(12345);
      jumped.Advance(static_cast<std::uint64_t>(i) * (kGeneratorPeriod / static_cast<std::uint64_t>(shards)));
      EXPECT_EQ(ShardSeed(12345, i, shards), jumped.State()) << i << " of " << shards;
    }
  }
  // Checked by stepping where that is cheap: 2^31 / 4096 = 2^19 values.
  RandomSource stepped;
  stepped.Seed(12345);
  for (std::uint64_t i = 0; i < 2 * (std::uint64_t{1} << 19); ++i) stepped.Next();
  EXPECT_EQ(ShardSeed(12345, 2, 4096), stepped.State());
  // No shard count to divide the period by, no shard before the first.
  for (auto [index, shardCount] : {std::pair{0, 0}, std::pair{0, -3}, std::pair{-1, 4}}) {
    try {
      ShardSeed(12345, index, shardCount);
      ADD_FAILURE() << "shard " << index << " of " << shardCount << " was given a seed";
    } catch (const Error& e) {
      EXPECT_EQ(e.status(), CREDITSIM_ERROR_OPTION) << e.what();
    }
  }
}

TEST(Shards, NoMergedRunRepeatsAScenario) {
  // Spread and market moves make every scenario's P&L a continuum: a repeat
  // can only come from two shards reading the same stretch of the
  // generator, as half the shards of any even P once did.
  const HostCase base = cases::MakeSyntheticPortfolio({"S", 12, 40}, 720);
  for (int shards : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16}) {
    HostCase sharded = base;
    SimulationOptions options;
    options.seed = 5;
    const auto outcome = SimulateSharded(cases::ArraysOf(sharded), cases::ParametersOf(sharded), {shards, 2}, options);
    ASSERT_EQ(outcome.scenariosRun, 720);
    std::vector<double> pnl = sharded.Doubles("scenarioPnl");
    std::sort(pnl.begin(), pnl.end());
    EXPECT_EQ(std::adjacent_find(pnl.begin(), pnl.end()), pnl.end()) << shards << " shards";
  }
}

}  // namespace
}  // namespace creditsim
