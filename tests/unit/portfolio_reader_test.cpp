// Reading a portfolio directory: the bundled sample, the messages that
// quote input cells, and every kind of input error with its file and line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "portfolio/correlation_factorisation.hpp"
#include "portfolio/input_problems.hpp"
#include "creditsim/portfolio.hpp"
#include "support/small_portfolio.hpp"

namespace creditsim::analysis {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads the sample shipped with the examples and pins its sizes and two values, so any change to
// how the sample's files are read shows up here first.
TEST(PortfolioReader, ReadsTheBundledSample) {
  const Portfolio sample = LoadPortfolio(CREDITSIM_TEST_DATA "/../../examples/sample-portfolio");
  EXPECT_EQ(sample.issuers.size(), 300u);
  EXPECT_EQ(sample.assets.size(), 3000u);
  EXPECT_EQ(sample.tenors, (std::vector<double>{1, 2, 3, 5, 7, 10, 30}));
  EXPECT_EQ(sample.spreadTable.size(), 7u * 33);
  // The spread table holds 33 entries for each of 7 grades, so this index is grade row 3 plus the
  // offset 8 + 4 within it; the expected value is the 95 basis points scaled by 1.5.
  EXPECT_EQ(sample.spreadTable[3 * 33 + 8 + 4], 95 * 1.5);  // subordinated BBB at 5y
  // Thresholds are stored by column grade first, at (k - 1) * 7 + (r - 1), so r = k = 7 lands at 6
  // * 7 + 6 = 48; for CCC only default is worse than CCC, so the value is that row's default
  // probability as a fraction.
  EXPECT_NEAR(sample.thresholds[6 * 7 + 6], 0.1979, 1e-15);  // T(CCC, CCC) = default
  EXPECT_EQ(sample.correlation.size(), 300u * 300);
}

// Each case adds one problem text and reads it back, so what comes out is the quoted cell as the
// user sees it after the reader's escaping and shortening.
TEST(InputProblemMessages, QuotedCellsArePrintableAndShort) {
  const struct {
    std::string what;
    std::string shown;
  } cases[] = {
      {"unknown issuer id 'A\xff" "B'", "unknown issuer id 'A\\xFFB'"},
      {"kind '\x1b[2Jx' is not", "kind '\\x1B[2Jx' is not"},                 // no terminal commands
      {"issuer 'caf\xc3\xa9' ok", "issuer 'caf\xc3\xa9' ok"},                  // UTF-8 kept
      {"cut '\xe2\x82' short", "cut '\\xE2\\x82' short"},                    // a truncated character
      {"value '" + std::string(5000, '1') + "'", "value '" + std::string(293, '1') + "... (cut)"},
  };
  // For the long value the shown text keeps 300 characters, the seven of "value '" and then 293
  // ones, and ends with "... (cut)" without the closing quote.
  for (const auto& c : cases) {
    InputProblems problems;
    // The file name and line given here come back as the "f.csv:2: " prefix of the message.
    problems.Add("f.csv", 2, c.what);
    EXPECT_EQ(problems.Messages().at(0), "f.csv:2: " + c.shown);
  }
}

// Each test writes a portfolio into its own directory under the system temp path, loads it and
// inspects the error or the result.
class PortfolioErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test processes that run at the same time out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("creditsim-portfolio-" + std::to_string(::getpid()));
    // Clearing first drops anything an earlier process with the same id left behind, so no stale
    // file joins the portfolio.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Loads the small portfolio (or `portfolio`) with `file` replaced;
  // returns the error text.
  std::string ErrorsWith(const std::string& file, const std::string& content,
                         testing::SmallPortfolio portfolio = {}) {
    // The portfolio arrives by value, so replacing a file changes only this call's copy; by
    // default it is the small valid portfolio with just this one file changed.
    portfolio.files[file] = content;
    portfolio.WriteTo(dir_);
    // A load that throws anything but AnalysisError ends the test through gtest, not here.
    try {
      LoadPortfolio(dir_.string());
    } catch (const AnalysisError& error) {
      // A bad input must report as such, with at least one problem listed, before its whole text
      // is returned for matching.
      EXPECT_EQ(error.kind(), AnalysisError::Kind::kBadInput);
      EXPECT_FALSE(error.problems().empty());
      return error.what();
    }
    // Returning a marker text instead of failing lets a caller assert that some input loads, as
    // the last check of the threshold test does.
    return "(no error)";
  }
  // Builds the file's path the way the reader prints it at the start of each message.
  std::string Path(const std::string& file) const { return (dir_ / file).string(); }
  fs::path dir_;
};

