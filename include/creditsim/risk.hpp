// The figures of a portfolio run and the reports that show them. Every
// figure is computed once (BuildRiskReport) and shared by the writers
// (summary.json, the CSV tables, report.html and the terminal summary), so
// that they can never disagree.
//
// Losses are reported as positive numbers. With the D scenario P&Ls sorted
// ascending and the tail count m = ceil(D * (1 - a)) for a confidence level
// a (at least 1), VaR(a) = -x(m) and ES(a) is the mean loss of the m worst
// scenarios. Levels are whole basis points (9900 is 99 %).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "creditsim/run_request.hpp"

namespace creditsim::analysis {

// 95 %, 99 % and 99.9 %, in basis points.
inline constexpr std::array<int, 3> kConfidenceLevels = {9500, 9900, 9990};
// Tail scenarios a level needs before its VaR and ES are reliable. In the
// coverage study (docs/risk-measures.md) both 95 % intervals held the truth
// in 94.6-96.3 % of runs from this count on; at half of it ES coverage was
// near 93 % with an interval half as wide as ES, and fewer scenarios left
// ends open. Below it the report names the count instead of the intervals.
inline constexpr std::int64_t kReliableTailCount = 20;

// m = ceil(D * (10000 - level) / 10000), at least 1.
std::int64_t TailCount(std::int64_t scenarios, int levelBasisPoints);

struct PnlMoments {
  std::int64_t count = 0;
  double mean = 0;               // expected P&L; expected loss is -mean
  double standardDeviation = 0;  // of P&L (divisor D - 1); the unexpected loss
  double worst = 0;
  double best = 0;
};

// A 95 % Monte Carlo interval of a loss figure. An empty end is one the
// scenarios cannot bound: the truth may lie beyond the worst (or the best)
// scenario, so no number is given.
struct LossInterval {
  std::optional<double> low;
  std::optional<double> high;
  bool Bounded() const { return low.has_value() && high.has_value(); }
};

struct LevelRisk {
  int levelBasisPoints = 0;
  std::int64_t tailCount = 0;  // m
  double valueAtRisk = 0;
  LossInterval valueAtRiskInterval;  // from order statistics: binomial ranks around m
  double expectedShortfall = 0;
  // sqrt((s^2 + (1 - p) (ES - VaR)^2) / m), s^2 the variance of the m tail
  // losses: the scale of the ES interval.
  double expectedShortfallStandardError = 0;
  // Studentised bootstrap of the tail; both ends empty unless reliable.
  LossInterval expectedShortfallInterval;
  bool reliable = false;  // tailCount >= kReliableTailCount
  // An importance-sampled run's level: tailCount counts the scenarios at or
  // beyond VaR, the intervals are the weighted estimators' (delta method),
  // and the level is reliable when the tail's effective sample size
  // (sum w)^2 / sum w^2 reaches kReliableTailCount.
  bool weighted = false;
  double tailEffectiveSize = 0;
};

// VaR and ES at the convergence level over the first n scenarios, each
// with the interval the report gives the final figures (both ends empty
// where the first n scenarios are too few for it).
struct ConvergencePoint {
  std::int64_t scenarios = 0;
  double valueAtRisk = 0;
  double expectedShortfall = 0;
  LossInterval valueAtRiskInterval;
  LossInterval expectedShortfallInterval;
};

// A loss cut by cause, position by position in each scenario: positions of
// an issuer that defaulted in the scenario (default), the other credit
// positions (migration: a change of grade and the spread multiplier), and
// the market-factor positions (market). The parts of a figure add up to
// it, to rounding.
struct LossParts {
  double defaults = 0;
  double migration = 0;
  double market = 0;
};

// Needs the second run of the scenarios: empty (available false) when the
// run was cancelled.
struct LossSplit {
  bool available = false;
  LossParts expectedLoss;                    // -(sum over all scenarios) / D
  std::vector<LossParts> expectedShortfall;  // per level: -(sum over its m worst) / m
};

// The loss exceeded by a share 1 - q of the scenarios, by the order
// statistic VaR uses: -x(m), m = ceil(D (1 - q)).
struct LossPercentile {
  int levelBasisPoints = 0;  // q
  std::int64_t rank = 0;     // m
  double loss = 0;
};

// One group of positions in a breakdown: an issuer, a sector, a current
// rating grade, or the market-factor positions, which have no issuer.
struct BreakdownEntry {
  std::string name;
  double exposure = 0;                                   // the positions' current value
  std::optional<double> expectedLoss;                    // empty without the second run
  std::vector<std::optional<double>> expectedShortfall;  // per level; empty where the level has none
};

// The largest group's share of the credit exposure (positions with an
// issuer) and of ES at the headline level, and the Herfindahl index of the
// credit exposure over the groups: sum of squared shares.
struct Concentration {
  std::string largestByExposure;
  double largestExposureShare = 0;
  std::string largestByExpectedShortfall;               // empty without contributions
  std::optional<double> largestExpectedShortfallShare;  // of the headline level's ES
  double herfindahl = 0;
};

struct Breakdowns {
  std::vector<BreakdownEntry> issuer, sector, rating;  // largest ES contribution first, market factors last
  Concentration issuerConcentration, sectorConcentration;
};

struct LevelContributions {
  int levelBasisPoints = 0;
  std::int64_t tailCount = 0;  // m
  bool available = false;      // m <= filled slots; otherwise the tail is too small
  std::vector<double> expectedShortfall;          // per asset, when available
  double expectedShortfallTotal = 0;              // their sum
  std::vector<std::optional<double>> marginalVar;  // per asset; empty when that column is short
};

// Rows: current grade 1 ... 7 (index 0 ... 6); columns: new grade 1 ... 7
// and default (index 0 ... 7).
using GradeMatrix = std::array<std::array<double, 8>, 7>;

struct MigrationCheck {
  std::int32_t scenarios = 0;  // every scenario of the run; 0 when not counted (a cancelled run)
  std::array<std::int64_t, 7> issuerYears{};  // active issuer-scenarios per current grade
  GradeMatrix realised{};                      // frequencies
  GradeMatrix expected{};                      // T(r, k - 1) - T(r, k), T(r, 0) = 1
};

// How an importance-sampled run drew its scenarios: each from a mixture of
// the plain model and several shifts of its independent normals (the
// issuers' shocks and the three systematic draws), chosen from a short pilot
// of the same seed: a systematic move, and for each issuer large enough to
// bring a tail loss by its own fall, that fall on top of a smaller move;
// each at two strengths.
struct ImportanceShiftFacts {
  std::int32_t pilotScenarios = 0;
  std::int64_t pilotTailScenarios = 0;    // the pilot's worst scenarios the first shift was averaged over
  double issuerNorm = 0;                  // length of the issuers' part of the systematic move
  std::array<double, 3> systematic{};     // the systematic move's spread shock, market factor 1 and 2
  double shiftedShare = 0;                // the mixture's share of shifted scenarios, all components
  std::int32_t components = 0;            // the mixture's shifted components
  std::vector<std::string> largeIssuers;  // the issuers with components of their own (file order)
};

struct RunFacts {
  std::string portfolio;  // directory
  std::uint64_t digest = 0;
  std::uint32_t seed = 0;
  std::int32_t scenariosRequested = 0;
  std::int32_t scenariosRun = 0;
  std::int32_t tailSize = 0;
  std::int32_t shards = 0;  // 0: one sequence; the seed repeats a run only with the same count
  bool cancelled = false;
  double seconds = 0;  // of the simulation call
  bool stoppedAtPeriod = false;  // stopped before the generator's values would repeat
  std::string engine = "fast";   // "fast" or "reference": the same results at different speeds
  std::string generator = "philox";  // GeneratorName of the run's generator
  std::string copula = "gaussian";   // CopulaName of the run's copula
  double degreesOfFreedom = 0;       // the t copula's nu
  std::optional<ImportanceShiftFacts> importance{};  // set when the run sampled by importance
};

// How well an importance-sampled run did: its effective sample size overall
// and in each level's tail, and the factor by which each interval narrowed
// against a plain run of the same length (both estimated from the run).
struct ImportanceLevelQuality {
  int levelBasisPoints = 0;
  std::int64_t tailScenarios = 0;  // at or beyond VaR
  double tailEffectiveSize = 0;
  double varNarrowing = 0;
  double esNarrowing = 0;
};
struct ImportanceQuality {
  double effectiveSize = 0;  // (sum w)^2 / sum w^2 over every scenario
  double meanWeight = 0;     // sum w / D, near 1 when the weights are sound
  std::vector<ImportanceLevelQuality> levels;
};

struct RiskReport {
  RunFacts run;
  std::int32_t issuers = 0;
  std::int32_t assets = 0;
  double portfolioValue = 0;
  PnlMoments moments;
  std::vector<LevelRisk> levels;                  // one per kConfidenceLevels
  std::vector<LevelContributions> contributions;  // likewise
  std::vector<ConvergencePoint> convergence;      // of VaR and ES at convergenceLevel
  std::vector<double> economicCapital;            // per level: VaR - expected loss
  std::vector<LossPercentile> percentiles;        // those D scenarios can give
  // Per position over every scenario, from the second run: minus its P&L
  // summed in scenario order (shards in shard order), divided by D. Empty
  // when the run was cancelled.
  std::vector<double> positionExpectedLoss;
  LossSplit split;
  Breakdowns breakdowns;
  std::vector<double> sortedPnl;                  // ascending, for the histogram
  // An importance-sampled run's scenario weights in the order of sortedPnl
  // (empty otherwise): every chart and percentile counts a scenario by them.
  std::vector<double> sortedWeight;
  std::optional<ImportanceQuality> importance;
  MigrationCheck migration;
  std::optional<std::size_t> headline;            // level whose contributions are ranked
  int convergenceLevel = 9900;
  // Scenarios whose P&L is a NaN or an infinity. The input checks keep every
  // P&L finite; this count makes sure a figure that is not a number still
  // says why wherever it is written.
  std::int64_t nonFiniteScenarios = 0;
};

// Why a figure is not a number, for every writer: "N of D scenarios have a
// P&L that is not a finite number; figures computed from them are not
// numbers either".
std::string NonFiniteNote(const RiskReport& report);

// Why a level's figures have no interval, for every writer: "only 1 tail
// scenario, too few for VaR and ES to be reliable: they need 20 (20000
// scenarios at 99.9 %)".
std::string UnreliableNote(const LevelRisk& level);

// The figures of a run's results. ES contributions come from the tail
// store, at the levels whose m worst scenarios it holds; the other levels'
// contributions and the migration check (left empty here, `scenarios` 0)
// need the run's scenarios again, which RunPortfolio replays.
RiskReport BuildRiskReport(const Portfolio& portfolio, const SimulationInputs& inputs,
                           const SimulationResults& results, const RunFacts& facts);

// The breakdowns by issuer, sector and rating grade, and the concentration
// figures, from the report's contributions and positions' expected losses;
// BuildRiskReport calls it, and the second run of the scenarios again.
Breakdowns ComputeBreakdowns(const Portfolio& portfolio, const RiskReport& report);

// Asset positions ordered by ES contribution at the headline level, largest
// first; at most `count`.
std::vector<std::size_t> LargestContributors(const RiskReport& report, std::size_t count);

// "99 %", "99.9 %".
std::string LevelName(int levelBasisPoints);

// summary.json: the run's facts (portfolio, digest of the inputs, seed,
// scenarios, run time) and every figure of the report, for programs that
// compare runs.
std::string SummaryJson(const Portfolio& portfolio, const RiskReport& report);

// report.html: one self-contained page (styles inline, charts as inline
// SVG, no script, font or style fetched from anywhere) with the run's
// facts, the risk figures, the loss distribution, the convergence of VaR,
// the largest contributors and the migration check.
std::string HtmlReport(const Portfolio& portfolio, const RiskReport& report);

// The run's figures as a compact table on the terminal, within 80 columns:
// the P&L moments, VaR and ES with their intervals at each level, the ten
// largest contributors and the migration check's default frequencies, then
// where the files were written (nothing when `outputDirectory` is empty).
std::string TerminalSummary(const Portfolio& portfolio, const RiskReport& report, const std::string& outputDirectory);

// The run's tables as CSV, doubles in their shortest round-trip form:
// scenario_pnl.csv (every scenario's P&L, and its log-weight in an importance-sampled run),
// tail_scenarios.csv (the worst
// scenarios with their spread multiplier, every asset's P&L and every
// issuer's new rating) and contributions.csv (per asset its kind, by name
// as assets.csv writes it and by code, its ES contribution and marginal
// VaR at each level, empty where the tail is too small).
std::string ScenarioPnlCsv(const SimulationResults& results);
std::string TailScenariosCsv(const Portfolio& portfolio, const SimulationResults& results);
std::string ContributionsCsv(const Portfolio& portfolio, const RiskReport& report);

// A run of a portfolio, step by step as `creditsim run` makes it. Every
// front end (the program, creditsim-mpi, the Python package) runs a
// portfolio through RunPortfolio and writes it through RunOutputFiles, so
// the same portfolio, seed and options give the same bytes in each.

// RunRequest, what a run is asked for beyond the portfolio's own settings,
// and how it is resolved against them: creditsim/run_request.hpp.

// The tail a run keeps unless told otherwise: the scenarios the 99 % level
// needs, at most kDefaultTailCap. ES contributions do not depend on it (a
// level the tail does not cover is summed over a second run of the
// scenarios); the tail gives the worst scenarios' detail
// (tail_scenarios.csv) and marginal VaR, which needs m slots at a level.
// The cap keeps a long run's tail store (K x M doubles twice, each new
// worst scenario moving up to K slots) small: up to 100 000 scenarios the
// default tail covers 99 % and 99.9 %, up to 1 000 000 99.9 %.
inline constexpr std::int32_t kDefaultTailCap = 1000;
std::int16_t DefaultTailSize(std::int32_t scenarios);

// Refuses (AnalysisError kBadInput) D scenarios of N issuers that would
// draw past the generator's period even without a default: D * (N + 3)
// values of a period of 2^31.
void CheckScenariosWithinPeriod(std::int64_t scenarios, std::int64_t issuers);

// What to tell a user whose run stopped at the generator's period after
// `scenariosRun` of `scenariosRequested` scenarios.
std::string PeriodStopMessage(std::int32_t scenariosRun, std::int32_t scenariosRequested);

struct PortfolioRun {
  SimulationInputs inputs;
  SimulationResults results;
  RunFacts facts;
  // Empty when no scenario was completed (a run cancelled at its first
  // check) or when this process does not report (results.reportHere).
  std::optional<RiskReport> report;
};

// Runs a portfolio: the request is checked (scenarios, tail, the
// generator's period; AnalysisError kBadInput), the portfolio laid out as
// arrays, simulated and the report computed from the completed scenarios.
// Unless the run was cancelled, its scenarios are then run a second time
// (same seed and shards, so the same bits) for the ES contributions the
// tail does not cover and the migration check; the second run is shown on
// the same progress display, and cancelling it leaves those figures out. `options` brings the caller's engine, progress display and
// cancel token; its seed is replaced by the request's or the portfolio's.
// A report that does not fit in memory is an AnalysisError (kFailure).
// Sampled by importance, a plain pilot of the run's first min(D, 5000)
// scenarios (with the run's seed, drawn from the clock first when none is
// given; neither shown on the progress display nor cancellable) chooses the
// shift, one direction per sector for the issuers; the run keeps every
// scenario's log-weight and every figure is weighted (docs/risk-measures.md), the
// replay's sums too. Refused (kBadInput) with lcg15, and with shards when
// a program's own sharded simulator (creditsim-mpi) is in use.
PortfolioRun RunPortfolio(const Portfolio& portfolio, const RunRequest& request, SimulationOptions options);

// The files of a run's output directory as (name, content): summary.json,
// scenario_pnl.csv, tail_scenarios.csv, contributions.csv and report.html.
// `run` must hold a report.
using OutputFile = std::pair<std::string, std::string>;
std::vector<OutputFile> RunOutputFiles(const Portfolio& portfolio, const PortfolioRun& run);

// A run's output directory is written as one unit: into a temporary
// directory beside the target (`DIR.tmp.PID.N`), which then takes the
// target's place. A reader sees the old output or the new one, never a
// mixture; on Linux the two directories are swapped in one rename(2)
// (RENAME_EXCHANGE), elsewhere the old one is moved aside first.
//
// Replacing a directory deletes what it held, so only a directory creditsim
// wrote itself is ever replaced: each output directory carries a marker
// file, and a directory without it is refused unless it is empty.
inline constexpr const char* kOutputMarker = ".creditsim-output";

// Checks that `directory` may become the output of a run of the portfolio
// in `portfolioDirectory` (empty for a portfolio held in memory), and
// returns the target path without trailing separators. Throws
// AnalysisError (kBadInput, "DIRECTORY: why; nothing written") when the
// path names no directory of its own ("/", ".", ".."), when its nearest
// existing ancestor is not a directory this process can create entries in,
// when it is, holds or lies inside the portfolio directory (compared after
// resolving symbolic links), when it is a symbolic link or a link leading
// nowhere lies on its path, or when it exists and is neither empty nor
// marked as creditsim's output. A parent that has no room for a new entry
// (a full disk) is kFailure.
std::filesystem::path CheckOutputDirectory(const std::string& directory, const std::string& portfolioDirectory);

// Writes `files` and the marker into `target` (a path CheckOutputDirectory
// returned), removing what killed runs left beside it. Writers of one
// target, threads of one process included, take turns from the check to
// the rename. The target is checked again first (kBadInput); a directory
// that cannot be written is an AnalysisError (kFailure) naming the file
// and the system's reason, and the previous output is then left as it was.
void WriteDirectoryAtomically(const std::filesystem::path& target, const std::vector<OutputFile>& files);

}  // namespace creditsim::analysis
