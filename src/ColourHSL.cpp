#include "ColourHSL.h"

#include "VoxelPieces.h"

#include <algorithm>
#include <cstddef>

void RGB2HSL(float r, float g, float b, float& h, float& s, float& l)
{
  r /= 255.0f;
  g /= 255.0f;
  b /= 255.0f;
  const float M = std::max({r, g, b});
  const float m = std::min({r, g, b});
  l = (M + m) / 2.0f;
  if (l <= 0.0f || M == m) {
    h = 0.0f;
    s = 0.0f;
    return;
  }
  const float d = M - m;
  s = l <= 0.5f ? d / (M + m) : d / (2.0f - M - m);
  // Sector F from 0 to 6, walked from the largest channel towards the next.
  float F;
  if (r == M)
    F = g == m ? 5.0f + (M - b) / d : 1.0f - (M - g) / d;
  else if (g == M)
    F = b == m ? 1.0f + (M - r) / d : 3.0f - (M - b) / d;
  else
    F = r == m ? 3.0f + (M - g) / d : 5.0f - (M - r) / d;
  h = F / 6.0f;
}

const ColourHSLTable& ColourHSLTable::Get()
{
  static const ColourHSLTable table;
  return table;
}

ColourHSLTable::ColourHSLTable() : hue(std::size_t{1} << 24), lightness(std::size_t{1} << 16)
{
  ForVoxelPieces(hue.size(), [this](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      float s, l;
      RGB2HSL(static_cast<float>(i >> 16), static_cast<float>((i >> 8) & 255), static_cast<float>(i & 255), hue[i], s,
              l);
    }
  });
  // Entry (largest << 8) | smallest; the colour (largest, smallest, smallest)
  // has those two, and the lightness of RGB2HSL is made of them alone.
  for (std::size_t i = 0; i < lightness.size(); ++i) {
    float h, s;
    RGB2HSL(static_cast<float>(i >> 8), static_cast<float>(i & 255), static_cast<float>(i & 255), h, s, lightness[i]);
  }
}
