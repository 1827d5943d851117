// The outlines of a mask slice as GeoJSON, checked the way a GeoJSON reader
// sees the text: closed rings, outer rings counter-clockwise, holes clockwise
// and inside their outer ring, positions on the mask's outline.
#include "MaskContours.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using fixtures::Box;
using fixtures::MakeMask;
using Json = nlohmann::json;
using Ring = std::vector<std::array<double, 2>>;
using Polygon = std::vector<Ring>;

double SignedArea(const Ring& ring)
{
  double twice = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    twice += ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1];
  return twice / 2;
}

bool Inside(const std::array<double, 2>& p, const Ring& ring)
{
  bool inside = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
    if ((ring[i][1] > p[1]) != (ring[j][1] > p[1]) &&
        p[0] < (ring[j][0] - ring[i][0]) * (p[1] - ring[i][1]) / (ring[j][1] - ring[i][1]) + ring[i][0])
      inside = !inside;
  return inside;
}

// Parses the text as a reader would and checks the rules every polygon must
// keep; returns the polygons.
std::vector<Polygon> ReadPolygons(const std::string& text)
{
  std::vector<Polygon> polygons;
  const Json doc = Json::parse(text);
  EXPECT_EQ(doc.at("type").get<std::string>(), "FeatureCollection");
  for (const Json& feature : doc.at("features")) {
    EXPECT_EQ(feature.at("type").get<std::string>(), "Feature");
    EXPECT_TRUE(feature.contains("properties"));
    const Json& geometry = feature.at("geometry");
    EXPECT_EQ(geometry.at("type").get<std::string>(), "Polygon");
    Polygon polygon;
    for (const Json& ringText : geometry.at("coordinates")) {
      Ring ring;
      for (const Json& position : ringText)
        ring.push_back({position.at(0).get<double>(), position.at(1).get<double>()});
      EXPECT_GE(ring.size(), 4u);
      EXPECT_EQ(ring.front(), ring.back()) << "ring not closed";
      polygon.push_back(ring);
    }
    EXPECT_FALSE(polygon.empty());
    EXPECT_GT(SignedArea(polygon[0]), 0) << "outer ring not counter-clockwise";
    for (std::size_t h = 1; h < polygon.size(); ++h) {
      EXPECT_LT(SignedArea(polygon[h]), 0) << "hole not clockwise";
      for (const auto& p : polygon[h])
        EXPECT_TRUE(Inside(p, polygon[0])) << "hole point outside its outer ring";
    }
    polygons.push_back(polygon);
  }
  return polygons;
}

std::vector<Polygon> Trace(const fixtures::Mask* mask, unsigned slice = 0, double ox = 0, double oy = 0,
                           std::size_t* outlines = nullptr)
{
  const MaskContours contours = TraceMaskContours(mask, slice, ox, oy);
  if (outlines != nullptr)
    *outlines = contours.outlineCount;
  return ReadPolygons(GeoJsonText(contours));
}

// The ring's distinct points, in a fixed order.
std::vector<std::array<double, 2>> Points(Ring ring)
{
  ring.pop_back();
  std::sort(ring.begin(), ring.end());
  return ring;
}

}  // namespace

TEST(MaskContours, OnePixelGivesItsDiamondAtTheLabelsDistance)
{
  // Between a background centre and a label v centre the outline lies 0.5 / v from the background.
  for (unsigned char label : {1, 2, 3, 255}) {
    auto mask = MakeMask({{10, 8, 1}});
    Box(mask, {{5, 5, 0}}, {{5, 5, 0}}, label);
    const auto polygons = Trace(mask);
    ASSERT_EQ(polygons.size(), 1u) << +label;
    ASSERT_EQ(polygons[0].size(), 1u);
    EXPECT_EQ(polygons[0][0].size(), 5u);
    const double d = 1.0 - 0.5 / label;
    const std::vector<std::array<double, 2>> expected = {{5 - d, 5}, {5, 5 - d}, {5, 5 + d}, {5 + d, 5}};
    const auto got = Points(polygons[0][0]);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      for (int a = 0; a < 2; ++a)
        EXPECT_NEAR(got[i][a], expected[i][a], 1e-12) << +label << " point " << i;
  }
}