// The small portfolio must load, or every error case below would fail for the wrong reason.
TEST_F(PortfolioErrors, TheSmallPortfolioIsValid) {
  testing::SmallPortfolio().WriteTo(dir_);
  const Portfolio portfolio = LoadPortfolio(dir_.string());
  ASSERT_EQ(portfolio.assets.size(), 4u);
  // The grid holds 1y, 5y and 10y, so a 5y maturity sits exactly on index 1.
  EXPECT_EQ(portfolio.assets[0].tenorLow, 1);  // 5y on the 1y, 5y, 10y grid
  EXPECT_EQ(portfolio.assets[1].tenorHigh, 1);
  // A 3y maturity lies between index 0 (1y) and index 1 (5y), with weight (3 - 1) / (5 - 1) = 0.5.
  EXPECT_EQ(portfolio.assets[1].tenorWeight, 0.5);  // 3y: halfway from 1y to 5y
  EXPECT_EQ(portfolio.assets[3].kind, 33);
}

TEST_F(PortfolioErrors, EachErrorNamesItsFileAndLine) {
  const std::string assetsHeader = "id,issuer,kind,face,value,spread,duration,maturity\n";
  struct Case {
    const char* file;
    std::string content;
    std::string message;  // after "file:"
  } cases[] = {
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,100,99,150,4.2,5\nA2,NOBODY,senior,1,1,1,1,5\n",
       "3: unknown issuer id 'NOBODY'"},
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,100,99,150,4.2,5\nA1,BETA,senior,1,1,1,1,5\n",
       "3: duplicate asset id 'A1'"},
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,-100,99,150,4.2,5\n", "2: negative face -100"},
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,100,99,150,4.2,12\n",
       "2: maturity 12 years is outside the tenor grid (1 to 10 years)"},
      {"assets.csv", "id,issuer,kind,face,value,spread,duration\nA1,ALPHA,senior,100,99,150,4.2\n",
       "2: give a maturity, or tenor_low, tenor_high and tenor_weight"},
      {"assets.csv", "id,issuer,face,value\nA1,ALPHA,100,99\n", "1: missing column 'kind'"},
      {"assets.csv", assetsHeader + "A1,ALPHA,bond,100,99,150,4.2,5\n", "2: kind 'bond' is not senior"},
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,100,99,150,4.2\n", "2: too few fields"},
      {"issuers.csv", "id,rating\nALPHA,BBB\nALPHA,A\nBETA,BB\nGAMMA,0\n", "3: duplicate issuer id 'ALPHA'"},
      {"issuers.csv", "id,rating\nALPHA,BBB\nBETA,Baa2\nGAMMA,0\n", "3: rating 'Baa2' is not a grade"},
      {"transition.csv",
       "from,AAA,AA,A,BBB,BB,B,CCC,D\nAAA,90.81,8.33,0.68,0.06,0.12,0,0,0\nAA,0.70,90.65,7.79,0.64,0.06,0.14,0.02,0\n"
       "A,0.09,2.27,91.05,5.52,0.74,0.26,0.01,0.06\nBBB,0.02,0.33,5.95,86.93,5.30,1.17,0.12,1.18\n"
       "BB,0.03,0.14,0.67,7.73,80.53,8.84,1.00,1.06\nB,0,0.11,0.24,0.43,6.48,83.46,4.07,5.20\n"
       "CCC,0.22,0,0.22,1.30,2.38,11.24,64.86,19.79\n",
       "5: the row of BBB sums to 101 %, not 100 within 0.05"},
      {"transition.csv", "from,AAA,AA,A,BBB,BB,B,CCC,D\nAAA,100,0,0,0,0,0,0,0\n", " no row for grade AA"},
      {"correlation.csv", "id,ALPHA,BETA,GAMMA\nALPHA,1,0.9,0.9\nBETA,0.9,1,-0.9\nGAMMA,0.9,-0.9,1\n",
       "2: the correlation matrix is not positive definite (it fails at issuer 'ALPHA')"},
      {"correlation.csv", "id,ALPHA,BETA,GAMMA\nALPHA,1,0.3,0.2\nBETA,0.3,1,0.25\nDELTA,0.2,0.25,1\n",
       "4: unknown issuer id 'DELTA'"},
      {"correlation.csv", "id,ALPHA,BETA,GAMMA\nALPHA,1,0.3,0.2\nBETA,0.4,1,0.25\nGAMMA,0.2,0.25,1\n",
       "3: not symmetric"},
      {"spreads.csv", "class,grade,1y,5y,10y\nsenior,AAA,5,10\n", "2: 4 fields where the header has 5"},
      {"spreads.csv", "class,grade,1y,10y,5y\n", "1: tenors must increase"},
      {"portfolio.toml", "[simulation]\nscenarios = 0\n[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\n"
                         "transition = \"transition.csv\"\ncorrelation = \"correlation.csv\"\n",
       "2: [simulation] scenarios must be a whole number from 1"},
      {"portfolio.toml", "[simulation]\nscenarois = 10\n[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\n"
                         "transition = \"transition.csv\"\ncorrelation = \"correlation.csv\"\n",
       "2: unknown setting 'scenarois' in [simulation]"},
      {"portfolio.toml", "[simulation]\ngenerator = \"philoxx\"\n[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\n"
                         "transition = \"transition.csv\"\ncorrelation = \"correlation.csv\"\n",
       "2: [simulation] generator must be 'philox' or 'lcg15', not 'philoxx'; did you mean 'philox'?"},
      {"portfolio.toml", "[simulation\n", "1: "},
      // Values that would make a figure overflow, and text that is not UTF-8.
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,1e400,99,150,4.2,5\n", "2: face '1e400' is not a finite number"},
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,1,6e99,150,4.2,5\nA2,BETA,senior,1,6e99,150,4.2,5\n",
       "3: the portfolio value (the sum of value) passes the limit of 1e+100"},
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,1e308,1,150,4.2,5\n", "2: face 1e308 is above the limit of 1e+100"},
      {"assets.csv", assetsHeader + "A1,ALPHA,senior,1,1,2e6,4.2,5\n", "2: spread 2e6 is above the limit of 1e+06"},
      {"assets.csv", assetsHeader + "A\xff,ALPHA,senior,1,1,1,4.2,5\n", "2: column 'id' is not UTF-8 text (byte 0xFF at position 2)"},
      {"issuers.csv", "id,rating,sector\nALPHA,BBB,ba\xc0\xafnks\nBETA,BB,x\nGAMMA,0,y\n",
       "2: column 'sector' is not UTF-8 text (byte 0xC0 at position 3)"},
      {"correlation.csv", "id,ALPHA,BETA,\xed\xa0\x80\n", "1: column 4 is not UTF-8 text (byte 0xED at position 1)"},
      {"spreads.csv", "class,grade,1y,5y,10y\nsenior,AAA,5,10,5e6\n", "2: spread '5e6' at 10y is not a number of basis points from 0 to 1e+06"},
      {"portfolio.toml", "[volatility]\nspread = 1e7\n[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\n"
                         "transition = \"transition.csv\"\ncorrelation = \"correlation.csv\"\n",
       "2: [volatility] spread must be a number from 0 to 1e+06"},
      {"portfolio.toml", "[volatility]\nspread = 1e400\n", "2: "},
      {"portfolio.toml", "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\ntransition = \"transition.csv\"\n"
                         "[correlation]\nwithin_sector = -0.5\nbetween_sectors = 0.9\n",
       "6: the sector model gives a correlation matrix that is not positive definite"},
  };
  // Matching the path, a colon and the message together checks the file and the line as well as
  // the text; the streamed file and content show which case failed.
  for (const Case& c : cases) {
    EXPECT_THAT(ErrorsWith(c.file, c.content), HasSubstr(Path(c.file) + ":" + c.message)) << c.file << "\n" << c.content;
  }
}

