// Shape-based interpolation of one label across slices and across time points.
#include "MaskInterpolation.h"

#include <gtest/gtest.h>

namespace {

using Mask = InterpolationMask;
using Mask4D = InterpolationMask4D;

// Builds a mask of nx by ny by nz voxels with unit spacing unless told otherwise, all background.
Mask::Pointer NewMask(unsigned nx, unsigned ny, unsigned nz, double sx = 1, double sy = 1, double sz = 1)
{
  auto m = Mask::New();
  Mask::SizeType size = {{nx, ny, nz}};
  m->SetRegions(size);
  const double spacing[3] = {sx, sy, sz};
  m->SetSpacing(spacing);
  m->Allocate();
  // Allocate() alone leaves the voxels uninitialised, so without this fill the counts and the
  // checks for empty slices would read arbitrary values.
  m->FillBuffer(0);
  return m;
}

// A square of the label in axial slice z: x and y from lo to hi.
void Square(Mask* m, unsigned z, unsigned lo, unsigned hi, unsigned char label)
{
  // Both bounds are included, so lo = 2 and hi = 6 draw 5 x 5 = 25 voxels. SetPixel does no range
  // check, so hi must stay below the mask's x and y sizes.
  for (unsigned y = lo; y <= hi; ++y)
    for (unsigned x = lo; x <= hi; ++x)
      m->SetPixel({{x, y, z}}, label);
}

long CountInSlice(const Mask* m, unsigned z, unsigned char label)
{
  long n = 0;
  const auto size = m->GetLargestPossibleRegion().GetSize();
  // Each comparison adds 0 or 1, so the sum counts the voxels that hold exactly this label and
  // ignores other labels.
  for (unsigned y = 0; y < size[1]; ++y)
    for (unsigned x = 0; x < size[0]; ++x)
      n += m->GetPixel({{x, y, z}}) == label;
  return n;
}

TEST(MaskInterpolation, FillsEveryGapAlongZ)
{
  // Label in slices 2, 3 and 7 of 10: slices 4 to 6 fill, 0, 1, 8 and 9 stay empty.
  auto m = NewMask(9, 9, 10);
  // Slices 2 and 3 are neighbours, so the only gap with the label on both sides is 4 to 6.
  for (unsigned z : {2u, 3u, 7u})
    Square(m, z, 2, 6, 1);
  InterpolateLabelAcrossSlices(m, 1, kAxialPlanes);
  for (unsigned z : {4u, 5u, 6u})
    EXPECT_EQ(CountInSlice(m, z, 1), 25) << z;  // identical objects give exactly that object
  for (unsigned z : {0u, 1u, 8u, 9u})
    EXPECT_EQ(CountInSlice(m, z, 1), 0) << z;
}

TEST(MaskInterpolation, NothingToDo)
{
  // One labelled slice, two adjacent ones, none at all, and two that fill the whole volume: no
  // case has an empty slice between labelled ones.
  struct Case {
    std::vector<unsigned> slices;
    unsigned nz;
  } cases[] = {{{3}, 8}, {{3, 4}, 8}, {{}, 8}, {{0, 1}, 2}};
  for (const Case& c : cases) {
    auto m = NewMask(6, 6, c.nz);
    for (unsigned z : c.slices)
      Square(m, z, 1, 3, 2);
    InterpolateLabelAcrossSlices(m, 2, kAxialPlanes);
    long total = 0;
    for (unsigned z = 0; z < c.nz; ++z)
      total += CountInSlice(m, z, 2);
    // A 1 to 3 square has 9 voxels, so any filled or erased slice would move the total away from 9
    // per drawn slice.
    EXPECT_EQ(total, long(9 * c.slices.size()));
  }
}

TEST(MaskInterpolation, OneSliceGapAndOtherLabelsInside)
{
  auto m = NewMask(9, 9, 7);
  Square(m, 3, 2, 6, 4);
  Square(m, 5, 2, 6, 4);
  m->SetPixel({{4, 4, 4}}, 9);  // another label inside the blended shape
  m->SetPixel({{0, 0, 4}}, 9);  // and one outside it
  InterpolateLabelAcrossSlices(m, 4, kAxialPlanes);
  // The full 25 means the 9 at (4, 4) was overwritten by label 4, while the one at (0, 0) survives
  // because it lies outside the shape.
  EXPECT_EQ(CountInSlice(m, 4, 4), 25);
  EXPECT_EQ(m->GetPixel({{0, 0, 4}}), 9);
}

TEST(MaskInterpolation, CoronalAndSagittalWalks)
{
  // The same square stack turned: label in y = 1 and y = 4, gap filled along y.
  auto m = NewMask(7, 6, 7);
  // The gap is y = 2 and 3; y = 0 lies before the first labelled plane and must stay empty.
  for (unsigned y : {1u, 4u})
    for (unsigned z = 2; z <= 4; ++z)
      for (unsigned x = 2; x <= 4; ++x)
        m->SetPixel({{x, y, z}}, 1);
  InterpolateLabelAcrossSlices(m, 1, kCoronalPlanes);
  EXPECT_EQ(m->GetPixel({{3, 2, 3}}), 1);
  EXPECT_EQ(m->GetPixel({{3, 3, 3}}), 1);
  EXPECT_EQ(m->GetPixel({{3, 0, 3}}), 0);
  auto s = NewMask(6, 7, 7);
  for (unsigned x : {0u, 3u})
    for (unsigned z = 2; z <= 4; ++z)
      for (unsigned y = 2; y <= 4; ++y)
        s->SetPixel({{x, y, z}}, 1);
  InterpolateLabelAcrossSlices(s, 1, kSagittalPlanes);
  EXPECT_EQ(s->GetPixel({{1, 3, 3}}), 1);
  EXPECT_EQ(s->GetPixel({{2, 3, 3}}), 1);
  EXPECT_EQ(s->GetPixel({{4, 3, 3}}), 0);
}

TEST(MaskInterpolation, SingleSlice)
{
  auto m = NewMask(11, 11, 10);
  Square(m, 4, 1, 9, 1);  // large square below
  Square(m, 8, 5, 5, 1);  // one voxel above
  // The label sits only in slices 4 and 8, so slices 0 and 3 have nothing below them and slice 9
  // has nothing above: each call reports false.
  EXPECT_FALSE(InterpolateLabelInSlice(m, 1, kAxialPlanes, 0));
  EXPECT_FALSE(InterpolateLabelInSlice(m, 1, kAxialPlanes, 9));
  EXPECT_FALSE(InterpolateLabelInSlice(m, 1, kAxialPlanes, 3));
  EXPECT_TRUE(InterpolateLabelInSlice(m, 1, kAxialPlanes, 5));
  // Weights 3/4 for slice 4 and 1/4 for slice 8: the result is close to the large square.
  const long near = CountInSlice(m, 5, 1);
  EXPECT_GT(near, 25);
  EXPECT_LT(near, 81);
  // Slice 5 was filled by the call before, so the mask now holds three labelled slices. The result
  // must shrink towards the single voxel in slice 8.
  EXPECT_TRUE(InterpolateLabelInSlice(m, 1, kAxialPlanes, 7));
  EXPECT_LT(CountInSlice(m, 7, 1), near);
}

Mask4D::Pointer NewSeries(unsigned n, unsigned t, double sz = 1)
{
  auto m = Mask4D::New();
  Mask4D::SizeType size = {{n, n, n, t}};
  m->SetRegions(size);
  const double spacing[4] = {1, 1, sz, 1};
  m->SetSpacing(spacing);
  m->Allocate();
  m->FillBuffer(0);
  return m;
}

// Fills a cube with both bounds included in one time point: 2 to 5 gives 4 x 4 x 4 = 64 voxels, 1
// to 3 gives 27.
void Cube(Mask4D* m, unsigned t, unsigned lo, unsigned hi, unsigned char label)
{
  for (unsigned z = lo; z <= hi; ++z)
    for (unsigned y = lo; y <= hi; ++y)
      for (unsigned x = lo; x <= hi; ++x)
        m->SetPixel({{x, y, z, t}}, label);
}

long CountInFrame(const Mask4D* m, unsigned t, unsigned char label)
{
  long n = 0;
  const auto size = m->GetLargestPossibleRegion().GetSize();
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        n += m->GetPixel({{x, y, z, t}}) == label;
  return n;
}

TEST(MaskInterpolation, TimePointsBetweenLabelledOnes)
{
  auto m = NewSeries(8, 5);
  Cube(m, 0, 2, 5, 1);
  Cube(m, 4, 2, 5, 1);
  InterpolateLabelAcrossTimepoints(m, 1);
  // The cubes at times 0 and 4 are identical, so each time point between them must get the same 64
  // voxels whatever its weights.
  for (unsigned t = 1; t <= 3; ++t)
    EXPECT_EQ(CountInFrame(m, t, 1), 64) << t;
}

TEST(MaskInterpolation, TwoLabelledTimePointsNeedTheSingleStep)
{
  auto m = NewSeries(6, 3);
  Cube(m, 0, 1, 3, 1);
  Cube(m, 2, 1, 3, 1);
  InterpolateLabelAcrossTimepoints(m, 1);
  // With just two labelled time points around a single empty one, the walk over the series leaves
  // that one empty; the call for one time point below fills it.
  EXPECT_EQ(CountInFrame(m, 1, 1), 0);
  // The first and last time points have a labelled neighbour on one side only, so there is nothing
  // to blend between.
  EXPECT_FALSE(InterpolateLabelInTimepoint(m, 1, 0));
  EXPECT_FALSE(InterpolateLabelInTimepoint(m, 1, 2));
  EXPECT_TRUE(InterpolateLabelInTimepoint(m, 1, 1));
  EXPECT_EQ(CountInFrame(m, 1, 1), 27);
}

TEST(MaskInterpolation, RebuiltTimePointKeepsOtherLabels)
{
  auto m = NewSeries(6, 3);
  Cube(m, 0, 1, 3, 1);
  Cube(m, 2, 1, 3, 1);
  m->SetPixel({{5, 5, 5, 1}}, 7);  // another label
  m->SetPixel({{0, 5, 0, 1}}, 1);  // a stray voxel of the label, outside the blend
  m->SetPixel({{0, 0, 0, 0}}, 7);  // other labels in the neighbours do not count
  ASSERT_TRUE(InterpolateLabelInTimepoint(m, 1, 1));
  EXPECT_EQ(m->GetPixel({{5, 5, 5, 1}}), 7);
  // The label is rebuilt and not merged: both neighbours are background here, so the stray voxel
  // is erased, which also keeps the count at exactly 27.
  EXPECT_EQ(m->GetPixel({{0, 5, 0, 1}}), 0);
  EXPECT_EQ(CountInFrame(m, 1, 1), 27);
}

TEST(MaskInterpolation, EmptySeriesChangesNothing)
{
  // No regions are set and nothing is allocated, so the series has zero size and no pixel buffer;
  // both calls must return before reading a voxel.
  auto m = Mask4D::New();
  InterpolateLabelAcrossTimepoints(m, 1);
  EXPECT_FALSE(InterpolateLabelInTimepoint(m, 1, 0));
}

}  // namespace
