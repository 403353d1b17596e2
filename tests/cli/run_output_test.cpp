// What a run leaves on disk: leftovers of killed runs are removed only when
// they follow our naming pattern, belong to a process that is gone and are
// recognisably ours; and a figure that is not a number is never written
// without the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "creditsim/risk.hpp"
#include "output_file.hpp"
#include "risk/summary_json.hpp"
#include "run_tool.hpp"

namespace creditsim::cli {

using namespace analysis;  // the figures the output directory holds
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The pid of a process that has ended and been reaped.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class RunOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("creditsim-output-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Directory(const std::string& name, bool marked, bool holdsUserFile = false) {
    fs::create_directories(dir_ / name);
    if (marked) std::ofstream(dir_ / name / kOutputMarker) << "";
    if (holdsUserFile) std::ofstream(dir_ / name / "notes.txt") << "mine";
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(RunOutput, LeftoversOfDeadRunsAreRemovedAndNothingElse) {
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(::getppid());
  const struct {
    fs::path path;
    bool removed;
  } directories[] = {
      {Directory("out.tmp." + dead, true), true},          // a half-written run
      {Directory("out.old." + std::to_string(DeadPid()), false), true},  // empty: killed right after mkdir
      {Directory("out.tmp." + alive, true), false},        // its writer still runs
      {Directory("out.tmp." + std::to_string(DeadPid()), false, true), false},  // no marker, a user's file
      {Directory("outx.tmp." + dead, true), false},        // another target's
      {Directory("out.tmp.12ab", true), false},            // not a pid
  };
  std::ofstream(dir_ / ("result.json.tmp." + dead)) << "half";
  std::ofstream(dir_ / ("result.json.tmp." + alive)) << "in progress";

  WriteDirectoryAtomically(dir_ / "out", {{"summary.json", "{}"}});
  WriteFileAtomically((dir_ / "result.json").string(), "{}");

  for (const auto& d : directories) EXPECT_EQ(fs::exists(d.path), !d.removed) << d.path;
  EXPECT_FALSE(fs::exists(dir_ / ("result.json.tmp." + dead)));
  EXPECT_TRUE(fs::exists(dir_ / ("result.json.tmp." + alive)));
  EXPECT_TRUE(fs::exists(dir_ / "out" / kOutputMarker));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "result.json"), "{}");
}

TEST_F(RunOutput, AFigureThatIsNotANumberSaysWhy) {
  RiskReport report;
  report.run.scenariosRun = 10;
  report.nonFiniteScenarios = 3;
  report.moments.mean = std::numeric_limits<double>::quiet_NaN();
  report.moments.worst = -std::numeric_limits<double>::infinity();
  const auto summary = nlohmann::json::parse(SummaryJson(Portfolio{}, report));
  EXPECT_THAT(summary["pnl"]["mean"].get<std::string>(), StartsWith("not a finite number (nan)"));
  EXPECT_THAT(summary["pnl"]["worst"].get<std::string>(), StartsWith("not a finite number (-inf)"));
  ASSERT_EQ(summary["warnings"].size(), 1u);
  EXPECT_THAT(summary["warnings"][0].get<std::string>(), HasSubstr("3 of 10 scenarios have a P&L that is not a finite"));
  // No headline level: the null says why beside it.
  EXPECT_TRUE(summary["contributors_level"].is_null());
  EXPECT_THAT(summary["contributors_missing"].get<std::string>(), HasSubstr("tail is too small"));
}

}  // namespace
}  // namespace creditsim::cli
