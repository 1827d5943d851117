// Label filters on small masks whose voxels the tests set one by one.
#include "FilterAbort.h"
#include "LabelFilters.h"

#include <itkBinaryFillholeImageFilter.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

LabelMask::Pointer Mask(unsigned nx, unsigned ny, unsigned nz, double spacing = 1.0)
{
  auto mask = LabelMask::New();
  LabelMask::RegionType region;
  region.SetSize({{nx, ny, nz}});
  mask->SetRegions(region);
  LabelMask::SpacingType sp;
  sp.Fill(spacing);
  mask->SetSpacing(sp);
  mask->Allocate(true);
  return mask;
}

unsigned char& At(LabelMask* m, long x, long y, long z)
{
  return m->GetBufferPointer()[m->ComputeOffset({{x, y, z}})];
}

void Box(LabelMask* m, long x0, long x1, long y0, long y1, long z0, long z1, unsigned char v)
{
  for (long z = z0; z <= z1; ++z)
    for (long y = y0; y <= y1; ++y)
      for (long x = x0; x <= x1; ++x)
        At(m, x, y, z) = v;
}

long Count(LabelMask* m, unsigned char v)
{
  long n = 0;
  const auto count = m->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < count; ++i)
    n += m->GetBufferPointer()[i] == v;
  return n;
}

TEST(LabelFilters, PlaneModeTextIsExact)
{
  const std::pair<const char*, PlaneMode> cases[] = {
      {"X-Y", PlaneMode::XY}, {"X-Z", PlaneMode::XZ}, {"Y-Z", PlaneMode::YZ},
      {"3D", PlaneMode::Volume}, {"x-y", PlaneMode::Volume}, {"XY", PlaneMode::Volume}, {"", PlaneMode::Volume}};
  for (const auto& c : cases)
    EXPECT_EQ(PlaneModeFromText(c.first), c.second) << c.first;
}

TEST(LabelFilters, HeldLabelsStopAt254)
{
  auto m = Mask(4, 3, 2);
  At(m, 0, 0, 0) = 7;
  At(m, 1, 0, 0) = 2;
  At(m, 2, 0, 0) = 255;
  EXPECT_EQ(HeldLabels(m), (std::vector<int>{2, 7}));
  EXPECT_TRUE(HoldsLabel(m, 255));
  EXPECT_FALSE(HoldsLabel(m, 3));

  // A command on one label works on it only when the mask holds it; a label
  // number past a byte is not taken for its low byte.
  const struct {
    bool all;
    int label;
    std::vector<int> expected;
  } targets[] = {
      {true, 3, {2, 7}}, {false, 7, {7}},     {false, 3, {}}, {false, 255, {255}},
      {false, 0, {0}},   {false, 7 + 256, {}}, {false, -1, {}},
  };
  for (const auto& c : targets)
    EXPECT_EQ(TargetLabels(m, c.all, c.label), c.expected) << c.all << " " << c.label;
}

TEST(LabelFilters, DilateInPlaneStaysInItsSlice)
{
  auto m = Mask(7, 7, 5);
  At(m, 3, 3, 2) = 1;
  MorphologyOfLabel(m, 1, 1, PlaneMode::XY, MorphologyOperation::Dilate);
  EXPECT_EQ(Count(m, 1), 9);
  EXPECT_EQ(At(m, 3, 3, 1), 0);
  EXPECT_EQ(At(m, 3, 3, 3), 0);
  MorphologyOfLabel(m, 1, 1, PlaneMode::Volume, MorphologyOperation::Dilate);
  EXPECT_EQ(At(m, 3, 3, 1), 1);
}

TEST(LabelFilters, DilationTakesOtherLabelsAndErosionLeavesThem)
{
  auto m = Mask(8, 5, 5);
  Box(m, 0, 3, 0, 4, 0, 4, 1);
  Box(m, 4, 7, 0, 4, 0, 4, 2);
  auto dilated = Mask(8, 5, 5);
  DeepCopy<LabelMask>(m, dilated);
  MorphologyOfLabel(dilated, 2, 1, PlaneMode::Volume, MorphologyOperation::Dilate);
  EXPECT_EQ(At(dilated, 3, 2, 2), 2);  // the label-1 column at the contact became 2
  EXPECT_EQ(At(dilated, 2, 2, 2), 1);

  MorphologyOfLabel(m, 1, 1, PlaneMode::Volume, MorphologyOperation::Erode);
  EXPECT_EQ(At(m, 3, 2, 2), 0);  // eroded from the contact with label 2
  EXPECT_EQ(At(m, 0, 2, 2), 1);  // not eroded from the volume's border
  EXPECT_EQ(Count(m, 2), 4 * 5 * 5);
}

