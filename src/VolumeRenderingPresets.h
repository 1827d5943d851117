#pragma once
// The grey volume a volume-rendering preset shows, made from a section stack
// and its label mask: the hue code of the colours ("Color volume"), the
// labels themselves ("Mask"), or the grey volume with bone (labels 3 and 6,
// and 4 for the bone-surface presets) burnt in, smoothed, and for some
// presets the osteoid (label 4), other tissue (label 2) or lacunae (label 6)
// set apart. One routine for the four forms (colour or grey source, float or
// byte grey); every page prints through its own prefix.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <ostream>
#include <string>

namespace volumepresets {

using ColourStack = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using MaskStack = itk::Image<unsigned char, 3>;
using FloatGrey = itk::Image<float, 3>;
using ByteGrey = itk::Image<unsigned char, 3>;

struct Request {
  std::string name;       // the preset, compared exactly
  float sigma = 0.0f;     // Gaussian smoothing in physical units
  float lowerLightness = 0.0f, upperLightness = 1.0f;  // the hue code's limits
  std::string prefix;     // "HistologyPanel" or "TilingPanel"
};

// Colour source (`colour` given) or grey source (`colour` null). False, with
// a line on `out` and the grey volume unchanged, when the preset needs the
// mask or the colours and they are not given, or the grids differ.
bool Convert(const ColourStack* colour, FloatGrey* grey, const MaskStack* mask, const Request& request,
             std::ostream& out);
bool Convert(const ColourStack* colour, ByteGrey* grey, const MaskStack* mask, const Request& request,
             std::ostream& out);

}  // namespace volumepresets
