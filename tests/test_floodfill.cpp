// The flood-fill tool on small masks and a short mask time series.
#include "Floodfill.h"

#include <gtest/gtest.h>
#include <itkConnectedThresholdImageFilter.h>
#include <itkImageRegionIterator.h>

#include <random>

namespace {

using Mask = Floodfill::MaskType;
using Mask4D = Floodfill::Mask4DType;

// Allocate(true) zeroes the buffer, so a new mask is all background and the counts below hold only
// what a test or a fill has set.
Mask::Pointer MakeMask(unsigned nx, unsigned ny, unsigned nz)
{
  auto m = Mask::New();
  Mask::RegionType region;
  region.SetSize({{nx, ny, nz}});
  m->SetRegions(region);
  m->Allocate(true);
  return m;
}

long Count(Mask* m, unsigned char v)
{
  long n = 0;
  for (std::size_t i = 0; i < m->GetBufferedRegion().GetNumberOfPixels(); ++i)
    n += m->GetBufferPointer()[i] == v;
  return n;
}

// Two 2 x 2 x 2 blocks of label 1 that touch only at one corner voxel edge.
Mask::Pointer TwoBlocks()
{
  // The nearest voxels of the two blocks are (1,1,1) and (2,2,2), which differ along all three
  // axes, so no path over faces joins them. Each block has 8 voxels, 16 in all.
  auto m = MakeMask(4, 4, 4);
  for (long z = 0; z < 2; ++z)
    for (long y = 0; y < 2; ++y)
      for (long x = 0; x < 2; ++x) {
        m->SetPixel({{x, y, z}}, 1);
        m->SetPixel({{x + 2, y + 2, z + 2}}, 1);
      }
  return m;
}

TEST(Floodfill, ConnectedFillsUseFacesGlobalFillsTakeEveryVoxel)
{
  Floodfill tool;
  auto connected = TwoBlocks();
  // The seed lies in the lower block. A fill that also stepped over corners would reach the upper
  // block and give 16 and 0 instead of 8 and 8.
  tool.FillVolume(connected, {{0, 0, 0}}, 5);
  EXPECT_EQ(Count(connected, 5), 8);
  EXPECT_EQ(Count(connected, 1), 8);

  auto global = TwoBlocks();
  tool.FillGlobalVolume(global, {{0, 0, 0}}, 5);
  EXPECT_EQ(Count(global, 5), 16);

  // Erasing in "All in Volume" mode clears every voxel of the label.
  auto erased = TwoBlocks();
  // The seed is in the upper block this time, and the lower one has to vanish as well, though
  // nothing connects them.
  tool.FillGlobalVolume(erased, {{3, 3, 3}}, 0);
  EXPECT_EQ(Count(erased, 1), 0);
}

TEST(Floodfill, SliceFillsStayInTheirSlice)
{
  Floodfill tool;
  struct Case {
    // All six slice fills share this signature, so one loop can call each through a member
    // pointer.
    void (Floodfill::*fill)(Mask::Pointer, Floodfill::IndexType, unsigned char);
    unsigned axis;
  };
  const Case cases[] = {{&Floodfill::FillSliceX, 0}, {&Floodfill::FillSliceY, 1}, {&Floodfill::FillSliceZ, 2},
                        {&Floodfill::FillGlobalSliceX, 0}, {&Floodfill::FillGlobalSliceY, 1},
                        {&Floodfill::FillGlobalSliceZ, 2}};
  for (const Case& c : cases) {
    // The seed's label is 0 here, so background is filled like any other label. One slice of the 3
    // x 3 x 3 mask has 9 voxels; a fill leaking out of it would count more.
    auto m = MakeMask(3, 3, 3);  // all background: the region is the whole volume
    (tool.*c.fill)(m, {{1, 1, 1}}, 4);
    EXPECT_EQ(Count(m, 4), 9) << c.axis;
    // The count alone would accept a slice across the wrong axis. This voxel differs from the seed
    // only along c.axis: for axis 0 it is (0,1,1), which a slice across y or z through the seed
    // would have filled.
    Mask::IndexType outside = {{1, 1, 1}};
    outside[c.axis] = 0;
    EXPECT_EQ(m->GetPixel(outside), 0) << c.axis;
  }
}

TEST(Floodfill, SeedOutsideOrHoldingTheValueChangesNothing)
{
  Floodfill tool;
  auto m = TwoBlocks();
  // Valid x indices run from 0 to 3, so 4 is one past the end and -1 one before the start.
  tool.FillVolume(m, {{4, 0, 0}}, 5);
  tool.FillVolume(m, {{-1, 0, 0}}, 5);
  tool.FillGlobalSliceZ(m, {{0, 0, 9}}, 5);
  // This seed is inside, but its voxel already holds 1, the value to fill with.
  tool.FillVolume(m, {{0, 0, 0}}, 1);
  EXPECT_EQ(Count(m, 1), 16);
  EXPECT_EQ(Count(m, 5), 0);
}

TEST(Floodfill, TemporalFillsJoinNeighbouringTimePoints)
{
  auto series = Mask4D::New();
  Mask4D::RegionType region;
  region.SetSize({{3, 1, 1, 3}});
  series->SetRegions(region);
  series->Allocate(true);
  // Label 2 at x = 0 in time points 0 and 1 (joined), and at x = 2 in time point 2 (separate).
  series->SetPixel({{0, 0, 0, 0}}, 2);
  // Same x as the voxel one time point earlier, so the two are neighbours along the fourth axis.
  series->SetPixel({{0, 0, 0, 1}}, 2);
  series->SetPixel({{2, 0, 0, 2}}, 2);
  // A different label right beside the seed, which neither fill may touch.
  series->SetPixel({{1, 0, 0, 0}}, 1);
  Floodfill tool;
  Mask4D::Pointer connected = series;
  tool.FillTemporal(connected, {{0, 0, 0, 0}}, 7);
  EXPECT_EQ(series->GetPixel({{0, 0, 0, 1}}), 7);
  EXPECT_EQ(series->GetPixel({{2, 0, 0, 2}}), 2);
  // The voxels at x = 0 hold 7 by now, so this is the last voxel of label 2.
  tool.FillGlobalTemporal(series, {{2, 0, 0, 2}}, 0);
  EXPECT_EQ(series->GetPixel({{2, 0, 0, 2}}), 0);
  EXPECT_EQ(series->GetPixel({{1, 0, 0, 0}}), 1);
}

// The shown frame of a series is copied into the mask itself; a time point
// or a size that does not fit leaves the mask as it was.
TEST(Floodfill, MaskFrameIsCopiedInPlace)
{
  auto series = Mask4D::New();
  Mask4D::RegionType region;
  region.SetSize({{3, 2, 2, 3}});
  series->SetRegions(region);
  series->Allocate();
  for (long t = 0; t < 3; ++t)
    for (long i = 0; i < 12; ++i)
      series->GetBufferPointer()[t * 12 + i] = static_cast<unsigned char>(10 * t + i);
  // The series holds values up to 10 * 2 + 11 = 31, so 99 can only mean a voxel that was not
  // written.
  auto make = [](unsigned nx) {
    auto m = Mask::New();
    m->SetRegions(Mask::SizeType{{nx, 2, 2}});
    m->Allocate();
    m->FillBuffer(99);
    return m;
  };
  const struct {
    unsigned nx;
    long t;
    bool copied;
  } cases[] = {{3, 2, true}, {3, 0, true}, {3, 3, false}, {3, -1, false}, {4, 1, false}};
  // The refused cases are one time point past the last, a negative one, and a mask 4 voxels wide
  // against frames of 3.
  for (const auto& c : cases) {
    Mask::Pointer m = make(c.nx);
    const unsigned char* before = m->GetBufferPointer();
    EXPECT_EQ(CopyMaskFrame(series, c.t, m), c.copied) << c.nx << " " << c.t;
    // An unchanged buffer address shows the voxels were written in place, not into a newly
    // allocated buffer.
    EXPECT_EQ(m->GetBufferPointer(), before);
    // In a 3 x 2 x 2 frame, (2,1,1) is at offset 2 + 3 + 6 = 11, the frame's last voxel; time
    // point 2 gives 31 there.
    EXPECT_EQ(m->GetPixel({{2, 1, 1}}), c.copied ? 10 * c.t + 11 : 99) << c.nx << " " << c.t;
  }
}

// Random labels 0 to 2, dense enough that regions wind through the image.
template <typename TImage>
typename TImage::Pointer RandomLabels(const typename TImage::SizeType& size, unsigned seed)
{
  auto m = TImage::New();
  m->SetRegions(size);
  m->Allocate();
  // The same seed gives the same sequence, so two calls with equal size and seed build identical
  // images; the comparisons below depend on it.
  std::mt19937 random(seed);
  // Three draws in five give 1 outright and the rest draw again among 0, 1 and 2, so about 73% of
  // the voxels are 1 and 13% each are 0 and 2.
  for (itk::ImageRegionIterator<TImage> it(m, m->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
    it.Set(static_cast<unsigned char>(random() % 5 < 3 ? 1 : random() % 3));
  return m;
}

// What the toolkit's face-connected region growing gives: the seed's label
// becomes `value` on the grown region of `domain`.
template <typename TImage>
void ToolkitFill(TImage* mask, const typename TImage::RegionType& domain, const typename TImage::IndexType& seed,
                 unsigned char value)
{
  const unsigned char label = mask->GetPixel(seed);
  auto grow = itk::ConnectedThresholdImageFilter<TImage, TImage>::New();
  grow->SetInput(mask);
  // Equal lower and upper bounds admit exactly the seed's label.
  grow->SetLower(label);
  grow->SetUpper(label);
  grow->AddSeed(seed);
  grow->SetReplaceValue(1);
  grow->GetOutput()->SetRequestedRegion(domain);
  grow->Update();
  itk::ImageRegionIterator<TImage> g(grow->GetOutput(), domain), m(mask, domain);
  for (; !g.IsAtEnd(); ++g, ++m)
    if (g.Get() == 1)
      m.Set(value);
}

// The length comes from `a` alone, so both images must have the same size.
template <typename TImage>
bool SameVoxels(TImage* a, TImage* b)
{
  const std::size_t n = a->GetBufferedRegion().GetNumberOfPixels();
  return std::equal(a->GetBufferPointer(), a->GetBufferPointer() + n, b->GetBufferPointer());
}

TEST(Floodfill, ConnectedFillsMatchTheToolkitsRegionGrowing)
{
  Floodfill tool;
  for (unsigned trial = 0; trial < 4; ++trial) {
    auto ours = RandomLabels<Mask>({{9, 8, 7}}, trial), theirs = RandomLabels<Mask>({{9, 8, 7}}, trial);
    const Mask::IndexType seed{{static_cast<long>(trial), 3, 2}};
    // The random labels stop at 2, so 9 never equals the seed's label and the filled voxels stand
    // apart.
    tool.FillVolume(ours, seed, 9);
    ToolkitFill<Mask>(theirs, theirs->GetLargestPossibleRegion(), seed, 9);
    EXPECT_TRUE(SameVoxels<Mask>(ours, theirs)) << "volume, trial " << trial;
    for (unsigned axis = 0; axis < 3; ++axis) {
      auto slab = RandomLabels<Mask>({{9, 8, 7}}, 10 + trial), expected = RandomLabels<Mask>({{9, 8, 7}}, 10 + trial);
      Mask::RegionType domain = expected->GetLargestPossibleRegion();
      // Shrinks the region to the one layer through the seed: for axis 0 in trial 2 it starts at
      // (2,0,0) with size 1 x 8 x 7.
      domain.SetIndex(axis, seed[axis]);
      domain.SetSize(axis, 1);
      auto slabImage = Mask::New();  // the toolkit grows only inside an image of the slab
      // The slab keeps the volume's indices, so the same seed index is valid in both images.
      slabImage->SetRegions(domain);
      slabImage->Allocate();
      itk::ImageRegionIterator<Mask> from(expected, domain), to(slabImage, domain);
      for (; !from.IsAtEnd(); ++from, ++to)
        to.Set(from.Get());
      ToolkitFill<Mask>(slabImage, domain, seed, 9);
      // Copies the grown slab back. The rest of `expected` keeps its random labels, so the
      // comparison also catches a slice fill that changed voxels outside its slice.
      for (from.GoToBegin(), to.GoToBegin(); !from.IsAtEnd(); ++from, ++to)
        from.Set(to.Get());
      void (Floodfill::*fills[3])(Mask::Pointer, Floodfill::IndexType, unsigned char) = {
          &Floodfill::FillSliceX, &Floodfill::FillSliceY, &Floodfill::FillSliceZ};
      (tool.*fills[axis])(slab, seed, 9);
      EXPECT_TRUE(SameVoxels<Mask>(slab, expected)) << "slice across axis " << axis << ", trial " << trial;
    }
    Mask4D::Pointer series = RandomLabels<Mask4D>({{6, 5, 4, 3}}, 20 + trial);
    auto expected = RandomLabels<Mask4D>({{6, 5, 4, 3}}, 20 + trial);
    // The seed sits in the middle time point, so the region can grow both backward and forward in
    // time.
    const Mask4D::IndexType seed4{{2, static_cast<long>(trial), 1, 1}};
    tool.FillTemporal(series, seed4, 9);
    ToolkitFill<Mask4D>(expected, expected->GetLargestPossibleRegion(), seed4, 9);
    EXPECT_TRUE(SameVoxels<Mask4D>(series, expected)) << "time series, trial " << trial;
  }
}

}  // namespace
