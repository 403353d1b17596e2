// creditsim run --importance-sampling end to end: the option and the
// settings key, refused with lcg15; what summary.json, the terminal and
// scenario_pnl.csv say of the run; the same figures for any shard count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run_tool.hpp"

namespace creditsim {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadWholeFile;
using testing::RunTool;

// Runs `creditsim run` on copies of the bundled sample portfolio with importance sampling turned
// on by the command line or by the settings key. It checks refusals, printed text, the output
// files and summary.json. SampleWith copies the sample into a fresh numbered folder under the
// fixture's temporary directory and adds one line under its [simulation] table, so one test can
// hold several variants. The command line overrides the settings. A conflict such as importance
// sampling with the lcg15 generator is refused unless an option removes it, while check refuses it
// outright.
const std::string kSample = CREDITSIM_TEST_DATA "/../../examples/sample-portfolio";

class ImportanceSampledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("creditsim-is-run-" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id is removed, so every copy starts in an
    // empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A copy of the sample with `line` added to its [simulation] table.
  std::string SampleWith(const std::string& line) {
    // copies_ numbers the copies, so variants made within one test never overwrite each other.
    const fs::path copy = dir_ / ("portfolio" + std::to_string(++copies_));
    fs::copy(kSample, copy);
    std::string settings = ReadWholeFile(copy / "portfolio.toml");
    // 13 is the length of "[simulation]\n", and the new line goes right after the heading. Without
    // that heading, find returns npos and replace throws std::out_of_range.
    settings.replace(settings.find("[simulation]\n"), 13, "[simulation]\n" + line + "\n");
    std::ofstream(copy / "portfolio.toml") << settings;
    return copy.string();
  }

  fs::path dir_;
  int copies_ = 0;
};

TEST_F(ImportanceSampledRun, RefusedWithTheFifteenBitGenerator) {
  const fs::path out = dir_ / "out";
  // The messages differ by where the request came from: the option, the settings key with
  // --generator, or both from the settings file, which names the portfolio's own lcg15.
  const struct {
    std::string portfolioAndOptions;
    const char* message;
  } refused[] = {
      {kSample + " --importance-sampling --generator lcg15", "--importance-sampling needs the philox generator"},
      {SampleWith("importance_sampling = true") + " --generator lcg15",
       "importance_sampling) needs the philox generator"},
      {SampleWith("importance_sampling = true\ngenerator = \"lcg15\""),
       "importance_sampling) needs the philox generator, not the portfolio's lcg15 ([simulation] generator)"},
      {SampleWith("importance_sampling = \"yes\""), "importance_sampling must be true or false"},
  };
  for (const auto& c : refused) {
    const auto result = RunTool("run -q --scenarios 100 --out " + out.string() + " " + c.portfolioAndOptions);
    EXPECT_EQ(result.status, 2) << c.portfolioAndOptions;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.portfolioAndOptions;
    // Each refusal comes before the output folder is created.
    EXPECT_FALSE(fs::exists(out)) << c.portfolioAndOptions;
  }
  EXPECT_THAT(RunTool("run --help").out, HasSubstr("--importance-sampling"));
}

TEST_F(ImportanceSampledRun, StatesTheShiftAndIsTheSameForAnyShards) {
  nlohmann::json summaries[2];
  // The same seed runs once with one shard and once with three shards on two threads. The figures
  // must match, apart from the shard count and the run time.
  const char* sharding[] = {"--shards 1", "--shards 3 --threads 2"};
  for (int k = 0; k < 2; ++k) {
    const fs::path out = dir_ / ("out" + std::to_string(k));
    const auto run = RunTool("run " + kSample + " --importance-sampling --scenarios 3000 --seed 5 " + sharding[k] +
                             " --out " + out.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("shifts from a 3000-scenario pilot"));
    EXPECT_THAT(run.out, HasSubstr("falls of their own: AUTO049 CHEM067 RETA167\n"));
    // Each line that ends in a newline must be at most 80 characters; text after the last newline
    // is not checked.
    for (std::size_t from = 0, end; (end = run.out.find('\n', from)) != std::string::npos; from = end + 1) {
      EXPECT_LE(end - from, 80u) << run.out.substr(from, end - from);
    }
    EXPECT_THAT(ReadWholeFile(out / "scenario_pnl.csv"), ::testing::StartsWith("scenario,pnl,log_weight\n"));
    EXPECT_THAT(ReadWholeFile(out / "report.html"), HasSubstr("<h2>Importance sampling</h2>"));
    summaries[k] = nlohmann::json::parse(ReadWholeFile(out / "summary.json"));
    // The shard count and run time are dropped from the top level and from settings, since they
    // may differ between the runs. Erasing an absent key does nothing.
    for (nlohmann::json* node : {&summaries[k], &summaries[k]["settings"]}) {
      node->erase("shards");
      node->erase("run_seconds");
    }
  }
  EXPECT_EQ(summaries[0], summaries[1]);

  const nlohmann::json& summary = summaries[0];
  EXPECT_EQ(summary["settings"]["importance_sampling"], true);
  const nlohmann::json& importance = summary["importance_sampling"];
  // pilot_scenarios equals --scenarios, here 3000; the settings-key test sees 500 the same way.
  EXPECT_EQ(importance["pilot_scenarios"], 3000);
  for (const char* part : {"issuers_norm", "spread", "market1", "market2"}) {
    EXPECT_TRUE(importance["shift"][part].is_number()) << part;
  }
  EXPECT_EQ(importance["large_issuers"], nlohmann::json::array({"AUTO049", "CHEM067", "RETA167"}));
  EXPECT_EQ(importance["components"], 8);  // the systematic move and three falls, each at two strengths
  const double size = importance["effective_sample_size"];
  // The effective sample size must lie above 0 and at most at the 3000 scenarios drawn.
  EXPECT_TRUE(size > 0 && size <= 3000) << size;
  // One quality entry per level, in the same order, matched by level and tail count.
  ASSERT_EQ(importance["levels"].size(), summary["levels"].size());
  for (std::size_t l = 0; l < summary["levels"].size(); ++l) {
    const nlohmann::json& quality = importance["levels"][l];
    const nlohmann::json& level = summary["levels"][l];
    EXPECT_EQ(quality["level"], level["level"]);
    EXPECT_EQ(quality["tail_scenarios"], level["tail_scenarios"]);
    for (const char* key : {"tail_effective_sample_size", "var_interval_narrowing", "es_interval_narrowing"}) {
      EXPECT_GT(quality[key].get<double>(), 0) << key << " " << l;
    }
    // Weighted tail sums of the second run: they add up to the weighted ES.
    const double es = level["es"];
    // The tolerance is 1e-9 of |es|, relative to the size of ES.
    EXPECT_NEAR(level["es_contributions_total"].get<double>(), es, 1e-9 * std::abs(es)) << l;
  }
}

TEST_F(ImportanceSampledRun, TheSettingsKeyTurnsItOn) {
  const fs::path out = dir_ / "out";
  const auto run =
      RunTool("run -q --scenarios 500 --seed 5 --out " + out.string() + " " + SampleWith("importance_sampling = true"));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto summary = nlohmann::json::parse(ReadWholeFile(out / "summary.json"));
  EXPECT_EQ(summary["settings"]["importance_sampling"], true);
  // pilot_scenarios follows --scenarios, here 500.
  EXPECT_EQ(summary["importance_sampling"]["pilot_scenarios"], 500);

  // --no-importance-sampling turns the portfolio's setting off, so lcg15 runs.
  const fs::path plain = dir_ / "plain";
  const auto off = RunTool("run -q --scenarios 500 --seed 5 --no-importance-sampling --generator lcg15 --out " +
                           plain.string() + " " + SampleWith("importance_sampling = true"));
  ASSERT_EQ(off.status, 0) << off.err;
  const auto offSummary = nlohmann::json::parse(ReadWholeFile(plain / "summary.json"));
  // Once turned off, importance_sampling is absent from both settings and summary, not written as
  // false.
  EXPECT_FALSE(offSummary["settings"].contains("importance_sampling"));
  EXPECT_FALSE(offSummary.contains("importance_sampling"));
  EXPECT_EQ(offSummary["settings"]["generator"], "lcg15");
}

// Settings each valid alone may make no run together; the command line's
// choices override the settings', so such a portfolio runs once the request
// takes the conflict away, and `check` (which runs nothing) refuses it.
TEST_F(ImportanceSampledRun, TheRequestOverridesSettingsThatMakeNoRunTogether) {
  const std::string sampledLcg15 = SampleWith("importance_sampling = true\ngenerator = \"lcg15\"");
  // A t copula with lcg15 is a second conflict. Either --generator philox or --copula gaussian
  // removes it.
  const std::string tLcg15 = SampleWith("generator = \"lcg15\"\ncopula = \"t\"\ndof = 4");
  const struct {
    std::string portfolioAndOptions;
    const char* generator;
  } runs[] = {
      {sampledLcg15 + " --no-importance-sampling", "lcg15"},
      {sampledLcg15 + " --generator philox", "philox"},
      {tLcg15 + " --generator philox", "philox"},
      {tLcg15 + " --copula gaussian", "lcg15"},
  };
  for (const auto& c : runs) {
    // &c - runs is the entry's index, 0 to 3, which gives each run its own output folder.
    const fs::path out = dir_ / ("out" + std::to_string(&c - runs));
    const auto run = RunTool("run -q --scenarios 200 --seed 5 --out " + out.string() + " " + c.portfolioAndOptions);
    ASSERT_EQ(run.status, 0) << c.portfolioAndOptions << "\n" << run.err;
    const auto summary = nlohmann::json::parse(ReadWholeFile(out / "summary.json"));
    // The generator in settings shows which choice won: the option's where it names one, otherwise
    // the portfolio's lcg15.
    EXPECT_EQ(summary["settings"]["generator"], c.generator) << c.portfolioAndOptions;
  }
  const struct {
    std::string portfolio;
    const char* message;
  } checked[] = {
      {sampledLcg15, "importance_sampling) needs the philox generator"},
      {tLcg15, "the portfolio's t copula ([simulation] copula) needs the philox generator"},
  };
  for (const auto& c : checked) {
    // check is given only the portfolio, so the conflicting settings stand, and it must refuse
    // them with status 2.
    const auto check = RunTool("check " + c.portfolio);
    EXPECT_EQ(check.status, 2) << c.portfolio;
    EXPECT_THAT(check.err, HasSubstr(c.message)) << c.portfolio;
  }
}

}  // namespace
}  // namespace creditsim