// The t copula and beta recoveries: what the settings give, and every way
// they can be wrong, at the line of the key.
TEST_F(PortfolioErrors, CopulaAndBetaRecoverySettings) {
  // The [files] table goes at the end of every settings text, so loading gets past file lookup to
  // the copula and recovery checks.
  const std::string files = "[files]\ntransition = \"transition.csv\"\ncorrelation = \"correlation.csv\"\n";
  const std::string uniform = "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n";
  const std::string beta =
      "[recovery]\nsenior_mean = 0.45\nsenior_sd = 0.25\nsubordinated_mean = 0.3\nsubordinated_sd = 0.2\n"
      "loan_mean = 0.7\nloan_sd = 0.15\n";
  // First a valid t copula with beta recoveries, read back to check that each setting reaches the
  // model.
  testing::SmallPortfolio small;
  small.files["portfolio.toml"] = "[simulation]\ncopula = \"t\"\ndof = 4.5\n" + beta + files;
  small.WriteTo(dir_);
  const ModelSettings model = LoadPortfolio(dir_.string()).settings.model;
  EXPECT_EQ(model.copula, Copula::kStudentT);
  EXPECT_EQ(model.degreesOfFreedom, 4.5);
  ASSERT_TRUE(model.betaRecovery[1].has_value());
  EXPECT_EQ(model.betaRecovery[1]->mean, 0.3);
  EXPECT_EQ(model.betaRecovery[1]->sd, 0.2);
  EXPECT_FALSE(model.betaRecovery[3].has_value());  // no secured position: not needed
  // The same file again, now with the smallest degrees of freedom the reader accepts and the
  // uniform recovery rule.
  small.files["portfolio.toml"] = "[simulation]\ncopula = \"t\"\ndof = 0.11\n" + uniform + files;
  small.WriteTo(dir_);
  EXPECT_EQ(LoadPortfolio(dir_.string()).settings.model.degreesOfFreedom, 0.11);  // the smallest accepted

  const struct {
    std::string settings;
    std::string message;  // after "portfolio.toml:"
  } cases[] = {
      {"[simulation]\ncopula = \"student\"\n" + uniform, "2: [simulation] copula must be 'gaussian' or 't', not 'student'"},
      {"[simulation]\ncopula = \"t\"\n" + uniform, "2: [simulation] the t copula needs its degrees of freedom"},
      {"[simulation]\ndof = 5\n" + uniform, "2: [simulation] dof is the t copula's degrees of freedom"},
      {"[simulation]\ncopula = \"t\"\ndof = 0\n" + uniform, "3: [simulation] dof must be at least 0.11"},
      // Just below the smallest dof whose mixing draws all stay normal doubles.
      {"[simulation]\ncopula = \"t\"\ndof = 0.109\n" + uniform,
       "3: [simulation] dof must be at least 0.11 and at most 1e+06, not 0.109: with fewer, the t copula's rarest "
       "mixing draws W / nu leave the range of doubles, and defaults and migrations would happen less often than the "
       "transition matrix says"},
      {"[simulation]\ncopula = \"t\"\ndof = 2e6\n" + uniform, "3: [simulation] dof must be a number from 0 to 1e+06"},
      {"[recovery]\nsenior_mean = 0.3\nsenior_sd = 0.5\n",
       "3: [recovery] senior_sd = 0.5: no beta distribution has mean 0.3 and standard deviation 0.5: it needs "
       "sd^2 < mean (1 - mean), so with that mean sd must be below sqrt(mean (1 - mean)) = 0.458"},
      {"[recovery]\nsenior_mean = 0.3\nsenior_sd = 0.0001\n",
       "3: [recovery] senior_sd = 0.0001: the standard deviation must be at least 0.001"},
      {"[recovery]\nsenior_mean = 1\nsenior_sd = 0.1\n",
       "2: [recovery] senior_mean = 1: no beta distribution has mean 1: its mean lies strictly between 0 and 1 and its "
       "standard deviation has sd^2 < mean (1 - mean)"},
      {"[recovery]\nsubordinated_mean = 0.3\n", "2: [recovery] subordinated_mean needs subordinated_sd too"},
      {beta + "mean_a = 0.4\n", "8: [recovery] mean_a sets the uniform rule, which per-seniority means"},
      {"[recovery]\nsenior_mean = 0.45\nsenior_sd = 0.25\n",
       "1: [recovery] gives beta recoveries but not subordinated_mean and subordinated_sd, which 1 subordinated "
       "position needs (the first is A2)"},
  };
  // Every case is checked through the same helper as above, so each must also be a bad-input error
  // with at least one problem.
  for (const auto& c : cases) {
    EXPECT_THAT(ErrorsWith("portfolio.toml", c.settings + files), HasSubstr(Path("portfolio.toml") + ":" + c.message))
        << c.settings;
  }
}

