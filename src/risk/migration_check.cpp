/*
 * Turns the threshold table into grade-to-grade probabilities and sets them beside the frequencies
 * a run realised per current grade. MigrationCheckOf fills the scenario count, the expected
 * probabilities, the issuer-years and the plain frequencies. WeightedMigrationCheckOf starts from
 * that check and replaces only the realised frequencies, so its issuer-years stay unweighted
 * counts.
 */
#include "risk/migration_check.hpp"

#include <vector>

namespace creditsim::analysis {
namespace {

constexpr int kGradeCount = 7;

// T(r, k): the threshold of current grade r for candidate grade k, at flat
// position (k - 1) * 7 + (r - 1) as the portfolio lays the table out.
double Threshold(const std::vector<double>& thresholds, int currentGrade, int candidateGrade) {
  // Both grades are 1-based; current 2 and candidate 3 read index 2 * 7 + 1 = 15.
  return thresholds[static_cast<std::size_t>((candidateGrade - 1) * kGradeCount + (currentGrade - 1))];
}

}  // namespace

GradeMatrix ProbabilitiesFromThresholds(const std::vector<double>& thresholds) {
  GradeMatrix probabilities{};
  for (int r = 1; r <= kGradeCount; ++r) {
    // Each probability is the gap between consecutive thresholds: with T(r, 1) = 0.9 and T(r, 2) =
    // 0.3, grade 1 gets 0.1 and grade 2 gets 0.6.
    double better = 1;  // T(r, 0)
    for (int k = 1; k <= kGradeCount; ++k) {
      const double worse = Threshold(thresholds, r, k);
      probabilities[r - 1][k - 1] = better - worse;
      better = worse;
    }
    // The last threshold left in `better`, T(r, 7), becomes column 7, the default.
    probabilities[r - 1][kGradeCount] = better;
  }
  return probabilities;
}

MigrationCheck MigrationCheckOf(const SimulationInputs& inputs, const MigrationCounts& counts,
                                std::int32_t scenarios) {
  MigrationCheck check;
  check.scenarios = scenarios;
  check.expected = ProbabilitiesFromThresholds(inputs.migrationThreshold);
  for (int r = 0; r < kGradeCount; ++r) {
    // Rows hold eight entries, seven end grades and default; a grade with no issuer-years realises
    // all zeros instead of dividing by zero.
    for (int k = 0; k < 8; ++k) check.issuerYears[r] += counts[r][k];
    for (int k = 0; k < 8; ++k) {
      check.realised[r][k] = check.issuerYears[r] > 0
                                 ? static_cast<double>(counts[r][k]) / static_cast<double>(check.issuerYears[r])
                                 : 0.0;
    }
  }
  return check;
}

MigrationCheck WeightedMigrationCheckOf(const SimulationInputs& inputs, const MigrationCounts& counts,
                                        const WeightedMigrationCounts& weighted, std::int32_t scenarios) {
  MigrationCheck check = MigrationCheckOf(inputs, counts, scenarios);
  for (int r = 0; r < kGradeCount; ++r) {
    double total = 0;
    // Each row is normalised by its own weighted total, so the weights need not sum to the
    // scenario count.
    for (int k = 0; k < 8; ++k) total += weighted[r][k];
    for (int k = 0; k < 8; ++k) check.realised[r][k] = total > 0 ? weighted[r][k] / total : 0.0;
  }
  return check;
}

}  // namespace creditsim::analysis
