// The shared section-stack routines on a page state made by the test: the
// single-tile edits of a blend, the luminance fit of overlapping tiles,
// histogram equalisation, the stack's HSL bytes, single-colour helpers and
// the small numeric helpers of the section pages.
#include "ColourSpaces.h"
#include "SectionNumbers.h"
#include "SectionPageState.h"
#include "SectionStackOps.h"
#include "TileBlending.h"

#include <gtest/gtest.h>

#include <itkDisplacementFieldTransform.h>
#include <itkImageRegionConstIterator.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pixel = itk::RGBPixel<unsigned char>;

Pixel Rgb(int r, int g, int b)
{
  Pixel p;
  p.Set(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
  return p;
}

ColourPicture2D::Pointer Picture(unsigned w, unsigned h, Pixel value)
{
  auto picture = ColourPicture2D::New();
  ColourPicture2D::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  picture->SetRegions(region);
  picture->Allocate();
  picture->FillBuffer(value);
  return picture;
}

stackops::ColourStack::Pointer Stack(unsigned w, unsigned h, unsigned d, Pixel value)
{
  auto stack = stackops::ColourStack::New();
  stackops::ColourStack::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  region.SetSize(2, d);
  stack->SetRegions(region);
  stack->Allocate();
  stack->FillBuffer(value);
  return stack;
}

// Runs `work` and returns what it printed on the standard output.
template <class Work>
std::string Printed(Work work)
{
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  try {
    work();
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  return captured.str();
}

// A grey tile whose column x has the grey of greys[x % greys.size()].
ColourPicture2D::Pointer StripedGrey(unsigned w, unsigned h, const std::vector<int>& greys)
{
  auto picture = Picture(w, h, Rgb(0, 0, 0));
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const int g = greys[x % greys.size()];
      picture->SetPixel({{x, y}}, Rgb(g, g, g));
    }
  return picture;
}

}  // namespace

// ---- single-tile edits of a blend ----

TEST(TileSumEdit, RemoveThenAddRestoresTheBlendAndNothingGoesNegative)
{
  // Two 8 x 6 tiles, the second 4 pixels to the right: they overlap on 4..7.
  auto mosaic = Stack(12, 6, 1, Rgb(0, 0, 0));
  auto tile = Picture(8, 6, Rgb(200, 100, 50));
  const auto weights = TileWeightMap(tile);
  auto placed = TileTransform::New();
  BlendAccumulators sums = NewBlendAccumulators(mosaic);
  AccumulateTile(sums, tile, weights, placed);
  auto shifted = TileTransform::New();
  TileTransform::OutputVectorType shift;
  shift[0] = -4;
  shift[1] = 0;
  shifted->SetTranslation(shift);
  AccumulateTile(sums, tile, weights, shifted);
  const BlendPlane::IndexType both{{5, 3}};
  ASSERT_GT(sums.weight->GetPixel(both), 2.5f);
  const float before[4] = {sums.red->GetPixel(both), sums.green->GetPixel(both), sums.blue->GetPixel(both),
                           sums.weight->GetPixel(both)};

  AccumulateTile(sums, tile, weights, shifted, TileSumEdit::Remove);
  // (10, 3) lies in the second tile alone and goes back to nothing.
  EXPECT_EQ(sums.weight->GetPixel({{10, 3}}), 0.0f);
  EXPECT_EQ(sums.red->GetPixel({{10, 3}}), 0.0f);
  EXPECT_NEAR(sums.weight->GetPixel(both), 2.0f, 1e-4f);
  AccumulateTile(sums, tile, weights, shifted, TileSumEdit::Add);
  const float after[4] = {sums.red->GetPixel(both), sums.green->GetPixel(both), sums.blue->GetPixel(both),
                          sums.weight->GetPixel(both)};
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(after[c], before[c], 1e-3f * std::max(1.0f, before[c])) << "channel " << c;

  // Taking a tile out twice leaves no negative colour and no ghost weight.
  AccumulateTile(sums, tile, weights, placed, TileSumEdit::Remove);
  AccumulateTile(sums, tile, weights, placed, TileSumEdit::Remove);
  for (itk::ImageRegionConstIterator<BlendPlane> r(sums.red, sums.red->GetLargestPossibleRegion()),
       w(sums.weight, sums.weight->GetLargestPossibleRegion());
       !r.IsAtEnd(); ++r, ++w) {
    EXPECT_GE(r.Get(), 0.0f);
    EXPECT_GE(w.Get(), 0.0f);
  }
}

