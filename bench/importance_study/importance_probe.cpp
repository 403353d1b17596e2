// Diagnostics for an importance shift on one portfolio.
//
//   importance_probe tail DIR D
//     a plain run of D scenarios; over its 0.1 % worst: how often each of
//     the five largest issuers is two grades down or in default, the loss
//     split into defaults, survivors and market positions, the mean of the
//     three systematic draws and of the issuers' shocks along the default
//     direction -F^T w (whole and per sector).
//   importance_probe dump DIR D
//     every scenario of a plain run as one line: its loss, the three
//     systematic draws, the shocks along -F^T w and along each sector's
//     (for a regression of the loss on them).
//   importance_probe shift DIR D SPREAD MARKET1 MARKET2 ISSUERS [SECTOR WEIGHTS...]
//     one run of D scenarios under the given shift (the issuers' part
//     ISSUERS in norm along -F^T w, or along sum_g weight_g -F^T w_g): the
//     run's own estimate of the variance ratio against plain sampling at
//     99.9 % and 99.97 %, its effective sample sizes, its mean weight and
//     weighted mean loss.
// Environment: EXTRA="i:v,j:u" adds v and u to issuers i and j's shift;
// SHARE the mixture's shifted share (0.9); RATING_MULTIPLIER=m takes w_i
// as the slope of issuer i's expected P&L in its shock over every rating
// threshold at spread multiplier m, instead of its default loss's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"
#include "model/revalue_assets.hpp"
#include "model/simulation_run.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/philox_stream.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "risk/importance_design.hpp"
#include "risk/weighted_risk.hpp"

namespace {

using namespace creditsim;
using namespace creditsim::analysis;

constexpr int kLevels[] = {9990, 9997};

// The slope of the issuer's positions' expected P&L in its correlated shock
// at Z = 0 with spread multiplier `multiplier`: over each threshold, the
// density there times the P&L lost by ending one grade worse.
std::vector<double> RatingWeights(const SimulationInputs& in, double multiplier) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  std::vector<std::vector<double>> pnlAt(n, std::vector<double>(kGradeCount + 1, 0.0));
  for (std::size_t a = 0; a < in.assetKind.size(); ++a) {
    const AssetKind kind = in.assetKind[a];
    if (IsMarketFactorAsset(kind)) continue;
    const auto i = static_cast<std::size_t>(in.assetIssuer[a]);
    for (int g = 1; g <= kGradeCount; ++g) {
      const int column = g + SpreadClassOffset(kind);
      const double low = in.spreadTable[static_cast<std::size_t>(in.assetTenorLow[a] * kSpreadTableWidth + column)];
      const double high = in.spreadTable[static_cast<std::size_t>(in.assetTenorHigh[a] * kSpreadTableWidth + column)];
      const double spread = InterpolatedSpread(low, high, in.assetTenorWeight[a]) * multiplier;
      pnlAt[i][static_cast<std::size_t>(g - 1)] +=
          RepricingPnl(spread, in.assetSpread[a], in.assetDuration[a], in.assetValue[a]);
    }
    const double mean = UsesRecoveryMeanB(kind) ? in.parameters.recoveryMeanB : in.parameters.recoveryMeanA;
    pnlAt[i][kGradeCount] += std::min(mean * in.assetFace[a] - in.assetValue[a], 0.0);
  }
  std::vector<double> w(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const int grade = in.issuerRating[i];
    if (grade == kInactive) continue;
    for (int k = 1; k <= kGradeCount; ++k) {
      const double t = MigrationThreshold(in.migrationThreshold.data(), grade, k);
      if (!(t > 0 && t < 1)) continue;
      const double x = InverseNormal(t);
      w[i] += 0.3989422804014327 * std::exp(-x * x / 2) *
              (pnlAt[i][static_cast<std::size_t>(k - 1)] - pnlAt[i][static_cast<std::size_t>(k)]);
    }
  }
  return w;
}

// -F^T w over the issuers with `group[i] == g` (every issuer when g < 0).
std::vector<double> Direction(const SimulationInputs& in, const std::vector<int>& group, int g) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const char* multiplier = std::getenv("RATING_MULTIPLIER");
  const std::vector<double> w = multiplier ? RatingWeights(in, std::atof(multiplier)) : DefaultWeights(in);
  std::vector<double> d(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (g >= 0 && group[i] != g) continue;
    for (std::size_t j = i; j < n; ++j) d[j] -= in.factor[i * n + j] * w[i];
  }
  return d;
}

