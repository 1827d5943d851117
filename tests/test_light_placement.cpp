// Where the 3D view's lights sit relative to the camera and how their
// intensity is shared.
#include "LightPlacement.h"

#include <gtest/gtest.h>

TEST(LightPlacement, TopLightSitsAboveTheCameraAndLooksAtIt)
{
  const LightPlacement l = TopLightPlacement({{10, 20, 30}}, {{0, 0, 1}});
  EXPECT_EQ(l.position, (std::array<double, 3>{{10, 20, 1030}}));
  EXPECT_EQ(l.focalPoint, (std::array<double, 3>{{10, 20, 30}}));
  const LightPlacement tilted = TopLightPlacement({{0, 0, 0}}, {{0, 1, 0}});
  EXPECT_EQ(tilted.position, (std::array<double, 3>{{0, 1000, 0}}));
}

TEST(LightPlacement, DiagonalLightIsTheFocalDistanceAlongTheViewUp)
{
  // Camera 500 units from its focal point.
  const LightPlacement l = DiagonalLightPlacement({{0, -500, 0}}, {{0, 0, 0}}, {{0, 0, 1}});
  EXPECT_NEAR(l.position[0], 0, 1e-12);
  EXPECT_NEAR(l.position[1], -500, 1e-12);
  EXPECT_NEAR(l.position[2], 500, 1e-12);
  EXPECT_EQ(l.focalPoint, (std::array<double, 3>{{0, 0, 0}}));
}

TEST(LightPlacement, IntensityIsSharedAmongTheLightsOn)
{
  EXPECT_EQ(LightCount(true, false, false, false), 1);
  EXPECT_EQ(LightCount(true, true, true, true), 4);
  EXPECT_DOUBLE_EQ(LightIntensityEach(4, LightCount(true, false, false, false)), 4.0);
  EXPECT_DOUBLE_EQ(LightIntensityEach(4, LightCount(true, true, true, true)), 1.0);
  EXPECT_DOUBLE_EQ(LightIntensityEach(4, 0), 4.0);
  EXPECT_DOUBLE_EQ(LightIntensityEach(0, 2), 0.0);
}

// The shadow's darkness per column against the plain rule (the lowest voxel
// above the threshold or above 500 decides), for a threshold below 500 and
// one above: a buffer wider than the part shaded, so that a wrong row or
// slice stride shows, columns whose voxel is only at the threshold (not above
// it), above 500 below the threshold, deep in the volume, or none.
TEST(LightPlacement, ShadowDarknessComesFromTheLowestBrightVoxelOfEachColumn)
{
  const std::array<std::size_t, 3> size{{5, 4, 6}};
  const long nx = 4, ny = 3, nz = 5;
  std::vector<float> voxels(size[0] * size[1] * size[2], 0.0f);
  const auto at = [&](long x, long y, long z) -> float& {
    return voxels[(static_cast<std::size_t>(z) * size[1] + static_cast<std::size_t>(y)) * size[0] +
                  static_cast<std::size_t>(x)];
  };
  at(0, 0, 3) = 900;
  at(0, 0, 4) = 2000;
  at(1, 0, 1) = 400;  // at the lower threshold
  at(1, 0, 4) = 401;
  at(2, 1, 2) = 600;  // above 500, below the higher threshold
  at(2, 1, 4) = 801;
  at(3, 2, 0) = 5000;  // on the lowest slice
  at(4, 1, 0) = 5000;  // beyond nx: not shaded
  at(2, 2, 5) = 5000;  // beyond nz
  at(0, 3, 0) = 5000;  // beyond ny
  const struct {
    float threshold;
    unsigned char column1, column6;  // alphas of (1, 0) and (2, 1)
  } cases[] = {{400.0f, 30, 90}, {800.0f, 0, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    const std::vector<unsigned char> alpha = ShadowAlphas(voxels.data(), size, nx, ny, nz, c.threshold);
    ASSERT_EQ(alpha.size(), static_cast<std::size_t>(nx * ny));
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        unsigned char expected = 0;
        for (long z = nz - 1; z >= 0; --z)
          if (at(x, y, z) > c.threshold || at(x, y, z) > 500)
            expected = static_cast<unsigned char>(150.0f - 150.0f * z / nz);
        EXPECT_EQ(alpha[static_cast<std::size_t>(y * nx + x)], expected) << x << " " << y;
      }
    EXPECT_EQ(alpha[0], 60);  // z = 3 of 5
    EXPECT_EQ(alpha[1], c.column1);
    EXPECT_EQ(alpha[1 * nx + 2], c.column6);
    EXPECT_EQ(alpha[2 * nx + 3], 150);
    EXPECT_EQ(alpha[2 * nx + 2], 0);
  }
  EXPECT_EQ(ShadowAlphas(nullptr, size, nx, ny, nz, 400.0f), std::vector<unsigned char>(nx * ny, 0));
}
