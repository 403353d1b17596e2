// The generator's sequences, its per-thread state, the jump-ahead and the
// two draw primitives.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "numerics/normal_distribution.hpp"
#include "numerics/random_source.hpp"

namespace creditsim {
namespace {

std::vector<int> FirstValues(RandomSource& source, int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(source.Next());
  return values;
}

TEST(RandomSource, KnownSequences) {
  RandomSource unseeded;
  EXPECT_EQ(FirstValues(unseeded, 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  RandomSource seeded;
  seeded.Seed(1);
  EXPECT_EQ(FirstValues(seeded, 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  seeded.Seed(0);
  EXPECT_EQ(FirstValues(seeded, 5), (std::vector<int>{38, 7719, 21238, 2437, 8855}));
}

TEST(RandomSource, EachThreadHasItsOwnState) {
  ThreadRandomSource().Seed(0);
  ThreadRandomSource().Next();
  std::vector<int> other;
  std::thread([&] { other = FirstValues(ThreadRandomSource(), 3); }).join();
  EXPECT_EQ(other, (std::vector<int>{41, 18467, 6334}));  // a new thread starts at state 1
  EXPECT_EQ(ThreadRandomSource().Next(), 7719);           // this thread's sequence went on undisturbed
}

TEST(RandomSource, AdvanceEqualsStepping) {
  for (std::uint32_t seed : {0u, 1u, 123456789u, 0xFFFFFFFFu}) {
    for (std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 100ull, 65537ull, 1000003ull, (1ull << 32), (1ull << 32) + 5}) {
      RandomSource jumped, stepped;
      jumped.Seed(seed);
      stepped.Seed(seed);
      jumped.Advance(steps);
      for (std::uint64_t i = 0; i < steps % (1ull << 32); ++i) stepped.Next();  // the period is 2^32
      EXPECT_EQ(jumped.State(), stepped.State()) << "seed " << seed << " steps " << steps;
    }
  }
}

TEST(RandomSource, ValuesRepeatAfterTwoToThe31Draws) {
  // The state's top bit never reaches the 15-bit values, so a stream and the
  // same stream 2^31 values later agree value for value, although the two
  // states differ (in bit 31). Half that distance does not repeat.
  for (std::uint32_t seed : {0u, 7u, 200416u, 0xDEADBEEFu}) {
    RandomSource stream, later, halfway;
    stream.Seed(seed);
    later.Seed(seed);
    halfway.Seed(seed);
    later.Advance(kGeneratorPeriod);
    halfway.Advance(kGeneratorPeriod / 2);
    EXPECT_NE(stream.State(), later.State());
    const std::vector<int> values = FirstValues(stream, 4096);
    EXPECT_EQ(FirstValues(later, 4096), values) << "seed " << seed;
    EXPECT_NE(FirstValues(halfway, 4096), values) << "seed " << seed;
  }
}

TEST(RandomSource, CountsTheValuesTakenSinceSeeding) {
  RandomSource source;
  source.Seed(3);
  FirstValues(source, 10);
  source.Advance(1000);
  EXPECT_EQ(source.Drawn(), 1010u);
  RandomSource copy = source;  // a copy goes on counting from where it was
  copy.Next();
  EXPECT_EQ(copy.Drawn(), 1011u);
  source.Seed(3);
  EXPECT_EQ(source.Drawn(), 0u);
}

TEST(RandomSource, DrawPrimitives) {
  RandomSource source;
  source.Seed(0);
  // The first value of seed 0 is 38: the uniform 38/32768 exactly.
  EXPECT_EQ(NextUniform(source), 38.0 / 32768.0);
  // Find a state whose next value is 0 and check both clamps take effect.
  RandomSource zero;
  for (std::uint32_t seed = 0;; ++seed) {
    zero.Seed(seed);
    if (zero.Next() == 0) {
      zero.Seed(seed);
      break;
    }
  }
  RandomSource copy = zero;
  EXPECT_EQ(NormalDraw(zero, kIssuerShockLow, kIssuerShockHigh), InverseNormal(0.00001));
  EXPECT_EQ(NormalDraw(copy, kSystematicLow, kSystematicHigh), InverseNormal(0.000001));
  EXPECT_NEAR(InverseNormal(0.000001), -4.7534, 1e-4);
}

}  // namespace
}  // namespace creditsim
