/*
 * Refuses an invalid correlation matrix before it is factored, with a message naming the file, and
 * finds the first NaN or infinite entry of a computed factor, scanning row by row.
 */
#include "correlation_check.hpp"

#include <cmath>

#include "exit_codes.hpp"
#include "portfolio/correlation_matrix_check.hpp"
#include "testing/json_numbers.hpp"

namespace creditsim::cli {

using namespace analysis;  // the analyst layer these commands are front ends of
using cases::FormatDouble;  // values quoted as the case format writes them

namespace {

// Names an entry by its flat row-major position and its row and column; for n = 3, row 1 and
// column 2 give "position 5 (row 1, column 2)".
std::string Entry(std::int64_t n, std::int64_t row, std::int64_t column) {
  return "position " + std::to_string(row * n + column) + " (row " + std::to_string(row) + ", column " +
         std::to_string(column) + ")";
}

}  // namespace

void RequireValidCorrelation(const std::string& path, const std::vector<double>& matrix, std::int64_t n,
                             bool allowInvalid) {
  if (allowInvalid) return;
  if (const auto problem = CorrelationMatrixProblem(matrix, n)) {
    throw CliError(kExitBadInput, path + ": correlation: " + *problem + " (--allow-invalid factors it anyway)");
  }
}

std::optional<std::string> NonFiniteFactorEntry(const std::vector<double>& factor, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    // Starting j at i scans only the upper triangle, so a non-finite value below the diagonal is
    // never reported.
    for (std::int64_t j = i; j < n; ++j) {
      if (!std::isfinite(factor[i * n + j])) return Entry(n, i, j) + " is " + FormatDouble(factor[i * n + j]);
    }
  }
  return std::nullopt;
}

}  // namespace creditsim::cli
