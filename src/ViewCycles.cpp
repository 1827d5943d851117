/*
 * Neither cycle keeps a position of its own: the index or mode comes in as an argument, and the
 * step or the number that follows it goes back.
 */
#include "ViewCycles.h"

StandardViewStep StandardView(int index)
{
  static const StandardViewStep kSteps[12] = {
      {false, {{0, 0, 1}}, {{0, -1, 0}}},  {false, {{0, 0, 1}}, {{-1, 0, 0}}},  {false, {{0, 0, 1}}, {{0, 1, 0}}},
      {false, {{0, -1, 0}}, {{0, 0, 1}}},  {false, {{0, -1, 0}}, {{1, 0, 0}}},  {false, {{0, -1, 0}}, {{0, 0, -1}}},
      {false, {{0, -1, 0}}, {{-1, 0, 0}}}, {false, {{1, 0, 0}}, {{0, -1, 0}}},  {false, {{1, 0, 0}}, {{0, 0, 1}}},
      {false, {{1, 0, 0}}, {{0, 1, 0}}},   {false, {{1, 0, 0}}, {{0, 0, -1}}},  {false, {{0, 0, 1}}, {{1, 0, 0}}},
  };
  if (index < 0 || index > 11) {
    StandardViewStep step;
    step.defaultView = true;
    return step;
  }
  return kSteps[index];
}

int NextStandardViewIndex(int index)
{
  // 11 leads to 12, which StandardView answers with the default view; 12, like a negative index,
  // leads to 0.
  return (index >= 0 && index < 12) ? index + 1 : 0;
}

ObliqueStep NextObliqueStep(int mode)
{
  switch (mode) {
  case 0: return {1, ObliquePicture::Reslice2, "Oblique view rotatable"};
  case 1: return {2, ObliquePicture::Slices, "Slices"};
  default: return {0, ObliquePicture::Reslice, "Oblique view"};
  }
}
