/*
 * Walks large voxel arrays in pieces run one after another, each split into blocks handled in
 * parallel, and builds a count and a minimum/maximum search on that walk. Both searches gather a
 * block's result in local variables and merge it into shared state once per block. The typed range
 * functions share one template, which compares everything as float.
 */
#include "VoxelPieces.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

void ForVoxelPieces(std::size_t voxels, const std::function<void(std::size_t, std::size_t)>& work,
                    const std::function<void()>& betweenPieces)
{
  const auto threads = itk::MultiThreaderBase::New();
  for (std::size_t start = 0; start < voxels; start += kVoxelPiece) {
    const std::size_t end = std::min(voxels, start + kVoxelPiece);
    // The block count rounds up so that a short tail gets its own block: 100000 voxels left give
    // (100000 + 65535) / 65536 = 2 blocks, of 65536 and 34464 voxels. The call returns once all of
    // them are done.
    threads->ParallelizeArray(
        0, (end - start + kVoxelBlock - 1) / kVoxelBlock,
        [&](itk::SizeValueType block) {
          const std::size_t from = start + block * kVoxelBlock;
          work(from, std::min(end, from + kVoxelBlock));
        },
        nullptr);
    // Runs on the calling thread while no block is being worked on, and after the last piece too.
    if (betweenPieces)
      betweenPieces();
  }
}

std::size_t CountStrictlyBetween(const float* values, std::size_t n, float lower, float upper)
{
  std::atomic<std::size_t> total{0};
  ForVoxelPieces(n, [&](std::size_t from, std::size_t to) {
    std::size_t count = 0;
    // A NaN value or bound fails the comparison, so it adds nothing.
    for (std::size_t i = from; i < to; ++i)
      count += lower < values[i] && values[i] < upper ? 1 : 0;
    total += count;
  });
  return total.load();
}

namespace {

template <typename T>
bool RangeOf(const T* values, std::size_t n, std::array<float, 2>& range, const std::function<void()>& betweenPieces)
{
  // Every comparison with a NaN is false, so a NaN moves neither bound, and
  // the range starts empty (lowest above highest) and stays so when no value
  // is a number; a value of either infinity leaves it not empty.
  std::array<float, 2> found{{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
  std::mutex merging;
  ForVoxelPieces(n, [&](std::size_t from, std::size_t to) {
    float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
    for (std::size_t i = from; i < to; ++i) {
      // Exact for the 8- and 16-bit types, since a float holds every integer up to 2^24.
      const float v = static_cast<float>(values[i]);
      lowest = v < lowest ? v : lowest;
      highest = v > highest ? v : highest;
    }
    const std::lock_guard<std::mutex> lock(merging);
    found[0] = std::min(found[0], lowest);
    found[1] = std::max(found[1], highest);
  }, betweenPieces);
  // Also the way out for n = 0, where no block ran and the bounds are still infinity and
  // -infinity.
  if (!(found[0] <= found[1]))
    return false;
  range = found;
  return true;
}

}  // namespace

bool RangeOfNumbers(const float* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces)
{
  return RangeOf(values, n, range, betweenPieces);
}

bool RangeOfNumbers(const unsigned char* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces)
{
  return RangeOf(values, n, range, betweenPieces);
}

bool RangeOfNumbers(const signed char* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces)
{
  return RangeOf(values, n, range, betweenPieces);
}

bool RangeOfNumbers(const unsigned short* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces)
{
  return RangeOf(values, n, range, betweenPieces);
}

bool RangeOfNumbers(const short* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces)
{
  return RangeOf(values, n, range, betweenPieces);
}

std::array<float, 2> RangeOfValues(const float* values, std::size_t n, const std::function<void()>& betweenPieces)
{
  // These zeros survive when the search fails, so its result needs no check.
  std::array<float, 2> range{{0.0f, 0.0f}};
  RangeOfNumbers(values, n, range, betweenPieces);
  return range;
}
