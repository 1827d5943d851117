#pragma once
// A synthetic CT slab with the five-rod calibration phantom, for the phantom
// detection and calibration tests.

#include <itkImage.h>

#include <cmath>

namespace fixtures {

// The five-rod calibration scans rods whose means, less the rods' offsets,
// lie on y = a + b x over the reference values x. With b = 1.7174 and
// a = -975.6 the calibration's slope is 1.5 and its intercept 24.
constexpr float kRodReference[6] = {0.0f, 375.8f, 157.0f, 58.9f, -53.4f, -51.8f};
constexpr float kRodOffset[6] = {0.0f, 923.2f, 1119.5f, 1103.6f, 1057.0f, 1012.2f};
constexpr float kCalibrationSlope = 1.5f, kCalibrationIntercept = 24.0f;

inline float RodValue(int k)
{
  return kRodOffset[k] + (kCalibrationIntercept - 999.6f) + (kCalibrationSlope + 0.2174f) * kRodReference[k];
}

// A slab of 2 x 2 x 1 mm voxels: tissue of value 100 over rows 0 to 59,
// air (-1000) below, and the five rods in a row on y = 34, 22 voxels apart,
// rod 3 on the middle column. Rods 1 to 3 are brighter than the tissue, rods
// 4 and 5 darker; the radii (9, 7, 8, 8, 9 voxels) are those the circle
// finder returns in rod order. Each rod moves one voxel to larger x every four
// slices. `blank` is a slice without rods (-1: none).
struct Slab {
  unsigned width = 170;
  unsigned slices = 12;
  int blank = -1;
};

constexpr int kRodY = 34;
constexpr int kRodRadius[6] = {0, 9, 7, 8, 8, 9};

// Rod k's centre column on slices 0 to 3.
inline int RodX(const Slab& slab, int k)
{
  return static_cast<int>(slab.width / 2) + 22 * (k - 3);
}

inline itk::Image<float, 3>::Pointer PhantomSlab(const Slab& slab = {})
{
  auto volume = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{slab.width, 70, slab.slices}});
  volume->SetRegions(region);
  volume->Allocate();
  volume->FillBuffer(100.0f);
  const double spacing[3] = {2, 2, 1};
  const double origin[3] = {-100, 50, 7};
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  for (unsigned z = 0; z < slab.slices; ++z) {
    for (unsigned y = 60; y < 70; ++y)
      for (unsigned x = 0; x < slab.width; ++x)
        volume->SetPixel({{x, y, z}}, -1000.0f);
    if (static_cast<int>(z) == slab.blank)
      continue;
    for (int k = 1; k <= 5; ++k) {
      const int cx = RodX(slab, k) + static_cast<int>(z) / 4, r = kRodRadius[k];
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
          if (i * i + j * j <= r * r)
            volume->SetPixel({{cx + i, kRodY + j, static_cast<long>(z)}}, RodValue(k));
    }
  }
  return volume;
}

// A smooth blob centred at (cx, 16, 15) in a 32-voxel cube of unit spacing;
// two of them with different cx are a pure shift along x.
inline itk::Image<float, 3>::Pointer SmoothBlob(double cx)
{
  auto image = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{32, 32, 32}});
  image->SetRegions(region);
  image->Allocate();
  for (unsigned z = 0; z < 32; ++z)
    for (unsigned y = 0; y < 32; ++y)
      for (unsigned x = 0; x < 32; ++x) {
        const double r2 = (x - cx) * (x - cx) + (y - 16.0) * (y - 16.0) + (z - 15.0) * (z - 15.0);
        image->SetPixel({{x, y, z}}, static_cast<float>(1000.0 * std::exp(-r2 / 40.0)));
      }
  return image;
}

}  // namespace fixtures
