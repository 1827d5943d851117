// Colour-to-grey conversion of the section stack, its k-means helpers and the
// search of the colour-to-grey direction.
#include "GreyConversion.h"
#include "KMeansClusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

using Pixel = itk::RGBPixel<unsigned char>;

GreyColourVolume::Pointer Volume(unsigned nx, unsigned ny, unsigned nz, const std::vector<Pixel>& pixels)
{
  auto v = GreyColourVolume::New();
  GreyColourVolume::SizeType size = {{nx, ny, nz}};
  v->SetRegions(size);
  v->Allocate();
  for (size_t i = 0; i < pixels.size(); ++i)
    v->GetBufferPointer()[i] = pixels[i];
  return v;
}

GreyValueVolume::Pointer GreyLike(const GreyColourVolume* colour, float fill = -7.0f)
{
  auto g = GreyValueVolume::New();
  g->SetRegions(colour->GetLargestPossibleRegion());
  g->Allocate();
  g->FillBuffer(fill);
  return g;
}

Pixel P(unsigned char r, unsigned char g, unsigned char b)
{
  Pixel p;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  return p;
}

const std::array<double, 3> kDefaultVector{{0.2126, 0.7152, 0.0722}};

}  // namespace

TEST(GreyConversion, ChannelHslAndProjectionMethods)
{
  // 2 x 1 x 2 volume; voxels in storage order.
  const std::vector<Pixel> pixels = {P(200, 10, 30), P(255, 0, 0), P(255, 255, 255), P(0, 0, 0)};
  auto colour = Volume(2, 1, 2, pixels);
  const double n2 = 0.2126 * 0.2126 + 0.7152 * 0.7152 + 0.0722 * 0.0722;
  const float whiteProjection = static_cast<float>(255.0 * (0.2126 + 0.7152 + 0.0722) / n2);
  struct Case {
    const char* method;
    std::array<float, 4> expected;
  } cases[] = {
      {"Red", {{200, 255, 255, 0}}},
      {"Green", {{10, 0, 255, 0}}},
      {"Blue", {{30, 0, 255, 0}}},
      {"Hue", {{static_cast<float>((5.0 + (200.0 - 30.0) / 190.0) / 6.0), 1.0f, 0, 0}}},
      {"Saturation", {{190.0f / 210.0f, 1, 0, 0}}},
      {"Lightness", {{210.0f / 2 / 255, 0.5f, 1, 0}}},
      {"2-means",
       {{static_cast<float>((200 * 0.2126 + 10 * 0.7152 + 30 * 0.0722) / n2), static_cast<float>(255 * 0.2126 / n2),
         whiteProjection, 0}}},
  };
  for (const Case& c : cases) {
    auto grey = GreyLike(colour);
    std::ostringstream log;
    EXPECT_EQ(ConvertColourToGrey(colour, grey, c.method, kDefaultVector, log), GreyConversionResult::Done)
        << c.method;
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(grey->GetBufferPointer()[i], c.expected[i], 1e-4) << c.method << " voxel " << i;
  }
  EXPECT_NEAR(whiteProjection, 453.8, 0.1);
}

TEST(GreyConversion, UnknownNamesAndBadInputsWriteNothing)
{
  auto colour = Volume(2, 1, 1, {P(1, 2, 3), P(4, 5, 6)});
  std::ostringstream log;
  for (const char* name : {"red", "Red ", "", "1-means", "PCA4"}) {
    auto grey = GreyLike(colour);
    EXPECT_EQ(ConvertColourToGrey(colour, grey, name, kDefaultVector, log), GreyConversionResult::UnknownMethod)
        << name;
    EXPECT_EQ(grey->GetBufferPointer()[0], -7.0f);
  }
  auto grey = GreyLike(colour);
  EXPECT_EQ(ConvertColourToGrey(colour, grey, "2-means", {{0, 0, 0}}, log), GreyConversionResult::ZeroVector);
  EXPECT_EQ(grey->GetBufferPointer()[1], -7.0f);
  auto smaller = GreyLike(Volume(1, 1, 1, {P(0, 0, 0)}));
  EXPECT_EQ(ConvertColourToGrey(colour, smaller, "Red", kDefaultVector, log), GreyConversionResult::SizeMismatch);
  EXPECT_TRUE(log.str().empty());
}

TEST(GreyConversion, PrincipalComponentsOfATwoColourLine)
{
  // Colours on the line from (10, 20, 30) along (1, 2, 2): PCA1 is the signed
  // distance along it (brighter positive), PCA2 and PCA3 are 0 everywhere.
  std::vector<Pixel> pixels;
  for (int t : {0, 30, 60, 90})
    pixels.push_back(P(static_cast<unsigned char>(10 + t), static_cast<unsigned char>(20 + 2 * t),
                       static_cast<unsigned char>(30 + 2 * t)));
  auto colour = Volume(2, 2, 1, pixels);
  std::ostringstream log;
  auto first = GreyLike(colour);
  ASSERT_EQ(ConvertColourToGrey(colour, first, "PCA1", kDefaultVector, log), GreyConversionResult::Done);
  EXPECT_EQ(log.str(), "princomp\n");
  const float expected[4] = {-135, -45, 45, 135};  // (t - 45) * |(1, 2, 2)| with |(1, 2, 2)| = 3
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(first->GetBufferPointer()[i], expected[i], 1e-3);
  for (const char* other : {"PCA2", "PCA3"}) {
    auto grey = GreyLike(colour);
    ASSERT_EQ(ConvertColourToGrey(colour, grey, other, kDefaultVector, log), GreyConversionResult::Done);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(grey->GetBufferPointer()[i], 0.0, 1e-3) << other;
  }
}

