#include "risk/order_statistic_ranks.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace creditsim::analysis {
namespace {

constexpr double kMissEachSide = 0.025;

}  // namespace

RankInterval OrderStatisticRanks(std::int64_t scenarios, int levelBasisPoints) {
  RankInterval ranks{0, scenarios + 1};
  if (scenarios <= 0) return ranks;
  const double n = static_cast<double>(scenarios);
  const double p = (10000 - levelBasisPoints) / 10000.0;
  const double odds = p / (1 - p);
  const std::int64_t mode = std::min(scenarios, static_cast<std::int64_t>(std::floor((n + 1) * p)));
  const auto reach = static_cast<std::int64_t>(std::ceil(12 * std::sqrt(n * p * (1 - p)))) + 32;
  const std::int64_t first = std::max<std::int64_t>(0, mode - reach);
  const std::int64_t last = std::min(scenarios, mode + reach);

  // P(B = k) relative to P(B = mode), by the ratio of neighbouring terms;
  // the window's sum normalises them.
  std::vector<double> weight(static_cast<std::size_t>(last - first + 1));
  const auto at = [&](std::int64_t k) -> double& { return weight[static_cast<std::size_t>(k - first)]; };
  at(mode) = 1;
  for (std::int64_t k = mode; k < last; ++k) {
    at(k + 1) = at(k) * ((n - static_cast<double>(k)) / static_cast<double>(k + 1) * odds);
  }
  for (std::int64_t k = mode; k > first; --k) {
    at(k - 1) = at(k) * (static_cast<double>(k) / (n - static_cast<double>(k) + 1) / odds);
  }
  double total = 0;
  for (double w : weight) total += w;

  // below = P(B <= k - 1) as k runs up the window; ranks under the window
  // have P(B < k) all but zero, so the low rank is at least `first`.
  ranks.low = first;
  double below = 0;
  bool highFound = false;
  for (std::int64_t k = first; k <= last + 1 && !highFound; ++k) {
    if (below <= kMissEachSide * total) ranks.low = k;
    if (below >= (1 - kMissEachSide) * total) {
      ranks.high = k;
      highFound = true;
    }
    if (k <= last) below += at(k);
  }
  return ranks;
}

}  // namespace creditsim::analysis