// Every label of a mask grown in turn, as the all-labels commands do: each
// takes background only, so no label loses a voxel to one grown after it.
TEST(LabelFilters, GrowingEveryLabelInTurnTakesBackgroundOnly)
{
  for (auto op : {MorphologyOperation::Dilate, MorphologyOperation::Close}) {
    SCOPED_TRACE(op == MorphologyOperation::Dilate ? "dilate" : "close");
    auto m = Mask(12, 7, 7);
    Box(m, 2, 5, 2, 4, 2, 4, 1);
    Box(m, 6, 9, 2, 4, 2, 4, 2);  // touches label 1 along x = 5 | 6
    auto before = Mask(12, 7, 7);
    DeepCopy<LabelMask>(m, before);
    for (int label : {1, 2})
      MorphologyOfLabel(m, label, 1, PlaneMode::Volume, op, Growth::IntoBackground);
    long lost = 0, overwritten = 0;
    for (long z = 0; z < 7; ++z)
      for (long y = 0; y < 7; ++y)
        for (long x = 0; x < 12; ++x) {
          const int was = At(before, x, y, z), now = At(m, x, y, z);
          lost += was != 0 && now != was;
          overwritten += was != 0 && now != 0 && now != was;
        }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(overwritten, 0);
    if (op == MorphologyOperation::Dilate) {
      EXPECT_EQ(At(m, 1, 3, 3), 1);   // background beside label 1
      EXPECT_EQ(At(m, 10, 3, 3), 2);  // background beside label 2
      EXPECT_EQ(At(m, 5, 3, 1), 1);   // above label 1's side of the contact
      EXPECT_EQ(At(m, 7, 3, 1), 2);
    }
  }
}

TEST(LabelFilters, OpeningCutsABridgeAndClosingFillsAGapOverAnotherLabel)
{
  auto m = Mask(13, 7, 7);
  Box(m, 1, 4, 1, 5, 1, 5, 1);
  Box(m, 8, 11, 1, 5, 1, 5, 1);
  Box(m, 5, 7, 3, 3, 3, 3, 1);  // one-voxel-wide bridge
  MorphologyOfLabel(m, 1, 1, PlaneMode::Volume, MorphologyOperation::Open);
  EXPECT_EQ(At(m, 6, 3, 3), 0);
  EXPECT_EQ(At(m, 2, 3, 3), 1);

  auto g = Mask(9, 5, 5);
  Box(g, 0, 3, 0, 4, 0, 4, 1);
  Box(g, 5, 8, 0, 4, 0, 4, 1);
  Box(g, 4, 4, 0, 4, 0, 4, 3);  // the gap holds label 3
  MorphologyOfLabel(g, 1, 1, PlaneMode::Volume, MorphologyOperation::Close);
  EXPECT_EQ(At(g, 4, 2, 2), 1);
}

TEST(LabelFilters, RadiusZeroAndAbsentLabelChangeNothing)
{
  auto m = Mask(5, 5, 5);
  At(m, 2, 2, 2) = 1;
  for (auto op : {MorphologyOperation::Dilate, MorphologyOperation::Erode, MorphologyOperation::Open,
                  MorphologyOperation::Close}) {
    MorphologyOfLabel(m, 1, 0, PlaneMode::Volume, op);
    MorphologyOfLabel(m, 4, 2, PlaneMode::Volume, op);
    MorphologyOfLabel(m, 0, 2, PlaneMode::Volume, op);  // the background is not grown over the label
  }
  EXPECT_EQ(Count(m, 1), 1);
  EXPECT_EQ(Count(m, 0), 124);
}

