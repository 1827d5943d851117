#include "ImageFileChecks.h"

#include "DataLoader.h"
#include "DetachedThread.h"
#include "DicomFolderPass.h"
#include "FileDispatch.h"
#include "NiftiHeader.h"
#include "PngCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

bool ThisMachineIsBigEndian()
{
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

std::string Trimmed(std::string text)
{
  const char* const space = " \t\r";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// How the voxels of a text-header format lie: in `dataPath` from `offset`
// on, compressed or not; whether they are binary numbers in a byte order the
// header gives (`rawValues`), and which (`bigEndian`).
struct TextHeaderVoxels {
  std::string dataPath;
  std::uint64_t offset = 0;
  bool compressed = false;
  bool rawValues = false;
  bool bigEndian = false;
};

// Where the voxels of a MetaImage file lie: in the file itself after the
// header's last line, ElementDataFile (offset set), or in one file of their
// own, named relative to the header. False for a header that places them
// otherwise (a header size to skip, a list or pattern of files, no file).
// The reader takes the first letter of a yes-or-no value.
bool MetaImageData(const std::string& path, TextHeaderVoxels& voxels)
{
  const std::string start = FileStart(path, 65536);
  bool binary = false, scaled = false;
  auto yes = [](const std::string& value) {
    return !value.empty() && (value[0] == 'T' || value[0] == 't' || value[0] == '1');
  };
  for (size_t at = 0; at < start.size();) {
    const size_t end = start.find('\n', at);
    if (end == std::string::npos)
      return false;
    const std::string line = start.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    const std::string key = Trimmed(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : Trimmed(line.substr(eq + 1));
    if (key == "CompressedData")
      voxels.compressed = yes(value);
    else if (key == "BinaryData")
      binary = yes(value);
    else if (key == "BinaryDataByteOrderMSB" || key == "ElementByteOrderMSB")
      voxels.bigEndian = yes(value);
    else if (key == "HeaderSize")
      return false;
    else if (key.compare(0, 26, "ElementToIntensityFunction") == 0)
      scaled = true;
    if (key != "ElementDataFile")
      continue;
    voxels.rawValues = binary && !scaled;
    if (value == "LOCAL" || value == "Local" || value == "local") {
      voxels.dataPath = path;
      voxels.offset = at;
      return true;
    }
    // Lists of files and numbered patterns are left to the reader.
    if (value.empty() || value.compare(0, 4, "LIST") == 0 || value.find('%') != std::string::npos ||
        value.find(' ') != std::string::npos)
      return false;
    const size_t slash = path.find_last_of('/');
    voxels.dataPath = value.front() == '/' || slash == std::string::npos ? value : path.substr(0, slash + 1) + value;
    voxels.offset = 0;
    return true;
  }
  return false;
}

// Where the voxels of an NRRD file lie: after the empty line that ends its
// header, or in the one data file a detached header names relative to
// itself. False for voxels placed otherwise (lines or bytes to skip, a list
// or pattern of files) or stored in an encoding other than raw or gzip.
bool NrrdData(const std::string& path, TextHeaderVoxels& voxels)
{
  const std::string start = FileStart(path, 65536);
  size_t at = start.find('\n');
  if (start.compare(0, 4, "NRRD") != 0 || at == std::string::npos)
    return false;
  std::string type, encoding, endian, dataFile;
  bool ended = false, skips = false;
  // One field of the header; comments and key/value pairs ("key:=value") say nothing of the voxels.
  auto take = [&](const std::string& line) {
    const size_t colon = line.find(':');
    if (line[0] == '#' || colon == std::string::npos || (colon + 1 < line.size() && line[colon + 1] == '='))
      return;
    const std::string field = LowerCaseBytes(line.substr(0, colon));
    const std::string value = Trimmed(line.substr(colon + 1));
    if (field == "type")
      type = LowerCaseBytes(value);
    else if (field == "encoding")
      encoding = LowerCaseBytes(value);
    else if (field == "endian")
      endian = LowerCaseBytes(value);
    else if (field == "data file" || field == "datafile")
      dataFile = value;
    else if (field == "line skip" || field == "lineskip" || field == "byte skip" || field == "byteskip")
      skips = true;
  };
  while (!ended) {
    const size_t begin = at + 1;
    const size_t end = start.find('\n', begin);
    std::string line = start.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (end == std::string::npos) {
      // The file ends within the header: a detached header, or one longer than any real one.
      if (start.size() == 65536)
        return false;
      if (!line.empty())
        take(line);
      break;
    }
    ended = line.empty();
    if (!ended)
      take(line);
    at = end;
  }
  if (skips)
    return false;
  if (encoding == "raw")
    voxels.compressed = false;
  else if (encoding == "gzip" || encoding == "gz")
    voxels.compressed = true;
  else
    return false;
  if (dataFile.empty()) {
    if (!ended)
      return false;
    voxels.dataPath = path;
    voxels.offset = at + 1;
  } else {
    if (dataFile == "LIST" || dataFile.find(' ') != std::string::npos || dataFile.find('%') != std::string::npos)
      return false;
    const size_t slash = path.find_last_of('/');
    voxels.dataPath =
        dataFile.front() == '/' || slash == std::string::npos ? dataFile : path.substr(0, slash + 1) + dataFile;
    voxels.offset = 0;
  }
  static const char* const singleBytes[] = {"signed char", "int8", "int8_t", "uchar", "unsigned char", "uint8",
                                            "uint8_t"};
  bool single = false;
  for (const char* t : singleBytes)
    single = single || type == t;
  voxels.rawValues = single || endian == "little" || endian == "big";
  voxels.bigEndian = endian == "big";
  return true;
}

}  // namespace

namespace {

}  // namespace

std::string VoxelFileBeside(const std::string& path)
{
  const std::string name = LowerCaseBytes(path);
  std::error_code missing;
  if (EndsWith(name, ".hdr") || EndsWith(name, ".hdr.gz")) {
    const std::string base = path.substr(0, path.size() - (EndsWith(name, ".gz") ? 7 : 4));
    return std::filesystem::exists(base + ".img", missing) ? base + ".img" : base + ".img.gz";
  }
  TextHeaderVoxels voxels;
  if ((EndsWith(name, ".mha") || EndsWith(name, ".mhd")) && MetaImageData(path, voxels) && voxels.dataPath != path)
    return voxels.dataPath;
  if ((EndsWith(name, ".nrrd") || EndsWith(name, ".nhdr")) && NrrdData(path, voxels) && voxels.dataPath != path)
    return voxels.dataPath;
  return std::string();
}

VoxelStore VoxelStoreOf(const std::string& path, const ImageFileInfo& info)
{
  const std::string name = LowerCaseBytes(path);
  VoxelStore store;
  store.voxels = ImageByteCount(info);
  store.dataPath = path;
  auto unscaled = [](const NiftiHeader& header) {
    const float slope = header.Float(112), intercept = header.Float(116);
    return header.Read() && (slope == 0 || slope == 1) && intercept == 0;
  };
  auto unscaledNative = [&](const NiftiHeader& header) { return unscaled(header) && !header.Swapped(); };
  if (EndsWith(name, ".nii") || EndsWith(name, ".nii.gz")) {
    const NiftiHeader header(path);
    store.offset = header.VoxelOffset();
    store.compressed = EndsWith(name, ".gz");
    if (const std::uint64_t stored = header.StoredBytes())
      store.voxels = stored;
    store.asStored = unscaledNative(header);
    store.rawValues = unscaled(header);
    store.swapped = header.Swapped();
  } else if (EndsWith(name, ".hdr") || EndsWith(name, ".hdr.gz") || EndsWith(name, ".img.gz")) {
    // The voxels of a header and image pair lie in the image file, plain or
    // gzipped; what it stores the header says, which lies beside an image
    // file opened by its own name.
    const std::string base = path.substr(0, path.size() - (EndsWith(name, ".gz") ? 7 : 4));
    std::error_code missing;
    const std::string headerPath = !EndsWith(name, ".img.gz")                    ? path
                                   : std::filesystem::exists(base + ".hdr", missing) ? base + ".hdr"
                                                                                   : base + ".hdr.gz";
    const NiftiHeader header(headerPath);
    if (const std::uint64_t stored = header.StoredBytes())
      store.voxels = stored;
    store.asStored = unscaledNative(header);
    store.rawValues = unscaled(header);
    store.swapped = header.Swapped();
    store.dataPath = std::filesystem::exists(base + ".img", missing) ? base + ".img" : base + ".img.gz";
    store.compressed = EndsWith(LowerCaseBytes(store.dataPath), ".gz");
    store.offset = 0;
  } else if (EndsWith(name, ".mha") || EndsWith(name, ".mhd") || EndsWith(name, ".nrrd") || EndsWith(name, ".nhdr")) {
    TextHeaderVoxels voxels;
    const bool meta = EndsWith(name, ".mha") || EndsWith(name, ".mhd");
    if (!(meta ? MetaImageData(path, voxels) : NrrdData(path, voxels)))
      return VoxelStore();
    store.dataPath = voxels.dataPath;
    store.offset = voxels.offset;
    store.compressed = voxels.compressed;
    store.rawValues = voxels.rawValues;
    store.swapped = voxels.rawValues && voxels.bigEndian != ThisMachineIsBigEndian();
  } else if (EndsWith(name, ".gz")) {
    store.kind = VoxelStore::WholeStream;
    store.compressed = true;
    return store;
  } else {
    return VoxelStore();
  }
  store.kind = VoxelStore::Voxels;
  // A NIfTI file's header is inside its compressed stream; the others' start after it.
  store.streamStart = EndsWith(LowerCaseBytes(store.dataPath), ".nii.gz") ? 0 : store.offset;
  return store;
}

namespace {

// The bytes the compressed stream of `store` should give.
std::uint64_t StreamBytesWanted(const VoxelStore& store)
{
  return store.streamStart == 0 && store.kind == VoxelStore::Voxels ? store.offset + store.voxels : store.voxels;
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
  const VoxelStore store = VoxelStoreOf(path, info);
  const std::uint64_t voxels = store.voxels;
  if (store.kind == VoxelStore::Unknown)
    return std::string();
  if (store.kind == VoxelStore::WholeStream) {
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
  }
  if (store.compressed) {
    const std::uint64_t start = store.streamStart;
    const std::uint64_t needed = StreamBytesWanted(store);
    const std::string cannotHold = StreamCannotHold(store.dataPath, start, needed, voxels);
    if (!cannotHold.empty())
      return cannotHold;
    if (!inflate)
      return std::string();
    // The whole stream is inflated, so that its check sum finds data
    // damaged on the way as well as data missing at the end.
    const Inflated got = InflateFrom(store.dataPath, start, std::numeric_limits<std::uint64_t>::max());
    // Said in voxel bytes, as the header's promise is.
    const std::uint64_t voxelBytes =
        start == 0 ? (got.bytes > store.offset ? got.bytes - store.offset : 0) : got.bytes;
    if (got.bytes < needed && !(got.damaged && got.bytes == 0))
      return CutShortText(voxels, "its compressed data hold only " + std::to_string(voxelBytes) + " bytes of them");
    if (got.damaged)
      return "The file's compressed data are damaged.";
    return std::string();
  }
  std::error_code failed;
  const std::uint64_t size = std::filesystem::file_size(store.dataPath, failed);
  if (failed)
    return std::string();  // the reader says what it cannot open
  if (voxels > size || store.offset + voxels > size)
    return CutShortText(voxels, "the file holds " + std::to_string(size) + " bytes in all");
  return std::string();
}

bool GzipStreamGivesExactly(const VoxelStore& store, const void* pixels, std::uint64_t bytes)
{
  std::ifstream in(store.dataPath, std::ios::binary);
  unsigned char magic[2] = {};
  in.seekg(static_cast<std::streamoff>(store.streamStart));
  if (!in.read(reinterpret_cast<char*>(magic), 2) || magic[0] != 0x1f || magic[1] != 0x8b)
    return false;
  unsigned char trailer[8] = {};
  in.seekg(-8, std::ios::end);
  if (!in.read(reinterpret_cast<char*>(trailer), 8))
    return false;
  auto little = [&](size_t at) {
    return std::uint32_t(trailer[at]) | std::uint32_t(trailer[at + 1]) << 8 | std::uint32_t(trailer[at + 2]) << 16 |
           std::uint32_t(trailer[at + 3]) << 24;
  };
  const std::uint64_t prefix = store.streamStart == 0 ? store.offset : 0;
  if (static_cast<std::uint32_t>(prefix + bytes) != little(4))
    return false;
  uLong sum = crc32(0L, Z_NULL, 0);
  if (prefix > 0) {
    std::vector<unsigned char> head(static_cast<size_t>(prefix));
    gzFile file = gzopen(store.dataPath.c_str(), "rb");
    if (!file)
      return false;
    const int got = gzread(file, head.data(), static_cast<unsigned>(head.size()));
    gzclose(file);
    if (got != static_cast<int>(head.size()))
      return false;
    sum = crc32(sum, head.data(), static_cast<uInt>(head.size()));
  }
  // The pixels' sum in parts on a few threads, joined as zlib joins sums.
  const size_t parts = std::max<size_t>(1, std::min<size_t>({8, std::thread::hardware_concurrency(), bytes >> 24}));
  const std::uint64_t step = (bytes + parts - 1) / parts;
  std::vector<uLong> sums(parts);
  const auto* at = static_cast<const unsigned char*>(pixels);
  ForEachOnThreads(parts, static_cast<unsigned>(parts), [&](size_t part) {
    const std::uint64_t begin = part * step, end = std::min(bytes, begin + step);
    uLong partSum = crc32(0L, Z_NULL, 0);
    for (std::uint64_t from = begin; from < end;) {
      const uInt n = static_cast<uInt>(std::min<std::uint64_t>(end - from, std::uint64_t(1) << 30));
      partSum = crc32(partSum, at + from, n);
      from += n;
    }
    sums[part] = partSum;
  });
  for (size_t part = 0; part < parts; ++part) {
    const std::uint64_t begin = part * step, end = std::min(bytes, begin + step);
    sum = crc32_combine(sum, sums[part], static_cast<z_off_t>(end > begin ? end - begin : 0));
  }
  return static_cast<std::uint32_t>(sum) == little(0);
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
  if (!EndsWith(name, ".nii") && !EndsWith(name, ".nii.gz") && !EndsWith(name, ".hdr") && !EndsWith(name, ".hdr.gz"))
    return std::string();
  const NiftiHeader header(path);
  if (!header.Read())
    return std::string();  // not a NIfTI-1 or Analyze header (or none to open); the readers decide
  // The reader allocates by the datatype and copies by the bits per voxel, so
  // the two must agree.
  static const std::map<int, int> bitsOfType = {{2, 8},      {4, 16},     {8, 32},     {16, 32},   {32, 64},
                                                {64, 64},    {128, 24},   {256, 8},    {512, 16},  {768, 32},
                                                {1024, 64},  {1280, 64},  {1536, 128}, {1792, 128}, {2048, 256},
                                                {2304, 32}};
  const auto bits = bitsOfType.find(header.Short(70) & 0xFFFF);
  if (bits != bitsOfType.end() && bits->second != header.Short(72))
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
    if (!std::isfinite(header.Float(at)) || std::fabs(header.Float(at)) > 1e10f)
      return "The NIfTI header holds a spacing or orientation that is not a finite number of a size a scan can have.";
  return std::string();
}

// A whole number as the MetaImage reader takes the numbers of its file
// patterns, without a fraction or an exponent; false for anything else.
bool MetaImageWholeNumber(const std::string& word, long long& value)
{
  size_t at = word[0] == '-' || word[0] == '+' ? 1 : 0;
  if (at == word.size() || word.size() > 12)
    return false;
  for (size_t i = at; i < word.size(); ++i)
    if (word[i] < '0' || word[i] > '9')
      return false;
  value = std::stoll(word);
  return true;
}

// The file a MetaImage header names relative to its own folder.
std::string MetaImageNeighbour(const std::string& header, const std::string& name)
{
  const size_t slash = header.find_last_of('/');
  return name.front() == '/' || slash == std::string::npos ? name : header.substr(0, slash + 1) + name;
}

// More voxel files than any scan is stored in; each is looked for.
constexpr long long kMostMetaImageFiles = 100000;
// The widest number a file pattern may pad its numbers to, in digits of the width.
constexpr size_t kMostPatternDigits = 3;

// Why the voxel file `file` of the MetaImage header at `path` cannot be
// read: it is missing; empty when it is there.
std::string MetaImageFileMissing(const std::string& path, const std::string& file)
{
  std::error_code unknown;
  if (std::filesystem::is_regular_file(MetaImageNeighbour(path, file), unknown))
    return std::string();
  return "The MetaImage header names the voxel file " + file + ", which is missing.";
}

// The toolkit's MetaImage reader reads the voxels of a header whose
// ElementDataFile is a numbered pattern ("slice%03d.raw 1 40 1": the first
// number, the last and the step) or a LIST of files on the lines after it
// by looping over the numbers and the lines. It loops without end when the
// step is not positive, for billions of numbers when they span the integers,
// hands the pattern to printf as it stands, leaves the slices of a missing
// or unlisted file as whatever memory held, and writes past its buffer for
// more files than slices. Such forms are refused; a pattern that names one
// existing file for each slice, and a list of one existing file for each
// slice or volume of the dimension it gives, are read. `rest` is the
// header after the ElementDataFile line; `sizes` are the axis sizes.
std::string MetaImageFilesReason(const std::string& path, const std::string& value, const std::string& rest,
                                 const std::vector<long>& sizes)
{
  std::istringstream wordsText(value);
  std::vector<std::string> words;
  for (std::string word; wordsText >> word;)
    words.push_back(word);
  if (words.empty() || value == "LOCAL" || value == "Local" || value == "local")
    return std::string();
  const bool list = value.compare(0, 4, "LIST") == 0;
  const bool pattern = !list && value.find('%') != std::string::npos;
  if (!list && !pattern)
    return std::string();
  if (sizes.empty())
    return "The MetaImage header names its voxel files by a list or a pattern but gives no axis sizes.";
  std::vector<std::string> files;
  if (pattern) {
    // One conversion of a whole number ("%d", "%03d") and nothing else for
    // printf, padded to at most three digits' width: printf takes seconds
    // to pad a name to a width of a hundred million.
    const std::string& name = words[0];
    const size_t percent = name.find('%');
    size_t at = percent + 1;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9')
      ++at;
    if (words.size() > 4 || percent == std::string::npos || at >= name.size() || name[at] != 'd' ||
        name.find('%', at) != std::string::npos || at - percent - 1 > kMostPatternDigits)
      return "The MetaImage header's ElementDataFile pattern \"" + value +
             "\" is not a file name numbered by one whole number of a few digits (such as slice%03d.raw 1 40 1).";
    long long numbers[3] = {0, 0, 0};
    for (size_t i = 1; i < words.size(); ++i)
      if (!MetaImageWholeNumber(words[i], numbers[i - 1]))
        return "The MetaImage header's ElementDataFile pattern \"" + value + "\" holds a number that is not whole.";
    const long long slices = sizes.back();
    if (slices > kMostMetaImageFiles)
      return "The MetaImage header names " + std::to_string(slices) + " voxel files, more than this program reads.";
    // The first, last and step as the reader takes them from one to three numbers.
    long long first = 1, last = slices, step = 1;
    if (words.size() >= 2) {
      first = numbers[0];
      last = first + slices - 1;
    }
    if (words.size() >= 3) {
      last = numbers[1];
      step = (last - first) / slices;
    }
    if (words.size() >= 4)
      step = numbers[2];
    const long long most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    if (step <= 0 || last < first || first < least || last > most || (last - first) / step + 1 != slices)
      return "The MetaImage header's ElementDataFile pattern \"" + value + "\" does not number one file for each of its " +
             std::to_string(slices) + " slices with a step above 0.";
    // Each file is looked for as its name is made: a missing one ends the
    // check before the names of all the slices after it are made.
    for (long long n = first; n <= last; n += step) {
      char file[4096];
      std::snprintf(file, sizeof file, name.c_str(), static_cast<int>(n));
      const std::string missing = MetaImageFileMissing(path, file);
      if (!missing.empty())
        return missing;
    }
    return std::string();
  } else {
    // "LIST" alone or with the dimension of each file ("LIST 2D"); 0 or more
    // than the axes means one fewer than the axes.
    const long axes = static_cast<long>(sizes.size());
    long fileAxes = axes - 1;
    if (words.size() > 1) {
      std::string dimension = words[1];
      if (dimension.back() == 'D' || dimension.back() == 'd')
        dimension.pop_back();
      long long given = 0;
      if (words.size() > 2 || !MetaImageWholeNumber(dimension, given) || given < 0)
        return "The MetaImage header's ElementDataFile list \"" + value + "\" gives a dimension that is not a whole "
               "number of axes.";
      if (given != 0 && given <= axes)
        fileAxes = static_cast<long>(given);
    }
    if (fileAxes < 1)
      return "The MetaImage header lists voxel files for an image of one axis.";
    long long count = 1;
    for (long d = fileAxes; d < axes && count <= kMostMetaImageFiles; ++d)
      count = sizes[static_cast<size_t>(d)] > kMostMetaImageFiles ? kMostMetaImageFiles + 1
                                                                 : count * sizes[static_cast<size_t>(d)];
    if (count > kMostMetaImageFiles)
      return "The MetaImage header lists voxel files for more slices than this program reads.";
    std::istringstream lines(rest);
    std::string line;
    while (static_cast<long long>(files.size()) < count && std::getline(lines, line)) {
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
      if (line.empty() || line.size() > 1000)
        break;
      files.push_back(line);
    }
    if (static_cast<long long>(files.size()) < count)
      return "The MetaImage header lists " + std::to_string(files.size()) + " voxel files where its sizes need " +
             std::to_string(count) + ".";
  }
  for (const std::string& file : files) {
    const std::string missing = MetaImageFileMissing(path, file);
    if (!missing.empty())
      return missing;
  }
  return std::string();
}

// The toolkit's MetaImage reader reads past its buffer when the header's
// axis count and axis sizes disagree (an NDims of 0 with four sizes, say),
// when it names them twice, or when a line is longer than its fields, so such
// headers are refused first, as are the lists and patterns of voxel files it
// cannot read (see MetaImageFilesReason).
std::string MetaImageHeaderReason(const std::string& path)
{
  const std::string extension = ExtensionAfterLastDot(LowerCaseBytes(path));
  if (extension != "mha" && extension != "mhd")
    return std::string();
  const std::string text = FileStart(path, 65536);
  std::istringstream header(text);
  std::map<std::string, int> seen;
  std::string line, dimensions, sizes, dataFile;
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
    if (key == "ElementDataFile") {
      dataFile = value;
      while (!dataFile.empty() && std::isspace(static_cast<unsigned char>(dataFile.front())))
        dataFile.erase(0, 1);
      while (!dataFile.empty() && std::isspace(static_cast<unsigned char>(dataFile.back())))
        dataFile.pop_back();
      break;
    }
  }
  std::vector<long> axisSizes;
  if (seen["NDims"] != 0 || seen["DimSize"] != 0) {
    std::istringstream axesText(dimensions), sizesText(sizes);
    long axes = 0;
    axesText >> axes;
    for (long size = 0; sizesText >> size; axisSizes.push_back(size))
      if (size < 1)
        return "The MetaImage header gives an axis size below 1.";
    if (axes < 1 || axes > 10 || static_cast<long>(axisSizes.size()) != axes)
      return "The MetaImage header's NDims and DimSize disagree.";
  }
  const std::streamoff after = header.tellg();
  return MetaImageFilesReason(path, dataFile, after < 0 ? std::string() : text.substr(static_cast<size_t>(after)),
                              axisSizes);
}

// The toolkit's DICOM reader makes room for a value as long as its length
// says, or ends the process, on a file cut short (see DicomFileCutShort);
// a DICOM file, by its name or its preamble, is walked first.
std::string DicomCutShortReason(const std::string& path)
{
  const std::string extension = ExtensionAfterLastDot(LowerCaseBytes(path));
  if (!DicomFileCutShort(path, extension == "dcm" || extension == "dicom"))
    return std::string();
  return "The DICOM file is cut short: one of its elements runs past the end of the file.";
}

}  // namespace

namespace {

// The toolkit's NRRD reader refuses voxels wider than a byte whose header
// gives no byte order ("endian"), in the words of its library and with the
// address of its reader; the header is read first so that the refusal can
// say what is missing.
std::string NrrdHeaderReason(const std::string& path)
{
  const std::string name = LowerCaseBytes(path);
  if (!EndsWith(name, ".nrrd") && !EndsWith(name, ".nhdr"))
    return std::string();
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.rfind("NRRD", 0) != 0)
    return std::string();
  std::string type, encoding = "raw";
  bool endian = false;
  // The header ends at its first empty line; 4096 lines is beyond any real one.
  for (int lines = 0; lines < 4096 && std::getline(in, line); ++lines) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      break;
    const size_t colon = line.find(':');
    if (line[0] == '#' || colon == std::string::npos)
      continue;
    std::string field = LowerCaseBytes(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == '=')
      continue;  // a key/value pair, not a field
    value.erase(0, value.find_first_not_of(' '));
    value = LowerCaseBytes(value);
    if (field == "type")
      type = value;
    else if (field == "encoding")
      encoding = value;
    else if (field == "endian")
      endian = true;
  }
  static const char* const singleBytes[] = {"signed char", "int8", "int8_t", "uchar", "unsigned char", "uint8",
                                            "uint8_t", "block"};
  bool single = type.empty();
  for (const char* t : singleBytes)
    single = single || type == t;
  const bool text = encoding == "ascii" || encoding == "text" || encoding == "txt";
  if (single || text || endian)
    return std::string();
  return "The NRRD header says its voxels are " + type + " stored as " + encoding +
         " data but not in which byte order: its \"endian\" field (little or big) is missing.";
}

