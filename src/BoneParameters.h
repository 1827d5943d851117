#pragma once
// Voxel counts behind the three-dimensional bone parameters of a tissue
// mask: the tissue labels, the osteocyte lacunae (mask value 6) and the
// adipocytes (mask values 9 and up that are no tissue label, adipocyte k
// holding 9 + k).

#include "SeededRegion.h"

#include <cstdint>
#include <vector>

namespace morphometry {

constexpr unsigned char kLacunaValue = 6;
constexpr int kFirstAdipocyteValue = 9;

struct TissueCounts {
  std::int64_t all = 0;
  std::int64_t boneOrOsteoid = 0;
  std::int64_t bone = 0;
  std::int64_t osteoid = 0;
  std::int64_t zero = 0;
  std::int64_t adipose = 0;
  // Adipocyte k and its voxel count, for k from 0 up to the highest one
  // present, without the k whose value 9 + k is the bone, osteoid or adipose
  // label; a single adipocyte 0 of no voxel when the mask holds none.
  struct Adipocyte {
    int number;
    int voxels;
  };
  std::vector<Adipocyte> adipocytes;
};

// One pass over the mask; a voxel counts in every class it matches.
TissueCounts CountTissues(const RegionMask* mask, int bone, int osteoid, int adipose);

// Number of face-connected regions of value 6. Each is relabelled with a
// value the mask does not hold while it is counted and holds 6 again
// afterwards, so the mask ends as it started. -1 (and nothing changed) when
// every other value is in use and no marker is free.
int CountLacunae(RegionMask* mask, VoxelStack& stack);

}  // namespace morphometry
