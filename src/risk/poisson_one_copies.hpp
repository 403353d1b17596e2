// How many copies of a scenario a bootstrap resample takes: a Poisson(1)
// count by inversion of a raw 64-bit draw. thresholds[k] is P(X <= k) * 2^64
// and a draw counts the thresholds at or below it; counts stop at
// kMostCopies, beyond which the probability is below 1e-13.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace creditsim::analysis {

inline constexpr int kMostCopies = 16;
using PoissonTable = std::array<std::uint64_t, kMostCopies>;

inline const PoissonTable& PoissonThresholds() {
  static const PoissonTable thresholds = [] {
    PoissonTable table{};
    double probability = std::exp(-1.0);
    double cumulative = 0;
    for (int k = 0; k < kMostCopies; ++k) {
      cumulative += probability;
      probability /= k + 1;
      table[static_cast<std::size_t>(k)] = cumulative < 1 ? static_cast<std::uint64_t>(std::ldexp(cumulative, 64))
                                                          : std::numeric_limits<std::uint64_t>::max();
    }
    return table;
  }();
  return thresholds;
}

// The first four comparisons without branches (the count is 0, 1, 2 or 3
// in 98 % of draws, which a branch would mispredict half the time).
inline int PoissonOneCopies(std::uint64_t draw, const PoissonTable& t = PoissonThresholds()) {
  int copies = int{draw >= t[0]} + int{draw >= t[1]} + int{draw >= t[2]} + int{draw >= t[3]};
  while (copies < kMostCopies && draw >= t[static_cast<std::size_t>(copies)]) ++copies;
  return copies;
}

}  // namespace creditsim::analysis
