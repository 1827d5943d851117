// Phantom rod regions and the adaptive threshold on small synthetic volumes.
#include "LocalThreshold.h"
#include "PhantomRegion.h"

#include <gtest/gtest.h>

namespace {

using Grey = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;

template <typename T>
typename T::Pointer Make(unsigned nx, unsigned ny, unsigned nz)
{
  auto image = T::New();
  typename T::RegionType region;
  region.SetSize({{nx, ny, nz}});
  image->SetRegions(region);
  image->Allocate(true);
  return image;
}

TEST(PhantomRegion, GrowsWithinToleranceInsideTheBox)
{
  auto grey = Make<Grey>(9, 9, 9);
  for (long z = 2; z <= 6; ++z)
    for (long y = 2; y <= 6; ++y)
      for (long x = 2; x <= 6; ++x)
        grey->SetPixel({{x, y, z}}, 100.0f);
  grey->SetPixel({{4, 4, 6}}, 103.0f);
  auto mask = Make<Mask>(9, 9, 9);
  mask->SetPixel({{4, 4, 4}}, 2);
  PhantomRegionSettings settings;
  settings.boxSize = 6;  // three voxels on each side of the seed
  settings.tolerance = 1.0f;
  settings.label = 5;
  AddPhantomRegion({{4, 4, 4}}, grey, mask, settings);
  EXPECT_EQ(mask->GetPixel({{4, 4, 4}}), 5);  // another label inside the region is overwritten
  EXPECT_EQ(mask->GetPixel({{2, 2, 2}}), 5);
  EXPECT_EQ(mask->GetPixel({{4, 4, 6}}), 0);  // 3 above the seed's value
  EXPECT_EQ(mask->GetPixel({{1, 4, 4}}), 0);

  // A seed on the last voxel of an axis stays inside its (clipped) box.
  auto edge = Make<Mask>(9, 9, 9);
  settings.boxSize = 2;
  settings.tolerance = 0.0f;
  AddPhantomRegion({{8, 8, 8}}, grey, edge, settings);
  EXPECT_EQ(edge->GetPixel({{8, 8, 8}}), 5);
  EXPECT_EQ(edge->GetPixel({{7, 8, 8}}), 5);
  AddPhantomRegion({{9, 0, 0}}, grey, edge, settings);  // outside: nothing
}

TEST(PhantomRegion, DefinePhantomLabelFlips)
{
  EXPECT_EQ(NextDefinePhantomLabel("Select seed"), "Cancel");
  EXPECT_EQ(NextDefinePhantomLabel("Cancel"), "Select seed");
  EXPECT_EQ(NextDefinePhantomLabel("Other"), "Other");
}

TEST(LocalThreshold, MarksVoxelsAboveTheLocalThreshold)
{
  // Left half dark background 10 with bright 50 stripes; right half 110 with 150 stripes.
  auto grey = Make<Grey>(36, 12, 12);
  for (long z = 0; z < 12; ++z)
    for (long y = 0; y < 12; ++y)
      for (long x = 0; x < 36; ++x) {
        const bool stripe = (y / 2) % 2 == 0;
        const float base = x < 18 ? 10.0f : 110.0f;
        grey->SetPixel({{x, y, z}}, base + (stripe ? 40.0f : 0.0f));
      }
  auto mask = Make<Mask>(36, 12, 12);
  mask->FillBuffer(1);
  LocalThresholdSettings settings;
  settings.blockRadius = 3.0f;
  settings.samples = 600;
  settings.histogramBins = 64;
  settings.maximumDistance = 0.2f;
  settings.bspline = false;
  std::string error;
  ASSERT_TRUE(LocalThresholdFilter(grey, mask, settings, error)) << error;
  // A global threshold would split the halves; the local one finds the
  // stripes in both, where the blocks were drawn (y and z from 4 to 8).
  EXPECT_EQ(mask->GetPixel({{5, 4, 6}}), 1);
  EXPECT_EQ(mask->GetPixel({{5, 6, 6}}), 0);
  EXPECT_EQ(mask->GetPixel({{30, 4, 6}}), 1);
  EXPECT_EQ(mask->GetPixel({{30, 6, 6}}), 0);
}

TEST(LocalThreshold, RefusesUnusableParametersAndLeavesTheMask)
{
  auto grey = Make<Grey>(8, 8, 8);
  auto mask = Make<Mask>(8, 8, 8);
  mask->FillBuffer(2);  // no voxel may centre a block
  LocalThresholdSettings settings;
  settings.blockRadius = 2.0f;
  settings.samples = 50;
  settings.histogramBins = 16;
  std::string error;
  EXPECT_FALSE(LocalThresholdFilter(grey, mask, settings, error));
  EXPECT_EQ(mask->GetPixel({{3, 3, 3}}), 2);

  const auto refuse = [&](LocalThresholdSettings s) { return !LocalThresholdFilter(grey, mask, s, error); };
  LocalThresholdSettings noSamples = settings;
  noSamples.samples = 0;
  LocalThresholdSettings tinyBlock = settings;
  tinyBlock.blockRadius = 0.5f;
  LocalThresholdSettings badSpline = settings;
  badSpline.bspline = true;
  badSpline.splineOrder = 3;
  badSpline.controlPoints = 3;
  badSpline.levels = 1;
  EXPECT_TRUE(refuse(noSamples));
  EXPECT_TRUE(refuse(tinyBlock));
  EXPECT_TRUE(refuse(badSpline));
  EXPECT_EQ(mask->GetPixel({{3, 3, 3}}), 2);
}

}  // namespace
