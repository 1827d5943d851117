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
  long distance[3], step[3], error[3] = {0, 0, 0};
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
  MaskType::IndexType at = first;
  // Both ends lie in the region and the line stays in their box.
  for (long n = 0; n <= longest; ++n) {
    if (!visit(static_cast<int>(*voxel), static_cast<const MaskType::IndexType&>(at)))
      return;
    if (n == longest)
      return;
    for (int c = 0; c < 3; ++c) {
      if (c == main) {
        at[c] += step[c];
        voxel += step[c] * stride[c];
        continue;
      }
      error[c] += 2 * distance[c];
      if (error[c] >= longest) {
        at[c] += step[c];
        voxel += step[c] * stride[c];
        error[c] -= 2 * longest;
      }
    }
  }
}

}  // namespace masklines