// ---- luminance fit of overlapping tiles ----

TEST(LuminanceFit, StoresTheFitOrItsMeanAndKeepsACorrectionThatNoLineFits)
{
  SectionPageState state;
  for (int k = 0; k < 2; ++k)
    state.transforms.push_back(TileTransform::New());
  // Tile greys 50, 100, 150, 200 against reference lightness sums 69, 189,
  // 309, 429 (of 510): reference = 1.2 x tile - 0.1 exactly.
  state.tiles[1] = StripedGrey(20, 20, {50, 100, 150, 200});
  auto reference = Picture(20, 20, Rgb(0, 0, 0));
  const int sums[4] = {69, 189, 309, 429};
  for (unsigned y = 0; y < 20; ++y)
    for (unsigned x = 0; x < 20; ++x) {
      const int sum = sums[x % 4];
      const int high = std::min(255, sum - sum / 2);
      reference->SetPixel({{x, y}}, Rgb(high, sum - high, sum - high));
    }
  state.tiles[0] = reference;
  SectionPage page = state.View();

  stackops::LuminanceFit fit;
  const std::string printed = Printed([&] { fit = stackops::UpdateLuminance(page, 0, 1, true); });
  // 400 overlapping pixels: the step is 1, not 0.
  EXPECT_EQ(fit.overlap, 400);
  EXPECT_EQ(fit.step, 1);
  EXPECT_NEAR(fit.slope, 1.2f, 1e-3f);
  EXPECT_NEAR(fit.intercept, -0.1f, 1e-3f);
  EXPECT_NEAR(state.slope[1], 1.1f, 1e-3f);
  EXPECT_NEAR(state.intercept[1], -0.05f, 1e-3f);
  EXPECT_NE(printed.find("skip 1\n"), std::string::npos);
  EXPECT_NE(printed.find("min_lightness 1e+06\nmax_lightness 0\n"), std::string::npos) << printed;

  // A uniform tile fits no line: the stored correction stays.
  state.tiles[1] = Picture(20, 20, Rgb(90, 90, 90));
  fit = stackops::UpdateLuminance(page, 0, 1, false);
  EXPECT_FALSE(fit.stored);
  EXPECT_NEAR(state.slope[1], 1.1f, 1e-3f);
  EXPECT_NEAR(state.intercept[1], -0.05f, 1e-3f);

  // 150 x 100 = 15000 overlapping pixels sample every second one.
  state.tiles[0] = StripedGrey(150, 100, {20, 220});
  state.tiles[1] = StripedGrey(150, 100, {40, 200});
  fit = stackops::UpdateLuminance(page, 0, 1, false);
  EXPECT_EQ(fit.overlap, 15000);
  EXPECT_EQ(fit.step, 2);
  EXPECT_LE(fit.pairs, 10000);

  EXPECT_THROW(stackops::UpdateLuminance(page, 0, 5, false), std::out_of_range);
}

TEST(LuminanceFit, ATurnedTileIsMatchedAboutHalfItsPhysicalSize)
{
  // 20 x 20 pixels of 2 x 2: the centre is (20, 20). The tile is turned by a
  // half turn, so reference point p meets tile point (40, 40) - p: column x
  // meets tile column 20 - x, and column 0 (and row 0) meets nothing. A centre
  // of half the pixel count, (10, 10), would pair column x with 10 - x.
  SectionPageState state;
  for (int k = 0; k < 2; ++k)
    state.transforms.push_back(TileTransform::New());
  state.transforms[1]->SetAngle(M_PI);
  auto tile = StripedGrey(20, 20, {50, 100, 150, 200});
  auto reference = Picture(20, 20, Rgb(0, 0, 0));
  const int sums[4] = {69, 189, 309, 429};  // 1.2 x tile - 0.1 (of 510)
  for (unsigned y = 0; y < 20; ++y)
    for (unsigned x = 0; x < 20; ++x) {
      const int sum = sums[(20 - x) % 4];
      const int high = std::min(255, sum - sum / 2);
      reference->SetPixel({{x, y}}, Rgb(high, sum - high, sum - high));
    }
  const double spacing[2] = {2.0, 2.0};
  tile->SetSpacing(spacing);
  reference->SetSpacing(spacing);
  state.tiles[0] = reference;
  state.tiles[1] = tile;
  SectionPage page = state.View();

  const stackops::LuminanceFit fit = stackops::UpdateLuminance(page, 0, 1, false);
  EXPECT_EQ(fit.overlap, 19 * 19);
  EXPECT_NEAR(fit.slope, 1.2f, 1e-3f);
  EXPECT_NEAR(fit.intercept, -0.1f, 1e-3f);
}

