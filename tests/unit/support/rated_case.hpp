// A small case of rated issuers for the tests of the model's options: a
// transition matrix of the kind the sample uses, equicorrelated issuers and
// credit (and market) assets of face and value 1.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/host_case.hpp"

namespace creditsim::testing {

// A one-year transition matrix (in probabilities) of the kind the sample
// uses; row r - 1 is grade r, columns AAA ... CCC, D.
inline constexpr double kTransition[7][8] = {
    {0.9081, 0.0833, 0.0068, 0.0006, 0.0012, 0, 0, 0},
    {0.0070, 0.9065, 0.0779, 0.0064, 0.0006, 0.0014, 0.0002, 0},
    {0.0009, 0.0227, 0.9105, 0.0552, 0.0074, 0.0026, 0.0001, 0.0006},
    {0.0002, 0.0033, 0.0595, 0.8693, 0.0530, 0.0117, 0.0012, 0.0018},
    {0.0003, 0.0014, 0.0067, 0.0773, 0.8053, 0.0884, 0.0100, 0.0106},
    {0, 0.0011, 0.0024, 0.0043, 0.0648, 0.8346, 0.0407, 0.0520},
    {0.0022, 0, 0.0022, 0.0130, 0.0238, 0.1124, 0.6486, 0.1979},
};

// T(r, k) summed from default upwards, as the portfolio reader does.
inline std::vector<double> Thresholds() {
  std::vector<double> t(49);
  for (int r = 1; r <= 7; ++r) {
    double sum = kTransition[r - 1][7];
    t[6 * 7 + (r - 1)] = sum;
    for (int k = 6; k >= 1; --k) {
      sum = sum + kTransition[r - 1][k];
      t[(k - 1) * 7 + (r - 1)] = sum;
    }
  }
  return t;
}

// N issuers with ratings `rating`, equicorrelated by rho, each holding the
// credit assets of `kinds` (face and value 1, so that a default's P&L is its
// recovery rate less 1), on one tenor row.
inline cases::HostCase MakeCase(const std::vector<std::int16_t>& rating, double rho,
                                const std::vector<std::int16_t>& kinds, std::int32_t scenarios) {
  cases::HostCase c;
  const int N = static_cast<int>(rating.size());
  auto& factor = c.Doubles("factor");
  factor.assign(static_cast<std::size_t>(N) * N, 0.0);
  // The factor of the equicorrelation matrix: Z(i) = sqrt(rho) e(N-1) + sqrt(1 - rho) e(i) for i < N - 1.
  for (int i = 0; i < N; ++i) {
    factor[static_cast<std::size_t>(i) * N + N - 1] = i == N - 1 ? 1 : std::sqrt(rho);
    if (i < N - 1) factor[static_cast<std::size_t>(i) * N + i] = std::sqrt(1 - rho);
  }
  c.Ints("issuerRating") = rating;
  c.Doubles("migrationThreshold") = Thresholds();
  for (int i = 0; i < N; ++i) {
    for (std::int16_t kind : kinds) {
      c.Ints("assetKind").push_back(kind);
      c.Ints("assetIssuer").push_back(static_cast<std::int16_t>(i));
      c.Ints("assetTenorLow").push_back(0);
      c.Ints("assetTenorHigh").push_back(0);
      c.Doubles("assetFace").push_back(1);
      c.Doubles("assetValue").push_back(1);
      c.Doubles("assetSpread").push_back(100);
      c.Doubles("assetTenorWeight").push_back(0);
      c.Doubles("assetDuration").push_back(3);
    }
  }
  const std::size_t M = c.Ints("assetKind").size();
  c.Doubles("spreadTable").assign(33, 150);
  c.Doubles("assetNewSpread").assign(M, 0);
  c.Doubles("assetPnl").assign(M, 0);
  c.Doubles("assetRestPnl").assign(M, 0);
  c.Doubles("issuerPercentile").assign(N, 0);
  c.Doubles("issuerShock").assign(N, 0);
  c.Ints("issuerNewRating").assign(N, 0);
  c.Doubles("scenarioPnl").assign(static_cast<std::size_t>(scenarios), 0);
  c.scenarioCount = scenarios;
  c.tailSize = 4;
  for (const char* tail : {"tailPnl", "tailMultiplier"}) c.Doubles(tail).assign(4, 0);
  c.Doubles("tailAssetPnl").assign(4 * M, 0);
  c.Doubles("tailRestPnl").assign(4 * M, 0);
  c.Ints("tailRating").assign(4 * static_cast<std::size_t>(N), 0);
  c.spreadVolatility = 0.25;
  c.market1Volatility = 0.2;
  c.recoveryMeanA = 0.45;
  c.recoveryMeanB = 0.55;
  c.seed = 20240611;
  return c;
}

}  // namespace creditsim::testing
