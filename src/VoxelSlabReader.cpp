#include "VoxelSlabReader.h"

#include "DataLoader.h"
#include "ImageFileChecks.h"

#include <itkByteSwapper.h>
#include <itkMetaImageIO.h>
#include <itkVTKImageIO.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// Each of the `count` values of `bytes` bytes at `data` in the other byte order.
void SwapEach(char* data, size_t count, unsigned bytes)
{
  for (char* v = data; v < data + count * bytes; v += bytes)
    std::reverse(v, v + bytes);
}

// The stored voxels of a file as one run of bytes: read as they lie, or
// inflated from one gzip or zlib stream (gzip members that follow one
// another count as one stream, as the readers take them).
class StoredStream {
public:
  explicit StoredStream(const VoxelStore& store) : path_(store.dataPath), compressed_(store.compressed)
  {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
      throw std::runtime_error("Cannot open " + path_ + ": " + std::strerror(errno));
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!compressed_) {
      at_ = store.offset;
      return;
    }
    at_ = store.streamStart;
    if (inflateInit2(&z_, 15 + 32) != Z_OK)  // zlib or gzip header, told apart by the library
      throw std::runtime_error("Not enough memory to inflate the file's voxels");
    inflating_ = true;
    input_.resize(1u << 20);
    // A stream that holds the header as well (a gzipped NIfTI file) gives it first.
    std::vector<char> header(1u << 16);
    for (std::uint64_t skip = store.offset > store.streamStart ? store.offset - store.streamStart : 0; skip > 0;) {
      const size_t part = static_cast<size_t>(std::min<std::uint64_t>(skip, header.size()));
      if (Inflate(header.data(), part) != part)
        break;  // the read that follows finds the stream short
      skip -= part;
    }
  }
  ~StoredStream()
  {
    if (inflating_)
      inflateEnd(&z_);
    ::close(fd_);
  }
  StoredStream(const StoredStream&) = delete;
  StoredStream& operator=(const StoredStream&) = delete;

  // Fills `to` with the next `size` bytes; false when the stream gives fewer.
  bool Read(char* to, size_t size)
  {
    if (!compressed_)
      return ReadFile(to, size) == size;
    return Inflate(to, size) == size;
  }
  bool Damaged() const { return damaged_; }
  // Inflates what follows the voxels to the stream's end, so that the
  // stream's check sum is compared with all it gave; false when it is
  // damaged. A file that ends before the stream's end is taken, as the
  // check of the whole stream takes it once all the voxels are there.
  bool RestIntact()
  {
    if (!compressed_)
      return true;
    std::vector<char> rest(1u << 16);
    while (!ended_ && !damaged_ && Inflate(rest.data(), rest.size()) == rest.size()) {
    }
    return !damaged_;
  }

private:
  // Up to `size` bytes of the file from where the stream stands; fewer where it ends.
  size_t ReadFile(char* to, size_t size)
  {
    size_t done = 0;
    while (done < size) {
      const ssize_t got = ::pread(fd_, to + done, size - done, static_cast<off_t>(at_));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        throw std::runtime_error("Cannot read " + path_ + ": " + std::strerror(errno));
      if (got == 0)
        break;
      done += static_cast<size_t>(got);
      at_ += static_cast<std::uint64_t>(got);
    }
    return done;
  }
  // More of the file after the compressed bytes not yet taken; false when it has no more.
  bool Refill()
  {
    const size_t kept = z_.avail_in;
    if (kept > 0)
      std::memmove(input_.data(), z_.next_in, kept);
    const size_t got = ReadFile(reinterpret_cast<char*>(input_.data()) + kept, input_.size() - kept);
    z_.next_in = input_.data();
    z_.avail_in = static_cast<uInt>(kept + got);
    return got > 0;
  }
  // Up to `size` inflated bytes into `to`; fewer where the stream or the file ends, or the data are damaged.
  size_t Inflate(char* to, size_t size)
  {
    size_t given = 0;
    while (given < size && !ended_ && !damaged_) {
      if (z_.avail_in == 0 && !Refill())
        break;  // the file ends inside the stream
      const size_t wanted = std::min<size_t>(size - given, size_t(1) << 30);
      z_.next_out = reinterpret_cast<Bytef*>(to + given);
      z_.avail_out = static_cast<uInt>(wanted);
      const int status = inflate(&z_, Z_NO_FLUSH);
      given += wanted - z_.avail_out;
      if (status == Z_STREAM_END) {
        // Another gzip member may follow.
        if (z_.avail_in < 2)
          Refill();
        if (z_.avail_in >= 2 && z_.next_in[0] == 0x1f && z_.next_in[1] == 0x8b && inflateReset(&z_) == Z_OK)
          continue;
        ended_ = true;
      } else if (status != Z_OK && !(status == Z_BUF_ERROR && z_.avail_in == 0)) {
        damaged_ = true;
      }
    }
    return given;
  }

  std::string path_;
  bool compressed_;
  int fd_ = -1;
  std::uint64_t at_ = 0;
  z_stream z_{};
  bool inflating_ = false;
  std::vector<unsigned char> input_;
  bool ended_ = false, damaged_ = false;
};

// Why a read that came short stopped, in words.
std::string ShortReadReason(const StoredStream& stream, const std::string& path, const ImageFileInfo& info)
{
  if (stream.Damaged())
    return "The file's compressed data are damaged.";
  const std::string reason = CutShortReason(path, info, true);
  return reason.empty() ? "The file is cut short: its voxels end before the header's promise." : reason;
}

