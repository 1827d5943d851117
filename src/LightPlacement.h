#pragma once
// Where the lights of the 3D view sit relative to its camera, and how the
// light intensity is shared among the lights that are switched on.

#include <array>
#include <cstddef>
#include <vector>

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

// The shadow plane's darkness under a grey volume of `size` voxels (x
// fastest), over its first nx x ny x nz voxels: for column (x, y) the alpha
// 150 - 150 z / nz of the lowest z whose value is above `threshold` or above
// 500, 0 for a column without one; nx * ny entries, x fastest. Rows are
// shared among the cores, each read a slice row at a time.
std::vector<unsigned char> ShadowAlphas(const float* voxels, const std::array<std::size_t, 3>& size, long nx,
                                        long ny, long nz, float threshold);
