#include "LightPlacement.h"

#include <cmath>

LightPlacement TopLightPlacement(const std::array<double, 3>& P, const std::array<double, 3>& U)
{
  LightPlacement l;
  for (int i = 0; i < 3; ++i) {
    l.position[i] = P[i] + 1000.0 * U[i];
    l.focalPoint[i] = P[i];
  }
  return l;
}

LightPlacement DiagonalLightPlacement(const std::array<double, 3>& P, const std::array<double, 3>& F,
                                      const std::array<double, 3>& U)
{
  const double d = std::sqrt((F[0] - P[0]) * (F[0] - P[0]) + (F[1] - P[1]) * (F[1] - P[1]) + (F[2] - P[2]) * (F[2] - P[2]));
  LightPlacement l;
  for (int i = 0; i < 3; ++i) {
    l.position[i] = P[i] + d * U[i];
    l.focalPoint[i] = F[i];
  }
  return l;
}

int LightCount(bool camera, bool diagonal, bool sky, bool top)
{
  return int(camera) + int(diagonal) + int(sky) + int(top);
}

double LightIntensityEach(double total, int n)
{
  return n > 0 ? total / n : total;
}
