/*
 * Picks the voxel type a volume is saved with and restores NIfTI header codes taken from its
 * source. WrittenType keeps the source type when the values fit it and otherwise chooses Int16 or
 * Float32; RoundIntoType instead changes the values to suit a type. SetNiftiCodes patches a header
 * in memory, while KeepNiftiCodes patches a file that has already been written. Both change only
 * headers that IsWrittenNifti accepts.
 */
#include "SourceFacts.h"

#include "FileDispatch.h"
#include "NiftiPlacement.h"

#include <itkMultiThreaderBase.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include <unistd.h>

StoredType StoredTypeOf(itk::IOComponentEnum component)
{
  switch (component) {
  case itk::IOComponentEnum::UCHAR: return StoredType::UInt8;
  case itk::IOComponentEnum::CHAR: return StoredType::Int8;
  case itk::IOComponentEnum::USHORT: return StoredType::UInt16;
  case itk::IOComponentEnum::SHORT: return StoredType::Int16;
  case itk::IOComponentEnum::UINT: return StoredType::UInt32;
  case itk::IOComponentEnum::INT: return StoredType::Int32;
  case itk::IOComponentEnum::FLOAT: return StoredType::Float32;
  case itk::IOComponentEnum::DOUBLE: return StoredType::Float64;
  // Types without a case, 64-bit integers among them, become Unknown, for which WrittenType
  // chooses from the values alone.
  default: return StoredType::Unknown;
  }
}

std::string StoredTypeText(StoredType type)
{
  switch (type) {
  case StoredType::UInt8: return "unsigned 8-bit integers";
  case StoredType::Int8: return "signed 8-bit integers";
  case StoredType::UInt16: return "unsigned 16-bit integers";
  case StoredType::Int16: return "signed 16-bit integers";
  case StoredType::UInt32: return "unsigned 32-bit integers";
  case StoredType::Int32: return "signed 32-bit integers";
  case StoredType::Float32: return "32-bit floats";
  case StoredType::Float64: return "64-bit floats";
  default: return "voxels of an unknown type";
  }
}

namespace {

bool IntegerRange(StoredType type, double& low, double& high)
{
  switch (type) {
  case StoredType::UInt8: low = 0, high = 255; return true;
  case StoredType::Int8: low = -128, high = 127; return true;
  case StoredType::UInt16: low = 0, high = 65535; return true;
  case StoredType::Int16: low = -32768, high = 32767; return true;
  case StoredType::UInt32: low = 0, high = 4294967295.0; return true;
  case StoredType::Int32: low = -2147483648.0, high = 2147483647.0; return true;
  default: return false;
  }
}

}  // namespace

bool ValuesFit(StoredType type, const float* values, std::size_t count)
{
  double low = 0, high = 0;
  if (type == StoredType::Float32 || type == StoredType::Float64)
    return true;
  if (!IntegerRange(type, low, high))
    return false;
  const float lowF = static_cast<float>(low), highF = static_cast<float>(high);
  for (std::size_t i = 0; i < count; ++i) {
    const float v = values[i];
    // False for NaN as well.
    if (!(v >= lowF && v <= highF) || std::floor(v) != v)
      return false;
  }
  return true;
}

StoredType WrittenType(const SourceFacts& source, const float* values, std::size_t count)
{
  // By example, for an unsigned 8-bit source: 200 keeps that type, 300 gives Int16, and 0.5 or
  // 40000 gives Float32.
  if (source.type != StoredType::Unknown && ValuesFit(source.type, values, count))
    return source.type;
  // -32768 is left out, as the program's saves have always done.
  for (std::size_t i = 0; i < count; ++i) {
    const float v = values[i];
    if (!(v >= -32767.0f && v <= 32767.0f) || std::floor(v) != v)
      return StoredType::Float32;
  }
  return StoredType::Int16;
}

namespace {

void RoundValues(StoredType type, float* values, std::size_t count)
{
  double low = 0, high = 0;
  if (!IntegerRange(type, low, high))
    return;
  // Each step writes only its own element, so the threads need no lock.
  itk::MultiThreaderBase::New()->ParallelizeArray(
      0, count,
      [=](itk::SizeValueType i) {
        const double v = values[i];
        // Rounding comes before the limits. For unsigned 8-bit, 2.5 becomes 2 (halves go to the
        // even number in the default mode) and 300.4 becomes 255. NaN is tested first; the limits
        // alone would turn it into low, -128 for signed 8-bit.
        values[i] = std::isnan(v) ? 0.0f : static_cast<float>(std::min(high, std::max(low, std::nearbyint(v))));
      },
      nullptr);
}

}  // namespace

