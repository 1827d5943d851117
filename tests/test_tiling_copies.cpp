// The tiling page's own colour, numeric and clustering helpers: the pointer
// form of the HSV pair clamps, the median averages in double, and the copies
// give what the histology page's routines give.
#include "TilingPanel.h"

#include <armadillo>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using Pixel = itk::RGBPixel<unsigned char>;

// RGBPixel::Set returns nothing, so the colour is built in a local first; callers can then use it
// inside a fill or a comparison.
Pixel Rgb(unsigned char r, unsigned char g, unsigned char b)
{
  Pixel p;
  p.Set(r, g, b);
  return p;
}

TEST(TilingColourHelpers, ClampingHsvPair)
{
  // Hue 359 lies in the last sector, 359 / 60 = 5 + 59/60, so blue is 1 - 59/60 = 1/60. Hue 400
  // must give the same, which tells clamping from wrapping: 400 - 360 = 40 would bring in green
  // instead.
  const struct {
    float h, s, v, r, g, b;
  } toRgb[] = {
      {400, 1, 1, 1, 0, 1.0f / 60},  // above 359 counts as 359
      {359, 1, 1, 1, 0, 1.0f / 60},
      {-10, 1, 1, 1, 0, 0},          // below 0 counts as 0
      {0, 1.5f, 2, 1, 0, 0},         // saturation and value clamped to 1
      {120, 1, 0.5f, 0, 0.5f, 0},
      {210, 0, 0.25f, 0.25f, 0.25f, 0.25f},
  };
  for (const auto& c : toRgb) {
    float r, g, b;
    TilingPanel::HSVToRGB(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-4) << c.h << " " << c.s << " " << c.v;
    EXPECT_NEAR(g, c.g, 1e-4) << c.h << " " << c.s << " " << c.v;
    EXPECT_NEAR(b, c.b, 1e-4) << c.h << " " << c.s << " " << c.v;
  }
  // The first row gives 60 x (0 - 0.5) / 1 = -30, wrapped to 330. Grey has no spread between its
  // channels and black no maximum to divide by, so hue and saturation are expected as 0 for both.
  const struct {
    float r, g, b, h, s, v;
  } toHsv[] = {
      {1, 0, 0.5f, 330, 1, 1},  // a negative red-sector hue wraps once
      {0, 1, 0, 120, 1, 1},
      {0, 0, 1, 240, 1, 1},
      {0.5f, 0.25f, 0.5f, 300, 0.5f, 0.5f},  // red and blue share the maximum: red decides
      {0.3f, 0.3f, 0.3f, 0, 0, 0.3f},
      {0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : toHsv) {
    float h, s, v;
    TilingPanel::RGBToHSV(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 1e-3) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(s, c.s, 1e-5) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(v, c.v, 1e-6) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(TilingColourHelpers, ReferenceFormsAndHslMatchTheHistologyModels)
{
  float r = 1, g = 0, b = 0.5f, h, s, v;
  TilingPanel::RGBtoHSV2(r, g, b, h, s, v);
  EXPECT_NEAR(h, 330, 1e-3);
  // With no sextant matched, all channels are expected at value x (1 - saturation): 1 x (1 - 1) =
  // 0 and 1 x (1 - 0.5) = 0.5.
  for (const auto& [sat, grey] : {std::pair<float, float>{1, 0}, {0.5f, 0.5f}}) {
    float hue = -30, saturation = sat, value = 1;
    TilingPanel::HSVtoRGB2(r, g, b, hue, saturation, value);  // a negative hue matches no sextant
    EXPECT_FLOAT_EQ(r, grey);
    EXPECT_FLOAT_EQ(g, grey);
    EXPECT_FLOAT_EQ(b, grey);
  }
  // Pure red has HSL hue 1; the way back gives red again, not grey.
  const Pixel red = Rgb(200, 50, 50);
  EXPECT_FLOAT_EQ(TilingPanel::GetHue(&red), 1.0f);
  EXPECT_NEAR(TilingPanel::GetLightness(&red), 125.0 / 255, 1e-6);
  // The saturation of this red is (200 - 50) / (200 + 50) = 0.6. The arguments are fractions, but
  // the channels come back on the 0 to 255 scale.
  TilingPanel::HSL2RGB(1.0f, 0.6f, 125.0f / 255, r, g, b);
  EXPECT_NEAR(r, 200, 1e-3);
  EXPECT_NEAR(g, 50, 1e-3);
  EXPECT_NEAR(b, 50, 1e-3);
}

TEST(TilingColourHelpers, BorderColourAndColourValue)
{
  auto section = ColourPicture2D::New();
  ColourPicture2D::RegionType region;
  region.SetSize(0, 3);
  region.SetSize(1, 3);
  section->SetRegions(region);
  section->Allocate();
  // Border channel sums: red 8 x 255 - 1 over 8 pixels = 254.875, green 2 over 8 = 0.25.
  section->FillBuffer(Rgb(255, 0, 7));
  section->SetPixel({{0, 0}}, Rgb(254, 2, 7));
  section->SetPixel({{1, 1}}, Rgb(0, 200, 0));  // the centre takes no part
  Pixel border;
  TilingPanel::GetBackgroundColor(section, border);
  // The means are cut, not rounded, so 254.875 gives 254. Had the centre counted, green would be
  // 202 / 9, cut to 22.
  EXPECT_EQ(border, Rgb(254, 0, 7));

  Pixel pixel = Rgb(30, 60, 90);
  // The value is the dot product over the squared length of the vector: (30 + 60 + 90) / 3 = 60.
  // Scaling the vector therefore changes the result, and the red axis below gives (255 x 255) /
  // (255 x 255) = 1.
  arma::vec ones = {1, 1, 1};
  EXPECT_FLOAT_EQ(TilingPanel::GetColorValue(ones, &pixel), 60.0f);
  arma::vec redAxis = {255, 0, 0};
  pixel = Rgb(255, 10, 10);
  EXPECT_FLOAT_EQ(TilingPanel::GetColorValue(redAxis, &pixel), 1.0f);
  // Two elements do not match the three channels; the mismatch must surface as an exception, not
  // as a number.
  arma::vec two = {1, 1};
  EXPECT_THROW(TilingPanel::GetColorValue(two, &pixel), std::logic_error);
}

TEST(TilingNumericHelpers, MedianSortInterpolationAndDigits)
{
  // The inputs need not be sorted. An even count averages the middle two, and integer division
  // there would turn {-3, -2} into -2.
  const struct {
    std::vector<int> values;
    double median;
  } medians[] = {{{3, 1, 2}, 2}, {{1, 2}, 1.5}, {{4, 1, 3, 2}, 2.5}, {{-3, -2}, -2.5}, {{7}, 7}};
  for (const auto& c : medians)
    EXPECT_DOUBLE_EQ(TilingPanel::median(c.values), c.median);
  EXPECT_THROW(TilingPanel::median({}), std::domain_error);

  float f[] = {3, 1, 2, 1};
  TilingPanel::insertion_sort(f, 4);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 1, 2, 3}));
  double d[] = {5, -1, 4};
  TilingPanel::insertion_sort(d, 2);  // only the first n move
  EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{-1, 5, 4}));

  // The argument runs from the second sample to the third, and the outer two shape the slope. At
  // 0.25 this is 0.5 x 0.25 x (1 + 0.25 x (3 - 0.25 x 2)) = 0.203125, where a straight line would
  // give 0.25.
  double p[] = {0, 0, 1, 1};
  EXPECT_DOUBLE_EQ(TilingPanel::cubicInterpolate(p, 0.25), 0.203125);
  // At either end the middle samples come back exactly, whatever the outer ones hold.
  double q[] = {4, 2, 9, -3};
  EXPECT_DOUBLE_EQ(TilingPanel::cubicInterpolate(q, 0), 2);
  EXPECT_DOUBLE_EQ(TilingPanel::cubicInterpolate(q, 1), 9);

  for (const char* yes : {"", "0123", "7"})
    EXPECT_TRUE(TilingPanel::isNumber(yes)) << yes;
  for (const char* no : {"-5", "3.5", "12a", " 1", "+1"})
    EXPECT_FALSE(TilingPanel::isNumber(no)) << no;
}