// The TIFF reader fails on samples of 64 bits (the doubles of scientific
// cameras, colour planes stored one after another among them) in its
// library's words; such a file is refused in the program's own, from the
// first directory of the file.
std::string TiffHeaderReason(const std::string& path)
{
  const std::string name = LowerCaseBytes(path);
  if (!EndsWith(name, ".tif") && !EndsWith(name, ".tiff"))
    return std::string();
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  if (!in.read(reinterpret_cast<char*>(head), 8))
    return std::string();
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M'))
    return std::string();
  auto number = [little](const unsigned char* b, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= std::uint32_t(b[little ? i : bytes - 1 - i]) << (8 * i);
    return v;
  };
  if (number(head + 2, 2) != 42)
    return std::string();  // BigTIFF and others: the reader decides
  in.seekg(number(head + 4, 4));
  unsigned char countBytes[2] = {};
  if (!in.read(reinterpret_cast<char*>(countBytes), 2))
    return std::string();
  const std::uint32_t entries = std::min<std::uint32_t>(number(countBytes, 2), 1000);
  std::uint32_t samples = 1, planar = 1, format = 1, bits = 0;
  // Per-sample fields of more than two shorts lie elsewhere: their first value is read from there.
  std::uint32_t bitsOffset = 0, formatOffset = 0;
  for (std::uint32_t e = 0; e < entries; ++e) {
    unsigned char entry[12] = {};
    if (!in.read(reinterpret_cast<char*>(entry), 12))
      return std::string();
    const std::uint32_t tag = number(entry, 2), type = number(entry + 2, 2), count = number(entry + 4, 4);
    // A short that fits the entry lies in its first two value bytes.
    const std::uint32_t value = type == 3 ? number(entry + 8, 2) : number(entry + 8, 4);
    if (tag == 277)
      samples = value;
    else if (tag == 284)
      planar = value;
    else if ((tag == 258 || tag == 339) && type == 3) {
      std::uint32_t& field = tag == 258 ? bits : format;
      std::uint32_t& elsewhere = tag == 258 ? bitsOffset : formatOffset;
      if (count <= 2)
        field = value;
      else
        elsewhere = number(entry + 8, 4);
    }
  }
  for (auto [offset, field] : {std::pair<std::uint32_t, std::uint32_t*>{bitsOffset, &bits}, {formatOffset, &format}}) {
    unsigned char first[2] = {};
    in.clear();
    if (offset != 0 && in.seekg(offset) && in.read(reinterpret_cast<char*>(first), 2))
      *field = number(first, 2);
  }
  if (bits != 64)
    return std::string();
  const std::string kind = format == 3 ? "64-bit floating-point" : "64-bit integer";
  return "The TIFF file stores its " + std::string(samples >= 3 ? "colours" : "values") + " as " + kind +
         " samples" + (samples >= 3 && planar == 2 ? ", one colour plane after another," : "") +
         " which the TIFF reader here cannot read; a copy with 8-bit, 16-bit or 32-bit samples can be read.";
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
  if (error.empty())
    error = DicomCutShortReason(path);
  if (error.empty())
    error = NrrdHeaderReason(path);
  if (error.empty())
    error = TiffHeaderReason(path);
  return error.empty();
}

