#pragma once
// One pixel of an interpolated section from the colours its warped
// neighbours offer at that point: p0 from section k, p1 from k+1 and, with
// four neighbours, p2 from k+2 and p3 from k-1.

#include <itkRGBPixel.h>

#include <array>
#include <string>

using MergePixel = itk::RGBPixel<unsigned char>;

enum class UpsamplingMeasure {
  RGBMedian = 0,
  HSLMedian,
  HSVMedian,
  LuminanceMedian,
  HueMedian,
  ColorValueMedian,
  OutlierElimination,
};

// The measure of that exact name; any other text gives "RGB median" with
// `matched` false.
UpsamplingMeasure UpsamplingMeasureOf(const std::string& name, bool& matched);
const char* UpsamplingMeasureName(UpsamplingMeasure measure);

// (v . rgb) / |v|^2 in double, returned as float.
float ColourValueAlong(const std::array<double, 3>& vector, const MergePixel& pixel);

// Channel-wise mean of two pixels, rounded down.
MergePixel MergeTwo(const MergePixel& p0, const MergePixel& p1);

// Four-neighbour merge. Channel, HSL and HSV measures take the median of four
// ((s1 + s2) / 2) per component; the luminance, hue and colour-value measures
// sort the four pixels by that key and average the two middle ones. Outlier
// elimination merges p0 and p1 alone, as MergeTwo.
MergePixel MergeFour(UpsamplingMeasure measure, const std::array<double, 3>& vector, const MergePixel& p0,
                     const MergePixel& p1, const MergePixel& p2, const MergePixel& p3);
