#include "SeededRegion.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using fixtures::Box;
using fixtures::MakeMask;
using morphometry::SizeFromSeed;

namespace {

int Walk(fixtures::Mask* mask, std::array<int, 3> seed, float maxSize, float minSize, unsigned char marker,
         std::string* printed = nullptr)
{
  morphometry::VoxelStack stack;
  testing::internal::CaptureStdout();
  const int count = SizeFromSeed(mask, seed[0], seed[1], seed[2], maxSize, minSize, marker, stack);
  const std::string out = testing::internal::GetCapturedStdout();
  if (printed != nullptr)
    *printed = out;
  EXPECT_TRUE(stack.empty());
  return count;
}

unsigned char At(fixtures::Mask* mask, long x, long y, long z)
{
  return mask->GetPixel({{x, y, z}});
}

constexpr float kNoLimit = std::numeric_limits<float>::max();

TEST(SeededRegion, WalkFollowsFacesOnlyAndStopsAtTheBorder)
{
  auto mask = MakeMask({6, 5, 4});
  Box(mask, {0, 0, 0}, {2, 1, 0}, 6);  // 6 voxels touching three faces of the grid
  mask->SetPixel({{3, 2, 0}}, 6);      // touches the box at an edge only
  mask->SetPixel({{3, 2, 1}}, 6);      // face neighbour of the edge voxel, not of the box
  mask->SetPixel({{5, 4, 3}}, 6);      // the opposite corner of the grid: no wrap-around
  std::string printed;
  EXPECT_EQ(Walk(mask, {1, 1, 0}, kNoLimit, 0, 255, &printed), 6);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(At(mask, 0, 0, 0), 255);
  EXPECT_EQ(At(mask, 2, 1, 0), 255);
  EXPECT_EQ(At(mask, 3, 2, 0), 6);
  EXPECT_EQ(At(mask, 5, 4, 3), 6);
  EXPECT_EQ(Walk(mask, {3, 2, 0}, kNoLimit, 0, 255), 2);

  auto single = MakeMask({3, 3, 3});
  single->SetPixel({{1, 1, 1}}, 4);
  EXPECT_EQ(Walk(single, {1, 1, 1}, kNoLimit, 0, 200), 1);
  EXPECT_EQ(At(single, 1, 1, 1), 200);
  EXPECT_EQ(Walk(single, {1, 1, 1}, kNoLimit, 0, 200), 0);  // already the marker: nothing to walk
}

TEST(SeededRegion, SizeOutsideTheStrictRangeClearsTheRegion)
{
  struct Case {
    const char* name;
    float maxSize, minSize;
    bool removed;
  };
  // The region holds 4 voxels.
  const Case cases[] = {
      {"count equal to the maximum", 4, 0, false},
      {"count equal to the minimum", 10, 4, false},
      {"count above the maximum", 3, 0, true},
      {"count below the minimum", 10, 5, true},
  };
  for (const Case& c : cases) {
    auto mask = MakeMask({5, 3, 3});
    Box(mask, {1, 1, 1}, {4, 1, 1}, 2);
    mask->SetPixel({{0, 1, 1}}, 9);  // already held the marker and touches the region
    std::string printed;
    EXPECT_EQ(Walk(mask, {2, 1, 1}, c.maxSize, c.minSize, 9, &printed), 4) << c.name;
    EXPECT_EQ(printed, c.removed ? "delete pixels \n" : "") << c.name;
    EXPECT_EQ(At(mask, 2, 1, 1), c.removed ? 0 : 9) << c.name;
    EXPECT_EQ(At(mask, 4, 1, 1), c.removed ? 0 : 9) << c.name;
    EXPECT_EQ(At(mask, 0, 1, 1), c.removed ? 0 : 9) << c.name;
  }
}

}  // namespace
