// creditsim check and run end to end: the bundled sample through both
// commands, a repeatable run from its printed seed, the output files, and a
// malformed portfolio that gets precise errors and leaves the previous
// output untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "run_tool.hpp"
#include "support/small_portfolio.hpp"

namespace creditsim {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadWholeFile;
using testing::RunTool;

// Runs `creditsim check` and `creditsim run` on the bundled sample portfolio and on small
// portfolios built by testing::SmallPortfolio, then reads summary.json and the other output files
// to check figures, messages and what is left on disk. Each test uses a per-process temporary
// folder that SetUp clears and creates and TearDown deletes. Snapshot records a folder tree, so a
// refused run can be shown to change nothing. ReadTerminal collects text from a pseudo-terminal,
// so the SIGTERM test can wait for the progress line before it stops the run.
const std::string kSample = CREDITSIM_TEST_DATA "/../../examples/sample-portfolio";

class PortfolioRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("creditsim-run-" + std::to_string(::getpid()));
    // An earlier process with the same id may have left the folder behind. Removing it first keeps
    // the later counts of entries exact.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PortfolioRun, TheSampleChecksAndRunsRepeatably) {
  const auto check = RunTool("check " + kSample);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_THAT(check.out, HasSubstr("300 issuers (12 inactive), 3000 positions (300 market-factor)"));

