#include "MouseGestures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace gesture;

namespace {

constexpr int kView1 = 0, kView2 = 1, kView3 = 2;
constexpr double kPi = 3.14159265358979323846;

EdgeGrabs Grabs(std::initializer_list<int> edges)
{
  EdgeGrabs g{};
  for (int e : edges)
    g[e] = true;
  return g;
}

// A mask of the given size, origin and unit spacing, all background.
MaskImage::Pointer MakeMask(unsigned nx, unsigned ny, unsigned nz, double ox = 0, double oy = 0, double oz = 0)
{
  auto mask = MaskImage::New();
  MaskImage::SizeType size = {{nx, ny, nz}};
  mask->SetRegions(MaskImage::RegionType(size));
  const double origin[3] = {ox, oy, oz};
  mask->SetOrigin(origin);
  mask->Allocate();
  mask->FillBuffer(0);
  return mask;
}

long CountValue(const MaskImage* mask, unsigned char value)
{
  long n = 0;
  const unsigned char* p = mask->GetBufferPointer();
  for (size_t i = 0; i < mask->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    n += p[i] == value;
  return n;
}

CountBetween CounterOver(std::vector<float> values)
{
  return [values](float a, float b) {
    long n = 0;
    for (float w : values)
      n += (a < w && w < b);
    return n;
  };
}

}  // namespace

// ---------------------------------------------------------------------------
// Crop-box edges

TEST(CropBoxEdgeGrab, RulesInOrderWithTheTenPixelTolerance)
{
  // View 2: horizontal y, vertical z; box corners on screen at (100, 100) and (200, 300).
  const Point2 a{{100, 100}}, b{{200, 300}};
  struct Case {
    Point2 m;
    EdgeGrabs expected;
    const char* what;
  } cases[] = {
      {{{90, 200}}, Grabs({MinEdge(1)}), "exactly 10 px left of the min edge, between vertically"},
      {{{89, 200}}, Grabs({}), "11 px left grabs nothing"},
      {{{100, 100}}, Grabs({MinEdge(1), MinEdge(2)}), "min-min corner"},
      {{{205, 95}}, Grabs({MaxEdge(1), MinEdge(2)}), "max-min corner"},
      {{{95, 305}}, Grabs({MinEdge(1), MaxEdge(2)}), "min-max corner"},
      {{{200, 300}}, Grabs({MaxEdge(1), MaxEdge(2)}), "max-max corner"},
      {{{210, 150}}, Grabs({MaxEdge(1)}), "max edge"},
      {{{150, 92}}, Grabs({MinEdge(2)}), "bottom edge"},
      {{{150, 310}}, Grabs({MaxEdge(2)}), "top edge"},
      {{{150, 200}}, Grabs({}), "inside the box"},
      {{{90, 320}}, Grabs({}), "near the min edge's line but beyond the box"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GrabCropBoxEdges(kView2, a, b, c.m), c.expected) << c.what;
}

TEST(CropBoxEdgeGrab, NarrowBoxPrefersTheMinimumCornerAndViewAxesMapToBoxEdges)
{
  // A box 15 px wide: the press is near both vertical edges; rule 1 wins.
  EXPECT_EQ(GrabCropBoxEdges(kView1, {{100, 100}}, {{115, 300}}, {{108, 100}}), Grabs({MinEdge(0), MinEdge(2)}));
  // View 3 (x, y) with the minimum corner at the top of the screen: an edge
  // between the corners is grabbed whatever their screen order.
  EXPECT_EQ(GrabCropBoxEdges(kView3, {{100, 300}}, {{200, 100}}, {{95, 200}}), Grabs({MinEdge(0)}));
  EXPECT_EQ(GrabCropBoxEdges(kView3, {{100, 300}}, {{200, 100}}, {{150, 305}}), Grabs({MinEdge(1)}));
}

TEST(CropBoxHover, CursorsFollowTheCornerPlaceOnScreen)
{
  using HC = HoverCursor;
  const EdgeGrabs none{};
  // Views 1 and 2 draw the minimum corner bottom left (display y grows upwards).
  struct Case {
    int view;
    double ph, pv;
    HC expected;
  } cases[] = {
      {kView1, 100, 100, HC::SizeNESW},  // bottom left
      {kView1, 200, 300, HC::SizeNESW},  // top right
      {kView1, 100, 300, HC::SizeNWSE},  // top left
      {kView1, 200, 100, HC::SizeNWSE},  // bottom right
      {kView1, 95, 200, HC::SizeWE},
      {kView1, 208, 200, HC::SizeWE},
      {kView1, 150, 305, HC::SizeNS},
      {kView1, 150, 200, HC::Unchanged},
      {kView1, 89, 200, HC::Unchanged},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CropBoxHoverCursor(c.view, none, 100, 200, 100, 300, c.ph, c.pv), c.expected)
        << c.ph << ", " << c.pv;
  // View 3 draws the minimum corner top left.
  EXPECT_EQ(CropBoxHoverCursor(kView3, none, 100, 200, 300, 100, 100, 300), HC::SizeNWSE);
}

TEST(CropBoxHover, AHeldGrabShowsItsEdgeCursorAnywhere)
{
  EXPECT_EQ(CropBoxHoverCursor(kView1, Grabs({MinEdge(0)}), 100, 200, 100, 300, 500, 500), HoverCursor::SizeWE);
  EXPECT_EQ(CropBoxHoverCursor(kView1, Grabs({MaxEdge(2)}), 100, 200, 100, 300, 500, 500), HoverCursor::SizeNS);
  // View 2 handles its z edges before its y edges.
  EXPECT_EQ(CropBoxHoverCursor(kView2, Grabs({MinEdge(1), MinEdge(2)}), 100, 200, 100, 300, 0, 0),
            HoverCursor::SizeNS);
}

TEST(CropBoxDrag, EdgesMoveFromTheCommittedBoxAndStayInsideTheImage)
{
  const std::array<double, 6> box{{10, 50, 0, 40, 5, 30}};
  CropBoxDrag options;
  options.bounds = {{0, 100, 0, 80, 0, 60}};

  auto moved = DragCropBox(kView1, box, Grabs({MinEdge(0)}), {{5, 99, 99}}, options);
  EXPECT_EQ(moved, (std::array<double, 6>{{15, 50, 0, 40, 5, 30}}));

  moved = DragCropBox(kView1, box, Grabs({MinEdge(0)}), {{-30, 0, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[0], 0) << "stops at the image bound";
  options.allowExpand = true;
  moved = DragCropBox(kView1, box, Grabs({MinEdge(0)}), {{-30, 0, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[0], -20) << "allowed to leave the image";
  options.allowExpand = false;

  moved = DragCropBox(kView1, box, Grabs({MinEdge(0)}), {{70, 0, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[0], 50) << "a minimum edge stops at the maximum edge";
  moved = DragCropBox(kView3, box, Grabs({MaxEdge(1)}), {{0, -70, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[3], 0) << "a maximum edge stops at the minimum edge";

  // The shift is taken in single precision.
  moved = DragCropBox(kView1, box, Grabs({MinEdge(0)}), {{0.1, 0, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[0], 10 + static_cast<double>(0.1f));
}

TEST(CropBoxDrag, FixedSizeCarriesTheOppositeEdge)
{
  const std::array<double, 6> box{{10, 50, 0, 40, 5, 30}};
  CropBoxDrag options;
  options.bounds = {{0, 100, 0, 80, 0, 60}};
  options.fixedSize = true;
  options.regionSize = {{11, 21, 512}};
  options.spacing = {{0.5, 2, 1}};
  auto moved = DragCropBox(kView1, box, Grabs({MinEdge(0)}), {{4, 0, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[0], 14);
  EXPECT_DOUBLE_EQ(moved[1], 19);  // (11 - 1) x 0.5 above
  moved = DragCropBox(kView3, box, Grabs({MaxEdge(1)}), {{0, 10, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[3], 50);
  EXPECT_DOUBLE_EQ(moved[2], 10);  // (21 - 1) x 2 below
  // A size that is no number reads 0; it counts as one voxel, so the box does not invert.
  options.regionSize = {{0, 0, 0}};
  moved = DragCropBox(kView1, box, Grabs({MinEdge(0)}), {{4, 0, 0}}, options);
  EXPECT_DOUBLE_EQ(moved[0], 14);
  EXPECT_DOUBLE_EQ(moved[1], 14);
}

// ---------------------------------------------------------------------------
// Wheel, zoom and window/level

TEST(WheelSliceStep, StepsAndClamps)
{
  struct Case {
    int slice, rotation;
    bool shift;
    int expected;
  } cases[] = {
      {0, -120, true, 0},   // Shift+wheel down on slice 0 stays
      {6, 120, false, 9},   // Ctrl+wheel up 3 below the last goes to the last
      {5, 120, true, 6},    // Shift (also with Ctrl) steps by one
      {5, -120, false, 0},  // Ctrl steps by five, not below 0
      {5, 0, true, 5},      // no rotation, no step
  };
  for (const Case& c : cases)
    EXPECT_EQ(WheelSliceStep(c.slice, c.rotation, c.shift, 10), c.expected) << c.slice << " " << c.rotation;
}

TEST(WheelSliceStep, FractionsOfANotchAddUp)
{
  // Each row is one event after the previous one of its sequence.
  struct Event {
    int rotation, delta, notches, remainder;
  };
  const std::vector<std::vector<Event>> sequences = {
      {{120, 120, 1, 0}, {240, 120, 2, 0}, {-120, 120, -1, 0}},      // a wheel: whole notches
      {{40, 120, 0, 40}, {40, 120, 0, 80}, {50, 120, 1, 10}},        // a touchpad: fractions gather
      {{-100, 120, 0, -100}, {-30, 120, -1, -10}},                   // the same downwards
      {{100, 120, 0, 100}, {-30, 120, 0, -30}, {-90, 120, -1, 0}},   // turning back drops the gathered part
      {{60, 0, 0, 60}, {60, 0, 1, 0}},                               // no delta given: 120
  };
  for (std::size_t s = 0; s < sequences.size(); ++s) {
    int remainder = 0;
    for (std::size_t e = 0; e < sequences[s].size(); ++e) {
      const Event& ev = sequences[s][e];
      EXPECT_EQ(WheelNotches(remainder, ev.rotation, ev.delta), ev.notches) << s << ", event " << e;
      EXPECT_EQ(remainder, ev.remainder) << s << ", event " << e;
    }
  }
}

TEST(DragZoom, UpwardZoomsInDownwardOutNeverBelowTheFloor)
{
  EXPECT_NEAR(DragZoomScale(100, 20, 1, 0.5f), 100 * std::pow(0.9999, 100), 1e-9);
  EXPECT_NEAR(DragZoomScale(100, 20, -1, 0.5f), 100 * std::pow(0.9999, -100), 1e-9);
  EXPECT_DOUBLE_EQ(DragZoomScale(100, 20, 0, 0.5f), 100);
  EXPECT_DOUBLE_EQ(DragZoomScale(1, 20, 500, 0.5f), 0.5);
  EXPECT_DOUBLE_EQ(DragZoomScale(100, 0, 50, 0.5f), 100) << "zoom speed 0 (a text that is no number)";
}

TEST(GreyWindowDrag, RightBrightensDownNarrowsAndTheWindowNeverInverts)
{
  // Values 0 to 1000: one pixel moves the bounds by 1.
  auto w = GreyWindowDrag(100, 300, 10, 0, 0, 1000);
  EXPECT_FLOAT_EQ(w[0], 90);
  EXPECT_FLOAT_EQ(w[1], 290);
  w = GreyWindowDrag(100, 300, 0, 10, 0, 1000);
  EXPECT_FLOAT_EQ(w[0], 110);
  EXPECT_FLOAT_EQ(w[1], 290);
  w = GreyWindowDrag(100, 300, 0, -10, 0, 1000);
  EXPECT_FLOAT_EQ(w[0], 90);
  EXPECT_FLOAT_EQ(w[1], 310);
  w = GreyWindowDrag(0, 10, 0, 20, 0, 1000);
  EXPECT_LT(w[0], w[1]);
  EXPECT_NEAR(w[1] - w[0], 1.0f, 1e-5);
  EXPECT_NEAR(0.5f * (w[0] + w[1]), 5.0f, 1e-5);
  // All values equal: nothing to drag.
  w = GreyWindowDrag(7, 7, 30, 30, 7, 7);
  EXPECT_FLOAT_EQ(w[0], 7);
  EXPECT_FLOAT_EQ(w[1], 7);
}

TEST(ColourWindowDrag, LevelAndWindowStayWithinTheirRange)
{
  ColourLevels at;
  auto next = ColourWindowDrag(at, 10, -5);
  EXPECT_FLOAT_EQ(next.level, 117.5f);
  EXPECT_FLOAT_EQ(next.window, 260.0f);
  next = ColourWindowDrag(at, -1000, 1000);
  EXPECT_FLOAT_EQ(next.level, 510.0f);
  EXPECT_FLOAT_EQ(next.window, -255.0f);
}

// ---------------------------------------------------------------------------
// Outline trace

TEST(TraceOutline, MovingAverageTrailsTheRawPointer)
{
  std::vector<Point2> points{{{0, 0}}};
  auto added = TraceOutline(points, {{10, 0}}, 2);
  ASSERT_EQ(points.size(), 3u) << "the first motion appends the mean and the raw point";
  EXPECT_DOUBLE_EQ(points[1][0], 5);  // smoothing limited to the one point there is
  EXPECT_DOUBLE_EQ(points[2][0], 10);
  EXPECT_EQ(added.size(), 2u);

  added = TraceOutline(points, {{20, 0}}, 2);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_NEAR(points[2][0], (20 + 10 + 5) / 3.0, 1e-12) << "the last point becomes the mean";
  EXPECT_DOUBLE_EQ(points[3][0], 20);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_DOUBLE_EQ(added[0][0], 20);

  added = TraceOutline(points, {{30, 4}}, 0);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[3], (Point2{{30, 4}})) << "no smoothing: the newest point doubled";
  EXPECT_EQ(points[4], (Point2{{30, 4}}));
}

// ---------------------------------------------------------------------------
// Fills

TEST(FillLabelRegion, ClosedOutlineFillsItsInsideOpenOneDoesNot)
{
  // 7 x 7 plane, a ring of label 2 around (1..5, 1..5); one pixel of label 3 inside.
  const int W = 7, H = 7;
  std::vector<unsigned char> plane(W * H, 0);
  for (int i = 1; i <= 5; ++i)
    plane[1 * W + i] = plane[5 * W + i] = plane[i * W + 1] = plane[i * W + 5] = 2;
  plane[3 * W + 3] = 3;

  auto closed = plane;
  ASSERT_TRUE(FillLabelRegion(closed, W, H, 1, 1, 2, -1));
  for (int y = 1; y <= 5; ++y)
    for (int x = 1; x <= 5; ++x)
      EXPECT_EQ(closed[y * W + x], 2) << x << "," << y;
  EXPECT_EQ(closed[0], 0) << "outside stays";

  auto protectedLabel = plane;
  ASSERT_TRUE(FillLabelRegion(protectedLabel, W, H, 5, 5, 2, 0));
  EXPECT_EQ(protectedLabel[3 * W + 3], 3) << "paint-over 0 keeps other labels";
  EXPECT_EQ(protectedLabel[2 * W + 2], 2);

  auto open = plane;
  open[1 * W + 3] = 0;  // a gap in the ring
  const auto before = open;
  ASSERT_TRUE(FillLabelRegion(open, W, H, 1, 1, 2, -1));
  EXPECT_EQ(open, before) << "only the ring itself: nothing new";
}

TEST(FillLabelRegion, ASeedOffTheLabelWritesNothing)
{
  std::vector<unsigned char> plane(5 * 5, 0);
  plane[12] = 2;
  const auto before = plane;
  EXPECT_FALSE(FillLabelRegion(plane, 5, 5, 0, 0, 2, -1));
  EXPECT_EQ(plane, before) << "a seed on the background does not flood the slice";
  EXPECT_FALSE(FillLabelRegion(plane, 5, 5, 5, 0, 2, -1));
}

TEST(FillOutlineInSlice, FillsTheSliceInsideThePolygonOnly)
{
  auto mask = MakeMask(10, 10, 3);
  // Axial view (x, y), a square from (2, 2) to (6, 6): left and bottom edges count as inside.
  const std::vector<float> xs{2, 6, 6, 2}, ys{2, 2, 6, 6};
  EXPECT_EQ(FillOutlineInSlice(mask, kView3, 1, xs, ys, 4, -1, false), 16);
  EXPECT_EQ(CountValue(mask, 4), 16);
  EXPECT_EQ(mask->GetPixel({{2, 2, 1}}), 4);
  EXPECT_EQ(mask->GetPixel({{5, 5, 1}}), 4);
  EXPECT_EQ(mask->GetPixel({{6, 6, 1}}), 0);
  EXPECT_EQ(mask->GetPixel({{3, 3, 0}}), 0) << "other slices untouched";

  // Two points are no area.
  EXPECT_EQ(FillOutlineInSlice(mask, kView3, 1, {0, 9}, {0, 9}, 4, -1, false), 0);
  EXPECT_EQ(FillOutlineInSlice(mask, kView3, 7, xs, ys, 4, -1, false), 0) << "slice outside the mask";
}

TEST(FillOutlineInSlice, PaintOverAndEraseAndNegativeWorldCoordinates)
{
  // Coronal view (x, z) of a mask whose origin lies far in negative space.
  auto mask = MakeMask(10, 4, 10, -50, -20, -80);
  mask->SetPixel({{3, 2, 3}}, 7);
  const std::vector<float> xs{-48, -44, -44, -48}, zs{-78, -78, -74, -74};
  EXPECT_EQ(FillOutlineInSlice(mask, kView1, 2, xs, zs, 4, 0, false), 16);
  EXPECT_EQ(mask->GetPixel({{3, 2, 3}}), 7) << "background only";
  EXPECT_EQ(CountValue(mask, 4), 15);

  FillOutlineInSlice(mask, kView1, 2, xs, zs, 4, 0, true);
  EXPECT_EQ(CountValue(mask, 4), 0) << "erasing clears the current label";
  EXPECT_EQ(mask->GetPixel({{3, 2, 3}}), 7) << "and keeps the others";
}

// ---------------------------------------------------------------------------
// Grey threshold ranges from a selection

TEST(LassoGreyRange, WidenNarrowAndClear)
{
  const float e = 0.00001f;
  // Image values for the narrowing counts: many below the selection, few above.
  const auto count = CounterOver({11, 11, 11, 11, 12, 18});
  const GreyRange range{10, 20, true};
  struct Case {
    GreyRange in;
    float m, M;
    bool left, right;
    GreyRange out;
    const char* what;
  } cases[] = {
      {range, 5, 15, true, false, {5, 20, true}, "left widens below"},
      {range, 12, 25, true, false, {10, 25, true}, "left widens above"},
      {{0, 0, false}, 7, 7, true, false, {7, 7, true}, "left on a label without a range"},
      {range, 14, 16, false, true, {10, 14 - e, true}, "inside: more voxels below, the lower part stays"},
      {range, 5, 25, false, true, {-3, -3, false}, "covering: the range is cleared"},
      {range, 5, 12, false, true, {12 + e, 20, true}, "cut from below"},
      {range, 15, 25, false, true, {10, 15 - e, true}, "cut from above"},
      {range, 25, 30, false, true, range, "above the range: nothing"},
      {range, 1000000, -1000000, false, true, range, "no voxel selected: nothing"},
      {range, 12, 14, false, false, range, "middle button: nothing"},
  };
  for (const Case& c : cases) {
    const GreyRange out = LassoGreyRange(c.in, c.m, c.M, c.left, c.right, e, -3, count);
    EXPECT_FLOAT_EQ(out.lower, c.out.lower) << c.what;
    EXPECT_FLOAT_EQ(out.upper, c.out.upper) << c.what;
    EXPECT_EQ(out.set, c.out.set) << c.what;
  }
  // Fewer voxels below than above: the upper part stays.
  const GreyRange upper = LassoGreyRange(range, 12, 13, false, true, e, 0, CounterOver({11, 15, 16}));
  EXPECT_FLOAT_EQ(upper.lower, 13 + e);
  EXPECT_FLOAT_EQ(upper.upper, 20);
}

TEST(ClickGreyRange, SingleVoxelSetsWidensOrSplits)
{
  const float e = 0.00001f;
  const auto count = CounterOver({11, 12, 13, 14, 15, 16, 17, 18, 19});
  for (bool left : {true, false}) {
    const GreyRange first = ClickGreyRange({0, 0, false}, 42, left, !left, e, count);
    EXPECT_FLOAT_EQ(first.lower, 42);
    EXPECT_FLOAT_EQ(first.upper, 42);
    EXPECT_TRUE(first.set);
  }
  const GreyRange range{10, 20, true};
  EXPECT_FLOAT_EQ(ClickGreyRange(range, 25, true, false, e, count).upper, 25);
  // Nine in range; one below 12 (at most half of nine, rounded down): the part above stays.
  GreyRange out = ClickGreyRange(range, 12, false, true, e, count);
  EXPECT_FLOAT_EQ(out.lower, 12 + e);
  EXPECT_FLOAT_EQ(out.upper, 20);
  // Seven below 18, more than four: the part below stays.
  out = ClickGreyRange(range, 18, false, true, e, count);
  EXPECT_FLOAT_EQ(out.lower, 10);
  EXPECT_FLOAT_EQ(out.upper, 18 - e);
  out = ClickGreyRange(range, 30, false, true, e, count);
  EXPECT_FLOAT_EQ(out.lower, 10);
  EXPECT_FLOAT_EQ(out.upper, 20) << "a value outside the range changes nothing";
}

TEST(ColourVector, AnglesGiveAUnitVector)
{
  const auto red = ColourVector(kPi / 2, 0);
  EXPECT_NEAR(red[0], 1, 1e-6);
  EXPECT_NEAR(red[1], 0, 1e-6);
  EXPECT_NEAR(red[2], 0, 1e-6);
  const auto blue = ColourVector(0, 1.3);
  EXPECT_NEAR(blue[2], 1, 1e-6);
  const auto v = ColourVector(0.7, 0.4);
  EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-6);
}
