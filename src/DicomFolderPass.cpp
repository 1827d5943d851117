#include "DicomFolderPass.h"

#include "DetachedThread.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <gdcmReader.h>
#include <gdcmSerieHelper.h>
#include <gdcmStringFilter.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
    // One value may be larger than an int counts.
    setg(eback(), gptr() + got, egptr());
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

// A file mapped for reading; only the pages the parser looks at are read.
class MappedFile {
public:
  explicit MappedFile(const std::string& path)
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return;
    struct stat held {};
    if (::fstat(fd, &held) == 0 && held.st_size > 0) {
      void* at = ::mmap(nullptr, static_cast<size_t>(held.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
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

uint32_t Word(const char* at, bool bigEndian)
{
  unsigned char b[4];
  std::memcpy(b, at, 4);
  if (bigEndian)
    std::reverse(b, b + 4);
  uint32_t value = 0;
  std::memcpy(&value, b, 4);
  return value;
}

// Where a header parse that stopped at the Pixel Data element left off: the
// element's tag lies 8 bytes back (implicit VR) or 12 (explicit VR), in
// either byte order. False when the parse stopped elsewhere.
bool AtPixelData(const char* data, size_t at, bool& bigEndian)
{
  static const char little[4] = {'\xe0', '\x7f', '\x10', '\x00'}, big[4] = {'\x7f', '\xe0', '\x00', '\x10'};
  for (size_t back : {size_t(8), size_t(12)})
    if (at >= back)
      for (const char* tag : {little, big})
        if (std::memcmp(data + at - back, tag, 4) == 0) {
          bigEndian = tag == big;
          return true;
        }
  return false;
}

// Whether the file holds the whole Pixel Data value that starts `at` bytes
// in: the length before it for native pixels, or every fragment up to the
// sequence's end for encapsulated ones.
bool HoldsPixelData(const char* data, size_t size, size_t at, bool bigEndian)
{
  const uint32_t length = Word(data + at - 4, bigEndian);
  if (length != 0xffffffffu)
    return size - at >= length;
  for (size_t p = at;;) {
    if (size - p < 8)
      return false;
    const uint32_t tag = Word(data + p, false), itemLength = Word(data + p + 4, false);
    p += 8;
    if (tag == 0xe0ddfffeu)
      return true;
    // Anything else than an item the toolkit's reader judges.
    if (tag != 0xe000fffeu || itemLength == 0xffffffffu)
      return true;
    if (size - p < itemLength)
      return false;
    p += itemLength;
  }
}

}  // namespace

struct DicomFolderPass::Parsed {
  gdcm::SmartPointer<gdcm::FileWithName> header;  // without the pixel data
  bool incomplete = false;  // the file ends before its pixel data does
  bool dose = false;        // an RT dose grid
  size_t bytes = 0;         // of the header
};

std::unique_ptr<DoseGridCopy> DoseGridCopy::For(const std::string& path)
{
  // Values longer than 4 KiB are read only if the copy is written.
  DcmFileFormat file;
  if (file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
    return nullptr;
  DcmDataset* data = file.getDataset();
  OFString sopClass;
  DcmElement* offsets = nullptr;
  if (data->findAndGetOFString(DCM_SOPClassUID, sopClass).bad() || sopClass != UID_RTDoseStorage ||
      data->findAndGetElement(DCM_GridFrameOffsetVector, offsets).bad() || offsets == nullptr)
    return nullptr;
  // Without a Number of Frames the file holds one frame, as a plain read
  // takes it; the parser asks for the count whenever the vector is there.
  const bool counted = data->tagExists(DCM_NumberOfFrames);
  if (counted && offsets->getVM() >= 2)
    return nullptr;
  std::unique_ptr<DoseGridCopy> copy(new DoseGridCopy);
  copy->fd_ = ::memfd_create("vexalo-dose-grid", MFD_CLOEXEC);
  if (copy->fd_ < 0)
    return nullptr;
  copy->path_ = "/proc/self/fd/" + std::to_string(copy->fd_);
  delete data->remove(DCM_GridFrameOffsetVector);
  delete data->remove(DCM_FrameIncrementPointer);
  if (!counted && data->putAndInsertString(DCM_NumberOfFrames, "1").bad())
    return nullptr;
  copy->addedFrameCount_ = !counted;
  if (file.saveFile(OFFilename(copy->path_.c_str()), EXS_Unknown).bad())
    return nullptr;
  gdcm::Reader header;
  header.SetFileName(path.c_str());
  const gdcm::Tag pixelData(0x7fe0, 0x0010), vector(0x3004, 0x000c);
  if (header.ReadUpToTag(pixelData, {pixelData})) {
    gdcm::StringFilter strings;
    strings.SetFile(header.GetFile());
    copy->entry_ = {vector.PrintAsPipeSeparatedString(), strings.ToString(vector)};
  }
  return copy;
}

DoseGridCopy::~DoseGridCopy()
{
  if (fd_ >= 0)
    ::close(fd_);
}

void DoseGridCopy::Restore(DicomRead& read, const std::string& path) const
{
  if (!entry_.first.empty())
    read.lastTags[entry_.first] = entry_.second;
  if (addedFrameCount_)
    read.lastTags.erase("0028|0008");
  if (read.scan.files <= 1)
    read.frames = ReadDicomFrameGeometry(path);
}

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
  threads_ = threads == 0 ? std::max(1u, std::min(8u, std::thread::hardware_concurrency())) : threads;
  const gdcm::Tag pixelData(0x7fe0, 0x0010);
  ForEachOnThreads(files_.size(), threads_, [&](size_t i) {
    if (reading)
      reading(i);
    const MappedFile bytes(files_[i]);
    if (bytes.Data() == nullptr)
      return;
    auto parsed = std::make_unique<Parsed>();
    {
      // The header alone: the parse stops at the pixel data, which are left
      // unread, so that the pass holds no more than the folder's headers.
      FileBytes buffer(bytes.Data(), bytes.Size());
      std::istream in(&buffer);
      gdcm::Reader reader;
      reader.SetStream(in);
      const bool read = reader.ReadUpToTag(pixelData, {pixelData});
      const std::streamoff at = in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
      bool bigEndian = false;
      if (read && at > 0 && AtPixelData(bytes.Data(), static_cast<size_t>(at), bigEndian)) {
        parsed->incomplete = !HoldsPixelData(bytes.Data(), bytes.Size(), static_cast<size_t>(at), bigEndian);
        parsed->bytes = static_cast<size_t>(at);
        parsed->header = new gdcm::FileWithName(reader.GetFile());
      }
    }
    if (!parsed->header) {
      // Pixels of another kind, a compressed data set, or none: the whole
      // file is parsed, and kept without its pixels.
      FileBytes buffer(bytes.Data(), bytes.Size());
      std::istream in(&buffer);
      gdcm::Reader reader;
      reader.SetStream(in);
      const bool read = reader.Read();
      gdcm::DataSet& data = reader.GetFile().GetDataSet();
      bool pixels = false;
      for (uint16_t element : {0x0010, 0x0008, 0x0009})
        if (data.FindDataElement(gdcm::Tag(0x7fe0, element))) {
          pixels = true;
          data.Remove(gdcm::Tag(0x7fe0, element));
        }
      if (!pixels || !(read || buffer.CutShort()))
        return;
      parsed->incomplete = buffer.CutShort();
      parsed->bytes = bytes.Size();
      parsed->header = new gdcm::FileWithName(reader.GetFile());
    }
    parsed->header->filename = files_[i];
    const gdcm::DataSet& data = parsed->header->GetDataSet();
    const gdcm::Tag sopClass(0x0008, 0x0016);
    if (data.FindDataElement(sopClass)) {
      gdcm::StringFilter strings;
      strings.SetFile(*parsed->header);
      std::string uid = strings.ToString(sopClass);
      while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
        uid.pop_back();
      parsed->dose = uid == UID_RTDoseStorage;
    }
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

DicomRead DicomFolderPass::Read(size_t k, const std::function<void*(size_t bytes)>& room,
                                const std::function<void(size_t)>& reading)
{
  if (k >= members_.size())
    throw std::runtime_error("The folder holds no such series.");
  const std::vector<size_t>& members = members_[k];
  for (size_t i : members)
    if (!parsed_[i] || parsed_[i]->incomplete)
      throw std::runtime_error(files_[i] + " ends before its pixel data does: the file is incomplete.");
  // Dose grids the parser would die on are read from copies it takes.
  std::vector<std::string> names = series_.files[k];
  std::vector<std::unique_ptr<DoseGridCopy>> copies(members.size());
  for (size_t s = 0; s < members.size(); ++s)
    if (parsed_[members[s]]->dose && (copies[s] = DoseGridCopy::For(names[s])))
      names[s] = copies[s]->Path();
  for (size_t i : members)
    parsed_[i].reset();
  // The voxels, the geometry and the entries as the toolkit's series reader
  // gives them, each file read by its own reader, several at a time.
  std::function<void(size_t)> inFolder;
  if (reading)
    inFolder = [&](size_t s) { reading(members[s]); };
  DicomRead read = ReadDicomSeriesFiles(names, inFolder, room, threads_);
  if (copies.back())
    copies.back()->Restore(read, series_.files[k].back());
  return read;
}
