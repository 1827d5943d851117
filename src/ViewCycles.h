#pragma once
// The two cycles of the 3D view's strip: the twelve standard viewing
// directions followed by the default view, and the oblique cut display.

#include <array>

constexpr int kStandardViewSteps = 13;  // twelve directions, then the default view

struct StandardViewStep {
  bool defaultView = false;              // step 12: the default 3D camera
  std::array<double, 3> viewUp{};
  std::array<double, 3> direction{};     // camera position = focal point + distance * direction
};
// The step for a standard-view index; any index outside 0 .. 11 gives the default view.
StandardViewStep StandardView(int index);
// Index after a click: one on, and back to 0 after the default view.
int NextStandardViewIndex(int index);

enum class ObliquePicture { Reslice, Reslice2, Slices };
struct ObliqueStep {
  int mode = 0;  // 0 orthogonal planes, 1 cut follows the camera, 2 cut held
  ObliquePicture picture = ObliquePicture::Reslice;
  const char* toolTip = "";
};
// What the oblique button leads to from `mode`: 0, 1, 2, 0.
ObliqueStep NextObliqueStep(int mode);
