// The analyst's choices of how a run's scenarios are drawn and modelled,
// beyond what the arrays and scalars of a call say. The library's Simulate
// never sets them: the defaults are the model every host call runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "model/importance_shift.hpp"

namespace creditsim {

// kLcg15: the 15-bit linear congruential generator, one sequence per run
// (numerics/random_source.hpp). kPhilox: the counter-based generator, every
// draw fixed by the seed, its stream, the scenario's index in the whole run
// and its index within the scenario (numerics/philox_stream.hpp).
enum class GeneratorKind : std::uint8_t { kLcg15, kPhilox };

enum class CopulaKind : std::uint8_t { kGaussian, kStudentT };

struct BetaRecoveryMoments {
  double mean = 0;
  double sd = 0;
};

struct ModelOptions {
  GeneratorKind generator = GeneratorKind::kLcg15;  // the library's Simulate: always the defaults
  CopulaKind copula = CopulaKind::kGaussian;
  double degreesOfFreedom = 0;  // t copula only
  bool betaRecoveries = false;  // else the uniform rule with recoveryMeanA/B
  // By spread class: senior, subordinated, loan, secured (SpreadClassOffset / 8).
  std::array<BetaRecoveryMoments, 4> recovery{};
  // Importance sampling (the counter-based generator only): the shift of the
  // independent normals and the share of scenarios drawn shifted; null for
  // plain sampling. Shared, so that a run's shards copy a pointer.
  std::shared_ptr<const ImportanceShift> importance;
};

// What of a model only the counter-based generator can draw: the t copula's
// mixing draws and beta recoveries come from streams of their own, and a
// shifted 15-bit draw has no exact likelihood ratio. Every layer that
// refuses a model the 15-bit generator cannot run asks here.
enum class CounterGeneratorNeed : std::uint8_t { kStudentT, kBetaRecoveries, kImportanceSampling };

// The first of them `model` asks for (with importance sampling when
// `importance`, whether or not its shift is made yet) and its generator
// cannot give; nothing when it can run.
inline std::optional<CounterGeneratorNeed> UnmetGeneratorNeed(const ModelOptions& model, bool importance) {
  if (model.generator == GeneratorKind::kPhilox) return std::nullopt;
  if (model.copula == CopulaKind::kStudentT) return CounterGeneratorNeed::kStudentT;
  if (model.betaRecoveries) return CounterGeneratorNeed::kBetaRecoveries;
  if (importance) return CounterGeneratorNeed::kImportanceSampling;
  return std::nullopt;
}

}  // namespace creditsim
