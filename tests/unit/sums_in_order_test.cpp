// Interleaved chains of additions against one chain at a time, on values
// where any change of order shows: large cancellations, -0.0, NaN, infinity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/sums_in_order.hpp"
#include "support/bit_equal.hpp"

namespace creditsim {
namespace {

// Each count from 1 to 6 runs SumsInOrder on that many rows at once, and its sums must match the
// rows summed one at a time by SumInOrder, compared with BitEqual.
TEST(SumsInOrder, InterleavedChainsEqualOneChainAtATime) {
  std::mt19937_64 random(3);
  // Row 0 draws only from the first three specials (-0.0, 1e300, -1e300), so it never holds
  // infinity or NaN; the other rows can hold all five.
  const double specials[] = {-0.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  for (int count = 1; count <= 6; ++count) {
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(count));
    std::vector<const double*> pointers;
    for (int r = 0; r < count; ++r) {
      for (int i = 0; i < 257; ++i) {
        // A uniform value in (-1, 1) scaled by 2^0 to 2^79 makes neighbouring terms differ by up
        // to 79 binary orders, so any change in the order of the additions changes the rounding.
        const double x = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random), static_cast<int>(random() % 80));
        // About one value in fifty becomes a special.
        rows[r].push_back(random() % 50 == 0 ? specials[random() % (r == 0 ? 3 : 5)] : x);
      }
      pointers.push_back(rows[r].data());
    }
    std::vector<double> together(static_cast<std::size_t>(count)), alone;
    SumsInOrder(pointers.data(), count, 257, together.data());
    for (const auto& row : rows) alone.push_back(SumInOrder(row.data(), 257));
    EXPECT_TRUE(testing::BitEqual(together, alone)) << count << " rows";
  }
}

}  // namespace
}  // namespace creditsim
