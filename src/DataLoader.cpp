#include "DataLoader.h"

#include "ChildProcess.h"
#include "DicomSeries.h"
#include "FileDispatch.h"
#include "IOFactories.h"
#include "ImageFolderTools.h"
#include "ImagesThroughReader.h"
#include "MappedPixels.h"
#include "PngCheck.h"

#include <itkImageFileReader.h>
#include <itkImageIOFactory.h>
#include <itkJPEGImageIO.h>
#include <itkTIFFImageIO.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>
#include <sys/mman.h>

std::string NarrowPath(const wxString& path)
{
  const wxScopedCharBuffer bytes = path.mb_str(wxConvLibc);
  return bytes.data() != nullptr ? std::string(bytes.data(), bytes.length()) : std::string();
}

namespace {

PixelKind KindOf(itk::IOPixelEnum pixel)
{
  switch (pixel) {
  case itk::IOPixelEnum::SCALAR: return PixelKind::Scalar;
  case itk::IOPixelEnum::RGB: return PixelKind::RGB;
  case itk::IOPixelEnum::RGBA: return PixelKind::RGBA;
  case itk::IOPixelEnum::VECTOR: return PixelKind::Vector;
  default: return PixelKind::Other;
  }
}

ComponentKind KindOf(itk::IOComponentEnum component)
{
  switch (component) {
  case itk::IOComponentEnum::FLOAT: return ComponentKind::Float;
  case itk::IOComponentEnum::DOUBLE:
  case itk::IOComponentEnum::LDOUBLE: return ComponentKind::Double;
  case itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE: return ComponentKind::Other;
  default: return ComponentKind::Integer;
  }
}

ImageFileInfo InfoOf(const itk::ImageIOBase& io)
{
  ImageFileInfo info;
  info.dimensions = io.GetNumberOfDimensions();
  info.pixel = KindOf(io.GetPixelType());
  info.component = KindOf(io.GetComponentType());
  info.components = io.GetNumberOfComponents();
  info.componentSize = static_cast<unsigned>(io.GetComponentSize());
  for (unsigned d = 0; d < info.dimensions; ++d)
    info.sizes.push_back(io.GetDimensions(d));
  return info;
}

}  // namespace

DataLoader::ImageType::Pointer DataLoader::LoadImage(const wxString& path, std::string& extension, std::string* error)
{
  RegisterImageAndTransformIOFactories();
  const std::string narrow = NarrowPath(path);
  extension = ExtensionAfterLastDot(narrow);
  std::string reason;
  ImageType::Pointer volume = ReadImageFile<ImageType>(narrow, reason);
  if (!volume) {
    std::cerr << "ExceptionObject caught while loading file: " << narrow << std::endl << reason << std::endl;
    if (error != nullptr)
      *error = reason;
    return nullptr;
  }
  if (IsPictureExtension(extension)) {
    ImageType::SpacingType unit;
    unit.Fill(1.0);
    volume->SetSpacing(unit);
  }
  return volume;
}

namespace {

// The start of a file as text, for the header keys of the text-header formats.
std::string FileStart(const std::string& path, size_t bytes)
{
  std::ifstream in(path, std::ios::binary);
  std::string text(bytes, '\0');
  in.read(&text[0], static_cast<std::streamsize>(bytes));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

bool EndsWith(const std::string& name, const char* tail)
{
  const size_t n = std::strlen(tail);
  return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
}

// How many bytes the zlib or gzip stream that starts `offset` bytes into a
// file gives, counting no further than `wanted`. Gzip members that follow one
// another count as one stream, as the readers take them.
struct Inflated {
  std::uint64_t bytes = 0;
  bool ended = false;    // the stream reached its end marker
  bool damaged = false;  // the compressed data are not a valid stream
};

Inflated InflateFrom(const std::string& path, std::uint64_t offset, std::uint64_t wanted)
{
  Inflated result;
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) {
    result.damaged = true;
    return result;
  }
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) {  // zlib or gzip header, told apart by the library
    result.damaged = true;
    return result;
  }
  std::vector<unsigned char> input(1 << 16), output(1 << 18);
  bool more = true;
  // The next bytes of the file as the stream's input.
  auto refill = [&] {
    in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(in.gcount());
    more = in.gcount() > 0 && !in.eof();
  };
  while (result.bytes < wanted) {
    if (z.avail_in == 0 && more) {
      refill();
      if (z.avail_in == 0)
        break;  // the file ends inside the stream
    }
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&z, Z_NO_FLUSH);
    result.bytes += output.size() - z.avail_out;
    if (status == Z_STREAM_END) {
      // Another gzip member may follow.
      if (z.avail_in == 0 && more)
        refill();
      if (z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b && inflateReset(&z) == Z_OK)
        continue;
      result.ended = true;
      break;
    }
    if (status == Z_BUF_ERROR && z.avail_in == 0 && !more)
      break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      result.damaged = true;
      break;
    }
  }
  inflateEnd(&z);
  return result;
}

