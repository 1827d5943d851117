#pragma once
// Visit marks of a region growing through a large buffer, a bit a voxel,
// made only where the region goes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One bit per voxel of the stretch of a buffer from `first` to `last`
// (linear offsets). The bits are kept in blocks made on the first mark in
// them, so a region costs the blocks it passes through, however large the
// box it may grow in.
class VisitMarks {
public:
  VisitMarks(std::size_t first, std::size_t last) : first_(first), blocks_((last - first) / kBlockBits + 1) {}
  void Mark(std::size_t offset)
  {
    const std::size_t i = offset - first_;
    std::unique_ptr<std::uint64_t[]>& block = blocks_[i / kBlockBits];
    if (!block)
      block.reset(new std::uint64_t[kBlockBits / 64]());
    block[i % kBlockBits / 64] |= std::uint64_t{1} << (i % 64);
  }
  bool IsMarked(std::size_t offset) const
  {
    const std::size_t i = offset - first_;
    const std::uint64_t* block = blocks_[i / kBlockBits].get();
    return block != nullptr && (block[i % kBlockBits / 64] >> (i % 64) & 1) != 0;
  }
  // The first offset in [from, last] not marked, or last + 1.
  std::size_t FirstUnmarked(std::size_t from, std::size_t last) const
  {
    std::size_t i = from - first_;
    const std::size_t end = last - first_ + 1;
    while (i < end) {
      const std::uint64_t* block = blocks_[i / kBlockBits].get();
      if (block == nullptr)
        return first_ + i;
      // The free bits of i's word from i on.
      const std::uint64_t free = ~block[i % kBlockBits / 64] & (~std::uint64_t{0} << (i % 64));
      if (free != 0)
        return first_ + std::min(end, i - i % 64 + static_cast<std::size_t>(__builtin_ctzll(free)));
      i += 64 - i % 64;
    }
    return first_ + end;
  }
  // Calls visit(first, count) for each stretch of consecutive marked offsets
  // within one word, in increasing order.
  template <typename Visit>
  void ForEachStretch(Visit visit) const
  {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::uint64_t* block = blocks_[b].get();
      if (block == nullptr)
        continue;
      for (std::size_t w = 0; w < kBlockBits / 64; ++w) {
        const std::size_t base = first_ + b * kBlockBits + w * 64;
        std::uint64_t word = block[w];
        while (word != 0) {
          const unsigned start = static_cast<unsigned>(__builtin_ctzll(word));
          const std::uint64_t shifted = word >> start;
          const unsigned count = ~shifted == 0 ? 64 - start : static_cast<unsigned>(__builtin_ctzll(~shifted));
          visit(base + start, count);
          word = count + start == 64 ? 0 : word & (~std::uint64_t{0} << (start + count));
        }
      }
    }
  }

private:
  // 32 KiB of marks per block, as many voxels as a slice of 512 x 512.
  static constexpr std::size_t kBlockBits = std::size_t{1} << 18;
  std::size_t first_;
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
};
