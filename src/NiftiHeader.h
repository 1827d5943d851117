#pragma once
// The 348-byte header of a NIfTI-1 or Analyze file, read by the program
// itself (zlib reads plain and gzipped files alike), before or beside the
// toolkit's reader.

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

// A NIfTI-1 or Analyze header of a plain or gzipped file, in either byte
// order, told as the NIfTI library tells it: by the number of axes, which is
// 1 to 7 in the file's own order; the header size field is not insisted on.
// Its fields come out in this machine's order.
class NiftiHeader {
public:
  explicit NiftiHeader(const std::string& path)
  {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
      return;
    // A small buffer: the header is all that is wanted of what may be a large file.
    gzbuffer(file, 1024);
    const int got = gzread(file, bytes_, sizeof bytes_);
    gzclose(file);
    if (got != static_cast<int>(sizeof bytes_))
      return;
    auto axesIn = [this](bool swapped) {
      swapped_ = swapped;
      const int axes = Short(40);
      return axes >= 1 && axes <= 7;
    };
    read_ = axesIn(false) || axesIn(true);
  }
  // False when the file holds no such header (too short, or no byte order
  // gives 1 to 7 axes); the readers then decide what the file is.
  bool Read() const { return read_; }
  bool Swapped() const { return swapped_; }
  // A NIfTI-1 header ("n+1" in one file, "ni1" in a pair) rather than an
  // Analyze one, whose placement fields mean nothing.
  bool Nifti() const
  {
    return read_ && (std::memcmp(bytes_ + 344, "n+1", 4) == 0 || std::memcmp(bytes_ + 344, "ni1", 4) == 0);
  }
  int Byte(size_t at) const { return bytes_[at]; }
  // The header as the file stores it.
  const unsigned char* Bytes() const { return bytes_; }
  int Short(size_t at) const
  {
    int16_t value = 0;
    Field(at, 2, &value);
    return value;
  }
  float Float(size_t at) const
  {
    float value = 0;
    Field(at, 4, &value);
    return value;
  }
  // Where the voxels start (348 when it cannot be told) and how many bytes
  // of them the file stores, from its own dimensions and bits per voxel (0
  // when it cannot be told). The toolkit's reader reports a scaled file's
  // voxels as floats, twice or four times what the file holds, so its view
  // of the file cannot be used for the byte count.
  std::uint64_t VoxelOffset() const
  {
    const float offset = read_ ? Float(108) : 0;
    return std::isfinite(offset) && offset >= 348 && offset < 1e9f ? static_cast<std::uint64_t>(offset) : 348;
  }
  std::uint64_t StoredBytes() const
  {
    const int bits = read_ ? Short(72) : 0;
    if (bits <= 0 || bits % 8 != 0)
      return 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(bits / 8);
    for (size_t d = 1; d <= static_cast<size_t>(Short(40)); ++d) {
      const int n = Short(40 + 2 * d);
      if (n <= 0)
        return 0;
      bytes *= static_cast<std::uint64_t>(n);
    }
    return bytes;
  }

private:
  void Field(size_t at, size_t size, void* value) const
  {
    unsigned char b[4] = {};
    std::memcpy(b, bytes_ + at, size);
    if (swapped_)
      std::reverse(b, b + size);
    std::memcpy(value, b, size);
  }
  unsigned char bytes_[348] = {};
  bool read_ = false;
  bool swapped_ = false;
};
