// The standard-view and oblique cycles of the 3D view's strip.
#include "ViewCycles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ViewCycles, ThirteenClicksVisitTwelveDirectionsThenTheDefaultView)
{
  std::set<std::pair<std::array<double, 3>, std::array<double, 3>>> seen;
  int index = 0;
  for (int click = 0; click < kStandardViewSteps; ++click) {
    const StandardViewStep step = StandardView(index);
    EXPECT_EQ(step.defaultView, click == 12);
    if (!step.defaultView) {
      // Each direction lies along one axis and is perpendicular to its view-up.
      double dot = 0, length = 0;
      for (int i = 0; i < 3; ++i) {
        dot += step.direction[i] * step.viewUp[i];
        length += step.direction[i] * step.direction[i];
      }
      EXPECT_DOUBLE_EQ(dot, 0.0);
      EXPECT_DOUBLE_EQ(length, 1.0);
      seen.insert({step.viewUp, step.direction});
    }
    index = NextStandardViewIndex(index);
  }
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_EQ(index, 0);
  // The first steps look from the front, the left and the back with z up.
  EXPECT_EQ(StandardView(0).direction, (std::array<double, 3>{{0, -1, 0}}));
  EXPECT_EQ(StandardView(1).direction, (std::array<double, 3>{{-1, 0, 0}}));
  EXPECT_EQ(StandardView(3).viewUp, (std::array<double, 3>{{0, -1, 0}}));
  EXPECT_EQ(StandardView(11).direction, (std::array<double, 3>{{1, 0, 0}}));
}

TEST(ViewCycles, CameraInteractionMakesTheNextClickTheDefaultView)
{
  // Interaction sets the index to 12.
  EXPECT_TRUE(StandardView(12).defaultView);
  EXPECT_EQ(NextStandardViewIndex(12), 0);
  EXPECT_TRUE(StandardView(40).defaultView);
  EXPECT_TRUE(StandardView(-1).defaultView);
}

TEST(ViewCycles, ObliqueButtonGoesZeroOneTwoZero)
{
  const ObliqueStep one = NextObliqueStep(0);
  EXPECT_EQ(one.mode, 1);
  EXPECT_EQ(one.picture, ObliquePicture::Reslice2);
  EXPECT_EQ(std::string(one.toolTip), "Oblique view rotatable");
  const ObliqueStep two = NextObliqueStep(one.mode);
  EXPECT_EQ(two.mode, 2);
  EXPECT_EQ(two.picture, ObliquePicture::Slices);
  EXPECT_EQ(std::string(two.toolTip), "Slices");
  const ObliqueStep back = NextObliqueStep(two.mode);
  EXPECT_EQ(back.mode, 0);
  EXPECT_EQ(back.picture, ObliquePicture::Reslice);
  EXPECT_EQ(std::string(back.toolTip), "Oblique view");
}

}  // namespace
