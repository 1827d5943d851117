/*
 * Blends two or four neighbouring pixels into one output pixel. MergeFour picks the rule by
 * measure: some measures take medians of separate colour components, others rank whole pixels by a
 * single key, and the remaining one ends in MergeTwo. No state is kept between calls.
 */
#include "NeighbourMerging.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"
#include "QuickSort.h"
#include "itkmyRGBPixel.h"

namespace {

// Indexed by the enum's numeric value in both directions, so the order must match
// UpsamplingMeasure, and the search bound of 7 must grow with it.
const char* const kMeasureNames[] = {"RGB median",  "HSL median",         "HSV median",         "Luminance median",
                                     "Hue median",  "Color value median", "Outlier elimination"};

// Reorders the caller's array. For example 10, 200, 30, 50 sorts to 10, 30, 50, 200 and gives 40.
float MedianOfFour(float* values)
{
  QuickSort sorter;
  sorter.sort(values, 0, 3);
  return (values[1] + values[2]) * 0.5f;
}

// Drops the fraction, so 40.5 becomes 40. The truncated value must lie in 0 .. 255, since the
// language defines no result for others.
unsigned char ToByte(float value) { return static_cast<unsigned char>(value); }

// Sorts the four pixels by their keys (the program's one quicksort fixes the
// order of equal keys) and averages the two middle ones.
MergePixel MiddleOfKeySort(float* keys, const MergePixel* pixels)
{
  // The sorter moves these copies along with their keys, which leaves the caller's pixels in order
  // but not its keys.
  itk::myRGBPixel<unsigned char> sorted[4] = {pixels[0], pixels[1], pixels[2], pixels[3]};
  QuickSort sorter;
  sorter.sort(keys, sorted, 0, 3);
  return MergeTwo(sorted[1], sorted[2]);
}

}  // namespace

UpsamplingMeasure UpsamplingMeasureOf(const std::string& name, bool& matched)
{
  for (int i = 0; i < 7; ++i)
    if (name == kMeasureNames[i]) {
      matched = true;
      return static_cast<UpsamplingMeasure>(i);
    }
  matched = false;
  return UpsamplingMeasure::RGBMedian;
}

const char* UpsamplingMeasureName(UpsamplingMeasure measure) { return kMeasureNames[static_cast<int>(measure)]; }

// The vector must not be zero, as its squared length is the divisor. With (1, 1, 1) and pixel (30,
// 60, 90) the result is 180 / 3 = 60.
float ColourValueAlong(const std::array<double, 3>& v, const MergePixel& p)
{
  return static_cast<float>((v[0] * p[0] + v[1] * p[1] + v[2] * p[2]) / (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

MergePixel MergeTwo(const MergePixel& p0, const MergePixel& p1)
{
  MergePixel out;
  // The sum is formed as int, so it cannot wrap: 255 and 254 give 509 >> 1 = 254.
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<unsigned char>((p0[c] + p1[c]) >> 1);
  return out;
}

MergePixel MergeFour(UpsamplingMeasure measure, const std::array<double, 3>& vector, const MergePixel& p0,
                     const MergePixel& p1, const MergePixel& p2, const MergePixel& p3)
{
  const MergePixel pixels[4] = {p0, p1, p2, p3};
  MergePixel out;
  float keys[4];
  switch (measure) {
  case UpsamplingMeasure::RGBMedian:
    // Each channel is sorted on its own, so the result can be a colour that none of the four
    // pixels has.
    for (int c = 0; c < 3; ++c) {
      float values[4];
      for (int i = 0; i < 4; ++i)
        values[i] = pixels[i][c];
      out[c] = ToByte(MedianOfFour(values));
    }
    return out;
  case UpsamplingMeasure::HSLMedian: {
    // Hue is taken as a plain number: reddish hues near 0 and near 1 do not
    // average around the circle.
    float h[4], s[4], l[4];
    for (int i = 0; i < 4; ++i)
      RGB2HSL(pixels[i][0], pixels[i][1], pixels[i][2], h[i], s[i], l[i]);
    float r, g, b;
    HSL2RGB(MedianOfFour(h), MedianOfFour(s), MedianOfFour(l), r, g, b);
    out[0] = ToByte(r);
    out[1] = ToByte(g);
    out[2] = ToByte(b);
    return out;
  }
  case UpsamplingMeasure::HSVMedian: {
    float h[4], s[4], v[4];
    for (int i = 0; i < 4; ++i) {
      // The HSV route works on 0 .. 1 and is scaled back by 255 at the end, whereas the HSL route
      // passes byte values straight in.
      const float r = static_cast<float>(pixels[i][0] / 255.0);
      const float g = static_cast<float>(pixels[i][1] / 255.0);
      const float b = static_cast<float>(pixels[i][2] / 255.0);
      RGBtoHSV2(r, g, b, h[i], s[i], v[i]);
    }
    const float hue = MedianOfFour(h), saturation = MedianOfFour(s), value = MedianOfFour(v);
    float r, g, b;
    HSVtoRGB2(r, g, b, hue, saturation, value);
    out[0] = ToByte(r * 255.0f);
    out[1] = ToByte(g * 255.0f);
    out[2] = ToByte(b * 255.0f);
    return out;
  }
  case UpsamplingMeasure::LuminanceMedian:
    // Green weighs most: pure green has key 150.45, pure red 76.5.
    for (int i = 0; i < 4; ++i)
      keys[i] = static_cast<float>(0.3 * pixels[i][0] + 0.59 * pixels[i][1] + 0.11 * pixels[i][2]);
    return MiddleOfKeySort(keys, pixels);
  case UpsamplingMeasure::HueMedian:
    // Only hue ranks the pixels; saturation and lightness are computed and dropped.
    for (int i = 0; i < 4; ++i) {
      float s, l;
      RGB2HSL(pixels[i][0], pixels[i][1], pixels[i][2], keys[i], s, l);
    }
    return MiddleOfKeySort(keys, pixels);
  case UpsamplingMeasure::ColorValueMedian:
    for (int i = 0; i < 4; ++i)
      keys[i] = ColourValueAlong(vector, pixels[i]);
    return MiddleOfKeySort(keys, pixels);
  case UpsamplingMeasure::OutlierElimination:
    break;
  }
  // The measure has no four-neighbour rule of its own: the slice is made as
  // from the two inner neighbours alone, never left unwritten.
  return MergeTwo(p0, p1);
}
