#include "BoneParameters.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using fixtures::Box;
using fixtures::MakeMask;

namespace {

// Adipocytes as (number, voxels) pairs.
std::vector<std::pair<int, int>> Adipocytes(const morphometry::TissueCounts& c)
{
  std::vector<std::pair<int, int>> out;
  for (const auto& a : c.adipocytes)
    out.emplace_back(a.number, a.voxels);
  return out;
}

using Pairs = std::vector<std::pair<int, int>>;

TEST(BoneParameters, TissueClassesAndAdipocytesInOnePass)
{
  auto mask = MakeMask({4, 3, 2});  // 24 voxels
  Box(mask, {0, 0, 0}, {1, 2, 0}, 1);  // 6 bone
  Box(mask, {2, 0, 0}, {2, 1, 0}, 2);  // 2 osteoid
  Box(mask, {0, 0, 1}, {0, 2, 1}, 3);  // 3 adipose tissue
  mask->SetPixel({{3, 0, 1}}, 9);       // adipocyte 0: 1 voxel
  Box(mask, {1, 0, 1}, {1, 1, 1}, 11);  // adipocyte 2: 2 voxels
  const auto c = morphometry::CountTissues(mask, 1, 2, 3);
  EXPECT_EQ(c.all, 24);
  EXPECT_EQ(c.bone, 6);
  EXPECT_EQ(c.osteoid, 2);
  EXPECT_EQ(c.boneOrOsteoid, 8);
  EXPECT_EQ(c.adipose, 3);
  EXPECT_EQ(c.zero, 24 - 6 - 2 - 3 - 1 - 2);
  EXPECT_EQ(Adipocytes(c), (Pairs{{0, 1}, {1, 0}, {2, 2}}));

  // Tissue labels of 9 and more are no adipocytes: with bone 10 and adipose
  // 12 the adipocytes are 0 (value 9), 2 (value 11) and 4 (value 13).
  auto high = MakeMask({4, 3, 2});
  Box(high, {0, 0, 0}, {3, 2, 0}, 10);  // 12 bone
  Box(high, {0, 0, 1}, {1, 0, 1}, 12);  // 2 adipose tissue
  high->SetPixel({{0, 1, 1}}, 9);
  Box(high, {1, 1, 1}, {3, 1, 1}, 11);
  high->SetPixel({{0, 2, 1}}, 13);
  const auto tissue = morphometry::CountTissues(high, 10, 2, 12);
  EXPECT_EQ(tissue.bone, 12);
  EXPECT_EQ(tissue.adipose, 2);
  EXPECT_EQ(Adipocytes(tissue), (Pairs{{0, 1}, {2, 3}, {4, 1}}));

  // One label for bone and osteoid counts in all three classes; an adipose
  // label below 9 never reaches the adipocyte table, which keeps one empty counter.
  const auto same = morphometry::CountTissues(MakeMask({2, 2, 1}), 0, 0, 1);
  EXPECT_EQ(same.bone, 4);
  EXPECT_EQ(same.osteoid, 4);
  EXPECT_EQ(same.boneOrOsteoid, 4);
  EXPECT_EQ(Adipocytes(same), (Pairs{{0, 0}}));
}

TEST(BoneParameters, LacunaeAreCountedOnceAndRestored)
{
  auto mask = MakeMask({6, 5, 3});
  Box(mask, {0, 0, 0}, {5, 4, 2}, 1);
  Box(mask, {1, 1, 1}, {2, 2, 1}, 6);  // one lacuna of 4 voxels
  mask->SetPixel({{3, 3, 1}}, 6);      // touches it at a corner only: a second one
  mask->SetPixel({{5, 4, 2}}, 6);      // a single voxel at the grid's corner
  mask->SetPixel({{0, 0, 0}}, 255);    // a label that the count must not touch
  auto before = MakeMask({6, 5, 3});
  std::copy(mask->GetBufferPointer(), mask->GetBufferPointer() + 90, before->GetBufferPointer());

  morphometry::VoxelStack stack;
  EXPECT_EQ(morphometry::CountLacunae(mask, stack), 3);
  EXPECT_TRUE(std::equal(mask->GetBufferPointer(), mask->GetBufferPointer() + 90, before->GetBufferPointer()));

  auto none = MakeMask({3, 3, 3});
  EXPECT_EQ(morphometry::CountLacunae(none, stack), 0);

  // With every value in use there is no marker to relabel with.
  auto full = MakeMask({16, 16, 1});
  for (unsigned i = 0; i < 256; ++i)
    full->GetBufferPointer()[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(morphometry::CountLacunae(full, stack), -1);
  EXPECT_EQ(full->GetBufferPointer()[6], 6);
}

}  // namespace
