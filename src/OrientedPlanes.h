#pragma once
// The voxel walks of orientation correction (Orientation.h) plane by plane:
// a volume turned onto the identity direction as its planes are read, or
// taken back into its file's grid a slab of planes at a time as it is
// written, without a whole second copy.

#include "Orientation.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

// The size of the volume `plan` makes of one of `inSize`.
inline std::array<size_t, 3> CorrectedSizeOf(const std::array<size_t, 3>& inSize, const OrientationPlan& plan)
{
  return {{inSize[plan.order[0]], inSize[plan.order[1]], inSize[plan.order[2]]}};
}

// Where input voxel (i0, i1, i2) of a volume of `inSize` lands in the result
// of `plan`: at start + i0 step[0] + i1 step[1] + i2 step[2].
struct PlanSteps {
  std::array<ptrdiff_t, 3> step{};
  ptrdiff_t start = 0;
};
inline PlanSteps StepsOf(const std::array<size_t, 3>& inSize, const OrientationPlan& plan)
{
  const std::array<size_t, 3> outSize = CorrectedSizeOf(inSize, plan);
  const std::array<ptrdiff_t, 3> outStride{
      {1, static_cast<ptrdiff_t>(outSize[0]), static_cast<ptrdiff_t>(outSize[0] * outSize[1])}};
  PlanSteps s;
  for (unsigned r = 0; r < 3; ++r) {
    s.step[plan.order[r]] = plan.flip[r] ? -outStride[r] : outStride[r];
    if (plan.flip[r])
      s.start += outStride[r] * static_cast<ptrdiff_t>(outSize[r] - 1);
  }
  return s;
}

// Runs row(i1, i2, first result voxel, step) for every row of input planes
// [firstPlane, firstPlane + planes), the planes shared out among threads:
// distinct input planes meet distinct result voxels.
template <typename Row>
void ForRowsOfPlanes(const std::array<size_t, 3>& inSize, size_t firstPlane, size_t planes,
                     const OrientationPlan& plan, Row row)
{
  const PlanSteps s = StepsOf(inSize, plan);
  const size_t n1 = inSize[1];
  auto plane = [&](itk::SizeValueType k) {
    const size_t i2 = firstPlane + k;
    const ptrdiff_t base = s.start + static_cast<ptrdiff_t>(i2) * s.step[2];
    for (size_t i1 = 0; i1 < n1; ++i1)
      row(i1, k, base + static_cast<ptrdiff_t>(i1) * s.step[1], s.step[0]);
  };
  if (planes > 0 && inSize[0] > 0 && n1 > 0)
    itk::MultiThreaderBase::New()->ParallelizeArray(0, planes, plane, nullptr);
}

// Puts input planes [firstPlane, firstPlane + planes) of a volume of `inSize`,
// held at `in` from the first of those planes on, into their places in `out`,
// the whole result volume of `plan` (result axis r runs along input axis
// order[r], backwards where flip[r]), each value converted by static_cast as
// the toolkit's readers convert pixels. A volume can so be put slab by slab
// as it is read.
template <typename In, typename Out>
void PutPlanesInPlace(const In* in, const std::array<size_t, 3>& inSize, size_t firstPlane, size_t planes, Out* out,
                      const OrientationPlan& plan)
{
  const size_t n0 = inSize[0], n1 = inSize[1];
  ForRowsOfPlanes(inSize, firstPlane, planes, plan, [&](size_t i1, size_t k, ptrdiff_t at, ptrdiff_t step) {
    const In* source = in + (k * n1 + i1) * n0;
    Out* o = out + at;
    if (step == 1) {
      for (size_t i0 = 0; i0 < n0; ++i0)
        o[i0] = static_cast<Out>(source[i0]);
    } else {
      for (size_t i0 = 0; i0 < n0; ++i0, o += step)
        *o = static_cast<Out>(source[i0]);
    }
  });
}

// The same for the one input plane `i2`, held at `in`, on the calling thread
// alone: for readers that read their planes on threads of their own.
template <typename In, typename Out>
void PutPlaneInPlace(const In* in, const std::array<size_t, 3>& inSize, size_t i2, Out* out,
                     const OrientationPlan& plan)
{
  const PlanSteps s = StepsOf(inSize, plan);
  const size_t n0 = inSize[0], n1 = inSize[1];
  const ptrdiff_t base = s.start + static_cast<ptrdiff_t>(i2) * s.step[2];
  for (size_t i1 = 0; i1 < n1; ++i1) {
    const In* source = in + i1 * n0;
    Out* o = out + base + static_cast<ptrdiff_t>(i1) * s.step[1];
    for (size_t i0 = 0; i0 < n0; ++i0, o += s.step[0])
      *o = static_cast<Out>(source[i0]);
  }
}

// The other way: fills `slab` with input planes [firstPlane, firstPlane +
// planes) of a volume of `inSize`, taking each voxel from its place in
// `corrected`, the whole result volume of `plan`, each converted by
// `convert`. A volume shown on the identity direction so goes back into its
// file's grid slab by slab.
template <typename In, typename Out, typename Convert>
void TakePlanesFromPlace(const In* corrected, const std::array<size_t, 3>& inSize, size_t firstPlane, size_t planes,
                         Out* slab, const OrientationPlan& plan, Convert convert)
{
  const size_t n0 = inSize[0], n1 = inSize[1];
  ForRowsOfPlanes(inSize, firstPlane, planes, plan, [&](size_t i1, size_t k, ptrdiff_t at, ptrdiff_t step) {
    Out* o = slab + (k * n1 + i1) * n0;
    const In* source = corrected + at;
    if (step == 1) {
      for (size_t i0 = 0; i0 < n0; ++i0)
        o[i0] = convert(source[i0]);
    } else {
      for (size_t i0 = 0; i0 < n0; ++i0, source += step)
        o[i0] = convert(*source);
    }
  });
}

// Transposes in place a matrix of `rows` x `columns` blocks of `block` values
// each, stored row after row: block (i, j) goes to (j, i) of the transposed
// one. Each cycle of the moves is followed with one block held aside and a
// mark for each block moved.
template <typename T>
void TransposeBlocksInPlace(T* values, size_t block, size_t rows, size_t columns)
{
  const size_t count = rows * columns;
  if (rows <= 1 || columns <= 1 || block == 0)
    return;
  // Block p = i columns + j goes to j rows + i, which is p rows modulo count - 1
  // (the last block stays where it is).
  std::vector<bool> moved(count, false);
  std::vector<T> held(block);
  for (size_t start = 1; start + 1 < count; ++start) {
    if (moved[start])
      continue;
    std::copy(values + start * block, values + (start + 1) * block, held.begin());
    size_t p = start;
    do {
      // The block held goes to its place, and the block there is held next.
      const size_t to = static_cast<size_t>((static_cast<unsigned __int128>(p) * rows) % (count - 1));
      std::swap_ranges(held.begin(), held.end(), values + to * block);
      moved[to] = true;
      p = to;
    } while (p != start);
  }
}
