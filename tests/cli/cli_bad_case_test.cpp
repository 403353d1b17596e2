// Bad case files and failing output: every one a one-line message naming the
// file and the key or line, the documented exit status, the old output file
// untouched and no temporary file left beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/memory_size.hpp"
#include "run_tool.hpp"

namespace creditsim {
namespace {

namespace fs = std::filesystem;
using testing::RunTool;

// Runs the creditsim tool on broken or unreadable case files and on failing writes, then checks
// the exit status, the one-line message on standard error and that the folder is left as it was.
// Each test works in a private temporary folder that SetUp makes and TearDown deletes. Write puts
// a case file there, RunTool runs the program, and Leftovers lists anything a run wrongly left
// behind. kScalars holds the scalar keys of a valid case, starting with scenarioCount and with no
// trailing comma, so every key handed to Case must end in a comma.
const std::string kScalars =
    R"("scenarioCount":3,"tailSize":1,"spreadVolatility":0,"market1Volatility":0.1,"market2Volatility":0,)"
    R"("recoveryMeanA":0,"recoveryMeanB":0,"seed":5)";

// A valid one-issuer case with `extra` keys spliced in front.
std::string Case(const std::string& extra) { return "{" + extra + kScalars + "}"; }

// Joins `times` copies of the text; a count of zero or less gives an empty string. The cases use
// it to build 100000 brackets, 5000 digits or 10000 letters.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class CliBadCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two test processes from sharing a folder. Tests within one process
    // reuse the name, since TearDown removes the folder after each test.
    dir_ = fs::temp_directory_path() / ("creditsim-bad-case-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the tool reads it. Binary mode writes bytes such as \xff\xfe exactly as
    // given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Everything in the folder but the case files and the output.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename();
      // Case files and out.json all contain .json and are skipped here; any other name counts as a
      // leftover. A name such as out.json.tmp.1 passes this check because it contains .json, so
      // the next line catches it.
      if (name != "out.json" && name.find(".json") == std::string::npos) names.push_back(name);
      if (name.find(".tmp.") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(CliBadCaseTest, RefusedWithTheKeyOrLineAndNothingWritten) {
  struct Bad {
    const char* what;
    std::string content;  // empty: the case path is a directory
    const char* message;
  };
  // For the negative scenario count, kScalars is taken from its first comma onward. This drops its
  // own "scenarioCount":3, so the key appears once, with -5.
  const Bad cases[] = {
      {"factor shorter than its correlation", Case(R"("correlation":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"factor":[1,0,0,1],)"),
       "factor: holds 4 elements, needs 16"},
      {"deep nesting", "{\"tailSize\":" + Repeat("[", 100000) + Repeat("]", 100000) + "}",
       "nested deeper than 64 levels"},
      {"number beyond a double", Case("\"factor\":[1],\"assetFace\":[\n1e400],"),
       "line 2: assetFace[0]: the number 1e400 does not fit a double"},
      {"5000-digit integer", Case("\"factor\":[1],\"tailPnl\":[" + Repeat("9", 5000) + "],"),
       "tailPnl[0]: the number 9999"},
      {"truncated file", "{\"factor\":[1],\n\"assetFace\":[1,", "line 2: malformed JSON in assetFace[1]"},
      {"bytes that are not UTF-8", "{\"factor\":[1],\n\"assetFace\":[\"\xff\xfe\"]}", "ill-formed UTF-8 byte (at '\"\\xFF')"},
      {"a long string for a number", Case("\"factor\":[1],\"assetFace\":[\"" + Repeat("x", 10000) + "\"],"),
       "assetFace[0]: the string \"xxxx"},
      {"unknown key", Case(R"("factor":[1],"sed":5,)"), "unknown key \"sed\""},
      {"duplicate key", Case(R"("factor":[1],"factor":[1],)"), "duplicate key \"factor\""},
      {"negative scenario count", "{\"factor\":[1],\"scenarioCount\":-5" + kScalars.substr(kScalars.find(',')) + "}",
       "scenarioCount: -5 is outside 0..2147483647"},
      {"correlation not positive definite", Case(R"("correlation":[1,0.9,0.9,0.9,1,-0.9,0.9,-0.9,1],)"),
       "correlation: row 0: not positive definite"},
      {"correlation with NaN", Case(R"("correlation":[1,"NaN","NaN",1],)"),
       "correlation: row 0: position 1 (row 0, column 1) is NaN"},
      {"a directory", "", "is a directory"},
  };
  for (const auto& c : cases) {
    // An empty content stands for a directory named folder.json, made on the next line, so the
    // tool is pointed at a path it cannot read as a file. Its .json name keeps it out of
    // Leftovers.
    const fs::path path = c.content.empty() ? dir_ / "folder.json" : Write("bad.json", c.content);
    if (c.content.empty()) fs::create_directories(path);
    // The output is reset to "old" before each case, so the later check that it still reads "old"
    // tests this case alone.
    const fs::path output = Write("out.json", "old");
    const auto result = RunTool("simulate -q " + path.string() + " -o " + output.string());
    EXPECT_EQ(result.status, 2) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find(path.string() + ": "), std::string::npos) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    // Exactly one newline: the refusal stays a single line however large the input, even for the
    // 100000 nested brackets.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.what << ": " << result.err;
    // The 5000-digit number and the 10000-letter string may be quoted only in part: the expected
    // messages hold just their first characters, and the whole error must stay under 400 bytes.
    EXPECT_LT(result.err.size(), 400u) << c.what << ": the message quotes too much";
    EXPECT_EQ(testing::ReadWholeFile(output), "old") << c.what;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.what;
    // remove_all deletes either the case file or the folder.json directory, so the next case
    // starts clean.
    fs::remove_all(path);
  }
}

// correl checks the matrix row by row and names the first row that fails. For example,
// [1,0,0,"Infinity"] passes row 0 and fails at row 1, position 3. Every refusal also points to
// --allow-invalid and prints nothing on standard output.
TEST_F(CliBadCaseTest, CorrelNamesTheFirstRowThatFails) {
  struct Bad {
    const char* matrix;
    const char* message;
  } cases[] = {
      {"[1,2,2,1]", "row 0: not positive definite"},
      {"[1,0.2,0.3,1]", "row 0: not symmetric: position 1 (row 0, column 1) is 0.2 but position 2 (row 1, column 0) is 0.3"},
      {"[30,0,0,30]", "row 0: the diagonal entry is 30.0, not 1"},
      {"[1,0,0,\"Infinity\"]", "row 1: position 3 (row 1, column 1) is Infinity"},
  };
  for (const auto& c : cases) {
    const fs::path path = Write("bad.json", std::string("{\"correlation\":") + c.matrix + "}");
    const auto result = RunTool("correl " + path.string());
    EXPECT_EQ(result.status, 2) << c.matrix;
    EXPECT_EQ(result.out, "") << c.matrix;
    EXPECT_NE(result.err.find(path.string() + ": correlation: " + c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--allow-invalid"), std::string::npos) << result.err;
  }
}

TEST_F(CliBadCaseTest, NonFiniteFactorWarnsAndRunsOn) {
  // The factor [1,"NaN",0,1] is 2 by 2 in row order, so position 1 is row 0, column 1, above the
  // diagonal, where the run reads it. Two issuer ratings give two issuers.
  const fs::path path = Write("nan.json", Case(R"("factor":[1,"NaN",0,1],"issuerRating":[1,1],)"));
  const auto result = RunTool("simulate -q " + path.string());
  // A NaN that the run reads only produces a warning: the status is 0 and the output is still
  // printed.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("warning: factor: position 1 (row 0, column 1) is NaN, where the run reads it"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("\"issuerNewRating\":[8,"), std::string::npos) << "the NaN issuer defaults";
  // Below the diagonal the run never reads the factor: no warning.
  const auto unread = RunTool("simulate -q " + Write("unread.json", Case(R"("factor":[1,0,"NaN",1],)")).string());
  // With -q, a case that raises no warning leaves standard error empty.
  EXPECT_EQ(unread.err, "");
}

// /dev/full accepts the open but fails every write for lack of space, so each command's output
// fails. Status 1 separates this failure from the refusals of bad input, which use status 2.
TEST_F(CliBadCaseTest, FailedWriteToStandardOutputIsStatusOne) {
  const fs::path correl = Write("correl.json", R"({"correlation":[1,0.5,0.5,1]})");
  const fs::path simulate = Write("case.json", Case(R"("factor":[1],)"));
  for (const std::string& arguments : {"correl " + correl.string(), "simulate -q " + simulate.string(), std::string("--help")}) {
    const fs::path err = dir_ / "err";
    // std::system returns a wait status, not an exit code. WIFEXITED and WEXITSTATUS extract the
    // code, and a run ended by a signal counts as -1, so it cannot pass.
    const int raw = std::system((std::string(CREDITSIM_TOOL) + " " + arguments + " >/dev/full 2>" + err.string()).c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << arguments;
    // --help is printed through std::cout, whose buffer no longer knows why.
    const std::string why = arguments == "--help" ? "" : ": No space left on device";
    EXPECT_NE(testing::ReadWholeFile(err).find("standard output: cannot write" + why),
              std::string::npos)
        << arguments << ": " << testing::ReadWholeFile(err);
  }
}

TEST_F(CliBadCaseTest, OutOfMemorySaysWhatAndHowLarge) {
  // K = 32767 tail slots of M assets: a tailAssetPnl larger than the machine.
  const std::uint64_t assets = cases::PhysicalMemoryBytes() / sizeof(double) / 32767 + 1;
  std::string faces = "[0";
  for (std::uint64_t a = 1; a < assets; ++a) faces += ",0";
  faces += "]";
  std::string content = Case("\"factor\":[1],\"assetFace\":" + faces + ",");
  // 12 is the length of "tailSize":1, and find reaches the key in kScalars because no spliced key
  // contains that text.
  content.replace(content.find("\"tailSize\":1"), 12, "\"tailSize\":32767");
  // Scenarios enough to fill every slot: a case holds no more than its calls fill.
  content.replace(content.find("\"scenarioCount\":3"), 17, "\"scenarioCount\":32767");
  const auto result = RunTool("simulate -q " + Write("huge.json", content).string());
  // Status 1, not 2: the case itself is valid, and the run fails only when it allocates.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot allocate tailAssetPnl: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" GB"), std::string::npos) << result.err;
  // FormatByteSize uses decimal units: 12.3e9 bytes prints as 12.3 GB, while a small size stays in
  // plain bytes.
  EXPECT_EQ(cases::FormatByteSize(12.3e9), "12.3 GB");
  EXPECT_EQ(cases::FormatByteSize(512), "512 bytes");
}

}  // namespace
}  // namespace creditsim