// What a NIfTI-1 or Analyze header (of a plain or gzipped file, either byte
// order) says of its voxels: where they start (348 when it cannot be told)
// and how many bytes of them the file stores, from its own dimensions and
// bits per voxel (0 when it cannot be told). The toolkit's reader reports a
// scaled file's voxels as floats, twice or four times what the file holds,
// so its view of the file cannot be used for the byte count.
struct NiftiVoxels {
  std::uint64_t offset = 348;
  std::uint64_t storedBytes = 0;
};

NiftiVoxels ReadNiftiVoxels(const std::string& headerPath)
{
  NiftiVoxels voxels;
  unsigned char header[348] = {};
  gzFile file = gzopen(headerPath.c_str(), "rb");
  if (!file)
    return voxels;
  const int got = gzread(file, header, sizeof header);
  gzclose(file);
  if (got != static_cast<int>(sizeof header))
    return voxels;
  // A header in the other byte order shows a dimension count outside 1 to 7.
  int16_t axes = 0;
  std::memcpy(&axes, header + 40, 2);
  const bool swapped = axes < 1 || axes > 7;
  auto read = [&](size_t at, size_t size, void* value) {
    unsigned char b[4] = {};
    std::memcpy(b, header + at, size);
    if (swapped)
      std::reverse(b, b + size);
    std::memcpy(value, b, size);
  };
  float offset = 0;
  read(108, 4, &offset);
  if (std::isfinite(offset) && offset >= 348 && offset < 1e9f)
    voxels.offset = static_cast<std::uint64_t>(offset);
  read(40, 2, &axes);
  int16_t bits = 0;
  read(72, 2, &bits);
  if (axes < 1 || axes > 7 || bits <= 0 || bits % 8 != 0)
    return voxels;
  std::uint64_t bytes = static_cast<std::uint64_t>(bits / 8);
  for (size_t d = 1; d <= static_cast<size_t>(axes); ++d) {
    int16_t n = 0;
    read(40 + 2 * d, 2, &n);
    if (n <= 0)
      return voxels;
    bytes *= static_cast<std::uint64_t>(n);
  }
  voxels.storedBytes = bytes;
  return voxels;
}

// The most bytes deflate (gzip, zlib) gives for each byte of its stream: a
// 258-byte match coded in two bits.
constexpr std::uint64_t kDeflateMostPerByte = 1032;

std::string CutShortText(std::uint64_t promised, const std::string& holds)
{
  return "The file is cut short: its header promises " + std::to_string(promised) + " bytes of voxels, but " + holds +
         ".";
}

// A few bytes of compressed data can promise any size: whether the stream
// that starts `start` bytes into a file can hold the `needed` bytes it should
// give is told by its length, before anything is inflated or made room for.
// Empty when it can (or its length is not known), else why not, said in the
// header's `promised` voxel bytes.
std::string StreamCannotHold(const std::string& path, std::uint64_t start, std::uint64_t needed,
                             std::uint64_t promised)
{
  std::error_code unknown;
  const std::uint64_t size = std::filesystem::file_size(path, unknown);
  const std::uint64_t stream = size > start ? size - start : 0;
  if (unknown || needed / kDeflateMostPerByte <= stream)
    return std::string();
  return CutShortText(promised, "its " + std::to_string(stream) + " bytes of compressed data can hold at most " +
                                    std::to_string(stream * kDeflateMostPerByte) + " bytes");
}