TEST(LuminanceFit, AdjustmentWidensTheLightnessRangeAndResetsTheBackgrounds)
{
  SectionPageState state;
  state.background = {{9, 9, 9}};
  state.brightBackground = {{1, 2, 3}};
  SectionPage page = state.View();
  auto tile = Picture(3, 2, Rgb(200, 100, 50));
  stackops::AdjustLuminance(page, tile, 1.0f, 0.0f);
  EXPECT_EQ(tile->GetPixel({{2, 1}}), Rgb(255, 255, 255));
  EXPECT_FLOAT_EQ(state.minLightness, 1.0f);
  EXPECT_FLOAT_EQ(state.maxLightness, 1.0f);
  EXPECT_EQ(state.background, (std::array<unsigned char, 3>{{0, 0, 0}}));
  EXPECT_EQ(state.brightBackground, (std::array<unsigned char, 3>{{255, 255, 255}}));
  stackops::AdjustLuminance(page, tile, -0.5f, 0.25f);
  EXPECT_EQ(tile->GetPixel({{0, 0}}), Rgb(0, 0, 0));
  EXPECT_FLOAT_EQ(state.minLightness, -0.25f);  // the unclamped value is recorded
}

// ---- histogram equalisation ----

TEST(HistogramEqualisation, RemapsOneChannelOfOneSliceAndKeepsTheMap)
{
  // Blue of slice 1 holds 100 and 200 in equal parts; the reference has all
  // its pixels at 150.
  auto stack = Stack(4, 2, 2, Rgb(10, 20, 100));
  for (unsigned x = 2; x < 4; ++x)
    for (unsigned y = 0; y < 2; ++y)
      stack->SetPixel({{x, y, 1}}, Rgb(10, 20, 200));
  double source[256], reference[256];
  for (int v = 0; v < 256; ++v) {
    source[v] = v < 100 ? 0.0 : v < 200 ? 0.5 : 1.0;
    reference[v] = v < 150 ? 0.0 : 1.0;
  }
  SectionPageState state;
  SectionPage page = state.View();
  ASSERT_TRUE(stackops::EqualizeHistograms(page, stack, source, reference, 1, 5));
  EXPECT_EQ(state.valueMap[100], 150);
  EXPECT_EQ(stack->GetPixel({{0, 0, 1}}), Rgb(10, 20, 150));
  EXPECT_EQ(stack->GetPixel({{3, 1, 1}}), Rgb(10, 20, 150));
  EXPECT_EQ(stack->GetPixel({{0, 0, 0}}), Rgb(10, 20, 100));  // other slices stay
  EXPECT_FALSE(stackops::EqualizeHistograms(page, stack, source, reference, 2, 0));
  EXPECT_EQ(stackops::ChannelOf(0), 0);
  EXPECT_EQ(stackops::ChannelOf(1), 1);
  EXPECT_EQ(stackops::ChannelOf(-1), 2);
}

// ---- colours ----