TEST(LabelFilters, ClearLabelInTheVolumeAndTheSeries)
{
  auto m = Mask(4, 3, 2);
  At(m, 0, 0, 0) = 3;
  At(m, 1, 0, 0) = 1;
  ClearLabelValue(m, 3);
  EXPECT_EQ(At(m, 0, 0, 0), 0);
  EXPECT_EQ(At(m, 1, 0, 0), 1);

  auto s = LabelMask4D::New();
  LabelMask4D::RegionType r;
  r.SetSize({{2, 2, 2, 3}});
  s->SetRegions(r);
  s->Allocate(true);
  s->SetPixel({{1, 1, 1, 0}}, 3);
  s->SetPixel({{0, 1, 1, 2}}, 3);
  s->SetPixel({{0, 0, 0, 2}}, 2);
  ClearLabelValue4D(s, 3);
  EXPECT_EQ(s->GetPixel({{1, 1, 1, 0}}), 0);
  EXPECT_EQ(s->GetPixel({{0, 1, 1, 2}}), 0);
  EXPECT_EQ(s->GetPixel({{0, 0, 0, 2}}), 2);
}

TEST(LabelFilters, MostFrequentElementTiesGoToTheSmallest)
{
  std::vector<unsigned char> v = {3, 1, 3, 1};
  EXPECT_EQ(GetMostFrequentElement(v), 1);
  EXPECT_EQ(v, (std::vector<unsigned char>{1, 1, 3, 3}));
  std::vector<unsigned char> w = {5, 0, 5};
  EXPECT_EQ(GetMostFrequentElement(w), 5);
  std::vector<unsigned char> none;
  EXPECT_EQ(GetMostFrequentElement(none), -1);
}

TEST(LabelFilters, MajorityOfOneLabelCountsItsNeighbourhood)
{
  // An isolated voxel of the label vanishes.
  auto m = Mask(5, 5, 5);
  At(m, 2, 2, 2) = 1;
  At(m, 0, 0, 0) = 1;
  MajorityFilterOfLabel(m, 1, 1, PlaneMode::Volume);
  EXPECT_EQ(At(m, 2, 2, 2), 0);

  // A background voxel with 14 of its 27 positions labelled joins the label,
  // one with 13 stays background.
  for (int labelled : {14, 13}) {
    auto n = Mask(5, 5, 5);
    int placed = 0;
    for (long z = 1; z <= 3 && placed < labelled; ++z)
      for (long y = 1; y <= 3 && placed < labelled; ++y)
        for (long x = 1; x <= 3 && placed < labelled; ++x)
          if (!(x == 2 && y == 2 && z == 2)) {
            At(n, x, y, z) = 1;
            ++placed;
          }
    MajorityFilterOfLabel(n, 1, 1, PlaneMode::Volume);
    EXPECT_EQ(At(n, 2, 2, 2), labelled >= 14 ? 1 : 0) << labelled;
  }

  // On a face of the volume 9 of 18 positions labelled is a tie: the label wins.
  auto f = Mask(5, 5, 5);
  Box(f, 1, 3, 0, 0, 1, 3, 1);  // nine voxels in the face y = 0
  At(f, 2, 0, 2) = 0;
  At(f, 2, 1, 2) = 1;
  MajorityFilterOfLabel(f, 1, 1, PlaneMode::Volume);
  EXPECT_EQ(At(f, 2, 0, 2), 1);
}

TEST(LabelFilters, MajorityOfOneLabelNeverLeavesItsBox)
{
  auto m = Mask(6, 3, 3);
  Box(m, 0, 2, 0, 2, 0, 2, 1);
  MajorityFilterOfLabel(m, 1, 1, PlaneMode::Volume);
  for (long z = 0; z < 3; ++z)
    for (long y = 0; y < 3; ++y)
      EXPECT_EQ(At(m, 3, y, z), 0);
}

