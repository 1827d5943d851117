#include "VoxelPieces.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <atomic>
#include <mutex>

void ForVoxelPieces(std::size_t voxels, const std::function<void(std::size_t, std::size_t)>& work,
                    const std::function<void()>& betweenPieces)
{
  const auto threads = itk::MultiThreaderBase::New();
  for (std::size_t start = 0; start < voxels; start += kVoxelPiece) {
    const std::size_t end = std::min(voxels, start + kVoxelPiece);
    threads->ParallelizeArray(
        0, (end - start + kVoxelBlock - 1) / kVoxelBlock,
        [&](itk::SizeValueType block) {
          const std::size_t from = start + block * kVoxelBlock;
          work(from, std::min(end, from + kVoxelBlock));
        },
        nullptr);
    if (betweenPieces)
      betweenPieces();
  }
}

std::size_t CountStrictlyBetween(const float* values, std::size_t n, float lower, float upper)
{
  std::atomic<std::size_t> total{0};
  ForVoxelPieces(n, [&](std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t i = from; i < to; ++i)
      count += lower < values[i] && values[i] < upper ? 1 : 0;
    total += count;
  });
  return total.load();
}

std::array<float, 2> RangeOfValues(const float* values, std::size_t n, const std::function<void()>& betweenPieces)
{
  if (n == 0)
    return {{0.0f, 0.0f}};
  std::array<float, 2> range{{values[0], values[0]}};
  std::mutex merging;
  ForVoxelPieces(n, [&](std::size_t from, std::size_t to) {
    const auto block = std::minmax_element(values + from, values + to);
    const std::lock_guard<std::mutex> lock(merging);
    range[0] = std::min(range[0], *block.first);
    range[1] = std::max(range[1], *block.second);
  }, betweenPieces);
  return range;
}
