// Shard results come from the host (often from other machines): one that
// does not fit the host's run is refused by MergeShardResults, naming the
// shard and the array, before anything is written.
#include <gtest/gtest.h>

#include <functional>

#include "creditsim/shards.hpp"
#include "testing/host_case.hpp"
#include "support/c_simulate_call.hpp"

namespace creditsim {
namespace {

// Two issuers, three assets, K = 2, D = 20 (two shards of 10).
cases::HostCase HostOfTwoShards() {
  // Array lengths in the expected messages follow from these counts: K = 2 times three assets
  // gives the 6 tailAssetPnl values, K times two issuers the 4 tailRating values, and each shard's
  // 10 scenarios the 10 scenarioPnl values.
  nlohmann::json c = {{"factor", {1.0, 0.0, 0.0, 1.0}}, {"issuerRating", {3, 5}},
                      {"migrationThreshold", std::vector<double>(49, 0.3)},
                      {"spreadTable", std::vector<double>(33, 80.0)},
                      {"assetFace", {100.0, 50.0, 30.0}}, {"assetValue", {99.0, 45.0, 30.0}},
                      {"assetKind", {1, 8, 1}}, {"assetIssuer", {0, 1, 1}}, {"assetDuration", {4.0, 2.0, 1.0}},
                      {"scenarioCount", 20}, {"tailSize", 2}, {"spreadVolatility", 0.2},
                      {"market1Volatility", 0.1}, {"market2Volatility", 0.1}, {"recoveryMeanA", 0.4},
                      {"recoveryMeanB", 0.5}};
  return cases::ParseCase(c);
}

TEST(ShardResultShapes, AResultThatDoesNotFitTheRunIsRefusedBeforeTheMerge) {
  struct Case {
    const char* name;
    // Each spoil changes exactly one field of one shard, so only that array can be named in the
    // refusal.
    std::function<void(ShardResult&)> spoil;
    int status;
    // Compared whole with EXPECT_STREQ, so the shard index, the array name and both lengths must
    // match exactly.
    const char* message;
  };
  // A wrong length, whether too long or too short, is expected to give
  // CREDITSIM_ERROR_ARRAY_TOO_SHORT.
  const Case cases[] = {
      {"extra scenario values", [](ShardResult& s) { s.scenarioPnl.push_back(1.0); }, CREDITSIM_ERROR_ARRAY_TOO_SHORT,
       "shards[1].scenarioPnl: holds 11 elements, needs 10"},
      {"negative scenario count", [](ShardResult& s) { s.scenariosRun = -1; }, CREDITSIM_ERROR_COUNT_RANGE,
       "shards[1].scenariosRun: -1 is negative"},
      {"short issuer array", [](ShardResult& s) { s.issuerShock.pop_back(); }, CREDITSIM_ERROR_ARRAY_TOO_SHORT,
       "shards[1].issuerShock: holds 1 elements, needs 2"},
      {"tails of another portfolio", [](ShardResult& s) { s.tailAssetPnl.resize(4); },
       CREDITSIM_ERROR_ARRAY_TOO_SHORT, "shards[1].tailAssetPnl: holds 4 elements, needs 6"},
      {"tail ratings of more issuers", [](ShardResult& s) { s.tailRating.resize(40); },
       CREDITSIM_ERROR_ARRAY_TOO_SHORT, "shards[1].tailRating: holds 40 elements, needs 4"},
  };
  for (const Case& k : cases) {
    cases::HostCase host = HostOfTwoShards();
    std::vector<ShardResult> shards;
    // Both shards run 10 scenarios each from seeds 1 and 2, so together they cover the host's 20.
    for (std::uint32_t seed : {1u, 2u}) shards.push_back(RunShard(cases::ArraysOf(host), cases::ParametersOf(host), seed, 10));
    // Only the second shard is spoiled, so a valid first shard comes before it and every message
    // names shards[1].
    k.spoil(shards[1]);
    // The copy is taken after the shards ran, so the final check covers only what the refused
    // merge could have written.
    const cases::HostCase before = host;
    try {
      MergeShardResults(cases::ArraysOf(host), cases::ParametersOf(host), shards);
      // Reached only if the merge returned without throwing.
      ADD_FAILURE() << k.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.status(), k.status) << k.name;
      EXPECT_STREQ(e.what(), k.message) << k.name;
    }
    EXPECT_TRUE(testing::SameArrays(host, before)) << k.name;
  }
}

}  // namespace
}  // namespace creditsim