TEST(LabelFilters, MajorityOfAllLabelsPicksTheMostFrequentValue)
{
  // 3 x 3 x 3 block: 9 background, 9 of label 1 and 9 of label 2 around the
  // centre: background wins the tie; with 10 of label 2 and 8 background, 2 wins.
  for (bool moreOfTwo : {false, true}) {
    auto m = Mask(3, 3, 3);
    Box(m, 0, 2, 0, 2, 1, 1, 1);
    Box(m, 0, 2, 0, 2, 2, 2, 2);
    if (moreOfTwo)
      At(m, 0, 0, 0) = 2;
    MajorityFilterOfAllLabels(m, 1, PlaneMode::Volume);
    EXPECT_EQ(At(m, 1, 1, 1), moreOfTwo ? 2 : 0);
  }

  // A voxel of label 255 outside the boxes of the other labels keeps its value.
  auto n = Mask(8, 3, 3);
  Box(n, 0, 1, 0, 2, 0, 2, 1);
  At(n, 7, 1, 1) = 255;
  MajorityFilterOfAllLabels(n, 1, PlaneMode::Volume);
  EXPECT_EQ(At(n, 7, 1, 1), 255);

  // In a plane mode only the 3 x 3 neighbourhood of the slice votes.
  auto p = Mask(3, 3, 3);
  Box(p, 0, 2, 0, 2, 0, 0, 4);
  Box(p, 0, 2, 0, 2, 2, 2, 4);
  At(p, 1, 1, 1) = 4;
  At(p, 0, 1, 1) = 4;
  MajorityFilterOfAllLabels(p, 1, PlaneMode::XY);
  EXPECT_EQ(At(p, 1, 1, 1), 0);
}

// The votes counted plainly, neighbourhood by neighbourhood, on the mask as it was.
std::vector<unsigned char> PlainMajority(LabelMask* m, int label, int radius, PlaneMode mode)
{
  const auto size = m->GetBufferedRegion().GetSize();
  const long n[3] = {static_cast<long>(size[0]), static_cast<long>(size[1]), static_cast<long>(size[2])};
  const long r = radius;
  const long h[3] = {mode == PlaneMode::YZ ? 0 : r, mode == PlaneMode::XZ ? 0 : r, mode == PlaneMode::XY ? 0 : r};
  const std::vector<unsigned char> before(m->GetBufferPointer(), m->GetBufferPointer() + size[0] * size[1] * size[2]);
  const auto value = [&](long x, long y, long z) { return before[static_cast<std::size_t>(x + n[0] * (y + n[1] * z))]; };
  // The box of every label (all of 1 to 254 when label < 0).
  long lo[256][3], hi[256][3];
  for (int v = 0; v < 256; ++v)
    for (int d = 0; d < 3; ++d) {
      lo[v][d] = n[d];
      hi[v][d] = -1;
    }
  for (long z = 0; z < n[2]; ++z)
    for (long y = 0; y < n[1]; ++y)
      for (long x = 0; x < n[0]; ++x) {
        const long p[3] = {x, y, z};
        for (int d = 0; d < 3; ++d) {
          lo[value(x, y, z)][d] = std::min(lo[value(x, y, z)][d], p[d]);
          hi[value(x, y, z)][d] = std::max(hi[value(x, y, z)][d], p[d]);
        }
      }
  std::vector<unsigned char> after = before;
  for (long z = 0; z < n[2]; ++z)
    for (long y = 0; y < n[1]; ++y)
      for (long x = 0; x < n[0]; ++x) {
        bool inside = false;
        for (int v = label < 0 ? 1 : label; v <= (label < 0 ? 254 : label); ++v)
          inside = inside || (x >= lo[v][0] && x <= hi[v][0] && y >= lo[v][1] && y <= hi[v][1] && z >= lo[v][2] &&
                              z <= hi[v][2]);
        if (!inside)
          continue;
        std::vector<long> counts(256, 0);
        for (long c = std::max(0L, z - h[2]); c <= std::min(n[2] - 1, z + h[2]); ++c)
          for (long b = std::max(0L, y - h[1]); b <= std::min(n[1] - 1, y + h[1]); ++b)
            for (long a = std::max(0L, x - h[0]); a <= std::min(n[0] - 1, x + h[0]); ++a)
              ++counts[value(a, b, c)];
        unsigned char& out = after[static_cast<std::size_t>(x + n[0] * (y + n[1] * z))];
        if (label >= 0) {
          long total = 0;
          for (long c : counts)
            total += c;
          if (counts[label] >= total - counts[label])
            out = static_cast<unsigned char>(label);
          else if (out == label)
            out = 0;
        } else {
          int best = 0;
          for (int v = 1; v < 256; ++v)
            if (counts[v] > counts[best])
              best = v;
          out = static_cast<unsigned char>(best);
        }
      }
  return after;
}

