// The numeric options of every command, read one way: the whole text a
// finite number within the option's range, a whole number also in exponent
// form; every other text refused with status 2 and a message naming the
// option and its text.
#include "number_option.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "run_tool.hpp"

namespace creditsim {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadWholeFile;
using testing::RunTool;

// Tests the two readers of numeric option text, cli::ReadWholeNumber with its bounds and
// cli::ReadRealNumber, both directly and through the tool's commands. Each reader returns the
// number or throws cli::NumberTextError, whose message gives the reason: not a number, not a whole
// number, out of range, too large for a double, or too close to 0. Through the tool, a refusal
// exits 2, names the option with its quoted text, and prints nothing on standard output. kSample
// and kCase are the inputs for run and simulate.
const std::string kSample = CREDITSIM_TEST_DATA "/../../examples/sample-portfolio";
const std::string kCase = CREDITSIM_TEST_DATA "/conformance/cases/case-0000.json";

// The accepted list pins down exponent forms: 21474836.47e2 is exactly 2147483647, 1000e-3 is 1,
// and zero with a huge exponent is still 0.
TEST(NumberOption, WholeNumbersAreExactlyWhole) {
  const struct {
    const char* text;
    std::int64_t value;
  } accepted[] = {{"0", 0},
                  {"42", 42},
                  {"+7", 7},
                  {"-3", -3},
                  {"007", 7},
                  {"1e6", 1000000},
                  {"1E6", 1000000},
                  {"2.5e3", 2500},
                  {"1000e-3", 1},
                  {"0.0e999999999999", 0},
                  {"2147483647", 2147483647},
                  {"21474836.47e2", 2147483647}};
  for (const auto& c : accepted) {
    // With bounds -10 to 2147483647, the maximum and +7 or 007 are accepted. 2147483648 and -11
    // fall outside the range.
    EXPECT_EQ(cli::ReadWholeNumber(c.text, -10, 2147483647), c.value) << c.text;
  }
  // Wholeness is reported before range: 2147483647.5 lies above the maximum but is refused as not
  // a whole number. 1e400 is out of range rather than too large for a double.
  const struct {
    const char* text;
    const char* why;
  } refused[] = {
      {"", "not a number"},
      {" 5", "not a number"},
      {"5 ", "not a number"},
      {"5x", "not a number"},
      {"0x10", "not a number"},
      {"1e", "not a number"},
      {"--5", "not a number"},
      {"nan", "not a number"},
      {"inf", "not a number"},
      {"1.5", "not a whole number"},
      {"1e-1", "not a whole number"},
      {"2147483647.5", "not a whole number"},
      // Whole only after rounding to a double.
      {"1.0000000000000001e6", "not a whole number"},
      {"2147483648", "out of range"},
      {"-11", "out of range"},
      {"1e400", "out of range"},
      {"99999999999999999999999", "out of range"},
  };
  for (const auto& c : refused) {
    try {
      (void)cli::ReadWholeNumber(c.text, -10, 2147483647);
      // This is reached only when nothing was thrown. An exception of any other type escapes the
      // catch and fails the test as well.
      ADD_FAILURE() << "accepted \"" << c.text << "\"";
    } catch (const cli::NumberTextError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.why)) << c.text;
      // Each refusal also states the allowed range, whatever the reason.
      EXPECT_THAT(e.what(), HasSubstr("expected a whole number from -10 to 2147483647")) << c.text;
    }
  }
}

// The smallest normal double and the largest finite one are both accepted and compared exactly.
// Zero is accepted even though it is not a normal number, while subnormals such as 4.9e-324 and
// 1e-320 are refused.
TEST(NumberOption, RealNumbersAreFiniteNormalDoubles) {
  const struct {
    const char* text;
    double value;
  } accepted[] = {{"4", 4},
                  {"6.5", 6.5},
                  {"+0.25", 0.25},
                  {"-3", -3},
                  {".5", 0.5},
                  {"1e6", 1e6},
                  {"0", 0},
                  {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
                  {"1.7976931348623157e308", std::numeric_limits<double>::max()}};
  for (const auto& c : accepted) EXPECT_EQ(cli::ReadRealNumber(c.text), c.value) << c.text;
  const struct {
    const char* text;
    const char* why;
  } refused[] = {{"abc", "not a number"},
                 {"", "not a number"},
                 {" ", "not a number"},
                 {" 4", "not a number"},
                 {"4 ", "not a number"},
                 {"4,5", "not a number"},
                 {"inf", "not a number"},
                 {"nan", "not a number"},
                 {"0x1p3", "not a number"},
                 {"1e400", "too large for a double"},
                 {"1e309", "too large for a double"},
                 {"1e-320", "too close to 0 for a normal double"},
                 {"4.9e-324", "too close to 0 for a normal double"},
                 {"1e-400", "too close to 0"}};
  for (const auto& c : refused) {
    try {
      (void)cli::ReadRealNumber(c.text);
      ADD_FAILURE() << "accepted \"" << c.text << "\"";
    } catch (const cli::NumberTextError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.why)) << c.text;
    }
  }
}

