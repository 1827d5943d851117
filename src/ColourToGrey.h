#pragma once
// The colour-to-grey direction: the unit vector of the three colour weights
// (red, green, blue), given by two angles in radians.

#include <string>

struct ColourToGreyDirection {
  double phi = 0.0;    // azimuth in the red-green plane, atan(green / red)
  double theta = 0.0;  // polar angle from the blue axis, acos(blue / length)
};

// Computed in single precision and widened to double, so the angles are the
// same wherever the direction is derived. A red weight of 0 gives phi = +-pi/2
// (not a number when green is 0 too); a zero vector gives theta = not a number.
ColourToGreyDirection ColourToGreyDirectionOf(float red, float green, float blue);

// The same from the texts of the three weight fields, each read as a C-library
// decimal number (text without a number reads as 0).
ColourToGreyDirection ColourToGreyDirectionOfTexts(const std::string& red, const std::string& green,
                                                  const std::string& blue);
