// Phantom rod regions and the adaptive threshold on small synthetic volumes.
#include "LocalThreshold.h"
#include "PhantomRegion.h"

#include <gtest/gtest.h>

#include <itkConnectedThresholdImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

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
  const std::vector<unsigned char> before(edge->GetBufferPointer(), edge->GetBufferPointer() + 9 * 9 * 9);
  EXPECT_EQ(std::count(before.begin(), before.end(), 5), 8);  // the clipped 2 x 2 x 2 box
  settings.tolerance = 1000.0f;
  for (const itk::Index<3>& outside : {itk::Index<3>{{9, 0, 0}}, itk::Index<3>{{0, -1, 0}}, itk::Index<3>{{0, 0, 9}}}) {
    AddPhantomRegion(outside, grey, edge, settings);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), edge->GetBufferPointer())) << outside;
  }
}

TEST(PhantomRegion, AGrowthGivenUpLeavesTheMaskAsItWas)
{
  // A region of 5.3 million voxels, more than one stretch between questions,
  // over a mask with labels of its own.
  constexpr unsigned n = 175;
  auto grey = Make<Grey>(n, n, n);
  grey->FillBuffer(50.0f);
  auto mask = Make<Mask>(n, n, n);
  for (unsigned i = 0; i < n * n * n; i += 7)
    mask->GetBufferPointer()[i] = static_cast<unsigned char>(1 + i % 3);
  const std::vector<unsigned char> before(mask->GetBufferPointer(), mask->GetBufferPointer() + n * n * n);
  PhantomRegionSettings settings;
  settings.boxSize = 2 * n;
  settings.tolerance = 1.0f;
  settings.label = 9;
  int asked = 0;
  EXPECT_FALSE(AddPhantomRegion({{80, 90, 100}}, grey, mask, settings, [&] { return ++asked, false; }));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mask->GetBufferPointer()));
  // Let run, the whole volume is the region.
  asked = 0;
  EXPECT_TRUE(AddPhantomRegion({{80, 90, 100}}, grey, mask, settings, [&] { return ++asked, true; }));
  EXPECT_GE(asked, 1);
  EXPECT_EQ(std::count(mask->GetBufferPointer(), mask->GetBufferPointer() + n * n * n, 9), long(n) * n * n);
}

// The toolkit's way of growing a rod region, step by step: the box cut out,
// smoothed when asked, grown by the connected threshold and every voxel of
// the result placed in the mask by its physical position.
void ReferencePhantomRegion(const itk::Index<3>& seed, const Grey* grey, Mask* mask,
                            const PhantomRegionSettings& settings)
{
  const Grey::RegionType whole = grey->GetLargestPossibleRegion();
  if (!whole.IsInside(seed))
    return;
  const long u = std::max(0L, settings.boxSize / 2);
  Grey::RegionType box;
  for (unsigned d = 0; d < 3; ++d) {
    const long lo = std::max<long>(0, seed[d] - u);
    const long hi = std::min<long>(static_cast<long>(whole.GetSize()[d]) - 1, seed[d] + u);
    box.SetIndex(d, lo);
    box.SetSize(d, static_cast<itk::SizeValueType>(hi - lo + 1));
  }
  auto extract = itk::ExtractImageFilter<Grey, Grey>::New();
  extract->SetInput(grey);
  extract->SetExtractionRegion(box);
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  Grey::Pointer block = extract->GetOutput();
  if (settings.sigma != 0.0f) {
    auto smooth = itk::SmoothingRecursiveGaussianImageFilter<Grey, Grey>::New();
    smooth->SetInput(block);
    smooth->SetSigma(settings.sigma);
    smooth->Update();
    block = smooth->GetOutput();
  }
  const float v = block->GetPixel(seed);
  auto grow = itk::ConnectedThresholdImageFilter<Grey, Mask>::New();
  grow->SetInput(block);
  grow->SetLower(v - settings.tolerance);
  grow->SetUpper(v + settings.tolerance);
  grow->SetReplaceValue(1);
  grow->AddSeed(seed);
  grow->Update();
  itk::ImageRegionConstIteratorWithIndex<Mask> it(grow->GetOutput(), grow->GetOutput()->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it) {
    if (it.Get() != 1)
      continue;
    Grey::PointType point;
    grow->GetOutput()->TransformIndexToPhysicalPoint(it.GetIndex(), point);
    Mask::IndexType target;
    if (mask->TransformPhysicalPointToIndex(point, target))
      mask->SetPixel(target, static_cast<unsigned char>(settings.label));
  }
}

