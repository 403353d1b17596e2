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

// Throws CliError (exit 2) "PATH: correlation: <problem>" when `matrix` has
// a problem (analysis::CorrelationMatrixProblem), unless `allowInvalid`.
void RequireValidCorrelation(const std::string& path, const std::vector<double>& matrix, std::int64_t n,
                             bool allowInvalid);

// The first position of the N x N factor that Simulate reads (row i, column
// j >= i) holding NaN or an infinity, described for a warning; nothing when
// every such entry is finite.
std::optional<std::string> NonFiniteFactorEntry(const std::vector<double>& factor, std::int64_t n);

}  // namespace creditsim::cli
