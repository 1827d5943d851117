// Geometry of the slice views and overlays: fit and zoom, the crop box as a
// region, crosshair, axis-marker and scale-legend shapes.
#include "DisplayGeometry.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <cmath>

namespace {

using Volume = itk::Image<float, 3>;

Volume::Pointer MakeVolume(unsigned nx, unsigned ny, unsigned nz, double spacing = 1.0)
{
  auto image = Volume::New();
  Volume::RegionType region;
  region.SetSize({{nx, ny, nz}});
  image->SetRegions(region);
  Volume::SpacingType s;
  s.Fill(spacing);
  image->SetSpacing(s);
  return image;
}

TEST(FitAndZoom, FitScaleIsLimitedByTheAxisThatFillsFirst)
{
  // A 100 x 100 slice: a view twice as wide as high is limited by the height, one twice as high by the width.
  EXPECT_DOUBLE_EQ(FitScale(0.5, 100, 100), 50);
  EXPECT_DOUBLE_EQ(FitScale(2.0, 100, 100), 100);
  EXPECT_DOUBLE_EQ(FitScale(1.0, 200, 100), 100);
}

TEST(FitAndZoom, FitAllUsesOneScaleForTheLargestView)
{
  // 100 x 50 x 200 world units in a square view: the z extent limits.
  EXPECT_DOUBLE_EQ(FitAllScale(1.0, 100, 50, 200), 100);
  // A wide view (a = 0.25): heights rule, the tallest is z.
  EXPECT_DOUBLE_EQ(FitAllScale(0.25, 100, 50, 200), 100);
  // A tall view (a = 4): widths times a rule, the widest is x.
  EXPECT_DOUBLE_EQ(FitAllScale(4.0, 100, 50, 200), 200);
}

TEST(FitAndZoom, ZoomStepsShrinkTheScaleButNeverBelowTheMinimum)
{
  EXPECT_NEAR(ZoomedScale(100, 20, 1, 0.5), 100 * std::pow(0.9999, 20), 1e-9);
  EXPECT_NEAR(ZoomedScale(100, 20, -1, 0.5), 100 / std::pow(0.9999, 20), 1e-9);
  EXPECT_DOUBLE_EQ(ZoomedScale(100, 20, 1e6f, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(ZoomedScale(100, 0, 50, 0.5), 100);  // zoom speed 0 leaves the scale
}

TEST(FitAndZoom, PointerToWorldCountsDevicePixels)
{
  // View 3's camera: looking down z with y pointing down the screen; 200 x 100 device pixels
  // showing 2 x 10 world units over its height, so 0.2 world units per device pixel.
  ParallelView view;
  view.focal = {{50, 40, 3}};
  view.up = {{0, -1, 0}};
  view.projection = {{0, 0, 1}};
  view.parallelScale = 10;
  view.width = 200;
  view.height = 100;
  struct Case {
    int x, y;
    double scale, worldX, worldY;
  } cases[] = {
      {100, 50, 1.0, 50, 40},  // the centre
      {150, 50, 1.0, 60, 40},  // 50 px right
      {100, 0, 1.0, 50, 30},   // the top edge
      {50, 25, 2.0, 50, 40},   // HiDPI: the centre is at half the logical coordinates
      {75, 25, 2.0, 60, 40},   // 25 logical px right are 50 device px
      {100, 50, 0.0, 50, 40},  // an unknown scale counts as 1
  };
  for (const Case& c : cases) {
    const auto p = ParallelViewPoint(view, c.x, c.y, c.scale);
    EXPECT_NEAR(p[0], c.worldX, 1e-9) << c.x << "," << c.y << " x" << c.scale;
    EXPECT_NEAR(p[1], c.worldY, 1e-9) << c.x << "," << c.y << " x" << c.scale;
    EXPECT_NEAR(p[2], 3, 1e-9);
  }
}

TEST(FitAndZoom, PointerToDisplayPointCountsDevicePixels)
{
  // A view 100 device pixels tall; the renderer counts rows from the bottom.
  struct Case {
    int x, y;
    double scale, displayX, displayY;
  } cases[] = {
      {0, 0, 1.0, 0, 100},     // top-left corner
      {30, 20, 1.0, 30, 80},   // no scaling: logical and device pixels agree
      {30, 20, 2.0, 60, 60},   // HiDPI: both offsets doubled before the flip
      {50, 50, 2.0, 100, 0},   // the bottom-right corner of a 50 x 50 logical view
      {10, 10, 1.5, 15, 85},   // fractional scale
      {30, 20, -1.0, 30, 80},  // an unknown scale counts as 1
  };
  for (const Case& c : cases) {
    const Point2 d = ViewDisplayPoint(c.x, c.y, 100, c.scale);
    EXPECT_DOUBLE_EQ(d[0], c.displayX) << c.x << "," << c.y << " x" << c.scale;
    EXPECT_DOUBLE_EQ(d[1], c.displayY) << c.x << "," << c.y << " x" << c.scale;
  }
}

TEST(FitAndZoom, SliceCamerasStandTwiceTheDiagonalBackButAtLeastTenThousandUnits)
{
  const struct {
    double bounds[6];
    double distance;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, 10000},                                  // nothing shown
      {{0, 39, 0, 29, 0, 19}, 10000},                               // millimetres
      {{0, 39, 0, 29, 0, 39900}, 2 * std::sqrt(39.0 * 39 + 29 * 29 + 39900.0 * 39900)},
      {{-3000, 3000, -4000, 4000, 100, 100}, 20000},                // one slice, 6000 x 8000
  };
  for (const auto& c : cases)
    EXPECT_NEAR(SliceCameraDistance(c.bounds), c.distance, 1e-9 * c.distance) << c.bounds[5];
}

TEST(SliceBars, ToolTipCountsFromOne)
{
  EXPECT_EQ(SliceToolTip(119, 120), "120 of 120");
  EXPECT_EQ(SliceToolTip(0, 1), "1 of 1");
  EXPECT_EQ(SliceToolTip(15, 30), "16 of 30");
}

struct RegionCase {
  const char* name;
  std::array<double, 6> box;
  bool flipX;
  itk::Index<3> start;
  itk::Size<3> size;
};

TEST(BoxRegion, CornersToVoxelsCroppedToTheImage)
{
  const RegionCase cases[] = {
      {"whole image", {0, 9, 0, 7, 0, 4}, false, {{0, 0, 0}}, {{10, 8, 5}}},
      {"min equals max", {2, 2, 0, 7, 3, 3}, false, {{2, 0, 3}}, {{1, 8, 1}}},
      {"half-way goes up", {1.5, 3.5, 0, 0, 0, 0}, false, {{2, 0, 0}}, {{3, 1, 1}}},
      {"beyond the bounds", {-5, 20, -3, 3, 2, 40}, false, {{0, 0, 2}}, {{10, 4, 3}}},
      // With x flipped, world x runs from 0 down to -9: the lower corner maps to the higher index.
      {"flipped x", {-6, -2, 0, 7, 0, 4}, true, {{2, 0, 0}}, {{5, 8, 5}}},
      {"misses the image", {20, 30, 0, 7, 0, 4}, false, {{0, 0, 0}}, {{0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = MakeVolume(10, 8, 5);
    if (c.flipX) {
      Volume::DirectionType direction;
      direction.SetIdentity();
      direction[0][0] = -1;
      image->SetDirection(direction);
    }
    const auto region = BoxRegion(image, c.box);
    EXPECT_EQ(region.GetSize(), c.size);
    if (region.GetNumberOfPixels() > 0) {
      EXPECT_EQ(region.GetIndex(), c.start);
      EXPECT_TRUE(image->GetLargestPossibleRegion().IsInside(region));
    }
  }
}

TEST(Crosshair, FirstArmPointsToTheCamera)
{
  // Camera straight to the right of the centre: the red arm runs 5 to 35 pixels right.
  const auto p = CrosshairPoints({100, 50}, {400, 50});
  EXPECT_NEAR(p[0][0], 135, 1e-9);
  EXPECT_NEAR(p[0][1], 50, 1e-9);
  EXPECT_NEAR(p[1][0], 105, 1e-9);
  EXPECT_NEAR(p[2][0], 65, 1e-9);
  EXPECT_NEAR(p[4][1], 85, 1e-9);  // perpendicular arms up and down
  EXPECT_NEAR(p[6][1], 15, 1e-9);
  EXPECT_NEAR(std::hypot(p[0][0] - p[2][0], p[0][1] - p[2][1]), 70, 1e-9);
}

TEST(Crosshair, CameraOnTheCentrePointsUp)
{
  const auto p = CrosshairPoints({100, 50}, {100.2, 50.1});
  EXPECT_NEAR(p[0][0], 100, 1e-9);
  EXPECT_NEAR(p[0][1], 85, 1e-9);
  for (const auto& point : p) {
    EXPECT_FALSE(std::isnan(point[0]));
    EXPECT_FALSE(std::isnan(point[1]));
  }
}

TEST(AxisMarkers, ViewThreeHangsFromItsTopEdge)
{
  for (int height : {300, 500}) {
    SCOPED_TRACE(height);
    const auto m = AxisMarkerPositions(3, height);
    // Arms run from (10, 10) relative to their actor position: the corner is 10 pixels below the top.
    EXPECT_EQ(m.horizontalArm[1] + 10, height - 10);
    EXPECT_EQ(m.verticalLabel[0], 12);
    EXPECT_EQ(m.verticalLabel[1], height - 51);
    EXPECT_EQ(m.horizontalLabel[1], height - 23);
  }
  const auto bottom = AxisMarkerPositions(1, 700);
  EXPECT_EQ(bottom.horizontalArm[1], 0);
  EXPECT_EQ(bottom.verticalLabel[1], 40);
}

TEST(AxisMarkers, ThreeDAxesAreAFifteenthOfTheExtents)
{
  const double size[3] = {100, 100, 50}, spacing[3] = {1, 1, 1};
  EXPECT_NEAR(AxisLength3D(size, spacing), 250.0 / 15, 1e-4);
}

TEST(ScaleLegend, StripesAndLabelFollowTheUnits)
{
  const double o[3] = {10, 20, 30};
  const auto g = ScaleLegend(o, "250");
  EXPECT_EQ(g.stripe, 50);
  EXPECT_DOUBLE_EQ(g.points[5][0], 10 + 250);  // upper row ends at O_x + 5 s
  EXPECT_DOUBLE_EQ(g.points[0][2], 30 - 25);
  EXPECT_DOUBLE_EQ(g.points[6][2], 30 - 50);
  EXPECT_DOUBLE_EQ(g.textPosition[0], 10 + 255);
  EXPECT_DOUBLE_EQ(g.textPosition[2], 30 - 55);
  EXPECT_DOUBLE_EQ(g.textScale, 0.5);

  const auto twelve = ScaleLegend(o, "12");
  EXPECT_EQ(twelve.stripe, 2);
  EXPECT_DOUBLE_EQ(twelve.points[5][0] - o[0], 10);
  EXPECT_DOUBLE_EQ(twelve.textPosition[0] - o[0], 12.2);

  EXPECT_EQ(ScaleLegend(o, "4").stripe, 0);
  EXPECT_EQ(ScaleLegend(o, "mm").units, 0);
  const auto negative = ScaleLegend(o, " -50");
  EXPECT_EQ(negative.stripe, -10);
  EXPECT_DOUBLE_EQ(negative.points[0][2], 30 + 5);
  EXPECT_DOUBLE_EQ(negative.textScale, -0.1);
}

TEST(Markers, CircleClosesOnItsFirstPoint)
{
  const auto points = CirclePoints(50, 60, 10, 48);
  ASSERT_EQ(points.size(), 49u);
  EXPECT_NEAR(points[0][0], 60, 1e-5);
  EXPECT_NEAR(points[48][0], points[0][0], 1e-4);
  EXPECT_NEAR(points[48][1], points[0][1], 1e-4);
  EXPECT_NEAR(points[12][1], 70, 1e-4);
}

TEST(Formatting, DefaultStreamFormat)
{
  EXPECT_EQ(DefaultFormat(0.000125), "0.000125");
  EXPECT_EQ(DefaultFormat(1234567), "1.23457e+06");
  EXPECT_EQ(DefaultFormat(255.5), "255.5");
}

}  // namespace