TEST(LabelFilters, MajorityFiltersAgreeWithPlainCounting)
{
  // Scattered labels whose boxes overlap, touch the volume's faces and leave gaps.
  unsigned seed = 12345;
  const auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int trial = 0; trial < 6; ++trial) {
    auto m = Mask(9 + trial, 7, 5 + trial % 2);
    const auto size = m->GetBufferedRegion().GetSize();
    for (int blob = 0; blob < 5; ++blob) {
      const unsigned char label = static_cast<unsigned char>(blob == 4 ? 255 : 1 + next() % 3);
      const long x = next() % size[0], y = next() % size[1], z = next() % size[2];
      Box(m, x, std::min<long>(size[0] - 1, x + next() % 4), y, std::min<long>(size[1] - 1, y + next() % 3), z,
          std::min<long>(size[2] - 1, z + next() % 3), label);
    }
    for (int i = 0; i < 12; ++i)
      At(m, next() % size[0], next() % size[1], next() % size[2]) = static_cast<unsigned char>(next() % 4);
    for (PlaneMode mode : {PlaneMode::Volume, PlaneMode::XY, PlaneMode::XZ, PlaneMode::YZ})
      for (int radius : {0, 1, 2}) {
        for (int label : {-1, 1, 2, 3}) {
          auto copy = Mask(static_cast<unsigned>(size[0]), static_cast<unsigned>(size[1]),
                           static_cast<unsigned>(size[2]));
          std::copy(m->GetBufferPointer(), m->GetBufferPointer() + m->GetBufferedRegion().GetNumberOfPixels(),
                    copy->GetBufferPointer());
          const std::vector<unsigned char> expected = PlainMajority(copy, label, radius, mode);
          if (label < 0)
            MajorityFilterOfAllLabels(copy, radius, mode);
          else
            MajorityFilterOfLabel(copy, label, radius, mode);
          const std::vector<unsigned char> got(copy->GetBufferPointer(),
                                               copy->GetBufferPointer() + expected.size());
          EXPECT_EQ(got, expected) << "trial " << trial << " label " << label << " radius " << radius << " mode "
                                   << static_cast<int>(mode);
        }
      }
  }
}

TEST(LabelFilters, SmoothingStaysNearTheLabelAndKeepsOtherPlanes)
{
  auto m = Mask(40, 12, 12);
  Box(m, 2, 6, 2, 6, 2, 6, 1);
  SmoothLabel(m, 1, 50.0f, PlaneMode::Volume);
  for (long z = 0; z < 12; ++z)
    for (long y = 0; y < 12; ++y)
      for (long x = 17; x < 40; ++x)
        ASSERT_NE(At(m, x, y, z), 1);

  // A label absent from a Z plane leaves that plane alone in the X-Y variant.
  auto p = Mask(9, 9, 3);
  Box(p, 2, 6, 2, 6, 0, 0, 1);
  Box(p, 2, 6, 2, 6, 2, 2, 1);
  At(p, 4, 4, 1) = 3;
  SmoothLabel(p, 1, 1.0f, PlaneMode::XY);
  EXPECT_EQ(At(p, 4, 4, 1), 3);
  EXPECT_EQ(Count(p, 3), 1);
  EXPECT_EQ(At(p, 4, 4, 0), 1);

  // An absent label leaves the mask unchanged.
  auto q = Mask(5, 5, 5);
  At(q, 2, 2, 2) = 2;
  SmoothLabel(q, 1, 2.0f, PlaneMode::Volume);
  EXPECT_EQ(Count(q, 2), 1);
}

TEST(LabelFilters, ThinMasksUseThePlanesAcrossTheirThinAxis)
{
  const struct {
    unsigned nx, ny, nz;
    PlaneMode chosen, used;
  } cases[] = {
      {4, 4, 1, PlaneMode::Volume, PlaneMode::XY}, {4, 4, 1, PlaneMode::YZ, PlaneMode::YZ},
      {1, 4, 4, PlaneMode::XY, PlaneMode::YZ},     {4, 1, 4, PlaneMode::Volume, PlaneMode::XZ},
      {4, 4, 4, PlaneMode::Volume, PlaneMode::Volume}, {4, 4, 4, PlaneMode::XZ, PlaneMode::XZ},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaneModeForSize(Mask(c.nx, c.ny, c.nz), c.chosen), c.used) << c.nx << c.ny << c.nz;
}

