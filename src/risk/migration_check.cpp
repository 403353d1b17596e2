#include "risk/migration_check.hpp"

#include <vector>

#include "risk/migration_replay.hpp"

namespace creditsim::analysis {
namespace {

constexpr int kGradeCount = 7;

// T(r, k): the threshold of current grade r for candidate grade k, at flat
// position (k - 1) * 7 + (r - 1) as the portfolio lays the table out.
double Threshold(const std::vector<double>& thresholds, int currentGrade, int candidateGrade) {
  return thresholds[static_cast<std::size_t>((candidateGrade - 1) * kGradeCount + (currentGrade - 1))];
}

}  // namespace

GradeMatrix ProbabilitiesFromThresholds(const std::vector<double>& thresholds) {
  GradeMatrix probabilities{};
  for (int r = 1; r <= kGradeCount; ++r) {
    double better = 1;  // T(r, 0)
    for (int k = 1; k <= kGradeCount; ++k) {
      const double worse = Threshold(thresholds, r, k);
      probabilities[r - 1][k - 1] = better - worse;
      better = worse;
    }
    probabilities[r - 1][kGradeCount] = better;
  }
  return probabilities;
}

MigrationCheck CheckMigration(const SimulationInputs& inputs, std::uint32_t seed, std::int32_t scenarios) {
  std::array<std::array<std::int64_t, 8>, 7> counts{};
  ReplayMigrations(inputs, seed, scenarios, [&](std::span<const std::int16_t> newRating) {
    for (std::size_t i = 0; i < newRating.size(); ++i) {
      const int from = inputs.issuerRating[i];
      if (from >= 1 && from <= kGradeCount) ++counts[from - 1][newRating[i] - 1];
    }
  });
  MigrationCheck check;
  check.scenarios = scenarios;
  check.expected = ProbabilitiesFromThresholds(inputs.migrationThreshold);
  for (int r = 0; r < 7; ++r) {
    for (int k = 0; k < 8; ++k) check.issuerYears[r] += counts[r][k];
    for (int k = 0; k < 8; ++k) {
      check.realised[r][k] = check.issuerYears[r] > 0 ? static_cast<double>(counts[r][k]) / static_cast<double>(check.issuerYears[r]) : 0.0;
    }
  }
  return check;
}

}  // namespace creditsim::analysis
