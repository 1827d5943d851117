/*
 * Turns a preset name and a value window into numbers for the volume renderer, without calling VTK
 * or keeping state between calls. A grey or label preset takes its colour and opacity points from
 * GreyPresetPoints, a colour volume takes only opacity from ColourPresetOpacity, and
 * PresetDefaults gives the texts from which a fresh build starts. The later functions compute
 * single voxels, slider positions, drags and ray spacing. A name must be spelled alike in each
 * chain of comparisons, since a mismatch falls through to that function's last case.
 */
#include "VolumePresets.h"

#include "ColorMaps.h"
#include "VolumeColorTables.h"

#include <algorithm>
#include <cmath>

namespace {

// The points are d / 256 apart, so the last lies one step short of the high end: a window of 70 to
// 140 ends at about 139.73. A negative d lays the table out downwards.
void AddTable(std::vector<VolumeColourPoint>& points, const float table[256][3], double lo, double d)
{
  for (int i = 0; i < 256; ++i)
    points.push_back({lo + i * d / 256.0, table[i][0], table[i][1], table[i][2]});
}

VolumeColourPoint Bytes(double x, int r, int g, int b)
{
  return {x, r / 255.0, g / 255.0, b / 255.0};
}

// The colour points of "Realistic CT" from 0 to 100; the thumbnails use the same start.
void AddRealisticStart(std::vector<VolumeColourPoint>& c)
{
  c.push_back({0, 0.62, 0.36, 0.18});
  // In VTK the fourth and fifth numbers shape the stretch after a point. Between 1 and 19 both
  // colours are equal, so they show only from 19 to 20, where the halfway colour is reached at
  // 19.33 instead of 19.5.
  c.push_back({1, 0.93, 0.81, 0.75, 0.33, 0.45});
  c.push_back({19, 0.93, 0.81, 0.75, 0.33, 0.45});
  c.push_back({20, 0.929, 0.913, 0.631});
  c.push_back({25, 0.929, 0.913, 0.631});
}

}  // namespace

