// What a run allocates: tail stores of no more slots than the run's
// scenarios can fill (the analyst's run and a host case's), with the same
// results and files as the K slots asked for; shards no more than the
// scenarios; and a run that cannot fit refused up front with the figure.
#include "portfolio/run_memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <tuple>

#include "creditsim/risk.hpp"
#include "engine/fast_engine.hpp"
#include "portfolio/input_file.hpp"
#include "support/small_portfolio.hpp"
#include "testing/host_case.hpp"
#include "testing/synthetic_portfolio.hpp"

namespace creditsim::analysis {
namespace {

Portfolio SmallSample() {
  const auto dir = std::filesystem::temp_directory_path() / ("creditsim-memory-" + std::to_string(::getpid()));
  testing::SmallPortfolio().WriteTo(dir);
  Portfolio portfolio = LoadPortfolio(dir.string());
  std::filesystem::remove_all(dir);
  return portfolio;
}

PortfolioRun RunSmall(const Portfolio& portfolio, std::int32_t scenarios, std::int32_t tail, std::int32_t shards,
                      Generator generator) {
  RunRequest request;
  request.scenarios = scenarios;
  request.tail = tail;
  request.seed = 3;
  request.sharding = {shards, 2};
  request.generator = generator;
  return RunPortfolio(portfolio, request, {});
}

// The run's facts aside (the tail size it was asked for, its time), every
// file of a run of 10 scenarios with a tail of 32767 is that of the same run
// with a tail of 10, while its tail store and the engine's hold 10 slots.
TEST(RunMemory, ATailLongerThanTheRunKeepsOnlyTheSlotsItFills) {
  const Portfolio portfolio = SmallSample();
  const std::size_t assets = portfolio.assets.size();
  for (const auto& [generator, shards] : {std::tuple{Generator::kPhilox, 0}, std::tuple{Generator::kLcg15, 0},
                                          std::tuple{Generator::kPhilox, 3}, std::tuple{Generator::kLcg15, 3}}) {
    const std::string where = std::string(GeneratorName(generator)) + ", " + std::to_string(shards) + " shards";
    ResetPeakFastEngineWorkingBytes();
    PortfolioRun longTail = RunSmall(portfolio, 10, 32767, shards, generator);
    const std::size_t peak = PeakFastEngineWorkingBytes();
    PortfolioRun exact = RunSmall(portfolio, 10, 10, shards, generator);
    EXPECT_EQ(longTail.facts.tailSize, 32767) << where;
    EXPECT_EQ(longTail.results.tailPnl.size(), 10u) << where;
    EXPECT_EQ(longTail.results.tailAssetPnl.size(), 10 * assets) << where;
    EXPECT_EQ(longTail.results.tailRestPnl.size(), 10 * assets) << where;
    EXPECT_LT(peak, 32767 * assets * sizeof(double)) << where;
    for (PortfolioRun* run : {&longTail, &exact}) {
      run->report->run.seconds = 0;
      run->report->run.tailSize = 0;
    }
    const auto expected = RunOutputFiles(portfolio, exact);
    const auto files = RunOutputFiles(portfolio, longTail);
    ASSERT_EQ(files.size(), expected.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
      EXPECT_TRUE(files[k].second == expected[k].second) << files[k].first << ", " << where;
    }
  }
}

// More shards than scenarios: philox runs as many shards as scenarios (the
// same result whatever the count), lcg15 is refused (the count is part of
// its result).
TEST(RunMemory, ShardsAreNoMoreThanTheScenarios) {
  const Portfolio portfolio = SmallSample();
  PortfolioRun capped = RunSmall(portfolio, 3, 5, 8, Generator::kPhilox);
  EXPECT_EQ(capped.facts.shards, 3);
  PortfolioRun oneSequence = RunSmall(portfolio, 3, 5, 0, Generator::kPhilox);
  EXPECT_EQ(capped.results.scenarioPnl, oneSequence.results.scenarioPnl);
  EXPECT_EQ(capped.results.tailPnl, oneSequence.results.tailPnl);
  EXPECT_EQ(RunSmall(portfolio, 3, 5, 3, Generator::kLcg15).facts.shards, 3);
  try {
    RunSmall(portfolio, 3, 5, 4, Generator::kLcg15);
    ADD_FAILURE() << "4 lcg15 shards of 3 scenarios were run";
  } catch (const AnalysisError& e) {
    EXPECT_EQ(e.kind(), AnalysisError::Kind::kBadInput);
    EXPECT_NE(std::string(e.what()).find("give at most 3 shards"), std::string::npos) << e.what();
  }
}

// The estimate counts every shard's arrays (all kept until the merge) with
// the slots each can fill, and a run beyond the limit is refused with both
// figures.
TEST(RunMemory, ARunBeyondTheMemoryIsRefusedWithTheFigure) {
  SimulationInputs inputs;
  inputs.issuerCount = 1000;
  inputs.assetCount = 3000;
  inputs.parameters.tailSize = 32767;
  inputs.parameters.scenarioCount = 10;
  // 10 slots of 3000 positions twice, the run's and the engine's.
  EXPECT_LT(EstimateRunMemory(inputs, {0, 1}, false).bytes, 2e6);
  inputs.parameters.scenarioCount = 5000;
  // 4096 shards of 1 or 2 scenarios: 2 or 3 slots each.
  const RunMemory fewEach = EstimateRunMemory(inputs, {4096, 2}, false);
  EXPECT_EQ(fewEach.shards, 4096);
  EXPECT_LT(fewEach.shardBytes, 4096 * 3 * 3000 * 16.0 + 4096 * 200e3);
  EXPECT_NO_THROW(CheckRunWithinMemory(fewEach, 8'000'000'000));

  inputs.parameters.scenarioCount = 2'000'000'000;
  const RunMemory huge = EstimateRunMemory(inputs, {4096, 2}, false);
  EXPECT_GT(huge.shardBytes, 4096.0 * 32767 * 3000 * 16);
  try {
    CheckRunWithinMemory(huge, 8'000'000'000);
    ADD_FAILURE() << "a run of " << huge.bytes << " bytes passed";
  } catch (const AnalysisError& e) {
    EXPECT_EQ(e.kind(), AnalysisError::Kind::kBadInput);
    const std::string message = e.what();
    EXPECT_NE(message.find("needs about " + DescribeBytes(huge.bytes) + " for"), std::string::npos) << message;
    EXPECT_NE(message.find(" TB for"), std::string::npos) << message;
    EXPECT_NE(message.find("4096 shards"), std::string::npos) << message;
    EXPECT_NE(message.find("this machine has 8 GB"), std::string::npos) << message;
  }
}

// A host case without tail arrays holds the slots its calls can fill and
// writes the same output as with all K.
TEST(RunMemory, ACaseHoldsTheTailSlotsItsCallsFill) {
  const cases::HostCase synthetic = cases::MakeSyntheticPortfolio(cases::SyntheticPortfolioSize("S"), 30);
  nlohmann::json document = nlohmann::json::parse(cases::CaseResultJson(synthetic, {}));
  for (const char* tail : {"tailPnl", "tailAssetPnl", "tailRating", "tailMultiplier", "tailRestPnl"}) {
    document.erase(tail);
  }
  document.erase("seed");
  for (const char* scalar :
       {"spreadVolatility", "market1Volatility", "market2Volatility", "recoveryMeanA", "recoveryMeanB"}) {
    document[scalar] = 0.2;
  }
  document["tailSize"] = 2000;
  for (const auto& [scenarios, repeat, held] :
       {std::tuple{30, 1, 30}, std::tuple{30, 3, 90}, std::tuple{0, 1, 1}, std::tuple{1000, 2, 2000}}) {
    document["scenarioCount"] = scenarios;
    document["scenarioPnl"] = std::vector<double>(static_cast<std::size_t>(scenarios), 0.0);
    document["repeat"] = repeat;
    cases::HostCase all = cases::ParseCase(document);
    cases::HostCase filled = cases::ParseCase(document, cases::CaseTails::kTheCallsFill);
    const std::string where = std::to_string(scenarios) + " x " + std::to_string(repeat);
    EXPECT_EQ(filled.Doubles("tailAssetPnl").size(), static_cast<std::size_t>(held * all.AssetCount())) << where;
    creditsim_options options{};
    options.structSize = sizeof options;
    options.hasSeed = 1;
    options.seed = 9;
    const cases::CaseRunResult expected = cases::RunCase(all, options);
    const cases::CaseRunResult result = cases::RunCase(filled, options);
    ASSERT_EQ(result.status, CREDITSIM_OK) << where << ": " << result.error;
    EXPECT_EQ(cases::CaseResultJson(filled, result), cases::CaseResultJson(all, expected)) << where;
  }
  // A tail array the case gives decides the slots.
  document["scenarioCount"] = 30;
  document["scenarioPnl"] = std::vector<double>(30, 0.0);
  document["repeat"] = 1;
  document["tailMultiplier"] = std::vector<double>(2000, 0.0);
  EXPECT_FALSE(cases::ParseCase(document, cases::CaseTails::kTheCallsFill).heldTailSlots);
}

}  // namespace
}  // namespace creditsim::analysis
