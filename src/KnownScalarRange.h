#pragma once
// A range of voxel values worked out beside the window, handed to VTK.
//
// VTK reads every value of an array for its range the first time it is asked
// (a view, the window-level reset, the thresholds) and keeps the range until
// the array is modified. Asked on the window's thread, that pass freezes the
// window on a large volume; asked on a worker, it would fill the cache that a
// view on the window's thread may fill at the same moment. So the range is
// found from the raw values on a worker and put into the cache here, on the
// window's thread, where VTK's own readers then find it.

#include <array>
#include <cstddef>

class vtkImageData;

// The range of the values of the point scalars of `data`, a single
// component of floats or of 8- or 16-bit integers, found as RangeOfNumbers
// finds it (VoxelPieces.h). False for other scalars, or no value a number.
// What it reads is taken from `data` when it is made, so the pass may run on
// a worker while `data` itself is left alone.
class ScalarRangePass {
public:
  explicit ScalarRangePass(vtkImageData* data);
  bool Applies() const { return values != nullptr; }
  bool operator()(std::array<float, 2>& range) const;

private:
  const void* values = nullptr;
  std::size_t count = 0;
  int type = 0;
};

// Puts `range` into the range cache of the point scalars of `data` (a single
// component): GetScalarRange gives it until the scalars are modified.
void NoteScalarRange(vtkImageData* data, const std::array<float, 2>& range);
