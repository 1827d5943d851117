#pragma once
// Growth of a face-connected region through a D-dimensional buffer (x
// fastest), confined to a box of it. No image of the buffer's size is made:
// the caller's `take` both decides and records membership (by writing the
// voxel or a visit mark), so the only memory used is the queue of the
// growth front.

#include <array>
#include <cstddef>
#include <deque>

// Voxels are linear offsets into a buffer of `size`; the growth stays in the
// box [lo, hi] (inclusive). `take(offset)` returns whether the voxel joins
// and must make sure it returns false for it afterwards. The seed is offered
// to `take` like every other voxel. Returns the number of voxels taken.
template <unsigned D, typename Take>
std::size_t GrowFaceConnected(const std::array<long, D>& size, const std::array<long, D>& lo,
                              const std::array<long, D>& hi, std::size_t seed, Take take)
{
  std::array<std::size_t, D> stride{};
  stride[0] = 1;
  for (unsigned d = 1; d < D; ++d)
    stride[d] = stride[d - 1] * static_cast<std::size_t>(size[d - 1]);
  if (!take(seed))
    return 0;
  std::size_t taken = 1;
  std::deque<std::size_t> front{seed};
  while (!front.empty()) {
    const std::size_t q = front.front();
    front.pop_front();
    for (unsigned d = 0; d < D; ++d) {
      const long c = static_cast<long>((q / stride[d]) % static_cast<std::size_t>(size[d]));
      if (c > lo[d] && take(q - stride[d])) {
        ++taken;
        front.push_back(q - stride[d]);
      }
      if (c < hi[d] && take(q + stride[d])) {
        ++taken;
        front.push_back(q + stride[d]);
      }
    }
  }
  return taken;
}
