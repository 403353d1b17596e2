#include "risk/tail_scenario_index.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "risk/contributions.hpp"

namespace creditsim::analysis {

std::vector<std::int64_t> TailScenarioIndices(const SimulationResults& results) {
  const auto filled = static_cast<std::size_t>(FilledSlots(results.tailPnl));
  // The slots' P&L bits, sorted, each with the slots that hold it in rank
  // order.
  std::vector<std::pair<std::uint64_t, std::size_t>> slots(filled);
  for (std::size_t k = 0; k < filled; ++k) slots[k] = {std::bit_cast<std::uint64_t>(results.tailPnl[k]), k};
  std::sort(slots.begin(), slots.end());

  // Every scenario whose P&L a slot holds, latest first: one pass over the
  // run, each P&L looked up among at most the tail's count of values.
  std::vector<std::vector<std::int64_t>> matches(filled);  // by position in `slots` of the bits' first slot
  for (std::size_t s = results.scenarioPnl.size(); s-- > 0;) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(results.scenarioPnl[s]);
    const auto first = std::lower_bound(slots.begin(), slots.end(), std::pair<std::uint64_t, std::size_t>{bits, 0});
    if (first == slots.end() || first->first != bits) continue;
    matches[static_cast<std::size_t>(first - slots.begin())].push_back(static_cast<std::int64_t>(s));
  }

  std::vector<std::int64_t> indices(filled, -1);
  for (std::size_t from = 0; from < filled;) {
    std::size_t to = from;
    while (to < filled && slots[to].first == slots[from].first) ++to;
    // Slots of equal P&L, in rank order, take that P&L's scenarios latest
    // first; the store keeps no more of them than it saw.
    const std::vector<std::int64_t>& scenarios = matches[from];
    for (std::size_t j = from; j < to && j - from < scenarios.size(); ++j) {
      indices[slots[j].second] = scenarios[j - from];
    }
    from = to;
  }
  return indices;
}

}  // namespace creditsim::analysis
