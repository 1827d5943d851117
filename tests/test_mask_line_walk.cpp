#include "MaskFixtures.h"
#include "MaskLineWalk.h"

#include <gtest/gtest.h>

#include <itkLineConstIterator.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

TEST(MaskLineWalk, CrossingsOfTheGridPlanes)
{
  // A 4 x 3 x 2 grid at spacing 2 with origin (10, 0, 0): voxel centres x = 10..16, y = 0..4, z = 0..2.
  const auto mask = fixtures::MakeMask({{4, 3, 2}}, {{2, 2, 2}}, {{10, 0, 0}});
  EXPECT_NEAR(masklines::GridDiagonal(mask), std::sqrt(64.0 + 36 + 16), 1e-12);

  // Along x through the middle row: the planes x = 10 and x = 16, in plane order (first voxel, then last).
  const double from[3] = {6, 2, 0}, to[3] = {22, 2, 0};
  const auto crossings = masklines::CrossingsWithGrid(mask, from, to);
  // Planes parallel to the segment (y and z) give no crossing.
  ASSERT_EQ(crossings.size(), 2u);
  EXPECT_NEAR(crossings.front().t, 0.25, 1e-12);
  EXPECT_EQ(crossings.front().index, (fixtures::Mask::IndexType{{0, 1, 0}}));
  EXPECT_NEAR(crossings.back().t, 0.625, 1e-12);
  EXPECT_EQ(crossings.back().index, (fixtures::Mask::IndexType{{3, 1, 0}}));

  // A segment that passes beside the grid meets no plane inside it.
  const double besideFrom[3] = {6, 9, 0}, besideTo[3] = {22, 9, 0};
  EXPECT_TRUE(masklines::CrossingsWithGrid(mask, besideFrom, besideTo).empty());
}

TEST(MaskLineWalk, WalkVisitsBothEndsAndStops)
{
  auto mask = fixtures::MakeMask({{6, 1, 1}});
  for (long x = 0; x < 6; ++x)
    mask->SetPixel({{x, 0, 0}}, static_cast<unsigned char>(x));
  std::vector<int> seen;
  masklines::WalkLine(mask, {{1, 0, 0}}, {{5, 0, 0}}, [&](int value, const fixtures::Mask::IndexType&) {
    seen.push_back(value);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  seen.clear();
  masklines::WalkLine(mask, {{5, 0, 0}}, {{0, 0, 0}}, [&](int value, const fixtures::Mask::IndexType&) {
    seen.push_back(value);
    return value != 3;
  });
  EXPECT_EQ(seen, (std::vector<int>{5, 4, 3}));
}

// The walk visits the voxels of the toolkit's own Bresenham line iterator, in
// its order: lines of every octant, steep and flat, single voxels, and lines
// that touch the grid's faces, on a grid whose region does not start at 0.
TEST(MaskLineWalk, WalkFollowsTheToolkitsLineIterator)
{
  auto mask = fixtures::MakeMask({{13, 9, 7}});
  auto region = mask->GetLargestPossibleRegion();
  region.SetIndex({{-4, 3, 2}});
  mask->SetRegions(region);
  mask->Allocate();
  unsigned char* v = mask->GetBufferPointer();
  for (std::size_t i = 0; i < region.GetNumberOfPixels(); ++i)
    v[i] = static_cast<unsigned char>((i * 37) % 251);
  using Index = fixtures::Mask::IndexType;
  std::vector<std::pair<Index, Index>> lines = {
      {{{-4, 3, 2}}, {{8, 11, 8}}}, {{{8, 11, 8}}, {{-4, 3, 2}}}, {{{0, 5, 4}}, {{0, 5, 4}}},
      {{{-4, 11, 2}}, {{8, 3, 8}}}, {{{2, 3, 8}}, {{3, 11, 2}}}, {{{-4, 7, 5}}, {{8, 8, 5}}},
      {{{5, 4, 3}}, {{-3, 10, 7}}}, {{{1, 3, 2}}, {{1, 3, 8}}}};
  // And every pair of a spread of voxels.
  std::vector<Index> spread;
  for (long x : {-4L, -1L, 3L, 8L})
    for (long y : {3L, 6L, 11L})
      for (long z : {2L, 5L, 8L})
        spread.push_back({{x, y, z}});
  for (const Index& a : spread)
    for (const Index& b : spread)
      lines.emplace_back(a, b);
  for (const auto& [first, last] : lines) {
    std::vector<std::pair<int, Index>> expected, walked;
    itk::LineConstIterator<fixtures::Mask> line(mask, first, last);
    for (line.GoToBegin(); !line.IsAtEnd(); ++line)
      expected.emplace_back(line.Get(), line.GetIndex());
    masklines::WalkLine(mask, first, last, [&](int value, const Index& index) {
      walked.emplace_back(value, index);
      return true;
    });
    ASSERT_EQ(walked, expected) << first << " to " << last;
  }
}

}  // namespace
