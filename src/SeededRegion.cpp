/*
 * Flood fill over face neighbours that uses a caller's stack instead of recursion. A matching
 * voxel is relabelled, pushed and counted in one step, and the walk goes on until no pushed voxel
 * is left. A region outside the size range is walked a second time, from the marker to 0. The
 * templates hold the logic once, and the overloads at the end pass on either stack type.
 */
#include "SeededRegion.h"

#include <iostream>

namespace morphometry {

namespace {

template <typename TStack>
void Visit(RegionMask* mask, int x, int y, int z, unsigned char match, unsigned char value, int& counter,
           TStack& stack)
{
  const RegionMask::IndexType index{{x, y, z}};
  if (mask->GetPixel(index) != match)
    return;
  stack.push_back({{x, y, z}});
  // Relabelling at the moment of pushing stops a voxel from matching again, so it is stacked and
  // counted once. This holds only while `value` differs from `match`; with equal ones the walk
  // would not end.
  mask->SetPixel(index, value);
  ++counter;
}

// Visits the six face neighbours of every voxel taken off the stack until it is empty.
template <typename TStack>
void Walk(RegionMask* mask, unsigned char match, unsigned char value, int& counter, TStack& stack)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const std::int64_t n[3] = {static_cast<std::int64_t>(size[0]), static_cast<std::int64_t>(size[1]),
                             static_cast<std::int64_t>(size[2])};
  static const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  while (!stack.empty()) {
    const auto at = stack.back();
    stack.pop_back();
    for (const auto& step : steps) {
      const std::int64_t q[3] = {at[0] + step[0], at[1] + step[1], at[2] + step[2]};
      if (q[0] < 0 || q[1] < 0 || q[2] < 0 || q[0] >= n[0] || q[1] >= n[1] || q[2] >= n[2])
        continue;
      Visit(mask, static_cast<int>(q[0]), static_cast<int>(q[1]), static_cast<int>(q[2]), match, value, counter,
            stack);
    }
  }
}

template <typename TStack>
int SizeOf(RegionMask* mask, int x, int y, int z, float maxSize, float minSize, unsigned char marker, TStack& stack,
           std::ostream* log)
{
  // Entries left by an earlier call would otherwise be walked as part of this region.
  stack.clear();
  if (mask == nullptr)
    return 0;
  const RegionMask::IndexType seed{{x, y, z}};
  if (!mask->GetLargestPossibleRegion().IsInside(seed))
    return 0;
  const unsigned char value = mask->GetPixel(seed);
  if (value == marker)  // the walk could not tell visited voxels from unvisited ones
    return 0;
  stack.push_back({{x, y, z}});
  mask->SetPixel(seed, marker);
  int count = 1;
  Walk(mask, value, marker, count, stack);
  const auto size = static_cast<float>(count);
  // Both limits belong to the range: with a minimum of 9, a region of 9 voxels stays and one of 8
  // is cleared.
  if (size > maxSize || size < minSize) {
    if (log != nullptr)
      *log << "delete pixels " << std::endl;
    // The first walk has emptied the stack, so the second needs the seed again. `cleared` only
    // satisfies the parameter; the caller still gets the size found, even for a cleared region.
    stack.push_back({{x, y, z}});
    mask->SetPixel(seed, 0);
    int cleared = 1;
    Walk(mask, marker, 0, cleared, stack);
  }
  return count;
}

}  // namespace

void VisitVoxel(RegionMask* mask, int x, int y, int z, unsigned char match, unsigned char value, int& counter,
                VoxelStack& stack)
{
  Visit(mask, x, y, z, match, value, counter, stack);
}

void VisitVoxel(RegionMask* mask, int x, int y, int z, unsigned char match, unsigned char value, int& counter,
                IndexStack& stack)
{
  Visit(mask, x, y, z, match, value, counter, stack);
}

int SizeFromSeed(RegionMask* mask, int x, int y, int z, float maxSize, float minSize, unsigned char marker,
                 VoxelStack& stack, std::ostream* log)
{
  return SizeOf(mask, x, y, z, maxSize, minSize, marker, stack, log);
}

int SizeFromSeed(RegionMask* mask, int x, int y, int z, float maxSize, float minSize, unsigned char marker,
                 IndexStack& stack, std::ostream* log)
{
  return SizeOf(mask, x, y, z, maxSize, minSize, marker, stack, log);
}

}  // namespace morphometry