// Where the voxels of a MetaImage file lie: in the file itself after the
// header (offset set) or in a file of their own, named relative to the header.
bool MetaImageData(const std::string& path, std::string& dataPath, std::uint64_t& offset, bool& compressed)
{
  const std::string start = FileStart(path, 65536);
  compressed = start.find("CompressedData = True") != std::string::npos;
  const size_t at = start.find("ElementDataFile");
  if (at == std::string::npos)
    return false;
  const size_t end = start.find('\n', at);
  if (end == std::string::npos)
    return false;
  std::string value = start.substr(start.find('=', at) + 1, end - start.find('=', at) - 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.erase(0, 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\t'))
    value.pop_back();
  if (value == "LOCAL") {
    dataPath = path;
    offset = end + 1;
    return true;
  }
  // Lists of files and numbered patterns are left to the reader.
  if (start.find("HeaderSize") != std::string::npos || value.empty() || value == "LIST" || value.find('%') != std::string::npos || value.find(' ') != std::string::npos)
    return false;
  const size_t slash = path.find_last_of('/');
  dataPath = value.front() == '/' || slash == std::string::npos ? value : path.substr(0, slash + 1) + value;
  offset = 0;
  return true;
}

}  // namespace

// Some of the toolkit's readers take a file whose voxels end early and fill
// the rest with zeros or leave it as memory held (a warning on standard error
// is all); a compressed file cut short is taken without even that. The voxels
// the header promises must therefore be in the file: counted by its size for
// plain data, by inflating it for compressed data (skipped when `inflate` is
// false, as that costs as much as the read itself). Empty when they are there
// or when that cannot be told from the file alone.
std::string CutShortReason(const std::string& path, const ImageFileInfo& info, bool inflate)
{
  const std::string name = LowerCaseBytes(path);
  std::uint64_t voxels = ImageByteCount(info);
  std::string dataPath = path;
  std::uint64_t offset = 0;
  bool compressed = false;
  if (EndsWith(name, ".nii") || EndsWith(name, ".nii.gz")) {
    const NiftiVoxels header = ReadNiftiVoxels(path);
    offset = header.offset;
    compressed = EndsWith(name, ".gz");
    if (header.storedBytes > 0)
      voxels = header.storedBytes;
  } else if (EndsWith(name, ".hdr") || EndsWith(name, ".hdr.gz") || EndsWith(name, ".img.gz")) {
    // The voxels of a header and image pair lie in the image file, plain or
    // gzipped; what it stores the header says, which lies beside an image
    // file opened by its own name.
    const std::string base = path.substr(0, path.size() - (EndsWith(name, ".gz") ? 7 : 4));
    std::error_code missing;
    const std::string header = !EndsWith(name, ".img.gz")                  ? path
                               : std::filesystem::exists(base + ".hdr", missing) ? base + ".hdr"
                                                                               : base + ".hdr.gz";
    if (const std::uint64_t stored = ReadNiftiVoxels(header).storedBytes)
      voxels = stored;
    dataPath = std::filesystem::exists(base + ".img", missing) ? base + ".img" : base + ".img.gz";
    compressed = EndsWith(LowerCaseBytes(dataPath), ".gz");
    offset = 0;
  } else if (EndsWith(name, ".mha") || EndsWith(name, ".mhd")) {
    if (!MetaImageData(path, dataPath, offset, compressed))
      return std::string();
  } else if (EndsWith(name, ".nrrd")) {
    const std::string start = FileStart(path, 65536);
    if (start.find("data file:") != std::string::npos || start.find("datafile:") != std::string::npos ||
        start.find("line skip") != std::string::npos || start.find("byte skip") != std::string::npos)
      return std::string();
    const bool raw = start.find("encoding: raw") != std::string::npos;
    compressed = start.find("encoding: gzip") != std::string::npos || start.find("encoding: gz") != std::string::npos;
    if (!raw && !compressed)
      return std::string();
    size_t end = start.find("\n\n");
    if (end == std::string::npos)
      return std::string();
    offset = end + 2;
  } else if (EndsWith(name, ".gz")) {
    // Any other gzipped file must at least hold its whole stream, header and
    // voxels, which its length bounds.
    const std::string cannotHold = StreamCannotHold(path, 0, voxels, voxels);
    if (!cannotHold.empty())
      return cannotHold;
    if (!inflate)
      return std::string();
    const Inflated got = InflateFrom(path, 0, std::numeric_limits<std::uint64_t>::max());
    if (got.damaged)
      return "The file's compressed data are damaged.";
    if (!got.ended)
      return "The file is cut short: its compressed data end after " + std::to_string(got.bytes) + " bytes.";
    return std::string();
  } else {
    return std::string();
  }
  if (compressed) {
    const std::uint64_t wanted = offset + voxels;
    // A NIfTI file's header is inside its compressed stream; the others' start after it.
    const std::uint64_t start = EndsWith(LowerCaseBytes(dataPath), ".nii.gz") ? 0 : offset;
    const std::string cannotHold = StreamCannotHold(dataPath, start, start == 0 ? wanted : voxels, voxels);
    if (!cannotHold.empty())
      return cannotHold;
    if (!inflate)
      return std::string();
    // The whole stream is inflated, so that its check sum finds data
    // damaged on the way as well as data missing at the end.
    const Inflated got = InflateFrom(dataPath, start, std::numeric_limits<std::uint64_t>::max());
    const std::uint64_t needed = start == 0 ? wanted : voxels;
    // Said in voxel bytes, as the header's promise is.
    const std::uint64_t voxelBytes = start == 0 ? (got.bytes > offset ? got.bytes - offset : 0) : got.bytes;
    if (got.bytes < needed && !(got.damaged && got.bytes == 0))
      return CutShortText(voxels, "its compressed data hold only " + std::to_string(voxelBytes) + " bytes of them");
    if (got.damaged)
      return "The file's compressed data are damaged.";
    return std::string();
  }
  std::error_code failed;
  const std::uint64_t size = std::filesystem::file_size(dataPath, failed);
  if (failed)
    return std::string();  // the reader says what it cannot open
  if (voxels > size || offset + voxels > size)
    return CutShortText(voxels, "the file holds " + std::to_string(size) + " bytes in all");
  return std::string();
}

namespace {

// The toolkit's legacy VTK image reader leaves the axis sizes unset when the
// DIMENSIONS line does not hold three numbers, and then allocates whatever
// they happen to be; such a file is refused before it gets there.
std::string DamagedVtkHeaderReason(const std::string& path)
{
  if (ExtensionAfterLastDot(LowerCaseBytes(path)) != "vtk")
    return std::string();
  const std::string start = FileStart(path, 4096);
  const size_t at = start.find("DIMENSIONS");
  if (at == std::string::npos)
    return std::string();  // not an image file; the reader says so itself
  std::istringstream line(start.substr(at + 10, start.find('\n', at) - at - 10));
  long long x = 0, y = 0, z = 0;
  if (!(line >> x >> y >> z) || x < 1 || y < 1 || z < 1)
    return "The VTK file's DIMENSIONS line does not give three sizes of at least 1.";
  return std::string();
}

// The toolkit's NIfTI reader ends the process (a failed assertion in its
// matrix code) on a header whose orientation or spacing is not finite, and
// never returns from it on huge values, so the
// header of a NIfTI-1 file, or of the header file of a pair, is checked first.
// The library reads plain and gzip-compressed files alike.
std::string NiftiHeaderReason(const std::string& path)
{
  const std::string name = LowerCaseBytes(path);
  auto endsWith = [&name](const char* tail) {
    const size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  if (!endsWith(".nii") && !endsWith(".nii.gz") && !endsWith(".hdr") && !endsWith(".hdr.gz"))
    return std::string();
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file)
    return std::string();  // the reader says what it cannot open
  unsigned char header[348] = {};
  const int got = gzread(file, header, sizeof header);
  gzclose(file);
  if (got != static_cast<int>(sizeof header))
    return std::string();
  // The reader tells the byte order by the number of axes, as the NIfTI
  // library does, and does not insist on the header size field.
  uint16_t axes = 0;
  std::memcpy(&axes, header + 40, 2);
  const uint16_t swappedAxes = static_cast<uint16_t>((axes >> 8) | (axes << 8));
  const bool swapped = !(axes >= 1 && axes <= 7);
  if (swapped && !(swappedAxes >= 1 && swappedAxes <= 7))
    return std::string();  // not a NIfTI-1 or Analyze header; the readers decide
  auto floatAt = [&](size_t at) {
    unsigned char b[4];
    std::memcpy(b, header + at, 4);
    if (swapped)
      std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    float value = 0;
    std::memcpy(&value, b, 4);
    return value;
  };
  // The reader allocates by the datatype and copies by the bits per voxel, so
  // the two must agree.
  auto shortAt = [&](size_t at) {
    uint16_t value = 0;
    std::memcpy(&value, header + at, 2);
    if (swapped)
      value = static_cast<uint16_t>((value >> 8) | (value << 8));
    return static_cast<int>(value);
  };
  static const std::map<int, int> bitsOfType = {{2, 8},      {4, 16},     {8, 32},     {16, 32},   {32, 64},
                                                {64, 64},    {128, 24},   {256, 8},    {512, 16},  {768, 32},
                                                {1024, 64},  {1280, 64},  {1536, 128}, {1792, 128}, {2048, 256},
                                                {2304, 32}};
  const auto bits = bitsOfType.find(shortAt(70));
  if (bits != bitsOfType.end() && bits->second != shortAt(72))
    return "The NIfTI header's voxel type and bits per voxel disagree.";
  // pixdim[1..7], then quatern_b .. qoffset_z and the three rows of srow.
  std::vector<size_t> fields;
  for (size_t at = 80; at < 108; at += 4)
    fields.push_back(at);
  for (size_t at = 256; at < 328; at += 4)
    fields.push_back(at);
  // Beyond 1e10 mm no scanner's geometry lies, and the reader's matrix code
  // runs without end on values near the float range.
  for (size_t at : fields)
    if (!std::isfinite(floatAt(at)) || std::fabs(floatAt(at)) > 1e10f)
      return "The NIfTI header holds a spacing or orientation that is not a finite number of a size a scan can have.";
  return std::string();
}

// The toolkit's MetaImage reader reads past its buffer when the header's
// axis count and axis sizes disagree (an NDims of 0 with four sizes, say),
// when it names them twice, or when a line is longer than its fields, so such
// headers are refused first.
std::string MetaImageHeaderReason(const std::string& path)
{
  const std::string extension = ExtensionAfterLastDot(LowerCaseBytes(path));
  if (extension != "mha" && extension != "mhd")
    return std::string();
  std::istringstream header(FileStart(path, 65536));
  std::map<std::string, int> seen;
  std::string line, dimensions, sizes;
  while (std::getline(header, line)) {
    // The reader copies keys and values into fixed 255-byte fields.
    if (line.size() > 250)
      return "The MetaImage header holds a line longer than its reader can take.";
    const size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
      key.pop_back();
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    for (const char* structural : {"ObjectType", "NDims", "DimSize", "ElementType", "ElementNumberOfChannels",
                                   "HeaderSize", "CompressedData", "BinaryData", "ElementDataFile"})
      if (key == structural && ++seen[key] > 1)
        return "The MetaImage header names " + key + " more than once.";
    if (key == "NDims")
      dimensions = value;
    else if (key == "DimSize")
      sizes = value;
    if (key == "ElementDataFile")
      break;
  }
  if (seen["NDims"] == 0 && seen["DimSize"] == 0)
    return std::string();
  std::istringstream axesText(dimensions), sizesText(sizes);
  long axes = 0;
  axesText >> axes;
  long count = 0;
  for (long size = 0; sizesText >> size; ++count)
    if (size < 1)
      return "The MetaImage header gives an axis size below 1.";
  if (axes < 1 || axes > 10 || count != axes)
    return "The MetaImage header's NDims and DimSize disagree.";
  return std::string();
}

}  // namespace

bool ReadersCanTake(const std::string& path, std::string& error)
{
  if (!PngFileDecodes(path, error))
    return false;
  error = DamagedVtkHeaderReason(path);
  if (error.empty())
    error = NiftiHeaderReason(path);
  if (error.empty())
    error = MetaImageHeaderReason(path);
  return error.empty();
}

ProbeResult ProbeImageFileHere(const std::string& path, ImageFileInfo& info, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  info = ImageFileInfo();
  if (!ReadersCanTake(path, error))
    return ProbeResult::Failed;
  itk::ImageIOBase::Pointer io;
  try {
    io = itk::ImageIOFactory::CreateImageIO(path.c_str(), itk::IOFileModeEnum::ReadMode);
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    return ProbeResult::Failed;
  }
  if (!io)
    return ProbeResult::NoReader;
  return ProbeImageHeader(path, *io, info, error);
}

ProbeResult ProbeImageHeader(const std::string& path, itk::ImageIOBase& io, ImageFileInfo& info, std::string& error)
{
  info = ImageFileInfo();
  try {
    io.SetFileName(path);
    io.ReadImageInformation();
    info = InfoOf(io);
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    return ProbeResult::Failed;
  }
  const std::string cutShort = CutShortReason(path, info, false);
  if (!cutShort.empty()) {
    error = cutShort;
    return ProbeResult::Failed;
  }
  return ProbeResult::Ok;
}

namespace {

const ChildReader kImageReader{"image reader", "the image"};

void ProbeJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  ImageFileInfo info;
  std::string error;
  const ProbeResult result = ProbeImageFileHere(path, info, error);
  out.Value(result);
  out.Text(error);
  out.Value(info.dimensions);
  out.Value(info.pixel);
  out.Value(info.component);
  out.Value(info.components);
  out.Value(info.componentSize);
  out.Value<uint64_t>(info.sizes.size());
  for (uint64_t size : info.sizes)
    out.Value(size);
}

}  // namespace

