// The slice pictures of the three slice views on a 4 x 3 x 2 volume whose
// voxel (x, y, z) holds 100 z + 10 y + x.
#include "SliceCuts.h"

#include <gtest/gtest.h>

namespace {

using Volume = itk::Image<float, 3>;
using Slice = itk::Image<float, 2>;

// The digits of a value spell the voxel's index, so 110 can only be voxel (0, 1, 1) and a mixed-up
// axis shows in the number. The spacing differs on each axis to the same effect.
Volume::Pointer NumberedVolume()
{
  auto volume = Volume::New();
  Volume::RegionType region;
  region.SetSize({{4, 3, 2}});
  volume->SetRegions(region);
  Volume::SpacingType spacing;
  spacing[0] = 0.5;
  spacing[1] = 0.25;
  spacing[2] = 2.0;
  volume->SetSpacing(spacing);
  Volume::PointType origin;
  // With 7 on every axis, a slice origin worked out without the volume's own origin would not
  // match.
  origin.Fill(7.0);
  volume->SetOrigin(origin);
  // Allocate leaves the pixels unset; the loops below write every one of them.
  volume->Allocate();
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x)
        volume->SetPixel({{x, y, z}}, 100.0f * z + 10.0f * y + x);
  return volume;
}

// GetPixel checks no bounds, so c and r must lie inside the slice.
float At(const Slice* s, long c, long r)
{
  return s->GetPixel({{c, r}});
}

TEST(SliceCuts, CoronalSliceRunsZFromTheTop)
{
  const auto volume = NumberedVolume();
  // View 0 holds y at the slice number, here 1, so columns follow x and rows follow z.
  const auto slice = CutViewSlice<float>(volume.GetPointer(), 0, 1);
  // A null slice ends the test here, before the pointer is followed.
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[0], 4u);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[1], 2u);
  EXPECT_DOUBLE_EQ(slice->GetSpacing()[0], 0.5);
  EXPECT_DOUBLE_EQ(slice->GetSpacing()[1], 2.0);
  // The first pixel is voxel (0, 1, 1): x 7, z 7 + 2; rows run down in z.
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[0], 7.0);
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[1], 9.0);
  EXPECT_DOUBLE_EQ(slice->GetDirection()[0][0], 1.0);
  EXPECT_DOUBLE_EQ(slice->GetDirection()[1][1], -1.0);
  for (long x = 0; x < 4; ++x) {
    EXPECT_FLOAT_EQ(At(slice, x, 0), 100 + 10 + x);  // first row: z = 1
    EXPECT_FLOAT_EQ(At(slice, x, 1), 10 + x);
  }
}

TEST(SliceCuts, SagittalSliceReversesYAndZ)
{
  const auto volume = NumberedVolume();
  // View 1 holds x at 0; column 0 is the largest y and row 0 the largest z.
  const auto slice = CutViewSlice<float>(volume.GetPointer(), 1, 0);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[0], 3u);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[1], 2u);
  EXPECT_DOUBLE_EQ(slice->GetSpacing()[0], 0.25);
  EXPECT_FLOAT_EQ(At(slice, 0, 0), 100 + 20);  // voxel (0, 2, 1)
  EXPECT_FLOAT_EQ(At(slice, 2, 1), 0);         // voxel (0, 0, 0)
  // Voxel (0, 2, 1): y 7 + 2 x 0.25, z 7 + 2, both axes backwards.
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[0], 7.5);
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[1], 9.0);
  EXPECT_DOUBLE_EQ(slice->GetDirection()[0][0], -1.0);
  EXPECT_DOUBLE_EQ(slice->GetDirection()[1][1], -1.0);
}

TEST(SliceCuts, AxialSliceKeepsTheVolumeOrder)
{
  const auto volume = NumberedVolume();
  // View 2 holds z at 1 and turns no axis round: pixel (3, 2) is voxel (3, 2, 1), 100 + 20 + 3 =
  // 123.
  const auto slice = CutViewSlice<float>(volume.GetPointer(), 2, 1);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[0], 4u);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[1], 3u);
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 4; ++x)
      EXPECT_FLOAT_EQ(At(slice, x, y), 100 + 10 * y + x);
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[0], 7.0);
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[1], 7.0);
}

TEST(SliceCuts, SliceOutsideTheVolumeOrAnEmptyVolumeGivesNothing)
{
  const auto volume = NumberedVolume();
  // Depth 2 allows z = 0 and 1, so 2 is the first number past the end.
  EXPECT_FALSE(CutViewSlice<float>(volume.GetPointer(), 2, 2));
  EXPECT_FALSE(CutViewSlice<float>(volume.GetPointer(), 0, -1));
  EXPECT_FALSE(CutViewSlice<float>(nullptr, 0, 0));
  // No region was set, so the size is zero on every axis and even slice 0 does not exist.
  auto empty = Volume::New();
  EXPECT_FALSE(CutViewSlice<float>(empty.GetPointer(), 2, 0));
}

}  // namespace
