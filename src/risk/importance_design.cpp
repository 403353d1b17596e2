#include "risk/importance_design.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

#include "creditsim/risk.hpp"
#include "model/philox_scenario.hpp"
#include "model/simulation_run.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/philox_stream.hpp"
#include "portfolio/portfolio_simulation.hpp"

namespace creditsim::analysis {
namespace {

constexpr double kInverseSqrtTwoPi = 0.3989422804014327;

// An orthonormal basis of the directions -F^T (w restricted to one group),
// one per group, then of each issuer's own shock in `ownShocks` (Gram-Schmidt
// in that order; a direction that adds nothing new is left out).
std::vector<std::vector<double>> IssuerBasis(const SimulationInputs& in, std::span<const int> groups,
                                             std::span<const std::int32_t> ownShocks) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const std::vector<double> w = DefaultWeights(in);
  int groupCount = 1;
  for (const int g : groups) groupCount = std::max(groupCount, g + 1);
  std::vector<std::vector<double>> directions(static_cast<std::size_t>(groupCount), std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    if (w[i] == 0) continue;
    std::vector<double>& direction = directions[groups.empty() ? 0 : static_cast<std::size_t>(groups[i])];
    const double* row = in.factor.data() + i * n;
    for (std::size_t j = i; j < n; ++j) direction[j] -= row[j] * w[i];
  }
  for (const std::int32_t i : ownShocks) {
    directions.emplace_back(n, 0.0);
    directions.back()[static_cast<std::size_t>(i)] = 1;
  }
  std::vector<std::vector<double>> basis;
  for (std::vector<double>& direction : directions) {
    double before = 0;
    for (const double d : direction) before += d * d;
    for (const std::vector<double>& q : basis) {
      double along = 0;
      for (std::size_t j = 0; j < n; ++j) along += q[j] * direction[j];
      for (std::size_t j = 0; j < n; ++j) direction[j] -= along * q[j];
    }
    double norm = 0;
    for (const double d : direction) norm += d * d;
    if (!(norm > 1e-12 * before) || norm == 0) continue;
    norm = std::sqrt(norm);
    for (double& d : direction) d /= norm;
    basis.push_back(std::move(direction));
  }
  return basis;
}

// The issuers large enough to bring a tail loss by their own downgrade or
// default: a loss given default of at least kOwnShockShare of the pilot's
// tail loss. Each one's own shock joins the issuers' directions, so that
// the shift follows it when the tail does (by how much is the tail's mean
// of that shock); the other issuers move only with the group directions.
std::vector<std::int32_t> OwnShockIssuers(const SimulationInputs& in, double tailLoss) {
  std::vector<std::int32_t> issuers;
  const std::vector<double> exposure = LossesGivenDefault(in);
  for (std::size_t i = 0; i < exposure.size(); ++i) {
    if (in.issuerRating[i] != kInactive && tailLoss > 0 && exposure[i] >= kOwnShockShare * tailLoss) {
      issuers.push_back(static_cast<std::int32_t>(i));
    }
  }
  return issuers;
}

// The parameters of a pilot stage of `scenarios` scenarios.
SimulationParameters PilotParameters(const SimulationInputs& in, std::int32_t scenarios) {
  SimulationParameters parameters = in.parameters;
  parameters.scenarioCount = scenarios;
  parameters.tailSize = 1;
  return parameters;
}

// Weighted sums of the normals a pilot's tail scenarios drew: its issuer
// shocks and its three systematic draws, recomputed from the seed and the
// scenario's index (and the shift, when the scenario took it), so that a
// pilot keeps nothing but its P&L and log-weights.
struct TailSums {
  explicit TailSums(std::size_t issuers) : shocks(issuers, 0.0), draws(issuers, 0.0) {}
  void Add(std::uint32_t seed, std::size_t scenario, const ImportanceShift* shift, double w) {
    const auto index = static_cast<std::uint64_t>(scenario);
    PhiloxScenario scenarioDraws{seed, index};
    if (shift != nullptr && ScenarioIsShifted(*shift, seed, index)) scenarioDraws.shift = shift;
    scenarioDraws.IssuerShocks(draws.data(), draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i) shocks[i] += w * draws[i];
    double three[3];
    scenarioDraws.SystematicDraws(three);
    for (std::size_t k = 0; k < 3; ++k) systematic[k] += w * three[k];
    weight += w;
  }
  std::vector<double> shocks;
  std::array<double, 3> systematic{};
  double weight = 0;

