#include "DicomFolderPass.h"

#include "MappedPixels.h"

#include <gdcmDataSetHelper.h>
#include <gdcmImageReader.h>
#include <gdcmSerieHelper.h>
#include <gdcmStringFilter.h>
#include <itkGDCMImageIO.h>
#include <itkMacro.h>
#include <itksys/Base64.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file's bytes as a stream the parser reads from; it notes a read that
// asked for more than was left, which is how a file cut short shows.
class FileBytes : public std::streambuf {
public:
  FileBytes(char* data, size_t size) { setg(data, data, data + size); }
  bool CutShort() const { return cutShort_; }

protected:
  std::streamsize xsgetn(char* into, std::streamsize count) override
  {
    const std::streamsize got = std::min<std::streamsize>(count, egptr() - gptr());
    std::copy(gptr(), gptr() + got, into);
    gbump(static_cast<int>(got));
    // Asking for a tag or a length at the very end is how a parser finds
    // the end; a value that stops short is a file cut off.
    if (got < count && (got > 0 || count > 8))
      cutShort_ = true;
    return got;
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode) override
  {
    char* base = from == std::ios_base::beg ? eback() : from == std::ios_base::cur ? gptr() : egptr();
    return seekpos(pos_type(base - eback() + offset), std::ios_base::in);
  }
  pos_type seekpos(pos_type at, std::ios_base::openmode) override
  {
    if (at < 0 || at > egptr() - eback())
      return pos_type(off_type(-1));
    setg(eback(), eback() + static_cast<off_type>(at), egptr());
    return at;
  }

private:
  bool cutShort_ = false;
};