ProbeResult ProbeImageFile(const std::string& path, ImageFileInfo& info, std::string& error)
{
  info = ImageFileInfo();
  ProbeResult result = ProbeResult::Failed;
  auto collect = [&](ParentStream& in) {
    uint64_t axes = 0;
    if (!in.Value(result) || !in.Text(error) || !in.Value(info.dimensions) || !in.Value(info.pixel) ||
        !in.Value(info.component) || !in.Value(info.components) || !in.Value(info.componentSize) ||
        !in.Value(axes) || axes > 64)
      return false;
    info.sizes.resize(static_cast<size_t>(axes));
    for (uint64_t& size : info.sizes)
      if (!in.Value(size))
        return false;
    return true;
  };
  ReaderRequest request("image-probe");
  request.Text(path);
  ChildFailure failure;
  if (RunInReader(request, nullptr, collect, {path}, kImageReader, failure))
    return result;
  info = ImageFileInfo();
  error = failure.text;
  return ProbeResult::Failed;
}

namespace {

template <typename TImage>
std::string ImageJobName()
{
  using PixelType = typename TImage::PixelType;
  static_assert(std::is_same<PixelType, float>::value || std::is_same<PixelType, double>::value ||
                    std::is_same<PixelType, unsigned char>::value || std::is_same<PixelType, short>::value ||
                    std::is_same<PixelType, itk::Vector<float, 2>>::value ||
                    std::is_same<PixelType, itk::Vector<double, 2>>::value ||
                    std::is_same<PixelType, itk::RGBPixel<unsigned char>>::value,
                "every pixel type of the reader has a job name of its own");
  const char* pixel = std::is_same<PixelType, float>::value                    ? "float"
                      : std::is_same<PixelType, double>::value                 ? "double"
                      : std::is_same<PixelType, unsigned char>::value          ? "uchar"
                      : std::is_same<PixelType, short>::value                  ? "short"
                      : std::is_same<PixelType, itk::Vector<float, 2>>::value  ? "vector"
                      : std::is_same<PixelType, itk::Vector<double, 2>>::value ? "dvector"
                                                                               : "rgb";
  return std::string("image-") + pixel + "-" + std::to_string(TImage::ImageDimension);
}

// How the pixels lie in the block: as the caller asked, or as the file's
// 16-bit integers for a float volume (half the bytes to hand over; the caller
// converts them as the toolkit's reader would).
enum : char { kPixelsAsAsked = 'A', kPixelsAsShort = 'S' };

// In the reader: sends the image's geometry and how its pixels lie, and
// leaves the pixels in the block unless they lie there already, at `mapping`.
template <typename TImage>
void SendImageWithPixels(const TImage& image, const void* mapping, char how, ChildStream& out, SharedBlock& block)
{
  const auto region = image.GetBufferedRegion();
  const uint64_t bytes = uint64_t(region.GetNumberOfPixels()) * sizeof(typename TImage::PixelType);
  // The reader may have chosen a buffer of its own: its pixels go by copy.
  if (bytes > 0 && static_cast<const void*>(image.GetBufferPointer()) != mapping &&
      !block.Put(image.GetBufferPointer(), bytes))
    throw std::runtime_error("Not enough memory for the image");
  out.Value(how);
  out.Value(region);
  out.Value(image.GetSpacing());
  out.Value(image.GetOrigin());
  out.Value(image.GetDirection());
  out.Value(bytes);
}

// In the reader: reads the file into the block as TRead and sends how.
template <typename TRead>
void ReadIntoBlock(itk::ImageFileReader<TRead>* reader, ChildStream& out, SharedBlock& block, char how)
{
  using PixelType = typename TRead::PixelType;
  // The toolkit's reason alone comes back, not its source location and object dump.
  try {
    reader->UpdateOutputInformation();
  } catch (const itk::ExceptionObject& e) {
    throw std::runtime_error(e.GetDescription());
  }
  const std::string path = reader->GetFileName();
  const ImageFileInfo info = InfoOf(*reader->GetImageIO());
  TRead* read = reader->GetOutput();
  const uint64_t count = read->GetLargestPossibleRegion().GetNumberOfPixels();
  // What the program will hold: the block, and for 16-bit integers also the
  // floats made of them, both at once while they are converted.
  const uint64_t most = std::numeric_limits<uint64_t>::max() / (sizeof(PixelType) + sizeof(float));
  const uint64_t held = count > most ? std::numeric_limits<uint64_t>::max()
                                     : count * (sizeof(PixelType) + (how == kPixelsAsShort ? sizeof(float) : 0));
  const std::string tooLarge = TooLargeForMemoryReason("The image", held);
  if (!tooLarge.empty())
    throw std::runtime_error(tooLarge);
  const std::string cutShort = CutShortReason(path, info, false);
  if (!cutShort.empty())
    throw std::runtime_error(cutShort);
  // Whether compressed voxels are all there takes inflating them, which the
  // read does as well: the check runs beside the read, and its answer
  // outweighs the read's.
  std::future<std::string> inflated =
      std::async(std::launch::async, [path, info] { return CutShortReason(path, info, true); });
  // The reader fills a buffer that already has room for the whole image, so
  // the pixels are read straight into the shared block.
  const uint64_t room = count * sizeof(PixelType);
  void* mapping = nullptr;
  if (count > 0) {
    mapping = room / sizeof(PixelType) == count ? block.Room(room) : nullptr;
    if (mapping == nullptr)
      throw std::runtime_error("Not enough memory for the image");
    auto pixels = MappedPixelContainer<PixelType>::New();
    pixels->Adopt(mapping, room, count);
    read->SetPixelContainer(pixels);
  }
  reader->ReleaseDataBeforeUpdateFlagOff();
  std::string failed;
  try {
    reader->Update();
  } catch (const itk::ExceptionObject& e) {
    failed = e.GetDescription();
  }
  const std::string incomplete = inflated.get();
  if (!incomplete.empty())
    throw std::runtime_error(incomplete);
  if (!failed.empty())
    throw std::runtime_error(failed);
  SendImageWithPixels(*read, mapping, how, out, block);
}

// In the reader: reads the file into the block, through `imageIO` when
// given, else through the reader the file's name picks.
template <typename TImage>
void ReadFileIntoBlock(const std::string& path, itk::ImageIOBase* imageIO, ChildStream& out, SharedBlock& block)
{
  RegisterImageAndTransformIOFactories();
  std::string refused;
  if (!ReadersCanTake(path, refused))
    throw std::runtime_error(refused);
  auto reader = itk::ImageFileReader<TImage>::New();
  reader->SetFileName(path);
  if (imageIO != nullptr)
    reader->SetImageIO(imageIO);
  if constexpr (std::is_same<TImage, FloatVolume>::value) {
    try {
      reader->UpdateOutputInformation();
    } catch (const itk::ExceptionObject& e) {
      throw std::runtime_error(e.GetDescription());
    }
    const itk::ImageIOBase* io = reader->GetImageIO();
    if (io->GetComponentType() == itk::IOComponentEnum::SHORT && io->GetNumberOfComponents() == 1 &&
        io->GetNumberOfDimensions() <= 3) {
      auto shortReader = itk::ImageFileReader<ShortVolume>::New();
      shortReader->SetFileName(path);
      // The reader that knows the file already, not another search of them all.
      shortReader->SetImageIO(reader->GetModifiableImageIO());
      ReadIntoBlock<ShortVolume>(shortReader, out, block, kPixelsAsShort);
      return;
    }
  }
  ReadIntoBlock<TImage>(reader, out, block, kPixelsAsAsked);
}

// In the reader: reads the file named by the request into the block.
template <typename TImage>
void ReadImageJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  ReadFileIntoBlock<TImage>(path, nullptr, out, block);
}

