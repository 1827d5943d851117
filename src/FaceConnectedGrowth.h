#pragma once
// Growth of a face-connected region through a D-dimensional buffer (x
// fastest), confined to a box of it. No image of the buffer's size is made:
// the caller's `take` both decides and records membership (by writing the
// voxel or a visit mark), so the only memory used is the list of runs still
// to be looked round.

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

// Voxels are linear offsets into a buffer of `size`; the growth stays in the
// box [lo, hi] (inclusive). `take(offset)` returns whether the voxel joins
// and must make sure it returns false for it afterwards. The seed is offered
// to `take` like every other voxel. Returns the number of voxels taken.
//
// The region is taken in runs along x: a run grows to both sides as far as
// `take` allows, then the rows beside it (one step along each other axis)
// are scanned over the run's span for voxels that start runs of their own.
// Every voxel is offered a few times at most and no coordinate is ever
// recovered from an offset by division.
//
// `stop()` is asked before each run is looked round; once it answers true the
// growth ends where it is, leaving the region taken so far.
//
// `skip(from, last)`, for a stretch of a row beside a run, answers the first
// offset in [from, last] that `take` might accept, or last + 1 when there is
// none. A caller that records visits in a bit map can answer for 64 voxels
// at once, where the rows beside a run are mostly taken already. Only those
// rows offer a voxel taken before (a run takes all it can at once), so when
// `skip` passes over every voxel taken, `take` never sees one again.
//
// At most `keepAtMost` runs wait to be looked round at once. A run found
// while that many wait is taken but never looked round, so the region may
// stop short of its end beside it; each such run is counted in `*dropped`,
// and a caller that bounds the list this way looks for the voxels beside the
// region itself and grows again from them.
template <unsigned D, typename Take, typename Stop, typename Skip>
std::size_t GrowFaceConnected(const std::array<long, D>& size, const std::array<long, D>& lo,
                              const std::array<long, D>& hi, std::size_t seed, Take take, Stop stop, Skip skip,
                              std::size_t keepAtMost = std::numeric_limits<std::size_t>::max(),
                              std::size_t* dropped = nullptr)
{
  static_assert(D >= 1, "a region needs at least one axis");
  std::array<std::size_t, D> stride{};
  stride[0] = 1;
  for (unsigned d = 1; d < D; ++d)
    stride[d] = stride[d - 1] * static_cast<std::size_t>(size[d - 1]);
  if (!take(seed))
    return 0;
  struct Run {
    std::array<long, D> at;  // at[0] is the run's first x
    long lastX;
    std::size_t first;  // offset of the first voxel
    // The run it was found from, one step along `fromAxis` (0: none) on the
    // side `fromSide`; that run's span [fromFirst, fromLast] of the row is
    // taken whole, so it need not be looked at again from here.
    unsigned fromAxis;
    int fromSide;
    long fromFirst, fromLast;
  };
  Run start;
  std::size_t rest = seed;
  for (unsigned d = 0; d < D; ++d) {
    start.at[d] = static_cast<long>(rest % static_cast<std::size_t>(size[d]));
    rest /= static_cast<std::size_t>(size[d]);
  }
  start.lastX = start.at[0];
  start.first = seed;
  start.fromAxis = 0;
  start.fromSide = 0;
  start.fromFirst = start.fromLast = 0;
  std::size_t taken = 1;
  // Widens a run of one taken voxel to both sides. The ends are counted in
  // locals: `take` writes memory the compiler cannot tell from the run's.
  auto widen = [&](Run& run) {
    std::size_t first = run.first, last = run.first;
    const std::size_t lowest = first - static_cast<std::size_t>(run.at[0] - lo[0]);
    const std::size_t highest = first + static_cast<std::size_t>(hi[0] - run.at[0]);
    while (first > lowest && take(first - 1))
      --first;
    while (last < highest && take(last + 1))
      ++last;
    taken += last - first;
    run.at[0] -= static_cast<long>(run.first - first);
    run.lastX = run.at[0] + static_cast<long>(last - first);
    run.first = first;
  };
  widen(start);
  std::vector<Run> pending{start};
  while (!pending.empty()) {
    if (stop())
      break;
    const Run run = pending.back();
    pending.pop_back();
    for (unsigned d = 1; d < D; ++d)
      for (int side = -1; side <= 1; side += 2) {
        const long c = run.at[d] + side;
        if (c < lo[d] || c > hi[d])
          continue;
        const std::size_t row = side < 0 ? run.first - stride[d] : run.first + stride[d];
        // The row's offset at x = 0, so that x and offsets convert by one addition.
        const std::size_t rowStart = row - static_cast<std::size_t>(run.at[0]);
        const std::size_t rowLast = rowStart + static_cast<std::size_t>(run.lastX);
        const bool back = d == run.fromAxis && side == run.fromSide;
        for (long x = run.at[0];; ++x) {
          x = static_cast<long>(skip(rowStart + static_cast<std::size_t>(x), rowLast) - rowStart);
          if (x > run.lastX)
            break;
          if (back && x >= run.fromFirst && x <= run.fromLast) {
            x = run.fromLast;
            continue;
          }
          const std::size_t o = rowStart + static_cast<std::size_t>(x);
          if (!take(o))
            continue;
          ++taken;
          Run next;
          next.at = run.at;
          next.at[d] = c;
          next.at[0] = x;
          next.lastX = x;
          next.first = o;
          next.fromAxis = d;
          next.fromSide = -side;
          next.fromFirst = run.at[0];
          next.fromLast = run.lastX;
          widen(next);
          x = next.lastX;
          if (pending.size() < keepAtMost)
            pending.push_back(next);
          else if (dropped != nullptr)
            ++*dropped;
        }
      }
  }
  return taken;
}

template <unsigned D, typename Take, typename Stop>
std::size_t GrowFaceConnected(const std::array<long, D>& size, const std::array<long, D>& lo,
                              const std::array<long, D>& hi, std::size_t seed, Take take, Stop stop)
{
  return GrowFaceConnected<D>(size, lo, hi, seed, take, stop, [](std::size_t from, std::size_t) { return from; });
}

template <unsigned D, typename Take>
std::size_t GrowFaceConnected(const std::array<long, D>& size, const std::array<long, D>& lo,
                              const std::array<long, D>& hi, std::size_t seed, Take take)
{
  return GrowFaceConnected<D>(size, lo, hi, seed, take, [] { return false; });
}
