// Systematic draws and asset revaluation. Every operation is a separate
// double operation in the written order; the scenario sum runs in ascending
// asset order.
#include "model/revalue_assets.hpp"

#include <cstddef>

#include "model/recovery_rule.hpp"

namespace creditsim {

// Example: a shock of 0.25 gives 1.25 and a shock of -0.25 gives 1 / 1.25 = 0.8, so the result
// stays positive for any finite shock.
double SpreadMultiplierOf(double shock) {
  if (shock >= 0) return 1 + shock;
  return 1 / (1 - shock);
}

// Does the same multiplications as FactorsOfDraws, but takes each normal from the source between
// them.
ScenarioFactors DrawSystematicFactors(const SimulationRun& run, RandomSource& source) {
  ScenarioFactors factors;
  const double spreadShock = NormalDraw(source, kSystematicLow, kSystematicHigh) * run.spreadVolatility;
  factors.spreadMultiplier = SpreadMultiplierOf(spreadShock);
  factors.market1Move = NormalDraw(source, kSystematicLow, kSystematicHigh) * run.market1Volatility;
  factors.market2Move = NormalDraw(source, kSystematicLow, kSystematicHigh) * run.market2Volatility;
  return factors;
}

ScenarioFactors DrawSystematicFactors(const SimulationRun& run, const PhiloxScenario& draws) {
  double z[3];
  draws.SystematicDraws(z);
  return FactorsOfDraws(run, z[0], z[1], z[2]);
}

namespace {

// `recoveryRate(a, kind)` draws the recovery rate of credit asset a; it is
// called in ascending asset order, once per asset of a defaulted issuer.
template <class RecoveryRate>
void RevalueAssetsWith(const SimulationRun& run, std::int32_t s, const ScenarioFactors& factors,
                       RecoveryRate&& recoveryRate) {
  // Refers to scenarioPnl[s], which the caller must have zeroed; every asset that is not skipped
  // adds to it.
  double& total = run.scenarioPnl[s];
  for (std::ptrdiff_t a = 0; a < run.assetCount; ++a) {
    const AssetKind kind = run.assetKind[a];
    double pnl;
    if (kind == kMarketFactor1) {
      pnl = run.assetValue[a] * factors.market1Move;
    } else if (kind == kMarketFactor2) {
      pnl = run.assetValue[a] * factors.market2Move;
    } else {
      const int issuer = run.assetIssuer[a];
      // An inactive issuer's assets get P&L 0, add nothing to the total, keep their assetNewSpread
      // and consume no recovery draw.
      if (run.issuerRating[issuer] == kInactive) {
        run.assetPnl[a] = 0;
        continue;
      }
      const RatingCode grade = run.issuerNewRating[issuer];
      if (grade == kDefault) {
        // Example: rate 0.4, face 100 and value 90 give 40 - 90 = -50; a rate of 1.2 gives 120 -
        // 90 = 30, which is capped at 0.
        pnl = DefaultPnl(recoveryRate(a, kind), run.assetFace[a], run.assetValue[a]);
        run.assetNewSpread[a] = 10000;
      } else {
        // Grades 1..7 plus offsets 0..24 reach columns 1..31, never 0, 8, 16, 24 or 32; for
        // example, kind 10 at grade 3 reads column 11.
        const int column = grade + SpreadClassOffset(kind);
        const double low = run.spreadTable[run.assetTenorLow[a] * kSpreadTableWidth + column];
        const double high = run.spreadTable[run.assetTenorHigh[a] * kSpreadTableWidth + column];
        // Example: low 100, high 200 and weight 0.25 give 125, and a multiplier of 1.25 turns that
        // into 156.25.
        const double newSpread = InterpolatedSpread(low, high, run.assetTenorWeight[a]) * factors.spreadMultiplier;
        run.assetNewSpread[a] = newSpread;
        pnl = RepricingPnl(newSpread, run.assetSpread[a], run.assetDuration[a], run.assetValue[a]);
      }
    }
    run.assetPnl[a] = pnl;
    total = total + pnl;
  }
}

}  // namespace

void RevalueAssets(const SimulationRun& run, std::int32_t s, const ScenarioFactors& factors,
                   RandomSource& source) {
  // Applies the uniform recovery rule, drawing from the source at each default, so every later
  // draw shifts with the number of defaults.
  RevalueAssetsWith(run, s, factors, [&](std::ptrdiff_t, AssetKind kind) {
    const double mean = UsesRecoveryMeanB(kind) ? run.recoveryMeanB : run.recoveryMeanA;
    return NextUniform(source) * (2 * mean);
  });
}

void RevalueAssets(const SimulationRun& run, std::int32_t s, const ScenarioFactors& factors,
                   const PhiloxScenario& draws) {
  // Each recovery uniform is looked up by asset index rather than taken in turn from a sequence.
  const RecoveryRule rule(run);
  RevalueAssetsWith(run, s, factors,
                    [&](std::ptrdiff_t a, AssetKind kind) { return rule.Rate(kind, draws.RecoveryUniform(a)); });
}

}  // namespace creditsim
