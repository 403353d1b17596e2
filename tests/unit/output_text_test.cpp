// Names and ids come from the analyst's files and end up on the terminal,
// in report.html and in CSV files opened by spreadsheets. The loader
// refuses control characters (a terminal would run them as commands); CSV
// cells a spreadsheet would run as a formula are written as text; names are
// cut to a width between characters, never inside one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"
#include "portfolio/input_file.hpp"
#include "risk/display_text.hpp"
#include "support/small_portfolio.hpp"

namespace creditsim::analysis {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class OutputText : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("creditsim-output-text-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(OutputText, ControlCharactersInTextAreRefusedWhereTheyStand) {
  const std::string assetsHeader = "id,issuer,kind,face,value,spread,duration,maturity\n";
  const struct {
    const char* file;
    std::string content;
    std::string message;  // after "file:"
  } cases[] = {
      {"issuers.csv", "id,rating,sector\nALPHA,BBB,ba\x1b[2Jnks\nBETA,BB,x\nGAMMA,0,y\n",
       "2: column 'sector' holds a control character (U+001B at position 3)"},
      {"issuers.csv", "id,rating,sector\nALPHA,BBB,banks\nBETA,BB,en\x07rgy\nGAMMA,0,y\n",
       "3: column 'sector' holds a control character (U+0007 at position 3)"},
      {"issuers.csv", "id,rating,sector\nALPHA,BBB,ban\tks\nBETA,BB,x\nGAMMA,0,y\n",
       "2: column 'sector' holds a control character (U+0009 at position 4)"},
      {"issuers.csv", "id,rating,sector\nALPHA,BBB,\"ban\rks\"\nBETA,BB,x\nGAMMA,0,y\n",
       "2: column 'sector' holds a control character (U+000D at position 4)"},
      {"issuers.csv", "id,rating,sector\nALPHA,BBB,banks\nBETA,BB,x\xc2\x9b" "2J\nGAMMA,0,y\n",
       "3: column 'sector' holds a control character (U+009B at position 2)"},
      {"assets.csv", assetsHeader + "A\b1,ALPHA,senior,100,99,150,4.2,5\n",
       "2: column 'id' holds a control character (U+0008 at position 2)"},
      {"assets.csv", assetsHeader + "A1,ALPHA\x7f,senior,100,99,150,4.2,5\n",
       "2: column 'issuer' holds a control character (U+007F at position 6)"},
      {"correlation.csv", "id,ALPHA,BETA,GAM\x1bMA\nALPHA,1,0.3,0.2\nBETA,0.3,1,0.25\nGAMMA,0.2,0.25,1\n",
       "1: column 4 holds a control character (U+001B at position 4)"},
  };
  for (const auto& c : cases) {
    testing::SmallPortfolio portfolio;
    portfolio.files[c.file] = c.content;
    fs::remove_all(dir_);
    portfolio.WriteTo(dir_);
    try {
      LoadPortfolio(dir_.string());
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const AnalysisError& error) {
      EXPECT_EQ(error.kind(), AnalysisError::Kind::kBadInput);
      EXPECT_THAT(error.what(), HasSubstr((dir_ / c.file).string() + ":" + c.message));
    }
  }
}

// A position's cells in contributions.csv, split at the commas outside quotes.
std::vector<std::string> CsvCells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

TEST(CsvOutput, CellsASpreadsheetWouldRunAreWrittenAsText) {
  const struct {
    std::string id;
    std::string written;
  } cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+A1", "'+A1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tX", "'\tX"},
      {"\r=X", "\"'\r=X\""},
      {"-5", "-5"},      // a number stays a number
      {"+1.5e3", "+1.5e3"},
      {"A=B", "A=B"},    // only a leading sign starts a formula
      {"", ""},
  };
  Portfolio portfolio;
  for (const auto& c : cases) {
    Asset asset;
    asset.id = c.id;
    asset.issuerId = c.id;
    asset.value = -12.5;  // a negative number stays as it is
    portfolio.assets.push_back(asset);
  }
  std::istringstream csv(ContributionsCsv(portfolio, RiskReport{}));
  std::string line;
  std::getline(csv, line);  // the header
  for (const auto& c : cases) {
    std::getline(csv, line);
    // A line break inside a quoted cell continues the row.
    while (std::count(line.begin(), line.end(), '"') % 2 == 1) {
      std::string rest;
      std::getline(csv, rest);
      line += "\n" + rest;
    }
    const std::vector<std::string> cells = CsvCells(line);
    ASSERT_EQ(cells.size(), 5u) << line;
    EXPECT_EQ(cells[0], c.written) << c.id;
    EXPECT_EQ(cells[1], c.written) << c.id;
    EXPECT_EQ(cells[4], "-12.5") << c.id;
  }
}