const char* const kColourPictureJob = "colour-picture";

// In the reader: reads a colour picture with the reader the request names.
void ReadColourPictureJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  const auto kind = args.Value<PictureReader>();
  progress = 0;
  itk::ImageIOBase::Pointer io;
  if (kind == PictureReader::Tiff)
    io = itk::TIFFImageIO::New();
  else if (kind == PictureReader::Jpeg)
    io = itk::JPEGImageIO::New();
  ReadFileIntoBlock<ColourPicture>(path, io, out, block);
}

// 16-bit integers to floats, on a few threads.
void ShortsToFloats(const short* in, float* out, size_t count)
{
  const size_t threads = std::max<size_t>(1, std::min<size_t>(8, std::thread::hardware_concurrency()));
  const size_t step = (count + threads - 1) / threads;
  ForEachOnThreads(threads, static_cast<unsigned>(threads), [=](size_t part) {
    const size_t end = std::min(count, (part + 1) * step);
    for (size_t i = part * step; i < end; ++i)
      out[i] = static_cast<float>(in[i]);
  });
}

}  // namespace

std::vector<ReaderJobEntry> ImageReaderJobs()
{
  static const std::string names[] = {ImageJobName<FloatVolume>(),  ImageJobName<FloatSeries>(),
                                      ImageJobName<ColourVolume>(), ImageJobName<ColourSeries>(),
                                      ImageJobName<LabelVolume>(),  ImageJobName<LabelSeries>(),
                                      ImageJobName<ShortVolume>(),  ImageJobName<ColourPicture>(),
                                      ImageJobName<VectorField2D>(), ImageJobName<GreyPicture>(),
                                      ImageJobName<LabelPicture>(), ImageJobName<DoubleVectorField2D>(),
                                      ImageJobName<DoublePicture>()};
  return {{"image-probe", &ProbeJob},
          {names[0].c_str(), &ReadImageJob<FloatVolume>},    {names[1].c_str(), &ReadImageJob<FloatSeries>},
          {names[2].c_str(), &ReadImageJob<ColourVolume>},   {names[3].c_str(), &ReadImageJob<ColourSeries>},
          {names[4].c_str(), &ReadImageJob<LabelVolume>},    {names[5].c_str(), &ReadImageJob<LabelSeries>},
          {names[6].c_str(), &ReadImageJob<ShortVolume>},    {names[7].c_str(), &ReadImageJob<ColourPicture>},
          {names[8].c_str(), &ReadImageJob<VectorField2D>},  {names[9].c_str(), &ReadImageJob<GreyPicture>},
          {names[10].c_str(), &ReadImageJob<LabelPicture>}, {names[11].c_str(), &ReadImageJob<DoubleVectorField2D>},
          {names[12].c_str(), &ReadImageJob<DoublePicture>}, {kColourPictureJob, &ReadColourPictureJob}};
}

