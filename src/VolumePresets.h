#pragma once
// The named presets of the 3D view's volume rendering as plain numbers: the
// colour and opacity points of each preset, the defaults it writes into the
// settings, the list the View page offers and the drag rule of the value
// window. VolumeRendering turns the points into VTK transfer functions; the
// main window's handlers use the rest. Preset names are compared exactly.

#include <array>
#include <string>
#include <utility>
#include <vector>

struct VolumeColourPoint {
  double x;
  double r, g, b;
  double midpoint = 0.5;
  double sharpness = 0.0;
};

struct VolumeOpacityPoint {
  double x;
  double y;
};

// What a preset reads besides its name.
struct VolumePresetInput {
  double lo = 0.0, hi = 255.0;  // the value window, in the 8-bit units of the volume
  double op = 1.0;              // opacity at the top of the ramps
  std::array<float, 3> color1{{0, 0, 0}}, color2{{0, 0, 0}}, color3{{0, 0, 0}};
  // Label colours (red, green, blue in 0..1) of entries 0 to 255, for "Mask".
  const std::array<std::array<double, 3>, 256>* labelColours = nullptr;
  bool colorVolumeOpaqueZero = false, colorVolumeOpaqueTop = false;
};

struct VolumePresetPoints {
  std::vector<VolumeColourPoint> colour;
  std::vector<VolumeOpacityPoint> opacity;
  bool nearest = false;             // nearest-neighbour interpolation instead of linear
  bool independentComponentsOff = false;
};

// The points of a grey or label preset. `reset` selects the ordered ramps the
// update of an existing volume uses (smaller of lo and hi first) for
// "Spectrum2", "Spectrum", "Rainbow" and "Inversed rainbow"; a build places them
// as given. An unknown name gives no points (an invisible volume).
VolumePresetPoints GreyPresetPoints(const std::string& preset, const VolumePresetInput& in, bool reset);

// Opacity points of a colour (RGBA) volume: rising with the fourth component
// for "Bright-field" and "Mask shaded", falling for every other name.
std::vector<VolumeOpacityPoint> ColourPresetOpacity(const std::string& preset, double lo, double hi, double op);
// Whether the gradient normal of a colour volume is inverted (every name but
// "Bright-field" and "Mask shaded").
bool ColourPresetInvertsNormal(const std::string& preset);

// The presets the View page lists, in order.
std::vector<std::string> VolumePresetList(bool colourImage, bool maskPresent);
// Whether choosing the preset switches shading on.
bool PresetWantsShading(const std::string& preset);
// Presets whose data is a four-component colour volume.
bool IsColourVolumePreset(const std::string& preset);

// The settings texts a preset writes when the volume is built anew. An empty
// text leaves its field alone. `needsColour`/`needsMask`: the build stops after
// the lighting fields when that data is missing.
struct VolumePresetDefaults {
  std::string ambient, diffuse, specular, specularPower;
  std::string rangeLow, rangeHigh, opacity;
  std::string diffuseOverride;  // written after the lighting fields
  bool needsColour = false, needsMask = false;
};
VolumePresetDefaults PresetDefaults(const std::string& preset, bool cinematic);

// The value window after a drag of (dx, dy) VTK display pixels in the 3D view:
// 0.1 per pixel, kept within 0 to 255, with the per-preset rules that keep the
// low end below the high end.
std::pair<double, double> DraggedVolumeWindow(const std::string& preset, double lower, double upper, int dx, int dy);

// Entry `index` (0 to 1249) of the mesh-scalar lookup table built for a preset,
// as red, green, blue; false for presets that leave the table unset.
bool VolumeLookupColour(const std::string& preset, int index, std::array<double, 3>& rgb);

// The volume "Opacity:" scroll bar (0 to 1000) and the opacity it stands for
// (position / 1000, cubed).
double OpacityOfScrollPosition(int position);
int ScrollPositionOfOpacity(double opacity);

// The grey value (-300 .. 2250 and beyond) as the byte the CT presets render:
// (300 + g) / 10, clamped to 0 .. 255 and truncated.
unsigned char CTVolumeByte(float grey);

// One channel of a colour voxel through the colour window and level (0 to 255
// scale), clamped to 0 .. 255. A window of (almost) zero becomes a step at the
// level instead of a division by zero.
unsigned char WindowedChannel(unsigned char c, float window, float level);
// HSL lightness (0 to 1) of an 8-bit colour.
float HslLightness(unsigned char r, unsigned char g, unsigned char b);
// The RGBA voxel of "Bright-field" and "Dark-field": the windowed colour, and
// alpha 255 - 255 x its lightness (dark is opaque).
std::array<unsigned char, 4> BrightFieldVoxel(unsigned char r, unsigned char g, unsigned char b, float window,
                                              float level);
// Colour of label value k in "Mask shaded" (labels 1 to 9; black otherwise).
std::array<unsigned char, 3> MaskShadedColour(unsigned char label);
// Alpha of "Mask shaded": 0 outside the mask, else the grey value's place in
// [lo, hi] as 0 .. 255 (0 when the range is empty).
unsigned char MaskShadedAlpha(unsigned char maskValue, float grey, float lo, float hi);

// The image sample distance that keeps the rays of one frame near the budget:
// ceil(sqrt(pixels / rays)) when the window has more pixels than rays, else 1
// (also for a budget of 0 or less, which sets no limit).
double RayBudgetImageSampleDistance(double pixels, double rays);
