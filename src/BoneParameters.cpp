/*
 * Takes two separate counts from a tissue mask. CountTissues only reads it, sorting each voxel by
 * value, while CountLacunae floods one region of value 6 after another with a temporary marker and
 * undoes that as its scan moves on. The mask therefore holds foreign values while CountLacunae
 * runs and must not be read or changed elsewhere meanwhile.
 */
#include "BoneParameters.h"

#include <itkImageRegionConstIterator.h>

#include <array>
#include <limits>

namespace morphometry {

TissueCounts CountTissues(const RegionMask* mask, int bone, int osteoid, int adipose)
{
  TissueCounts c;
  // Stands as the result for a null mask; the counted list replaces it otherwise.
  c.adipocytes.push_back({0, 0});
  if (mask == nullptr)
    return c;
  auto isTissue = [&](int v) { return v == bone || v == osteoid || v == adipose; };
  std::vector<int> counters(1, 0);
  itk::ImageRegionConstIterator<RegionMask> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const int v = it.Get();
    ++c.all;
    if (v == bone || v == osteoid)
      ++c.boneOrOsteoid;
    if (v == bone)
      ++c.bone;
    if (v == osteoid)
      ++c.osteoid;
    if (v == 0)
      ++c.zero;
    if (v == adipose)
      ++c.adipose;
    if (v >= kFirstAdipocyteValue && !isTissue(v)) {
      const auto k = static_cast<std::size_t>(v - kFirstAdipocyteValue);
      // Grows to the highest adipocyte met: values 9 and 12 give k = 0 and 3, so numbers 1 and 2
      // are listed with 0 voxels.
      if (k >= counters.size())
        counters.resize(k + 1, 0);
      ++counters[k];
    }
  }
  c.adipocytes.clear();
  for (std::size_t k = 0; k < counters.size(); ++k) {
    const int number = static_cast<int>(k);
    if (!isTissue(number + kFirstAdipocyteValue))
      c.adipocytes.push_back({number, counters[k]});
  }
  if (c.adipocytes.empty())
    c.adipocytes.push_back({0, 0});
  return c;
}

int CountLacunae(RegionMask* mask, VoxelStack& stack)
{
  if (mask == nullptr)
    return 0;
  const std::size_t n = mask->GetLargestPossibleRegion().GetNumberOfPixels();
  unsigned char* v = mask->GetBufferPointer();
  std::array<bool, 256> held{};
  // The whole mask is looked at first, because a marker value already in it would be turned into 6
  // by the scan below.
  for (std::size_t i = 0; i < n; ++i)
    held[v[i]] = true;
  int marker = -1;
  // Searches downwards and never takes 0: if the mask holds 255 and 254 but not 253, the marker is
  // 253.
  for (int candidate = 255; candidate > 0 && marker < 0; --candidate)
    if (!held[static_cast<std::size_t>(candidate)] && candidate != kLacunaValue)
      marker = candidate;
  if (marker < 0)
    return -1;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  int lacunae = 0;
  std::size_t i = 0;
  for (std::size_t z = 0; z < size[2]; ++z)
    for (std::size_t y = 0; y < size[1]; ++y)
      for (std::size_t x = 0; x < size[0]; ++x, ++i) {
        // The walk starts at a lacuna's first voxel in storage order, so the
        // scan meets every other voxel of it later and writes 6 back there.
        if (v[i] == kLacunaValue) {
          SizeFromSeed(mask, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z),
                       std::numeric_limits<float>::max(), 0.0f, static_cast<unsigned char>(marker), stack);
          ++lacunae;
        }
        // Deliberately no else branch: the seed voxel has just become the marker and is restored
        // in this same step. Restored voxels cannot join a later walk, since their whole region
        // was marked at once and touches no other 6 by a face.
        if (v[i] == marker)
          v[i] = kLacunaValue;
      }
  return lacunae;
}

}  // namespace morphometry
