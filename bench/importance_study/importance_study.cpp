// Plain Monte Carlo against importance sampling on one portfolio.
//
//   importance_study PORTFOLIO_DIR|synthetic:S|M|L [scenarios=20000] [seeds=30] [truth scenarios=1000000] [shift
//   scale=1] [pilot tail level in basis points=9950] [sectors|all: a direction per sector or one] [refined tail level
//   in basis points=9995, 0 for no refining stage] [first seed=1]
//
// For each seed (1 .. S, or from the first seed given): a plain philox run of D scenarios and an
// importance-sampled one (pilot, shift, run), each scored by the weighted
// estimators (every weight 1 for the plain run). The truth is a plain run of
// T scenarios with a seed of its own. Prints, per level (99.9 %, 99.97 %)
// and figure (VaR, ES): the mean and standard deviation over the seeds of
// each method, the variance ratio, each mean's bias against the truth, how
// often the importance-sampled 95 % interval held the truth (and, for ES,
// how often the delta-method interval ES -+ 1.96 SE would have); then the
// effective sample sizes, the shift and the seconds of each step.
//
// Environment (variants of the design, ImportanceDesignOptions): IS_MIXTURE=0
// one shifted component; IS_MODEL_OWN=0 the large issuers' own shocks from
// the tail's mean instead of their design points; IS_OWN_SCALE=x multiplies
// the design points; IS_SHARE_FLOOR=x each component's least share;
// IS_LARGE_SYSTEMATIC=x each large issuer's component takes x times the
// systematic move; IS_SPLIT=1 two components per large issuer (fallen,
// in default); IS_LEVELS=a,b,... each component at these multiples of its
// systematic move; IS_PILOT=n the pilot's scenarios. TRUTH_FILE=path keeps the truth's four figures there: read
// when the file exists (and the truth's scenario count matches), else
// computed and written; TRUTH_IS=1 computes it by importance sampling (the
// product's design) instead of a plain run; TIME_ZERO=1 also times each
// run's mixture with every shift zero; TAIL=k keeps k worst scenarios in each run (1 unless given; creditsim
// run keeps enough for 99 %, 200 at 20 000 scenarios). IS_SHIFTED=x the shifted share.
// IS_WIDTHS=a[,s,m1,m2] the large issuers' components' widths along the issuers' direction and of the spread,
// market 1 and 2 draws (1: a mean shift);
// IS_SYSTEMATIC_WIDTHS the same for the systematic component. IS_ROW=x the large issuers' components' move along
// the rest of their factor rows, x times the regime's mean (0: none). IS_CONDITIONAL=b draws each large issuer's own
// shock given its component's other draws, undoing b times the rest's deviation from its mean (1: all, 0: none).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"
#include "model/philox_scenario.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "risk/importance_design.hpp"
#include "risk/importance_regimes.hpp"
#include "risk/weighted_risk.hpp"
#include "testing/synthetic_portfolio.hpp"

