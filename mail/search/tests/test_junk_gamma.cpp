// P(a, x), the incomplete gamma function behind the junk score, against
// Boost.Math over the values a score can ask for.
#include <gtest/gtest.h>

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>

#include "nsBayesianFilter.h"

namespace {

TEST(JunkGamma, MatchesBoostAroundEachWholeA) {
  for (int a = 1; a <= 150; ++a) {
    for (double f : {0.01, 0.1, 0.5, 0.8, 0.95, 0.999, 1.0, 1.001, 1.05, 1.2, 1.5, 2.0, 4.0, 10.0}) {
      double x = a * f;
      SCOPED_TRACE(testing::Message() << "a=" << a << " x=" << x);
      bool error = true;
      double got = IncompleteGammaP(a, x, &error);
      EXPECT_FALSE(error);
      double want = boost::math::gamma_p(double(a), x);
      EXPECT_NEAR(want, got, 1e-12 + 1e-10 * want);
    }
  }
}

TEST(JunkGamma, LnGammaMatchesBoostForFractionalA) {
  for (double a : {0.1, 0.5, 1.5, 2.25, 7.9, 8.0, 19.5, 20.0, 77.7, 150.0, 1000.5}) {
    SCOPED_TRACE(a);
    EXPECT_NEAR(boost::math::lgamma(a), LnGamma(a), 1e-11 * std::max(1.0, std::fabs(boost::math::lgamma(a))));
  }
}

TEST(JunkGamma, EdgesAndErrors) {
  bool error = false;
  EXPECT_EQ(0.0, IncompleteGammaP(5, 0, &error));
  EXPECT_FALSE(error);
  EXPECT_EQ(1.0, IncompleteGammaP(0, 1, &error));
  EXPECT_TRUE(error);
  EXPECT_EQ(1.0, IncompleteGammaP(-2, 1, &error));
  EXPECT_TRUE(error);
  EXPECT_EQ(0.0, IncompleteGammaP(3, -1, &error));
  EXPECT_TRUE(error);
  // Far in the tail: exactly 1, no error.
  EXPECT_EQ(1.0, IncompleteGammaP(150, 1e6, &error));
  EXPECT_FALSE(error);
  EXPECT_EQ(1.0, IncompleteGammaP(1, 1e300, &error));
  EXPECT_FALSE(error);
  // Both sides of the switch from the series to the continued fraction.
  double below = IncompleteGammaP(40, std::nextafter(40.0, 0.0), &error);
  EXPECT_FALSE(error);
  double at = IncompleteGammaP(40, 40, &error);
  EXPECT_FALSE(error);
  EXPECT_NEAR(boost::math::gamma_p(40.0, 40.0), at, 1e-13);
  EXPECT_NEAR(at, below, 1e-12);
  // A huge a needs more than 5000 series terms: the error is reported.
  IncompleteGammaP(1e12, 1e12 - 1e7, &error);
  EXPECT_TRUE(error);
}

}  // namespace
