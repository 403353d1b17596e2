/*
 * Maps the generator and copula setting names to their enums and back, and checks degrees of
 * freedom and beta recovery moments. ModelOptionsOf turns the analyst's ModelSettings into the
 * ModelOptions the simulation reads.
 */
#include "portfolio/model_settings.hpp"

#include <cmath>

#include "model/simulation_run.hpp"
#include "numerics/beta_shape.hpp"
#include "portfolio/field_values.hpp"

namespace creditsim::analysis {

// Any generator other than kLcg15 is named "philox".
const char* GeneratorName(Generator generator) { return generator == Generator::kLcg15 ? "lcg15" : "philox"; }

std::optional<Generator> GeneratorNamed(const std::string& name) {
  if (name == "philox") return Generator::kPhilox;
  if (name == "lcg15") return Generator::kLcg15;
  return std::nullopt;
}

const char* CopulaName(Copula copula) { return copula == Copula::kStudentT ? "t" : "gaussian"; }

std::optional<Copula> CopulaNamed(const std::string& name) {
  if (name == "gaussian") return Copula::kGaussian;
  if (name == "t") return Copula::kStudentT;
  return std::nullopt;
}

// std::isnormal rejects zero, subnormals, infinities and NaN, but it accepts negative values, so
// `nu > 0` is still needed.
bool ValidDegreesOfFreedom(double nu) { return std::isnormal(nu) && nu > 0 && nu <= kMaxDegreesOfFreedom; }

const char* SeniorityName(int seniority) {
  static const char* const kNames[kSeniorities] = {"senior", "subordinated", "loan", "secured"};
  return seniority >= 0 && seniority < kSeniorities ? kNames[seniority] : "?";
}

// Spread-class offsets 0, 8, 16 and 24 map to seniorities 0 ... 3.
int SeniorityOfKind(std::int16_t kind) { return SpreadClassOffset(kind) / 8; }

std::optional<std::string> RecoveryMomentsProblem(const RecoveryMoments& moments) {
  const double mean = moments.mean, sd = moments.sd;
  // The negated comparison also rejects NaN.
  if (!(mean > 0 && mean < 1)) return "the mean must lie strictly between 0 and 1";
  if (!(sd >= kMinRecoverySd) || !std::isfinite(sd)) {
    return "the standard deviation must be at least " + ShortNumber(kMinRecoverySd) + " (0.1 % of face)";
  }
  // For a mean of 0.4, the standard deviation must stay below sqrt(0.24), which is about 0.49.
  if (!BetaShapeOfMoments(mean, sd)) {
    return "no beta distribution has mean " + ShortNumber(mean) + " and standard deviation " + ShortNumber(sd) +
           ": with that mean it must be below sqrt(mean (1 - mean)) = " + ShortNumber(std::sqrt(mean * (1 - mean)));
  }
  return std::nullopt;
}

ModelOptions ModelOptionsOf(const ModelSettings& settings) {
  ModelOptions options;
  options.generator = settings.generator == Generator::kLcg15 ? GeneratorKind::kLcg15 : GeneratorKind::kPhilox;
  // Degrees of freedom are copied only for the t copula and are otherwise left at the options'
  // default.
  if (settings.copula == Copula::kStudentT) {
    options.copula = CopulaKind::kStudentT;
    options.degreesOfFreedom = settings.degreesOfFreedom;
  }
  options.betaRecoveries = settings.BetaRecoveries();
  for (int seniority = 0; seniority < kSeniorities; ++seniority) {
    // Only seniorities with moments set get a recovery entry; the others keep the default recovery
    // options.
    if (const auto& moments = settings.betaRecovery[seniority]) {
      options.recovery[seniority] = {moments->mean, moments->sd};
    }
  }
  return options;
}

}  // namespace creditsim::analysis
