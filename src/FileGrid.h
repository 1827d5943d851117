#pragma once
// What a volume shown on the corrected grid says about the file it was read
// from: where its voxels lie in the file, and the file grid of a crop or a
// resampling made from it.

#include "Orientation.h"

#include <array>

// The grid pair of the image `after` made from `before` (a crop or a
// resampling, direction still the identity) when `before` lay on the
// corrected grid of `old`: the source grid keeps the file's direction and
// axis order and gets the new extent, spacing and origin, so the new image
// too can be saved in the file's grid. A series keeps its fourth axis as
// `after` has it. `old` itself otherwise.
template <unsigned D>
SourceGrid SourceGridFollowing(const SourceGrid& old, const itk::ImageBase<D>* before, const itk::ImageBase<D>* after);
extern template SourceGrid SourceGridFollowing<3>(const SourceGrid&, const itk::ImageBase<3>*,
                                                  const itk::ImageBase<3>*);
extern template SourceGrid SourceGridFollowing<4>(const SourceGrid&, const itk::ImageBase<4>*,
                                                  const itk::ImageBase<4>*);

// Where voxel `index` of `shown` lies in the file it was read from: the
// file's own voxel index and the voxel's true physical point (LPS
// millimetres, with any tilt the correction dropped) when `shown` lies on the
// corrected grid of `grid`; else the index itself and its point on `shown`.
struct FileVoxel {
  std::array<long long, 3> index{};
  std::array<double, 3> point{};
};
FileVoxel FileVoxelOf(const SourceGrid& grid, const itk::ImageBase<3>* shown, const itk::Index<3>& index);