template <typename TImage>
void SendImageThroughBlock(const TImage& image, const void* mapping, ChildStream& out, SharedBlock& block)
{
  SendImageWithPixels(image, mapping, kPixelsAsAsked, out, block);
}

template void SendImageThroughBlock<ColourVolume>(const ColourVolume&, const void*, ChildStream&, SharedBlock&);
template void SendImageThroughBlock<ColourSeries>(const ColourSeries&, const void*, ChildStream&, SharedBlock&);

// The toolkit's readers trust what a header says: a lying or damaged file can
// make one allocate without bound, read past its buffer or abort. A file is
// therefore read in the reader process, which leaves the pixels in a memory
// file that this process maps; a reader that dies only refuses the file.
// Runs the request, a job that reads `path` into the block, and takes the image.
template <typename TImage>
typename TImage::Pointer ImageFromReader(const ReaderRequest& request, const std::string& path, std::string& error,
                                         ChildFailure* failed, const ReaderAnswerStart& before)
{
  RegisterImageAndTransformIOFactories();
  using PixelType = typename TImage::PixelType;
  static_assert(std::is_trivially_copyable<PixelType>::value, "pixels cross the process boundary as bytes");
  SharedBlock block;
  if (!block.Valid()) {
    error = std::string("Cannot make room for the image: ") + std::strerror(errno);
    if (failed != nullptr)
      *failed = ChildFailure{error};
    return nullptr;
  }
  typename TImage::Pointer image;
  auto collect = [&](ParentStream& in) {
    bool follows = true;
    if (before && !before(in, follows))
      return false;
    if (!follows)
      return true;
    char how = 0;
    typename TImage::RegionType region;
    typename TImage::SpacingType spacing;
    typename TImage::PointType origin;
    typename TImage::DirectionType direction;
    uint64_t bytes = 0;
    if (!in.Value(how) || !in.Value(region) || !in.Value(spacing) || !in.Value(origin) || !in.Value(direction) ||
        !in.Value(bytes))
      return false;
    const uint64_t count = region.GetNumberOfPixels();
    const bool asShort = how == kPixelsAsShort && std::is_same<TImage, FloatVolume>::value;
    if (asShort ? bytes != count * sizeof(short) : how != kPixelsAsAsked || bytes != count * sizeof(PixelType))
      return false;
    image = TImage::New();
    image->SetRegions(region);
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->SetDirection(direction);
    if (count == 0) {
      image->Allocate();
      return true;
    }
    void* mapping = block.Map(bytes);
    if (mapping == nullptr) {
      image = nullptr;
      error = std::string("Not enough memory for the image: ") + std::strerror(errno);
      return true;
    }
    if (asShort) {
      try {
        image->Allocate();
        ShortsToFloats(static_cast<const short*>(mapping), reinterpret_cast<float*>(image->GetBufferPointer()),
                       count);
      } catch (const std::exception&) {
        image = nullptr;
        error = "Not enough memory for the image";
      }
      ::munmap(mapping, bytes);
      return true;
    }
    auto pixels = MappedPixelContainer<PixelType>::New();
    pixels->Adopt(mapping, bytes, count);
    image->SetPixelContainer(pixels);
    return true;
  };
  ChildFailure failure;
  const bool read =
      RunInReader(request, &block, collect, {path}, ChildReader{"image reader", "the image file"}, failure);
  if (failed != nullptr)
    *failed = failure;
  if (!read) {
    error = failure.text;
    return nullptr;
  }
  return image;
}

