#pragma once
// Small label masks for the mesh and connectivity tests: a grid of
// background with boxes of labels painted in.

#include <itkImage.h>

#include <array>

namespace fixtures {

using Mask = itk::Image<unsigned char, 3>;

inline Mask::Pointer MakeMask(std::array<unsigned, 3> size, std::array<double, 3> spacing = {{1, 1, 1}},
                              std::array<double, 3> origin = {{0, 0, 0}})
{
  auto mask = Mask::New();
  Mask::RegionType region;
  region.SetSize({{size[0], size[1], size[2]}});
  mask->SetRegions(region);
  mask->SetSpacing(spacing.data());
  mask->SetOrigin(origin.data());
  mask->Allocate(true);
  return mask;
}

// Sets every voxel with low <= index <= high (inclusive, per axis) to `value`.
inline void Box(Mask* mask, std::array<long, 3> low, std::array<long, 3> high, unsigned char value)
{
  for (long z = low[2]; z <= high[2]; ++z)
    for (long y = low[1]; y <= high[1]; ++y)
      for (long x = low[0]; x <= high[0]; ++x)
        mask->SetPixel({{x, y, z}}, value);
}

}  // namespace fixtures
