// What a correlation matrix must be before Correl factors it, for every
// front end that takes one directly (the program's `correl` and `simulate`,
// the Python package's `correl`). The library's Correl factors whatever it
// is given (a matrix that is not positive definite yields NaN, and NaN
// issuers default in every scenario); the front ends refuse such a matrix
// unless asked for the library's plain result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace creditsim::analysis {

// Why the n x n `matrix` (row r is the run of n values from position r * n)
// is not a correlation matrix that can be factored, naming the first row
// that fails: a non-finite entry, a diagonal entry other than 1, a pair of
// mirrored entries that differ by more than 1e-9, or no positive pivot.
// Nothing when it is symmetric positive definite with a unit diagonal.
std::optional<std::string> CorrelationMatrixProblem(const std::vector<double>& matrix, std::int64_t n);

}  // namespace creditsim::analysis
