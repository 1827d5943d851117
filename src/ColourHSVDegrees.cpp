/*
 * Converts colours both ways between RGB and hue, saturation and value, through two functions that
 * share no state and write their results through the pointers passed in.
 */
#include "ColourHSVDegrees.h"

#include <algorithm>
#include <cmath>

void RGBToHSVDegrees(float r, float g, float b, float* h, float* s, float* v)
{
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  *h = 0.0f;
  if (mx != mn) {
    const float d = mx - mn;
    if (r == mx) {
      *h = (g - b) * 60.0f / d;
      if (*h < 0.0f)
        *h += 360.0f;
      // A tiny negative hue plus 360 can round to exactly 360, which has to come back as 0.
      if (*h >= 360.0f)
        *h -= 360.0f;
    } else if (g == mx) {
      *h = (b - r) * 60.0f / d + 120.0f;
    } else {
      *h = (r - g) * 60.0f / d + 240.0f;
    }
  }
  *s = mx == 0.0f ? 0.0f : 1.0f - mn / mx;
  *v = mx;
}

void HSVDegreesToRGB(float h, float s, float v, float* r, float* g, float* b)
{
  int sector = 0;
  float f = 0.0f;
  if (h > 359.0f)
    h = 359.0f;
  // A hue of 330 gives 5.5, hence sector 5 and f 0.5; a negative hue skips this and keeps sector
  // 0.
  if (h >= 0.0f) {
    const float sixth = h / 60.0f;
    sector = static_cast<int>(std::floor(sixth));
    f = sixth - static_cast<float>(sector);
  }
  s = std::clamp(s, 0.0f, 1.0f);
  v = std::clamp(v, 0.0f, 1.0f);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
  case 0: *r = v, *g = t, *b = p; break;
  case 1: *r = q, *g = v, *b = p; break;
  case 2: *r = p, *g = v, *b = t; break;
  case 3: *r = p, *g = q, *b = v; break;
  case 4: *r = t, *g = p, *b = v; break;
  default: *r = v, *g = p, *b = q; break;
  }
}
