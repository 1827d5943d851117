/*
 * Checks geometry routines against positions that can be worked out by hand: vector length, the
 * closest points of two lines, a ray against a triangle, and a line against a triangle's plane.
 * Degenerate input is part of the expected behaviour, since a zero vector or parallel lines give
 * values that are not finite instead of a failure code. The methods of VectorCalculus write their
 * results through pointers, while the Vertex functions return them directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "VectorCalculus.h"

namespace {

TEST(VectorCalculus, NormalizeAndClosestPointsOfTwoLines)
{
  const VectorCalculus vc;
  double v[3] = {3, 4, 0};
  vc.Normalize(v);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_DOUBLE_EQ(v[1], 0.8);
  EXPECT_DOUBLE_EQ(v[2], 0.0);
  double zero[3] = {0, 0, 0};
  vc.Normalize(zero);
  // Dividing by a length of zero is 0 / 0, so callers get NaN, not an unchanged vector.
  EXPECT_TRUE(std::isnan(zero[0]));

  // Skew lines: the x axis and the line x = 0, z = 1 along y.
  XYZ pa, pb;
  double mua = -1, mub = -1;
  EXPECT_EQ(vc.LineLineIntersect({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, &pa, &pb, &mua, &mub), 1);
  EXPECT_DOUBLE_EQ(mua, 0.0);
  EXPECT_DOUBLE_EQ(mub, 0.0);
  EXPECT_DOUBLE_EQ(pa.z, 0.0);
  EXPECT_DOUBLE_EQ(pb.z, 1.0);
  // Crossing skew lines away from the origin: closest points (2, 0, 0) and (2, 0, 3).
  EXPECT_EQ(vc.LineLineIntersect({0, 0, 0}, {1, 0, 0}, {2, -1, 3}, {2, 1, 3}, &pa, &pb, &mua, &mub), 1);
  // Both parameters count in steps between their own line's two points: 2 steps from (0, 0, 0)
  // towards (1, 0, 0), and half a step from y = -1 to y = 1.
  EXPECT_DOUBLE_EQ(mua, 2.0);
  EXPECT_DOUBLE_EQ(mub, 0.5);
  EXPECT_DOUBLE_EQ(pb.x, 2.0);
  EXPECT_DOUBLE_EQ(pb.z, 3.0);
  // Parallel lines have no closest pair; the result is still 1.
  EXPECT_EQ(vc.LineLineIntersect({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, &pa, &pb, &mua, &mub), 1);
  EXPECT_FALSE(std::isfinite(mua));
}

TEST(VectorCalculus, RayMeetsOnlyTheFrontOfATriangle)
{
  const VectorCalculus vc;
  const double v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};  // normal +z
  // t counts in lengths of dir and may be negative: from z = -1 looking down, the plane is at t =
  // -1 and still counts as a hit, so a caller that wants only what lies ahead has to test the
  // sign.
  struct Case {
    const char* name;
    double orig[3], dir[3];
    int hit;
    double t, u, v;
  };
  const Case cases[] = {
      {"from above, downwards", {0.2, 0.2, 1}, {0, 0, -1}, 1, 1, 0.2, 0.2},
      {"back side", {0.2, 0.2, 1}, {0, 0, 1}, 0, 0, 0, 0},
      {"triangle behind the origin", {0.2, 0.2, -1}, {0, 0, -1}, 1, -1, 0.2, 0.2},
      {"on the edge u + v = 1", {0.5, 0.5, 2}, {0, 0, -1}, 1, 2, 0.5, 0.5},
      {"on the edge v = 0", {0.3, 0, 1}, {0, 0, -1}, 1, 1, 0.3, 0},
      {"beside the triangle", {0.8, 0.8, 1}, {0, 0, -1}, 0, 0, 0, 0},
      {"parallel to the plane", {0.2, 0.2, 1}, {1, 0, 0}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    double t = 99, u = 99, v = 99;
    EXPECT_EQ(vc.intersect_triangel(c.orig, c.dir, v0, v1, v2, &t, &u, &v), c.hit) << c.name;
    if (c.hit == 1) {
      EXPECT_NEAR(t, c.t, 1e-12) << c.name;
      EXPECT_NEAR(u, c.u, 1e-12) << c.name;
      EXPECT_NEAR(v, c.v, 1e-12) << c.name;
    } else {
      EXPECT_EQ(t, 99) << c.name;  // t is written on a hit only
    }
  }
}

TEST(VectorCalculus, VertexLineAgainstTrianglePlane)
{
  const Vertex a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  const Vertex n = normalTriangle(a, b, c);
  EXPECT_EQ(n.z, 1.0f);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_DOUBLE_EQ(dot({1, 2, 3}, {4, -5, 6}), 12.0);
  const Vertex scaled = times(plusx(minusx({3, 2, 1}, {1, 1, 1}), {0, 0, 1}), 0.5);
  EXPECT_EQ(scaled.x, 1.0f);
  EXPECT_EQ(scaled.y, 0.5f);
  EXPECT_EQ(scaled.z, 0.5f);

  const Vertex hit = intersectionRayPlane({0, 0, 1}, {0, 0, 2}, a, b, c);
  EXPECT_EQ(hit.z, 0.0f);
  // The direction is (1, 2, 2), so z = 0 is reached one step back, at (0, -1, 0). That is outside
  // the triangle: only its plane matters here.
  const Vertex slanted = intersectionRayPlane({1, 1, 2}, {2, 3, 4}, a, b, c);  // t = -1
  EXPECT_FLOAT_EQ(slanted.x, 0.0f);
  EXPECT_FLOAT_EQ(slanted.y, -1.0f);
  EXPECT_FLOAT_EQ(slanted.z, 0.0f);
  EXPECT_FALSE(std::isfinite(intersectionRayPlane({0, 0, 1}, {1, 0, 1}, a, b, c).x));

  struct Case {
    const char* name;
    Vertex p, q;
    bool crosses;
  };
  // The crossing with z = 0 decides: the slanted line passes it at (0.25, 0.25), inside, while (1,
  // 1) has x + y = 2, beyond the edge x + y = 1.
  const Case cases[] = {
      {"through the inside", {0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, true},
      {"the same line, reversed", {0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, true},
      {"beside the triangle", {2, 2, 1}, {2, 2, -1}, false},
      {"through a corner", {0, 0, 1}, {0, 0, -1}, true},
      {"slanted through the inside", {0, 0, 1}, {0.5f, 0.5f, -1}, true},
      {"beyond the hypotenuse", {1, 1, 1}, {1, 1, -3}, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(testIntersect(k.p, k.q, a, b, c), k.crosses) << k.name;
}

}  // namespace
