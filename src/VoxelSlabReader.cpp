#include "VoxelSlabReader.h"

#include "DataLoader.h"
#include "ImageFileChecks.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

bool EndsWith(const std::string& name, const char* tail)
{
  const std::string t(tail);
  return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
}

unsigned BytesOf(itk::IOComponentEnum component)
{
  using C = itk::IOComponentEnum;
  switch (component) {
  case C::UCHAR:
  case C::CHAR: return 1;
  case C::USHORT:
  case C::SHORT: return 2;
  case C::UINT:
  case C::INT:
  case C::FLOAT: return 4;
  case C::ULONGLONG:
  case C::LONGLONG:
  case C::DOUBLE: return 8;
  default: return 0;
  }
}

// Runs put(typed pointer) with the stored bytes seen as their component type.
template <typename Put>
void AsComponents(itk::IOComponentEnum component, const void* bytes, Put put)
{
  using C = itk::IOComponentEnum;
  switch (component) {
  case C::UCHAR: put(static_cast<const std::uint8_t*>(bytes)); break;
  case C::CHAR: put(static_cast<const std::int8_t*>(bytes)); break;
  case C::USHORT: put(static_cast<const std::uint16_t*>(bytes)); break;
  case C::SHORT: put(static_cast<const std::int16_t*>(bytes)); break;
  case C::UINT: put(static_cast<const std::uint32_t*>(bytes)); break;
  case C::INT: put(static_cast<const std::int32_t*>(bytes)); break;
  case C::FLOAT: put(static_cast<const float*>(bytes)); break;
  case C::ULONGLONG: put(static_cast<const std::uint64_t*>(bytes)); break;
  case C::LONGLONG: put(static_cast<const std::int64_t*>(bytes)); break;
  case C::DOUBLE: put(static_cast<const double*>(bytes)); break;
  default: throw std::runtime_error("The file's voxel type cannot be read in slabs");
  }
}

struct GzCloser {
  void operator()(gzFile_s* file) const { gzclose(file); }
};

// Why a read that came short stopped, in words.
std::string ShortReadReason(gzFile file, const std::string& path, const ImageFileInfo& info)
{
  int code = Z_OK;
  gzerror(file, &code);
  if (code == Z_DATA_ERROR)
    return "The file's compressed data are damaged.";
  const std::string reason = CutShortReason(path, info, true);
  return reason.empty() ? "The file is cut short: its voxels end before the header's promise." : reason;
}

}  // namespace

bool VoxelsReadableInSlabs(const std::string& path, const ImageFileInfo& info, itk::IOComponentEnum component)
{
  const std::string name = LowerCaseBytes(path);
  if (!(EndsWith(name, ".nii") || EndsWith(name, ".nii.gz")))
    return false;
  if (info.dimensions != 3 || info.components != 1 || info.pixel != PixelKind::Scalar || info.sizes.size() != 3)
    return false;
  const unsigned bytes = BytesOf(component);
  if (bytes == 0 || bytes != info.componentSize)
    return false;
  const VoxelStore store = VoxelStoreOf(path, info);
  return store.kind == VoxelStore::Voxels && store.asStored && store.voxels == ImageByteCount(info);
}

void ReadVoxelSlabs(const std::string& path, const ImageFileInfo& info, itk::IOComponentEnum component,
                    const std::array<size_t, 3>& size, const OrientationPlan& plan, float* out,
                    std::uint64_t slabBytes)
{
  const VoxelStore store = VoxelStoreOf(path, info);
  const size_t planeBytes = size[0] * size[1] * BytesOf(component);
  if (planeBytes == 0 || size[2] == 0)
    return;
  // A slab of whole planes, small enough for one call of the stream.
  const size_t most = std::numeric_limits<int>::max() / planeBytes;
  const size_t planesPerSlab = std::max<size_t>(1, std::min<size_t>(most, slabBytes / planeBytes));
  // The stream reads plain files as they are, and gzipped ones inflated.
  std::unique_ptr<gzFile_s, GzCloser> file(gzopen(store.dataPath.c_str(), "rb"));
  if (!file)
    throw std::runtime_error("Cannot open " + store.dataPath);
  gzbuffer(file.get(), 1u << 20);
  if (store.offset > 0 &&
      gzseek(file.get(), static_cast<z_off_t>(store.offset), SEEK_SET) != static_cast<z_off_t>(store.offset))
    throw std::runtime_error(ShortReadReason(file.get(), path, info));
  // One slab is put in place on other threads while the next one is read.
  std::vector<char> slabs[2];
  std::future<void> putting;
  const auto finishPutting = [&] {
    if (putting.valid())
      putting.get();
  };
  try {
    for (size_t first = 0, k = 0; first < size[2]; first += planesPerSlab, ++k) {
      const size_t planes = std::min(planesPerSlab, size[2] - first);
      std::vector<char>& slab = slabs[k % 2];
      slab.resize(planes * planeBytes);
      const unsigned wanted = static_cast<unsigned>(slab.size());
      const int got = gzread(file.get(), slab.data(), wanted);
      if (got < 0 || static_cast<unsigned>(got) != wanted) {
        finishPutting();
        throw std::runtime_error(ShortReadReason(file.get(), path, info));
      }
      finishPutting();
      putting = std::async(std::launch::async, [&, first, planes, data = slab.data()] {
        AsComponents(component, data, [&](const auto* typed) { PutPlanesInPlace(typed, size, first, planes, out, plan); });
      });
    }
    finishPutting();
  } catch (...) {
    if (putting.valid())
      putting.wait();
    throw;
  }
  // What follows the voxels is read to the stream's end, so that the gzip
  // trailer's check sum is compared with what was inflated.
  std::vector<char> rest(1u << 16);
  for (;;) {
    const int got = gzread(file.get(), rest.data(), static_cast<unsigned>(rest.size()));
    if (got > 0)
      continue;
    int code = Z_OK;
    gzerror(file.get(), &code);
    if (got < 0 && code == Z_DATA_ERROR)
      throw std::runtime_error("The file's compressed data are damaged.");
    break;
  }
}