TEST(DisplayText, CutsBetweenCharactersAndKeepsMarksWithTheirLetter) {
  const std::string e = "e\xcc\x81";  // e and a combining acute accent: one column
  const struct {
    std::string text;
    std::size_t width;
    std::string start, end;  // ShortenText, ShortenTextKeepingEnd
  } cases[] = {
      {"banks", 5, "banks", "banks"},
      {"banking", 5, "bank~", "~king"},
      {"\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6", 4, "\xce\xb1\xce\xb2\xce\xb3~", "~\xce\xb4\xce\xb5\xce\xb6"},
      {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 3, "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
       "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
      {"\xf0\x9f\x8f\xa6\xf0\x9f\x8f\xa6" "ab", 3, "\xf0\x9f\x8f\xa6\xf0\x9f\x8f\xa6~", "~ab"},
      {e + e + e + e, 3, e + e + "~", "~" + e + e},
      {e + e + e, 3, e + e + e, e + e + e},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortenText(c.text, c.width), c.start) << c.text;
    EXPECT_EQ(ShortenTextKeepingEnd(c.text, c.width), c.end) << c.text;
    EXPECT_EQ(TextWidth(PadText(ShortenText(c.text, c.width), c.width + 2)), c.width + 2) << c.text;
  }
}

// Every name is longer than any width it is shown in, and made of
// two-byte letters, so that a cut by bytes would split one.
TEST_F(OutputText, LongNamesAreCutBetweenCharactersOnTheTerminalAndInTheReport) {
  const std::string sector = "\xce\xb5\xce\xbd\xce\xad\xcf\x81\xce\xb3\xce\xb5\xce\xb9\xce\xb1";  // 8 letters
  const std::string issuer = "\xce\x91\xce\x9b\xce\xa6\xce\x91";                                  // 4 letters
  testing::SmallPortfolio files;
  for (auto& [name, content] : files.files) {
    for (std::size_t at; (at = content.find("ALPHA")) != std::string::npos;) {
      content.replace(at, 5, issuer + issuer + issuer + issuer);
    }
    for (std::size_t at; (at = content.find(",energy")) != std::string::npos;) {
      content.replace(at, 7, "," + sector + sector + sector + sector);
    }
    for (std::size_t at; (at = content.find("\nA2,")) != std::string::npos;) {
      content.replace(at, 4, "\n" + issuer + issuer + issuer + issuer + ",");
    }
  }
  files.WriteTo(dir_);
  const Portfolio portfolio = LoadPortfolio(dir_.string());
  RunRequest request;
  request.scenarios = 2000;
  request.seed = 3;
  const PortfolioRun run = RunPortfolio(portfolio, request, {});
  ASSERT_TRUE(run.report);
  const std::string terminal = TerminalSummary(portfolio, *run.report, "out");
  EXPECT_EQ(FirstInvalidUtf8(terminal), std::nullopt) << terminal;
  const std::string longSector = sector + sector + sector + sector;
  const std::string longIssuer = issuer + issuer + issuer + issuer;
  EXPECT_THAT(terminal, HasSubstr(ShortenText(longSector, 16)));
  EXPECT_THAT(terminal, HasSubstr(ShortenText(longIssuer, 10)));
  EXPECT_THAT(terminal, HasSubstr(ShortenText(longIssuer, 12)));
  // The contributor table's columns stay aligned: each row is as wide as its heading.
  std::istringstream lines(terminal);
  std::size_t headingWidth = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  asset ", 0) == 0) headingWidth = TextWidth(line);
    if (headingWidth != 0 && line.rfind("  " + ShortenText(longIssuer, 12), 0) == 0) {
      EXPECT_EQ(TextWidth(line), headingWidth) << line;
    }
  }
  EXPECT_NE(headingWidth, 0u) << terminal;

  for (const auto& [name, content] : RunOutputFiles(portfolio, run)) {
    EXPECT_EQ(FirstInvalidUtf8(content), std::nullopt) << name;
    if (name == "report.html") {
      EXPECT_THAT(content, HasSubstr(">" + ShortenText(longSector, 22) + "<"));
    }
  }
}

}  // namespace
}  // namespace creditsim::analysis
