#pragma once
// The colour-to-grey direction: the unit vector of the three colour weights
// (red, green, blue), given by two angles in radians.

#include <string>

struct ColourToGreyDirection {
  double phi = 0.0;    // azimuth in the red-green plane, atan(green / red)
  double theta = 0.0;  // polar angle from the blue axis, acos(blue / length)
};

// The weights of the histology page's fields at start (red, green, blue).
constexpr float kDefaultColourToGreyWeights[3] = {0.2126f, 0.7152f, 0.0722f};

// Computed in single precision and widened to double, so the angles are the
// same wherever the direction is derived. A red weight of 0 gives phi = +-pi/2,
// and phi = 0 when green is 0 too (the direction is the blue axis). Weights
// with no direction (all 0, or not finite) give the default weights' angles.
ColourToGreyDirection ColourToGreyDirectionOf(float red, float green, float blue);

// The same from the texts of the three weight fields, each read as a C-library
// decimal number (text without a number reads as 0).
ColourToGreyDirection ColourToGreyDirectionOfTexts(const std::string& red, const std::string& green,
                                                  const std::string& blue);
