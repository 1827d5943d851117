// Otsu ranges written into the per-label table, and the regional minima of a
// slice with one pit.
#include "AutomaticThresholds.h"
#include "LabelFilters.h"

#include <gtest/gtest.h>

namespace {

struct Table {
  std::array<float, 256> lower{}, upper{};
  std::array<unsigned char, 256> has{}, order{};
  Table()
  {
    for (int i = 0; i < 256; ++i)
      order[i] = static_cast<unsigned char>((i + 1) % 256);
  }
  RangeTable Ref() { return RangeTable{lower, upper, has, order}; }
};

TEST(AutomaticThresholds, SeveralThresholdsRebuildTheTable)
{
  Table t;
  t.lower[9] = 1;
  t.has[9] = 1;
  StoreOtsuRanges(t.Ref(), {20, 45, 70}, 5, 100, 50);
  EXPECT_FLOAT_EQ(t.lower[0], 20);
  EXPECT_FLOAT_EQ(t.upper[0], 45);
  EXPECT_FLOAT_EQ(t.lower[1], 45);
  EXPECT_FLOAT_EQ(t.upper[1], 70);
  EXPECT_FLOAT_EQ(t.lower[2], 70);
  EXPECT_FLOAT_EQ(t.upper[2], 100);
  EXPECT_FLOAT_EQ(t.lower[9], 50);
  EXPECT_EQ(t.has[9], 0);
  EXPECT_EQ(t.has[2], 1);
  // Order n+1, ..., 255, 0, n, ..., 1: label 1 on top.
  EXPECT_EQ(t.order[0], 4);
  EXPECT_EQ(t.order[252], 0);
  EXPECT_EQ(t.order[253], 3);
  EXPECT_EQ(t.order[255], 1);
}

TEST(AutomaticThresholds, OneThresholdTouchesOnlyTheCurrentLabel)
{
  Table t;
  t.lower[0] = 3;
  t.upper[0] = 8;
  t.has[0] = 1;
  StoreOtsuRanges(t.Ref(), {42}, 4, 99, 50);
  EXPECT_FLOAT_EQ(t.lower[3], 42);
  EXPECT_FLOAT_EQ(t.upper[3], 99);
  EXPECT_EQ(t.has[3], 1);
  EXPECT_FLOAT_EQ(t.upper[0], 8);
  EXPECT_EQ(t.order[255], 4);
}

TEST(AutomaticThresholds, OtsuSplitsTwoLevels)
{
  auto v = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{8, 2, 2}});
  v->SetRegions(region);
  v->Allocate();
  for (long x = 0; x < 8; ++x)
    for (long y = 0; y < 2; ++y)
      for (long z = 0; z < 2; ++z)
        v->SetPixel({{x, y, z}}, x < 4 ? 10.0f : 200.0f);
  const auto one = OtsuThresholds(v, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GT(one[0], 10.0f);
  EXPECT_LT(one[0], 200.0f);
  const auto two = OtsuThresholds(v, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_LE(two[0], two[1]);
}

TEST(RegionalMinima, APitInAPlateau)
{
  auto v = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{7, 7, 1}});
  v->SetRegions(region);
  v->Allocate();
  v->FillBuffer(100.0f);
  for (long y = 2; y <= 4; ++y)
    for (long x = 2; x <= 4; ++x)
      v->SetPixel({{x, y, 0}}, 95.0f);
  v->SetPixel({{3, 3, 0}}, 90.0f);
  auto minima = RegionalMinimaBySlice(v, false);
  EXPECT_FLOAT_EQ(minima->GetPixel({{3, 3, 0}}), -10.0f);
  EXPECT_FLOAT_EQ(minima->GetPixel({{2, 2, 0}}), -5.0f);
  EXPECT_FLOAT_EQ(minima->GetPixel({{0, 0, 0}}), 0.0f);
  // Looking for peaks in the same slice finds none.
  auto maxima = RegionalMinimaBySlice(v, true);
  EXPECT_FLOAT_EQ(maxima->GetPixel({{3, 3, 0}}), 0.0f);
}

TEST(NeighbourhoodCleanUps, VoteAndGreyThreshold)
{
  auto m = LabelMask::New();
  LabelMask::RegionType region;
  region.SetSize({{5, 5, 5}});
  m->SetRegions(region);
  m->Allocate(true);
  // Label 2 fills x < 2 and the rows y < 3 of x = 2, all but the centre:
  // the background centre has 14 neighbours of label 2.
  for (long z = 0; z < 5; ++z)
    for (long y = 0; y < 5; ++y)
      for (long x = 0; x < 5; ++x)
        if (x < 2 || (x == 2 && y < 3))
          m->SetPixel({{x, y, z}}, 2);
  m->SetPixel({{2, 2, 2}}, 0);
  NeighbourVote(m, 13);
  EXPECT_EQ(m->GetPixel({{2, 2, 2}}), 2);
  EXPECT_EQ(m->GetPixel({{1, 2, 2}}), 2);
  EXPECT_EQ(m->GetPixel({{3, 3, 2}}), 0);

  // A threshold above every grey value clears label voxels at an edge and labels no background.
  auto grey = itk::Image<float, 3>::New();
  grey->SetRegions(region);
  grey->Allocate();
  grey->FillBuffer(1.0f);
  auto c = LabelMask::New();
  c->SetRegions(region);
  c->Allocate(true);
  c->SetPixel({{2, 2, 2}}, 3);
  c->SetPixel({{0, 0, 0}}, 7);
  ASSERT_TRUE(CleanLabelsByGrey(c, grey, 5.0f));
  EXPECT_EQ(c->GetPixel({{2, 2, 2}}), 0);
  EXPECT_EQ(c->GetPixel({{0, 0, 0}}), 7);
  EXPECT_EQ(c->GetPixel({{2, 2, 1}}), 0);
}

}  // namespace
