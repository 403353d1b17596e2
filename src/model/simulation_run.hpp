// The record of one Simulate call: counts, scalars and the element blocks of
// the 25 host arrays, shared by the driver and every stage.
#pragma once

#include <cstdint>

#include "creditsim/simulation_arrays.hpp"
#include "model/model_options.hpp"

namespace creditsim {

// Rating codes: 0 inactive, 1..7 grades (1 best), 8 default.
using RatingCode = std::int16_t;
inline constexpr RatingCode kInactive = 0;
inline constexpr RatingCode kDefault = 8;
inline constexpr int kGradeCount = 7;

// Asset kinds 33 and 34 are market-factor assets; all others are credit.
using AssetKind = std::int16_t;
inline constexpr AssetKind kMarketFactor1 = 33;
inline constexpr AssetKind kMarketFactor2 = 34;

// A tenor row of the spread table holds 33 columns (0, 8, 16, 24 and 32 are
// never read).
inline constexpr int kSpreadTableWidth = 33;

class ScenarioObserver;

struct SimulationRun {
  std::int32_t issuerCount = 0;  // N
  std::int32_t assetCount = 0;   // M

  // The seven scalars (scenarioCount is D, tailSize K) and a pointer to the
  // element block of each array (inputs const), as the table of the arrays
  // in creditsim/simulation_arrays.hpp names and types them.
#define CREDITSIM_RUN_SCALAR(name, type) type name = 0;
#define CREDITSIM_RUN_ARRAY(name, element, direction, length) \
  ArrayElement<element, ArrayDirection::direction>* name = nullptr;
  CREDITSIM_SIMULATION_SCALARS(CREDITSIM_RUN_SCALAR)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_RUN_ARRAY)
#undef CREDITSIM_RUN_ARRAY
#undef CREDITSIM_RUN_SCALAR

  // Sees every completed scenario (model/scenario_observer.hpp); null for
  // the calls of the public entry points.
  ScenarioObserver* observer = nullptr;

  // Where each scenario's importance log-weight goes, by its index in this
  // run as scenarioPnl (model/importance_shift.hpp; 0 for a plain
  // scenario); null when nobody asked. Unlike an observer it lets every
  // engine compute scenarios out of order and on other threads.
  double* scenarioLogWeight = nullptr;

  // How the scenarios are drawn and modelled; the defaults for the calls of
  // the public entry points.
  ModelOptions model;

  // Index of this run's scenario 0 in the whole run: 0 for a run of its
  // own, the scenarios of the shards before it for a shard. The
  // counter-based generator draws scenario s from counter firstScenario + s,
  // so that shards draw what one sequence would.
  std::int64_t firstScenario = 0;
};

inline bool IsMarketFactorAsset(AssetKind kind) {
  return kind == kMarketFactor1 || kind == kMarketFactor2;
}

// Column offset of a credit asset's spread class in a spread-table row.
inline int SpreadClassOffset(AssetKind kind) {
  if (kind >= 24) return 24;
  if (kind >= 16) return 16;
  if (kind >= 8) return 8;
  return 0;
}

// Kinds 22 and above recover with the second mean (kinds 22 and 23 price in
// the 16 class but recover like the 24 class).
inline bool UsesRecoveryMeanB(AssetKind kind) { return kind > 21; }

// T(r, k): migration threshold of current grade r for candidate grade k.
inline double MigrationThreshold(const double* thresholds, int currentGrade, int candidateGrade) {
  return thresholds[(candidateGrade - 1) * kGradeCount + (currentGrade - 1)];
}

}  // namespace creditsim