TEST(MaskContours, BoxOutlineTouchingTheEdgeAndTouchingLabels)
{
  // Columns 0 to 3, rows 2 to 5: the outline closes along the slice's left edge.
  auto mask = MakeMask({{8, 8, 1}});
  Box(mask, {{0, 2, 0}}, {{3, 5, 0}}, 1);
  std::size_t outlines = 0;
  auto polygons = Trace(mask, 0, 0, 0, &outlines);
  EXPECT_EQ(outlines, 1u);
  ASSERT_EQ(polygons.size(), 1u);
  const Ring ring = polygons[0][0];
  for (const auto& p : ring) {
    const bool onSide = (p[0] == -0.5 || p[0] == 3.5) && p[1] >= 2 && p[1] <= 5;
    const bool onEnd = (p[1] == 1.5 || p[1] == 5.5) && p[0] >= 0 && p[0] <= 3;
    EXPECT_TRUE(onSide || onEnd) << p[0] << ", " << p[1];
  }
  // The 4 x 4 box less its four cut corners of 1/8 each.
  EXPECT_NEAR(SignedArea(ring), 15.5, 1e-12);

  // Labels 1 and 2 side by side share one outline.
  Box(mask, {{2, 2, 0}}, {{3, 5, 0}}, 2);
  polygons = Trace(mask, 0, 0, 0, &outlines);
  EXPECT_EQ(outlines, 1u);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].size(), 1u);
}

TEST(MaskContours, HolesAreInteriorRingsAndIslandsInHolesArePolygons)
{
  // A 9 x 9 square with a 5 x 5 hole, and one pixel in the middle of the hole.
  auto mask = MakeMask({{13, 13, 1}});
  Box(mask, {{2, 2, 0}}, {{10, 10, 0}}, 1);
  Box(mask, {{4, 4, 0}}, {{8, 8, 0}}, 0);
  Box(mask, {{6, 6, 0}}, {{6, 6, 0}}, 3);
  std::size_t outlines = 0;
  const auto polygons = Trace(mask, 0, 0, 0, &outlines);
  EXPECT_EQ(outlines, 3u);
  ASSERT_EQ(polygons.size(), 2u);
  const Polygon& frame = polygons[0].size() == 2 ? polygons[0] : polygons[1];
  const Polygon& island = polygons[0].size() == 2 ? polygons[1] : polygons[0];
  ASSERT_EQ(frame.size(), 2u);
  ASSERT_EQ(island.size(), 1u);
  EXPECT_NEAR(SignedArea(frame[0]), 81 - 0.5, 1e-12);
  EXPECT_NEAR(SignedArea(frame[1]), -(25 - 0.5), 1e-12);
  EXPECT_TRUE(Inside(island[0][0], frame[1]));
}

TEST(MaskContours, FramesWithinFramesAndManyIslandsInOneHole)
{
  // Frame A (60 wide, hole 56) holds frame B (48 wide, hole 44) in its hole,
  // and B's hole holds 14 x 14 one-pixel islands: rings four deep, with most
  // of them side by side in one hole.
  auto mask = MakeMask({{64, 64, 1}});
  Box(mask, {{2, 2, 0}}, {{61, 61, 0}}, 1);
  Box(mask, {{4, 4, 0}}, {{59, 59, 0}}, 0);
  Box(mask, {{8, 8, 0}}, {{55, 55, 0}}, 1);
  Box(mask, {{10, 10, 0}}, {{53, 53, 0}}, 0);
  for (long y = 12; y <= 51; y += 3)
    for (long x = 12; x <= 51; x += 3)
      mask->SetPixel({{x, y, 0}}, 2);
  std::size_t outlines = 0;
  const auto polygons = Trace(mask, 0, 0, 0, &outlines);
  EXPECT_EQ(outlines, 2u + 2u + 196u);
  ASSERT_EQ(polygons.size(), 2u + 196u);
  std::vector<double> frameAreas, holeAreas;
  std::size_t islands = 0;
  for (const Polygon& polygon : polygons) {
    if (polygon.size() == 1) {
      // A label-2 pixel's outline passes 0.5 / 2 from the background centres,
      // a diamond of half-diagonal 0.75.
      EXPECT_NEAR(SignedArea(polygon[0]), 2 * 0.75 * 0.75, 1e-12);
      ++islands;
      continue;
    }
    ASSERT_EQ(polygon.size(), 2u);
    frameAreas.push_back(SignedArea(polygon[0]));
    holeAreas.push_back(SignedArea(polygon[1]));
  }
  EXPECT_EQ(islands, 196u);
  std::sort(frameAreas.begin(), frameAreas.end());
  std::sort(holeAreas.begin(), holeAreas.end());
  ASSERT_EQ(frameAreas.size(), 2u);
  // A square of w pixels traced at half a pixel encloses w^2 - 0.5.
  EXPECT_NEAR(frameAreas[0], 48 * 48 - 0.5, 1e-9);
  EXPECT_NEAR(frameAreas[1], 60 * 60 - 0.5, 1e-9);
  EXPECT_NEAR(holeAreas[0], -(56 * 56 - 0.5), 1e-9);
  EXPECT_NEAR(holeAreas[1], -(44 * 44 - 0.5), 1e-9);
}