TEST(LabelFilters, SizeConstraintLimitsAreInclusive)
{
  // Regions along x, two voxels apart: 8, 9, 200 and 201 voxels long.
  auto m = Mask(430, 1, 1);
  long x = 0;
  std::vector<std::pair<long, long>> regions;
  for (long length : {8L, 9L, 200L, 201L}) {
    Box(m, x, x + length - 1, 0, 0, 0, 0, 1);
    regions.push_back({x, length});
    x += length + 2;
  }
  auto smaller = Mask(430, 1, 1);
  DeepCopy<LabelMask>(m, smaller);
  ApplySizeConstraint(smaller, 1, 430.0f, 9.0f);
  EXPECT_EQ(At(smaller, regions[0].first, 0, 0), 0);
  EXPECT_EQ(At(smaller, regions[1].first, 0, 0), 1);

  auto larger = Mask(430, 1, 1);
  DeepCopy<LabelMask>(m, larger);
  ApplySizeConstraint(larger, 1, 200.0f, 0.0f);
  EXPECT_EQ(At(larger, regions[2].first, 0, 0), 1);
  EXPECT_EQ(At(larger, regions[3].first, 0, 0), 0);

  KeepSmallerAndGreater(m, 1, 9.0f, 200.0f);
  EXPECT_EQ(At(m, regions[0].first, 0, 0), 1);
  EXPECT_EQ(At(m, regions[1].first, 0, 0), 0);
  EXPECT_EQ(At(m, regions[2].first, 0, 0), 0);
  EXPECT_EQ(At(m, regions[3].first, 0, 0), 1);
}

TEST(LabelFilters, SizeConstraintUsesFaceConnectivityAndSparesOtherValues)
{
  auto m = Mask(4, 4, 1);
  Box(m, 0, 1, 0, 1, 0, 0, 1);
  Box(m, 2, 3, 2, 3, 0, 0, 1);  // touches the first block at a corner only
  At(m, 2, 0, 0) = 255;
  At(m, 3, 0, 0) = 255;
  At(m, 0, 3, 0) = 2;
  ApplySizeConstraint(m, 1, 1000.0f, 5.0f);  // each block (4 voxels) is too small alone
  EXPECT_EQ(Count(m, 1), 0);
  EXPECT_EQ(Count(m, 255), 2);
  EXPECT_EQ(Count(m, 2), 1);

  // Min size above max size clears every region.
  auto n = Mask(4, 4, 1);
  Box(n, 0, 3, 0, 3, 0, 0, 1);
  ApplySizeConstraint(n, 1, 5.0f, 10.0f);
  EXPECT_EQ(Count(n, 1), 0);
}

TEST(LabelFilters, HolesFillInTheVolumeOrInPlanes)
{
  // A hollow cube: its cavity (holding label 5) is filled in 3D.
  auto m = Mask(7, 7, 7);
  Box(m, 1, 5, 1, 5, 1, 5, 2);
  Box(m, 2, 4, 2, 4, 2, 4, 0);
  At(m, 3, 3, 3) = 5;
  FillHolesInPlanes(m, 2, PlaneMode::Volume);
  EXPECT_EQ(At(m, 3, 3, 3), 2);
  EXPECT_EQ(At(m, 2, 2, 2), 2);
  EXPECT_EQ(At(m, 0, 0, 0), 0);

  // A tube along z open at both ends: no hole in 3D, every cross-section filled in X-Y.
  auto t = Mask(7, 7, 6);
  Box(t, 1, 5, 1, 5, 0, 5, 1);
  Box(t, 2, 4, 2, 4, 0, 5, 0);
  auto tube3D = Mask(7, 7, 6);
  DeepCopy<LabelMask>(t, tube3D);
  FillHolesInPlanes(tube3D, 1, PlaneMode::Volume);
  EXPECT_EQ(At(tube3D, 3, 3, 2), 0);
  FillHolesInPlanes(t, 1, PlaneMode::XY);
  for (long z = 0; z < 6; ++z)
    EXPECT_EQ(At(t, 3, 3, z), 1);
}

// The toolkit's own hole filling (face connectivity) as the reference.
std::vector<unsigned char> ToolkitFilled(LabelMask* m, unsigned char label)
{
  auto fill = itk::BinaryFillholeImageFilter<LabelMask>::New();
  fill->SetInput(m);
  fill->SetForegroundValue(label);
  fill->SetFullyConnected(false);
  fill->Update();
  const unsigned char* p = fill->GetOutput()->GetBufferPointer();
  return {p, p + m->GetBufferedRegion().GetNumberOfPixels()};
}