TEST(TilingNumericHelpers, TransformCellText)
{
  // Seven significant digits are kept and trailing zeros dropped. The exponent form takes over
  // once the power of ten reaches 7, as in 2.5e7, or falls below -4, as in 0.00001.
  const struct {
    double value;
    const char* text;
  } cases[] = {{M_PI / 2, "1.570796"}, {2.5e7, "2.5e+07"}, {-1124, "-1124"}, {1.0 / 3, "0.3333333"},
               {0.00001, "1e-05"},     {0, "0"}};
  for (const auto& c : cases)
    EXPECT_EQ(TilingPanel::convert(c.value), c.text);
}

TEST(TilingKmeans, OneClusterIsTheMeanAndTiesGoToTheFirstCentre)
{
  // With one cluster every sample belongs to it, so the result cannot depend on the starting
  // centre: the mean is (6 / 4, 8 / 4, 0).
  std::vector<std::vector<double>> samples = {{0, 0, 0}, {6, 0, 0}, {0, 8, 0}, {0, 0, 0}};
  std::vector<arma::rowvec> centres;
  const double distortion = TilingPanel::kmeans(samples, 1, centres);
  ASSERT_EQ(centres.size(), 1u);
  EXPECT_NEAR(centres[0][0], 1.5, 1e-12);
  EXPECT_NEAR(centres[0][1], 2.0, 1e-12);
  // Distortion adds plain distances, not squares. The origin occurs twice among the samples,
  // hypot(1.5, 2) = 2.5 away, and both count.
  const double toZero = 2.5, toX = std::hypot(4.5, 2.0), toY = std::hypot(1.5, 6.0);
  EXPECT_NEAR(distortion, 2 * toZero + toX + toY, 1e-9);

  const arma::mat data = TilingPanel::vec2mat(samples);
  EXPECT_EQ(data.n_rows, 4u);
  EXPECT_EQ(data(2, 1), 8);
  // (1, 0, 0) is 1 away from both centres, so the lower index wins.
  std::vector<arma::rowvec> two = {arma::rowvec{0, 0, 0}, arma::rowvec{2, 0, 0}};
  EXPECT_EQ(TilingPanel::which_is_nearest(two, arma::rowvec{1, 0, 0}), 0);
  EXPECT_EQ(TilingPanel::which_is_nearest(two, arma::rowvec{1.5, 0, 0}), 1);
  // An empty list also answers 0, so the index is usable only when there is a centre.
  std::vector<arma::rowvec> none;
  EXPECT_EQ(TilingPanel::which_is_nearest(none, arma::rowvec{1, 0, 0}), 0);
  EXPECT_DOUBLE_EQ(TilingPanel::getDistance(arma::rowvec{0, 0, 0}, arma::rowvec{3, 4, 0}), 5);
  // Each inner list holds row numbers for the centre of the same index. Centre 0 has none and adds
  // nothing; row 1, (6, 0, 0), lies 4 from (2, 0, 0).
  std::vector<std::vector<int>> members = {{}, {1}};
  EXPECT_DOUBLE_EQ(TilingPanel::getDistortionFunction(data, members, two), 4);
}

}  // namespace