void RoundIntoType(StoredType type, itk::Image<float, 3>* image)
{
  if (image != nullptr && image->GetBufferPointer() != nullptr)
    RoundValues(type, image->GetBufferPointer(), image->GetBufferedRegion().GetNumberOfPixels());
}

void RoundIntoType(StoredType type, itk::Image<float, 4>* image)
{
  if (image != nullptr && image->GetBufferPointer() != nullptr)
    RoundValues(type, image->GetBufferPointer(), image->GetBufferedRegion().GetNumberOfPixels());
}

namespace {

bool EndsWithGz(const std::string& path)
{
  return path.size() > 3 && (path.compare(path.size() - 3, 3, ".gz") == 0 || path.compare(path.size() - 3, 3, ".GZ") == 0);
}

// The header fields as this machine writes them, which is how the toolkit writes them.
void SetCodes(unsigned char* header, const SourceFacts& source)
{
  // These are the NIfTI-1 places of qform_code, sform_code and xyzt_units. memcpy writes the
  // 2-byte codes without needing an aligned address.
  std::memcpy(header + 252, &source.qformCode, 2);
  std::memcpy(header + 254, &source.sformCode, 2);
  header[123] = source.units;
}

bool IsWrittenNifti(const unsigned char* header)
{
  int size = 0;
  // A header in the other byte order does not read as 348 and is rejected, so SetCodes can write
  // in native order. The 4-byte comparison includes the closing zero of the magic text.
  std::memcpy(&size, header, 4);
  return size == 348 && (std::memcmp(header + 344, "n+1", 4) == 0 || std::memcmp(header + 344, "ni1", 4) == 0);
}

}  // namespace

void SetNiftiCodes(char* header, std::size_t size, const SourceFacts& source)
{
  auto* bytes = reinterpret_cast<unsigned char*>(header);
  if (source.nifti && size >= 348 && IsWrittenNifti(bytes))
    SetCodes(bytes, source);
}

bool KeepNiftiCodes(const std::string& path, const SourceFacts& source, std::string& error)
{
  if (!source.nifti || !IsNiftiName(path))
    return true;
  std::string headerPath = path;
  const std::string lower = LowerCaseBytes(path);
  // For a header and image pair the codes live in the other file: scan.img leads to scan.hdr. The
  // lower-case copy is only for matching; the rest of the path keeps its case.
  for (const char* image : {".img", ".img.gz"}) {
    const std::string end = image;
    if (lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0)
      headerPath = path.substr(0, path.size() - end.size()) + ".hdr";
  }
  if (!EndsWithGz(headerPath)) {
    std::fstream file(headerPath, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[348];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || !IsWrittenNifti(header))
      return true;  // not a header the toolkit wrote in this order: left as it is
    SetCodes(header, source);
    // Going back to the start places the write over the old header, and a seek is required between
    // reading and writing one stream. The flush brings a write error to light here.
    file.seekp(0);
    if (!file.write(reinterpret_cast<const char*>(header), sizeof header) || !file.flush()) {
      error = "the header of " + headerPath + " could not be completed";
      return false;
    }
    return true;
  }
  // A gzip stream cannot be changed in place: it is written again.
  gzFile in = gzopen(headerPath.c_str(), "rb");
  if (in == nullptr) {
    error = "the file " + headerPath + " could not be read back";
    return false;
  }
  std::vector<unsigned char> buffer(std::size_t(1) << 20);
  int got = gzread(in, buffer.data(), 348);
  if (got != 348 || !IsWrittenNifti(buffer.data())) {
    gzclose(in);
    return true;
  }
  SetCodes(buffer.data(), source);
  // The copy is made beside the original and renamed over it only when complete, so a failure
  // keeps the original file.
  const std::string temporary = headerPath + ".codes";
  gzFile out = gzopen(temporary.c_str(), "wb6");
  bool ok = out != nullptr && gzwrite(out, buffer.data(), 348) == 348;
  while (ok && (got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
    ok = gzwrite(out, buffer.data(), static_cast<unsigned>(got)) == got;
  // gzread gives 0 at the end of the data and -1 on an error, so a read error is not taken for the
  // end.
  ok = ok && got == 0;
  gzclose(in);
  // gzclose writes the last data, so its result counts; it stands before ok so that it runs even
  // after a failure.
  if (out != nullptr)
    ok = gzclose(out) == Z_OK && ok;
  if (!ok || std::rename(temporary.c_str(), headerPath.c_str()) != 0) {
    ::unlink(temporary.c_str());
    error = "the header of " + headerPath + " could not be completed";
    return false;
  }
  return true;
}
