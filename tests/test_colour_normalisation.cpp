// Histogram matching of colour slices to a reference slice.

#include "ColourNormalisation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of pixels per slice, the same value in all three channels.
NormalisedVolume::Pointer Rows(const std::vector<std::vector<int>>& slices)
{
  auto v = NormalisedVolume::New();
  NormalisedVolume::SizeType size;
  size[0] = slices[0].size();
  size[1] = 1;
  size[2] = slices.size();
  v->SetRegions(size);
  v->Allocate();
  for (std::size_t z = 0; z < slices.size(); ++z)
    for (std::size_t x = 0; x < slices[z].size(); ++x) {
      itk::RGBPixel<unsigned char> p;
      p.Fill(static_cast<unsigned char>(slices[z][x]));
      NormalisedVolume::IndexType idx;
      idx[0] = static_cast<itk::IndexValueType>(x);
      idx[1] = 0;
      idx[2] = static_cast<itk::IndexValueType>(z);
      v->SetPixel(idx, p);
    }
  return v;
}

int Value(NormalisedVolume* v, int x, int z, int channel = 0)
{
  NormalisedVolume::IndexType idx;
  idx[0] = x;
  idx[1] = 0;
  idx[2] = z;
  return v->GetPixel(idx)[channel];
}

std::array<CumulativeHistogram, 3> ReferenceOf(NormalisedVolume* v, int slice)
{
  std::array<CumulativeHistogram, 3> r;
  for (int c = 0; c < 3; ++c)
    SliceCumulativeHistogram(v, slice, c, r[c].data());
  return r;
}

TEST(ColourNormalisation, SliceAgainstItsOwnHistogramsIsUnchanged)
{
  // Gaps between the levels present, the two ends only, and every level.
  std::vector<int> allLevels;
  for (int v = 0; v < 256; ++v)
    allLevels.push_back(v);
  const std::vector<int> cases[] = {{10, 11, 12, 100, 200}, {0, 255}, {7, 7, 7, 30}, allLevels};
  for (const auto& values : cases) {
    auto v = Rows({values});
    NormaliseSlice(v, 0, ReferenceOf(v, 0));
    for (std::size_t x = 0; x < values.size(); ++x)
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(Value(v, static_cast<int>(x), 0, ch), values[x]) << values[x];
  }
}

TEST(ColourNormalisation, CumulativeHistogramAndLevelMapEdges)
{
  auto v = Rows({{0, 0, 5, 9}});
  CumulativeHistogram h;
  SliceCumulativeHistogram(v, 0, 1, h.data());
  EXPECT_DOUBLE_EQ(h[0], 0.5);
  EXPECT_DOUBLE_EQ(h[4], 0.5);
  EXPECT_DOUBLE_EQ(h[5], 0.75);
  EXPECT_DOUBLE_EQ(h[255], 1.0);

  // Each level goes to the first reference level whose share reaches its own.
  double source[256], reference[256];
  for (int j = 0; j < 256; ++j) {
    reference[j] = j < 10 ? 0.0 : (j < 11 ? 0.4 : (j < 12 ? 0.6 : 1.0));
    source[j] = j < 20 ? 0.0 : (j < 21 ? 0.5 : 1.0);
  }
  const auto map = MatchLevels(source, reference);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[20], 11);  // 0.5: past R[10] = 0.4, reached by R[11] = 0.6
  EXPECT_EQ(map[21], 12);  // the whole slice: the reference's last present level
  EXPECT_EQ(map[255], 12);
}

TEST(ColourNormalisation, DarkSliceTakesTheReferenceLevels)
{
  auto v = Rows({{100, 150, 200, 250}, {10, 20, 30, 40}});
  const auto reference = ReferenceOf(v, 0);
  NormaliseSlice(v, 1, reference);
  // Each quarter of the dark slice takes the reference's level of that quarter.
  const int expected[] = {100, 150, 200, 250};
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(Value(v, x, 1), expected[x]);
}

}  // namespace
