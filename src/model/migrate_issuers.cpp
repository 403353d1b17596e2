// Issuer migration: independent shocks first, then Z = U * e summed in
// ascending column order, then the first-match threshold rule.
#include "model/migrate_issuers.hpp"

#include <cstddef>

#include "model/shock_percentile.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/t_copula_mixing.hpp"

namespace creditsim {

RatingCode NewRating(const double* migrationThreshold, RatingCode current, double percentile) {
  if (current == kInactive) return kInactive;
  for (int k = 1; k <= kGradeCount; ++k) {
    if (MigrationThreshold(migrationThreshold, current, k) < percentile) return static_cast<RatingCode>(k);
  }
  return kDefault;
}

namespace {

// Correlation and ratings of the issuer shocks in run.issuerShock. Under
// the t copula every correlated shock is divided by the scenario's
// `divisor` and rated by the Student t distribution function.
void CorrelateAndRate(const SimulationRun& run, double divisor = 1) {
  const std::ptrdiff_t n = run.issuerCount;
  const bool t = run.model.copula == CopulaKind::kStudentT;
  const ShockPercentile percentile = ShockPercentileOf(run.model);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double* row = run.factor + i * n;
    double z = 0;
    for (std::ptrdiff_t j = i; j < n; ++j) {
      const double product = row[j] * run.issuerShock[j];
      z = z + product;
    }
    run.issuerPercentile[i] = t ? percentile(z / divisor) : NormalCdf(z);
  }
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    run.issuerNewRating[i] = NewRating(run.migrationThreshold, run.issuerRating[i], run.issuerPercentile[i]);
  }
}

}  // namespace

void MigrateIssuers(const SimulationRun& run, RandomSource& source) {
  const std::ptrdiff_t n = run.issuerCount;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    run.issuerShock[i] = NormalDraw(source, kIssuerShockLow, kIssuerShockHigh);
  }
  CorrelateAndRate(run);
}

void MigrateIssuers(const SimulationRun& run, const PhiloxScenario& draws) {
  draws.IssuerShocks(run.issuerShock, static_cast<std::size_t>(run.issuerCount));
  if (run.model.copula == CopulaKind::kStudentT) {
    CorrelateAndRate(run, TMixingDivisor(run.model.degreesOfFreedom, draws.MixingUniform()));
  } else {
    CorrelateAndRate(run);
  }
}

}  // namespace creditsim
