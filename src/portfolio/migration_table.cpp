/*
 * Reads a one-year migration input into the flat 49-entry threshold table the simulation uses,
 * either from a transition matrix or from the thresholds directly. Both readers take rows from
 * ReadCsvTable and share RowGrade and its `seen` array, so each current grade is taken once. Each
 * cell then goes through Probability. Problems are collected in InputProblems rather than thrown,
 * and a bad cell reads as 0. The transition reader first checks the whole table for a
 * percent/probability mix-up, and its rows must then be turned into thresholds by
 * ThresholdsFromTransition. Missing grades are reported only when a read added no other problem.
 */
#include "portfolio/migration_table.hpp"

#include <cmath>
#include <optional>

#include "portfolio/csv_table.hpp"
#include "portfolio/field_values.hpp"

namespace creditsim::analysis {
namespace {

// Column c of a row is field c, so kTransitionColumnNames[c].name names the cell in messages;
// entry 0 holds the current grade.
constexpr std::array<CsvColumn, 9> kTransitionColumnNames = {
    {{"from", true}, {"AAA", true}, {"AA", true}, {"A", true}, {"BBB", true}, {"BB", true}, {"B", true},
     {"CCC", true}, {"D", true}}};
// Same layout without D, since the thresholds T(r, k) exist only for k = AAA ... CCC.
constexpr std::array<CsvColumn, 8> kThresholdColumnNames = {
    {{"from", true}, {"AAA", true}, {"AA", true}, {"A", true}, {"BBB", true}, {"BB", true}, {"B", true},
     {"CCC", true}}};

// The current grade a row stands for, once each; nothing when the row is bad.
std::optional<int> RowGrade(const CsvRow& row, std::array<bool, kGrades + 1>& seen, const std::string& path,
                            InputProblems& problems) {
  // A grade that parses but lies beyond CCC (above 7) is rejected, since rows exist only for
  // current grades.
  const auto grade = ParseGradeOrDefault(row.fields[0]);
  if (!grade || *grade > kGrades) {
    problems.Add(path, row.line, "'" + row.fields[0] + "' is not a current grade (AAA ... CCC or 1 ... 7)");
    return std::nullopt;
  }
  // The first row for a grade wins; a later duplicate is reported and skipped without touching the
  // stored values.
  if (seen[*grade]) {
    problems.Add(path, row.line, std::string("duplicate row for grade ") + RatingName(*grade));
    return std::nullopt;
  }
  seen[*grade] = true;
  return grade;
}

// The value of column `c`, scaled, in [0, 1]; records a problem otherwise.
std::optional<double> Probability(const CsvRow& row, std::size_t c, double divisor, const char* column,
                                  const std::string& path, InputProblems& problems) {
  const auto value = ParseNumber(row.fields[c]);
  // The range is checked after scaling, so in percent 100.5 fails and 100 passes; negative values
  // fail in both units.
  if (!value || *value < 0 || *value / divisor > 1) {
    problems.Add(path, row.line, std::string("column ") + column + ": '" + row.fields[c] +
                                     "' is not a probability" + (divisor == 100 ? " in percent (0 ... 100)" : " (0 ... 1)"));
    return std::nullopt;
  }
  // For example, "12.5" read in percent gives 0.125.
  return *value / divisor;
}

// The rating rule picks the best grade whose threshold lies below the
// issuer's percentile, which cuts [0, 1] into one piece per outcome only
// when a row does not increase from AAA to CCC: T(r, k) is the chance of
// ending worse than grade k. A row that rises would give the grades between
// a negative probability and send issuers past them.
void CheckThresholdOrder(const std::array<double, 49>& thresholds, int grade, std::size_t line,
                         const std::string& path, InputProblems& problems) {
  // Thresholds sit column by column: T(r, k) is at (k - 1) * 7 + (r - 1), so grade A (3) at k = 2
  // is index 9.
  const auto at = [&](int k) { return thresholds[(k - 1) * kGrades + (grade - 1)]; };
  for (int k = 2; k <= kGrades; ++k) {
    if (at(k) > at(k - 1)) {
      problems.Add(path, line, std::string("the row of ") + RatingName(grade) + " must not increase from AAA to CCC (" +
                                   "each value is the probability of ending worse than its grade), but " +
                                   RatingName(k) + " " + ShortNumber(at(k)) + " > " + RatingName(k - 1) + " " +
                                   ShortNumber(at(k - 1)));
      // Only the first rise in a row is reported.
      return;
    }
  }
}

void ReportMissingGrades(const std::array<bool, kGrades + 1>& seen, const std::string& path, InputProblems& problems) {
  for (int grade = 1; grade <= kGrades; ++grade) {
    if (!seen[grade]) problems.Add(path, 0, std::string("no row for grade ") + RatingName(grade));
  }
}

// Percentages read as probabilities fail on nearly every cell, and
// probabilities read as percentages on every row's sum: when the rows sum
// to the other unit's total and none to this one's, that is the one
// problem, said once with the setting to change.
std::optional<std::string> UnitMismatch(const std::vector<CsvRow>& rows, bool inPercent) {
  // "Near" means within 5 % of the total: in percent mode a row summing to 1.02 is near 1 and far
  // from 100, so it counts toward a mismatch.
  const auto near = [](double sum, double total) { return std::fabs(sum - total) <= 0.05 * total; };
  bool nearStated = false, nearOther = false;
  for (const CsvRow& row : rows) {
    double sum = 0;
    bool numbers = true;
    for (std::size_t c = 1; c <= kTransitionColumns && numbers; ++c) {
      const auto value = ParseNumber(row.fields[c]);
      numbers = value.has_value();
      sum = sum + value.value_or(0);
    }
    // Rows with a non-numeric cell are left to the per-cell checks and do not vote either way.
    if (!numbers) continue;
    nearStated = nearStated || near(sum, inPercent ? 100 : 1);
    nearOther = nearOther || near(sum, inPercent ? 1 : 100);
  }
  // Any row near the stated unit's total rules out a mismatch, so a table of mixed rows is checked
  // cell by cell instead.
  if (nearStated || !nearOther) return std::nullopt;
  return inPercent ? std::string("the rows sum to about 1, so the values look like probabilities, but they are read "
                                 "as percentages ([migration] unit \"percent\", also the default): set [migration] "
                                 "unit = \"probability\" in the settings")
                   : std::string("the rows sum to about 100, so the values look like percentages, but [migration] "
                                 "unit is \"probability\": set unit = \"percent\" in the settings");
}

}  // namespace

// Each row's thresholds are summed from default upwards. With p = (0.9, 0.05, 0.02, 0.01, 0.01,
// 0.005, 0.003, 0.002) for AAA ... CCC, D, the values are T(7) = 0.002, T(6) = 0.005, T(5) = 0.01,
// and so on up to T(1) = 0.1. The AAA probability p[0] is never added. `rows` must hold at least 7
// entries, since they are indexed without a check.
std::array<double, 49> ThresholdsFromTransition(const std::vector<TransitionRow>& rows) {
  std::array<double, 49> thresholds{};
  for (int r = 1; r <= kGrades; ++r) {
    const TransitionRow& p = rows[r - 1];
    double worse = p[kGrades];  // default
    for (int k = kGrades; k >= 1; --k) {
      thresholds[(k - 1) * kGrades + (r - 1)] = worse;
      if (k > 1) worse = worse + p[k - 1];
    }
  }
  return thresholds;
}

std::vector<TransitionRow> ReadTransitionMatrix(const InputFile& file, bool inPercent, double tolerance,
                                                InputProblems& problems) {
  const std::string& path = file.name;
  // Grades without a valid row stay all zero in the returned rows.
  std::vector<TransitionRow> rows(kGrades);
  std::array<bool, kGrades + 1> seen{};
  const double divisor = inPercent ? 100 : 1;
  // This count is taken before the read so that missing grades are reported only when this file
  // added no other problem, rather than on top of rows already rejected.
  const std::size_t earlierProblems = problems.Count();
  const std::vector<CsvRow> table = ReadCsvTable(file, kTransitionColumnNames, problems);
  // A unit mix-up is reported once and the all-zero rows are returned, instead of a problem for
  // nearly every cell.
  if (const auto mismatch = UnitMismatch(table, inPercent)) {
    problems.Add(path, 0, *mismatch);
    return rows;
  }
  for (const CsvRow& row : table) {
    const auto grade = RowGrade(row, seen, path, problems);
    if (!grade) continue;
    TransitionRow& probabilities = rows[*grade - 1];
    bool valid = true;
    double sum = 0;
    for (std::size_t c = 1; c <= kTransitionColumns; ++c) {
      const auto p = Probability(row, c, divisor, kTransitionColumnNames[c].name, path, problems);
      valid = valid && p.has_value();
      // A bad cell is stored as 0 and its row is kept, but `valid` skips the sum check so the row
      // is not reported twice.
      probabilities[c - 1] = p.value_or(0);
      sum = sum + probabilities[c - 1];
    }
    // The tolerance is in probability units and is shown in the file's unit. For example, reading
    // in percent with tolerance 0.001, a row summing to 0.99 is reported as summing to 99 %, not
    // 100 within 0.1.
    if (valid && std::fabs(sum - 1) > tolerance) {
      problems.Add(path, row.line, std::string("the row of ") + RatingName(*grade) + " sums to " +
                                       ShortNumber(sum * divisor) + (inPercent ? " %" : "") +
                                       ", not " + (inPercent ? "100" : "1") + " within " +
                                       ShortNumber(tolerance * divisor));
    }
  }
  if (problems.Count() == earlierProblems) ReportMissingGrades(seen, path, problems);
  return rows;
}

std::array<double, 49> ReadThresholdTable(const InputFile& file, InputProblems& problems) {
  const std::string& path = file.name;
  std::array<double, 49> thresholds{};
  std::array<bool, kGrades + 1> seen{};
  const std::size_t earlierProblems = problems.Count();
  // Thresholds are always probabilities, so the divisor passed to Probability is 1.
  for (const CsvRow& row : ReadCsvTable(file, kThresholdColumnNames, problems)) {
    const auto grade = RowGrade(row, seen, path, problems);
    if (!grade) continue;
    bool valid = true;
    for (int k = 1; k <= kGrades; ++k) {
      const auto t = Probability(row, k, 1, kThresholdColumnNames[k].name, path, problems);
      valid = valid && t.has_value();
      thresholds[(k - 1) * kGrades + (*grade - 1)] = t.value_or(0);
    }
    // The order check runs only when all seven cells parsed, so zeros standing in for bad cells do
    // not raise a second problem.
    if (valid) CheckThresholdOrder(thresholds, *grade, row.line, path, problems);
  }
  if (problems.Count() == earlierProblems) ReportMissingGrades(seen, path, problems);
  return thresholds;
}

}  // namespace creditsim::analysis