  const std::string out = (dir_ / "out").string();
  const auto run = RunTool("run " + kSample + " --scenarios 2000 --seed 99 -q --out " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  // All five output files must exist after a completed run.
  for (const char* file : {"summary.json", "scenario_pnl.csv", "tail_scenarios.csv", "contributions.csv", "report.html"}) {
    EXPECT_TRUE(fs::exists(fs::path(out) / file)) << file;
  }
  const auto summary = nlohmann::json::parse(ReadWholeFile(fs::path(out) / "summary.json"));
  EXPECT_EQ(summary["seed"], 99);
  EXPECT_EQ(summary["scenarios"], 2000);
  EXPECT_EQ(summary["cancelled"], false);
  EXPECT_EQ(summary["tail_size"], 20);  // enough for 99 %
  // 95 % needs 100 of the worst scenarios, beyond the tail: its
  // contributions come from the second run of the scenarios.
  for (int level = 0; level < 3; ++level) EXPECT_EQ(summary["levels"][level]["contributions"], "available") << level;
  // The printed seed line tells how to repeat the run exactly.
  EXPECT_THAT(run.out, HasSubstr("seed 99 (repeat with --seed 99)"));
  EXPECT_THAT(run.out, HasSubstr("Largest contributors to ES at 99 %"));
  std::istringstream lines(run.out);
  // Every printed line must be at most 80 characters.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

  for (const auto& level : {summary["levels"][0], summary["levels"][1]}) {  // 100 and 20 tail scenarios
    EXPECT_EQ(level["reliable"], true) << level;
    // At the reliable levels, the 95 % interval must strictly bracket ES.
    EXPECT_LT(level["es_interval_95"][0], level["es"]) << level;
    EXPECT_GT(level["es_interval_95"][1], level["es"]) << level;
  }

  // The figures built on the levels: economic capital, the loss split and
  // the breakdowns add up as their definitions say; the percentiles and the
  // last convergence point repeat the levels' own figures.
  const double expectedLoss = summary["pnl"]["expected_loss"];
  const auto& split = summary["loss_split"];
  const auto parts = [](const nlohmann::json& p) {
    return p["default"].get<double>() + p["migration"].get<double>() + p["market"].get<double>();
  };
  // The tolerance is relative: 1e-9 of the expected loss.
  EXPECT_NEAR(parts(split["expected_loss"]), expectedLoss, 1e-9 * expectedLoss);
  for (const auto& level : summary["levels"]) {
    const std::string key = level["level"].dump();
    const double es = level["es"];
    // EXPECT_EQ, not NEAR: economic capital must be exactly the summary's own VaR minus its
    // expected loss.
    EXPECT_EQ(level["economic_capital"].get<double>(), level["var"].get<double>() - expectedLoss) << key;
    EXPECT_NEAR(parts(split["es"][key]), es, 1e-9 * es) << key;
    // For each level, the issuer, sector and rating breakdowns must each add up to ES, and each
    // list ends with the market factors entry.
    for (const char* by : {"issuer", "sector", "rating"}) {
      const auto& entries = summary["breakdowns"][by];
      double sum = 0;
      for (const auto& entry : entries) sum += entry["es_contribution"][key].get<double>();
      EXPECT_NEAR(sum, es, 1e-9 * es) << by << " " << key;
      EXPECT_EQ(entries.back()["name"], "market factors") << by;
    }
  }
  const auto percentiles = summary["loss_percentiles"]["points"];
  ASSERT_EQ(percentiles.size(), 7u);  // 50 % ... 99.9 %; 99.97 % needs 3334 scenarios
  EXPECT_EQ(percentiles[3]["percentile"], 0.95);
  // The fourth point, 95 %, must equal the first level's VaR, which ties levels[0] to 95 %.
  EXPECT_EQ(percentiles[3]["loss"], summary["levels"][0]["var"]);
  const auto convergence = summary["var_convergence"]["points"];
  const auto& last = convergence.back();
  EXPECT_EQ(last["scenarios"], 2000);
  // The last convergence point, at all 2000 scenarios, repeats the 99 % level's VaR and interval.
  EXPECT_EQ(last["var"], summary["levels"][1]["var"]);
  EXPECT_EQ(last["es_interval_95"], summary["levels"][1]["es_interval_95"]);
  EXPECT_EQ(convergence[0]["es_interval_95"], nlohmann::json::parse("[null, null]"));  // 50 scenarios

  // The same seed repeats the report to the bit, the bootstrap's intervals
  // included; only the run time differs.
  const std::string pnl = ReadWholeFile(fs::path(out) / "scenario_pnl.csv");
  const auto again = RunTool("run " + kSample + " --scenarios 2000 --seed 99 -q --out " + out);
  ASSERT_EQ(again.status, 0) << again.err;
  // The second run writes into the same folder; the scenario CSV is compared as text.
  EXPECT_EQ(ReadWholeFile(fs::path(out) / "scenario_pnl.csv"), pnl);
  auto repeated = nlohmann::json::parse(ReadWholeFile(fs::path(out) / "summary.json"));
  auto first = summary;
  first.erase("run_seconds");
  repeated.erase("run_seconds");
  // Comparing dumps also compares key order and number formatting, so the repeated summary must
  // match to the bit.
  EXPECT_EQ(repeated.dump(), first.dump());
}

TEST_F(PortfolioRun, TooFewTailScenariosAreNamedInsteadOfAZeroWidthInterval) {
  // 100 scenarios: 5 tail scenarios at 95 %, 1 at 99 % and 99.9 %.
  const std::string out = (dir_ / "out").string();
  const auto run = RunTool("run " + kSample + " --scenarios 100 --seed 5 -q --out " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto summary = nlohmann::json::parse(ReadWholeFile(fs::path(out) / "summary.json"));
  const auto& level = summary["levels"][2];
  EXPECT_EQ(level["tail_scenarios"], 1);
  EXPECT_EQ(level["reliable"], false);
  // The note's 20000 follows from 20 tail scenarios at 99.9 %: 20 / 0.001 = 20000.
  EXPECT_EQ(level["note"],
            "only 1 tail scenario, too few for VaR and ES to be reliable: they need 20 (20000 scenarios at 99.9 %)");
  EXPECT_TRUE(level["var_interval_95"][0].is_number());  // the worst scenario bounds VaR from below only
  EXPECT_TRUE(level["var_interval_95"][1].is_null());
  EXPECT_TRUE(level["es_interval_95"][0].is_null());
  EXPECT_TRUE(level["es_interval_95"][1].is_null());
  // The 95 % level's 5 tail scenarios are also below the 20 needed.
  EXPECT_EQ(summary["levels"][0]["reliable"], false);
  EXPECT_THAT(run.out, HasSubstr("unreliable: 5 tail scenarios (needs 20)"));
  EXPECT_THAT(run.out, HasSubstr("unreliable: 1 tail scenario (needs 20)"));
  EXPECT_THAT(ReadWholeFile(fs::path(out) / "report.html"), HasSubstr("only 1 tail scenario, too few"));
}

TEST_F(PortfolioRun, AMalformedPortfolioGetsErrorsAndNoOutput) {
  testing::SmallPortfolio portfolio;
  // Two faulty rows: row 2 has maturity 40 and row 3 names an issuer, ZETA, that the portfolio
  // lacks. Both are reported in one go, with file and line, by check and by run.
  portfolio.files["assets.csv"] =
      "id,issuer,kind,face,value,spread,duration,maturity\nA1,ALPHA,senior,100,99,150,4.2,40\nA2,ZETA,loan,1,1,1,1,2\n";
  const fs::path input = dir_ / "book";
  portfolio.WriteTo(input);
  const fs::path out = dir_ / "out";
  // An existing folder holding an earlier file stands at the output path, and the refused run must
  // leave it untouched.
  fs::create_directories(out);
  std::ofstream(out / "earlier.txt") << "an earlier run";

  for (const char* command : {"check ", "run -q --out "}) {
    // run needs the output path after --out; check takes only the input.
    const std::string arguments = std::string(command) + (command[0] == 'r' ? out.string() + " " : "") + input.string();
    const auto result = RunTool(arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_THAT(result.err, HasSubstr((input / "assets.csv").string() + ":2: maturity 40 years is outside"));
    EXPECT_THAT(result.err, HasSubstr((input / "assets.csv").string() + ":3: unknown issuer id 'ZETA'"));
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ReadWholeFile(out / "earlier.txt"), "an earlier run");
  // Only book and out exist in the fixture folder, so the refused run made nothing else beside
  // them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // book and out only
}

// Requests the machine cannot hold, or shards the scenarios cannot fill
// under lcg15, are refused before the run, with the figure, and nothing is
// written; philox runs no more shards than scenarios.
TEST_F(PortfolioRun, ShardsAndMemoryBeyondTheRunAreRefusedUpFront) {
  // The first request needs terabytes for the arrays of 4096 shards and is refused with that
  // figure and this machine's memory. The second gives lcg15 more shards than scenarios. Both are
  // refused before the output folder exists.
  const struct {
    const char* options;
    const char* message;
    const char* figure;
  } refused[] = {
      {"--scenarios 2000000000 --tail 32767 --shards 4096 --generator philox",
       "TB for the arrays of 4096 shards, all kept until the merge); this machine has ", "this run needs about "},
      {"--scenarios 10 --shards 11 --generator lcg15", "shards: 11 shards for 10 scenarios", "give at most 10 shards"},
  };
  for (const auto& c : refused) {
    const fs::path out = dir_ / "out";
    const auto result = RunTool("run -q --out " + out.string() + " " + c.options + " " + kSample);
    EXPECT_EQ(result.status, 2) << c.options;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.options;
    EXPECT_THAT(result.err, HasSubstr(c.figure)) << c.options;
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
  const fs::path out = dir_ / "capped";
  const auto run = RunTool("run -q --scenarios 3 --tail 5 --shards 8 --generator philox --seed 2 --out " +
                           out.string() + " " + kSample);
  ASSERT_EQ(run.status, 0) << run.err;
  // With philox, 8 shards requested for 3 scenarios run as 3 shards.
  EXPECT_EQ(nlohmann::json::parse(ReadWholeFile(out / "summary.json"))["shards"], 3);
}

// The t copula's options: a combination no run can make is refused before
// anything is written, naming the option that causes it; a t run names its
// copula in the summary.
TEST_F(PortfolioRun, CopulaOptionsAreCheckedAndShown) {
  const fs::path out = dir_ / "out";
  // --dof must lie from 0.11 to 1e+06, so 0.109 and 0.015 are refused. --dof without --copula t is
  // refused, and lcg15 cannot drive the t copula.
  const struct {
    const char* options;
    const char* message;
  } refused[] = {
      {"--copula t", "--copula t needs its degrees of freedom: give --dof NU"},
      {"--dof 3", "--dof is the t copula's degrees of freedom"},
      {"--copula t --dof 3 --generator lcg15", "--copula t needs the philox generator, not --generator lcg15"},
      {"--copula t --dof 0", "--dof"},
      {"--copula t --dof 0.015", "--dof must be at least 0.11 and at most 1e+06, not 0.015: with fewer, the t copula's"},
      {"--copula t --dof 0.109", "--dof must be at least 0.11"},
      {"--copula t --dof abc", "--dof \"abc\": not a number"},
      {"--copula clayton --dof 3", "--copula"},
  };
  for (const auto& c : refused) {
    const auto result = RunTool("run -q --scenarios 100 --out " + out.string() + " " + c.options + " " + kSample);
    EXPECT_EQ(result.status, 2) << c.options;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.options;
    // Each refusal comes before anything is written, so out never appears.
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
  // Without -q, so the terminal text includes the copula line.
  const auto run = RunTool("run --scenarios 300 --seed 3 --copula t --dof 6.5 --out " + out.string() + " " + kSample);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Copula: t, 6.5 degrees of freedom"));
  const auto summary = nlohmann::json::parse(ReadWholeFile(out / "summary.json"));
  // The summary records the copula as an object holding its kind and degrees of freedom.
  EXPECT_EQ(summary["settings"]["copula"], nlohmann::json({{"kind", "t"}, {"dof", 6.5}}));
}

// Warnings go to standard error; check passes and run runs. The currency
// the settings name is in every output.
TEST_F(PortfolioRun, WarningsAreSaidAndTheRunGoesOn) {
  testing::SmallPortfolio portfolio;
  portfolio.files["assets.csv"] =
      "id,issuer,kind,face,value,spread,duration,maturity\nA1,ALPHA,senior,100,99,150,4.2,5\nM1,BETA,market1,,30,,,\n";
  // Puts a [portfolio] table naming CHF in front of the settings the helper writes.
  portfolio.files["portfolio.toml"] = "[portfolio]\ncurrency = \"CHF\"\n" + portfolio.files["portfolio.toml"];
  const fs::path input = dir_ / "book";
  portfolio.WriteTo(input);
  const fs::path out = dir_ / "out";
  const std::string warning =
      "creditsim: warning: " + (input / "assets.csv").string() + ":3: position 'M1' is a market1 position";
  for (const std::string& arguments : {"check " + input.string(), "run -q --out " + out.string() + " " + input.string()}) {
    const auto result = RunTool(arguments);
    EXPECT_EQ(result.status, 0) << arguments << result.err;
    EXPECT_THAT(result.err, HasSubstr(warning)) << arguments;
  }
  const auto summary = nlohmann::json::parse(ReadWholeFile(out / "summary.json"));
  EXPECT_EQ(summary["currency"], "CHF");
  EXPECT_EQ(summary["settings"]["engine"], "fast");
  EXPECT_EQ(summary["settings"]["correlation"]["source"], "matrix");
  EXPECT_THAT(ReadWholeFile(out / "report.html"), HasSubstr("<th>amounts in</th><td>CHF</td>"));
  // The currency shows in summary.json and in the report header, and M1 appears in
  // contributions.csv with kind market1 and value 30.0.
  EXPECT_THAT(ReadWholeFile(out / "contributions.csv"), HasSubstr("\nM1,BETA,market1,33,30.0,"));
}

TEST_F(PortfolioRun, ANewRunReplacesTheWholeOutputDirectory) {
  testing::SmallPortfolio().WriteTo(dir_ / "book");
  const fs::path out = dir_ / "out";
  const std::string command = "run -q --scenarios 500 --out " + out.string() + " " + (dir_ / "book").string();
  ASSERT_EQ(RunTool(command).status, 0);
  // A file placed in the output folder between two runs.
  std::ofstream(out / "stale.txt") << "from before";
  const auto result = RunTool(command);
  ASSERT_EQ(result.status, 0) << result.err;
  // The second run replaces the folder as a whole, so a file it did not write disappears.
  EXPECT_FALSE(fs::exists(out / "stale.txt"));
  EXPECT_TRUE(fs::exists(out / "report.html"));
  // Only book and out remain, so replacing the folder leaves no temporary entry beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // no temporary left
}

// Every entry under `root` with its content (files) or kind, links not
// followed: what a refused run must leave exactly as it was.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Keying by path makes the comparison independent of iteration order. The link test comes first
  // because is_regular_file follows links. By default, recursive_directory_iterator does not
  // descend into directory links, so the link to book is recorded by its target, not by its
  // contents.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries[entry.path().string()] = entry.is_symlink()        ? "link " + fs::read_symlink(entry.path()).string()
                                     : entry.is_regular_file() ? ReadWholeFile(entry.path())
                                                               : "directory";
  }
  return entries;
}

TEST_F(PortfolioRun, AnUnusableOutputDirectoryIsRefusedBeforeTheRun) {
  testing::SmallPortfolio().WriteTo(dir_ / "book");
  fs::create_directories(dir_ / "foreign");
  std::ofstream(dir_ / "foreign" / "thesis.tex") << "years of work";
  std::ofstream(dir_ / "plain.txt") << "a file";
  fs::create_directory_symlink(dir_ / "book", dir_ / "link");
  const std::string book = (dir_ / "book").string();
  // The link and the fixture folder both count as the portfolio directory: the link points at
  // book, and the folder holds it. '' reaches the program as an empty path.
  const struct {
    std::string out;
    std::string message;
  } cases[] = {
      {"/", "names no directory of its own"},
      {(dir_ / ".").string(), "names no directory of its own"},
      {(dir_ / "book" / "..").string(), "names no directory of its own"},
      {"''", "names no directory of its own"},
      {book, "is, holds or lies inside the portfolio directory"},
      {book + "/", "is, holds or lies inside the portfolio directory"},
      {book + "/results", "is, holds or lies inside the portfolio directory"},
      {dir_.string(), "is, holds or lies inside the portfolio directory"},
      {(dir_ / "link").string(), "is, holds or lies inside the portfolio directory"},
      {(dir_ / "foreign").string(), "exists and was not written by creditsim"},
      {(dir_ / "plain.txt").string(), "exists and is not a directory"},
      {(dir_ / "plain.txt" / "out").string(), "plain.txt is not a directory"},
      {"/proc/creditsim-out", "cannot create entries in /proc"},
  };
  // The snapshot covers book, foreign, plain.txt and the link. After every case the tree must be
  // identical, since each refusal writes nothing.
  const auto before = Snapshot(dir_);
  for (const auto& c : cases) {
    const auto result = RunTool("run -q --scenarios 100 --out " + c.out + " " + book);
    EXPECT_EQ(result.status, 2) << c.out;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.out;
    EXPECT_THAT(result.err, HasSubstr("nothing written")) << c.out;
    EXPECT_EQ(result.out, "") << c.out;
  }
  EXPECT_EQ(Snapshot(dir_), before);
}

// Reads the program's terminal until `done` says the text is complete or
// the program closes it; false after a minute without output.
template <typename Done>
bool ReadTerminal(int terminal, std::string& text, Done done) {
  char buffer[4096];
  while (!done(text)) {
    pollfd ready{terminal, POLLIN, 0};
    // Waits up to 60000 ms for output; a timeout or error returns false.
    if (::poll(&ready, 1, 60000) <= 0) return false;
    const ssize_t count = ::read(terminal, buffer, sizeof buffer);
    // Once the program has ended, a read on the pseudo-terminal returns 0 or fails, and either
    // ends the loop.
    if (count <= 0) return true;  // the program has ended
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

TEST_F(PortfolioRun, SigtermWritesTheCompletedScenariosMarkedCancelled) {
  const std::string out = (dir_ / "out").string();
  int terminal = -1;
  // On a terminal, so that the run draws its progress line.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  // The child becomes creditsim. _exit(127) runs only if execl fails, and it skips the parent's
  // test cleanup.
  if (child == 0) {
    ::execl(CREDITSIM_TOOL, "creditsim", "run", kSample.c_str(), "--scenarios", "1000000", "--tail", "10", "--seed",
            "5", "--out", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string text;
  // Matches "] N/1000000" where N does not start with 0, that is, a progress line after at least
  // one scenario has completed.
  const std::regex progress(R"(\] [1-9][0-9]*/1000000)");
  const bool progressed = ReadTerminal(terminal, text, [&](const std::string& t) { return std::regex_search(t, progress); });
  ::kill(child, SIGTERM);
  // The signal is sent before this assertion, so the child is stopped even when no progress
  // appeared.
  ASSERT_TRUE(progressed) << text;
  // Reads until the program closes the terminal or stays silent for a minute. This collects the
  // CANCELLED line and keeps the program from blocking on a full terminal buffer.
  ReadTerminal(terminal, text, [](const std::string&) { return false; });
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);

  ASSERT_TRUE(WIFEXITED(status)) << text;
  // 143 is 128 + 15, the signal number of SIGTERM, following the shell convention.
  EXPECT_EQ(WEXITSTATUS(status), 143) << text;
  EXPECT_THAT(text, HasSubstr("CANCELLED after"));
  const auto summary = nlohmann::json::parse(ReadWholeFile(fs::path(out) / "summary.json"));
  EXPECT_EQ(summary["cancelled"], true);
  // scenarios counts only the completed scenarios, strictly between 0 and the 1000000 requested.
  EXPECT_GT(summary["scenarios"].get<int>(), 0);
  EXPECT_LT(summary["scenarios"].get<int>(), 1000000);
  EXPECT_EQ(summary["scenarios_requested"], 1000000);
  // Not run a second time: expected losses per position and the loss split
  // are missing, and say why.
  EXPECT_TRUE(summary["loss_split"].is_null());
  EXPECT_TRUE(summary["loss_split_missing"].is_string());
  EXPECT_TRUE(summary["breakdowns"]["sector"][0]["expected_loss"].is_null());
  EXPECT_TRUE(summary["breakdowns"]["expected_loss_missing"].is_string());
}

}  // namespace
}  // namespace creditsim
