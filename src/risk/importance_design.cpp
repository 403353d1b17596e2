#include "risk/importance_design.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

#include "creditsim/risk.hpp"
#include "model/simulation_run.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/philox_stream.hpp"
#include "portfolio/portfolio_simulation.hpp"

namespace creditsim::analysis {
namespace {

constexpr double kInverseSqrtTwoPi = 0.3989422804014327;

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

}  // namespace

ImportanceDesign DesignImportanceShift(const SimulationInputs& inputs, std::uint32_t seed, Engine engine, double scale,
                                       int tailBasisPoints, std::span<const int> issuerGroups) {
  ImportanceDesign design;
  SimulationParameters pilot = inputs.parameters;
  pilot.scenarioCount = std::min(inputs.parameters.scenarioCount, kPilotScenarios);
  pilot.tailSize = 1;
  SimulationOptions options;
  options.seed = seed;
  options.engine = engine;
  const SimulationResults run = SimulatePortfolioWith(inputs, pilot, options, {0, 0}, nullptr);
  const std::vector<double>& pnl = run.scenarioPnl;
  design.pilotScenarios = static_cast<std::int32_t>(pnl.size());

  std::vector<std::size_t> order(pnl.size());
  std::iota(order.begin(), order.end(), 0);
  const auto tail = static_cast<std::size_t>(TailCount(static_cast<std::int64_t>(pnl.size()), tailBasisPoints));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(tail), order.end(),
                    [&](std::size_t a, std::size_t b) { return pnl[a] < pnl[b] || (pnl[a] == pnl[b] && a < b); });
  design.pilotTailScenarios = static_cast<std::int64_t>(tail);

  // The tail's sums of e and of the systematic draws.
  const auto n = static_cast<std::size_t>(inputs.issuerCount);
  std::vector<double> shocks(n), shockSums(n, 0.0);
  std::array<double, 3> systematic{};
  for (std::size_t k = 0; k < tail; ++k) {
    const auto scenario = static_cast<std::uint64_t>(order[k]);
    PhiloxNormals(seed, PhiloxStream::kIssuerShock, scenario, 0, n, shocks.data());
    for (std::size_t i = 0; i < n; ++i) shockSums[i] += shocks[i];
    double draws[3];
    PhiloxNormals(seed, PhiloxStream::kSystematic, scenario, 0, 3, draws);
    for (std::size_t j = 0; j < 3; ++j) systematic[j] += draws[j];
  }
  design.ownShockIssuers = OwnShockIssuers(inputs, tail > 0 ? -pnl[order[tail - 1]] : 0);
  const std::vector<std::vector<double>> basis = IssuerBasis(inputs, issuerGroups, design.ownShockIssuers);

  // The tail's mean of e projected on the basis.
  const double count = static_cast<double>(std::max<std::size_t>(tail, 1));
  std::vector<double> issuer(n, 0.0);
  double squares = 0;
  for (const std::vector<double>& direction : basis) {
    double along = 0;
    for (std::size_t i = 0; i < n; ++i) along += direction[i] * shockSums[i];
    const double length = scale * (along / count);
    squares += length * length;
    for (std::size_t i = 0; i < n; ++i) issuer[i] += length * direction[i];
  }
  for (double& s : systematic) s = scale * (s / count);
  const double length = std::sqrt(squares);
  design.issuerNorm = length;
  design.systematic = systematic;
  design.shift =
      std::make_shared<const ImportanceShift>(ImportanceShift::Of(std::move(issuer), systematic, kShiftedShare));
  return design;
}

}  // namespace creditsim::analysis
