#pragma once
// What the program and the reader process say to each other about image
// files: the names of the read jobs, how the pixels lie in the shared block,
// and what a probe found that its read need not find again.

#include "DataLoader.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <type_traits>

// What tells one state of a file from another: a file replaced, written or
// touched between two looks at it shows another identity.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const FileIdentity& o) const
  {
    return device == o.device && inode == o.inode && size == o.size && modified == o.modified && changed == o.changed;
  }
};

// How long a file must have been left unchanged before its probe for the
// probe to travel to its read: far more than a tick of the file system's clock.
constexpr std::int64_t kFileAtRestNanoseconds = 100000000;

inline bool IdentityOf(const std::string& path, FileIdentity& identity)
{
  struct stat held {};
  if (::stat(path.c_str(), &held) != 0 || !S_ISREG(held.st_mode))
    return false;
  identity.device = held.st_dev;
  identity.inode = held.st_ino;
  identity.size = static_cast<std::uint64_t>(held.st_size);
  identity.modified = std::int64_t(held.st_mtim.tv_sec) * 1000000000 + held.st_mtim.tv_nsec;
  identity.changed = std::int64_t(held.st_ctim.tv_sec) * 1000000000 + held.st_ctim.tv_nsec;
  return true;
}

// What a probe found of a file that passed it, which its read need not find
// again while the file stays as it was: the file's identity then, and the
// toolkit's reader that took it.
struct ProbedFile {
  FileIdentity identity;
  std::string reader;
};

template <typename TImage>
std::string ImageJobName()
{
  using PixelType = typename TImage::PixelType;
  static_assert(std::is_same<PixelType, float>::value || std::is_same<PixelType, double>::value ||
                    std::is_same<PixelType, unsigned char>::value || std::is_same<PixelType, short>::value ||
                    std::is_same<PixelType, signed char>::value ||
                    std::is_same<PixelType, unsigned short>::value ||
                    std::is_same<PixelType, itk::Vector<float, 2>>::value ||
                    std::is_same<PixelType, itk::Vector<double, 2>>::value ||
                    std::is_same<PixelType, itk::RGBPixel<unsigned char>>::value,
                "every pixel type of the reader has a job name of its own");
  const char* pixel = std::is_same<PixelType, float>::value                    ? "float"
                      : std::is_same<PixelType, double>::value                 ? "double"
                      : std::is_same<PixelType, unsigned char>::value          ? "uchar"
                      : std::is_same<PixelType, short>::value                  ? "short"
                      : std::is_same<PixelType, signed char>::value            ? "schar"
                      : std::is_same<PixelType, unsigned short>::value         ? "ushort"
                      : std::is_same<PixelType, itk::Vector<float, 2>>::value  ? "vector"
                      : std::is_same<PixelType, itk::Vector<double, 2>>::value ? "dvector"
                                                                               : "rgb";
  return std::string("image-") + pixel + "-" + std::to_string(TImage::ImageDimension);
}

// How the pixels lie in the block: as the caller asked, or as the file's
// 16-bit integers for a float volume (half the bytes to hand over; the caller
// converts them as the toolkit's reader would).
// A float volume may also come as floats already on the identity direction
// (the geometry sent stays the file's, from which the caller knows the grid).
enum : char { kPixelsAsAsked = 'A', kPixelsAsShort = 'S', kPixelsOnIdentity = 'I' };

// The job that reads a float volume onto the identity direction: slab by
// slab where the file allows, else as the float volume job does.
const char* const kVolumeOnIdentityJob = "image-float-3-identity";

const char* const kColourPictureJob = "colour-picture";
