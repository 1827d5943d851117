#include "MaskFixtures.h"
#include "SliceHistomorphometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace hm = histomorphometry;

// Slice 1 of a 10 x 10 x 2 mask at 0.5 x 0.5 x 1: a 4 x 4 block of
// mineralized bone (label 1) at x, y = 2..5 with a column of osteoid
// (label 2) at x = 6 beside it; slice 0 is empty.
fixtures::Mask::Pointer BoneSlice()
{
  auto mask = fixtures::MakeMask({{10, 10, 2}}, {{0.5, 0.5, 1}}, {{-3, 4, 0}});
  fixtures::Box(mask, {{2, 2, 1}}, {{5, 5, 1}}, 1);
  fixtures::Box(mask, {{6, 2, 1}}, {{6, 5, 1}}, 2);
  return mask;
}

const double kDiagonal = std::sqrt(0.5);

TEST(SliceHistomorphometry, CountsEachBonePixelOnce)
{
  const auto mask = BoneSlice();
  struct Case {
    int slice, mineralized, osteoid;
    std::int64_t bone, osteoidCount, mineralizedCount;
  };
  const Case cases[] = {
      {1, 1, 2, 20, 4, 16},
      {1, 1, 1, 16, 16, 16},  // equal labels: the bone counts each pixel once
      {1, 0, 2, 84, 4, 80},   // label 0 is the background
      {0, 1, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto counts = hm::CountSlice(mask, c.slice, c.mineralized, c.osteoid);
    EXPECT_EQ(counts.tissue, 100);
    EXPECT_EQ(counts.bone, c.bone) << c.mineralized << " " << c.osteoid;
    EXPECT_EQ(counts.osteoid, c.osteoidCount);
    EXPECT_EQ(counts.mineralized, c.mineralizedCount);
  }
  EXPECT_EQ(hm::CountSlice(mask, 2, 1, 2).tissue, 0) << "no such slice";
}

TEST(SliceHistomorphometry, PerimetersAndTheOsteoidBorder)
{
  const auto contours = hm::MeasureContours(BoneSlice(), 1, 1, 2, 0.5, 0);
  ASSERT_EQ(contours.bone.size(), 1u);
  ASSERT_EQ(contours.mineralized.size(), 1u);
  EXPECT_EQ(contours.bone[0].front(), contours.bone[0].back()) << "a closed contour";
  // Marching squares cuts every corner by a half-pixel diagonal.
  EXPECT_NEAR(contours.boneLength, 0.5 * (2 * 3 + 2 * 4 + 4 * kDiagonal), 1e-9);
  EXPECT_NEAR(contours.mineralizedLength, 0.5 * (4 * 3 + 4 * kDiagonal), 1e-9);
  // The osteoid side whole, its two corner diagonals whole, and the two
  // segments with one osteoid end half.
  EXPECT_NEAR(contours.osteoidLength, 0.5 * (3 + 2 * kDiagonal + 2 * 0.5), 1e-9);
  EXPECT_EQ(contours.osteoidFlags.size(), contours.bone[0].size());
  EXPECT_GT(contours.dilatedPixels, 16);
  EXPECT_GT(contours.dilatedLength, contours.mineralizedLength);
}

TEST(SliceHistomorphometry, ProbesLookIntoTheBone)
{
  // A bone made of osteoid alone: every vertex sees osteoid, so the whole perimeter borders it.
  auto mask = fixtures::MakeMask({{8, 8, 1}});
  fixtures::Box(mask, {{2, 2, 0}}, {{4, 5, 0}}, 2);
  const auto contours = hm::MeasureContours(mask, 0, 1, 2, 0, 0);
  for (unsigned char flag : contours.osteoidFlags)
    EXPECT_EQ(flag, 1);
  EXPECT_NEAR(contours.osteoidLength, contours.boneLength, 1e-12);
  EXPECT_EQ(contours.mineralizedLength, 0.0);
}

TEST(SliceHistomorphometry, Smoothing)
{
  const hm::Contour open = {{{0, 0}}, {{1, 2}}, {{2, 0}}, {{3, 2}}};
  const hm::Contour closed = {{{0, 0}}, {{2, 0}}, {{2, 2}}, {{0, 2}}, {{0, 0}}};
  struct Case {
    double lambda;
    int iterations;
    hm::Contour input, expected;
  };
  const Case cases[] = {
      {0.0, 3, open, open},
      {0.7, 0, open, open},
      {1.0, 1, open, {{{0, 0}}, {{1, 0}}, {{2, 2}}, {{3, 2}}}},
      {1.0, 1, closed, {{{1, 1}}, {{1, 1}}, {{1, 1}}, {{1, 1}}, {{1, 1}}}},
      {0.5, 1, closed, {{{0.5, 0.5}}, {{1.5, 0.5}}, {{1.5, 1.5}}, {{0.5, 1.5}}, {{0.5, 0.5}}}},
  };
  for (const Case& c : cases) {
    std::vector<hm::Contour> contours = {c.input};
    hm::SmoothContours(contours, c.lambda, c.iterations);
    ASSERT_EQ(contours[0].size(), c.expected.size());
    for (size_t m = 0; m < c.expected.size(); ++m)
      for (int k = 0; k < 2; ++k)
        EXPECT_DOUBLE_EQ(contours[0][m][k], c.expected[m][k]) << c.lambda << " vertex " << m;
  }
}

// Counts and contour lengths of a made-up slice with every result finite.
hm::SliceCounts SampleCounts()
{
  hm::SliceCounts counts;
  counts.tissue = 100;
  counts.bone = 20;
  counts.osteoid = 4;
  counts.mineralized = 16;
  return counts;
}

hm::ContourMeasures SampleLengths()
{
  hm::ContourMeasures lengths;
  lengths.boneLength = 8;
  lengths.osteoidLength = 2;
  lengths.mineralizedLength = 6;
  lengths.dilatedLength = 7;
  lengths.dilatedPixels = 24;
  return lengths;
}

// The unit each result is printed with follows from how it scales: with every
// length s times longer, a result of length power p grows s^p times.
TEST(SliceHistomorphometry, ResultUnitsFollowHowEachResultScales)
{
  const hm::SliceCounts counts = SampleCounts();
  const hm::ContourMeasures lengths = SampleLengths();
  const double s = 3;
  const auto unit = hm::Results(counts, lengths, 0.25);
  hm::ContourMeasures longer = lengths;
  longer.boneLength *= s;
  longer.osteoidLength *= s;
  longer.mineralizedLength *= s;
  longer.dilatedLength *= s;
  const auto scaled = hm::Results(counts, longer, 0.25 * s * s);
  for (size_t i = 0; i < static_cast<size_t>(hm::kResultCount); ++i)
    EXPECT_NEAR(scaled[i], unit[i] * std::pow(s, hm::kResultLengthPowers[i]), 1e-9 * std::fabs(scaled[i]))
        << hm::kResultNames[i];
  EXPECT_EQ(hm::ResultUnitSuffix(0, "mm"), " mm^2");
  EXPECT_EQ(hm::ResultUnitSuffix(4, "mm"), "");
  EXPECT_EQ(hm::ResultUnitSuffix(7, "um"), " um");
  EXPECT_EQ(hm::ResultUnitSuffix(16, "mm"), " 1/mm");
  EXPECT_EQ(hm::ResultUnitSuffix(hm::kResultCount, "mm"), "");
}

TEST(SliceHistomorphometry, ResultTable)
{
  const hm::SliceCounts counts = SampleCounts();
  const hm::ContourMeasures lengths = SampleLengths();
  const auto r = hm::Results(counts, lengths, 0.25);
  const double f = 4 / 3.14159265359;
  const double thickness = 2 / 1.199 * 4 / 6;
  const double number = 0.16 / thickness;
  const double expected[hm::kResultCount] = {25, 5, 1, 4, 0.16, 0.2, 0.2, 8, 2, 6, 0.25, f * 8 / 25, f * 8 / 5,
                                             f * 6 / 25, f * 6 / 4, thickness, number, 1 / number - thickness,
                                             (6.0 - 7) / (4 - 6.0)};
  for (int i = 0; i < hm::kResultCount; ++i)
    EXPECT_NEAR(r[static_cast<size_t>(i)], expected[i], 1e-12) << hm::kResultNames[i];

  // An empty slice: zero areas and lengths, ratios that are no finite number.
  const auto none = hm::MeasureContours(BoneSlice(), 0, 1, 2, 0.5, 2);
  EXPECT_TRUE(none.bone.empty());
  const auto empty = hm::Results(hm::CountSlice(BoneSlice(), 0, 1, 2), none, 0.25);
  EXPECT_EQ(empty[0], 25.0);
  EXPECT_EQ(empty[1], 0.0);
  EXPECT_EQ(empty[7], 0.0);
  EXPECT_FALSE(std::isfinite(empty[6]));
  EXPECT_FALSE(std::isfinite(empty[15]));
}

}  // namespace
