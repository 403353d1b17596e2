/*
 * Works out, for one confidence level, each asset's ES contribution and marginal VaR from the tail
 * store, or ES contributions alone from per-asset sums, and picks the level whose contributions
 * the report ranks. ComputeContributions first asks FilledSlots how much of the store the run
 * filled and gives up on the level when that is fewer than its m tail scenarios.
 * ContributionsFromSums trusts its caller's m and always marks the result available. HeadlineLevel
 * then searches the finished results by a fixed order of preference.
 */
#include "risk/contributions.hpp"

#include <cmath>
#include <limits>

#include "risk/risk_measures.hpp"

namespace creditsim::analysis {

std::int32_t FilledSlots(std::span<const double> tailPnl) {
  std::int32_t filled = 0;
  // The count stops at the first +inf, because slots fill from the front; a store with no +inf
  // returns its full size.
  while (filled < static_cast<std::int32_t>(tailPnl.size()) &&
         tailPnl[static_cast<std::size_t>(filled)] != std::numeric_limits<double>::infinity()) {
    ++filled;
  }
  return filled;
}

LevelContributions ComputeContributions(const TailView& tail, std::int64_t scenarios, int levelBasisPoints,
                                        double portfolioVar) {
  LevelContributions result;
  result.levelBasisPoints = levelBasisPoints;
  result.tailCount = TailCount(scenarios, levelBasisPoints);
  const std::int64_t m = result.tailCount;
  const auto assets = static_cast<std::size_t>(tail.assets);
  // With m = 50 and 40 filled slots the level is unavailable, and both vectors stay empty, so
  // callers must test `available` before indexing them.
  result.available = m <= FilledSlots(tail.tailPnl);
  if (!result.available) return result;

  result.expectedShortfall.assign(assets, 0.0);
  result.marginalVar.assign(assets, std::nullopt);
  for (std::size_t a = 0; a < assets; ++a) {
    double sum = 0;
    // Slot i of asset a sits at i * M + a. The sum is negated after averaging, so a loss gives a
    // positive contribution: P&Ls of -30 and -10 with m = 2 give 20.
    for (std::int64_t i = 0; i < m; ++i) sum += tail.tailAssetPnl[static_cast<std::size_t>(i) * assets + a];
    result.expectedShortfall[a] = -(sum / static_cast<double>(m));
    result.expectedShortfallTotal += result.expectedShortfall[a];
    // Slot m - 1 of the asset's rest column is read as the m-th lowest rest-of-portfolio P&L. +inf
    // there leaves marginal VaR empty. Otherwise VaR 100 and rest -80 give 100 - 80 = 20.
    const double rest = tail.tailRestPnl[static_cast<std::size_t>(m - 1) * assets + a];
    if (rest != std::numeric_limits<double>::infinity()) result.marginalVar[a] = portfolioVar - (-rest);
  }
  return result;
}

LevelContributions ContributionsFromSums(std::span<const double> assetSums, int levelBasisPoints,
                                         std::int64_t tailCount) {
  LevelContributions result;
  result.levelBasisPoints = levelBasisPoints;
  result.tailCount = tailCount;
  result.available = true;
  result.expectedShortfall.assign(assetSums.size(), 0.0);
  result.marginalVar.assign(assetSums.size(), std::nullopt);
  for (std::size_t a = 0; a < assetSums.size(); ++a) {
    result.expectedShortfall[a] = -(assetSums[a] / static_cast<double>(tailCount));
    result.expectedShortfallTotal += result.expectedShortfall[a];
  }
  return result;
}

// The outer loop runs over the preference order, not over the vector, so 99 % wins wherever it is
// stored. The returned value is an index into `contributions`.
std::optional<std::size_t> HeadlineLevel(const std::vector<LevelContributions>& contributions) {
  // 99 % is the level analysts rank contributors at; 99.9 % and then 95 %
  // stand in when it has no contributions.
  for (int level : {9900, 9990, 9500}) {
    for (std::size_t i = 0; i < contributions.size(); ++i) {
      if (contributions[i].levelBasisPoints == level && contributions[i].available) return i;
    }
  }
  return std::nullopt;
}

}  // namespace creditsim::analysis
