#pragma once
// Doubling the slices of a section stack without stored fields: every section
// written twice, and odd slices interpolated between a slice and the one
// above it along a displacement field registered between the two.

#include "DeformableUpsampling.h"

#include <functional>
#include <ostream>
#include <string>

// Output slices 2k and 2k + 1 get section k, slice 2n - 2 the last section.
// Refuses (false, `error` set) an output that is not nx x ny x at least 2n - 1.
bool UpsampleSimple(const UpsampleColourVolume* input, UpsampleColourVolume* output, std::string& error);

// Slice s becomes the channel mean (rounded down) of slice s and slice s + 1
// warped through `forward` (black where the warp leaves it), moved half-way
// along the field by the fixed-point inverse (10 iterations) of its half; the
// mean image's border colour fills what that move uncovers. `forward` is
// halved in place. Refuses a missing field, one smaller than the slice, or a
// slice without a slice above it.
bool InterpolateSlice(UpsampleColourVolume* stack, int s, DoubleField2D* forward, std::string& error);

// For i = 1, 3, 5, ... with i + 1 < n: prints "deforming <i + 1> onto <i>",
// calls `beforePair`, registers slice i + 1 onto slice i and, when that
// succeeded, prints "InterpolatingSlice <i>" and interpolates slice i. A pair
// whose registration or interpolation fails keeps its slice and is reported.
// Returns the number of slices that were not interpolated.
int UpsampleThroughPairs(int sliceCount, const std::function<bool(int fixed, int moving)>& registerPair,
                         const std::function<bool(int slice, std::string& error)>& interpolate, std::ostream& out,
                         const std::function<void()>& beforePair = {});

// The Catmull-Rom cubic through p[0..3]: p[1] at x = 0, p[2] at x = 1.
double cubicInterpolate(const double* p, double x);
