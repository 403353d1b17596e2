// The normal functions: region boundaries, reference values, exact values,
// and the round trip over every 15-bit uniform the generator can produce.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numerics/normal_distribution.hpp"

namespace creditsim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NormalDistribution, ExactValuesAtTheCentre) {
  EXPECT_EQ(InverseNormal(0.5), 0.0);
  EXPECT_EQ(NormalCdf(0.0), 0.5);
  EXPECT_EQ(NormalCdf(-0.0), 0.5);
  EXPECT_EQ(NormalCdf(10.0), 1.0);
  EXPECT_EQ(NormalCdf(-39.0), 0.0);
  EXPECT_EQ(NormalCdf(-INFINITY), 0.0);
  EXPECT_EQ(NormalCdf(INFINITY), 1.0);
}

struct ReferenceValue {
  const char* name;
  double (*function)(double);
  double argument;
  double expected;
  double tolerance;
};

TEST(NormalDistribution, ReferenceValues) {
  const ReferenceValue cases[] = {
      {"InverseNormal(0.00001)", InverseNormal, 0.00001, -4.26489079532, 1e-11},
      {"InverseNormal(0.975)", InverseNormal, 0.975, 1.95996398612, 1e-11},
      {"InverseNormal(32767/32768)", InverseNormal, 32767.0 / 32768.0, 4.00877259307, 1e-11},
      {"InverseNormal(0.000001)", InverseNormal, 0.000001, -4.7534, 1e-4},
      {"NormalCdf(0.5)", NormalCdf, 0.5, 0.691462461274, 1e-12},
      {"NormalCdf(1)", NormalCdf, 1.0, 0.841344746208, 1e-12},
      {"NormalCdf(-6)", NormalCdf, -6.0, 9.86587644194e-10, 1e-20},
      {"NormalCdf(-10)", NormalCdf, -10.0, 7.6e-24, 0.1e-24},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.function(c.argument), c.expected, c.tolerance) << c.name;
  }
}

// Where one formula hands over to the next, each side must still be about
// as accurate as the formulas are (a few parts in 1e9), against references
// computed independently in high precision. The exact bits are pinned by
// the conformance cases.
TEST(NormalDistribution, InverseNormalRegionBoundaries) {
  const double low = 0.02425, high = 0.97575;
  const struct {
    double p, reference;
  } cases[] = {
      {low, -1.9729610513118845},
      {std::nextafter(low, 0.0), -1.9729610513118845},
      {high, 1.9729610513118847},
      {std::nextafter(high, 1.0), 1.9729610513118867},
  };
  for (const auto& c : cases) EXPECT_NEAR(InverseNormal(c.p), c.reference, 2.5e-9) << c.p;
  EXPECT_NEAR(InverseNormal(std::nextafter(low, 0.0)), InverseNormal(low), 5e-9);
  EXPECT_NEAR(InverseNormal(std::nextafter(high, 1.0)), InverseNormal(high), 5e-9);
}

TEST(NormalDistribution, NormalCdfRegionBoundaries) {
  const double central = 0.66291260625, middle = 5.65685424;
  EXPECT_NEAR(NormalCdf(central), 0.7463067362527308, 1e-15);
  EXPECT_NEAR(NormalCdf(-central), 0.2536932637472692, 1e-15);
  EXPECT_NEAR(NormalCdf(-middle) / 7.708629376300803e-09, 1.0, 3e-9);
  // Just above the bound the middle formula gives about 1.7e-10 more.
  EXPECT_NEAR(NormalCdf(std::nextafter(central, 1.0)) - NormalCdf(central), 1.7e-10, 0.2e-10);
  // The middle and far formulas join closely at the middle bound.
  EXPECT_NEAR(NormalCdf(-middle) / NormalCdf(-std::nextafter(middle, 10.0)), 1.0, 1e-6);
}

TEST(NormalDistribution, NaNPropagates) {
  EXPECT_TRUE(std::isnan(InverseNormal(kNaN)));
  EXPECT_TRUE(std::isnan(NormalCdf(kNaN)));
  EXPECT_TRUE(std::isnan(InverseNormal(0.0)));
  EXPECT_TRUE(std::isnan(InverseNormal(1.0)));
  EXPECT_TRUE(std::isnan(InverseNormal(-0.5)));
}

TEST(NormalDistribution, RoundTripOverEveryUniform) {
  double worst = 0;
  for (int k = 1; k <= 32767; ++k) {
    const double p = k / 32768.0;
    worst = std::max(worst, std::fabs(NormalCdf(InverseNormal(p)) - p));
  }
  EXPECT_LT(worst, 5e-10);
}

TEST(NormalDistribution, SymmetryOfTheCdf) {
  for (double x : {0.1, 0.66, 1.0, 2.5, 5.0, 7.0}) {
    EXPECT_NEAR(NormalCdf(x) + NormalCdf(-x), 1.0, 1e-15) << x;
  }
}

}  // namespace
}  // namespace creditsim
