// The analyst's side of creditsim: a portfolio directory read into one
// value, laid out as the simulation's arrays and run. The creditsim program,
// creditsim-mpi and other front ends share these steps; risk.hpp turns the
// results into figures and reports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"

namespace creditsim::analysis {

// Why an analysis step gave up. Front ends map the kind to their own
// convention (the creditsim program: exit status 2 for bad input, 1 for a
// failure). For bad input, `problems` lists each one as `file:line: what`
// (line left out when the whole file is meant), and what() says all of them.
class AnalysisError : public std::runtime_error {
 public:
  enum class Kind { kBadInput, kFailure };
  AnalysisError(Kind kind, const std::string& message, std::vector<std::string> problems = {})
      : std::runtime_error(message), kind_(kind), problems_(std::move(problems)) {}
  Kind kind() const { return kind_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  Kind kind_;
  std::vector<std::string> problems_;
};

inline constexpr int kTransitionColumns = 8;  // the seven grades and default

struct Issuer {
  std::string id;
  std::int16_t rating = 0;  // 0 inactive, 1 (AAA) ... 7 (CCC)
  std::string sector;
};

// Asset kinds of the two market-factor positions (the others are credit
// positions of an issuer).
inline constexpr std::int16_t kMarket1Kind = 33;
inline constexpr std::int16_t kMarket2Kind = 34;

struct Asset {
  std::string id;
  std::string issuerId;          // empty for market-factor positions
  std::int16_t issuerIndex = 0;  // position in the issuer list
  std::int16_t kind = 1;
  double face = 0;
  double value = 0;
  double spread = 0;    // basis points
  double duration = 0;  // spread duration, years
  std::optional<double> maturity;  // years, when the position gave one rather than the tenor rows
  std::int16_t tenorLow = 0;
  std::int16_t tenorHigh = 0;
  double tenorWeight = 0;
};

// The generator of a run's random draws. kPhilox (the counter-based
// Philox4x32-10) is the analyst's default: every draw is fixed by the seed
// and the scenario's index, so a run gives the same result for any shard
// count, thread count or MPI layout, draws uniforms of 53 bits and normals
// out to about +-8.2, and has no practical period. kLcg15 is the 15-bit
// generator of the library's Simulate, for results that a host's Simulate
// call reproduces.
enum class Generator : std::uint8_t { kPhilox, kLcg15 };

// "philox" or "lcg15".
const char* GeneratorName(Generator generator);
// The generator of a name ("philox", "lcg15"); nothing for any other.
std::optional<Generator> GeneratorNamed(const std::string& name);

// How issuers' shocks are joined. kGaussian: the correlated normal shocks
// themselves. kStudentT: each scenario divides all of them by sqrt(W / nu),
// W drawn from the chi-square distribution with nu degrees of freedom, and
// rates them by the Student t distribution function; every issuer's
// transition probabilities stay the input's, while joint moves, defaults
// above all, cluster in bad years. Needs the philox generator.
enum class Copula : std::uint8_t { kGaussian, kStudentT };

// "gaussian" or "t".
const char* CopulaName(Copula copula);
// The copula of a name ("gaussian", "t"); nothing for any other.
std::optional<Copula> CopulaNamed(const std::string& name);

// The degrees of freedom the t copula accepts: from 0.11 to 1e6. Beyond 1e6
// the t copula is the Gaussian one within any run's sampling error. From
// 0.11 up, the mixing draw W / nu of every uniform the generator gives (down
// to 2^-53) is a normal double and its quantile exact, so each grade keeps
// its transition probabilities. Below about 0.1034 the rarest scenarios' W
// leaves the range of doubles, and with them the shocks that reach the rating
// thresholds' t quantiles (which grow like (1 / p)^(1 / nu)): defaults, then
// every migration, happen less often than the matrix says, or never.
inline constexpr double kMinDegreesOfFreedom = 0.11;
inline constexpr double kMaxDegreesOfFreedom = 1e6;
// Whether nu is such a number (NaN is not, nor a subnormal double: with a
// shape that small, the mixing's chi-square draws underflow to 0).
bool ValidDegreesOfFreedom(double nu);
// Why nu is not such a number ("must be at least 0.11 and at most 1e+06,
// not 0.01: ..."), to follow the name of the setting or option that gave
// it; nothing when it is one.
std::optional<std::string> DegreesOfFreedomProblem(double nu);

// The seniorities a beta recovery is given for, by credit kind: senior
// (kinds up to 7), subordinated (8 to 15), loan (16 to 23), secured (24 to
// 32 and 35 up) -- the spread classes of the curves.
inline constexpr int kSeniorities = 4;
// "senior", "subordinated", "loan" or "secured", for seniority 0 .. 3.
const char* SeniorityName(int seniority);
// The seniority of a credit kind.
int SeniorityOfKind(std::int16_t kind);

// The mean and standard deviation of the recovered fraction of face of one
// seniority's defaults, drawn from the beta distribution with these moments.
struct RecoveryMoments {
  double mean = 0;
  double sd = 0;
};

// The smallest standard deviation a beta recovery may have: 0.1 % of face.
// A narrower distribution is a fixed recovery in all but name, and its
// draws would cost far more than they tell.
inline constexpr double kMinRecoverySd = 0.001;
// Why a mean and standard deviation make no beta recovery (the mean must lie
// strictly between 0 and 1, sd from kMinRecoverySd up to below
// sqrt(mean (1 - mean))), or nothing when they make one.
std::optional<std::string> RecoveryMomentsProblem(const RecoveryMoments& moments);

// How the scenarios of an analyst's run are drawn and modelled, beyond the
// arrays and scalars of the simulation.
struct ModelSettings {
  Generator generator = Generator::kPhilox;
  Copula copula = Copula::kGaussian;
  double degreesOfFreedom = 0;  // the t copula's nu; 0 with the Gaussian copula
  // Beta recoveries by seniority (SeniorityOfKind), when any is given: every
  // seniority a credit position holds has one. Empty: the uniform rule of
  // recoveryMeanA and recoveryMeanB. Needs the philox generator.
  std::array<std::optional<RecoveryMoments>, kSeniorities> betaRecovery;
  bool BetaRecoveries() const {
    for (const auto& moments : betaRecovery) {
      if (moments) return true;
    }
    return false;
  }
};

struct RunSettings {
  std::int32_t scenarios = 10000;
  std::optional<std::int32_t> tail;  // empty: sized from the scenario count
  std::optional<std::uint32_t> seed;
  double spreadVolatility = 0;
  double market1Volatility = 0;
  double market2Volatility = 0;
  double recoveryMeanA = 0;  // credit kinds up to 21
  double recoveryMeanB = 0;  // credit kinds 22 and above
  ModelSettings model;       // [simulation] generator, copula and dof; [recovery] by seniority
  // [simulation] importance_sampling: draw the scenarios from a shifted
  // mixture and weight each by its likelihood ratio (philox only).
  bool importanceSampling = false;
};

// The sector correlation model: one correlation within each sector, one
// between sectors, and pairs of sectors (unordered, a sector with itself
// allowed) that override either.
struct SectorPairCorrelation {
  std::string sectorA;
  std::string sectorB;
  double correlation = 0;
};
struct SectorModel {
  double withinSector = 0;
  double betweenSectors = 0;
  std::vector<SectorPairCorrelation> pairs;
};

// A credit portfolio as an analyst describes it: issuers with ratings and
// sectors, the issuer correlation matrix, the migration thresholds, spread
// curves on a tenor grid, positions and the run settings.
struct Portfolio {
  std::string directory;
  RunSettings settings;
  std::vector<Issuer> issuers;
  std::vector<double> correlation;  // N x N, row-major, symmetric
  // Correl's factor of `correlation`, made once when the portfolio was read
  // (that factorisation is also the check that the matrix is positive
  // definite) and shared by the portfolio's copies and runs; null for a
  // portfolio put together by hand, whose run factors it then.
  std::shared_ptr<const std::vector<double>> factor;
  // The input transition matrix in probabilities (kept for the model check),
  // empty when the thresholds were given directly.
  std::vector<std::array<double, kTransitionColumns>> transition;
  std::array<double, 49> thresholds{};  // flat position (k-1)*7 + (r-1)
  std::vector<double> tenors;           // years, ascending
  std::vector<double> spreadTable;      // tenor row * 33 + column
  std::vector<Asset> assets;
  std::uint64_t digest = 0;             // of every input file's bytes
  // How the inputs were given, for front ends that show them or build a
  // portfolio again from them: the sector model the correlation was
  // expanded from (empty for a full matrix), and the tolerance the
  // transition rows' sums were checked with.
  std::optional<SectorModel> sectorModel;
  double transitionRowTolerance = 0.0005;
  // The unit of the amounts (face, value) as [portfolio] currency gives it,
  // for the reports; empty when not given.
  std::string currency;
  // What the readers accepted but an analyst should look at, each as
  // `file:line: what` (a market-factor position that names an issuer);
  // front ends show them and carry on.
  std::vector<std::string> warnings;
};

// Reads a whole portfolio directory: portfolio.toml, then the tables it
// names, checking each against the others (issuer ids, sectors, tenor grid).
// Throws AnalysisError (kBadInput) listing every problem of every file.
Portfolio LoadPortfolio(const std::string& directory);

// A portfolio held in memory as the texts of its files, for front ends
// that build the tables themselves (the Python package writes DataFrames
// as CSV): `settings` is the text of a settings file whose [files] (and
// [correlation] pairs) name each table by its key in `tables`.
struct PortfolioTexts {
  std::string settings;
  std::map<std::string, std::string> tables;
};

// Reads a portfolio from texts with the same readers and checks as a
// directory. Problems name a table by its key and count its rows from the
// first after the header line (`positions:3` is the third position); those
// of the settings are named `settings`, without a line, since a program
// wrote that text. The portfolio has no directory; its digest is of the
// texts.
Portfolio ParsePortfolio(const PortfolioTexts& texts);

// How a portfolio held in memory is named in reports and messages.
inline constexpr const char* kPortfolioInMemory = "(in memory)";

// The issuer (0-based) at which Correl's factorisation of the symmetric
// N x N matrix (row-major) first finds no usable pivot (a diagonal of the
// factor not above 1e-6), counting in the factorisation's order from the
// last issuer to the first; nothing when the matrix is positive definite:
// the check a correlation matrix must pass before a run.
std::optional<std::size_t> FirstNonPositivePivot(const std::vector<double>& matrix, std::size_t n);

// The read-only arrays and the scalars of a run.
struct SimulationInputs {
  std::int32_t issuerCount = 0;
  std::int32_t assetCount = 0;
  // From Correl: `factor` views the N x N values `factorStore` holds, which
  // a portfolio's runs share with it (SetFactor sets both).
  std::span<const double> factor;
  std::shared_ptr<const std::vector<double>> factorStore;
  void SetFactor(std::shared_ptr<const std::vector<double>> store) {
    factorStore = std::move(store);
    factor = factorStore ? std::span<const double>(*factorStore) : std::span<const double>();
  }
  std::vector<std::int16_t> issuerRating;
  std::vector<double> migrationThreshold;
  std::vector<std::int16_t> assetIssuer;
  std::vector<double> assetFace, assetValue, spreadTable;
  std::vector<std::int16_t> assetTenorLow, assetTenorHigh;
  std::vector<double> assetTenorWeight, assetDuration;
  std::vector<std::int16_t> assetKind;
  std::vector<double> assetSpread;
  SimulationParameters parameters;
  ModelSettings model;  // the portfolio's, unless a run request overrides it
};

// What a run leaves for the report: every scenario's P&L (the completed
// ones) and the tail store, whose unfilled slots hold +inf; a run of D
// scenarios fewer than its tail size K keeps D slots, all it can fill.
struct SimulationResults {
  std::vector<double> scenarioPnl;
  std::vector<double> tailPnl, tailAssetPnl, tailMultiplier, tailRestPnl;
  std::vector<std::int16_t> tailRating;
  // Every completed scenario's log-weight when the run sampled by
  // importance (the weight of its P&L in every figure), else empty.
  std::vector<double> scenarioLogWeight;
  SimulationOutcome outcome;
  bool reportHere = true;  // false on the processes of a distributed run that do not report
};

// Factors the correlation matrix (AnalysisError kBadInput when the factor is
// not usable, kFailure when it does not fit in memory) and lays the
// portfolio out as the simulation's arrays.
SimulationInputs BuildSimulationInputs(const Portfolio& portfolio, std::int32_t scenarios, std::int16_t tailSize);

// Runs the arrays as one sequence (sharding.shards == 0) or as shards, with
// the sharded simulator in use (below), drawing and modelling the scenarios
// as inputs.model says.
SimulationResults SimulatePortfolio(const SimulationInputs& inputs, const SimulationOptions& options,
                                    const ShardingOptions& sharding = {0, 0});

// How a program runs the arrays of a sharded simulation: by default the
// library's own call; creditsim-mpi spreads the shards over ranks. The
// function fills `arrays` (all 25, as a single process would), returns the
// outcome and says whether this process reports. `processes` is how many
// processes run each call of the program (an MPI job's ranks): with more
// than one, a run without shards is refused, since every process would run
// all of it and write outputs of its own.
struct ShardedCall {
  SimulationOutcome outcome;
  bool reportHere = true;
};
using ShardedSimulator =
    std::function<ShardedCall(const SimulationArrays& arrays, const SimulationParameters& parameters,
                              const ShardingOptions& sharding, const SimulationOptions& options,
                              const ModelSettings& model)>;
void UseShardedSimulator(ShardedSimulator simulator, int processes = 1);
// Runs a sharded simulation with the simulator in use.
ShardedCall SimulateShardedInThisProgram(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                         const ShardingOptions& sharding, const SimulationOptions& options,
                                         const ModelSettings& model);

// The seed a run without one uses: the low 32 bits of the calendar clock's
// whole seconds since 1970. A program that must agree on one seed across
// processes draws it once with this and passes it on.
std::uint32_t ClockSeed();

}  // namespace creditsim::analysis
