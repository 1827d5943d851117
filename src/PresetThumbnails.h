#pragma once
// The small colour bars that label the volume-rendering presets in the View
// page's preset list.

#include <wx/image.h>
#include <wx/string.h>

#include <array>

// The preset colours of the volume rendering (red, green, blue in 0..1):
// color1 and color2 are the low and high ends of "Two-tone", color3 is
// "Single color".
struct PresetThumbnailColours {
  std::array<float, 3> color1{{0.0f, 0.0f, 0.0f}};
  std::array<float, 3> color2{{0.0f, 0.0f, 0.0f}};
  std::array<float, 3> color3{{0.0f, 0.0f, 0.0f}};
};

// Picture of the preset `preset` (compared exactly), `width` x `height`
// pixels: a left-to-right colour ramp for the grey presets, eleven label
// colours for "Mask" (always 55 x 15), a fading spectrum for "Bright-field" and
// "Dark-field", black for any other name. A width or height below 1 gives an
// invalid image.
wxImage MakeVolumePresetImage(const wxString& preset, int width, int height,
                              const PresetThumbnailColours& colours);