// A file mapped for reading, its pages brought in at once.
class MappedFile {
public:
  explicit MappedFile(const std::string& path)
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return;
    struct stat held {};
    if (::fstat(fd, &held) == 0 && held.st_size > 0) {
      void* at = ::mmap(nullptr, static_cast<size_t>(held.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (at != MAP_FAILED) {
        data_ = static_cast<char*>(at);
        size_ = static_cast<size_t>(held.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile()
  {
    if (data_ != nullptr)
      ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  char* Data() const { return data_; }
  size_t Size() const { return size_; }

private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

// The text entries of a parsed file as the toolkit's DICOM reader gives them:
// public elements only, binary values in base 64, no sequences and no pixels.
DicomTextTags ToolkitTags(const gdcm::File& file)
{
  DicomTextTags tags;
  const gdcm::DataSet& data = file.GetDataSet();
  gdcm::StringFilter strings;
  strings.SetFile(file);
  for (auto it = data.Begin(); it != data.End(); ++it) {
    const gdcm::DataElement& element = *it;
    const gdcm::Tag& tag = element.GetTag();
    if (!tag.IsPublic())
      continue;
    const gdcm::VR vr = gdcm::DataSetHelper::ComputeVR(file, data, tag);
    if (vr & (gdcm::VR::OB | gdcm::VR::OF | gdcm::VR::OW | gdcm::VR::SQ | gdcm::VR::UN)) {
      const gdcm::ByteValue* value = element.GetByteValue();
      if (vr == gdcm::VR::SQ || tag == gdcm::Tag(0x7fe0, 0x0010) || value == nullptr)
        continue;
      std::string encoded(static_cast<size_t>(value->GetLength()) * 3 / 2 + 8, '\0');
      const size_t length = itksysBase64_Encode(reinterpret_cast<const unsigned char*>(value->GetPointer()),
                                                value->GetLength(), reinterpret_cast<unsigned char*>(&encoded[0]), 0);
      encoded.resize(length);
      tags[tag.PrintAsPipeSeparatedString()] = std::move(encoded);
    } else {
      tags[tag.PrintAsPipeSeparatedString()] = strings.ToString(tag);
    }
  }
  return tags;
}

// The series finder's grouping and ordering, fed with files parsed here.
class SeriesGrouping : public gdcm::SerieHelper {
public:
  SeriesGrouping()
  {
    SetUseSeriesDetails(true);
    CreateDefaultUniqueSeriesIdentifier();
    AddRestriction("0008|0021");
  }
  using gdcm::SerieHelper::AddFile;
};

template <typename TStored>
void StoredToFloat(const char* raw, size_t count, double slope, double intercept, float* out)
{
  const auto* in = reinterpret_cast<const TStored*>(raw);
  if (slope == 1.0 && intercept == 0.0)
    for (size_t i = 0; i < count; ++i)
      out[i] = static_cast<float>(in[i]);
  else
    for (size_t i = 0; i < count; ++i)
      out[i] = static_cast<float>(slope * static_cast<double>(in[i]) + intercept);
}

bool ConvertsToFloat(gdcm::PixelFormat::ScalarType type)
{
  using F = gdcm::PixelFormat;
  return type == F::INT8 || type == F::UINT8 || type == F::INT16 || type == F::UINT16 || type == F::INT32 ||
         type == F::UINT32;
}

// One grey slice's stored values as floats through its rescale; false for a
// kind of pixel ConvertsToFloat refuses.
bool SliceToFloat(const gdcm::Image& image, const char* raw, size_t count, float* out)
{
  const double slope = image.GetSlope(), intercept = image.GetIntercept();
  switch (image.GetPixelFormat().GetScalarType()) {
  case gdcm::PixelFormat::INT8: StoredToFloat<int8_t>(raw, count, slope, intercept, out); return true;
  case gdcm::PixelFormat::UINT8: StoredToFloat<uint8_t>(raw, count, slope, intercept, out); return true;
  case gdcm::PixelFormat::INT16: StoredToFloat<int16_t>(raw, count, slope, intercept, out); return true;
  case gdcm::PixelFormat::UINT16: StoredToFloat<uint16_t>(raw, count, slope, intercept, out); return true;
  case gdcm::PixelFormat::INT32: StoredToFloat<int32_t>(raw, count, slope, intercept, out); return true;
  case gdcm::PixelFormat::UINT32: StoredToFloat<uint32_t>(raw, count, slope, intercept, out); return true;
  default: return false;
  }
}

// The stored values of an image whose pixel data are its values as they
// stand (little-endian, not encapsulated, every allocated bit stored), or
// null; what the parser's own decoding would copy out.
const char* StoredPixels(const gdcm::Image& image, size_t voxels)
{
  const gdcm::TransferSyntax& syntax = image.GetTransferSyntax();
  const gdcm::PixelFormat& format = image.GetPixelFormat();
  if ((syntax != gdcm::TransferSyntax::ImplicitVRLittleEndian &&
       syntax != gdcm::TransferSyntax::ExplicitVRLittleEndian) ||
      image.GetNeedByteSwap() || format.GetBitsStored() != format.GetBitsAllocated() ||
      format.GetBitsAllocated() % 8 != 0)
    return nullptr;
  const gdcm::ByteValue* value = image.GetDataElement().GetByteValue();
  if (value == nullptr || value->GetLength() < voxels * format.GetPixelSize())
    return nullptr;
  return value->GetPointer();
}

}  // namespace

struct DicomFolderPass::Parsed {
  gdcm::ImageReader reader;
  gdcm::SmartPointer<gdcm::FileWithName> header;
  bool image = false;       // the parser gave an image
  bool incomplete = false;  // the file ends before its pixel data does
  DicomTextTags tags;
  size_t bytes = 0;
};

std::vector<std::string> DicomFolderFiles(const std::string& folder)
{
  std::vector<std::string> files;
  std::error_code failed;
  for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    std::error_code kind;
    if (it->is_regular_file(kind))
      files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

DicomFolderPass::DicomFolderPass(const std::vector<std::string>& files, const std::function<void(size_t)>& reading,
                                 unsigned threads)
    : files_(files), parsed_(files.size())
{
  // The toolkit's DICOM reader sets how the parser takes rescales and pixel
  // spacings; the files here are to be taken as it takes them.
  itk::GDCMImageIO::New();
  threads_ = threads == 0 ? std::max(1u, std::min(8u, std::thread::hardware_concurrency())) : threads;
  ForEachOnThreads(files_.size(), threads_, [&](size_t i) {
    if (reading)
      reading(i);
    const MappedFile bytes(files_[i]);
    if (bytes.Data() == nullptr)
      return;
    auto parsed = std::make_unique<Parsed>();
    FileBytes buffer(bytes.Data(), bytes.Size());
    std::istream in(&buffer);
    parsed->reader.SetStream(in);
    const bool read = parsed->reader.Read();
    const gdcm::File& file = parsed->reader.GetFile();
    const gdcm::DataSet& data = file.GetDataSet();
    const bool pixels = data.FindDataElement(gdcm::Tag(0x7fe0, 0x0010)) ||
                        data.FindDataElement(gdcm::Tag(0x7fe0, 0x0008)) ||
                        data.FindDataElement(gdcm::Tag(0x7fe0, 0x0009));
    if (!pixels || !(read || buffer.CutShort()))
      return;
    parsed->incomplete = buffer.CutShort();
    parsed->image = read && !parsed->incomplete;
    parsed->bytes = bytes.Size();
    if (parsed->image)
      parsed->tags = ToolkitTags(file);
    parsed->header = new gdcm::FileWithName(parsed->reader.GetFile());
    parsed->header->filename = files_[i];
    parsed_[i] = std::move(parsed);
  });

  SeriesGrouping grouping;
  std::unordered_map<std::string, size_t> number;
  for (size_t i = 0; i < files_.size(); ++i)
    if (parsed_[i] && !grouping.AddFile(*parsed_[i]->header))
      parsed_[i].reset();
  for (size_t i = 0; i < files_.size(); ++i)
    number[files_[i]] = i;
  for (gdcm::FileList* list = grouping.GetFirstSingleSerieUIDFileSet(); list != nullptr;
       list = grouping.GetNextSingleSerieUIDFileSet()) {
    if (list->empty())
      continue;
    series_.uids.push_back(grouping.CreateUniqueSeriesIdentifier((*list)[0]));
    grouping.OrderFileList(list);
    std::vector<std::string> names;
    std::vector<size_t> members;
    for (const auto& file : *list) {
      names.push_back(file->filename);
      members.push_back(number.at(file->filename));
    }
    series_.files.push_back(std::move(names));
    members_.push_back(std::move(members));
  }
}

DicomFolderPass::~DicomFolderPass() = default;

const DicomSeriesList& DicomFolderPass::Series() const
{
  return series_;
}

size_t DicomFolderPass::BytesHeld() const
{
  size_t bytes = 0;
  for (const auto& parsed : parsed_)
    bytes += parsed ? parsed->bytes : 0;
  return bytes;
}

DicomRead DicomFolderPass::Read(size_t k, const std::function<void*(size_t bytes)>& room)
{
  if (k >= members_.size())
    throw std::runtime_error("The folder holds no such series.");
  const std::vector<size_t>& members = members_[k];
  for (size_t i : members)
    if (!parsed_[i] || parsed_[i]->incomplete)
      throw std::runtime_error(files_[i] + " ends before its pixel data does: the file is incomplete.");

  // Grey slices of one size, one per file, are assembled here; other series
  // (frames, colours, slices of several sizes) the toolkit's reader reads.
  const gdcm::Image& first = parsed_[members.front()]->reader.GetImage();
  auto oneSlice = [&](const gdcm::Image& image) {
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    return image.GetNumberOfDimensions() == 2 && format.GetSamplesPerPixel() == 1 &&
           image.GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::MONOCHROME2 &&
           image.GetDimension(0) == first.GetDimension(0) && image.GetDimension(1) == first.GetDimension(1) &&
           format.GetScalarType() == first.GetPixelFormat().GetScalarType() && ConvertsToFloat(format.GetScalarType());
  };
  const gdcm::Image& last = parsed_[members.back()]->reader.GetImage();
  double across[3], length = 0;
  for (unsigned d = 0; d < 3; ++d) {
    across[d] = last.GetOrigin(d) - first.GetOrigin(d);
    length += across[d] * across[d];
  }
  length = std::sqrt(length);
  // Slices that all lie in one place the series reader spaces its own way.
  bool assemble = members.size() > 1 && length > 0;
  for (size_t i : members)
    assemble = assemble && parsed_[i]->image && oneSlice(parsed_[i]->reader.GetImage());
  if (!assemble) {
    for (size_t i : members)
      parsed_[i].reset();
    return ReadDicomSeriesFiles(series_.files[k], {}, room, threads_);
  }

  // The geometry as the series reader gives it: the first file's plane and
  // origin, and the slice spacing from the first file's origin to the last's.
  DicomVolume::SizeType size{{first.GetDimension(0), first.GetDimension(1), members.size()}};
  DicomVolume::SpacingType spacing;
  DicomVolume::PointType origin;
  DicomVolume::DirectionType direction;
  // The toolkit takes the column axis as the normal times the row axis, so
  // the three axes are square to each other.
  const double* row = first.GetDirectionCosines();
  const double* column = row + 3;
  const double normal[3] = {row[1] * column[2] - row[2] * column[1], row[2] * column[0] - row[0] * column[2],
                            row[0] * column[1] - row[1] * column[0]};
  const double square[3] = {normal[1] * row[2] - normal[2] * row[1], normal[2] * row[0] - normal[0] * row[2],
                            normal[0] * row[1] - normal[1] * row[0]};
  for (unsigned d = 0; d < 3; ++d) {
    spacing[d] = first.GetSpacing(d);
    origin[d] = first.GetOrigin(d);
    direction[d][0] = row[d];
    direction[d][1] = square[d];
    direction[d][2] = normal[d];
  }
  // The slice axis stays the normal, square to the plane, as the series
  // reader keeps it.
  spacing[2] = length / static_cast<double>(members.size() - 1);

  DicomRead read;
  read.volume = DicomVolume::New();
  read.volume->SetRegions(DicomVolume::RegionType(size));
  read.volume->SetSpacing(spacing);
  read.volume->SetOrigin(origin);
  read.volume->SetDirection(direction);
  const size_t sliceVoxels = size[0] * size[1], count = sliceVoxels * size[2];
  void* mapping = room ? room(count * sizeof(float)) : nullptr;
  if (mapping != nullptr) {
    auto voxels = MappedPixelContainer<float>::New();
    voxels->Adopt(mapping, count * sizeof(float), count);
    read.volume->SetPixelContainer(voxels);
  } else {
    read.volume->Allocate();
  }
  float* buffer = read.volume->GetBufferPointer();
  std::vector<DicomTextTags> tags(members.size());
  ForEachOnThreads(members.size(), threads_, [&](size_t s) {
    std::unique_ptr<Parsed> parsed = std::move(parsed_[members[s]]);
    const gdcm::Image& image = parsed->reader.GetImage();
    const char* raw = StoredPixels(image, sliceVoxels);
    if (raw == nullptr) {
      // Compressed, big-endian or with bits to clear: the parser decodes
      // them into a buffer of this thread's.
      thread_local std::vector<char> decoded;
      decoded.resize(image.GetBufferLength());
      if (!image.GetBuffer(decoded.data()) || decoded.size() < sliceVoxels * image.GetPixelFormat().GetPixelSize())
        itkGenericExceptionMacro(<< "Cannot decode the pixels of " << files_[members[s]]);
      raw = decoded.data();
    }
    if (!SliceToFloat(image, raw, sliceVoxels, buffer + s * sliceVoxels))
      itkGenericExceptionMacro(<< "Cannot decode the pixels of " << files_[members[s]]);
    tags[s] = std::move(parsed->tags);
  });
  for (size_t s = 0; s < tags.size(); ++s) {
    read.scan.Add(tags[s]);
    ScaleDoseSlices(read.volume, tags[s], s, 1);
    read.lastTags = std::move(tags[s]);
  }
  return read;
}