template ColourVolume::Pointer ImageFromReader<ColourVolume>(const ReaderRequest&, const std::string&, std::string&,
                                                             ChildFailure*, const ReaderAnswerStart&);
template ColourSeries::Pointer ImageFromReader<ColourSeries>(const ReaderRequest&, const std::string&, std::string&,
                                                             ChildFailure*, const ReaderAnswerStart&);

template <typename TImage>
typename TImage::Pointer ReadImageFile(const std::string& path, std::string& error)
{
  ReaderRequest request(ImageJobName<TImage>());
  request.Text(path);
  return ImageFromReader<TImage>(request, path, error);
}

ColourPicture2D::Pointer ReadColourPictureWith(const std::string& path, PictureReader readerKind, std::string& error,
                                               ChildFailure* failure)
{
  ReaderRequest request(kColourPictureJob);
  request.Text(path);
  request.Value(readerKind);
  return ImageFromReader<ColourPicture>(request, path, error, failure);
}

template FloatVolume::Pointer ReadImageFile<FloatVolume>(const std::string&, std::string&);
template FloatSeries::Pointer ReadImageFile<FloatSeries>(const std::string&, std::string&);
template ColourVolume::Pointer ReadImageFile<ColourVolume>(const std::string&, std::string&);
template ColourSeries::Pointer ReadImageFile<ColourSeries>(const std::string&, std::string&);
template LabelVolume::Pointer ReadImageFile<LabelVolume>(const std::string&, std::string&);
template LabelSeries::Pointer ReadImageFile<LabelSeries>(const std::string&, std::string&);
template ShortVolume::Pointer ReadImageFile<ShortVolume>(const std::string&, std::string&);
template ColourPicture::Pointer ReadImageFile<ColourPicture>(const std::string&, std::string&);
template VectorField2D::Pointer ReadImageFile<VectorField2D>(const std::string&, std::string&);
template GreyPicture::Pointer ReadImageFile<GreyPicture>(const std::string&, std::string&);
template LabelPicture::Pointer ReadImageFile<LabelPicture>(const std::string&, std::string&);
template DoubleVectorField2D::Pointer ReadImageFile<DoubleVectorField2D>(const std::string&, std::string&);
template DoublePicture::Pointer ReadImageFile<DoublePicture>(const std::string&, std::string&);