 private:
  std::vector<double> draws;
};

// The tail's (weighted) mean of the normals: the issuers' part projected on
// `basis`, the three systematic draws whole.
std::shared_ptr<const ImportanceShift> ShiftOf(const std::vector<std::vector<double>>& basis, const TailSums& sums) {
  const std::size_t n = sums.shocks.size();
  const double count = sums.weight > 0 ? sums.weight : 1;
  std::vector<double> issuer(n, 0.0);
  for (const std::vector<double>& direction : basis) {
    double along = 0;
    for (std::size_t i = 0; i < n; ++i) along += direction[i] * sums.shocks[i];
    const double length = along / count;
    for (std::size_t i = 0; i < n; ++i) issuer[i] += length * direction[i];
  }
  std::array<double, 3> systematic{};
  for (std::size_t k = 0; k < 3; ++k) systematic[k] = sums.systematic[k] / count;
  return std::make_shared<const ImportanceShift>(ImportanceShift::Of(std::move(issuer), systematic, kShiftedShare));
}

// The scenarios of a weighted run at or beyond its weighted quantile at
// `levelBasisPoints`: the largest losses whose weights first reach the
// tail's share of the scenario count (ties in scenario order).
std::vector<std::size_t> WeightedTail(const SimulationResults& run, int levelBasisPoints) {
  const std::vector<double>& pnl = run.scenarioPnl;
  std::vector<std::size_t> order(pnl.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pnl[a] < pnl[b]; });
  const double target = static_cast<double>(pnl.size()) * static_cast<double>(10000 - levelBasisPoints) / 10000;
  double cumulative = 0;
  std::size_t count = 0;
  while (count < order.size() && cumulative < target) cumulative += std::exp(run.scenarioLogWeight[order[count++]]);
  order.resize(count);
  return order;
}

}  // namespace

// LGD_i of every issuer: its credit positions' values less their mean
// recoveries (0 for market positions; inactive issuers included).
std::vector<double> LossesGivenDefault(const SimulationInputs& in) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  std::vector<double> exposure(n, 0.0);
  for (std::size_t a = 0; a < in.assetKind.size(); ++a) {
    if (IsMarketFactorAsset(in.assetKind[a])) continue;
    const double recovery =
        UsesRecoveryMeanB(in.assetKind[a]) ? in.parameters.recoveryMeanB : in.parameters.recoveryMeanA;
    exposure[static_cast<std::size_t>(in.assetIssuer[a])] +=
        std::max(in.assetValue[a] - recovery * in.assetFace[a], 0.0);
  }
  return exposure;
}

// w_i = LGD_i phi(Phi^-1(PD_i)) of every issuer (0 for inactive issuers
// and grades that never or always default).
std::vector<double> DefaultWeights(const SimulationInputs& in) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const std::vector<double> exposure = LossesGivenDefault(in);
  std::vector<double> w(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const int grade = in.issuerRating[i];
    if (grade == kInactive) continue;
    const double pd = MigrationThreshold(in.migrationThreshold.data(), grade, kGradeCount);
    if (!(pd > 0 && pd < 1)) continue;
    const double x = InverseNormal(pd);
    w[i] = exposure[i] * kInverseSqrtTwoPi * std::exp(-x * x / 2);
  }
  return w;
}

