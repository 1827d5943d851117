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