// A mistake that later checks depend on is the one problem reported, with
// its fix, and none of what would follow from it.
TEST_F(PortfolioErrors, OneCauseIsReportedOnceWithItsFix) {
  // Ends with an open [correlation] table, so cases append sector keys to it; its seventh line is
  // the first appended key.
  const std::string sectorModel =
      "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\ntransition = \"transition.csv\"\n[correlation]\n";
  const std::string matrixModel =
      "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\ntransition = \"transition.csv\"\n"
      "correlation = \"correlation.csv\"\n";
  const std::string small = testing::SmallPortfolio().files.at("transition.csv");
  // Each row sums to 0.9 + 0.05 + 0.02 + 0.01 + 0.01 + 0.005 + 0.003 + 0.002 = 1, which read as
  // percentages is one hundredth of a full row.
  std::string inProbabilities = "from,AAA,AA,A,BBB,BB,B,CCC,D\n";
  for (const char* grade : {"AAA", "AA", "A", "BBB", "BB", "B", "CCC"}) {
    inProbabilities += std::string(grade) + ",0.9,0.05,0.02,0.01,0.01,0.005,0.003,0.002\n";
  }
  // Each case pairs the expected problem with a text that would appear only if checks that depend
  // on the cause had run anyway.
  struct Case {
    const char* file;
    std::string content;
    std::string settings;  // portfolio.toml, when the case needs its own
    std::string problem;   // after "file:"
    const char* followOn;  // what the cause would otherwise also bring
  } cases[] = {
      // With the default within-sector correlation of 0 and 0.9 between
      // sectors, the matrix would not be positive definite.
      {"portfolio.toml", sectorModel + "within_sectors = 0.3\nbetween_sectors = 0.9\n", "",
       "7: unknown setting 'within_sectors' in [correlation]; did you mean 'within_sector'?", "positive definite"},
      {"portfolio.toml", matrixModel + "[simulaton]\nscenarios = 10\n", "",
       "7: unknown setting 'simulaton'; did you mean 'simulation'?", "needs"},
      {"portfolio.toml", "[recovry]\nmean_a = 0.4\nmean_b = 0.5\n[files]\ntransition = \"transition.csv\"\n"
                         "correlation = \"correlation.csv\"\n", "",
       "1: unknown setting 'recovry'; did you mean 'recovery'?", "[recovery] table"},
      {"issuers.csv", "id;rating;sector\nALPHA;BBB;banks\nBETA;BB;energy\nGAMMA;inactive;energy\n", "",
       "1: the header 'id;rating;sector' is read as one column, since its names are separated by semicolons: "
       "columns must be separated by commas",
       "unknown issuer"},
      {"spreads.csv", "class\tgrade\t1y\t5y\t10y\nsenior\tAAA\t5\t10\t20\n", "",
       "1: the header 'class\\x09grade\\x091y\\x095y\\x0910y' is read as one column, since its names are separated "
       "by tabs",
       "must be class,grade"},
      {"issuers.csv", "id,ratings,sector\nALPHA,BBB,banks\n", "", "1: missing column 'rating' (the header has 'ratings')",
       "unknown issuer"},
      // A pair that is no beta distribution is that, not a pair left out.
      {"portfolio.toml",
       "[recovery]\nsenior_mean = 0.45\nsenior_sd = 0.25\nsubordinated_mean = 0\nsubordinated_sd = 0.0009\n"
       "loan_mean = 0.7\nloan_sd = 0.15\n[files]\ntransition = \"transition.csv\"\ncorrelation = \"correlation.csv\"\n",
       "", "4: [recovery] subordinated_mean = 0: no beta distribution has mean 0: its mean lies strictly between 0 and 1 "
       "and its standard deviation has sd^2 < mean (1 - mean)",
       "gives beta recoveries but not"},
      {"transition.csv", small, matrixModel + "[migration]\nunit = \"probability\"\n",
       " the rows sum to about 100, so the values look like percentages, but [migration] unit is \"probability\": "
       "set unit = \"percent\"",
       "is not a probability"},
      {"transition.csv", inProbabilities, "",
       " the rows sum to about 1, so the values look like probabilities, but they are read as percentages", "sums to"},
      {"issuers.csv", "id,rating,sector\nALPHA,BBB,banks\nBETA,BB,\nGAMMA,inactive,energy\n",
       sectorModel + "within_sector = 0.3\nbetween_sectors = 0.1\n",
       "3: issuer 'BETA' has no sector, which the sector correlation model needs", "positive definite"},
      {"issuers.csv", "id,rating\nALPHA,BBB\nBETA,BB\nGAMMA,inactive\n",
       sectorModel + "within_sector = 0.3\nbetween_sectors = 0.1\n",
       " no issuer has a sector (column 'sector'), which the sector correlation model needs for every issuer",
       "positive definite"},
  };
  // Each case starts from a fresh small portfolio, so one case's files never reach the next.
  for (const Case& c : cases) {
    testing::SmallPortfolio portfolio;
    // An empty settings field keeps the small portfolio's own settings file.
    if (!c.settings.empty()) portfolio.files["portfolio.toml"] = c.settings;
    portfolio.files[c.file] = c.content;
    portfolio.WriteTo(dir_);
    try {
      LoadPortfolio(dir_.string());
      // A load that succeeds is a failure here, since each case holds one mistake.
      ADD_FAILURE() << "no error for\n" << c.content;
    } catch (const AnalysisError& error) {
      // ElementsAre with one matcher requires exactly one problem, which is the cause with its
      // hint.
      EXPECT_THAT(error.problems(), ::testing::ElementsAre(HasSubstr(Path(c.file) + ":" + c.problem)))
          << c.content;
      // The follow-on text is searched in the whole error text, not only in the problem list.
      EXPECT_THAT(error.what(), Not(HasSubstr(c.followOn))) << c.content;
    }
  }
}

