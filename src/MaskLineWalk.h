#pragma once
// Test lines through a label mask: where a world segment enters and leaves
// the voxel grid, and the walk over the digital line between two voxels. The
// intercept measures (mean intercept length, star volume) share them.

#include <itkImage.h>

#include <vector>

namespace masklines {

using MaskType = itk::Image<unsigned char, 3>;

// Length of the grid's diagonal in world units: long enough for a segment from
// any point of the grid to leave it in any direction.
double GridDiagonal(const MaskType* mask);

// The planes through the first and the last voxel centre, normal to the world
// axes: the world points of those two centres.
struct GridPlanes {
  MaskType::PointType first, last;
};
GridPlanes PlanesOfGrid(const MaskType* mask);

// Calls found(t, index) for each place where the segment from `from` to `to`
// crosses one of the six planes, with t its parameter along the segment (0
// at `from`, 1 at `to`) and index the voxel nearest to it, when that voxel
// lies inside the grid and t in [0, 1]; in plane order: the planes through
// the first voxel, normals z, y, x, then those through the last voxel. No
// list is built: the intercept measures ask this of millions of lines.
template <typename Found>
void ForEachCrossingWithGrid(const MaskType* mask, const GridPlanes& planes, const double from[3],
                             const double to[3], Found&& found)
{
  for (const MaskType::PointType* plane : {&planes.first, &planes.last})
    for (int axis : {2, 1, 0}) {
      const double span = to[axis] - from[axis];
      if (span == 0.0)
        continue;
      const double t = ((*plane)[axis] - from[axis]) / span;
      if (t < 0.0 || t > 1.0)
        continue;
      MaskType::PointType crossing;
      for (int c = 0; c < 3; ++c)
        crossing[c] = from[c] + t * (to[c] - from[c]);
      MaskType::IndexType index;
      if (mask->TransformPhysicalPointToIndex(crossing, index))
        found(t, static_cast<const MaskType::IndexType&>(index));
    }
}

// The same crossings as a list.
struct GridCrossing {
  double t = 0;
  MaskType::IndexType index{};
};
std::vector<GridCrossing> CrossingsWithGrid(const MaskType* mask, const double from[3], const double to[3]);

// Calls visit(value, index) for every voxel of the digital straight line from
// `first` to `last`, both included, until it returns false. The voxels are
// those of the toolkit's Bresenham line iterator, in its order; the walk reads
// the buffer by offset, since the intercept measures walk millions of lines.
// Nothing is visited when an end lies outside the buffered region.
template <typename Visit>
void WalkLine(const MaskType* mask, const MaskType::IndexType& first, const MaskType::IndexType& last, Visit&& visit)
{
  const auto region = mask->GetBufferedRegion();
  if (!region.IsInside(first) || !region.IsInside(last))
    return;
  const auto size = region.GetSize();
  const long stride[3] = {1, static_cast<long>(size[0]), static_cast<long>(size[0] * size[1])};
  long distance[3], step[3];
  long longest = 0;
  int main = 0;
  for (int c = 0; c < 3; ++c) {
    const long d = last[c] - first[c];
    distance[c] = d < 0 ? -d : d;
    step[c] = d < 0 ? -1 : 1;
    if (distance[c] > longest) {
      longest = distance[c];
      main = c;
    }
  }
  const unsigned char* voxel = mask->GetBufferPointer();
  for (int c = 0; c < 3; ++c)
    voxel += (first[c] - region.GetIndex()[c]) * stride[c];
  // The main axis steps every voxel, the other two when their error reaches
  // the length. Their steps are taken by masks, not branches: along a
  // slanted line they come at no pattern a branch predictor could follow.
  const int a = (main + 1) % 3, b = (main + 2) % 3;
  const long mainOffset = step[main] * stride[main], aOffset = step[a] * stride[a], bOffset = step[b] * stride[b];
  const long twiceA = 2 * distance[a], twiceB = 2 * distance[b], twiceLongest = 2 * longest;
  long errorA = 0, errorB = 0;
  MaskType::IndexType at = first;
  // Both ends lie in the region and the line stays in their box.
  for (long n = 0; n <= longest; ++n) {
    if (!visit(static_cast<int>(*voxel), static_cast<const MaskType::IndexType&>(at)))
      return;
    if (n == longest)
      return;
    at[main] += step[main];
    voxel += mainOffset;
    errorA += twiceA;
    errorB += twiceB;
    const long takeA = -static_cast<long>(errorA >= longest), takeB = -static_cast<long>(errorB >= longest);
    at[a] += step[a] & takeA;
    at[b] += step[b] & takeB;
    voxel += (aOffset & takeA) + (bOffset & takeB);
    errorA -= twiceLongest & takeA;
    errorB -= twiceLongest & takeB;
  }
}

}  // namespace masklines