std::vector<unsigned char> Voxels(LabelMask* m)
{
  const unsigned char* p = m->GetBufferPointer();
  return {p, p + m->GetBufferedRegion().GetNumberOfPixels()};
}

// Label 1 in about 45 % of the voxels, 2 and 3 scattered: holes and
// background pieces of every size and shape, some of them winding.
LabelMask::Pointer Scattered(unsigned nx, unsigned ny, unsigned nz, std::uint32_t seed)
{
  auto m = Mask(nx, ny, nz);
  std::uint32_t h = seed;
  unsigned char* v = m->GetBufferPointer();
  for (std::size_t i = 0; i < m->GetBufferedRegion().GetNumberOfPixels(); ++i) {
    h = h * 1664525u + 1013904223u;
    const unsigned r = h >> 24;
    v[i] = r < 115 ? 1 : (r < 125 ? 2 : (r < 130 ? 3 : 0));
  }
  return m;
}

// Our filling gives the toolkit's result, voxel for voxel, on masks that
// show where a filling goes wrong, and still does so when the list of runs
// waiting is too short to hold what a growth finds (the sweeps take over).
TEST(LabelFilters, HoleFillingInTheVolumeMatchesTheToolkit)
{
  struct Case {
    const char* name;
    std::function<LabelMask::Pointer()> make;
    unsigned char label;
  };
  const std::vector<Case> cases = {
      {"hollow sphere off the centre, another label in its hollow",
       [] {
         auto m = Mask(23, 19, 17);
         for (long z = 0; z < 17; ++z)
           for (long y = 0; y < 19; ++y)
             for (long x = 0; x < 23; ++x) {
               const double r2 = (x - 9.3) * (x - 9.3) + (y - 10.6) * (y - 10.6) + (z - 7.8) * (z - 7.8);
               At(m, x, y, z) = r2 < 36.0 ? (r2 < 16.0 ? (x == 9 ? 2 : 0) : 1) : 0;
             }
         return m;
       },
       1},
      {"hollow box open on one side at the x = 0 face",
       [] {
         auto m = Mask(12, 9, 8);
         Box(m, 0, 8, 1, 7, 1, 6, 1);
         Box(m, 0, 7, 2, 6, 2, 5, 0);
         return m;
       },
       1},
      {"box closed but for a hole touching the y face, beside a closed one",
       [] {
         auto m = Mask(14, 8, 7);
         Box(m, 0, 13, 0, 7, 0, 6, 2);
         Box(m, 1, 5, 0, 5, 1, 5, 0);  // reaches y = 0 through its side
         Box(m, 8, 12, 1, 5, 1, 5, 0);  // a cavity of background in label 2
         At(m, 10, 3, 3) = 3;
         return m;
       },
       2},
      {"nested shells of two labels",
       [] {
         auto m = Mask(15, 15, 15);
         Box(m, 1, 13, 1, 13, 1, 13, 1);
         Box(m, 2, 12, 2, 12, 2, 12, 0);
         Box(m, 4, 10, 4, 10, 4, 10, 2);
         Box(m, 5, 9, 5, 9, 5, 9, 0);
         Box(m, 7, 7, 7, 7, 7, 7, 1);
         return m;
       },
       1},
      {"no voxel of the label", [] { return Scattered(9, 7, 6, 5); }, 4},
      {"every voxel of the label",
       [] {
         auto m = Mask(6, 5, 4);
         m->FillBuffer(3);
         return m;
       },
       3},
      {"a slab one voxel thick", [] { return Scattered(31, 27, 1, 7); }, 1},
      {"a row one voxel thin", [] { return Scattered(1, 1, 40, 9); }, 1},
      {"scattered labels", [] { return Scattered(37, 29, 23, 11); }, 1},
      {"scattered labels, another label filled", [] { return Scattered(37, 29, 23, 13); }, 2},
      {"scattered labels, background filled", [] { return Scattered(26, 22, 19, 17); }, 0},
  };
  for (const Case& c : cases)
    for (const std::size_t waiting : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", waiting runs " + (waiting == 0 ? "unbounded" : std::to_string(waiting)));
      auto m = c.make();
      const std::vector<unsigned char> expected = ToolkitFilled(m, c.label);
      if (waiting == 0)
        FillHoles(m, c.label);
      else
        FillHoles(m, c.label, waiting);
      EXPECT_EQ(Voxels(m), expected);
    }
}

