// The creditsim program's contract: exact output for good input, and for
// bad input a one-line message naming the file, exit status 2, no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_tool.hpp"

namespace creditsim {
namespace {

namespace fs = std::filesystem;
using testing::RunTool;

// Runs the creditsim tool on small JSON inputs written into a per-process temporary folder and
// checks its exit status, standard output and standard error exactly. SetUp makes the folder,
// Write puts a file in it, and TearDown deletes it after each test. RunTool runs the program with
// a command line and returns its status, output and error text. The tests cover correl's printed
// factor, the refusal of bad input by correl and simulate, simulate's output and seed, and the
// help, version and unknown-command cases.
class CliTest : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << content;
    return path;
  }
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("creditsim-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(CliTest, CorrelPrintsTheFactorExactly) {
  // A matrix that is not a valid correlation matrix is factored only on
  // request, and then exactly as the library does it.
  struct Case {
    const char* input;
    const char* output;
    bool valid;
  } cases[] = {
      {R"({"correlation":[1,0.6,0.6,1]})", "{\"factor\": [0.8,0.6,0.0,1.0]}\n", true},
      {R"({"correlation":[1,2,2,1]})", "{\"factor\": [\"NaN\",2.0,0.0,1.0]}\n", false},
      {R"({"correlation":[-0.0]})", "{\"factor\": [-0.0]}\n", false},
      {R"({"correlation":[1,1,1,1,1,1,1,1,1]})", "{\"factor\": [0.0,0.0,1.0,0.0,0.0,1.0,0.0,0.0,1.0]}\n", false},
      {R"({"correlation":["Infinity"]})", "{\"factor\": [\"Infinity\"]}\n", false},
      {R"({"correlation":[]})", "{\"factor\": []}\n", true},
  };
  // Each matrix is factored twice. With --allow-invalid every case succeeds with the exact text.
  // Without it, only the 2 by 2 matrix at 0.6 and the empty matrix pass; the rest exit 2 and print
  // nothing. The expected text writes whole values as 0.0 and 1.0, keeps -0.0, and quotes NaN and
  // Infinity.
  for (const auto& c : cases) {
    const std::string path = Write("case.json", c.input).string();
    const auto result = RunTool("correl --allow-invalid " + path);
    EXPECT_EQ(result.status, 0) << c.input << result.err;
    EXPECT_EQ(result.out, c.output) << c.input;
    const auto checked = RunTool("correl " + path);
    EXPECT_EQ(checked.status, c.valid ? 0 : 2) << c.input << checked.err;
    EXPECT_EQ(checked.out, c.valid ? c.output : "") << c.input;
  }
}

TEST_F(CliTest, BadInputGivesOneLineStatusTwoAndNoOutput) {
  struct Case {
    const char* command;
    const char* content;  // nullptr: the file does not exist
    const char* message;
  } cases[] = {
      {"correl", nullptr, "cannot open the file"},
      {"correl", "{\"correlation\": [1, 2", "malformed JSON"},
      {"correl", "[1,2]", "expected a JSON object"},
      {"correl", "{\"correlation\": [1,0,0]}", "holds 3 elements, which is not the square"},
      {"correl", "{\"correlation\": [1,\"x\",0,1]}", "correlation[1]: the string \"x\" is not a number"},
      {"correl", "{}", "missing key \"correlation\""},
      {"simulate", "{\"factor\":[1]}", "missing key \"scenarioCount\""},
      {"simulate",
       R"({"factor":[1],"issuerRating":[9],"scenarioCount":1,"tailSize":0,"spreadVolatility":0,
           "market1Volatility":0,"market2Volatility":0,"recoveryMeanA":0,"recoveryMeanB":0})",
       "issuerRating[0]: value 9 is outside 0..7"},
      {"simulate",
       R"({"factor":[1],"assetKind":[70000],"scenarioCount":1,"tailSize":0,"spreadVolatility":0,
           "market1Volatility":0,"market2Volatility":0,"recoveryMeanA":0,"recoveryMeanB":0})",
       "assetKind[0]: 70000 is outside -32768..32767"},
  };
  for (const auto& c : cases) {
    // A null content leaves missing.json uncreated, which gives the cannot-open case.
    const fs::path path = c.content ? Write("bad.json", c.content) : dir_ / "missing.json";
    const fs::path output = dir_ / "out.json";
    const auto result = RunTool(std::string(c.command) + " " + path.string() +
                                (std::string(c.command) == "simulate" ? " -q -o " + output.string() : ""));
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_NE(result.err.find(path.string() + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Exactly one newline: the whole refusal is one line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // The folder persists across the loop, so out.json written by any case would also fail every
    // later case.
    EXPECT_FALSE(fs::exists(output)) << c.message;
  }
}

TEST_F(CliTest, SimulateWritesEveryArrayAndTheSeed) {
  const auto path = Write("case.json", R"({"factor":[1],"issuerRating":[1],"assetFace":[100],"assetValue":[100],
      "assetKind":[33],"scenarioCount":3,"tailSize":1,"spreadVolatility":0,"market1Volatility":0.1,
      "market2Volatility":0,"recoveryMeanA":0,"recoveryMeanB":0,"seed":5})");
  const auto first = RunTool("simulate -q " + path.string());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("\"scenarioPnl\":["), std::string::npos);
  EXPECT_NE(first.out.find("\"seed\":5"), std::string::npos);
  // --seed overrides the case's seed; the same seed reproduces the output.
  const auto other = RunTool("simulate -q --seed 6 " + path.string());
  EXPECT_NE(other.out, first.out);
  // The reference engine must give output identical, byte for byte, to the default engine with the
  // same seed.
  EXPECT_EQ(RunTool("simulate -q --engine reference " + path.string()).out, first.out);
}

TEST_F(CliTest, HelpAndVersion) {
  const auto help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"correl", "simulate"}) EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(RunTool("--version").status, 0);
  // An unknown command is a usage error and exits with status 2.
  EXPECT_EQ(RunTool("no-such-command").status, 2);
}

}  // namespace
}  // namespace creditsim
