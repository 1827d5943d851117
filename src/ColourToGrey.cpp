#include "ColourToGrey.h"

#include "TextNumbers.h"

#include <cmath>

ColourToGreyDirection ColourToGreyDirectionOf(float red, float green, float blue)
{
  const float length = std::sqrt(red * red + green * green + blue * blue);
  const float phi = std::atan(green / red);
  const float theta = std::acos(blue / length);
  return {static_cast<double>(phi), static_cast<double>(theta)};
}

ColourToGreyDirection ColourToGreyDirectionOfTexts(const std::string& red, const std::string& green,
                                                  const std::string& blue)
{
  return ColourToGreyDirectionOf(static_cast<float>(ReadDecimal(red)), static_cast<float>(ReadDecimal(green)),
                                 static_cast<float>(ReadDecimal(blue)));
}
