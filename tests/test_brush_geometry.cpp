// The brush of the slice views: segment distance, the paint-over rule, the
// disc and the capsule stamped into a label plane, and the cursor ring.
#include "BrushGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Plane {
  long long a, b;
  std::vector<unsigned char> data;
  Plane(long long a, long long b, unsigned char fill = 0) : a(a), b(b), data(static_cast<size_t>(a * b), fill) {}
  BrushPlane View() { return BrushPlane{data.data(), a, b}; }
  unsigned char At(long long i, long long j) const { return data[static_cast<size_t>(j * a + i)]; }
  long long Count(unsigned char v) const { return std::count(data.begin(), data.end(), v); }
};

BrushStroke Stroke(long long ca, long long cb, float radius, int half)
{
  BrushStroke s;
  s.centreA = ca;
  s.centreB = cb;
  s.radius = radius;
  s.halfA = s.halfB = half;
  s.label = 3;
  s.paintOver = -1;
  return s;
}

TEST(BrushGeometry, SegmentDistance)
{
  struct Case {
    float px, py, x1, y1, x2, y2, expected;
  } cases[] = {
      {0, 1, -1, 0, 1, 0, 1},        // above the middle
      {3, 4, 0, 0, 0, 0, 5},         // a segment of length 0 is its point
      {-3, 4, 0, 0, 10, 0, 5},       // before the start: distance to the start
      {13, 4, 0, 0, 10, 0, 5},       // past the end: distance to the end
      {5, -2, 0, 0, 10, 0, 2},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SegmentDistance(c.px, c.py, c.x1, c.y1, c.x2, c.y2), c.expected, 1e-5f);
}

TEST(BrushGeometry, PaintOverRule)
{
  // value, erase, label, paint-over, result
  struct Case {
    unsigned char value;
    bool erase;
    int label, paintOver;
    unsigned char expected;
  } cases[] = {
      {5, false, 3, -1, 3}, {5, true, 3, -1, 0},   // "All labels": everything
      {0, false, 3, 0, 3},  {5, false, 3, 0, 5},   // "No labels": background only
      {3, true, 3, 0, 0},   {5, true, 3, 0, 5},    // erasing takes only the current label
      {7, false, 3, 7, 3},  {5, false, 3, 7, 5},   // label k: background or k
      {7, true, 3, 7, 0},   {3, true, 3, 7, 0},  {5, true, 3, 7, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BrushWrite(c.value, c.erase, c.label, c.paintOver), c.expected)
        << int(c.value) << " erase " << c.erase << " over " << c.paintOver;
}

TEST(BrushGeometry, ClickWritesOneDisc)
{
  Plane p(21, 21);
  ApplyBrush(p.View(), Stroke(10, 10, 3.0f, 3));
  for (long long j = 0; j < 21; ++j)
    for (long long i = 0; i < 21; ++i) {
      const double d2 = double((i - 10) * (i - 10) + (j - 10) * (j - 10));
      EXPECT_EQ(p.At(i, j), d2 <= 9.0 ? 3 : 0) << i << "," << j;
    }
}

TEST(BrushGeometry, DiscIsRoundInWorldUnitsOnAnisotropicVoxels)
{
  // Spacings 1 and 2, radius 4: half-extents 4 and 2.
  const auto half = BrushHalfExtents(4.0, 4.0, 1.0, 2.0);
  EXPECT_EQ(half[0], 4);
  EXPECT_EQ(half[1], 2);
  Plane p(20, 20);
  BrushStroke s = Stroke(10, 10, 4.0f, 0);
  s.halfA = half[0];
  s.halfB = half[1];
  s.spacingA = 1.0;
  s.spacingB = 2.0;
  ApplyBrush(p.View(), s);
  EXPECT_EQ(p.At(10, 12), 3);
  EXPECT_EQ(p.At(10, 8), 3);
  EXPECT_EQ(p.At(14, 11), 0);
  EXPECT_EQ(p.At(6, 11), 0);
  EXPECT_EQ(p.At(14, 10), 3);
}

TEST(BrushGeometry, HalfExtentsTruncate)
{
  // Spacing (0.5, 0.5, 2) and a radius of 3 world units in view 1: 6 voxels along x, 1 along z.
  const auto half = BrushHalfExtents(3.0, 3.0, 0.5, 2.0);
  EXPECT_EQ(half[0], 6);
  EXPECT_EQ(half[1], 1);
  EXPECT_EQ(BrushHalfExtents(3.0, 3.0, 0.0, 1.0)[0], 0);
}

TEST(BrushGeometry, FastDragLeavesAContinuousBand)
{
  Plane p(40, 11);
  BrushStroke s = Stroke(30, 5, 2.0f, 2);
  s.hasPrevious = true;
  s.previousA = 5;
  s.previousB = 5;
  ApplyBrush(p.View(), s);
  for (long long i = 5; i <= 30; ++i) {
    EXPECT_EQ(p.At(i, 5), 3) << i;
    EXPECT_EQ(p.At(i, 4), 3) << i;
    if (i < 30)
      EXPECT_EQ(p.At(i, 3), 0) << i;  // the capsule test is strict: distance 2 stays out
  }
  EXPECT_EQ(p.At(30, 3), 3);  // the disc's test is inclusive
  EXPECT_EQ(p.At(2, 5), 0);
}

TEST(BrushGeometry, BrushAtTheEdgeWritesOnlyInside)
{
  Plane p(5, 5);
  const long long changed = ApplyBrush(p.View(), Stroke(0, 0, 2.0f, 2));
  EXPECT_EQ(changed, p.Count(3));
  EXPECT_EQ(p.At(0, 0), 3);
  EXPECT_EQ(p.At(2, 0), 3);
  EXPECT_EQ(p.At(3, 0), 0);
  Plane q(5, 5);
  EXPECT_EQ(ApplyBrush(q.View(), Stroke(-10, -10, 2.0f, 2)), 0);
}

TEST(BrushGeometry, EraseFollowsThePaintOverValue)
{
  Plane p(9, 9, 3);
  p.data[0] = 5;
  BrushStroke s = Stroke(0, 0, 3.0f, 3);
  s.erase = true;
  s.paintOver = 0;
  ApplyBrush(p.View(), s);
  EXPECT_EQ(p.At(0, 0), 5);  // another label survives "No labels"
  EXPECT_EQ(p.At(1, 0), 0);
}

TEST(BrushGeometry, CursorRing)
{
  // Brush size 15 and line thickness 2: 13.5 < d <= 15.5 from (15, 15).
  int ring = 0;
  for (int y = 0; y <= 30; ++y)
    for (int x = 0; x <= 30; ++x) {
      const double d = std::sqrt(double((x - 15) * (x - 15) + (y - 15) * (y - 15)));
      EXPECT_EQ(BrushCursorRingPixel(x, y, 15, 2), d > 13.5 && d <= 15.5) << x << "," << y;
      ring += BrushCursorRingPixel(x, y, 15, 2);
    }
  EXPECT_GT(ring, 0);
  EXPECT_FALSE(BrushCursorRingPixel(15, 15, 15, 2));
  // Larger brushes keep only what falls inside the 31 x 31 picture: the corner stays empty.
  EXPECT_FALSE(BrushCursorRingPixel(0, 0, 20, 2));
  EXPECT_TRUE(BrushCursorRingPixel(15, 0, 15, 2));
}

}  // namespace