// A market-factor position that names an issuer is run as before, with a
// warning that the issuer plays no part.
TEST_F(PortfolioErrors, AMarketPositionNamingAnIssuerIsAWarning) {
  // M1 is a market position that names BETA, while M2 names no issuer; only M1 should draw a
  // warning.
  testing::SmallPortfolio portfolio;
  portfolio.files["assets.csv"] = "id,issuer,kind,face,value,spread,duration,maturity\n"
                                  "A1,ALPHA,senior,100,99,150,4.2,5\nM1,BETA,market1,,30,,,\nM2,,market2,,5,,,\n";
  portfolio.WriteTo(dir_);
  // Loading succeeds, so a warning does not stop the run.
  const Portfolio loaded = LoadPortfolio(dir_.string());
  EXPECT_THAT(loaded.warnings, ::testing::ElementsAre(HasSubstr(
                                   Path("assets.csv") + ":3: position 'M1' is a market1 position and names issuer "
                                                        "'BETA', which it does not use")));
  // The sample must load with no warnings at all.
  EXPECT_TRUE(LoadPortfolio(CREDITSIM_TEST_DATA "/../../examples/sample-portfolio").warnings.empty());
}

// The three problems come from two rows, so row 3 reports two problems and the count in the
// summary is 3.
TEST_F(PortfolioErrors, SeveralProblemsAreReportedAtOnce) {
  const std::string errors = ErrorsWith("assets.csv",
                                        "id,issuer,kind,face,value,spread,duration,maturity\n"
                                        "A1,NOBODY,senior,100,99,150,4.2,5\n"
                                        "A2,ALPHA,senior,-1,99,150,4.2,50\n");
  EXPECT_THAT(errors, HasSubstr("3 problems"));
  EXPECT_THAT(errors, HasSubstr("assets.csv:2: unknown issuer id 'NOBODY'"));
  EXPECT_THAT(errors, HasSubstr("assets.csv:3: negative face -1"));
  EXPECT_THAT(errors, HasSubstr("assets.csv:3: maturity 50 years is outside"));
}