ImportanceDesign DesignImportanceShift(const SimulationInputs& inputs, std::uint32_t seed, Engine engine, double scale,
                                       int tailBasisPoints, std::span<const int> issuerGroups,
                                       int refinedTailBasisPoints) {
  ImportanceDesign design;
  const std::int32_t pilotScenarios = std::min(inputs.parameters.scenarioCount, kPilotScenarios);
  const std::int32_t refineScenarios =
      refinedTailBasisPoints > 0 ? pilotScenarios * kRefiningShare / 10 / kRefiningStages * kRefiningStages : 0;
  const auto n = static_cast<std::size_t>(inputs.issuerCount);
  SimulationOptions options;
  options.engine = engine;

  // The plain stage: its tail's mean of the normals.
  const std::uint32_t plainSeed = seed + kPilotSeedOffset;
  options.seed = plainSeed;
  const SimulationResults plain = SimulatePortfolioWith(
      inputs, PilotParameters(inputs, pilotScenarios - refineScenarios), options, {0, 0}, nullptr);
  const std::vector<double>& pnl = plain.scenarioPnl;
  std::vector<std::size_t> order(pnl.size());
  std::iota(order.begin(), order.end(), 0);
  const auto tail = static_cast<std::size_t>(TailCount(static_cast<std::int64_t>(pnl.size()), tailBasisPoints));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(tail), order.end(),
                    [&](std::size_t a, std::size_t b) { return pnl[a] < pnl[b] || (pnl[a] == pnl[b] && a < b); });
  design.pilotTailScenarios = static_cast<std::int64_t>(tail);
  TailSums sums(n);
  for (std::size_t k = 0; k < tail; ++k) sums.Add(plainSeed, order[k], nullptr, 1);
  design.ownShockIssuers = OwnShockIssuers(inputs, tail > 0 ? -pnl[order[tail - 1]] : 0);
  const std::vector<std::vector<double>> basis = IssuerBasis(inputs, issuerGroups, design.ownShockIssuers);
  std::shared_ptr<const ImportanceShift> shift = ShiftOf(basis, sums);

  // The refining stages: each a run under the latest shift, and its
  // weighted tail's mean of the normals it drew, where many of its
  // scenarios now fall; the next shift is that mean over the tails of every
  // refining stage so far (each an estimate of the same conditional mean,
  // so that pooling them halves the noise of the last).
  if (refineScenarios > 0) {
    TailSums refined(n);
    for (int stage = 0; stage < kRefiningStages; ++stage) {
      const std::uint32_t refineSeed = seed + static_cast<std::uint32_t>(2 + stage) * kPilotSeedOffset;
      options.seed = refineSeed;
      const SimulationResults refine = SimulatePortfolioWith(
          inputs, PilotParameters(inputs, refineScenarios / kRefiningStages), options, {0, 0}, shift);
      const std::vector<std::size_t> refinedTail = WeightedTail(refine, refinedTailBasisPoints);
      design.refinedTailScenarios += static_cast<std::int64_t>(refinedTail.size());
      for (const std::size_t s : refinedTail) {
        refined.Add(refineSeed, s, shift.get(), std::exp(refine.scenarioLogWeight[s]));
      }
      if (refined.weight > 0) shift = ShiftOf(basis, refined);
    }
  }
  design.pilotScenarios = pilotScenarios;
  // The final scale.
  std::vector<double> issuer = shift->issuer;
  std::array<double, 3> systematic = shift->systematic;
  double squares = 0;
  for (double& m : issuer) {
    m = scale * m;
    squares += m * m;
  }
  for (double& m : systematic) m = scale * m;
  design.issuerNorm = std::sqrt(squares);
  design.systematic = systematic;
  design.shift =
      std::make_shared<const ImportanceShift>(ImportanceShift::Of(std::move(issuer), systematic, kShiftedShare));
  return design;
}

}  // namespace creditsim::analysis
