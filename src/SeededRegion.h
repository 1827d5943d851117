#pragma once
// The face-connected region of one voxel's value in an 8-bit label mask:
// relabelled with a marker, counted, and cleared when its size lies outside
// a range. An explicit stack, reused from call to call, keeps regions of
// millions of voxels off the call stack.

#include <itkImage.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <vector>

namespace morphometry {

using RegionMask = itk::Image<unsigned char, 3>;
using VoxelIndex = std::array<std::int64_t, 3>;
using VoxelStack = std::vector<VoxelIndex>;
// The colour seeds' work stack, which the tiling page's walk shares.
using IndexStack = std::vector<itk::Index<3>>;

// When voxel (x, y, z), which must lie inside the mask, holds `match`: writes
// `value` into it, pushes it and adds 1 to `counter`.
void VisitVoxel(RegionMask* mask, int x, int y, int z, unsigned char match, unsigned char value, int& counter,
                VoxelStack& stack);
void VisitVoxel(RegionMask* mask, int x, int y, int z, unsigned char match, unsigned char value, int& counter,
                IndexStack& stack);

// Turns the seed's face-connected region into `marker` and returns its voxel
// count. A count above `maxSize` or below `minSize` (both strict) clears the
// region to 0 instead and prints "delete pixels " on `log` (when given). The marker must differ from
// the seed's value and from 0; voxels that already held the marker and touch
// the region are cleared with it. A seed outside the mask, or one that
// already holds the marker, counts 0 and changes nothing.
int SizeFromSeed(RegionMask* mask, int x, int y, int z, float maxSize, float minSize, unsigned char marker,
                 VoxelStack& stack, std::ostream* log = &std::cout);
int SizeFromSeed(RegionMask* mask, int x, int y, int z, float maxSize, float minSize, unsigned char marker,
                 IndexStack& stack, std::ostream* log = &std::cout);

}  // namespace morphometry
