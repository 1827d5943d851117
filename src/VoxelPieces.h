#pragma once
// A pass over every voxel of a large volume, made on every core a few million
// voxels at a time so that the caller can let the window repaint between the
// pieces (a 1024^3 volume takes seconds even so).
#include <array>
#include <cstddef>
#include <functional>

// Voxels per piece and per block of a piece.
inline constexpr std::size_t kVoxelPiece = std::size_t{1} << 23;
inline constexpr std::size_t kVoxelBlock = std::size_t{1} << 16;

// Calls work(from, to) once for every block [from, to) of [0, voxels), blocks
// of a piece at the same time on the machine's cores, and betweenPieces (when
// set) after each piece. Blocks never overlap, so work may write its own
// voxels without a lock.
void ForVoxelPieces(std::size_t voxels, const std::function<void(std::size_t, std::size_t)>& work,
                    const std::function<void()>& betweenPieces = {});

// How many of the n values v lie strictly between lower and upper
// (lower < v < upper), counted on every core.
std::size_t CountStrictlyBetween(const float* values, std::size_t n, float lower, float upper);

// The smallest and the largest of the n values that are numbers, found on
// every core: a NaN (a voxel without a value) has no place in a range, as in
// VTK's own range of an array; infinities count. False, with `range` left as
// it was, when no value is a number. `betweenPieces` runs as ForVoxelPieces
// runs it.
bool RangeOfNumbers(const float* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces = {});
// The same of 8- or 16-bit integers (a scan kept in its stored type), as
// the floats they stand for; false only when n is 0.
bool RangeOfNumbers(const unsigned char* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces = {});
bool RangeOfNumbers(const signed char* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces = {});
bool RangeOfNumbers(const unsigned short* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces = {});
bool RangeOfNumbers(const short* values, std::size_t n, std::array<float, 2>& range,
                    const std::function<void()>& betweenPieces = {});

// The same range, {0, 0} when no value is a number.
std::array<float, 2> RangeOfValues(const float* values, std::size_t n,
                                   const std::function<void()>& betweenPieces = {});