TEST(ColourForms, ValueFormsOfHsvClampAndTheRangeTestWraps)
{
  struct Case {
    float h, s, v, r, g, b;
  };
  float r359, g359, b359;
  HSVToRGB(359, 1, 1, &r359, &g359, &b359);
  for (const Case& c : {Case{400, 1, 1, r359, g359, b359}, Case{0, 1.5f, 2, 1, 0, 0}, Case{-20, 1, 1, 1, 0, 0},
                        Case{120, 1, 0.5f, 0, 0.5f, 0}}) {
    float r, g, b;
    HSVToRGB(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-5) << "hue " << c.h;
    EXPECT_NEAR(g, c.g, 1e-5) << "hue " << c.h;
    EXPECT_NEAR(b, c.b, 1e-5) << "hue " << c.h;
  }
  struct Hue {
    float r, g, b, h;
  };
  for (const Hue& c : {Hue{1, 0, 0, 0}, Hue{0, 1, 0, 120}, Hue{0, 0, 1, 240}, Hue{1, 0, 0.5f, 330}}) {
    float h, s, v;
    RGBToHSV(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 1e-4) << c.r << " " << c.g << " " << c.b;
    EXPECT_FLOAT_EQ(s, 1.0f);
  }

  const float lower[3] = {0.9f, 0.0f, 0.0f}, upper[3] = {0.1f, 1.0f, 1.0f};
  EXPECT_TRUE(InHslRange(0.95f, 0.5f, 0.5f, lower, upper));
  EXPECT_TRUE(InHslRange(0.05f, 0.5f, 0.5f, lower, upper));
  EXPECT_FALSE(InHslRange(0.5f, 0.5f, 0.5f, lower, upper));
  const float one[3] = {0.3f, 0.0f, 0.0f}, same[3] = {0.3f, 0.4f, 1.0f};
  EXPECT_TRUE(InHslRange(0.3f, 0.4f, 0.2f, one, same));
  EXPECT_FALSE(InHslRange(0.31f, 0.4f, 0.2f, one, same));
  EXPECT_FALSE(InHslRange(0.3f, 0.41f, 0.2f, one, same));
}

TEST(ColourForms, StackToHslBytesAndBack)
{
  auto stack = Stack(2, 1, 1, Rgb(128, 128, 128));
  stack->SetPixel({{1, 0, 0}}, Rgb(0, 0, 255));
  SectionPageState state;
  SectionPage page = state.View();
  const std::string printed = Printed([&] { stackops::ConvertToHslBytes(page, stack); });
  EXPECT_EQ(printed, "Convert\nConvert done\n");
  const Pixel grey = stack->GetPixel({{0, 0, 0}});
  EXPECT_EQ(grey[0], 0);
  EXPECT_EQ(grey[1], 0);
  EXPECT_NEAR(grey[2], 128, 1);
  EXPECT_EQ(stack->GetPixel({{1, 0, 0}}), Rgb(170, 255, 127));  // blue: hue 2/3, full saturation, half lightness
  Printed([&] { stackops::ConvertFromHslBytes(page, stack); });
  const Pixel back = stack->GetPixel({{1, 0, 0}});
  EXPECT_LE(back[0], 2);
  EXPECT_NEAR(back[2], 255, 3);
}

// ---- small helpers ----

TEST(SectionNumbers, DigitsSortingAndMedians)
{
  for (const auto& [text, number] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"0123", true}, {"-5", false}, {"3.5", false}, {"12a", false}, {" 1", false}})
    EXPECT_EQ(isNumber(text), number) << "'" << text << "'";

  float f[] = {3, 1, 2, 1};
  insertion_sort(f, 4);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 1, 2, 3}));
  double d[] = {3, -1, 2};
  insertion_sort(d, 3);
  EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{-1, 2, 3}));

  EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2.0);
  EXPECT_DOUBLE_EQ(median({1, 2}), 1.5);
  EXPECT_DOUBLE_EQ(median({-1, -2}), -1.5);
  EXPECT_THROW(median({}), std::domain_error);
}

