// The distribution functions of the t copula and the beta recoveries
// against closed forms and against values computed independently in
// 50-digit arithmetic, and their quantiles by the round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "creditsim/portfolio.hpp"
#include "numerics/beta_shape.hpp"
#include "numerics/incomplete_beta.hpp"
#include "numerics/incomplete_gamma.hpp"
#include "numerics/student_t_distribution.hpp"
#include "numerics/t_copula_mixing.hpp"

namespace creditsim {
namespace {

// |got / expected - 1|, the measure of every tail below.
double RelativeError(double got, double expected) { return std::fabs(got / expected - 1); }

TEST(StudentT, ClosedFormsOfOneAndTwoDegrees) {
  // nu = 1 is the Cauchy distribution, nu = 2 has 1/2 + t / (2 sqrt(2 + t^2)).
  for (double t : {-1e6, -300.0, -20.0, -3.0, -1.0, -0.25, -1e-9}) {
    const double cauchy = std::atan(-1 / t) / M_PI;  // = 1/2 + atan(t)/pi without cancellation for t < 0
    EXPECT_LT(RelativeError(StudentTCdf(t, 1), cauchy), 1e-14) << t;
    const double two = 0.5 * (1 + t / std::sqrt(2 + t * t));
    const double twoTail = 1 / (std::sqrt(2 + t * t) * (std::sqrt(2 + t * t) - t));  // the same, rearranged
    EXPECT_LT(RelativeError(StudentTCdf(t, 2), t < -1 ? twoTail : two), 1e-14) << t;
  }
}

TEST(StudentT, ReferenceValues) {
  const struct {
    double t, nu, expected, tolerance;
  } cases[] = {
      {-2.5, 2.5, 0.052284981539077693627, 1e-14},
      {-6, 4, 0.0019412685234802552102, 1e-14},
      {-40, 4, 1.1670081613006342976e-6, 1e-14},
      {-0.3, 29.5, 0.38314050038432339306, 1e-14},
      {-8, 29.5, 3.5390511962689191694e-9, 1e-13},
      {1.2, 10, 0.8711018496378471465, 4e-15},
      {-4, 1e4, 3.189933441156981553e-5, 1e-12},  // large nu: a few parts in 1e13
      {-1e6, 0.3, 0.0055392131725129212524, 1e-14},
      {-1e200, 1, 3.1830988618379068e-201, 1e-13},  // t * t overflows: the far tail in logarithms
      {-1e200, 0.5, 3.2070097541422291e-101, 1e-13},
  };
  for (const auto& c : cases) {
    const double got = StudentTCdf(c.t, c.nu);
    const double error = c.expected < 0.5 ? RelativeError(got, c.expected) : std::fabs(got - c.expected);
    EXPECT_LT(error, c.tolerance) << "t " << c.t << " nu " << c.nu << " got " << got;
  }
}

TEST(StudentT, SymmetricMonotoneNeverZeroAndNearTheNormalForLargeNu) {
  for (double nu : {0.05, 0.7, 3.0, 12.5, 400.0, 1e6}) {
    double previous = 0;
    for (double t = -50; t <= 50; t += 0.0625) {
      const double p = StudentTCdf(t, nu);
      EXPECT_GE(p, previous) << "t " << t << " nu " << nu;
      EXPECT_NEAR(p + StudentTCdf(-t, nu), 1.0, 4e-16) << "t " << t << " nu " << nu;
      previous = p;
    }
    // A lower tail beyond the doubles is the smallest positive double, not
    // 0, which the rating rule would read as below every threshold.
    EXPECT_GT(StudentTCdf(-1e300, nu), 0.0) << nu;
  }
  EXPECT_EQ(StudentTCdf(0, 3), 0.5);
  EXPECT_EQ(StudentTCdf(-INFINITY, 3), 0.0);
  EXPECT_EQ(StudentTCdf(INFINITY, 3), 1.0);
  EXPECT_TRUE(std::isnan(StudentTCdf(NAN, 3)));
  // Phi(-3) and Phi(-5): at nu = 1e6 the t differs from them by about (t^4 + 2 t^2 + 1) / (4 nu).
  EXPECT_LT(RelativeError(StudentTCdf(-3, 1e6), 0.0013498980316300946), 3e-5);
  EXPECT_LT(RelativeError(StudentTCdf(-5, 1e6), 2.8665157187919391e-7), 2e-4);
}

TEST(IncompleteGamma, ClosedFormsAndReferenceValues) {
  for (double x : {1e-12, 0.01, 0.5, 1.0, 2.0, 5.0, 30.0, 700.0}) {
    // x^a e^-x is an exponential of a sum near -x: its relative error grows
    // with x (a few parts in 1e14 at x = 700).
    const double tolerance = 1e-14 + x * 2.2e-16;
    const DistributionTails one = GammaTails(1, x);  // the exponential distribution
    EXPECT_LT(RelativeError(one.lower, -std::expm1(-x)), tolerance) << x;
    EXPECT_LT(RelativeError(one.upper, std::exp(-x)), tolerance) << x;
    const DistributionTails half = GammaTails(0.5, x);  // P(1/2, x) = erf(sqrt(x))
    EXPECT_LT(RelativeError(half.lower, std::erf(std::sqrt(x))), tolerance) << x;
    if (x < 30) {
      EXPECT_LT(RelativeError(half.upper, std::erfc(std::sqrt(x))), tolerance) << x;
    }
  }
  const struct {
    double a, x, lower, upper;
  } cases[] = {
      {7.5, 3, 0.020252253282186634863, 0.97974774671781336514},
      {7.5, 20, 0.99954650186489776541, 0.00045349813510223458775},
      {500, 450, 0.010717238091289741557, 0.98928276190871025844},
      {500, 560, 0.99530683400070523064, 0.0046931659992947693582},
      {0.05, 1e-30, 0.03248344945196813624, 0.96751655054803186376},
  };
  for (const auto& c : cases) {
    const DistributionTails tails = GammaTails(c.a, c.x);
    EXPECT_LT(RelativeError(tails.lower, c.lower), 1e-14) << c.a << " " << c.x;
    EXPECT_LT(RelativeError(tails.upper, c.upper), 1e-14) << c.a << " " << c.x;
  }
}

TEST(ChiSquare, QuantilesAndTheirRoundTrip) {
  EXPECT_LT(RelativeError(ChiSquareQuantile(1, 0.95), 3.8414588206941244691), 1e-14);
  EXPECT_LT(RelativeError(ChiSquareQuantile(10, 0.99), 23.209251158954357102), 1e-14);
  EXPECT_LT(RelativeError(ChiSquareQuantile(30, 0.5), 29.336031516661585933), 1e-14);
  EXPECT_LT(RelativeError(ChiSquareQuantile(1000, 0.001), 867.47908260727687907), 1e-14);
  for (double nu : {analysis::kMinDegreesOfFreedom, 0.3, 1.0, 4.0, 29.5, 1e4, 1e6}) {
    for (double u : {0x1p-53, 1e-9, 0.01, 0.3, 0.5, 0.77, 0.999, 1 - 0x1p-53}) {
      const double w = ChiSquareQuantile(nu, u);
      const DistributionTails tails = GammaTails(nu / 2, w / 2);
      const double error = u < 0.5 ? RelativeError(tails.lower, u) : RelativeError(tails.upper, 1 - u);
      // The quantile is as precise as the function allows: to 1e-14 of u,
      // or to a few doubles where the distribution function is that steep.
      const double steepness = std::fabs(tails.density * w / 2 / (u < 0.5 ? u : 1 - u));
      EXPECT_LT(error, 1e-14 + 8e-16 * steepness) << "nu " << nu << " u " << u << " w " << w;
    }
  }
  // From the smallest degrees of freedom the settings accept, W / nu of every
  // uniform the generator gives (2^-53 the smallest) is a normal double, so
  // the divisor keeps W's precision; just below 0.1034 it is not.
  for (double nu : {analysis::kMinDegreesOfFreedom, 0.5, analysis::kMaxDegreesOfFreedom}) {
    EXPECT_GE(ChiSquareQuantile(nu, 0x1p-53) / nu, std::numeric_limits<double>::min()) << nu;
  }
  EXPECT_LT(ChiSquareQuantile(0.1033, 0x1p-53) / 0.1033, std::numeric_limits<double>::min());
  // The divisor of the t copula stays positive where W underflows.
  EXPECT_GT(TMixingDivisor(0.01, 0x1p-53), 0.0);
  EXPECT_EQ(TMixingDivisor(4, 0.5), std::sqrt(ChiSquareQuantile(4, 0.5) / 4));
}

TEST(IncompleteBeta, ClosedFormsAndReferenceValues) {
  for (double x : {1e-9, 0.01, 0.3, 0.5, 0.77, 0.999}) {
    EXPECT_LT(RelativeError(BetaTails(x, 1 - x, 2.5, 1).lower, std::pow(x, 2.5)), 1e-14) << x;
    EXPECT_LT(RelativeError(BetaTails(x, 1 - x, 2, 2).lower, x * x * (3 - 2 * x)), 1e-14) << x;
    const double arcsine = 2 / M_PI * std::asin(std::sqrt(x));
    EXPECT_LT(RelativeError(BetaTails(x, 1 - x, 0.5, 0.5).lower, arcsine), 1e-14) << x;
  }
  const struct {
    double a, b, x, lower, upper;
  } cases[] = {
      {10.6875, 13.0625, 0.3, 0.065708429192306243907, 0.93429157080769375609},
      {10.6875, 13.0625, 0.8, 0.9999060560819176387, 0.000093943918082361303647},
      {1249.5, 1249.5, 0.47, 0.0013419225874486206143, 0.99865807741255137939},
      {0.3, 3, 1e-5, 0.04727583282297537011, 0.95272416717702462989},
  };
  for (const auto& c : cases) {
    const DistributionTails tails = BetaTails(c.x, 1 - c.x, c.a, c.b);
    EXPECT_LT(RelativeError(tails.lower, c.lower), 1e-13) << c.a << " " << c.b << " " << c.x;
    EXPECT_LT(RelativeError(tails.upper, c.upper), 1e-13) << c.a << " " << c.b << " " << c.x;
  }
}

TEST(BetaShape, MomentsAndRefusals) {
  const auto shape = BetaShapeOfMoments(0.45, 0.1);
  ASSERT_TRUE(shape.has_value());
  const double n = shape->a + shape->b;
  EXPECT_NEAR(shape->a / n, 0.45, 1e-15);
  EXPECT_NEAR(std::sqrt(shape->a * shape->b / (n * n * (n + 1))), 0.1, 1e-15);
  // No beta distribution: mean outside (0, 1), sd not positive, sd^2 at or
  // above mean (1 - mean) (0.5 is the bound at mean 0.5), non-finite values.
  const struct {
    double mean, sd;
  } impossible[] = {{0, 0.1},   {1, 0.1},   {-0.2, 0.1}, {0.5, 0},   {0.5, -0.1},
                    {0.5, 0.5}, {0.3, 0.6}, {NAN, 0.1},  {0.5, NAN}, {0.5, INFINITY}};
  for (const auto& c : impossible) {
    EXPECT_FALSE(BetaShapeOfMoments(c.mean, c.sd).has_value()) << c.mean << " " << c.sd;
  }
}

TEST(BetaShape, DrawsAreQuantiles) {
  const BetaShape shapes[] = {{0.0206, 0.0206},   {0.5, 0.5},    {1.5, 1.5},
                              {10.6875, 13.0625}, {23.7, 450.3}, {125000, 125000}};
  for (const BetaShape& shape : shapes) {
    for (double u : {0x1p-53, 1e-6, 0.1, 0.3, 0.5}) {
      const double x = BetaDraw(shape, u);
      ASSERT_GT(x, 0.0);
      const DistributionTails tails = BetaTails(x, 1 - x, shape.a, shape.b);
      // As precise as the doubles around x allow: where the tail changes
      // from one double to the next by more than 1e-13 of itself, to within
      // a few such steps.
      const double spacing = std::nextafter(x, 2.0) - x;
      EXPECT_LT(RelativeError(tails.lower, u), 1e-13 + 4 * tails.density * spacing / u)
          << shape.a << " " << shape.b << " u " << u << " x " << x;
      // Above 1/2 the draw is one minus the mirrored distribution's, so
      // that 1 - x keeps its precision close to 1.
      const double above = 1 - u;
      if (above > 0.5) {
        EXPECT_EQ(BetaDraw(shape, above), 1 - BetaDraw({shape.b, shape.a}, 1 - above)) << above;
      }
    }
  }
}

}  // namespace
}  // namespace creditsim