// The threshold file has one column per grade but none for default.
TEST_F(PortfolioErrors, ThresholdRowsMustSuitTheRatingRule) {
  // Each value is the chance of ending worse than its grade: a row may not
  // increase from AAA to CCC, and each value is a probability.
  const std::string header = "from,AAA,AA,A,BBB,BB,B,CCC\n";
  const std::string good = "AAA,0.09,0.01,0.003,0.002,0.001,0,0\nAA,0.1,0.02,0.01,0.005,0.002,0.001,0.0005\n"
                           "A,0.2,0.1,0.05,0.01,0.005,0.002,0.001\nBB,0.5,0.4,0.3,0.2,0.1,0.05,0.02\n"
                           "B,0.6,0.5,0.4,0.3,0.2,0.1,0.05\nCCC,0.7,0.6,0.5,0.4,0.3,0.25,0.2\n";
  const struct {
    std::string bbb;
    std::string message;
  } cases[] = {
      {"BBB,0.9998,0.9965,0.937,0.07,0.08,0.0029,0.0018",
       "the row of BBB must not increase from AAA to CCC (each value is the probability of ending worse than its "
       "grade), but BB 0.08 > BBB 0.07"},
      {"BBB,0.9,0.95,0.8,0.07,0.02,0.0029,0.0018", "but AA 0.95 > AAA 0.9"},
      {"BBB,0.9,0.8,0.7,0.07,0.02,0.0029,nan", "column CCC: 'nan' is not a probability (0 ... 1)"},
      {"BBB,1.2,0.8,0.7,0.07,0.02,0.0029,0.001", "column AAA: '1.2' is not a probability (0 ... 1)"},
      {"BBB,0.9,0.8,0.7,0.07,0.02,0.0029,-0.001", "column CCC: '-0.001' is not a probability (0 ... 1)"},
  };
  // These settings read thresholds.csv instead of a transition matrix.
  testing::SmallPortfolio portfolio;
  portfolio.files["portfolio.toml"] = "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\nthresholds = \"thresholds.csv\"\n"
                                      "correlation = \"correlation.csv\"\n";
  for (const auto& c : cases) {
    const std::string errors = ErrorsWith("thresholds.csv", header + good + c.bbb + "\n", portfolio);
    EXPECT_THAT(errors, HasSubstr(Path("thresholds.csv") + ":8: ")) << c.bbb;
    EXPECT_THAT(errors, HasSubstr(c.message)) << c.bbb;
  }
  // Equal neighbours (0.02 then 0.02) and a closing 0 are allowed, so only a strict increase or a
  // value outside 0 to 1 is refused.
  EXPECT_EQ(ErrorsWith("thresholds.csv", header + good + "BBB,0.9,0.8,0.7,0.07,0.02,0.02,0\n", portfolio), "(no error)");
}

