// The ranks of a distribution-free 95 % interval for a quantile.
//
// Of D independent scenarios, the number B that fall at or below the true
// (1 - a) quantile q is binomial (D, p), p = 1 - a. With the P&Ls sorted
// ascending, x(l) <= q <= x(u) exactly when l <= B <= u - 1, so ranks with
// P(B < l) <= 2.5 % and P(B >= u) <= 2.5 % give an interval that covers q
// with at least 95 % probability, whatever the distribution of the P&L.
#pragma once

#include <cstdint>

namespace creditsim::analysis {

struct RankInterval {
  // The largest rank with P(B < low) <= 2.5 %. 0 when even the worst
  // scenario lies above q too often: the loss interval has no upper end.
  std::int64_t low = 0;
  // The smallest rank with P(B >= high) <= 2.5 %. D + 1 when even the best
  // scenario lies below q too often: the loss interval has no lower end.
  std::int64_t high = 0;
};

// The binomial probabilities are summed exactly (to rounding) over a window
// of twelve standard deviations around the mode, which holds all but a
// negligible part of them; no normal approximation, so the ranks stay right
// when D p is small.
RankInterval OrderStatisticRanks(std::int64_t scenarios, int levelBasisPoints);

}  // namespace creditsim::analysis
