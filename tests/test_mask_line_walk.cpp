#include "MaskFixtures.h"
#include "MaskLineWalk.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