// The region grown in place gives the same mask as the toolkit's filters, on
// the volume's grid and on another one, with and without smoothing.
TEST(PhantomRegion, SameMaskAsTheConnectedThreshold)
{
  auto grey = Make<Grey>(14, 11, 9);
  const double spacing[3] = {0.5, 0.5, 1.0};
  const double origin[3] = {-3.0, 2.0, 7.5};
  grey->SetSpacing(spacing);
  grey->SetOrigin(origin);
  for (long z = 0; z < 9; ++z)
    for (long y = 0; y < 11; ++y)
      for (long x = 0; x < 14; ++x)
        grey->SetPixel({{x, y, z}}, static_cast<float>((x * 7 + y * 13 + z * 5) % 11));
  grey->SetPixel({{6, 5, 4}}, std::numeric_limits<float>::quiet_NaN());
  // A coarser mask that covers only part of the volume.
  auto coarse = Make<Mask>(5, 5, 5);
  const double coarseSpacing[3] = {1.0, 1.0, 2.0};
  const double coarseOrigin[3] = {-2.0, 3.0, 8.5};
  coarse->SetSpacing(coarseSpacing);
  coarse->SetOrigin(coarseOrigin);

  struct Case {
    itk::Index<3> seed;
    long boxSize;
    float tolerance, sigma;
    int label;
  } cases[] = {
      {{{5, 5, 4}}, 100, 3.0f, 0.0f, 4},  // a box larger than the volume
      {{{0, 0, 0}}, 6, 2.0f, 0.0f, 7},    // clipped at the first voxel of every axis
      {{{13, 10, 8}}, 5, 4.0f, 0.0f, 2},  // and at the last
      {{{7, 3, 2}}, 9, 0.0f, 0.0f, 9},    // equal values only
      {{{6, 5, 4}}, 9, 5.0f, 0.0f, 3},    // a seed that is no number grows nothing
      {{{4, 6, 3}}, 8, 0.6f, 0.7f, 5},    // smoothed
      {{{9, 2, 6}}, 100, 1.5f, 1.2f, 0},  // smoothed, erasing
  };
  for (const Case& c : cases) {
    PhantomRegionSettings settings;
    settings.boxSize = c.boxSize;
    settings.tolerance = c.tolerance;
    settings.sigma = c.sigma;
    settings.label = c.label;
    for (bool sameGrid : {true, false}) {
      Mask::Pointer expected = sameGrid ? Make<Mask>(14, 11, 9) : Make<Mask>(5, 5, 5);
      expected->CopyInformation(sameGrid ? static_cast<itk::ImageBase<3>*>(grey) : coarse.GetPointer());
      expected->FillBuffer(1);
      Mask::Pointer actual = Make<Mask>(1, 1, 1);
      actual->CopyInformation(expected);
      actual->SetRegions(expected->GetLargestPossibleRegion());
      actual->Allocate();
      actual->FillBuffer(1);
      ReferencePhantomRegion(c.seed, grey, expected, settings);
      AddPhantomRegion(c.seed, grey, actual, settings);
      const size_t n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
      EXPECT_TRUE(std::equal(expected->GetBufferPointer(), expected->GetBufferPointer() + n,
                             actual->GetBufferPointer()))
          << "seed " << c.seed << (sameGrid ? " on the volume's grid" : " on a coarser grid");
    }
  }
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
  settings.randomSeed = 1234;  // the same blocks every run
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

// Stripes 80 above a background that climbs 4 per voxel along x. A block of
// edge 8 holds background values 28 apart and stripe values from 52 above its
// highest background on, so every threshold of a block lies between the
// classes around its centre: both fits, through enough blocks, must separate
// the stripes exactly wherever a block centre can reach on every side, in the
// voxels' own order whatever the image's direction.
TEST(LocalThreshold, BothFitsSeparateStripesOnARampingBackground)
{
  const unsigned n[3] = {48, 24, 16};
  const auto stripe = [](unsigned y) { return (y / 3) % 2 == 0; };
  auto grey = Make<Grey>(n[0], n[1], n[2]);
  for (unsigned z = 0; z < n[2]; ++z)
    for (unsigned y = 0; y < n[1]; ++y)
      for (unsigned x = 0; x < n[0]; ++x)
        grey->SetPixel({{x, y, z}}, 4.0f * x + (stripe(y) ? 80.0f : 0.0f));
  const unsigned h = 4;
  for (bool mirrored : {false, true})
  for (bool bspline : {false, true})
    for (int seed : {5, 77, 99, 1234}) {
      SCOPED_TRACE(std::string(bspline ? "B-spline" : "Shepard") + ", seed " + std::to_string(seed) +
                   (mirrored ? ", x and y mirrored" : ""));
      // A mirrored image (as many files store it) holds the same voxels in the same order.
      Grey::DirectionType direction;
      direction.SetIdentity();
      if (mirrored)
        direction(0, 0) = direction(1, 1) = -1.0;
      grey->SetDirection(direction);
      auto mask = Make<Mask>(n[0], n[1], n[2]);
      mask->FillBuffer(1);
      LocalThresholdSettings settings;
      settings.blockRadius = static_cast<float>(h);
      settings.samples = 600;
      settings.histogramBins = 128;
      settings.bspline = bspline;
      settings.controlPoints = 4;
      settings.splineOrder = 3;
      settings.levels = 3;
      settings.maximumDistance = 0.2f;
      settings.randomSeed = seed;
      std::string error;
      ASSERT_TRUE(LocalThresholdFilter(grey, mask, settings, error)) << error;
      int wrong = 0, checked = 0;
      for (unsigned z = h + 2; z < n[2] - h - 2; ++z)
        for (unsigned y = h + 2; y < n[1] - h - 2; ++y)
          for (unsigned x = h + 2; x < n[0] - h - 2; ++x) {
            ++checked;
            wrong += mask->GetPixel({{x, y, z}}) != (stripe(y) ? 1 : 0);
          }
      EXPECT_EQ(checked, 36 * 12 * 4);
      EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
