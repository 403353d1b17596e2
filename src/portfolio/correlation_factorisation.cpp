#include "portfolio/correlation_factorisation.hpp"

#include <cmath>

#include "creditsim/creditsim.hpp"
#include "creditsim/portfolio.hpp"
#include "portfolio/input_file.hpp"
#include "portfolio/run_memory.hpp"

namespace creditsim::analysis {
namespace {

// Multiply-subtract steps a second of the blocked factorisation on one core
// (measured on an AVX2 machine at N = 2000: 1.2e10); the estimate in the
// refusal is only as good as this figure.
constexpr double kFactorStepsPerSecond = 1.2e10;

// N x N arrays a run holds at once: the matrix and its factor, which the
// run's arrays share with the portfolio.
constexpr double kMatrixCopies = 2;

std::string DescribeSeconds(double seconds) {
  if (seconds < 120) return "about " + std::to_string(static_cast<long long>(std::ceil(seconds))) + " s";
  if (seconds < 7200) return "about " + std::to_string(static_cast<long long>(std::round(seconds / 60))) + " minutes";
  return "about " + std::to_string(static_cast<long long>(std::round(seconds / 3600))) + " hours";
}

}  // namespace

std::optional<std::string> FullMatrixTooLarge(std::size_t n) {
  const double issuers = static_cast<double>(n);
  const double matrixBytes = issuers * issuers * sizeof(double);
  const double seconds = issuers * issuers * issuers / 6 / kFactorStepsPerSecond;
  const std::string cost = std::to_string(n) + " issuers need a full correlation matrix of " +
                           DescribeBytes(matrixBytes) + ", whose factorisation takes " + DescribeSeconds(seconds) +
                           " on one core";
  if (n > kMaxFullMatrixIssuers) {
    return cost + "; a full matrix takes at most " + std::to_string(kMaxFullMatrixIssuers) + " issuers";
  }
  const double memory = static_cast<double>(PhysicalMemory());
  if (memory > 0 && kMatrixCopies * matrixBytes > memory) {
    return cost + "; with its factor that is " + DescribeBytes(kMatrixCopies * matrixBytes) + ", " +
           "more than this machine's memory (" + DescribeBytes(memory) + ")";
  }
  return std::nullopt;
}

CorrelationFactor FactorPortfolioCorrelation(const std::vector<double>& matrix, std::size_t n) {
  auto factor = std::make_shared<std::vector<double>>(matrix.size(), 0.0);
  // Correl reads the lower triangle of the host view, which is the row-major
  // upper triangle of a symmetric matrix: the same numbers either way.
  Correl(static_cast<std::int32_t>(n), matrix, *factor);
  CorrelationFactor result{std::move(factor), std::nullopt};
  const std::vector<double>& f = *result.factor;
  for (std::size_t j = n; j-- > 0;) {
    if (!(f[j * n + j] > kSmallestFactorDiagonal)) {
      result.failedIssuer = j;
      break;
    }
  }
  return result;
}

std::optional<std::size_t> FirstNonPositivePivot(const std::vector<double>& matrix, std::size_t n) {
  return FactorPortfolioCorrelation(matrix, n).failedIssuer;
}

}  // namespace creditsim::analysis