template <typename TSeries, typename TVolume>
typename TVolume::Pointer FrameOfSeries(const TSeries* series, unsigned t)
{
  const auto region = series->GetBufferedRegion();
  if (t >= region.GetSize(3) || series->GetBufferPointer() == nullptr)
    return nullptr;
  typename TVolume::RegionType frameRegion;
  typename TVolume::SpacingType spacing;
  typename TVolume::PointType origin;
  typename TVolume::DirectionType direction;
  for (unsigned d = 0; d < 3; ++d) {
    frameRegion.SetIndex(d, region.GetIndex(d));
    frameRegion.SetSize(d, region.GetSize(d));
    spacing[d] = series->GetSpacing()[d];
    origin[d] = series->GetOrigin()[d];
    for (unsigned e = 0; e < 3; ++e)
      direction[d][e] = series->GetDirection()[d][e];
  }
  auto frame = TVolume::New();
  frame->SetRegions(frameRegion);
  frame->SetSpacing(spacing);
  frame->SetOrigin(origin);
  frame->SetDirection(direction);
  frame->Allocate();
  // Frames lie one after the other in the buffer.
  const size_t voxels = frameRegion.GetNumberOfPixels();
  std::copy_n(series->GetBufferPointer() + voxels * t, voxels, frame->GetBufferPointer());
  return frame;
}

template FloatVolume::Pointer FrameOfSeries<FloatSeries, FloatVolume>(const FloatSeries*, unsigned);
template ColourVolume::Pointer FrameOfSeries<ColourSeries, ColourVolume>(const ColourSeries*, unsigned);
template LabelVolume::Pointer FrameOfSeries<LabelSeries, LabelVolume>(const LabelSeries*, unsigned);
template RGBAVolume::Pointer FrameOfSeries<RGBASeries, RGBAVolume>(const RGBASeries*, unsigned);

ColourVolume::Pointer ColourSliceFromPlanes(const LabelVolume* planes)
{
  const auto size = planes->GetBufferedRegion().GetSize();
  if (size[2] < 3 || planes->GetBufferPointer() == nullptr)
    return nullptr;
  ColourVolume::SizeType sliceSize;
  sliceSize[0] = size[0];
  sliceSize[1] = size[1];
  sliceSize[2] = 1;
  auto colour = ColourVolume::New();
  colour->SetRegions(ColourVolume::RegionType(sliceSize));
  colour->Allocate();
  const size_t plane = size[0] * size[1];
  const unsigned char* in = planes->GetBufferPointer();
  auto* out = colour->GetBufferPointer();
  for (size_t i = 0; i < plane; ++i) {
    out[i][0] = in[i];
    out[i][1] = in[plane + i];
    out[i][2] = in[2 * plane + i];
  }
  return colour;
}