// The issuer table points at a directory, the transition table at a FIFO and the spread table at a
// symlink to /dev/zero; each is refused as not a regular file before it is read. Opening the FIFO
// for reading with no writer would block, and reading /dev/zero never reaches an end.
TEST_F(PortfolioErrors, OnlyRegularFilesOfBoundedSizeAreRead) {
  testing::SmallPortfolio portfolio;
  portfolio.files["portfolio.toml"] =
      "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\nissuers = \"folder\"\ntransition = \"pipe\"\n"
      "spreads = \"zeros\"\ncorrelation = \"correlation.csv\"\n";
  // M1 has a kind the reader refuses, and M2 names ALPHA while the issuer table goes unread.
  portfolio.files["assets.csv"] = "id,issuer,kind,value\nM1,,gold,1\nM2,ALPHA,market1,1\n";
  portfolio.WriteTo(dir_);
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zeros");
  std::string errors;
  try {
    LoadPortfolio(dir_.string());
  } catch (const AnalysisError& error) {
    EXPECT_EQ(error.kind(), AnalysisError::Kind::kBadInput);
    // Three unread files plus the refused kind give four problems at least.
    EXPECT_GE(error.problems().size(), 4u);  // one per file that is not read, at least
    errors = error.what();
  }
  for (const char* file : {"folder", "pipe", "zeros"}) {
    EXPECT_THAT(errors, HasSubstr(Path(file) + ": not a regular file")) << errors;
  }
  EXPECT_THAT(errors, HasSubstr(Path("assets.csv") + ":2: kind 'gold' is not"));  // the other files are still read
  // With the issuer table unread, a position that names an issuer raises no issuer error of its
  // own.
  EXPECT_THAT(errors, Not(HasSubstr("unknown issuer id")));  // no echo of the unread issuer table per position

  // A settings file beyond its cap is not parsed.
  EXPECT_THAT(ErrorsWith("portfolio.toml", std::string(2 << 20, '#')),
              HasSubstr(Path("portfolio.toml") + ": the file is 2097152 bytes, more than the limit of 1 MiB"));
}

// The directory name ends in a byte that is not UTF-8, and the load must refuse it by its path,
// before any file is read.
TEST_F(PortfolioErrors, APortfolioPathThatIsNotUtf8IsRefused) {
  const fs::path bad = dir_ / "book\xff";
  testing::SmallPortfolio().WriteTo(bad);
  try {
    LoadPortfolio(bad.string());
    FAIL() << "no error";
  } catch (const AnalysisError& error) {
    EXPECT_THAT(error.what(), HasSubstr("the directory's path is not UTF-8 text"));
  }
}

// The sector model with a pairs file that names a sector no issuer has.
TEST_F(PortfolioErrors, SectorModelNeedsSectorsAndKnownPairs) {
  testing::SmallPortfolio portfolio;
  portfolio.files["portfolio.toml"] =
      "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\ntransition = \"transition.csv\"\n"
      "[correlation]\nwithin_sector = 0.3\nbetween_sectors = 0.1\npairs = \"pairs.csv\"\n";
  portfolio.files["pairs.csv"] = "sector_a,sector_b,correlation\nbanks,energy,0.2\nbanks,mining,0.1\n";
  portfolio.WriteTo(dir_);
  try {
    LoadPortfolio(dir_.string());
    FAIL() << "no error";
  } catch (const AnalysisError& error) {
    EXPECT_THAT(error.what(), HasSubstr(Path("pairs.csv") + ":3: unknown sector 'mining'"));
  }
  // A pair given as energy,banks also sets banks with energy, so the order within the pair does
  // not matter.
  portfolio.files["pairs.csv"] = "sector_a,sector_b,correlation\nenergy,banks,0.2\n";
  portfolio.WriteTo(dir_);
  const Portfolio loaded = LoadPortfolio(dir_.string());
  // The expected matrix shows BETA and GAMMA with the within-sector 0.3, and ALPHA with either of
  // them at the pair's 0.2 instead of the between-sectors 0.1.
  EXPECT_EQ(loaded.correlation, (std::vector<double>{1, 0.2, 0.2, 0.2, 1, 0.3, 0.2, 0.3, 1}));
}

// The issuer count decides whether a full matrix can be had before any
// N^2 work starts: the correlation file is not even opened.
TEST_F(PortfolioErrors, ABookTooLargeForAFullMatrixIsRefusedFromItsIssuerCount) {
  // One issuer past the limit; the messages show that limit as 20000, so n is 20001.
  const std::size_t n = kMaxFullMatrixIssuers + 1;
  std::string issuers = "id,rating,sector\nALPHA,BBB,banks\nBETA,BB,energy\nGAMMA,inactive,energy\n";
  // The first three issuers are written out above, so the loop adds numbered issuers from index 3
  // up to n - 1.
  for (std::size_t i = 3; i < n; ++i) issuers += "I" + std::to_string(i) + ",BBB,banks\n";
  const std::string sectorModel =
      "[recovery]\nmean_a = 0.4\nmean_b = 0.5\n[files]\ntransition = \"transition.csv\"\n"
      "[correlation]\nwithin_sector = 0.3\nbetween_sectors = 0.1\n";
  for (const bool sectors : {false, true}) {
    testing::SmallPortfolio portfolio;
    portfolio.files["issuers.csv"] = issuers;
    // Opening this file would add a problem of its own, so a single problem shows that it was
    // never opened.
    portfolio.files["correlation.csv"] = "not even a table";
    if (sectors) portfolio.files["portfolio.toml"] = sectorModel;
    portfolio.WriteTo(dir_);
    try {
      LoadPortfolio(dir_.string());
      ADD_FAILURE() << "no error";
    } catch (const AnalysisError& error) {
      ASSERT_EQ(error.problems().size(), 1u) << error.what();
      const std::string& problem = error.problems()[0];
      // 20001 squared doubles of 8 bytes are 3200320008 bytes, shown as 3.2 GB.
      EXPECT_THAT(problem, HasSubstr(Path(sectors ? "portfolio.toml:6: " : "correlation.csv: ") + "20001 issuers need "
                                     "a full correlation matrix of 3.2 GB"));
      EXPECT_THAT(problem, HasSubstr("at most 20000 issuers"));
    }
  }
}

