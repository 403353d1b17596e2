// The draws of one scenario under the counter-based generator: each is
// fixed by the run's seed, the scenario's index in the whole run and what
// it is for (numerics/philox_stream.hpp), so an engine may take them in any
// order, on any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "model/importance_shift.hpp"
#include "model/model_options.hpp"
#include "numerics/philox_stream.hpp"

namespace creditsim {

struct PhiloxScenario {
  std::uint32_t seed = 0;
  std::uint64_t scenario = 0;  // in the whole run (SimulationRun::firstScenario + s)
  // The shift of the importance mixture's component this scenario takes
  // (model/importance_shift.hpp), else null.
  const ImportanceComponent* shift = nullptr;

  // The N issuer shocks, issuer i from index i, in a shifted scenario
  // widened and shifted after the quantile (ShiftIssuerNormals).
  void IssuerShocks(double* shocks, std::size_t issuers) const {
    PhiloxNormals(seed, PhiloxStream::kIssuerShock, scenario, 0, issuers, shocks);
    if (shift != nullptr) ShiftIssuerNormals(*shift, shocks, issuers);
  }
  // The spread shock, market factor 1 and market factor 2, in that order,
  // widened and shifted as the issuer shocks are.
  void SystematicDraws(double* draws) const {
    PhiloxNormals(seed, PhiloxStream::kSystematic, scenario, 0, 3, draws);
    if (shift != nullptr) ShiftSystematicNormals(*shift, draws);
  }
  // IssuerShocks and SystematicDraws from this scenario's normals drawn
  // beforehand (PhiloxScenarioBatch): the same values.
  void IssuerShocksFrom(const double* normals, double* shocks, std::size_t issuers) const {
    std::copy_n(normals, issuers, shocks);
    if (shift != nullptr) ShiftIssuerNormals(*shift, shocks, issuers);
  }
  void SystematicDrawsFrom(const double* normals, double* draws) const {
    std::copy_n(normals, 3, draws);
    if (shift != nullptr) ShiftSystematicNormals(*shift, draws);
  }
  // The recovery uniform of credit asset `asset` (the uniform rule's, and
  // the one the beta quantile of beta recoveries inverts).
  double RecoveryUniform(std::int64_t asset) const {
    return PhiloxUniform(seed, PhiloxStream::kRecovery, scenario, RecoveryDrawIndex(asset));
  }
  // RecoveryUniform of the credit assets whose RecoveryDrawIndex are
  // drawIndices[0 .. count - 1], worked out beforehand, into out.
  void RecoveryUniformsAt(const std::uint64_t* drawIndices, std::size_t count, double* out) const {
    PhiloxUniformsAt(seed, PhiloxStream::kRecovery, scenario, drawIndices, count, out);
  }
  static std::uint64_t RecoveryDrawIndex(std::int64_t asset) {
    return static_cast<std::uint64_t>(asset) * kRecoveryDrawsPerAsset;
  }
  // The uniform of the t copula's chi-square mixing draw (draw 0 of the
  // mixing stream).
  double MixingUniform() const { return PhiloxUniform(seed, PhiloxStream::kMixing, scenario, 0); }
};

}  // namespace creditsim

namespace creditsim {

// The draws of scenario `scenario` (in the whole run) of a run keyed by
// `seed` with the run's model options: shifted when the run samples by
// importance and the scenario takes one of the shifted components.
inline PhiloxScenario PhiloxScenarioOf(std::uint32_t seed, std::uint64_t scenario, const ModelOptions& model) {
  PhiloxScenario draws{seed, scenario};
  if (model.importance != nullptr) draws.shift = ScenarioComponent(*model.importance, seed, scenario);
  return draws;
}

}  // namespace creditsim