// Every command's numeric options, through the program: the refusal names
// the option and quotes its text, and nothing else happens.
TEST(NumberOption, EveryCommandRefusesABadNumberNamingItsOption) {
  // The run prefix is complete except for the numeric option, so each refusal comes from that
  // option alone. The command text is split as a shell would split it: '' reaches the program as
  // an empty argument, as the expected --dof "" shows.
  const std::string run =
      "run -q --out " + (fs::temp_directory_path() / "creditsim-number-option-out").string() + " " + kSample + " ";
  const struct {
    std::string arguments;
    const char* message;
  } refused[] = {
      {run + "--copula t --dof abc", "--dof \"abc\": not a number"},
      {run + "--copula t --dof ''", "--dof \"\": not a number"},
      {run + "--copula t --dof ' '", "--dof \" \": not a number"},
      {run + "--copula t --dof 1e400", "--dof \"1e400\": too large for a double"},
      {run + "--copula t --dof 1e309", "--dof \"1e309\": too large"},
      {run + "--copula t --dof 1e-320", "--dof \"1e-320\": too close to 0"},
      {run + "--copula t --dof 4.9e-324", "--dof \"4.9e-324\": too close to 0"},
      {run + "--seed ''", "--seed \"\": not a number"},
      {run + "--seed ' 5'", "--seed \" 5\": not a number"},
      {run + "--seed 4294967296", "--seed \"4294967296\": out of range"},
      {run + "--scenarios ''", "--scenarios \"\": not a number"},
      {run + "--scenarios 1.5e0", "--scenarios \"1.5e0\": not a whole number"},
      {run + "--tail 5x", "--tail \"5x\": not a number"},
      {run + "--shards 0", "--shards \"0\": out of range; expected a whole number from 1 to 4096"},
      {run + "--shards 2 --threads 1e9", "--threads \"1e9\": out of range"},
      {"simulate -q --seed -1 " + kCase, "--seed \"-1\": out of range"},
      {"bench --size S --scenarios abc", "--scenarios \"abc\": not a number"},
      {"bench --size S --seed ''", "--seed \"\": not a number"},
      {"bench --size S --shards 1e4", "--shards \"1e4\": out of range"},
  };
  // These cases cover run, simulate and bench, with whole-number options such as --seed,
  // --scenarios and --shards and the real option --dof. --shards states its range, 1 to 4096.
  for (const auto& c : refused) {
    const auto result = RunTool(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.arguments;
    // A refused option stops the command before any output.
    EXPECT_EQ(result.out, "") << c.arguments;
  }
}

// A whole number written with an exponent is the number.
TEST(NumberOption, AScenarioCountMayBeWrittenWithAnExponent) {
  // The process id keeps the folder apart from other test processes, and the folder is removed at
  // the end.
  const fs::path out = fs::temp_directory_path() / ("creditsim-number-option-" + std::to_string(::getpid()));
  const auto result = RunTool("run -q --scenarios 2e2 --seed 5e0 --out " + out.string() + " " + kSample);
  ASSERT_EQ(result.status, 0) << result.err;
  const auto summary = nlohmann::json::parse(ReadWholeFile(out / "summary.json"));
  // 2e2 and 5e0 are read as the whole numbers 200 and 5.
  EXPECT_EQ(summary["scenarios"], 200);
  EXPECT_EQ(summary["seed"], 5);
  fs::remove_all(out);
}

}  // namespace
}  // namespace creditsim
