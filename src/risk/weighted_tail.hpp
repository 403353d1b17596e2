// The scenarios an importance-sampled run's ES at a level averages over,
// as weighted_risk.hpp defines it: the losses from the largest down (ties
// in scenario order), each scenario with its weight w while their sum stays
// below D p; the scenario at which it reaches D p (the VaR scenario) enters
// with the rest, D p less the sum before it. Any quantity summed over these
// scenarios with these weights and divided by D p is its share of ES: the
// portfolio's P&L gives minus ES itself, each position's P&L minus its ES
// contribution, so the contributions add up to the weighted ES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace creditsim::analysis {

// Every scenario's weight exp(log-weight) and loss -P&L, and the scenarios
// from the largest loss down (ties in scenario order): the ordering every
// weighted estimator walks.
struct WeightedLosses {
  std::vector<double> weight, loss;  // by scenario
  std::vector<std::size_t> order;    // largest loss first
};
WeightedLosses SortWeightedLosses(std::span<const double> pnl, std::span<const double> logWeights);

struct WeightedTail {
  int levelBasisPoints = 0;
  double target = 0;  // D p
  // (scenario, its weight in the tail), by scenario index.
  std::vector<std::pair<std::int64_t, double>> members;
  std::optional<double> WeightOf(std::int64_t scenario) const;
};

// Each level's tail from the run's P&Ls and log-weights (D of each, in
// scenario order).
std::vector<WeightedTail> WeightedTails(std::span<const double> pnl, std::span<const double> logWeights,
                                        std::span<const int> levelsBasisPoints);

// The loss at the first scenario, from the largest loss down, whose
// cumulative weight reaches `target` (the smallest loss when none does):
// `sortedPnl` ascending, `sortedWeight` beside it. The weighted quantile
// weighted_risk.hpp gives VaR by.
struct WeightedRank {
  double loss = 0;
  std::int64_t rank = 0;  // 1 for the largest loss
};
WeightedRank WeightedQuantileOfSorted(std::span<const double> sortedPnl, std::span<const double> sortedWeight,
                                      double target);

}  // namespace creditsim::analysis
