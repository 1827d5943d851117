/*
 * Checks an iterative sphere fit on point clouds whose true sphere is known. Each cloud is
 * collected in parallel coordinate arrays and passed through one helper, which runs the fit with a
 * given pass count and takes what it prints off standard output. Symmetric clouds must give their
 * sphere at once, while an uneven one must start at its centroid and close in on the centre. The
 * power sums are checked directly on short arrays.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "LeastSquaresSphereFit.h"

namespace {

// Add is the one place that grows the vectors, and it keeps them equally long; n() reads x alone
// and relies on that.
struct Cloud {
  std::vector<double> x, y, z;
  void Add(double px, double py, double pz)
  {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
  }
  int n() const { return static_cast<int>(x.size()); }
};

// The six axis points of a sphere of `radius` around (cx, cy, cz).
Cloud AxisPoints(double radius, double cx, double cy, double cz)
{
  Cloud c;
  // Each point is paired with its opposite, so the offsets cancel and the centroid is exactly the
  // centre.
  for (int s : {1, -1}) {
    c.Add(cx + s * radius, cy, cz);
    c.Add(cx, cy + s * radius, cz);
    c.Add(cx, cy, cz + s * radius);
  }
  return c;
}

struct Sphere {
  double A = 0, B = 0, C = 0, Rsq = 0;
};

Sphere Fit(const Cloud& c, int iterations, std::string* printed = nullptr)
{
  LeastSquaresSphereFit fit;
  Sphere s;
  // GetSphere writes to standard output. The capture must be ended before the next call starts
  // another one.
  testing::internal::CaptureStdout();
  fit.GetSphere(c.x.data(), c.y.data(), c.z.data(), c.n(), iterations, s.A, s.B, s.C, s.Rsq);
  const std::string out = testing::internal::GetCapturedStdout();
  if (printed != nullptr)
    *printed = out;
  return s;
}

TEST(SphereFit, SymmetricCloudsGiveTheirSphereForAnyPassCount)
{
  // These clouds have their centroid at the centre, so 0 passes already give the answer and
  // further passes must not move it.
  for (int iterations : {0, 1, 7}) {
    const Sphere unit = Fit(AxisPoints(1, 0, 0, 0), iterations);
    EXPECT_NEAR(unit.A, 0.0, 1e-12) << iterations;
    EXPECT_NEAR(unit.Rsq, 1.0, 1e-12) << iterations;
    const Sphere moved = Fit(AxisPoints(2, 3, -2, 1.5), iterations);
    EXPECT_NEAR(moved.A, 3.0, 1e-9) << iterations;
    EXPECT_NEAR(moved.B, -2.0, 1e-9) << iterations;
    EXPECT_NEAR(moved.C, 1.5, 1e-9) << iterations;
    EXPECT_NEAR(moved.Rsq, 4.0, 1e-9) << iterations;
  }
  std::string printed;
  Fit(AxisPoints(1, 0, 0, 0), 1, &printed);
  EXPECT_EQ(printed, "GetSphere\nA 0\nB 0\nC 0\nRsq 1\n");
}

TEST(SphereFit, PassesMoveFromTheCentroidOntoTheSphere)
{
  // Five points of the unit sphere around (1, 2, 3), not symmetric about it.
  const double k = 1.0 / std::sqrt(3.0);
  Cloud c;
  for (const auto& o : std::vector<std::array<double, 3>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-k, -k, -k}, {0.6, 0.8, 0}})
    c.Add(1 + o[0], 2 + o[1], 3 + o[2]);

  // Zero passes leave the centroid and the mean squared distance from it. For x: 1 + (1 - 0.57735
  // + 0.6) / 5 = 1.2045.
  const Sphere start = Fit(c, 0);
  EXPECT_NEAR(start.A, 1.2045, 1e-4);
  EXPECT_NEAR(start.B, 2.2445, 1e-4);
  EXPECT_NEAR(start.C, 3.0845, 1e-4);
  EXPECT_NEAR(start.Rsq, 0.8912, 1e-4);

  const Sphere five = Fit(c, 5);
  EXPECT_NEAR(five.A, 0.99898, 1e-5);
  EXPECT_NEAR(five.B, 2.00005, 1e-5);
  EXPECT_NEAR(five.C, 2.99958, 1e-5);
  EXPECT_NEAR(five.Rsq, 1.00047, 1e-5);

  const Sphere fifty = Fit(c, 50);
  EXPECT_NEAR(fifty.A, 1.0, 1e-12);
  EXPECT_NEAR(fifty.B, 2.0, 1e-12);
  EXPECT_NEAR(fifty.C, 3.0, 1e-12);
  EXPECT_NEAR(fifty.Rsq, 1.0, 1e-12);
}

TEST(SphereFit, PowerSumsAreZeroWithoutPoints)
{
  const double x[] = {1, -2, 3}, y[] = {2, 1, -1};
  const LeastSquaresSphereFit fit;
  EXPECT_DOUBLE_EQ(fit.sum(x, 3), 2.0);
  EXPECT_DOUBLE_EQ(fit.sumsq(x, 3), 14.0);
  EXPECT_DOUBLE_EQ(fit.sumcube(x, 3), 20.0);
  EXPECT_DOUBLE_EQ(fit.sum2(x, y, 3), -3.0);
  // Only the first array is squared: 1 x 2 + 4 x 1 + 9 x -1 = -3.
  EXPECT_DOUBLE_EQ(fit.sumsq2(x, y, 3), 2.0 + 4.0 - 9.0);
  EXPECT_EQ(fit.sum(x, 0), 0.0);
  // A negative count is treated like an empty array.
  EXPECT_EQ(fit.sumsq2(x, y, -1), 0.0);
}

}  // namespace
