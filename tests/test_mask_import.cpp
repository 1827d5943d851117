// Placing an imported mask on the image grid and combining it with the current mask.
#include "MaskImport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

LabelVolume::Pointer MakeMask(std::array<unsigned, 3> size, std::vector<unsigned char> values, double spacing = 1,
                              std::array<double, 3> origin = {{0, 0, 0}})
{
  auto m = LabelVolume::New();
  LabelVolume::SizeType s;
  for (unsigned d = 0; d < 3; ++d)
    s[d] = size[d];
  m->SetRegions(LabelVolume::RegionType(s));
  LabelVolume::SpacingType sp;
  sp.Fill(spacing);
  m->SetSpacing(sp);
  LabelVolume::PointType o;
  for (unsigned d = 0; d < 3; ++d)
    o[d] = origin[d];
  m->SetOrigin(o);
  m->Allocate(true);
  std::copy(values.begin(), values.end(), m->GetBufferPointer());
  return m;
}

std::vector<unsigned char> Values(const LabelVolume* m)
{
  const size_t n = m->GetBufferedRegion().GetNumberOfPixels();
  return std::vector<unsigned char>(m->GetBufferPointer(), m->GetBufferPointer() + n);
}

}  // namespace

TEST(MaskImport, CombineModes)
{
  // Old labels 0, 3, 3, 0 against new labels 5, 0, 5, 0; the combination
  // lands in the new mask, and the old one is left as it was.
  struct Case {
    MaskCombine mode;
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
      {MaskCombine::Overwrite, {5, 3, 5, 0}},
      {MaskCombine::Add, {5, 3, 3, 0}},
      {MaskCombine::Replace, {5, 0, 5, 0}},  // the caller swaps in the new mask
      {MaskCombine::Cancel, {5, 0, 5, 0}},   // and drops it
  };
  for (const Case& c : cases) {
    LabelVolume::Pointer current = MakeMask({{4, 1, 1}}, {0, 3, 3, 0});
    LabelVolume::Pointer incoming = MakeMask({{4, 1, 1}}, {5, 0, 5, 0});
    CombineMasks(current, incoming, c.mode);
    EXPECT_EQ(Values(incoming), c.expected) << static_cast<int>(c.mode);
    EXPECT_EQ(Values(current), (std::vector<unsigned char>{0, 3, 3, 0})) << static_cast<int>(c.mode);
  }
  // An all-zero new mask takes the old one whole under Overwrite.
  LabelVolume::Pointer current = MakeMask({{4, 1, 1}}, {1, 2, 3, 4});
  LabelVolume::Pointer empty = MakeMask({{4, 1, 1}}, {0, 0, 0, 0});
  CombineMasks(current, empty, MaskCombine::Overwrite);
  EXPECT_EQ(Values(empty), (std::vector<unsigned char>{1, 2, 3, 4}));
  // Different sizes: only the voxels both have are walked.
  LabelVolume::Pointer longer = MakeMask({{6, 1, 1}}, {0, 9, 0, 0, 0, 7});
  CombineMasks(current, longer, MaskCombine::Overwrite);
  EXPECT_EQ(Values(longer), (std::vector<unsigned char>{1, 9, 3, 4, 0, 7}));
}

// Both modes over a mask of more than one block of voxels, against a plain
// loop of the rule each mode states: labels in either mask, in neither and in
// both, in every block, with the last block a partial one.
TEST(MaskImport, CombineModesAgreeWithAPlainLoopOverManyBlocks)
{
  const std::array<unsigned, 3> size{{67, 41, 29}};  // 79663 voxels
  const size_t n = size_t{size[0]} * size[1] * size[2];
  std::vector<unsigned char> old(n), incoming(n);
  for (size_t i = 0; i < n; ++i) {
    old[i] = (i * 7) % 5 < 2 ? static_cast<unsigned char>(1 + i % 3) : 0;
    incoming[i] = (i * 11) % 7 < 3 ? static_cast<unsigned char>(4 + i % 5) : 0;
  }
  for (MaskCombine mode : {MaskCombine::Overwrite, MaskCombine::Add}) {
    std::vector<unsigned char> expected(n);
    for (size_t i = 0; i < n; ++i) {
      if (mode == MaskCombine::Overwrite)
        expected[i] = incoming[i] != 0 ? incoming[i] : old[i];
      else
        expected[i] = old[i] == 0 ? incoming[i] : old[i];
    }
    LabelVolume::Pointer current = MakeMask(size, old, 0.4);
    LabelVolume::Pointer added = MakeMask(size, incoming, 0.4);
    CombineMasks(current, added, mode);
    EXPECT_EQ(Values(added), expected) << static_cast<int>(mode);
    EXPECT_EQ(Values(current), old) << static_cast<int>(mode);
  }
}

TEST(MaskImport, SameSizeTakesTheImageGeometryVoxelForVoxel)
{
  auto reference = itk::Image<float, 3>::New();
  reference->SetRegions(itk::Image<float, 3>::RegionType(itk::Image<float, 3>::SizeType{{2, 2, 1}}));
  itk::Image<float, 3>::SpacingType spacing;
  spacing[0] = 0.7;
  spacing[1] = 0.8;
  spacing[2] = 2.5;
  reference->SetSpacing(spacing);
  LabelVolume::Pointer mask = MakeMask({{2, 2, 1}}, {1, 2, 3, 4}, 5.0, {{100, 100, 100}});
  LabelVolume::Pointer placed = PlaceMaskOnGrid(mask, reference);
  EXPECT_EQ(Values(placed), (std::vector<unsigned char>{1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(placed->GetSpacing()[1], 0.8);
  EXPECT_DOUBLE_EQ(placed->GetOrigin()[0], 0.0);
}

TEST(MaskImport, OtherGridIsResampledByPhysicalPosition)
{
  // Reference: 4 x 1 x 1 voxels of 1 mm at x = 0..3. The mask: 2 voxels of
  // 2 mm whose centres lie at x = 1.5 and 3.5; it does not reach x = 0.
  auto reference = LabelVolume::New();
  reference->SetRegions(LabelVolume::RegionType(LabelVolume::SizeType{{4, 1, 1}}));
  LabelVolume::Pointer mask = MakeMask({{2, 1, 1}}, {7, 8}, 2.0, {{1.5, 0, 0}});
  LabelVolume::Pointer placed = PlaceMaskOnGrid(mask, reference);
  ASSERT_EQ(placed->GetLargestPossibleRegion().GetSize()[0], 4u);
  EXPECT_EQ(Values(placed), (std::vector<unsigned char>{0, 7, 7, 8}));
  EXPECT_DOUBLE_EQ(placed->GetSpacing()[0], 1.0);
}
