/*
 * A linear search through a constant table, so the pointer handed out stays valid for the whole
 * run and is not freed.
 */
#include "SpacingPresets.h"

namespace {
const SpacingPreset kPresets[] = {
    {"4X", "2.24", "8", "8", "8"},
    {"10X", "0.89", "8", "8", "8"},
    {"10Xb", "0.98", "8", "8", "8"},
    {"Tovrane", "1.3", "5", "5", "5"},
    {"Aperio", "0.5034", "5", "5", "4"},
};
}  // namespace

const SpacingPreset* FindSpacingPreset(const std::string& text)
{
  for (const SpacingPreset& preset : kPresets)
    if (text == preset.name)
      return &preset;
  return nullptr;
}
