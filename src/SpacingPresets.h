#pragma once
// Pixel-size presets of the histology page's spacing preset box: the input
// pixel size (X and Y alike) of a scanner or objective and the output voxel
// size that suits it, all as the texts written into the page's fields.

#include <string>

struct SpacingPreset {
  const char* name;
  const char* inputPixelSize;
  const char* outputX;
  const char* outputY;
  const char* outputZ;
};

// The preset whose name equals the text exactly (case counts), or null.
// "10Xb" is known although the box does not list it.
const SpacingPreset* FindSpacingPreset(const std::string& text);
