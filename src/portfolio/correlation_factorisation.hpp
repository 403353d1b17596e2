// The one factorisation of a portfolio's correlation matrix, and what a
// full matrix may cost before it is built.
//
// A full N x N matrix (correlation.csv, or the sector model expanded) costs
// 8 N^2 bytes for itself and as much again for its factor, and the
// factorisation takes N^3 / 6 multiply-subtract steps. Both are refused up
// front, from the issuer count alone, before any of that work starts.
// The factorisation itself is the run's: the reader keeps the factor it
// made, and a matrix that is not positive definite is reported at the issuer
// where that factorisation finds no usable pivot, so no second, slower
// factorisation is needed to check it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace creditsim::analysis {

// Beyond this many issuers a full matrix is refused: 3.2 GB for the matrix
// and about two minutes of factorising on one core of a current machine.
inline constexpr std::size_t kMaxFullMatrixIssuers = 20000;

// Why `n` issuers cannot have a full correlation matrix on this machine
// (too many for the time, or the matrix and its factor would not fit in
// physical memory), with its size and the
// factorisation's expected time; nothing when they can.
std::optional<std::string> FullMatrixTooLarge(std::size_t n);

// A factor diagonal at or below this (a pivot below 1e-12) means a matrix
// singular for practical purposes: the factor would amplify rounding beyond
// any meaning.
inline constexpr double kSmallestFactorDiagonal = 1e-6;

// The factor Correl makes of the symmetric N x N `matrix` (row-major), and
// the first issuer in the factorisation's own order (it runs from the last
// issuer to the first) whose diagonal is not usable, when there is one.
struct CorrelationFactor {
  std::shared_ptr<const std::vector<double>> factor;
  std::optional<std::size_t> failedIssuer;
};
CorrelationFactor FactorPortfolioCorrelation(const std::vector<double>& matrix, std::size_t n);

}  // namespace creditsim::analysis
