#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LinearRegression.h"

namespace {

TEST(LinearRegressionFit, BothConstructorsFitTheGivenPairs)
{
  float x[] = {10, 20, 30};
  float y[] = {200, 300, 400};
  const Point2D points[] = {{10, 200}, {20, 300}, {30, 400}};
  const LinearRegression fromArrays(x, y, 3);
  const LinearRegression fromPoints(points, 3);
  for (const LinearRegression* fit : {&fromArrays, &fromPoints}) {
    EXPECT_EQ(fit->count(), 3);
    EXPECT_NEAR(fit->b, 10.0f, 1e-5f);
    EXPECT_NEAR(fit->a, 100.0f, 1e-4f);
    EXPECT_NEAR(fit->determination, 1.0f, 1e-6f);
    EXPECT_NEAR(fit->correlation, 1.0f, 1e-6f);
    EXPECT_NEAR(fit->standardError, 0.0f, 1e-4f);
    EXPECT_NEAR(fit->estimateY(40.0f), 500.0f, 1e-3f);
  }

  // Fewer than three pairs never recompute; no pairs at all give the empty line.
  const LinearRegression two(x, y, 2), none(x, y, 0), negative(points, -4);
  EXPECT_EQ(two.count(), 2);
  EXPECT_EQ(two.a, 0.0f);
  EXPECT_EQ(two.b, 0.0f);
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(negative.count(), 0);
  EXPECT_EQ(negative.estimateY(7.0f), 0.0f);
}

TEST(LinearRegressionFit, CorrelationCarriesTheSignOfTheSlope)
{
  LinearRegression falling;
  for (float x : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f})
    falling.addXY(x, 50.0f - 4.0f * x);
  EXPECT_NEAR(falling.getB(), -4.0f, 1e-5f);
  EXPECT_NEAR(falling.getCoefDeterm(), 1.0f, 1e-6f);
  EXPECT_NEAR(falling.getCoefCorrel(), -1.0f, 1e-6f);

  LinearRegression noisy;  // Sxy = -9, Sxx = Syy = 10: r = -0.9 exactly for these five pairs
  const float xs[] = {1, 2, 3, 4, 5}, ys[] = {5, 3, 4, 2, 1};
  for (int i = 0; i < 5; ++i)
    noisy.addXY(xs[i], ys[i]);
  EXPECT_NEAR(noisy.correlation, -0.9f, 1e-6f);
  EXPECT_NEAR(noisy.determination, 0.81f, 1e-6f);
}

// Ten thousand samples in a narrow range, as a luminance fit over one tile
// gives them: single-precision sums lose most digits of n·Σx² − (Σx)².
TEST(LinearRegressionFit, ManySamplesInANarrowRangeKeepTheLine)
{
  std::vector<float> x, y;
  for (int i = 0; i < 10000; ++i) {
    x.push_back(0.9f + 0.1f * static_cast<float>(i % 1000) / 1000.0f);
    y.push_back(3.0f * x.back() + 2.0f);
  }
  const LinearRegression fit(x.data(), y.data(), static_cast<long>(x.size()));
  EXPECT_NEAR(fit.b, 3.0f, 1e-3f);
  EXPECT_NEAR(fit.a, 2.0f, 1e-3f);
  EXPECT_NEAR(fit.determination, 1.0f, 1e-4f);
  EXPECT_NEAR(fit.estimateY(0.95f), 4.85f, 1e-4f);
}

}  // namespace
