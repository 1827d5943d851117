#pragma once
// What the file an image was read from says beyond its grid: the voxel type
// it stored and, for a NIfTI file, its placement codes and units. The program
// holds grey images as floats; a save writes the source's own type again
// where the values fit it, and a NIfTI file's codes and units as they were.
// The choice of what a save writes is made here only.

#include <itkImage.h>
#include <itkImageIOBase.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>

enum class StoredType : unsigned char { Unknown, UInt8, Int8, UInt16, Int16, UInt32, Int32, Float32, Float64 };

struct SourceFacts {
  StoredType type = StoredType::Unknown;
  bool nifti = false;
  short qformCode = 0, sformCode = 0;
  unsigned char units = 0;  // xyzt_units: space in bits 0-2, time in bits 3-5
  // What the read has to say of the file's placement, for the output pane.
  std::string note;
};

// The stored type of a toolkit reader's component type (64-bit integers,
// which a float cannot hold exactly, count as unknown).
StoredType StoredTypeOf(itk::IOComponentEnum component);
// Its name as a person reads it ("unsigned 16-bit integers").
std::string StoredTypeText(StoredType type);

// Whether every value is a whole number in the range of `type` (NaN is not);
// a float type holds every value. Stops at the first value that fails.
bool ValuesFit(StoredType type, const float* values, std::size_t count);

// The type a grey image is written as: the source's when the values fit it;
// else signed 16 bits when they are whole numbers within -32767..32767; else
// 32-bit floats.
StoredType WrittenType(const SourceFacts& source, const float* values, std::size_t count);

// A voxel of the shown float volume as the integer or float type T it is
// written as. The values WrittenType lets through are whole and within T's
// range, but the float nearest the top of a 32-bit range lies just above it
// (2147483647 reads back as 2147483648.0f), and a plain cast of that is
// undefined: it is held to the range, which gives the file's own value back.
template <typename T>
T StoredValue(float v)
{
  if constexpr (std::is_integral_v<T>) {
    const double low = static_cast<double>(std::numeric_limits<T>::lowest());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::min(high, std::max(low, static_cast<double>(v))));
  } else {
    return static_cast<T>(v);
  }
}

// Rounds every value to the nearest whole number within the range of an
// integer `type` (what an interpolation of integer voxels gives back in
// their own type); leaves a float or unknown type as it is.
void RoundIntoType(StoredType type, itk::Image<float, 3>* image);
void RoundIntoType(StoredType type, itk::Image<float, 4>* image);

// A NIfTI header as the toolkit's writer makes it (`size` bytes, at least the
// 348 of its fixed part) with its qform and sform codes and its units set to
// the source's. Nothing is changed for a source that was no NIfTI file or
// bytes that are no such header. A writer that makes the header itself puts
// the codes in so, before the voxels follow.
void SetNiftiCodes(char* header, std::size_t size, const SourceFacts& source);

// After a NIfTI file was written: its qform and sform codes and its units set
// to the source's, leaving the rest as written. A gzipped file is written
// again through a temporary file beside it, a second pass through every
// voxel: a writer that makes its header sets the codes there (SetNiftiCodes)
// instead. Nothing is done for a source that was no NIfTI file or a file that
// is none. False, with the reason, when the file could not be changed.
bool KeepNiftiCodes(const std::string& path, const SourceFacts& source, std::string& error);