TEST(SectionNumbers, EnclosedMaskKeepsTheInsideOfARingAndTheByteRange)
{
  using Grey = itk::Image<float, 2>;
  using Mask = itk::Image<unsigned char, 2>;
  Grey::RegionType region;
  region.SetSize(0, 7);
  region.SetSize(1, 7);
  auto image = Grey::New();
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(0.0f);
  // A ring of 600 on the square 1..5.
  for (int k = 1; k <= 5; ++k)
    for (const Grey::IndexType at : {Grey::IndexType{{k, 1}}, {{k, 5}}, {{1, k}}, {{5, k}}})
      image->SetPixel(at, 600.0f);
  auto mask = Mask::New();
  mask->SetRegions(region);
  mask->Allocate();
  EnclosedMask(image, mask);
  EXPECT_EQ(mask->GetPixel({{3, 3}}), 1);  // inside the ring
  EXPECT_EQ(mask->GetPixel({{2, 4}}), 1);
  EXPECT_EQ(mask->GetPixel({{1, 3}}), 0);  // the ring pixel a walk meets first
  EXPECT_EQ(mask->GetPixel({{0, 0}}), 0);
  EXPECT_EQ(mask->GetPixel({{6, 2}}), 0);

  image->FillBuffer(500.0f);  // nothing above 500: everything is reached
  EnclosedMask(image, mask);
  unsigned char lo = 9, hi = 9;
  itk::ImageRegionConstIterator<Mask> it(mask, region);
  for (; !it.IsAtEnd(); ++it)
    ASSERT_EQ(it.Get(), 0);

  image->FillBuffer(12.2f);
  image->SetPixel({{0, 0}}, 3.7f);
  image->SetPixel({{6, 6}}, 250.9f);
  ByteRangeOf(image, lo, hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 250);
}

// ---- neighbour-count opening of a label ----

TEST(LabelOpening, ClearsThinVoxelsAndRelabelsSeededColoursOfLabelTwoOnly)
{
  // A 5 x 5 x 5 mask: a solid 3 x 3 x 3 block of the label around (2, 2, 2)
  // and one lone voxel elsewhere would touch the faces, so the block is the
  // whole interior; (1, 1, 1) has 8 neighbours of the label, (2, 2, 2) 27.
  auto colour = Stack(5, 5, 5, Rgb(200, 20, 20));
  auto mask = stackops::MaskStack::New();
  mask->SetRegions(colour->GetLargestPossibleRegion());
  mask->Allocate();
  auto fresh = [&](int label) {
    mask->FillBuffer(0);
    for (long z = 1; z <= 3; ++z)
      for (long y = 1; y <= 3; ++y)
        for (long x = 1; x <= 3; ++x)
          mask->SetPixel({{x, y, z}}, static_cast<unsigned char>(label));
  };
  SectionPageState state;
  SectionPage page = state.View();
  // A red label-1 seed: the block's colour lies in its range. The page's own
  // range of label 1 is left empty, and the opening must not fill it.
  state.seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedThreshold, 1, 200, 20, 20);
  state.seeds.rangeHueLower[1] = 255.0f;
  state.seeds.rangeHueUpper[1] = 0.0f;

  struct Case {
    int label, maxCount;
    long changed;
    unsigned char corner, centre;
  };
  // With N = 8 the sweep in storage order clears the eight corners of the
  // block (8 voxels of the label each); every edge voxel still counts 11 when
  // its turn comes (12 less the one corner cleared before it), so it stays.
  for (const Case& c : {Case{2, 0, 0, 2, 2}, Case{2, 8, 8, 4, 2}, Case{3, 8, 8, 0, 3}, Case{3, 27, 27, 0, 0},
                        Case{2, 27, 27, 4, 4}}) {
    fresh(c.label);
    const long changed = stackops::NeighbourCountOpening(page, colour, mask, c.label, c.maxCount);
    SCOPED_TRACE(testing::Message() << "label " << c.label << " N " << c.maxCount);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(mask->GetPixel({{1, 1, 1}}), c.corner);
    EXPECT_EQ(mask->GetPixel({{2, 2, 2}}), c.centre);
    EXPECT_EQ(mask->GetPixel({{0, 0, 0}}), 0);
  }
  EXPECT_EQ(state.seeds.rangeHueLower[1], 255.0f);
  EXPECT_EQ(state.seeds.rangeHueUpper[1], 0.0f);
  // Without a label-1 seed nothing is in range: cleared voxels stay 0.
  state.seeds.ClearSeeds();
  fresh(2);
  stackops::NeighbourCountOpening(page, colour, mask, 2, 27);
  EXPECT_EQ(mask->GetPixel({{2, 2, 2}}), 0);
  // A colour stack smaller than the mask is refused: label 2 reads its colours.
  fresh(2);
  EXPECT_EQ(stackops::NeighbourCountOpening(page, Stack(3, 3, 3, Rgb(200, 20, 20)), mask, 2, 27), 0);
  EXPECT_EQ(mask->GetPixel({{2, 2, 2}}), 2);
  EXPECT_EQ(mask->GetPixel({{3, 3, 3}}), 2);
}