double Norm(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: importance_probe tail|shift DIR D ...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const Portfolio portfolio = LoadPortfolio(argv[2]);
  const std::int32_t scenarios = std::atoi(argv[3]);
  SimulationInputs in = BuildSimulationInputs(portfolio, scenarios, 1);
  in.model.generator = Generator::kPhilox;
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const auto m = static_cast<std::size_t>(in.assetCount);
  std::vector<int> group;
  std::map<std::string, int> sectors;
  for (const Issuer& issuer : portfolio.issuers) {
    group.push_back(sectors.emplace(issuer.sector, static_cast<int>(sectors.size())).first->second);
  }
  const int groups = static_cast<int>(sectors.size());
  std::vector<double> common = Direction(in, group, -1);
  const double commonNorm = Norm(common);
  for (double& x : common) x /= commonNorm;
  std::vector<std::vector<double>> bySector;
  for (int g = 0; g < groups; ++g) {
    bySector.push_back(Direction(in, group, g));
    const double norm = Norm(bySector.back());
    for (double& x : bySector.back()) x /= norm;
  }

  if (mode == "tail") {
    const std::uint32_t seed = 7;
    const auto k = static_cast<std::int16_t>(TailCount(scenarios, 9990));
    SimulationParameters parameters = in.parameters;
    parameters.tailSize = k;
    SimulationOptions options;
    options.seed = seed;
    const SimulationResults run = SimulatePortfolioWith(in, parameters, options, {0, 0}, nullptr);
    std::vector<std::size_t> order(run.scenarioPnl.size());
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + k, order.end(),
                      [&](std::size_t a, std::size_t b) { return run.scenarioPnl[a] < run.scenarioPnl[b]; });
    double g[3] = {0, 0, 0}, alongCommon = 0, squares = 0;
    std::vector<double> alongSector(static_cast<std::size_t>(groups), 0.0);
    std::vector<double> e(n);
    for (std::int16_t t = 0; t < k; ++t) {
      const auto s = order[static_cast<std::size_t>(t)];
      PhiloxNormals(seed, PhiloxStream::kIssuerShock, s, 0, n, e.data());
      double draws[3];
      PhiloxNormals(seed, PhiloxStream::kSystematic, s, 0, 3, draws);
      for (int j = 0; j < 3; ++j) g[j] += draws[j] / k;
      double a = 0;
      for (std::size_t i = 0; i < n; ++i) a += common[i] * e[i];
      alongCommon += a / k;
      for (int h = 0; h < groups; ++h) {
        double b = 0;
        for (std::size_t i = 0; i < n; ++i) b += bySector[static_cast<std::size_t>(h)][i] * e[i];
        alongSector[static_cast<std::size_t>(h)] += b / k;
      }
      for (std::size_t i = 0; i < n; ++i) squares += e[i] * e[i] / k;
    }
    double defaults = 0, survivors = 0, market = 0, defaultCount = 0, downgrades = 0, multiplier = 0;
    for (std::int16_t t = 0; t < k; ++t) {
      const std::int16_t* rating = run.tailRating.data() + static_cast<std::size_t>(t) * n;
      for (std::size_t i = 0; i < n; ++i) {
        if (rating[i] == kDefault) defaultCount += 1.0 / k;
        if (rating[i] != kDefault && rating[i] > in.issuerRating[i] && in.issuerRating[i] != kInactive)
          downgrades += 1.0 / k;
      }
      const double* assetPnl = run.tailAssetPnl.data() + static_cast<std::size_t>(t) * m;
      for (std::size_t a = 0; a < m; ++a) {
        const double loss = -assetPnl[a] / k;
        if (IsMarketFactorAsset(in.assetKind[a]))
          market += loss;
        else if (rating[in.assetIssuer[a]] == kDefault)
          defaults += loss;
        else
          survivors += loss;
      }
      multiplier += run.tailMultiplier[static_cast<std::size_t>(t)] / k;
    }
    // The issuers whose own migrations weigh most: how often the tail finds
    // each of the five largest by value two grades down or worse.
    std::vector<double> value(n, 0.0);
    for (std::size_t a = 0; a < m; ++a) {
      if (!IsMarketFactorAsset(in.assetKind[a])) value[static_cast<std::size_t>(in.assetIssuer[a])] += in.assetValue[a];
    }
    std::vector<std::size_t> largest(n);
    std::iota(largest.begin(), largest.end(), 0);
    std::partial_sort(largest.begin(), largest.begin() + 5, largest.end(),
                      [&](std::size_t a, std::size_t b) { return value[a] > value[b]; });
    for (std::size_t r = 0; r < 5; ++r) {
      const std::size_t i = largest[r];
      double down = 0, defaulted = 0;
      for (std::int16_t t = 0; t < k; ++t) {
        const std::int16_t grade = run.tailRating[static_cast<std::size_t>(t) * n + i];
        if (grade == kDefault)
          defaulted += 1.0 / k;
        else if (grade >= in.issuerRating[i] + 2)
          down += 1.0 / k;
      }
      std::printf("issuer %s (grade %d, value %.0f): two grades down %.2f, defaulted %.2f of the tail\n",
                  portfolio.issuers[i].id.c_str(), in.issuerRating[i], value[i], down, defaulted);
    }
    std::printf("tail of %d worst in %d: mean loss %.1f = defaults %.1f + survivors %.1f + market %.1f\n", k, scenarios,
                defaults + survivors + market, defaults, survivors, market);
    std::printf("mean defaults %.2f, downgrades %.2f, multiplier %.3f\n", defaultCount, downgrades, multiplier);
    std::printf("mean draws: spread %.3f market1 %.3f market2 %.3f; issuers along -F^T w %.3f; |e|^2 - N %.1f\n", g[0],
                g[1], g[2], alongCommon, squares - static_cast<double>(n));
    for (const auto& [name, h] : sectors) {
      std::printf("  along sector %-12s %.3f\n", name.c_str(), alongSector[static_cast<std::size_t>(h)]);
    }
    return 0;
  }

  if (mode == "dump") {
    // Every scenario of a plain run: its loss, the three systematic draws,
    // the issuers' shocks along -F^T w and along each sector's direction.
    const std::uint32_t seed = 7;
    SimulationOptions options;
    options.seed = seed;
    const SimulationResults run = SimulatePortfolioWith(in, in.parameters, options, {0, 0}, nullptr);
    std::vector<double> e(n);
    for (std::size_t s = 0; s < run.scenarioPnl.size(); ++s) {
      PhiloxNormals(seed, PhiloxStream::kIssuerShock, s, 0, n, e.data());
      double draws[3];
      PhiloxNormals(seed, PhiloxStream::kSystematic, s, 0, 3, draws);
      double a = 0;
      for (std::size_t i = 0; i < n; ++i) a += common[i] * e[i];
      std::printf("%.3f %.4f %.4f %.4f %.4f", -run.scenarioPnl[s], draws[0], draws[1], draws[2], a);
      for (int h = 0; h < groups; ++h) {
        double b = 0;
        for (std::size_t i = 0; i < n; ++i) b += bySector[static_cast<std::size_t>(h)][i] * e[i];
        std::printf(" %.4f", b);
      }
      std::printf("\n");
    }
    return 0;
  }

  // shift
  const double spread = std::atof(argv[4]), market1 = std::atof(argv[5]), market2 = std::atof(argv[6]),
               issuers = std::atof(argv[7]);
  std::vector<double> direction = common;
  if (argc > 8) {
    std::fill(direction.begin(), direction.end(), 0.0);
    for (int h = 0; h < groups && 8 + h < argc; ++h) {
      const double weight = std::atof(argv[8 + h]);
      for (std::size_t i = 0; i < n; ++i) direction[i] += weight * bySector[static_cast<std::size_t>(h)][i];
    }
    const double norm = Norm(direction);
    for (double& x : direction) x /= norm;
  }
  std::vector<double> issuer(n);
  for (std::size_t i = 0; i < n; ++i) issuer[i] = issuers * direction[i];
  // EXTRA="i:v,j:u": added to the shift of issuers i, j.
  if (const char* extra = std::getenv("EXTRA")) {
    for (std::string rest = extra; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      const std::string item = rest.substr(0, comma);
      issuer[static_cast<std::size_t>(std::atoi(item.c_str()))] += std::atof(item.c_str() + item.find(':') + 1);
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
  }
  const auto shift = std::make_shared<const ImportanceShift>(ImportanceShift::Of(
      std::move(issuer), {spread, market1, market2}, std::getenv("SHARE") ? std::atof(std::getenv("SHARE")) : 0.9));
  SimulationOptions options;
  options.seed = 11;
  const SimulationResults run = SimulatePortfolioWith(in, in.parameters, options, {0, 0}, shift);
  const WeightedRisk risk = ComputeWeightedRisk(run.scenarioPnl, run.scenarioLogWeight, kLevels);
  std::printf("shift %.2f %.2f %.2f %.2f: mean weight %.4f ESS %.0f", spread, market1, market2, issuers,
              risk.meanWeight, risk.effectiveSize);
  for (const WeightedLevelRisk& l : risk.levels) {
    std::printf(" | %d: VaR %.1f ES %.1f ratio VaR %.0f ES %.0f tailESS %.0f", l.levelBasisPoints, l.valueAtRisk,
                l.expectedShortfall, l.varNarrowing * l.varNarrowing, l.esNarrowing * l.esNarrowing,
                l.tailEffectiveSize);
  }
  double meanLoss = 0, weightedLoss = 0;
  std::int64_t beyond = 0;
  for (std::size_t s = 0; s < run.scenarioPnl.size(); ++s) {
    meanLoss -= run.scenarioPnl[s] / static_cast<double>(scenarios);
    weightedLoss -= std::exp(run.scenarioLogWeight[s]) * run.scenarioPnl[s] / static_cast<double>(scenarios);
    if (-run.scenarioPnl[s] >= risk.levels[0].valueAtRisk) ++beyond;
  }
  std::printf("  unweighted mean loss %.1f, weighted %.2f, scenarios beyond VaR 99.9 %%: %lld\n", meanLoss,
              weightedLoss, static_cast<long long>(beyond));
  return 0;
}
