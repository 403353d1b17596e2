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
#include "risk/importance_regimes.hpp"

namespace creditsim::analysis {
namespace {

constexpr double kInverseSqrtTwoPi = 0.3989422804014327;

struct IssuerBasis {
  std::vector<std::vector<double>> vectors;
  std::size_t groupVectors = 0;  // the first vectors, those of the group directions
};

// An orthonormal basis of the directions -F^T (w restricted to one group),
// one per group, then of each issuer's own shock in `ownShocks` (Gram-Schmidt
// in that order; a direction that adds nothing new is left out).
IssuerBasis IssuerBasisOf(const SimulationInputs& in, std::span<const int> groups,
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
  std::size_t groupVectors = 0;
  for (std::size_t k = 0; k < directions.size(); ++k) {
    std::vector<double>& direction = directions[k];
    double before = 0;
    for (const double x : direction) before += x * x;
    for (const std::vector<double>& q : basis) {
      double along = 0;
      for (std::size_t j = 0; j < n; ++j) along += q[j] * direction[j];
      for (std::size_t j = 0; j < n; ++j) direction[j] -= along * q[j];
    }
    double norm = 0;
    for (const double x : direction) norm += x * x;
    if (!(norm > 1e-12 * before) || norm == 0) continue;
    norm = std::sqrt(norm);
    for (double& x : direction) x /= norm;
    basis.push_back(std::move(direction));
    if (k < static_cast<std::size_t>(groupCount)) groupVectors = basis.size();
  }
  return {std::move(basis), groupVectors};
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
// shocks and its three systematic draws.
struct TailSums {
  explicit TailSums(std::size_t issuers) : shocks(issuers, 0.0) {}
  void Add(const double* issuerDraws, const double* systematicDraws, double w) {
    for (std::size_t i = 0; i < shocks.size(); ++i) shocks[i] += w * issuerDraws[i];
    for (std::size_t k = 0; k < 3; ++k) systematic[k] += w * systematicDraws[k];
    weight += w;
    weightSquares += w * w;
  }
  double EffectiveSize() const { return weightSquares > 0 ? weight * weight / weightSquares : 0; }
  std::vector<double> shocks;
  std::array<double, 3> systematic{};
  double weight = 0;
  double weightSquares = 0;
};

// The tail sums of a pilot stage, whole and by regime (0 the systematic
// one, 1 + k that of large issuer k), from the normals each tail scenario
// drew: recomputed from the seed and the scenario's index (and the shift,
// when the scenario took a component of it), so that a stage keeps nothing
// but its P&L and log-weights.
struct RegimeSums {
  RegimeSums(std::size_t issuers, std::size_t regimeCount, bool byDefault)
      : whole(issuers), regimes(regimeCount, TailSums(issuers)), byDefault(byDefault), draws(issuers, 0.0) {}
  void Add(const SimulationInputs& in, std::span<const LargeIssuer> large, std::uint32_t seed, std::size_t scenario,
           const ImportanceShift* shift, double w) {
    const auto index = static_cast<std::uint64_t>(scenario);
    PhiloxScenario scenarioDraws{seed, index};
    if (shift != nullptr) scenarioDraws.shift = ScenarioComponent(*shift, seed, index);
    scenarioDraws.IssuerShocks(draws.data(), draws.size());
    double three[3];
    scenarioDraws.SystematicDraws(three);
    whole.Add(draws.data(), three, w);
    regimes[RegimeOf(in, large, draws.data(), byDefault)].Add(draws.data(), three, w);
  }
  TailSums whole;
  std::vector<TailSums> regimes;
  bool byDefault = false;

 private:
  std::vector<double> draws;
};

// The tail's (weighted) mean of the normals: the issuers' part projected on
// the first `vectors` of `basis`, the three systematic draws whole.
struct TailMean {
  std::vector<double> issuer;
  std::array<double, 3> systematic{};
};
TailMean MeanOf(const IssuerBasis& basis, std::size_t vectors, const TailSums& sums) {
  const std::size_t n = sums.shocks.size();
  const double count = sums.weight > 0 ? sums.weight : 1;
  TailMean mean{std::vector<double>(n, 0.0)};
  for (std::size_t v = 0; v < vectors; ++v) {
    const std::vector<double>& direction = basis.vectors[v];
    double along = 0;
    for (std::size_t i = 0; i < n; ++i) along += direction[i] * sums.shocks[i];
    const double length = along / count;
    for (std::size_t i = 0; i < n; ++i) mean.issuer[i] += length * direction[i];
  }
  for (std::size_t k = 0; k < 3; ++k) mean.systematic[k] = sums.systematic[k] / count;
  return mean;
}

std::shared_ptr<const ImportanceShift> SingleShift(TailMean mean) {
  return std::make_shared<const ImportanceShift>(
      ImportanceShift::Of(std::move(mean.issuer), mean.systematic, kShiftedShare));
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

// Scales a tail mean by the design's scale and records its issuers' norm
// and systematic part in the design's facts; returns the issuers' squared
// norm, summed in issuer order.
double ScaleAndRecord(TailMean& mean, double scale, ImportanceDesign& design) {
  double squares = 0;
  for (double& m : mean.issuer) {
    m = scale * m;
    squares += m * m;
  }
  for (double& m : mean.systematic) m = scale * m;
  design.issuerNorm = std::sqrt(squares);
  design.systematic = mean.systematic;
  return squares;
}

// The whole tail's mean as one shifted component; with modelOwnShocks the
// large issuers' own shocks at their design points, set from the last
// issuer to the first so that each sees the final shifts of those after it.
std::shared_ptr<const ImportanceShift> OneShift(const SimulationInputs& in, const IssuerBasis& basis,
                                                std::span<const LargeIssuer> large, const TailSums& sums,
                                                const ImportanceDesignOptions& o, ImportanceDesign& design) {
  TailMean mean = MeanOf(basis, basis.vectors.size(), sums);
  if (o.modelOwnShocks) {
    for (auto it = large.rbegin(); it != large.rend(); ++it) {
      mean.issuer[static_cast<std::size_t>(it->issuer)] =
          o.ownShockScale * DesignPointShock(in, it->issuer, it->fallThreshold, mean.issuer);
    }
  }
  ScaleAndRecord(mean, o.scale, design);
  return SingleShift(std::move(mean));
}

// Issuer j's row of the correlation factor from its diagonal on, for its
// components' conditional own shocks.
std::shared_ptr<const std::vector<double>> FactorRowFrom(const SimulationInputs& in, std::int32_t j) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const auto index = static_cast<std::size_t>(j);
  const auto first = in.factor.begin() + static_cast<std::ptrdiff_t>(index * n + index);
  return std::make_shared<const std::vector<double>>(first, first + static_cast<std::ptrdiff_t>(n - index));
}

// The mixture of the regimes (importance_design.hpp): the systematic
// component first, then one per large issuer in ascending order.
std::shared_ptr<const ImportanceShift> RegimeMixture(const SimulationInputs& in, const IssuerBasis& basis,
                                                     std::span<const LargeIssuer> large, const RegimeSums& sums,
                                                     const ImportanceDesignOptions& o, ImportanceDesign& design) {
  const TailSums& systematicRegime = sums.regimes[0].weight > 0 ? sums.regimes[0] : sums.whole;
  TailMean systematic = MeanOf(basis, basis.groupVectors, systematicRegime);
  const double squares = ScaleAndRecord(systematic, o.scale, design);

  // Each regime's component at each of the levels: its systematic move
  // (issuers' direction and the three draws) times the level, a large
  // issuer's own shock at its design point given that move; the regime's
  // share, floored, split evenly between its levels.
  const std::vector<double> levels = o.systematicLevels.empty() ? std::vector<double>{1.0} : o.systematicLevels;
  std::vector<ImportanceComponent> components;
  std::vector<double> shares;
  std::vector<double> along(static_cast<std::size_t>(std::max(in.issuerCount, 0)), 0.0);
  // The large issuer's factor row, shared by its components (so that a
  // scenario's weight sums its rest once).
  std::shared_ptr<const std::vector<double>> ownRow;
  // A large issuer's regime's move along the rest of its row (orthogonal to
  // the systematic direction), added to its components times their level.
  std::vector<double> rowMove(along.size(), 0.0);
  // The mixture's shared moves (each large issuer's row move, when it has
  // one), and the index of the current issuer's among them (none: past the end).
  std::vector<std::vector<double>> moves;
  std::size_t rowMoveIndex = 0;
  const auto addLevels = [&](double length, const std::array<double, 3>& draws, const LargeIssuer* issuer,
                             double threshold, double share) {
    for (const double level : levels) {
      ImportanceComponent component;
      const ComponentWidths& widths = issuer != nullptr ? o.largeIssuerWidths : o.systematicWidths;
      component.width = widths.along;
      component.systematicWidth = widths.draws;
      component.scale = level * length;
      for (std::size_t j = 0; j < 3; ++j) component.systematic[j] = level * draws[j];
      if (issuer != nullptr) {
        for (std::size_t i = 0; i < along.size(); ++i) {
          along[i] = component.scale * systematic.issuer[i];
          if (rowMove[i] != 0) along[i] += level * rowMove[i];
        }
        if (rowMoveIndex < moves.size()) component.moves.emplace_back(rowMoveIndex, level);
      }
      if (issuer != nullptr && o.conditionalOwnShocks) {
        // At the component's mean rest r the shift is ownShockScale times
        // the design point, (T - r) / F(C, C); a rest r' moves it by
        // -slope (r' - r) / F(C, C).
        const std::vector<double>& row = *ownRow;
        const auto own = static_cast<std::size_t>(issuer->issuer);
        double meanRest = 0;
        for (std::size_t j = own + 1; j < along.size(); ++j) meanRest += row[j - own] * along[j];
        component.conditional = {issuer->issuer, ownRow,
                                 o.ownShockScale * (threshold - meanRest) + o.conditionalSlope * meanRest,
                                 o.conditionalSlope};
      } else if (issuer != nullptr) {
        const double own = o.ownShockScale * DesignPointShock(in, issuer->issuer, threshold, along);
        component.offsets.emplace_back(issuer->issuer, own - along[static_cast<std::size_t>(issuer->issuer)]);
      }
      components.push_back(std::move(component));
      shares.push_back(std::max(share, o.shareFloor) / static_cast<double>(levels.size()));
    }
  };
  const auto regimeShare = [&](std::size_t r) {
    return sums.whole.weight > 0 ? sums.regimes[r].weight / sums.whole.weight
                                 : 1.0 / static_cast<double>(sums.regimes.size());
  };
  addLevels(1, systematic.systematic, nullptr, 0, regimeShare(0));
  for (std::size_t r = 1; r < sums.regimes.size(); ++r) {
    const Regime at = RegimeAt(r, o.splitDefaults);
    const LargeIssuer& issuer = large[at.large];
    const double threshold = at.inDefault ? issuer.defaultThreshold : issuer.fallThreshold;
    // A regime the issuer's grade cannot be in: a default threshold at
    // -infinity, or a fall that is already a default.
    if (!std::isfinite(threshold) || (o.splitDefaults && !at.inDefault && !(issuer.defaultThreshold < threshold))) {
      continue;
    }
    const TailSums& regime = sums.regimes[r];
    double length = kSmallRegimeScale;
    std::array<double, 3> draws{};
    for (std::size_t j = 0; j < 3; ++j) draws[j] = kSmallRegimeScale * systematic.systematic[j];
    if (o.largeIssuerSystematicScale >= 0) {
      length = o.largeIssuerSystematicScale;
      for (std::size_t j = 0; j < 3; ++j) draws[j] = length * systematic.systematic[j];
    } else if (regime.EffectiveSize() >= kMinimumRegimeSize && squares > 0) {
      // The regime's mean shocks along the systematic component's direction.
      double dot = 0;
      for (std::size_t i = 0; i < along.size(); ++i) dot += systematic.issuer[i] * regime.shocks[i];
      length = o.scale * (dot / regime.weight / squares);
      for (std::size_t j = 0; j < 3; ++j) draws[j] = o.scale * regime.systematic[j] / regime.weight;
    }
    if (o.conditionalOwnShocks) ownRow = FactorRowFrom(in, issuer.issuer);
    std::fill(rowMove.begin(), rowMove.end(), 0.0);
    if (o.largeIssuerRowScale > 0 && regime.EffectiveSize() >= kMinimumRegimeSize && squares > 0) {
      // The unit direction of sum_{j > C} F(C, j) e_j less its part along
      // the systematic direction, and the regime's mean shocks along it.
      const auto own = static_cast<std::size_t>(issuer.issuer);
      const std::size_t n = along.size();
      const double* row = in.factor.data() + own * n;
      double onSystematic = 0;
      for (std::size_t j = own + 1; j < n; ++j) onSystematic += row[j] * systematic.issuer[j];
      // The issuer's own entry stays 0: its own shock is set on its own.
      double norm = 0;
      for (std::size_t j = 0; j < n; ++j) {
        rowMove[j] = j == own ? 0.0 : (j > own ? row[j] : 0.0) - onSystematic / squares * systematic.issuer[j];
        norm += rowMove[j] * rowMove[j];
      }
      if (norm > 0) {
        norm = std::sqrt(norm);
        double mean = 0;
        for (std::size_t j = 0; j < n; ++j) {
          rowMove[j] /= norm;
          mean += rowMove[j] * regime.shocks[j];
        }
        const double length = o.largeIssuerRowScale * o.scale * mean / regime.weight;
        for (double& m : rowMove) m *= length;
      }
    }
    rowMoveIndex = moves.size();
    if (std::any_of(rowMove.begin(), rowMove.end(), [](double m) { return m != 0; })) moves.push_back(rowMove);
    addLevels(length, draws, &issuer, threshold, regimeShare(r));
    if (design.componentIssuers.empty() || design.componentIssuers.back() != issuer.issuer) {
      design.componentIssuers.push_back(issuer.issuer);
    }
  }
  // The shares scaled to the shifted share.
  double total = 0;
  for (const double share : shares) total += share;
  for (std::size_t k = 0; k < components.size(); ++k) components[k].share = o.shiftedShare * shares[k] / total;
  return std::make_shared<const ImportanceShift>(
      ImportanceShift::Mixture(std::move(systematic.issuer), std::move(components), std::move(moves)));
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

ImportanceDesign DesignImportanceShift(const SimulationInputs& inputs, std::uint32_t seed, Engine engine,
                                       const ImportanceDesignOptions& o) {
  ImportanceDesign design;
  const std::int32_t pilotScenarios = std::min(inputs.parameters.scenarioCount, o.pilotScenarios);
  const std::int32_t refineScenarios =
      o.refinedTailBasisPoints > 0 ? pilotScenarios * kRefiningShare / 10 / kRefiningStages * kRefiningStages : 0;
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
  const auto tail = static_cast<std::size_t>(TailCount(static_cast<std::int64_t>(pnl.size()), o.tailBasisPoints));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(tail), order.end(),
                    [&](std::size_t a, std::size_t b) { return pnl[a] < pnl[b] || (pnl[a] == pnl[b] && a < b); });
  design.pilotTailScenarios = static_cast<std::int64_t>(tail);
  design.ownShockIssuers = OwnShockIssuers(inputs, tail > 0 ? -pnl[order[tail - 1]] : 0);
  const std::vector<LargeIssuer> large = LargeIssuersOf(inputs, design.ownShockIssuers);
  const IssuerBasis basis = IssuerBasisOf(inputs, o.issuerGroups, design.ownShockIssuers);
  const std::size_t regimeCount = RegimeCount(large.size(), o.splitDefaults);
  RegimeSums sums(n, regimeCount, o.splitDefaults);
  for (std::size_t k = 0; k < tail; ++k) sums.Add(inputs, large, plainSeed, order[k], nullptr, 1);
  std::shared_ptr<const ImportanceShift> shift = SingleShift(MeanOf(basis, basis.vectors.size(), sums.whole));

  // The refining stages: each a run under the latest shift, and its
  // weighted tail's normals, where many of its scenarios now fall; the
  // sums pool the tails of every refining stage so far (each an estimate
  // of the same conditional means, so that pooling them halves the noise of
  // the last).
  if (refineScenarios > 0) {
    RegimeSums refined(n, regimeCount, o.splitDefaults);
    for (int stage = 0; stage < kRefiningStages; ++stage) {
      const std::uint32_t refineSeed = seed + static_cast<std::uint32_t>(2 + stage) * kPilotSeedOffset;
      options.seed = refineSeed;
      const SimulationResults refine = SimulatePortfolioWith(
          inputs, PilotParameters(inputs, refineScenarios / kRefiningStages), options, {0, 0}, shift);
      const std::vector<std::size_t> refinedTail = WeightedTail(refine, o.refinedTailBasisPoints);
      design.refinedTailScenarios += static_cast<std::int64_t>(refinedTail.size());
      for (const std::size_t s : refinedTail) {
        refined.Add(inputs, large, refineSeed, s, shift.get(), std::exp(refine.scenarioLogWeight[s]));
      }
      if (refined.whole.weight > 0) shift = SingleShift(MeanOf(basis, basis.vectors.size(), refined.whole));
    }
    if (refined.whole.weight > 0) sums = std::move(refined);
  }
  design.pilotScenarios = pilotScenarios;
  design.shift = o.mixture ? RegimeMixture(inputs, basis, large, sums, o, design)
                           : OneShift(inputs, basis, large, sums.whole, o, design);
  return design;
}

}  // namespace creditsim::analysis
