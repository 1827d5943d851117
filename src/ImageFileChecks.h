#pragma once
// The program's own looks at an image file around the toolkit's read of it:
// whether the voxels its header promises are in the file, told by the file's
// size or by its compressed stream.

#include "FileDispatch.h"

#include <cstdint>
#include <string>

// Where the voxels a header promises are stored, as far as the file alone
// tells: in `dataPath` from `offset` on, `voxels` bytes of them, plain or in
// a compressed stream. A stream that starts at 0 holds the header as well
// (a gzipped NIfTI file).
struct VoxelStore {
  enum Kind {
    Unknown,       // the file alone cannot tell
    WholeStream,   // a gzipped file of another format: only its stream's end can be checked
    Voxels,        // as described
  } kind = Unknown;
  std::string dataPath;
  std::uint64_t offset = 0;
  std::uint64_t voxels = 0;
  bool compressed = false;
  std::uint64_t streamStart = 0;
  // NIfTI or Analyze voxels in this machine's byte order with no scaling:
  // read at their own type, the toolkit's pixels are the stored bytes.
  bool asStored = false;
  // The voxels are the values themselves, one after another as binary
  // numbers of the header's type without scaling: in this machine's byte
  // order, or in the other one where `swapped`.
  bool rawValues = false;
  bool swapped = false;
};

VoxelStore VoxelStoreOf(const std::string& path, const ImageFileInfo& info);
// The file apart from `path` that holds its voxels: the image file of a
// header and image pair, the one data file a MetaImage or NRRD header names; empty
// when they lie in the file itself or in no one file.
std::string VoxelFileBeside(const std::string& path);

// Whether the gzip stream of `store` gives exactly its header bytes (when it
// holds them) and then the `bytes` at `pixels`, told by the stream's trailer:
// its check sum and length. That is the check a whole inflate makes, for the
// price of a check sum over bytes already in memory. False when the stream
// is not one gzip member ending the file, or when anything disagrees.
bool GzipStreamGivesExactly(const VoxelStore& store, const void* pixels, std::uint64_t bytes);
