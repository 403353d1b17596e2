/*
 * Validates a caller-supplied n x n correlation matrix in four passes: finite entries, then the
 * unit diagonal, then symmetry, then factorisation. Each pass returns at its first failure, so the
 * factorisation only runs on a finite, symmetric matrix with a unit diagonal. m must hold at least
 * n * n values; nothing here checks that.
 */
#include "portfolio/correlation_matrix_check.hpp"

#include <cmath>

#include "creditsim/portfolio.hpp"
#include "risk/json_numbers.hpp"

namespace creditsim::analysis {
namespace {

// The same allowance as correlation.csv of a portfolio: values that went
// through a decimal export may differ in the last digits.
constexpr double kTolerance = 1e-9;

// For n = 3, row 1 and column 2, this gives "position 5 (row 1, column 2)".
std::string Entry(std::int64_t n, std::int64_t row, std::int64_t column) {
  return "position " + std::to_string(row * n + column) + " (row " + std::to_string(row) + ", column " +
         std::to_string(column) + ")";
}

}  // namespace

std::optional<std::string> CorrelationMatrixProblem(const std::vector<double>& m, std::int64_t n) {
  for (std::int64_t r = 0; r < n; ++r) {
    for (std::int64_t c = 0; c < n; ++c) {
      if (!std::isfinite(m[r * n + c])) {
        return "row " + std::to_string(r) + ": " + Entry(n, r, c) + " is " + FormatDouble(m[r * n + c]);
      }
    }
  }
  for (std::int64_t r = 0; r < n; ++r) {
    // Unlike correlation.csv, the diagonal here allows the same 1e-9 tolerance as the symmetry
    // test.
    if (std::fabs(m[r * n + r] - 1) > kTolerance) {
      return "row " + std::to_string(r) + ": the diagonal entry is " + FormatDouble(m[r * n + r]) + ", not 1";
    }
  }
  for (std::int64_t r = 0; r < n; ++r) {
    for (std::int64_t c = r + 1; c < n; ++c) {
      if (std::fabs(m[r * n + c] - m[c * n + r]) > kTolerance) {
        return "row " + std::to_string(r) + ": not symmetric: " + Entry(n, r, c) + " is " + FormatDouble(m[r * n + c]) +
               " but " + Entry(n, c, r) + " is " + FormatDouble(m[c * n + r]);
      }
    }
  }
  // The factorisation runs from the last issuer to the first, so the row named is the first
  // failing one in that order, which may not be the lowest-numbered one.
  if (const auto row = FirstNonPositivePivot(m, static_cast<std::size_t>(n))) {
    return "row " + std::to_string(*row) + ": not positive definite: the factorisation finds no positive pivot there";
  }
  return std::nullopt;
}

}  // namespace creditsim::analysis