// A Cancel part way through leaves the mask as it was; the shares asked
// about rise from 0 to 1.
TEST(LabelFilters, CancelledHoleFillingLeavesTheMask)
{
  for (const int answersBeforeStop : {1, 5, 20}) {
    SCOPED_TRACE(answersBeforeStop);
    auto m = Scattered(21, 18, 30, 3);
    Box(m, 3, 12, 3, 12, 3, 12, 1);
    Box(m, 4, 11, 4, 11, 4, 11, 0);
    const std::vector<unsigned char> before = Voxels(m);
    std::vector<double> heard;
    const filterabort::Scope scope([&](double fraction) {
      heard.push_back(fraction);
      return static_cast<int>(heard.size()) < answersBeforeStop;
    });
    EXPECT_THROW(FillHoles(m, 1, 2), itk::ProcessAborted);
    EXPECT_EQ(Voxels(m), before);
    ASSERT_EQ(static_cast<int>(heard.size()), answersBeforeStop);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_GE(heard.front(), 0.0);
    EXPECT_LE(heard.back(), 1.0);
  }
}

// Filling the holes of a mask of many pieces leaves the process holding no
// more than it held before: what the toolkit's label maps took goes back to
// the system at the end of the step, in 3D and plane by plane. Measured in
// a process of its own (this test run again), whose allocator no other test
// has touched and whose leftovers touch no other test.
TEST(LabelFilters, HoleFillingGivesBackWhatItTook)
{
  if (std::getenv("VEXALO_HOLE_FILLING_MEMORY") == nullptr) {
    char log[] = "/tmp/vexalo-hole-filling-XXXXXX";
    const int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const int status = std::system(("VEXALO_HOLE_FILLING_MEMORY=1 '" + self +
                                    "' --gtest_filter=LabelFilters.HoleFillingGivesBackWhatItTook > " + log + " 2>&1")
                                       .c_str());
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(log);
    EXPECT_EQ(status, 0) << output;
    return;
  }
  const auto residentKiB = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0)
        return std::atol(line.c_str() + 6);
    return 0L;
  };
  // A mask of scattered voxels, 60 % of them set: pieces and holes everywhere.
  const auto scattered = [](unsigned nx, unsigned ny, unsigned nz) {
    auto m = Mask(nx, ny, nz);
    std::uint32_t h = 1;
    unsigned char* v = m->GetBufferPointer();
    const std::size_t n = m->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < n; ++i) {
      h = h * 1664525u + 1013904223u;
      v[i] = (h >> 24) < 150 ? 1 : 0;
    }
    return m;
  };
  for (const PlaneMode mode : {PlaneMode::Volume, PlaneMode::XY}) {
    // A small run first, so that what the toolkit keeps once made (its
    // threads, its code) is there before the count starts.
    FillHolesInPlanes(scattered(32, 32, 32), 1, mode);
    // 6 MiB in 3D, 24 planes of that size plane by plane.
    auto m = scattered(256, 256, mode == PlaneMode::Volume ? 96 : 24);
    const long before = residentKiB();
    FillHolesInPlanes(m, 1, mode);
    const long after = residentKiB();
    // The step's own buffers are made and let go inside it; some MiB of the
    // allocator's may stay (without the giving back, some hundreds do).
    EXPECT_LT(after - before, 32L * 1024) << "mode " << static_cast<int>(mode) << ": " << before << " kB before, "
                                          << after << " kB after";
  }
}

TEST(LabelFilters, DeepCopyKeepsTheTargetsDirection)
{
  auto source = Mask(3, 2, 2, 0.5);
  At(source, 2, 1, 1) = 9;
  auto target = Mask(1, 1, 1);
  LabelMask::DirectionType direction;
  direction.SetIdentity();
  direction(0, 0) = -1;
  target->SetDirection(direction);
  DeepCopy<LabelMask>(source, target);
  EXPECT_EQ(target->GetLargestPossibleRegion().GetSize()[0], 3u);
  EXPECT_DOUBLE_EQ(target->GetSpacing()[1], 0.5);
  EXPECT_EQ(At(target, 2, 1, 1), 9);
  EXPECT_EQ(target->GetDirection()(0, 0), -1);
}

}  // namespace
