// The pass over every voxel of a volume in pieces over every core.
#include "VoxelPieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Every voxel once, in blocks no longer than a block, with a call between
// pieces after each piece, whether or not the count divides into pieces.
TEST(VoxelPieces, EveryVoxelOnceAndACallAfterEachPiece)
{
  const struct {
    std::size_t voxels, pieces;
  } cases[] = {
      {0, 0},
      {1, 1},
      {kVoxelBlock - 1, 1},
      {kVoxelPiece, 1},
      {kVoxelPiece + 12345, 2},
      {2 * kVoxelPiece + kVoxelBlock + 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voxels);
    std::vector<std::uint8_t> visits(c.voxels, 0);
    std::atomic<std::size_t> longest{0}, calls{0};
    std::size_t pieces = 0, visitedWhenCalled = 0;
    ForVoxelPieces(
        c.voxels,
        [&](std::size_t from, std::size_t to) {
          ASSERT_LT(from, to);
          ASSERT_LE(to, c.voxels);
          std::size_t seen = longest.load();
          while (to - from > seen && !longest.compare_exchange_weak(seen, to - from)) {
          }
          for (std::size_t i = from; i < to; ++i)
            ++visits[i];
          ++calls;
        },
        [&] {
          ++pieces;
          // Every voxel of the pieces so far is done when the call comes.
          std::size_t done = 0;
          for (std::uint8_t v : visits)
            done += v;
          visitedWhenCalled = done;
          EXPECT_EQ(done, std::min(c.voxels, pieces * kVoxelPiece));
        });
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_LE(longest.load(), kVoxelBlock);
    std::size_t once = 0;
    for (std::uint8_t v : visits)
      once += v == 1 ? 1 : 0;
    EXPECT_EQ(once, c.voxels);
    EXPECT_EQ(visitedWhenCalled, c.voxels);
    // Blocks of a piece: ceil of the piece over a block, piece by piece.
    std::size_t blocks = 0;
    for (std::size_t start = 0; start < c.voxels; start += kVoxelPiece)
      blocks += (std::min(c.voxels - start, kVoxelPiece) + kVoxelBlock - 1) / kVoxelBlock;
    EXPECT_EQ(calls.load(), blocks);
  }
}

// The count strictly between two bounds and the range, against a plain loop
// over the same values: bounds held by voxels themselves (which do not
// count), and the extremes in the last voxel of a later piece or in the first.
TEST(VoxelPieces, CountBetweenAndRangeAgreeWithAPlainLoop)
{
  const std::size_t voxels = kVoxelPiece + 3 * kVoxelBlock + 17;
  std::vector<float> values(voxels);
  for (std::size_t i = 0; i < voxels; ++i)
    values[i] = static_cast<float>((i * 7919) % 1000) - 300.0f;  // -300 to 699, each bound many times
  const struct {
    const char* what;
    std::size_t lowest, highest;  // where the extremes are put
  } places[] = {{"extremes at the end", voxels - 2, voxels - 1}, {"extremes at the start", 1, 0},
                {"extremes in the second piece", kVoxelPiece + 5, kVoxelPiece + kVoxelBlock}};
  const struct {
    float lower, upper;
  } bounds[] = {{-300.0f, 699.0f}, {0.0f, 1.0f}, {10.5f, 10.75f}, {100.0f, 50.0f}, {-1e9f, 1e9f}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.what);
    std::vector<float> v = values;
    v[place.lowest] = -12345.5f;
    v[place.highest] = 98765.25f;
    float lowest = v[0], highest = v[0];
    for (float x : v) {
      lowest = std::min(lowest, x);
      highest = std::max(highest, x);
    }
    const auto range = RangeOfValues(v.data(), v.size());
    EXPECT_EQ(range[0], lowest);
    EXPECT_EQ(range[1], highest);
    for (const auto& b : bounds) {
      std::size_t expected = 0;
      for (float x : v)
        expected += b.lower < x && x < b.upper ? 1 : 0;
      EXPECT_EQ(CountStrictlyBetween(v.data(), v.size(), b.lower, b.upper), expected) << b.lower << " " << b.upper;
    }
  }
  const auto none = RangeOfValues(values.data(), 0);
  EXPECT_EQ(none[0], 0.0f);
  EXPECT_EQ(none[1], 0.0f);
  EXPECT_EQ(CountStrictlyBetween(values.data(), 0, -1e9f, 1e9f), 0u);
}

// A voxel without a value (NaN) takes no part in the range, wherever it lies:
// first of all (where a range seeded from the first value went wrong), beside
// the extremes, filling a whole block of a later piece, or everywhere, when
// there is no range; infinities are values. The reference is a plain loop
// that skips NaN.
TEST(VoxelPieces, RangeSkipsVoxelsWithoutAValue)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::size_t voxels = kVoxelPiece + 2 * kVoxelBlock + 5;
  std::vector<float> values(voxels);
  for (std::size_t i = 0; i < voxels; ++i)
    values[i] = static_cast<float>((i * 104729) % 2001) * 0.25f - 200.0f;  // -200 to 300.0
  const struct {
    const char* what;
    std::vector<std::pair<std::size_t, float>> set;  // voxel, value
    bool allNaN;
  } cases[] = {
      {"NaN first, extremes after it", {{0, nan}, {1, -999.5f}, {voxels - 1, 777.25f}}, false},
      {"NaN around the extremes", {{10, nan}, {11, -999.5f}, {12, nan}, {kVoxelPiece + 1, 777.25f}}, false},
      {"NaN first and last", {{0, nan}, {voxels - 1, nan}}, false},
      {"infinities count", {{0, nan}, {5, -inf}, {kVoxelPiece + 3, inf}}, false},
      {"only NaN", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> v = values;
    if (c.allNaN)
      std::fill(v.begin(), v.end(), nan);
    for (const auto& [at, value] : c.set)
      v[at] = value;
    // A whole block of NaN in the second piece.
    std::fill(v.begin() + kVoxelPiece + kVoxelBlock, v.begin() + kVoxelPiece + 2 * kVoxelBlock, nan);
    bool any = false;
    float lowest = 0, highest = 0;
    for (float x : v) {
      if (std::isnan(x))
        continue;
      lowest = any ? std::min(lowest, x) : x;
      highest = any ? std::max(highest, x) : x;
      any = true;
    }
    std::array<float, 2> range{{-1.0f, -2.0f}};
    ASSERT_EQ(RangeOfNumbers(v.data(), v.size(), range), any);
    if (any) {
      EXPECT_EQ(range[0], lowest);
      EXPECT_EQ(range[1], highest);
    } else {
      EXPECT_EQ(range[0], -1.0f) << "the range is left as it was";
      EXPECT_EQ(range[1], -2.0f);
    }
    const auto orZero = RangeOfValues(v.data(), v.size());
    EXPECT_EQ(orZero[0], any ? lowest : 0.0f);
    EXPECT_EQ(orZero[1], any ? highest : 0.0f);
  }
}

}  // namespace