TEST(MaskContours, OffsetsAndLargeCoordinatesKeepEveryDigit)
{
  auto mask = MakeMask({{10, 8, 1}});
  Box(mask, {{0, 5, 0}}, {{0, 5, 0}}, 1);
  struct Case {
    double ox, oy;
  };
  for (const Case c : {Case{100.5, -3}, Case{123456.75, 987654.25}, Case{1234567.3, 0.1}}) {
    const auto polygons = Trace(mask, 0, c.ox, c.oy);
    ASSERT_EQ(polygons.size(), 1u);
    const std::vector<std::array<double, 2>> expected = {
        {-0.5 + c.ox, 5 + c.oy}, {0 + c.ox, 4.5 + c.oy}, {0 + c.ox, 5.5 + c.oy}, {0.5 + c.ox, 5 + c.oy}};
    // Read back from the text, the numbers are the sums computed, to the last bit.
    EXPECT_EQ(Points(polygons[0][0]), expected) << c.ox << ", " << c.oy;
  }
}

TEST(MaskContours, TheChosenSliceOnlyAndEmptySlices)
{
  auto volume = MakeMask({{6, 6, 3}});
  Box(volume, {{1, 1, 1}}, {{2, 2, 1}}, 1);
  EXPECT_TRUE(Trace(volume, 0).empty());
  EXPECT_EQ(Trace(volume, 1).size(), 1u);
  EXPECT_EQ(GeoJsonText(TraceMaskContours(volume, 2, 0, 0)), "{\"type\":\"FeatureCollection\",\"features\":[]}");

  // A one-slice mask is traced whatever slice the caller names.
  auto picture = MakeMask({{6, 6, 1}});
  Box(picture, {{1, 1, 0}}, {{2, 2, 0}}, 1);
  EXPECT_EQ(Trace(picture, 7).size(), 1u);
}

TEST(MaskContours, TenThousandOutlines)
{
  auto mask = MakeMask({{300, 300, 1}});
  for (long y = 1; y < 300; y += 3)
    for (long x = 1; x < 300; x += 3)
      mask->SetPixel({{x, y, 0}}, 1);
  const MaskContours contours = TraceMaskContours(mask, 0, 0, 0);
  EXPECT_EQ(contours.outlineCount, 10000u);
  EXPECT_EQ(ReadPolygons(GeoJsonText(contours)).size(), 10000u);
}

TEST(MaskContours, WrittenFileHoldsTheTextAndWriteErrorsAreReported)
{
  auto mask = MakeMask({{6, 6, 1}});
  Box(mask, {{1, 1, 0}}, {{2, 2, 0}}, 1);
  const MaskContours contours = TraceMaskContours(mask, 0, 0, 0);
  const std::string path = ::testing::TempDir() + "mask_contours_test.geojson";
  std::string error;
  ASSERT_TRUE(WriteGeoJson(path, contours, error)) << error;
  std::stringstream written;
  written << std::ifstream(path).rdbuf();
  EXPECT_EQ(written.str(), GeoJsonText(contours));
  std::remove(path.c_str());

  EXPECT_FALSE(WriteGeoJson("/nonexistent-folder/out.geojson", contours, error));
  EXPECT_EQ(error, "Unable to open file for writing.");
  error.clear();
  EXPECT_FALSE(WriteGeoJson("/dev/full", contours, error));  // opens, but every write fails
  EXPECT_FALSE(error.empty());
}

TEST(MaskContours, NestingOfANoisySliceMatchesAPlainContainmentCount)
{
  // Salt noise of two labels on the left (dense rows of small rings, holes,
  // rings a ray crosses twice) and concentric frames on the right with
  // islands in the innermost hole. Each ring's depth is counted here by
  // testing its first point against every other ring; an outer ring must lie
  // inside an even number, a hole inside an odd number with the innermost of
  // them as its polygon's outer ring.
  auto mask = MakeMask({{150, 120, 1}});
  unsigned state = 12345u;
  for (long y = 0; y < 120; ++y)
    for (long x = 0; x < 78; ++x) {
      state = state * 1103515245u + 12345u;
      const unsigned draw = (state >> 16) % 100;
      if (draw < 55)
        mask->SetPixel({{x, y, 0}}, draw < 15 ? 2 : 1);
    }
  // Six frames two pixels wide, two apart, and one-pixel islands in the
  // innermost hole: rings twelve deep.
  for (long k = 0; k < 6; ++k) {
    Box(mask, {{80 + 4 * k, 10 + 4 * k, 0}}, {{145 - 4 * k, 110 - 4 * k, 0}}, 1);
    Box(mask, {{82 + 4 * k, 12 + 4 * k, 0}}, {{143 - 4 * k, 108 - 4 * k, 0}}, 0);
  }
  for (long y = 36; y <= 84; y += 3)
    for (long x = 106; x <= 119; x += 3)
      mask->SetPixel({{x, y, 0}}, 1);
  std::size_t outlines = 0;
  const auto polygons = Trace(mask, 0, 0, 0, &outlines);
  std::vector<const Ring*> all;
  for (const Polygon& polygon : polygons)
    for (const Ring& ring : polygon)
      all.push_back(&ring);
  ASSERT_EQ(all.size(), outlines);
  ASSERT_GT(outlines, 400u);
  auto containers = [&](const Ring* ring) {
    std::vector<const Ring*> around;
    for (const Ring* other : all)
      if (other != ring && Inside(ring->front(), *other))
        around.push_back(other);
    return around;
  };
  std::size_t holes = 0, deepest = 0;
  for (const Polygon& polygon : polygons) {
    const auto outside = containers(&polygon[0]);
    EXPECT_EQ(outside.size() % 2, 0u) << "an outer ring lies inside an odd number of rings";
    deepest = std::max(deepest, outside.size());
    for (std::size_t h = 1; h < polygon.size(); ++h) {
      ++holes;
      const auto around = containers(&polygon[h]);
      ASSERT_EQ(around.size() % 2, 1u) << "a hole lies inside an even number of rings";
      const Ring* innermost = *std::min_element(around.begin(), around.end(), [](const Ring* a, const Ring* b) {
        return std::abs(SignedArea(*a)) < std::abs(SignedArea(*b));
      });
      EXPECT_EQ(innermost, &polygon[0]) << "a hole filed under a ring that is not the innermost around it";
    }
  }
  EXPECT_GT(holes, 40u);
  EXPECT_EQ(deepest, 12u);
}

