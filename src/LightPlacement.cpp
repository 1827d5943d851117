/*
 * Computes light positions from camera vectors, splits the light intensity, and projects a grey
 * volume along z into a map of shadow alphas. The functions share no state; only ShadowAlphas runs
 * on several threads.
 */
#include "LightPlacement.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cmath>

LightPlacement TopLightPlacement(const std::array<double, 3>& P, const std::array<double, 3>& U)
{
  LightPlacement l;
  for (int i = 0; i < 3; ++i) {
    // The distance is 1000 only if U has unit length.
    l.position[i] = P[i] + 1000.0 * U[i];
    l.focalPoint[i] = P[i];
  }
  return l;
}

LightPlacement DiagonalLightPlacement(const std::array<double, 3>& P, const std::array<double, 3>& F,
                                      const std::array<double, 3>& U)
{
  // With U of unit length and perpendicular to the view, the legs are equal and the light falls at
  // 45 degrees. P = (0,0,10), F = (0,0,0), U = (0,1,0) gives d = 10 and a light at (0,10,10).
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

std::vector<unsigned char> ShadowAlphas(const float* voxels, const std::array<std::size_t, 3>& size, long nx,
                                        long ny, long nz, float threshold)
{
  std::vector<unsigned char> alpha(static_cast<std::size_t>(std::max(0L, nx) * std::max(0L, ny)), 0);
  if (voxels == nullptr || nx <= 0 || ny <= 0 || nz <= 0)
    return alpha;
  const std::size_t sliceLength = size[0] * size[1];
  // Each task writes only its own row of alpha, so the rows need no lock.
  itk::MultiThreaderBase::New()->ParallelizeArray(
      0, static_cast<itk::SizeValueType>(ny),
      [&](itk::SizeValueType y) {
        unsigned char* out = alpha.data() + y * static_cast<std::size_t>(nx);
        // Columns of the row still without a voxel above the threshold.
        std::vector<bool> found(static_cast<std::size_t>(nx), false);
        // Counts the columns still open, so the row stops at the first slice that settles them
        // all.
        long open = nx;
        for (long z = 0; z < nz && open > 0; ++z) {
          const float* row = voxels + static_cast<std::size_t>(z) * sliceLength + y * size[0];
          for (long x = 0; x < nx; ++x) {
            const float g = row[x];
            // The lower of threshold and 500 decides: with a threshold of 700, a voxel of 600
            // still counts.
            if (!found[static_cast<std::size_t>(x)] && (g > threshold || g > 500)) {
              found[static_cast<std::size_t>(x)] = true;
              // The flag is kept apart from the alpha because a found column can hold 0: nz = 300
              // and z = 299 give 0.5, cut to 0.
              out[x] = static_cast<unsigned char>(150.0f - 150.0f * z / nz);
              --open;
            }
          }
        }
      },
      nullptr);
  return alpha;
}