namespace {

using namespace creditsim;
using namespace creditsim::analysis;

constexpr int kLevels[] = {9990, 9997};

// The worst scenarios each run keeps: TAIL, else 1 (the figures need none).
std::int16_t StudyTailSize() {
  const char* tail = std::getenv("TAIL");
  return static_cast<std::int16_t>(tail != nullptr ? std::atoi(tail) : 1);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
  std::vector<double> values;
  double Mean() const {
    double s = 0;
    for (double v : values) s += v;
    return s / static_cast<double>(values.size());
  }
  double Sd() const {
    const double m = Mean();
    double s = 0;
    for (double v : values) s += (v - m) * (v - m);
    return std::sqrt(s / static_cast<double>(values.size() - 1));
  }
  double Median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// A plain run's figures; `seconds` gets the time of its simulation.
WeightedRisk Plain(const SimulationInputs& in, std::int32_t scenarios, std::uint32_t seed, double* seconds = nullptr) {
  SimulationParameters parameters = in.parameters;
  parameters.scenarioCount = scenarios;
  SimulationOptions options;
  options.seed = seed;
  const auto start = std::chrono::steady_clock::now();
  const SimulationResults run = SimulatePortfolioWith(in, parameters, options, {0, 0}, nullptr);
  if (seconds != nullptr) *seconds = Seconds(start);
  const std::vector<double> zeros(run.scenarioPnl.size(), 0.0);
  return ComputeWeightedRisk(run.scenarioPnl, zeros, kLevels);
}

// The synthetic portfolio of a size (S, M or L, as `creditsim bench --size`)
// as the analysis library's inputs, with a tail of one.
SimulationInputs SyntheticInputs(const std::string& size, std::int32_t scenarios) {
  cases::HostCase c = cases::MakeSyntheticPortfolio(cases::SyntheticPortfolioSize(size), scenarios);
  SimulationInputs in;
  in.issuerCount = c.IssuerCount();
  in.assetCount = c.AssetCount();
  in.SetFactor(std::make_shared<const std::vector<double>>(c.Doubles("factor")));
  in.issuerRating = c.Ints("issuerRating");
  in.migrationThreshold = c.Doubles("migrationThreshold");
  in.assetIssuer = c.Ints("assetIssuer");
  in.assetFace = c.Doubles("assetFace");
  in.assetValue = c.Doubles("assetValue");
  in.spreadTable = c.Doubles("spreadTable");
  in.assetTenorLow = c.Ints("assetTenorLow");
  in.assetTenorHigh = c.Ints("assetTenorHigh");
  in.assetTenorWeight = c.Doubles("assetTenorWeight");
  in.assetDuration = c.Doubles("assetDuration");
  in.assetKind = c.Ints("assetKind");
  in.assetSpread = c.Doubles("assetSpread");
  in.parameters = {scenarios,           StudyTailSize(), c.spreadVolatility, c.market1Volatility,
                   c.market2Volatility, c.recoveryMeanA, c.recoveryMeanB};
  return in;
}

// The truth's figures at both levels, from `path` when it holds those of a
// run of `scenarios`, else computed (and written there when a path is given).
WeightedRisk Truth(const SimulationInputs& in, std::int32_t scenarios, const char* path,
                   const ImportanceDesignOptions* sampled) {
  WeightedRisk truth;
  truth.levels.resize(2);
  if (path != nullptr) {
    if (std::FILE* file = std::fopen(path, "r")) {
      long long count = 0;
      auto& a = truth.levels;
      const int read = std::fscanf(file, "%lld %lf %lf %lf %lf", &count, &a[0].valueAtRisk, &a[0].expectedShortfall,
                                   &a[1].valueAtRisk, &a[1].expectedShortfall);
      std::fclose(file);
      if (read == 5 && count == scenarios) return truth;
    }
  }
  if (sampled != nullptr) {
    // An importance-sampled run of T scenarios with the design's defaults.
    SimulationInputs long_ = in;
    long_.parameters.scenarioCount = scenarios;
    const ImportanceDesign design = DesignImportanceShift(long_, 987654321u, Engine::Fast, *sampled);
    SimulationOptions options;
    options.seed = 987654321u;
    const SimulationResults run = SimulatePortfolioWith(long_, long_.parameters, options, {0, 0}, design.shift);
    truth = ComputeWeightedRisk(run.scenarioPnl, run.scenarioLogWeight, kLevels, 987654321u, 0);
    std::printf("truth by importance sampling: ES standard errors %.3g (99.9 %%), %.3g (99.97 %%)\n",
                truth.levels[0].esStandardError, truth.levels[1].esStandardError);
  } else {
    truth = Plain(in, scenarios, 987654321u);
  }
  if (path != nullptr) {
    if (std::FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%d %.17g %.17g %.17g %.17g\n", scenarios, truth.levels[0].valueAtRisk,
                   truth.levels[0].expectedShortfall, truth.levels[1].valueAtRisk, truth.levels[1].expectedShortfall);
      std::fclose(file);
    }
  }
  return truth;
}

// DIAG=1: where the ES estimator's variance comes from. Over the scenarios
// of an importance-sampled run beyond the truth's VaR at 99.9 %, the sums of
// (w (L - VaR))^2 and of w by the component that drew the scenario (0 the
// plain one) and the regime its shocks are in (0 systematic, 1 + k large
// issuer k).
struct VarianceSources {
  struct Cell {
    double count = 0, squares = 0, weights = 0, maxWeight = 0;
  };
  std::map<std::pair<int, int>, Cell> cells;
  bool list = std::getenv("DIAG_LIST") != nullptr;
  double listAbove = list ? std::atof(std::getenv("DIAG_LIST")) : 0;
  double total = 0;
  void Add(const SimulationInputs& in, const ImportanceDesign& design, const SimulationResults& run, std::uint32_t seed,
           double var, bool split) {
    const std::vector<LargeIssuer> large = LargeIssuersOf(in, design.ownShockIssuers);
    std::vector<double> shocks(static_cast<std::size_t>(in.issuerCount));
    for (std::size_t s = 0; s < run.scenarioPnl.size(); ++s) {
      const double excess = -run.scenarioPnl[s] - var;
      if (excess <= 0) continue;
      PhiloxScenario draws{seed, s};
      draws.shift = ScenarioComponent(*design.shift, seed, s);
      draws.IssuerShocks(shocks.data(), shocks.size());
      const int component =
          draws.shift == nullptr ? 0 : static_cast<int>(draws.shift - design.shift->components.data()) + 1;
      const int regime = static_cast<int>(RegimeOf(in, large, shocks.data(), split));
      const double w = std::exp(run.scenarioLogWeight[s]);
      if (list && w > listAbove) {
        double three[3];
        draws.SystematicDraws(three);
        double along = 0, norm = 0;
        for (std::size_t i = 0; i < shocks.size(); ++i) {
          along += design.shift->direction[i] * shocks[i];
          norm += design.shift->direction[i] * design.shift->direction[i];
        }
        std::printf("w %.4f comp %d regime %d loss %.1f excess %.1f issuers-along %.3f spread %.3f m1 %.3f m2 %.3f", w,
                    component, regime, -run.scenarioPnl[s], excess, along / std::sqrt(norm), three[0], three[1],
                    three[2]);
        if (regime > 0 && !split) {
          // The regime's large issuer: its own shock and the rest of its
          // correlated shock, sum_{j > C} F(C, j) e_j.
          const auto c = static_cast<std::size_t>(large[static_cast<std::size_t>(regime - 1)].issuer);
          const std::size_t n = shocks.size();
          double rest = 0;
          for (std::size_t j = c + 1; j < n; ++j) rest += in.factor[c * n + j] * shocks[j];
          std::printf(" own %.3f rest %.3f", shocks[c], rest);
        }
        std::printf("\n");
      }
      Cell& cell = cells[{component, regime}];
      cell.count += 1;
      cell.squares += (w * excess) * (w * excess);
      cell.weights += w;
      cell.maxWeight = std::max(cell.maxWeight, w);
      total += (w * excess) * (w * excess);
    }
  }
  void Print(int seeds) const {
    std::printf(
        "\nbeyond the truth's 99.9 %% VaR: component, regime, scenarios per run, share of sum (w excess)^2, "
        "weight per run, mean and largest weight\n");
    for (const auto& [key, cell] : cells) {
      std::printf("  %d %d  %8.1f  %5.1f %%  %7.3f  %7.4f  %7.4f\n", key.first, key.second, cell.count / seeds,
                  100 * cell.squares / total, cell.weights / seeds, cell.weights / cell.count, cell.maxWeight);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: importance_study PORTFOLIO_DIR [scenarios] [seeds] [truth scenarios] [shift scale] [pilot "
                 "tail level] [sectors|all] [refined tail level] [first seed]\n");
    return 2;
  }
  const std::int32_t scenarios = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int seeds = argc > 3 ? std::atoi(argv[3]) : 30;
  const std::int32_t truthScenarios = argc > 4 ? std::atoi(argv[4]) : 1000000;
  const double scale = argc > 5 ? std::atof(argv[5]) : 1.0;
  const int pilotTail = argc > 6 ? std::atoi(argv[6]) : kPilotTailBasisPoints;
  const bool bySector = argc > 7 && std::string(argv[7]) == "sectors";
  const int refinedTail = argc > 8 ? std::atoi(argv[8]) : kRefinedTailBasisPoints;
  const int firstSeed = argc > 9 ? std::atoi(argv[9]) : 1;
  const std::string source = argv[1];
  Portfolio portfolio;
  SimulationInputs in;
  if (source.rfind("synthetic:", 0) == 0) {
    in = SyntheticInputs(source.substr(10), scenarios);
    portfolio.issuers.resize(static_cast<std::size_t>(in.issuerCount));
    for (std::int32_t i = 0; i < in.issuerCount; ++i)
      portfolio.issuers[static_cast<std::size_t>(i)].id = "#" + std::to_string(i);
  } else {
    portfolio = LoadPortfolio(source);
    in = BuildSimulationInputs(portfolio, scenarios, StudyTailSize());
  }
  in.model.generator = Generator::kPhilox;
  std::vector<int> groups;
  if (bySector) {
    std::map<std::string, int> sectors;
    for (const Issuer& issuer : portfolio.issuers) {
      groups.push_back(sectors.emplace(issuer.sector, static_cast<int>(sectors.size())).first->second);
    }
  }

  ImportanceDesignOptions variant;
  variant.scale = scale;
  variant.tailBasisPoints = pilotTail;
  variant.issuerGroups = groups;
  variant.refinedTailBasisPoints = refinedTail;
  if (const char* v = std::getenv("IS_PILOT")) variant.pilotScenarios = std::atoi(v);
  const auto numbers = [](const char* v) {
    std::vector<double> values;
    for (char* end = const_cast<char*>(v); *end != 0;) {
      values.push_back(std::strtod(end, &end));
      if (*end == ',') ++end;
    }
    return values;
  };
  const auto widths = [&](const char* v, ComponentWidths& w) {
    const std::vector<double> values = numbers(v);
    for (std::size_t k = 0; k < values.size() && k < 4; ++k) (k == 0 ? w.along : w.draws[k - 1]) = values[k];
  };
  if (const char* v = std::getenv("IS_LEVELS")) variant.systematicLevels = numbers(v);
  if (const char* v = std::getenv("IS_WIDTHS")) widths(v, variant.largeIssuerWidths);
  if (const char* v = std::getenv("IS_SYSTEMATIC_WIDTHS")) widths(v, variant.systematicWidths);
  if (const char* v = std::getenv("IS_SHIFTED")) variant.shiftedShare = std::atof(v);
  if (const char* v = std::getenv("IS_SPLIT")) variant.splitDefaults = std::atoi(v) != 0;
  if (const char* v = std::getenv("IS_MIXTURE")) variant.mixture = std::atoi(v) != 0;
  if (const char* v = std::getenv("IS_MODEL_OWN")) variant.modelOwnShocks = std::atoi(v) != 0;
  if (const char* v = std::getenv("IS_OWN_SCALE")) variant.ownShockScale = std::atof(v);
  if (const char* v = std::getenv("IS_SHARE_FLOOR")) variant.shareFloor = std::atof(v);
  if (const char* v = std::getenv("IS_LARGE_SYSTEMATIC")) variant.largeIssuerSystematicScale = std::atof(v);
  if (const char* v = std::getenv("IS_ROW")) variant.largeIssuerRowScale = std::atof(v);
  if (const char* v = std::getenv("IS_CONDITIONAL")) {
    variant.conditionalOwnShocks = true;
    variant.conditionalSlope = std::atof(v);
  }

  const ImportanceDesignOptions productDesign;
  const WeightedRisk truth = Truth(in, truthScenarios, std::getenv("TRUTH_FILE"),
                                   std::getenv("TRUTH_IS") != nullptr ? &productDesign : nullptr);
  Spread plain[2][2], sampled[2][2], covered[2][2], ess, tailEss[2], narrowing[2][2], deltaCovered[2], plainSeconds,
      figureSeconds, sampledSeconds, designSeconds, ownShocks, refinedTailCount, issuerNorm, spreadShift, market1Shift,
      market2Shift;
  std::map<std::string, int> ownShockCounts;
  std::vector<Spread> componentShares;
  const bool diagnose = std::getenv("DIAG") != nullptr;
  const bool timeZeroShift = std::getenv("TIME_ZERO") != nullptr;
  Spread zeroShiftSeconds;
  VarianceSources sources;
  for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
    double seconds = 0;
    const WeightedRisk p = Plain(in, scenarios, static_cast<std::uint32_t>(seed), &seconds);
    plainSeconds.values.push_back(seconds);

    auto start = std::chrono::steady_clock::now();
    const ImportanceDesign design = DesignImportanceShift(in, static_cast<std::uint32_t>(seed), Engine::Fast, variant);
    if (diagnose && seed == firstSeed) {
      for (const ImportanceComponent& c : design.shift->components) {
        std::printf("component share %.3f scale %.3f spread %.3f m1 %.3f m2 %.3f widths %.2f %.2f %.2f %.2f", c.share,
                    c.scale, c.systematic[0], c.systematic[1], c.systematic[2], c.width, c.systematicWidth[0],
                    c.systematicWidth[1], c.systematicWidth[2]);
        for (const auto& [i, v] : c.offsets) {
          std::printf(" %s %+.3f (total %.3f)", portfolio.issuers[static_cast<std::size_t>(i)].id.c_str(), v,
                      c.issuer[static_cast<std::size_t>(i)]);
        }
        for (const auto& [m, coefficient] : c.moves) std::printf(" row move %zu x %.2f", m, coefficient);
        if (c.conditional.issuer >= 0) {
          std::printf(" %s given the rest: target %.3f, diagonal %.3f",
                      portfolio.issuers[static_cast<std::size_t>(c.conditional.issuer)].id.c_str(),
                      c.conditional.target, (*c.conditional.row)[0]);
        }
        std::printf("\n");
      }
    }
    for (std::size_t k = 0; k < design.shift->components.size(); ++k) {
      if (componentShares.size() <= k) componentShares.resize(k + 1);
      componentShares[k].values.push_back(design.shift->components[k].share);
    }
    designSeconds.values.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    SimulationOptions options;
    options.seed = static_cast<std::uint32_t>(seed);
    const SimulationResults run = SimulatePortfolioWith(in, in.parameters, options, {0, 0}, design.shift);
    sampledSeconds.values.push_back(Seconds(start));
    if (timeZeroShift) {
      // The same mixture with every shift zero: the machinery's own cost
      // (component draw, log-weight, keeping it), without the shifted
      // scenarios' heavier years.
      std::vector<ImportanceComponent> zero = design.shift->components;
      for (ImportanceComponent& c : zero) {
        c.scale = 0;
        c.systematic = {};
        for (auto& offset : c.offsets) offset.second = 0;
      }
      const std::size_t n = design.shift->direction.size();
      const auto unshifted = std::make_shared<const ImportanceShift>(ImportanceShift::Mixture(
          std::vector<double>(n, 0.0), std::move(zero),
          std::vector<std::vector<double>>(design.shift->moves.size(), std::vector<double>(n, 0.0))));
      start = std::chrono::steady_clock::now();
      SimulatePortfolioWith(in, in.parameters, options, {0, 0}, unshifted);
      zeroShiftSeconds.values.push_back(Seconds(start));
    }
    start = std::chrono::steady_clock::now();
    const WeightedRisk q =
        ComputeWeightedRisk(run.scenarioPnl, run.scenarioLogWeight, kLevels, static_cast<std::uint32_t>(seed));
    figureSeconds.values.push_back(Seconds(start));
    if (diagnose)
      sources.Add(in, design, run, static_cast<std::uint32_t>(seed), truth.levels[0].valueAtRisk,
                  variant.splitDefaults);

    issuerNorm.values.push_back(design.issuerNorm);
    refinedTailCount.values.push_back(static_cast<double>(design.refinedTailScenarios));
    ownShocks.values.push_back(static_cast<double>(design.ownShockIssuers.size()));
    for (const std::int32_t i : design.ownShockIssuers)
      ++ownShockCounts[portfolio.issuers[static_cast<std::size_t>(i)].id];
    spreadShift.values.push_back(design.systematic[0]);
    market1Shift.values.push_back(design.systematic[1]);
    market2Shift.values.push_back(design.systematic[2]);
    ess.values.push_back(q.effectiveSize);
    for (int l = 0; l < 2; ++l) {
      const WeightedLevelRisk& a = p.levels[l];
      const WeightedLevelRisk& b = q.levels[l];
      const WeightedLevelRisk& t = truth.levels[l];
      plain[l][0].values.push_back(a.valueAtRisk);
      plain[l][1].values.push_back(a.expectedShortfall);
      sampled[l][0].values.push_back(b.valueAtRisk);
      sampled[l][1].values.push_back(b.expectedShortfall);
      covered[l][0].values.push_back(b.varLow <= t.valueAtRisk && t.valueAtRisk <= b.varHigh ? 1 : 0);
      covered[l][1].values.push_back(b.esLow <= t.expectedShortfall && t.expectedShortfall <= b.esHigh ? 1 : 0);
      const double deltaLow = b.expectedShortfall - 1.959963984540054 * b.esStandardError;
      const double deltaHigh = b.expectedShortfall + 1.959963984540054 * b.esStandardError;
      deltaCovered[l].values.push_back(deltaLow <= t.expectedShortfall && t.expectedShortfall <= deltaHigh ? 1 : 0);
      narrowing[l][0].values.push_back(b.varNarrowing);
      narrowing[l][1].values.push_back(b.esNarrowing);
      tailEss[l].values.push_back(b.tailEffectiveSize);
    }
  }
  std::printf("%d seeds, %d scenarios; truth from %d %s scenarios\n\n", seeds, scenarios, truthScenarios,
              std::getenv("TRUTH_IS") != nullptr ? "importance-sampled" : "plain");
  std::printf(
      "| level | figure | truth | plain mean | plain sd | IS mean | IS sd | variance ratio | plain bias | IS bias "
      "| IS coverage | median narrowing |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int l = 0; l < 2; ++l) {
    for (int f = 0; f < 2; ++f) {
      const double t = f == 0 ? truth.levels[l].valueAtRisk : truth.levels[l].expectedShortfall;
      const double ratio = plain[l][f].Sd() * plain[l][f].Sd() / (sampled[l][f].Sd() * sampled[l][f].Sd());
      std::printf("| %.2f %% | %s | %.6g | %.6g | %.4g | %.6g | %.4g | %.0f | %+.3g %% | %+.3g %% | %.0f %% | %.1f |\n",
                  kLevels[l] / 100.0, f == 0 ? "VaR" : "ES", t, plain[l][f].Mean(), plain[l][f].Sd(),
                  sampled[l][f].Mean(), sampled[l][f].Sd(), ratio, 100 * (plain[l][f].Mean() / t - 1),
                  100 * (sampled[l][f].Mean() / t - 1), 100 * covered[l][f].Mean(), narrowing[l][f].Median());
    }
  }
  std::printf("\nES coverage of the delta-method interval ES -+ 1.96 SE: %.0f %% (99.9 %%), %.0f %% (99.97 %%)\n",
              100 * deltaCovered[0].Mean(), 100 * deltaCovered[1].Mean());
  std::printf("median ESS %.0f of %d; median tail ESS %.0f (99.9 %%), %.0f (99.97 %%)\n", ess.Median(), scenarios,
              tailEss[0].Median(), tailEss[1].Median());
  std::printf("median shift: issuers %.3f, spread %.3f, market 1 %.3f, market 2 %.3f\n", issuerNorm.Median(),
              spreadShift.Median(), market1Shift.Median(), market2Shift.Median());
  std::printf("median component shares:");
  for (const Spread& share : componentShares) std::printf(" %.3f", share.Median());
  std::printf("\n");
  std::printf("median refining stage's tail: %.0f scenarios\n", refinedTailCount.Median());
  std::printf("issuers shifted on their own shock: median %.0f per seed;", ownShocks.Median());
  for (const auto& [id, count] : ownShockCounts) std::printf(" %s in %d", id.c_str(), count);
  std::printf("\n");
  std::printf(
      "median seconds: plain run %.3f, pilot and design %.3f, importance-sampled run %.3f, its weighted figures and "
      "intervals %.3f\n",
      plainSeconds.Median(), designSeconds.Median(), sampledSeconds.Median(), figureSeconds.Median());
  if (timeZeroShift) std::printf("median seconds of the same mixture unshifted: %.3f\n", zeroShiftSeconds.Median());
  if (diagnose) sources.Print(seeds);
  return 0;
}
