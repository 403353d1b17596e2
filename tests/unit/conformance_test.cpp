// The host-emulation cases with independently computed results: every array
// and every progress call must match, bit for bit, for both engines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/host_case.hpp"
#include "interface/simulation_validation.hpp"
#include "risk/json_numbers.hpp"
#include "numerics/correlation_factor.hpp"
#include "run/driver.hpp"
#include "support/bit_equal.hpp"
#include "support/recording_reporter.hpp"

namespace creditsim {
namespace {

namespace fs = std::filesystem;
// The cases and expected directories hold files of the same name, one expected file for each case.
const fs::path kConformance = fs::path(CREDITSIM_TEST_DATA) / "conformance";

nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// The result holds the case after the runs have filled its arrays. The calls are the progress
// calls of every repeat in order, and the seed is the one the last repeat returned.
struct ConformanceRun {
  cases::HostCase result;
  std::vector<std::string> calls;
  std::uint32_t seed = 0;
};

// N is the side of the square correlation matrix when the case has one, so 9 entries give 3;
// otherwise it is the issuer count.
ConformanceRun RunThroughDriver(const fs::path& casePath, EngineKind engine) {
  ConformanceRun run{cases::LoadCaseFile(casePath.string()), {}, 0};
  cases::HostCase& c = run.result;
  const std::int32_t N = c.correlation ? static_cast<std::int32_t>(std::lround(std::sqrt(c.correlation->size())))
                                       : c.IssuerCount();
  // The factor is computed once, into the case's own "factor" array, before any repeat reads it.
  if (c.correlation) FactorCorrelation(N, c.correlation->data(), c.Doubles("factor").data());
  // Each repeat validates again and gets a fresh reporter; -1 is passed when the case sets no
  // cancelAtCheck.
  for (int call = 0; call < c.repeat; ++call) {
    const SimulationRun simulation = ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c), N, c.AssetCount());
    testing::RecordingReporter reporter(c.cancelAtCheck.value_or(-1));
    // Each repeat overwrites the seed, so only the last repeat's seed is compared.
    run.seed = RunSimulation(simulation, c.seed, reporter, engine).seed;
    run.calls.insert(run.calls.end(), reporter.calls.begin(), reporter.calls.end());
  }
  return run;
}

class Conformance : public ::testing::TestWithParam<std::tuple<std::string, EngineKind>> {};

TEST_P(Conformance, EveryArrayAndProgressCallMatches) {
  const auto& [name, engine] = GetParam();
  ConformanceRun run = RunThroughDriver(kConformance / "cases" / name, engine);
  const nlohmann::json expected = ReadJson(kConformance / "expected" / name);
  for (int i = 0; i < cases::kArrayCount; ++i) {
    const char* key = cases::kArrayNames[i];
    ASSERT_TRUE(expected.contains(key)) << key;
    // int16 arrays compare as int16 vectors; all others are read value by value through
    // ReadJsonDouble.
    if (cases::IsInt16Array(i)) {
      EXPECT_TRUE(testing::BitEqual(run.result.arrays[i].ints, expected[key].get<std::vector<std::int16_t>>()))
          << key;
    } else {
      std::vector<double> want;
      for (const auto& v : expected[key]) want.push_back(cases::ReadJsonDouble(v));
      EXPECT_TRUE(testing::BitEqual(run.result.arrays[i].doubles, want)) << key;
    }
  }
  EXPECT_EQ(run.seed, expected["seed"].get<std::uint32_t>());
  EXPECT_EQ(run.calls, expected["progressCalls"].get<std::vector<std::string>>());
}

// The names are sorted because directory_iterator gives no fixed order, and the test list should
// not change between runs.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kConformance / "cases")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, Conformance,
                         ::testing::Combine(::testing::ValuesIn(CaseNames()),
                                            ::testing::Values(EngineKind::Reference, EngineKind::Fast)),
                         [](const auto& info) {
                           // The name is the first nine characters with '-' made '_', so
                           // "cancel-at-3.json" gives "cancel_at_fast". Two cases alike in their
                           // first nine characters would get the same test name.
                           std::string name = std::get<0>(info.param).substr(0, 9);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + (std::get<1>(info.param) == EngineKind::Fast ? "_fast" : "_reference");
                         });

}  // namespace
}  // namespace creditsim
