#include "ColourToGrey.h"

#include "TextNumbers.h"

#include <cmath>

ColourToGreyDirection ColourToGreyDirectionOf(float red, float green, float blue)
{
  // Weights without a direction (all zero, or not numbers) stand for the default weights.
  if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue) ||
      (red == 0.0f && green == 0.0f && blue == 0.0f)) {
    red = kDefaultColourToGreyWeights[0];
    green = kDefaultColourToGreyWeights[1];
    blue = kDefaultColourToGreyWeights[2];
  }
  const float length = std::sqrt(red * red + green * green + blue * blue);
  // Along the blue axis the azimuth is free; 0 keeps it a number.
  const float phi = red == 0.0f && green == 0.0f ? 0.0f : std::atan(green / red);
  const float theta = std::acos(blue / length);
  return {static_cast<double>(phi), static_cast<double>(theta)};
}

ColourToGreyDirection ColourToGreyDirectionOfTexts(const std::string& red, const std::string& green,
                                                  const std::string& blue)
{
  return ColourToGreyDirectionOf(static_cast<float>(ReadDecimal(red)), static_cast<float>(ReadDecimal(green)),
                                 static_cast<float>(ReadDecimal(blue)));
}
