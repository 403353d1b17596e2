/*
 * Finds the large issuers that can fall two grades, with their fall and default thresholds read
 * from the migration table. It sorts a scenario's independent shocks into a regime by recomputing
 * each large issuer's correlated shock from its factor row, and solves for the own shock that puts
 * an issuer's correlated shock at a target. Row j of the factor is read only from column j onward,
 * so the diagonal entry alone scales the issuer's own shock.
 */
#include "risk/importance_regimes.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "model/simulation_run.hpp"
#include "numerics/normal_distribution.hpp"
#include "risk/importance_design.hpp"

namespace creditsim::analysis {

std::vector<LargeIssuer> LargeIssuersOf(const SimulationInputs& in, std::span<const std::int32_t> issuers) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const std::vector<double> exposure = LossesGivenDefault(in);
  std::vector<LargeIssuer> large;
  for (const std::int32_t i : issuers) {
    const auto index = static_cast<std::size_t>(i);
    const int grade = in.issuerRating[index];
    // Skips inactive issuers and those whose diagonal is zero, negative or NaN, since
    // DesignPointShock divides by that entry.
    if (grade == kInactive || !(in.factor[index * n + index] > 0)) continue;
    // Where grade + 1 passes kGradeCount the candidate is capped at kGradeCount, the same
    // candidate the default threshold reads.
    const double fall = MigrationThreshold(in.migrationThreshold.data(), grade, std::min(grade + 1, kGradeCount));
    // Only a probability strictly inside (0, 1) gives a finite InverseNormal; an issuer that never
    // or always falls gets no regime.
    if (!(fall > 0 && fall < 1)) continue;
    const double pd = MigrationThreshold(in.migrationThreshold.data(), grade, kGradeCount);
    // A zero default probability gives -infinity, so RegimeOf counts no shock as a default for
    // that issuer.
    const double defaultThreshold = pd > 0 ? InverseNormal(pd) : -std::numeric_limits<double>::infinity();
    large.push_back({i, InverseNormal(fall), defaultThreshold, exposure[index]});
  }
  return large;
}

// Example: 3 large issuers give 4 regimes, or 7 when split by default.
std::size_t RegimeCount(std::size_t largeIssuers, bool byDefault) { return 1 + largeIssuers * (byDefault ? 2 : 1); }

Regime RegimeAt(std::size_t r, bool byDefault) {
  // Example: r = 4 split by default gives large issuer (4 - 1) / 2 = 1, in default because (4 - 1)
  // % 2 = 1.
  return byDefault ? Regime{(r - 1) / 2, (r - 1) % 2 == 1} : Regime{r - 1, false};
}

std::size_t RegimeOf(const SimulationInputs& in, std::span<const LargeIssuer> large, const double* shocks,
                     bool byDefault) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  std::size_t regime = 0;
  std::size_t fallen = 0;  // 1 + the index of the largest fallen issuer so far
  for (std::size_t k = 0; k < large.size(); ++k) {
    const auto j = static_cast<std::size_t>(large[k].issuer);
    const double* row = in.factor.data() + j * n;
    double z = 0;
    // Z_j = sum over c >= j of F(j, c) e_c, the Gaussian correlated shock without the t divisor.
    for (std::size_t c = j; c < n; ++c) z += row[c] * shocks[c];
    // A later issuer replaces the current one only with a strictly larger loss given default, so
    // on ties the first in the list keeps the regime.
    if (z <= large[k].fallThreshold &&
        (fallen == 0 || large[k].lossGivenDefault > large[fallen - 1].lossGivenDefault)) {
      fallen = k + 1;
      regime = byDefault ? 1 + 2 * k + (z <= large[k].defaultThreshold ? 1 : 0) : 1 + k;
    }
  }
  return regime;
}

double DesignPointShock(const SimulationInputs& in, std::int32_t j, double target,
                        std::span<const double> issuerShift) {
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const auto index = static_cast<std::size_t>(j);
  const double* row = in.factor.data() + index * n;
  double others = 0;
  // Only columns after the diagonal are summed, so issuerShift[index] itself is never read.
  for (std::size_t c = index + 1; c < n; ++c) others += row[c] * issuerShift[c];
  // Example: target -2, others -0.5 and diagonal 0.5 give (-2 + 0.5) / 0.5 = -3.
  return (target - others) / row[index];
}

}  // namespace creditsim::analysis
