/*
 * Turns a mask's grid geometry into world-space lengths and border planes, and gathers into a list
 * the crossings that the header's template reports one by one.
 */
#include "MaskLineWalk.h"

#include <cmath>

namespace masklines {

double GridDiagonal(const MaskType* mask)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto spacing = mask->GetSpacing();
  double diagonal = 0;
  // Whole voxels count, not centre distances: 10 voxels of 0.5 give 5, not 4.5.
  for (int c = 0; c < 3; ++c)
    diagonal += (size[c] * spacing[c]) * (size[c] * spacing[c]);
  return std::sqrt(diagonal);
}

GridPlanes PlanesOfGrid(const MaskType* mask)
{
  const auto region = mask->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  GridPlanes planes;
  mask->TransformIndexToPhysicalPoint(region.GetIndex(), planes.first);
  MaskType::IndexType lastIndex = region.GetIndex();
  // The start index may be non-zero: start 5 with size 10 ends at 14.
  for (int c = 0; c < 3; ++c)
    lastIndex[c] += static_cast<long>(size[c]) - 1;
  mask->TransformIndexToPhysicalPoint(lastIndex, planes.last);
  return planes;
}

std::vector<GridCrossing> CrossingsWithGrid(const MaskType* mask, const double from[3], const double to[3])
{
  std::vector<GridCrossing> crossings;
  // Entries are not sorted by t, and a segment through a corner voxel's centre can list that voxel
  // three times.
  ForEachCrossingWithGrid(mask, PlanesOfGrid(mask), from, to, [&](double t, const MaskType::IndexType& index) {
    GridCrossing found;
    found.t = t;
    found.index = index;
    crossings.push_back(found);
  });
  return crossings;
}

}  // namespace masklines
