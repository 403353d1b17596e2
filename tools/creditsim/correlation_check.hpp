// What `creditsim correl` and `creditsim simulate` ask of a correlation
// matrix before they factor it. The library's Correl factors whatever it is
// given (a matrix that is not positive definite yields NaN, and NaN issuers
// default in every scenario); the program refuses such a matrix instead,
// unless --allow-invalid asks for the library's plain result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace creditsim::cli {

// Why the n x n `matrix` (row r is the run of n values from position r * n)
// is not a correlation matrix that can be factored, naming the first row
// that fails: a non-finite entry, a diagonal entry other than 1, a pair of
// mirrored entries that differ, or no positive pivot. Nothing when it is
// symmetric positive definite with a unit diagonal.
std::optional<std::string> CorrelationMatrixProblem(const std::vector<double>& matrix, std::int64_t n);

// Throws CliError (exit 2) "PATH: correlation: <problem>" when `matrix` has
// a problem, unless `allowInvalid`.
void RequireValidCorrelation(const std::string& path, const std::vector<double>& matrix, std::int64_t n,
                             bool allowInvalid);

// The first position of the N x N factor that Simulate reads (row i, column
// j >= i) holding NaN or an infinity, described for a warning; nothing when
// every such entry is finite.
std::optional<std::string> NonFiniteFactorEntry(const std::vector<double>& factor, std::int64_t n);

}  // namespace creditsim::cli
