/*
 * Converts single colours between RGB and two hue models, and tests a colour against a hue,
 * saturation and lightness range. The functions keep no state between calls, so they need no
 * order. Towards a hue, the largest channel chooses a third of the circle and the differences
 * place the hue within it. Back to RGB, the circle is cut into six sectors, in each of which one
 * channel is highest, one lowest and the third moves between them.
 */
#include "ColourSpaces.h"

#include "ColourHSL.h"

#include <cmath>

void HSL2RGB(float h, float s, float l, float& r, float& g, float& b)
{
  r = g = b = l;
  const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  // q is the highest channel and p the lowest. Black has q = 0 and keeps the grey set above, as
  // does a sextant without a case. Hue 0.5, saturation 1, lightness 0.5 give q = 1, p = 0, sextant
  // 3, f = 0: red 0, green and blue 255.
  if (q > 0.0f) {
    const float p = 2.0f * l - q;
    const float x = 6.0f * h;
    const int sextant = static_cast<int>(x);
    const float f = x - static_cast<float>(sextant);
    const float step = (q - p) * f;
    const float rise = p + step;
    const float fall = q - step;
    switch (sextant) {
    case 0:
    case 6:  // a hue of exactly 1 closes the circle onto red
      r = q, g = rise, b = p;
      break;
    case 1:
      r = fall, g = q, b = p;
      break;
    case 2:
      r = p, g = q, b = rise;
      break;
    case 3:
      r = p, g = fall, b = q;
      break;
    case 4:
      r = rise, g = p, b = q;
      break;
    case 5:
      r = q, g = p, b = fall;
      break;
    default:
      break;
    }
  }
  r *= 255.0f;
  g *= 255.0f;
  b *= 255.0f;
}

void RGBtoHSV2(const float& r, const float& g, const float& b, float& h, float& s, float& v)
{
  const float mx = std::fmax(r, std::fmax(g, b));
  const float mn = std::fmin(r, std::fmin(g, b));
  const float delta = mx - mn;
  if (delta <= 0.0f) {
    h = 0.0f;
    s = 0.0f;
    v = mx;
    return;
  }
  // On a tie for the largest channel red goes before green. Red's hues run from -60 to 60 and the
  // negative ones gain a turn at the end: (1, 0, 0.5) gives -30, then 330.
  if (r == mx)
    h = 60.0f * std::fmod((g - b) / delta, 6.0f);
  else if (g == mx)
    h = 60.0f * ((b - r) / delta + 2.0f);
  else
    h = 60.0f * ((r - g) / delta + 4.0f);
  s = mx > 0.0f ? delta / mx : 0.0f;
  v = mx;
  if (h < 0.0f)
    h += 360.0f;
}

void HSVtoRGB2(float& r, float& g, float& b, const float& h, const float& s, const float& v)
{
  const float c = v * s;
  const float hp = std::fmod(h / 60.0f, 6.0f);
  // The middle channel rises and falls over each pair of sectors: hue 90 gives hp = 1.5 and x = c
  // / 2.
  const float x = c * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f));
  const float m = v - c;
  if (hp >= 0.0f && hp < 1.0f)
    r = c, g = x, b = 0.0f;
  else if (hp >= 1.0f && hp < 2.0f)
    r = x, g = c, b = 0.0f;
  else if (hp >= 2.0f && hp < 3.0f)
    r = 0.0f, g = c, b = x;
  else if (hp >= 3.0f && hp < 4.0f)
    r = 0.0f, g = x, b = c;
  else if (hp >= 4.0f && hp < 5.0f)
    r = x, g = 0.0f, b = c;
  else if (hp >= 5.0f && hp < 6.0f)
    r = c, g = 0.0f, b = x;
  else
    r = g = b = 0.0f;
  r += m;
  g += m;
  b += m;
}

float LightnessOfBytes(unsigned char r, unsigned char g, unsigned char b)
{
  float h, s, l;
  RGB2HSL(r, g, b, h, s, l);
  return l;
}

void RGBToHSV(float r, float g, float b, float* h, float* s, float* v)
{
  const float mx = std::fmax(r, std::fmax(g, b));
  const float mn = std::fmin(r, std::fmin(g, b));
  const float delta = mx - mn;
  *h = 0.0f;
  if (mx != mn) {
    if (r == mx) {
      *h = (g - b) * 60.0f / delta;
      if (*h < 0.0f)
        *h += 360.0f;
      // A tiny negative hue plus 360 can round to exactly 360, which has to become 0 to stay below
      // a full turn.
      if (*h >= 360.0f)
        *h -= 360.0f;
    } else if (g == mx) {
      *h = (b - r) * 60.0f / delta + 120.0f;
    } else {
      *h = (r - g) * 60.0f / delta + 240.0f;
    }
  }
  *s = mx != 0.0f ? 1.0f - mn / mx : 0.0f;
  *v = mx;
}

void HSVToRGB(float h, float s, float v, float* r, float* g, float* b)
{
  int sector = 0;
  float fraction = 0.0f;
  // Both ends are caught so that sector stays within 0 to 5, the rows of the table below. Hue 360
  // is treated as 359, sector 5 with fraction 0.983, and so keeps a trace of blue instead of being
  // pure red.
  if (h > 359.0f) {
    sector = 5;
    fraction = 359.0f / 60.0f - 5.0f;
  } else if (h > 0.0f) {
    sector = static_cast<int>(std::floor(h / 60.0f));
    fraction = h / 60.0f - static_cast<float>(sector);
  }
  s = std::fmin(1.0f, std::fmax(0.0f, s));
  v = std::fmin(1.0f, std::fmax(0.0f, v));
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * fraction);
  const float t = v * (1.0f - s * (1.0f - fraction));
  const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  *r = rgb[sector][0];
  *g = rgb[sector][1];
  *b = rgb[sector][2];
}

bool InHslRange(float h, float s, float l, const float lower[3], const float upper[3])
{
  // With bounds 0.9 and 0.1, hues 0.95 and 0.05 are in and 0.5 is out.
  const bool hueIn = lower[0] <= upper[0] ? (h >= lower[0] && h <= upper[0]) : (h >= lower[0] || h <= upper[0]);
  return hueIn && s >= lower[1] && s <= upper[1] && l >= lower[2] && l <= upper[2];
}
