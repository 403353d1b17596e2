// Second and third stages of a scenario: the systematic draws and the
// revaluation of every asset.
#pragma once

#include <cstdint>

#include "model/philox_scenario.hpp"
#include "model/simulation_run.hpp"
#include "numerics/random_source.hpp"

namespace creditsim {

struct ScenarioFactors {
  double spreadMultiplier = 1;
  double market1Move = 0;
  double market2Move = 0;
};

// Takes exactly three values: the spread shock, then market 1, then market 2.
ScenarioFactors DrawSystematicFactors(const SimulationRun& run, RandomSource& source);

// The same from the counter-based generator's systematic draws.
ScenarioFactors DrawSystematicFactors(const SimulationRun& run, const PhiloxScenario& draws);

// The spread multiplier of a spread shock a: 1 + a for a >= 0, 1 / (1 - a)
// otherwise, so that -a gives the reciprocal of +a.
double SpreadMultiplierOf(double shock);

// The scenario's systematic values from its three standard normal draws
// (spread, market 1, market 2): each times its volatility.
inline ScenarioFactors FactorsOfDraws(const SimulationRun& run, double spreadDraw, double market1Draw,
                                      double market2Draw) {
  ScenarioFactors factors;
  const double spreadShock = spreadDraw * run.spreadVolatility;
  factors.spreadMultiplier = SpreadMultiplierOf(spreadShock);
  factors.market1Move = market1Draw * run.market1Volatility;
  factors.market2Move = market2Draw * run.market2Volatility;
  return factors;
}

// Writes assetPnl (and assetNewSpread for repriced and defaulted credit
// assets) and sums scenarioPnl[s] in ascending asset order. Takes one value
// per credit asset whose issuer defaulted, in asset order.
void RevalueAssets(const SimulationRun& run, std::int32_t s, const ScenarioFactors& factors,
                   RandomSource& source);

// The same with the counter-based generator's recovery draws of `draws`.
void RevalueAssets(const SimulationRun& run, std::int32_t s, const ScenarioFactors& factors,
                   const PhiloxScenario& draws);

// Value change of a credit asset repriced at `newSpread`, floored at the loss
// of its whole value. Inline: both engines call it once per asset.
inline double RepricingPnl(double newSpread, double spread, double duration, double value) {
  double d = newSpread - spread;
  d = d / -100.0;
  d = d * duration;
  d = d / 100.0;
  d = d * value;
  if (d < -value) d = -value;
  return d;
}

// Value change on default with recovery `rate` of face, capped at 0.
inline double DefaultPnl(double rate, double face, double value) {
  double pnl = rate * face;
  pnl = pnl - value;
  if (pnl > 0) pnl = 0;
  return pnl;
}

// Interpolated spread between two tenor rows, before the multiplier.
inline double InterpolatedSpread(double low, double high, double weight) {
  const double step = (high - low) * weight;
  return low + step;
}

}  // namespace creditsim