namespace {

// A closed square ring, counter-clockwise (x right, y up) or clockwise.
ContourRing Square(double x0, double y0, double x1, double y1, bool counterClockwise = true)
{
  ContourRing ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  if (!counterClockwise)
    std::reverse(ring.begin(), ring.end());
  return ring;
}

}  // namespace

// Depth and innermost parent of rings inside rings, whatever their order and
// turning sense: an island in a lake in an island, beside a square with two
// holes, and one whose first point lies on a pixel row.
TEST(MaskContours, NestingGivesEachRingItsDepthAndInnermostParent)
{
  const std::vector<ContourRing> rings = {
      Square(4.5, 4.5, 5.5, 5.5),           // 0: inside 2, inside 1
      Square(0.5, 0.5, 9.5, 9.5, false),    // 1: outermost, clockwise
      Square(2.5, 2.5, 7.5, 7.5),           // 2: a hole of 1
      Square(20.5, 0.5, 30.5, 9.5),         // 3: alone
      Square(21.5, 1.5, 23.5, 3.5, false),  // 4: a hole of 3
      Square(25.5, 1.5, 29.5, 8.5),         // 5: a second hole of 3
      Square(40, 2, 42, 4),                 // 6: alone, on whole numbers
  };
  const RingNesting nesting = NestRings(rings);
  const std::vector<int> depth = {2, 0, 1, 0, 1, 1, 0};
  const std::vector<std::ptrdiff_t> parent = {2, -1, 1, -1, 3, 3, -1};
  EXPECT_EQ(nesting.depth, depth);
  EXPECT_EQ(nesting.parent, parent);
  ASSERT_EQ(nesting.areas.size(), rings.size());
  EXPECT_DOUBLE_EQ(nesting.areas[0], 1.0);
  EXPECT_DOUBLE_EQ(nesting.areas[1], -81.0);
  EXPECT_DOUBLE_EQ(nesting.areas[4], -4.0);
  EXPECT_TRUE(NestRings({}).depth.empty());
}

// A thousand nested triples side by side in one band of rows: each ring
// finds its own parent among all the rings its ray crosses.
TEST(MaskContours, NestingOfManyRingsInOneRow)
{
  constexpr int kTriples = 1000;
  std::vector<ContourRing> rings;
  for (int t = 0; t < kTriples; ++t) {
    const double x = 10.0 * t;
    rings.push_back(Square(x + 3.5, 3.5, x + 5.5, 5.5));
    rings.push_back(Square(x + 0.5, 0.5, x + 8.5, 8.5));
    rings.push_back(Square(x + 2.5, 2.5, x + 6.5, 6.5, false));
  }
  const RingNesting nesting = NestRings(rings);
  for (int t = 0; t < kTriples; ++t) {
    const std::size_t inner = 3 * t, outer = 3 * t + 1, middle = 3 * t + 2;
    ASSERT_EQ(nesting.depth[inner], 2) << t;
    ASSERT_EQ(nesting.depth[outer], 0) << t;
    ASSERT_EQ(nesting.depth[middle], 1) << t;
    ASSERT_EQ(nesting.parent[inner], static_cast<std::ptrdiff_t>(middle)) << t;
    ASSERT_EQ(nesting.parent[outer], -1) << t;
    ASSERT_EQ(nesting.parent[middle], static_cast<std::ptrdiff_t>(outer)) << t;
  }
}