// Whether the stored bytes of `store` start as its header says they are
// stored: a compressed stream with a gzip or zlib header; plain voxels in a
// file that is not gzipped as a whole (a header read through zlib may come
// from a gzipped file of a plain name). A file of plain voxels alone may
// start with any bytes.
bool StartsAsStored(const VoxelStore& store, const std::string& path)
{
  if (!store.compressed && store.dataPath != path)
    return true;
  unsigned char head[2] = {};
  const int fd = ::open(store.dataPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const ssize_t got = ::pread(fd, head, 2, static_cast<off_t>(store.compressed ? store.streamStart : 0));
  ::close(fd);
  const bool gzip = got == 2 && head[0] == 0x1f && head[1] == 0x8b;
  const bool zlib = got == 2 && (head[0] & 0x0f) == 8 && (head[0] * 256u + head[1]) % 31 == 0;
  return store.compressed ? gzip || zlib : !gzip;
}

// Whether the toolkit's MetaImage reader has read the header as the store
// describes it: voxels of one channel, binary, in the same file or the one
// named, compressed or not, in the same byte order.
bool MetaImageReadAsStored(itk::ImageIOBase& io, const VoxelStore& store, const std::string& path)
{
  auto* meta = dynamic_cast<itk::MetaImageIO*>(&io);
  MetaImage* header = meta != nullptr ? meta->GetMetaImagePointer() : nullptr;
  if (header == nullptr)
    return false;
  const std::string file = header->ElementDataFileName();
  const bool local = file == "LOCAL" || file == "Local" || file == "local";
  const bool bigEndian = store.swapped != itk::ByteSwapper<std::uint16_t>::SystemIsBigEndian();
  return header->BinaryData() && header->CompressedData() == store.compressed && header->HeaderSize() == 0 &&
         header->ElementNumberOfChannels() == 1 && local == (store.dataPath == path) &&
         header->BinaryDataByteOrderMSB() == bigEndian;
}

}  // namespace

bool VoxelsReadableInSlabs(const std::string& path, const ImageFileInfo& info, itk::ImageIOBase& io,
                           VoxelStore* where)
{
  if (info.dimensions != 3 || info.components != 1 || info.pixel != PixelKind::Scalar || info.sizes.size() != 3)
    return false;
  const unsigned bytes = BytesOf(io.GetComponentType());
  if (bytes == 0 || bytes != info.componentSize)
    return false;
  const std::string name = LowerCaseBytes(path), reader = io.GetNameOfClass();
  VoxelStore store;
  if (EndsWith(name, ".vtk")) {
    // The toolkit's reader of legacy VTK files finds the voxels' start
    // itself; binary ones store them most significant byte first.
    const auto* vtk = dynamic_cast<const itk::VTKImageIO*>(&io);
    if (vtk == nullptr || io.GetFileType() != itk::IOFileEnum::Binary || vtk->GetHeaderSize() == 0)
      return false;
    store.kind = VoxelStore::Voxels;
    store.dataPath = path;
    store.offset = vtk->GetHeaderSize();
    store.voxels = ImageByteCount(info);
    store.rawValues = true;
    store.swapped = !itk::ByteSwapper<std::uint16_t>::SystemIsBigEndian();
  } else {
    store = VoxelStoreOf(path, info);
  }
  if (store.kind != VoxelStore::Voxels || !store.rawValues || store.voxels != ImageByteCount(info) ||
      !StartsAsStored(store, path))
    return false;
  // The toolkit's reader must be that of the format the store was told by.
  bool known = false;
  if (EndsWith(name, ".nii") || EndsWith(name, ".nii.gz") || EndsWith(name, ".hdr") || EndsWith(name, ".hdr.gz") ||
      EndsWith(name, ".img.gz"))
    known = reader == "NiftiImageIO";
  else if (EndsWith(name, ".nrrd") || EndsWith(name, ".nhdr"))
    known = reader == "NrrdImageIO";
  else if (EndsWith(name, ".mha") || EndsWith(name, ".mhd"))
    known = reader == "MetaImageIO" && MetaImageReadAsStored(io, store, path);
  else
    known = EndsWith(name, ".vtk");
  if (known && where != nullptr)
    *where = store;
  return known;
}

void ReadVoxelSlabs(const VoxelStore& store, const std::string& path, const ImageFileInfo& info,
                    itk::IOComponentEnum component, const std::array<size_t, 3>& size, const OrientationPlan& plan,
                    float* out, std::uint64_t slabBytes)
{
  const unsigned bytes = BytesOf(component);
  const size_t planeBytes = size[0] * size[1] * bytes;
  if (planeBytes == 0 || size[2] == 0)
    return;
  const size_t planesPerSlab = std::max<size_t>(1, std::min<size_t>(size[2], slabBytes / planeBytes));
  StoredStream stream(store);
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
      if (!stream.Read(slab.data(), slab.size())) {
        finishPutting();
        throw std::runtime_error(ShortReadReason(stream, path, info));
      }
      finishPutting();
      putting = std::async(std::launch::async, [&, first, planes, data = slab.data()] {
        if (store.swapped)
          SwapEach(data, planes * planeBytes / bytes, bytes);
        AsComponents(component, data, [&](const auto* typed) { PutPlanesInPlace(typed, size, first, planes, out, plan); });
      });
    }
    finishPutting();
  } catch (...) {
    if (putting.valid())
      putting.wait();
    throw;
  }
  if (!stream.RestIntact())
    throw std::runtime_error("The file's compressed data are damaged.");
}
