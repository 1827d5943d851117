#pragma once
// Where the lights of the 3D view sit relative to its camera, and how the
// light intensity is shared among the lights that are switched on.

#include <array>

struct LightPlacement {
  std::array<double, 3> position{{0, 0, 0}};
  std::array<double, 3> focalPoint{{0, 0, 0}};
};

// The top light: 1000 units along the view-up from the camera position P,
// pointing at the camera position.
LightPlacement TopLightPlacement(const std::array<double, 3>& P, const std::array<double, 3>& U);
// The 45-degree light: the camera's distance to its focal point F along the
// view-up from the camera, pointing at the focal point.
LightPlacement DiagonalLightPlacement(const std::array<double, 3>& P, const std::array<double, 3>& F,
                                      const std::array<double, 3>& U);
// Number of lights switched on.
int LightCount(bool camera, bool diagonal, bool sky, bool top);
// The intensity of each light: the total shared by the n lights (the total for n = 0).
double LightIntensityEach(double total, int n);
