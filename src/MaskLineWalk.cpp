#include "MaskLineWalk.h"

#include <cmath>

namespace masklines {

double GridDiagonal(const MaskType* mask)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto spacing = mask->GetSpacing();
  double diagonal = 0;
  for (int c = 0; c < 3; ++c)
    diagonal += (size[c] * spacing[c]) * (size[c] * spacing[c]);
  return std::sqrt(diagonal);
}

std::vector<GridCrossing> CrossingsWithGrid(const MaskType* mask, const double from[3], const double to[3])
{
  const auto region = mask->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  MaskType::PointType first, last;
  mask->TransformIndexToPhysicalPoint(region.GetIndex(), first);
  MaskType::IndexType lastIndex = region.GetIndex();
  for (int c = 0; c < 3; ++c)
    lastIndex[c] += static_cast<long>(size[c]) - 1;
  mask->TransformIndexToPhysicalPoint(lastIndex, last);

  std::vector<GridCrossing> crossings;
  for (const MaskType::PointType* plane : {&first, &last})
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
      GridCrossing found;
      found.t = t;
      if (mask->TransformPhysicalPointToIndex(crossing, found.index))
        crossings.push_back(found);
    }
  return crossings;
}

}  // namespace masklines