// The matrix is factored only once everything else holds, and its factor
// is the one the run uses.
TEST_F(PortfolioErrors, TheMatrixIsFactoredOnceAfterTheOtherTables) {
  // A matrix that cannot be factored, together with an asset that names an unknown issuer.
  testing::SmallPortfolio portfolio;
  portfolio.files["correlation.csv"] = "id,ALPHA,BETA,GAMMA\nALPHA,1,0.9,0.9\nBETA,0.9,1,-0.9\nGAMMA,0.9,-0.9,1\n";
  portfolio.files["assets.csv"] = "id,issuer,kind,face,value,spread,duration,maturity\nA1,NOBODY,senior,1,1,1,1,5\n";
  // The issuer table is passed with its own content, so only the two files above differ from the
  // small portfolio; the unknown issuer is reported and factoring never runs.
  EXPECT_THAT(ErrorsWith("issuers.csv", portfolio.files.at("issuers.csv"), portfolio),
              AllOf(HasSubstr("unknown issuer id 'NOBODY'"), Not(HasSubstr("positive definite"))));

  // Now a valid portfolio: its stored factor must equal what Correl computes from its matrix.
  testing::SmallPortfolio().WriteTo(dir_);
  const Portfolio loaded = LoadPortfolio(dir_.string());
  ASSERT_TRUE(loaded.factor);
  std::vector<double> factor(9);
  Correl(3, loaded.correlation, factor);
  EXPECT_EQ(*loaded.factor, factor);
  // A copy without a factor makes the inputs compute their own.
  Portfolio byHand = loaded;
  byHand.factor.reset();
  const SimulationInputs fromLoaded = BuildSimulationInputs(loaded, 10, 1);
  EXPECT_EQ(fromLoaded.factorStore, loaded.factor);  // shared, not copied
  const SimulationInputs fromHand = BuildSimulationInputs(byHand, 10, 1);
  // The factor computed from the copy must hold the same values as the one the loaded portfolio
  // shares.
  EXPECT_TRUE(std::ranges::equal(fromHand.factor, fromLoaded.factor));
}

// Parsing texts held in memory must give what loading the same files from disk gives.
TEST_F(PortfolioErrors, TextsHeldInMemoryAreReadLikeTheirFiles) {
  const testing::SmallPortfolio small;
  small.WriteTo(dir_);
  PortfolioTexts texts{small.files.at("portfolio.toml"), small.files};
  // The settings text is passed on its own, so it is taken out of the tables.
  texts.tables.erase("portfolio.toml");
  const Portfolio fromFiles = LoadPortfolio(dir_.string());
  const Portfolio fromTexts = ParsePortfolio(texts);
  EXPECT_EQ(fromTexts.directory, "");
  // Equal digests show that the text path hashes the same bytes in the same order as the file
  // path.
  EXPECT_EQ(fromTexts.digest, fromFiles.digest);  // the same bytes in the same order
  EXPECT_EQ(fromTexts.correlation, fromFiles.correlation);
  EXPECT_EQ(fromTexts.thresholds, fromFiles.thresholds);
  ASSERT_EQ(fromTexts.assets.size(), fromFiles.assets.size());
  EXPECT_EQ(fromTexts.assets[1].tenorWeight, fromFiles.assets[1].tenorWeight);
  EXPECT_EQ(fromTexts.assets[1].maturity, 3.0);

  // Problems name the text and count rows after the header; the settings,
  // which a program wrote, have no lines to show.
  texts.settings.replace(texts.settings.find("scenarios = 2000"), 16, "scenarios = 0");
  // The small portfolio has four assets, so this row is the fifth after the header and is reported
  // at 5.
  texts.tables["assets.csv"] += "A5,NOBODY,senior,1,1,1,1,5\n";
  texts.tables.erase("correlation.csv");
  try {
    ParsePortfolio(texts);
    FAIL() << "no error";
  } catch (const AnalysisError& error) {
    // UnorderedElementsAre requires exactly these three problems, in any order.
    EXPECT_THAT(error.problems(), ::testing::UnorderedElementsAre(
                                      "settings: [simulation] scenarios must be a whole number from 1 to 2147483647",
                                      "correlation.csv: no table was given under this name",
                                      "assets.csv:5: unknown issuer id 'NOBODY'"));
  }
}

}  // namespace
}  // namespace creditsim::analysis
