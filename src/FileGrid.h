#pragma once
// What a volume shown on the corrected grid says about the file it was read
// from: where its voxels lie in the file, and the file grid of a crop or a
// resampling made from it.

#include "Orientation.h"

#include <itkAffineTransform.h>
#include <itkMatrixOffsetTransformBase.h>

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

// The true physical point (LPS millimetres, tilt included) of the place
// `corrected` of the corrected space of `grid`; the point itself when the
// correction changed nothing.
std::array<double, 3> FilePointOf(const SourceGrid& grid, const std::array<double, 3>& corrected);

// The map from the corrected space of a volume to its file's own physical
// space: file point = matrix * corrected point + offset. A change of axis
// order and sense, and for a tilted file its tilt: a rigid map.
struct FileSpaceMap {
  itk::Matrix<double, 3, 3> matrix = itk::Matrix<double, 3, 3>::GetIdentity();
  std::array<double, 3> offset{};
};
FileSpaceMap CorrectedToFileSpace(const SourceGrid& grid);
// The map of the volume `shown`: that of `grid` when `shown` lies on its
// corrected grid, else the identity (the volume's own space is its truth).
FileSpaceMap CorrectedToFileSpaceOf(const SourceGrid& grid, const itk::ImageBase<3>* shown);

// A transform from the fixed volume's corrected space to the moving one's,
// as the program registers them, re-expressed between the two files' own
// physical spaces (moving ∘ transform ∘ fixed⁻¹): what a tool that reads the
// original files applies to resample the moving file onto the fixed one.
itk::AffineTransform<double, 3>::Pointer InFileSpace(const itk::MatrixOffsetTransformBase<double, 3, 3>* transform,
                                                     const FileSpaceMap& fixed, const FileSpaceMap& moving);
