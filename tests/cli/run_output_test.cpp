// What a run leaves on disk: leftovers of killed runs are removed only when
// they follow our naming pattern, belong to a process that is gone and are
// recognisably ours; writers of one directory at once each leave a whole
// output; an output path that is a symbolic link is refused before the run;
// a write the system fails says why, with exit status 1; and a figure that
// is not a number is never written without the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "creditsim/risk.hpp"
#include "output_file.hpp"
#include "risk/summary_json.hpp"
#include "run_tool.hpp"
#include "support/small_portfolio.hpp"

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

TEST_F(RunOutput, WritersOfOneDirectoryAtOnceEachLeaveAWholeOutput) {
  const fs::path out = dir_ / "out";
  constexpr int kThreads = 4, kWrites = 8;
  std::mutex mutex;
  std::vector<std::string> errors;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int w = 0; w < kWrites; ++w) {
        // Large enough for the writes to overlap.
        const std::string tag = std::to_string(t) + "/" + std::to_string(w) + std::string(1 << 18, '.');
        try {
          // As RunResult.write does it: the check, then the write; one
          // thread's for a portfolio held in memory, which has no directory.
          const std::string portfolio = t == 0 ? "" : (dir_ / "book").string();
          WriteDirectoryAtomically(CheckOutputDirectory(out.string(), portfolio),
                                   {{"summary.json", tag}, {"scenario_pnl.csv", tag}, {"report.html", tag}});
        } catch (const std::exception& e) {
          const std::lock_guard<std::mutex> lock(mutex);
          errors.push_back(e.what());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(errors, ::testing::IsEmpty());
  // One writer's files, all of them, and nothing left beside them.
  std::vector<std::string> names, contents;
  for (const auto& entry : fs::directory_iterator(out)) {
    names.push_back(entry.path().filename().string());
    if (names.back() != kOutputMarker) contents.push_back(testing::ReadWholeFile(entry.path()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kOutputMarker, "report.html", "scenario_pnl.csv", "summary.json"}));
  ASSERT_FALSE(contents.empty());
  EXPECT_EQ(std::count(contents.begin(), contents.end(), contents[0]), static_cast<long>(contents.size()));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir_)) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"out"});
}

TEST_F(RunOutput, AnOutputPathThroughASymbolicLinkIsRefusedBeforeTheRun) {
  testing::SmallPortfolio().WriteTo(dir_ / "book");
  fs::create_directory_symlink(dir_ / "gone", dir_ / "dangling");
  fs::create_directory_symlink(Directory("earlier", true), dir_ / "to-earlier");
  const std::string gone = (dir_ / "gone").string();
  const struct {
    fs::path out;
    std::string message;
  } cases[] = {
      {dir_ / "dangling", "is a symbolic link to " + gone + ", which does not exist"},
      {dir_ / "dangling" / "run1", (dir_ / "dangling").string() + " is a symbolic link to " + gone +
                                       ", which does not exist"},
      // Replacing it would replace the link, not the output it leads to.
      {dir_ / "to-earlier", "is a symbolic link to " + (dir_ / "earlier").string()},
  };
  for (const auto& c : cases) {
    const auto result = testing::RunTool("run -q --scenarios 100 --out " + c.out.string() + " " +
                                         (dir_ / "book").string());
    EXPECT_EQ(result.status, 2) << c.out;
    EXPECT_THAT(result.err, HasSubstr("--out " + c.out.string() + ": ")) << c.out;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.out;
    EXPECT_THAT(result.err, HasSubstr("nothing written")) << c.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-earlier"));
  EXPECT_TRUE(fs::is_empty(dir_ / "earlier" / kOutputMarker));
}

// Runs the program with no file allowed past `maxFileBytes` (RLIMIT_FSIZE:
// a write past it fails with EFBIG, as one on a full disk fails with
// ENOSPC, and needs no privilege), standard output into `standardOutput`,
// standard error through a pipe, which the limit does not reach.
testing::ToolResult RunWithFileLimit(const std::vector<std::string>& arguments, rlim_t maxFileBytes,
                                     const fs::path& standardOutput) {
  std::vector<char*> argv{const_cast<char*>(CREDITSIM_TOOL)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int errPipe[2];
  if (::pipe(errPipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{maxFileBytes, maxFileBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the program
    const int out = ::open(standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(errPipe[0]);
    ::execv(CREDITSIM_TOOL, argv.data());
    ::_exit(127);
  }
  ::close(errPipe[1]);
  testing::ToolResult result;
  char buffer[4096];
  for (ssize_t count; (count = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, count);
  ::close(errPipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(RunOutput, AWriteTheSystemFailsSaysWhyAndExitsOne) {
  testing::SmallPortfolio().WriteTo(dir_ / "book");
  const std::string book = (dir_ / "book").string(), out = (dir_ / "out").string();
  const auto first = testing::RunTool("run -q --scenarios 300 --seed 4 --out " + out + " " + book);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string summary = testing::ReadWholeFile(dir_ / "out" / "summary.json");
  // The files in the order they are written; a limit fails the first file
  // larger, and one just under each file's size fails each in turn that
  // comes before every larger file. The time in summary.json and
  // report.html makes the program's sizes differ a little from these.
  std::vector<std::pair<std::string, std::uintmax_t>> files = {{kOutputMarker, fs::file_size(dir_ / "out" / kOutputMarker)}};
  const Portfolio portfolio = LoadPortfolio(book);
  RunRequest request;
  request.scenarios = 300;
  request.seed = 4;
  const PortfolioRun run = RunPortfolio(portfolio, request, {});
  for (const auto& [name, content] : RunOutputFiles(portfolio, run)) files.emplace_back(name, content.size());
  const std::string reason = std::strerror(EFBIG);
  struct Case {
    std::vector<std::string> arguments;
    rlim_t limit;
    std::string message;
  };
  std::vector<Case> cases;
  std::vector<std::string> failing;
  for (const auto& [name, size] : files) {
    const std::uintmax_t limit = size - 50;
    const auto first = std::find_if(files.begin(), files.end(), [&](const auto& file) { return file.second > limit; });
    if (std::find(failing.begin(), failing.end(), first->first) != failing.end()) continue;
    failing.push_back(first->first);
    cases.push_back({{"run", "-q", "--scenarios", "300", "--seed", "4", "--out", out, book},
                     static_cast<rlim_t>(limit), out + ": cannot write the results (" + first->first + ": " + reason + ")"});
  }
  ASSERT_GE(cases.size(), 3u);
  cases.push_back({{"check", book}, 10, "standard output: cannot write: " + reason});
  for (const Case& c : cases) {
    const auto result = RunWithFileLimit(c.arguments, c.limit, dir_ / "stdout");
    EXPECT_EQ(result.status, 1) << c.message << "\n" << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    // The earlier output is left as it was, and nothing beside it.
    EXPECT_EQ(testing::ReadWholeFile(dir_ / "out" / "summary.json"), summary) << c.message;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".tmp."))) << c.message;
    }
  }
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
