// Phantom rod regions and the adaptive threshold on small synthetic volumes.
#include "LocalThreshold.h"
#include "PhantomRegion.h"

#include <gtest/gtest.h>

#include <itkConnectedThresholdImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <cmath>
#include <deque>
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

// Breadth-first growth over the six face neighbours in whole indices: a
// voxel joins when it lies in the volume and at most boxSize / 2 voxels from
// the seed along every axis, and its value lies within the tolerance of the
// seed's (both ends included). The region is written at the same indices.
void ReferenceGrowing(const itk::Index<3>& seed, const Grey* grey, Mask* mask, const PhantomRegionSettings& settings)
{
  const Grey::SizeType size = grey->GetLargestPossibleRegion().GetSize();
  const long u = std::max(0L, settings.boxSize / 2);
  const auto inBox = [&](const itk::Index<3>& i) {
    for (unsigned d = 0; d < 3; ++d)
      if (i[d] < 0 || i[d] >= static_cast<long>(size[d]) || std::abs(i[d] - seed[d]) > u)
        return false;
    return true;
  };
  if (!inBox(seed))
    return;
  const float v = grey->GetPixel(seed);
  const float lower = v - settings.tolerance, upper = v + settings.tolerance;
  std::vector<bool> seen(size[0] * size[1] * size[2], false);
  const auto offset = [&](const itk::Index<3>& i) { return (i[2] * size[1] + i[1]) * size[0] + i[0]; };
  std::deque<itk::Index<3>> queue;
  std::vector<itk::Index<3>> region;
  const auto offer = [&](const itk::Index<3>& i) {
    if (!inBox(i) || seen[offset(i)])
      return;
    seen[offset(i)] = true;
    const float g = grey->GetPixel(i);
    if (g >= lower && g <= upper)
      queue.push_back(i);
  };
  offer(seed);
  while (!queue.empty()) {
    const itk::Index<3> c = queue.front();
    queue.pop_front();
    region.push_back(c);
    for (unsigned d = 0; d < 3; ++d)
      for (long step : {-1L, 1L}) {
        itk::Index<3> n = c;
        n[d] += step;
        offer(n);
      }
  }
  for (const itk::Index<3>& i : region)
    mask->SetPixel(i, static_cast<unsigned char>(settings.label));
}

// A hollow cube on an anisotropic, rotated grid: a shell two voxels thick
// whose values step between 99 and 103, an empty cavity, and a solid core
// inside it. Seeds on the shell and in the core, one after the other on the
// same mask, grow exactly the voxels a plain breadth-first search reaches.
TEST(PhantomRegion, HollowShellAndCoreMatchABreadthFirstSearch)
{
  const long n[3] = {17, 15, 13};
  const long centre[3] = {8, 7, 6};
  auto grey = Make<Grey>(n[0], n[1], n[2]);
  const double spacing[3] = {0.3, 0.55, 1.7};
  const double origin[3] = {-4.0, 2.5, 10.0};
  grey->SetSpacing(spacing);
  grey->SetOrigin(origin);
  Grey::DirectionType direction;
  direction.Fill(0.0);
  direction(0, 1) = 1.0;
  direction(1, 0) = -1.0;
  direction(2, 2) = 1.0;
  grey->SetDirection(direction);
  for (long z = 0; z < n[2]; ++z)
    for (long y = 0; y < n[1]; ++y)
      for (long x = 0; x < n[0]; ++x) {
        const long r = std::max({std::abs(x - centre[0]), std::abs(y - centre[1]), std::abs(z - centre[2])});
        float value = 0.0f;  // outside and in the cavity
        if (r == 5 || r == 6)
          value = static_cast<float>(99 + (x * 3 + y * 5 + z * 7) % 5);
        else if (r <= 2)
          value = 101.0f + static_cast<float>((x + y + z) % 2);
        grey->SetPixel({{x, y, z}}, value);
      }
  grey->SetPixel({{8, 2, 6}}, std::numeric_limits<float>::quiet_NaN());  // on the shell
  const auto prepare = [&] {
    auto mask = Make<Mask>(n[0], n[1], n[2]);
    mask->CopyInformation(grey);
    for (long i = 0; i < n[0] * n[1] * n[2]; i += 3)
      mask->GetBufferPointer()[i] = static_cast<unsigned char>(1 + i % 2);
    return mask;
  };
  auto expected = prepare();
  auto actual = prepare();

  struct Step {
    itk::Index<3> seed;
    long boxSize;
    float tolerance;
    int label;
  } steps[] = {
      {{{2, 7, 6}}, 100, 1.0f, 4},  // the shell where it holds 101 to 103, as far as that reaches
      {{{8, 7, 6}}, 100, 0.0f, 6},  // the core's 102s only: they touch along edges, not faces
      {{{9, 7, 6}}, 2, 1.0f, 7},    // the core, cut to three voxels around the seed
      {{{8, 13, 6}}, 9, 2.0f, 0},   // the whole shell inside the box, erasing
      {{{8, 7, 1}}, 100, 3.0f, 5},  // the whole shell, over the labels of the steps before
  };
  for (const Step& s : steps) {
    PhantomRegionSettings settings;
    settings.boxSize = s.boxSize;
    settings.tolerance = s.tolerance;
    settings.label = s.label;
    ReferenceGrowing(s.seed, grey, expected, settings);
    AddPhantomRegion(s.seed, grey, actual, settings);
    const std::size_t count = n[0] * n[1] * n[2];
    std::size_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
      differ += expected->GetBufferPointer()[i] != actual->GetBufferPointer()[i];
    EXPECT_EQ(differ, 0u) << "after the seed " << s.seed;
  }
  // Whatever the steps before, the last one took the whole shell but its
  // NaN, and the core keeps the label of the third in that step's box.
  const auto initial = prepare();
  for (long z = 0; z < n[2]; ++z)
    for (long y = 0; y < n[1]; ++y)
      for (long x = 0; x < n[0]; ++x) {
        const itk::Index<3> i{{x, y, z}};
        const long r = std::max({std::abs(x - centre[0]), std::abs(y - centre[1]), std::abs(z - centre[2])});
        const bool nan = x == 8 && y == 2 && z == 6;
        const bool thirdBox = std::abs(x - 9) <= 1 && std::abs(y - 7) <= 1 && std::abs(z - 6) <= 1;
        const unsigned char want = (r == 5 || r == 6) && !nan ? 5 : r <= 2 && thirdBox ? 7 : initial->GetPixel(i);
        ASSERT_EQ(actual->GetPixel(i), want) << i;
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