VolumePresetPoints GreyPresetPoints(const std::string& preset, const VolumePresetInput& in, bool reset)
{
  VolumePresetPoints p;
  auto& c = p.colour;
  auto& o = p.opacity;
  const double lo = in.lo, hi = in.hi, d = hi - lo, op = in.op;
  const double smaller = std::min(lo, hi), larger = std::max(lo, hi);
  // Build and reset differ only for a reversed window. With lo 140 and hi 70 a build puts op at 70
  // and 0 at 140, so low values are opaque; a reset puts 0 at 70 and op at 140.
  auto risingRamp = [&]() {
    if (reset) {
      o.push_back({smaller, 0});
      o.push_back({larger, op});
    } else {
      o.push_back({lo, 0});
      o.push_back({hi, op});
    }
  };

  // Colours sit at fixed bytes of the CTVolumeByte scale, where 30 is grey value 0 and 100 is grey
  // value 700. Moving the window therefore changes what is visible but not the colour of a tissue.
  if (preset == "Realistic CT") {
    AddRealisticStart(c);
    c.push_back({30, 0.9, 0.35, 0.3});
    c.push_back({37, 0.721, 0.058, 0.074});
    c.push_back({38, 0.545, 0.337, 0.721});
    c.push_back({40, 0.803, 0.039, 0.223});
    c.push_back({50, 0.72, 0.36, 0.28});
    c.push_back({70, 0.69, 0.552, 0.427});
    c.push_back({100, 0.85, 0.82, 0.76});
    c.push_back({250, 0.7, 0.7, 1.0});
    c.push_back({255, 0.592, 0.592, 0.949});
    o.push_back({lo, 0});
    o.push_back({hi, op});
  } else if (preset == "Alternative CT") {
    c.push_back(Bytes(0, 75, 30, 0));
    c.push_back(Bytes(12, 75, 30, 0));
    c.push_back(Bytes(13, 188, 130, 121));
    c.push_back(Bytes(20, 218, 173, 131));
    c.push_back(Bytes(28, 122, 15, 9));
    c.push_back({43, 0.8, 0.2, 0});
    c.push_back({48, 1, 0.93, 0});
    c.push_back({55, 1, 1, 1});
    o.push_back({lo, 0});
    o.push_back({hi, op});
  } else if (preset == "Fossil") {
    c.push_back(Bytes(lo, 183, 171, 158));
    // Ends where the last entry of a 256-entry table would: for 65 to 115 that is about 114.8.
    c.push_back(Bytes(lo + 255.0 * d / 256.0, 85, 53, 25));
    o.push_back({smaller, 0});
    o.push_back({larger, op});
  } else if (preset == "Realistic transparent") {
    AddRealisticStart(c);
    c.push_back({30, 0.9, 0.35, 0.3, 0.33, 0.45});
    c.push_back({37, 0.721, 0.058, 0.074, 0.33, 0.45});
    c.push_back({38, 0.545, 0.337, 0.721, 0.49, 0.61});
    c.push_back({40, 0.803, 0.039, 0.223});
    c.push_back({50, 0.72, 0.36, 0.28});
    c.push_back({70, 0.69, 0.552, 0.427});
    c.push_back({100, 0.85, 0.82, 0.76});
    c.push_back({220, 0.7, 0.7, 1.0});
    c.push_back({255, 0.7, 0.7, 1.0});
    // This ramp does not read op: it reaches 1 at hi and then sinks towards 0.5 at 255. With hi at
    // 100, the value 177.5 gets 0.75.
    o.push_back({0, 0});
    o.push_back({lo, 0});
    o.push_back({hi, 1.0});
    o.push_back({255, 0.5});
  } else if (preset == "Spectrum2") {
    const int colours[6][3] = {{92, 194, 95}, {235, 227, 64}, {222, 64, 65}, {231, 50, 155}, {92, 57, 151}, {40, 182, 228}};
    // Six colours need five equal steps; a window of 70 to 140 puts them at 70, 84, 98, 112, 126
    // and 140.
    for (int k = 0; k < 6; ++k)
      c.push_back(Bytes(lo + k * d / 5.0, colours[k][0], colours[k][1], colours[k][2]));
    risingRamp();
  } else if (preset == "Spectrum") {
    AddTable(c, spectrum_srgb_floats, lo, d);
    risingRamp();
  } else if (preset == "Rainbow") {
    AddTable(c, rainbow_srgb_floats, lo, d);
    risingRamp();
  } else if (preset == "Inversed rainbow") {
    const double colours[6][3] = {{0.5, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    for (int k = 0; k < 6; ++k)
      c.push_back({lo + k * d / 5.0, colours[k][0], colours[k][1], colours[k][2]});
    if (reset) {
      o.push_back({smaller, op});
      o.push_back({larger, 0});
    } else {
      o.push_back({hi, 0});
      o.push_back({lo, op});
    }
  } else if (preset == "Two-tone") {
    c.push_back({lo, in.color1[0], in.color1[1], in.color1[2]});
    c.push_back({hi, in.color2[0], in.color2[1], in.color2[2]});
    // The opacity is a tent that singles out the middle of the window: for 100 to 155 it peaks at
    // 127.5 and is 0 at and beyond both ends.
    o.push_back({0, 0});
    o.push_back({lo, 0});
    o.push_back({(lo + hi) / 2.0, op});
    o.push_back({hi, 0});
    o.push_back({255, 0});
  } else if (preset == "Single color") {
    c.push_back({0, in.color3[0], in.color3[1], in.color3[2]});
    c.push_back({255, in.color3[0], in.color3[1], in.color3[2]});
    // The three cases keep the points in rising order. A normal window stays opaque from hi up to
    // 255; a reversed one, say lo 140 and hi 70, is opaque from 0 to 70 and fades out at 140;
    // equal ends give a peak at that value.
    if (hi > lo) {
      o = {{0, 0}, {lo, 0}, {hi, op}, {255, op}};
    } else if (hi == lo) {
      o = {{0, 0}, {hi, op}, {255, 0}};
    } else {
      o = {{0, op}, {hi, op}, {lo, 0}, {255, 0}};
    }
  } else if (preset == "Thickness") {
    c.push_back({0, 0.5, 0, 1});
    c.push_back({lo, 0.5, 0, 1});
    const double colours[5][3] = {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    for (int k = 1; k <= 5; ++k)
      c.push_back({lo + k * d / 5.0, colours[k - 1][0], colours[k - 1][1], colours[k - 1][2]});
    // Opacity is fixed at 0.1 from value 1 upwards, so neither the window nor op affects it; the
    // window only moves the colours.
    o.push_back({0, 0});
    o.push_back({1, 0.1});
  } else if (preset == "Color volume") {
    c.push_back({0, 0, 0, 0});
    c.push_back({1, 1, 0, 0});
    // Values 2 to 253 run once round the colour circle, in six sectors. For i = 125, h is about
    // 2.99, so s is 2 and f about 0.99, which makes value 127 nearly cyan. At i = 251, h is
    // exactly 6, no sector matches and the grey of 0.5 stays.
    for (int i = 0; i <= 251; ++i) {
      const float h = (static_cast<float>(i) / 251.0f) * 6.0f;
      const int s = static_cast<int>(h);
      const double f = h - s;
      double r = 0.5, g = 0.5, b = 0.5;
      switch (s) {
      case 0: r = 1, g = f, b = 0; break;
      case 1: r = 1 - f, g = 1, b = 0; break;
      case 2: r = 0, g = 1, b = f; break;
      case 3: r = 0, g = 1 - f, b = 1; break;
      case 4: r = f, g = 0, b = 1; break;
      case 5: r = 1, g = 0, b = 1 - f; break;
      default: break;
      }
      c.push_back({static_cast<double>(i + 2), r, g, b});
    }
    c.push_back({254, 0.5, 0.5, 0.5});
    c.push_back({255, 1, 1, 1});
    o.push_back({0, in.colorVolumeOpaqueZero ? 1.0 : 0.0});
    // The zeros at 1 and 254 keep the optional opaque ends 0 and 255 apart from the window, which
    // DraggedVolumeWindow holds within 2 to 253.
    o.push_back({1, 0});
    o.push_back({lo, op});
    o.push_back({hi, op});
    o.push_back({254, 0});
    o.push_back({255, in.colorVolumeOpaqueTop ? 1.0 : 0.0});
    p.nearest = true;
  } else if (preset == "Mask") {
    c.push_back({0, 0, 0, 0, 0, 0});
    if (in.labelColours != nullptr)
      for (int i = 1; i <= 255; ++i) {
        const auto& rgb = (*in.labelColours)[i];
        c.push_back({static_cast<double>(i), rgb[0], rgb[1], rgb[2]});
      }
    o.push_back({0, 0});
    o.push_back({1, op});
    // Labels are names, not amounts: linear interpolation between labels 2 and 4 would show the
    // colour of label 3 along their border.
    p.nearest = true;
  } else if (preset == "Label surface") {
    o.push_back({lo, 0});
    o.push_back({hi, op});
    p.independentComponentsOff = true;
  }
  return p;
}

std::vector<VolumeOpacityPoint> ColourPresetOpacity(const std::string& preset, double lo, double hi, double op)
{
  if (preset == "Bright-field" || preset == "Mask shaded")
    return {{lo, 0}, {hi, op}};
  // The fourth component is high for dark voxels, so falling opacity shows the light ones: in
  // "Dark-field" with a window of 0 to 255, white has alpha 0 and gets op, while black has 255 and
  // gets 0.
  return {{hi, 0}, {lo, op}};
}

bool ColourPresetInvertsNormal(const std::string& preset)
{
  // Must name the same two presets as ColourPresetOpacity, because the normal is turned round
  // exactly where the opacity falls.
  return !(preset == "Bright-field" || preset == "Mask shaded");
}

std::vector<std::string> VolumePresetList(bool colourImage, bool maskPresent)
{
  std::vector<std::string> list;
  if (maskPresent)
    list.push_back("Mask");
  if (colourImage) {
    list.push_back("Bright-field");
    list.push_back("Dark-field");
  } else {
    for (const char* name : {"Rainbow", "Spectrum", "Single color", "Two-tone", "Realistic CT", "Alternative CT", "Fossil"})
      list.push_back(name);
  }
  return list;
}

bool PresetWantsShading(const std::string& preset)
{
  for (const char* flat : {"Spectrum", "Rainbow", "Inversed rainbow", "Single color", "Bright-field", "Dark-field"})
    if (preset == flat)
      return false;
  // An unknown name counts as shaded, so a new flat preset has to be added to the list above.
  return true;
}

bool IsColourVolumePreset(const std::string& preset)
{
  // These names have no branch in GreyPresetPoints, which would return no points for them.
  return preset == "Mask shaded" || preset == "Bright-field" || preset == "Dark-field";
}

VolumePresetDefaults PresetDefaults(const std::string& preset, bool cinematic)
{
  VolumePresetDefaults d;
  if (preset == "Fossil" && !cinematic) {
    d.ambient = "0.02", d.diffuse = "0.6", d.specular = "0.5", d.specularPower = "60";
  } else if (preset == "Fossil") {
    d.ambient = "0.0", d.diffuse = "0.4", d.specular = "3", d.specularPower = "40";
  } else {
    d.ambient = "0.02", d.diffuse = "0.4", d.specular = "0.1", d.specularPower = "50";
  }
  auto window = [&d](const char* low, const char* high, const char* opacity) {
    d.rangeLow = low;
    d.rangeHigh = high;
    d.opacity = opacity;
  };
  if (preset == "Color volume") {
    window("2", "253", "0.5");
    d.needsColour = true;
  } else if (preset == "Realistic CT" || preset == "Alternative CT") {
    window("40", "100", "0.2");
  } else if (preset == "Fossil") {
    window("65", "115", "0.07");
  } else if (preset == "Mask") {
    // The range texts stay empty because the points of "Mask" do not use the window.
    d.opacity = "1.0";
    d.needsMask = true;
  } else if (preset == "Label surface") {
    window("45", "100", "0.2");
    d.needsMask = true;
  } else if (preset == "Mask shaded") {
    window("45", "100", "0.9");
    d.needsMask = true;
  } else if (preset == "Bright-field" || preset == "Dark-field") {
    window("0", "255", "0.05");
    d.diffuseOverride = "0.6";
  } else if (preset == "Two-tone") {
    window("100", "155", "0.01");
  } else {
    window("70", "140", "0.02");
  }
  return d;
}

std::pair<double, double> DraggedVolumeWindow(const std::string& preset, double lower, double upper, int dx, int dy)
{
  // Horizontal movement shifts only the low end and vertical movement only the high end, so the
  // two can cross: dx = 10 adds 1 to lower.
  lower = std::clamp(lower + 0.1 * dx, 0.0, 255.0);
  upper = std::clamp(upper + 0.1 * dy, 0.0, 255.0);
  for (const char* kept : {"Alternative CT", "Realistic CT", "Label surface", "Mask shaded", "Bright-field", "Dark-field"})
    if (preset == kept && upper <= lower) {
      if (upper - 1 < 0) {
        lower = 0;
        upper = 1;
      } else {
        // The high end wins: 100.5 and 100 become 99 and 100. Near zero there is no room below, so
        // an upper of 0.4 gives 0 and 1.
        lower = upper - 1;
      }
    }
  if (preset == "Color volume") {
    if (lower < 2)
      lower = 2;
    if (upper > 253)
      upper = 253;
    if (upper < 3)
      upper = 3;
    if (lower > 252)
      lower = 252;
    // Crossed ends are placed on either side of the low one: 252 and 200 become 251 and 253.
    if (lower >= upper) {
      const double old = lower;
      upper = old + 1;
      lower = old - 1;
    }
    lower = std::max(lower, 2.0);
    upper = std::min(upper, 253.0);
  }
  return {lower, upper};
}

bool VolumeLookupColour(const std::string& preset, int index, std::array<double, 3>& rgb)
{
  const bool rainbow = preset == "Rainbow";
  if ((!rainbow && preset != "Inversed rainbow") || index < 0 || index >= 1250)
    return false;
  // Five blocks of 250 entries each blend two neighbouring colours. Index 625 is block 2 with t =
  // 0.5, which is (0, 1, 0.5) in both tables. On a false return rgb is left as it was.
  const int block = index / 250;
  const double t = (index - block * 250) / 250.0;
  if (rainbow) {
    switch (block) {
    case 0: rgb = {{0.5 - 0.5 * t, 0, 1}}; break;
    case 1: rgb = {{0, t, 1}}; break;
    case 2: rgb = {{0, 1, 1 - t}}; break;
    case 3: rgb = {{t, 1, 0}}; break;
    default: rgb = {{1, 1 - t, 0}}; break;
    }
  } else {
    switch (block) {
    case 0: rgb = {{1, t, 0}}; break;
    case 1: rgb = {{1 - t, 1, 0}}; break;
    case 2: rgb = {{0, 1, t}}; break;
    case 3: rgb = {{0, 1 - t, 1}}; break;
    default: rgb = {{0.5 * t, 0, 1}}; break;
    }
  }
  return true;
}

double OpacityOfScrollPosition(int position)
{
  const double x = position / 1000.0;
  // The cube gives the low opacities most of the bar's travel: position 100 is 0.001 and position
  // 500 is 0.125.
  return x * x * x;
}

int ScrollPositionOfOpacity(double opacity)
{
  if (!(opacity > 0))
    return 0;
  // A small allowance so that exact cubes (0.125 -> 500) do not fall one short.
  return static_cast<int>(1000.0 * std::cbrt(opacity) + 1e-9);
}

unsigned char CTVolumeByte(float grey)
{
  const float v = (300.0f + grey) / 10.0f;
  // Written as a negation so that NaN also gives 0. Both limits are tested before the cast, since
  // converting an out-of-range float to a byte is undefined. Ten grey values share one byte: 100
  // up to just under 110 give 40.
  if (!(v >= 0.0f))
    return 0;
  if (v > 255.0f)
    return 255;
  return static_cast<unsigned char>(v);
}

unsigned char WindowedChannel(unsigned char c, float window, float level)
{
  const double W = window / 255.0, L = level / 255.0;
  const double x = c / 255.0;
  double v;
  if (std::fabs(W) < 1e-6)
    v = x >= L ? 255.0 : 0.0;
  else
    v = (x - (L - W / 2.0)) / W * 255.0;
  if (!(v >= 0.0))
    return 0;
  if (v > 255.0)
    return 255;
  return static_cast<unsigned char>(v);
}

float HslLightness(unsigned char r, unsigned char g, unsigned char b)
{
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  return (mx + mn) / 510.0f;
}

std::array<unsigned char, 4> BrightFieldVoxel(unsigned char r, unsigned char g, unsigned char b, float window,
                                              float level)
{
  const unsigned char wr = WindowedChannel(r, window, level);
  const unsigned char wg = WindowedChannel(g, window, level);
  const unsigned char wb = WindowedChannel(b, window, level);
  // Lightness is taken after windowing, so window and level also change the opacity: white gives
  // 0, pure red 127 and black 255.
  const float alpha = 255.0f - 255.0f * HslLightness(wr, wg, wb);
  return {{wr, wg, wb, static_cast<unsigned char>(std::clamp(alpha, 0.0f, 255.0f))}};
}

std::array<unsigned char, 3> MaskShadedColour(unsigned char label)
{
  static const unsigned char colours[9][3] = {{184, 0, 0},   {0, 184, 0},   {184, 102, 0},
                                             {0, 102, 184}, {184, 184, 0}, {102, 0, 184},
                                             {0, 184, 184}, {184, 102, 152}, {193, 184, 165}};
  if (label < 1 || label > 9)
    return {{0, 0, 0}};
  return {{colours[label - 1][0], colours[label - 1][1], colours[label - 1][2]}};
}

unsigned char MaskShadedAlpha(unsigned char maskValue, float grey, float lo, float hi)
{
  if (maskValue == 0 || !(hi > lo))
    return 0;
  // With a range of 40 to 100, grey 70 gives 127. Masked voxels below lo come out negative and are
  // clamped to 0.
  const float a = std::floor(255.0f * (grey - lo) / (hi - lo));
  return static_cast<unsigned char>(std::clamp(a, 0.0f, 255.0f));
}

double RayBudgetImageSampleDistance(double pixels, double rays)
{
  if (!(rays > 0) || !(pixels > rays))
    return 1.0;
  // The distance counts in both image directions, hence the root. Rounding up keeps within the
  // budget: 2,000,000 pixels and 600,000 rays give 1.83, so 2, which casts 500,000 rays.
  return std::ceil(std::sqrt(pixels / rays));
}
