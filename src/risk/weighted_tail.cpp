/*
 * Builds the loss order every weighted estimator walks and, for each level, the scenarios ES
 * averages over with their weight in it. These are stored sorted by scenario index, so WeightOf
 * finds one by binary search. WeightedQuantileOfSorted gives the same quantile from a copy already
 * sorted by P&L.
 */
#include "risk/weighted_tail.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace creditsim::analysis {

std::optional<double> WeightedTail::WeightOf(std::int64_t scenario) const {
  const auto at =
      std::lower_bound(members.begin(), members.end(), scenario,
                       [](const std::pair<std::int64_t, double>& m, std::int64_t s) { return m.first < s; });
  // Scenarios outside the tail give nullopt.
  if (at == members.end() || at->first != scenario) return std::nullopt;
  return at->second;
}

WeightedLosses SortWeightedLosses(std::span<const double> pnl, std::span<const double> logWeights) {
  const std::size_t count = pnl.size();
  WeightedLosses sorted{std::vector<double>(count), std::vector<double>(count), std::vector<std::size_t>(count)};
  for (std::size_t s = 0; s < count; ++s) {
    sorted.weight[s] = std::exp(logWeights[s]);
    sorted.loss[s] = -pnl[s];
  }
  std::iota(sorted.order.begin(), sorted.order.end(), 0);
  const std::vector<double>& loss = sorted.loss;
  std::stable_sort(sorted.order.begin(), sorted.order.end(),
                   [&](std::size_t a, std::size_t b) { return loss[a] > loss[b]; });
  return sorted;
}

std::vector<WeightedTail> WeightedTails(std::span<const double> pnl, std::span<const double> logWeights,
                                        std::span<const int> levelsBasisPoints) {
  std::vector<WeightedTail> tails;
  const std::size_t count = pnl.size();
  if (count == 0) return tails;
  const auto scenarios = static_cast<double>(count);
  const WeightedLosses sorted = SortWeightedLosses(pnl, logWeights);
  const std::vector<double>& weight = sorted.weight;
  for (const int level : levelsBasisPoints) {
    WeightedTail tail;
    tail.levelBasisPoints = level;
    // D p as the weighted ES computes it: exact when whole.
    tail.target = scenarios * static_cast<double>(10000 - level) / 10000;
    double cumulative = 0;
    bool reached = false;
    for (const std::size_t s : sorted.order) {
      const auto index = static_cast<std::int64_t>(s);
      if (cumulative + weight[s] >= tail.target) {
        // The VaR scenario enters with only the rest of the target: with target 10 and 9.4 summed
        // before a weight of 2, it enters with 0.6.
        tail.members.emplace_back(index, tail.target - cumulative);
        reached = true;
        break;
      }
      cumulative = cumulative + weight[s];
      tail.members.emplace_back(index, weight[s]);
    }
    // Weights that never reach D p: the estimator takes the smallest loss
    // (the last scenario) for VaR and gives it the rest as well.
    if (!reached) tail.members.back().second += tail.target - cumulative;
    // WeightOf's lower_bound needs this order by scenario index. The members' weights sum to
    // target.
    std::sort(tail.members.begin(), tail.members.end());
    tails.push_back(std::move(tail));
  }
  return tails;
}

WeightedRank WeightedQuantileOfSorted(std::span<const double> sortedPnl, std::span<const double> sortedWeight,
                                      double target) {
  double cumulative = 0;
  std::int64_t rank = 0;
  for (std::size_t i = 0; i < sortedPnl.size(); ++i) {
    ++rank;
    cumulative = cumulative + sortedWeight[i];
    if (cumulative >= target) return {-sortedPnl[i], rank};
  }
  // When no scenario reaches target, the loss is the smallest and rank ends at the scenario count.
  return {-sortedPnl.back(), rank};
}

}  // namespace creditsim::analysis
