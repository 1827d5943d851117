#pragma once
// Test lines through a label mask: where a world segment enters and leaves
// the voxel grid, and the walk over the digital line between two voxels. The
// intercept measures (mean intercept length, star volume) share them.

#include <itkImage.h>
#include <itkLineConstIterator.h>

#include <vector>

namespace masklines {

using MaskType = itk::Image<unsigned char, 3>;

// Length of the grid's diagonal in world units: long enough for a segment from
// any point of the grid to leave it in any direction.
double GridDiagonal(const MaskType* mask);

// A place where a segment crosses one of the six planes through the first and
// the last voxel centre, normal to the world axes: its parameter t along the
// segment (0 at `from`, 1 at `to`) and the voxel nearest to it.
struct GridCrossing {
  double t = 0;
  MaskType::IndexType index{};
};
// The crossings of the segment from `from` to `to` whose nearest voxel lies
// inside the grid and whose t lies in [0, 1], in plane order: the planes
// through the first voxel, normals z, y, x, then those through the last voxel.
std::vector<GridCrossing> CrossingsWithGrid(const MaskType* mask, const double from[3], const double to[3]);

// Calls visit(value, index) for every voxel of the digital straight line from
// `first` to `last`, both included, until it returns false.
template <typename Visit>
void WalkLine(const MaskType* mask, const MaskType::IndexType& first, const MaskType::IndexType& last, Visit&& visit)
{
  itk::LineConstIterator<MaskType> line(mask, first, last);
  for (line.GoToBegin(); !line.IsAtEnd(); ++line)
    if (!visit(line.Get(), line.GetIndex()))
      return;
}

}  // namespace masklines
