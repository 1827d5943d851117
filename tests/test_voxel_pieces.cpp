// The pass over every voxel of a volume in pieces over every core.
#include "VoxelPieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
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

}  // namespace