TEST(GreyConversion, KmeansRanksFromDarkToBright)
{
  // Four well separated colours, three voxels each, in a scrambled order.
  const Pixel colours[4] = {P(250, 250, 250), P(10, 10, 10), P(180, 60, 60), P(90, 90, 200)};
  const int order[12] = {0, 2, 1, 3, 3, 1, 0, 2, 2, 0, 3, 1};
  std::vector<Pixel> pixels;
  for (int c : order)
    pixels.push_back(colours[c]);
  auto colour = Volume(4, 3, 1, pixels);
  // HSL lightness: black 10, (180, 60, 60) 120, (90, 90, 200) 145, white 250 (of 255).
  const float rankOf[4] = {3, 0, 1, 2};
  std::ostringstream log;
  // The initial draws depend on rand(); try seeds until all four colours are drawn.
  bool checked = false;
  for (unsigned seed = 1; seed < 200 && !checked; ++seed) {
    std::srand(seed);
    std::vector<bool> drawn(4, false);
    for (int i = 0; i < 4; ++i)
      drawn[order[std::rand() % 12]] = true;
    if (std::count(drawn.begin(), drawn.end(), true) != 4)
      continue;
    std::srand(seed);
    auto grey = GreyLike(colour);
    ASSERT_EQ(ConvertColourToGrey(colour, grey, "4-means", kDefaultVector, log), GreyConversionResult::Done);
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(grey->GetBufferPointer()[i], rankOf[order[i]]) << "voxel " << i;
    checked = true;
  }
  EXPECT_TRUE(checked);
}

TEST(KMeans, NearestDistortionAndEmptyClusters)
{
  EXPECT_EQ(which_is_nearest({}, arma::rowvec{1.0, 2.0, 3.0}), 0.0);
  const std::vector<arma::rowvec> two = {arma::rowvec{0.0, 0.0, 0.0}, arma::rowvec{2.0, 0.0, 0.0}};
  EXPECT_EQ(which_is_nearest(two, arma::rowvec{1.0, 0.0, 0.0}), 0.0);  // tie: lower index
  EXPECT_EQ(which_is_nearest(two, arma::rowvec{1.5, 0.0, 0.0}), 1.0);
  EXPECT_DOUBLE_EQ(getDistance(arma::rowvec{0.0, 3.0, 0.0}, arma::rowvec{4.0, 0.0, 0.0}), 5.0);

  std::vector<arma::rowvec> samples = {arma::rowvec{0.0, 0.0, 0.0}, arma::rowvec{0.0, 0.0, 4.0},
                                       arma::rowvec{10.0, 10.0, 10.0}};
  const arma::mat m = vec2mat(samples);
  ASSERT_EQ(m.n_rows, 3u);
  ASSERT_EQ(m.n_cols, 3u);
  EXPECT_DOUBLE_EQ(getDistortionFunction(m, {{0, 1}, {2}}, {arma::rowvec{0.0, 0.0, 2.0}, samples[2]}), 4.0);

  // Two draws of the same sample: all its neighbours join the lower centre,
  // the other ends without members at (0, 0, 0).
  std::vector<arma::rowvec> same = {arma::rowvec{5.0, 5.0, 5.0}, arma::rowvec{5.0, 5.0, 5.0}};
  std::vector<arma::rowvec> centres;
  std::srand(3);
  const double distortion = kmeans(same, 2, centres);
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_TRUE(arma::approx_equal(centres[0], arma::rowvec{5.0, 5.0, 5.0}, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(centres[1], arma::rowvec{0.0, 0.0, 0.0}, "absdiff", 1e-12));
  EXPECT_DOUBLE_EQ(distortion, 0.0);
}

TEST(OptimalVector, FlatnessScore)
{
  std::array<int, 256> even;
  even.fill(3);
  EXPECT_EQ(HistogramFlatness(even, 768), 0.0f);
  std::array<int, 256> empty{};
  EXPECT_FLOAT_EQ(HistogramFlatness(empty, 512), 1.0f);  // 256 bins missing 2 each
}

TEST(OptimalVector, TwoColoursAndOneColour)
{
  // A single colour spreads nothing: no direction beats the first, (0, 0).
  auto grey = Volume(3, 2, 1, std::vector<Pixel>(6, P(120, 40, 200)));
  const VectorAngles single = FindOptimalVectorAngles(grey, 0);
  EXPECT_EQ(single.polar, 0.0);
  EXPECT_EQ(single.azimuth, 0.0);

  // A blend of two colours, from green to red, 256 pixels in slice 1: the
  // blue axis (the first direction tried) sees one grey only, so an empty
  // histogram; directions that weigh red and green differently spread the
  // blend over the whole histogram and win.
  std::vector<Pixel> pixels(512, P(0, 0, 0));
  for (int i = 0; i < 256; ++i)
    pixels[256 + i] = P(static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 0);
  auto twoColours = Volume(16, 16, 2, pixels);
  const VectorAngles best = FindOptimalVectorAngles(twoColours, 1);
  EXPECT_FALSE(best.polar == 0.0 && best.azimuth == 0.0);
  const double red = std::sin(best.polar) * std::cos(best.azimuth);
  const double green = std::sin(best.polar) * std::sin(best.azimuth);
  EXPECT_GT(std::abs(red - green), 0.1);
  // A slice outside the volume gives the start pair.
  const VectorAngles outside = FindOptimalVectorAngles(twoColours, 2);
  EXPECT_EQ(outside.polar, 0.0);
}
