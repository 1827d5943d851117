#include "DicomFolderPass.h"

#include "DetachedThread.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <gdcmReader.h>
#include <gdcmSerieHelper.h>
#include <gdcmStringFilter.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// The parser makes room for a value as long as its length field says
// before it reads it; a few bytes whose lengths lie would have it allocate
// and zero gigabytes. This walks the elements of a file as the parser will,
// and finds the first element at the top of the data set whose length, or a
// length within it, is longer than what is left of the file. The parser
// also ends the process (a failed assertion) where the file ends inside a
// top-level element's tag, VR or length, ends with its meta header, or
// gives a meta element a sequence, an undefined length or no known VR with
// a length (read as implicit VR) past the file's end: such an element counts
// as cut short too.
//
// An element of no known VR in a data set of explicit VR makes the parser
// read the whole data set again, first taking such an element's length from
// the 2 bytes after its VR, then, if that read fails too, from the 4 bytes
// after its tag as in implicit VR; a length taken the second way is made
// room for as any other, so the walk reads the file the same three ways.
class LengthWalk {
public:
  LengthWalk(const char* data, size_t size) : data_(data), size_(size) {}

  // Where the file is cut short: the start of that element (0 when it is
  // in the meta header), or the file's size when every length fits (or the
  // walk cannot tell: the parser judges).
  size_t FitsUpTo()
  {
    Outcome walked = Walk(Reading::AsWritten);
    if (walked == Outcome::Unsure && unknownVR_) {
      walked = Walk(Reading::ShortLengthsForUnknownVRs);
      // A 2-byte length past the end costs the parser little; it then
      // reads the data set the third way. A 4-byte one (Pixel Data's) it
      // has made room for already.
      if (walked == Outcome::Overruns && overrunBy_ <= 0xffff)
        walked = Walk(Reading::ImplicitForUnknownVRs);
    }
    if (walked != Outcome::Overruns)
      return size_;
    // A cut at the first element of the data set leaves the meta header
    // alone, which the parser cannot take either.
    return modeKnown_ && !(top_ == dataSetStart_ && (metaHeader_ || metaSeen_)) ? top_ : 0;
  }

private:
  enum class Outcome { Fits, Overruns, Unsure };
  // How the elements of the data set are read: as the transfer syntax says
  // (explicit or implicit VR), or as the parser's second and third reads
  // of a data set of explicit VR take an element of no known VR.
  enum class Reading { AsWritten, Explicit, Implicit, ShortLengthsForUnknownVRs, ImplicitForUnknownVRs };
  static constexpr uint32_t kUndefined = 0xffffffffu;

  Outcome Walk(Reading reading)
  {
    top_ = dataSetStart_ = 0;
    overrunBy_ = 0;
    syntax_.clear();
    metaSeen_ = modeKnown_ = implicit_ = bigEndian_ = false;
    metaHeader_ = size_ >= 132 && std::memcmp(data_ + 128, "DICM", 4) == 0;
    size_t p = metaHeader_ ? 132 : 0;
    return Elements(p, size_, 0, reading);
  }

  uint16_t Half(size_t at, bool big) const
  {
    const auto* b = reinterpret_cast<const unsigned char*>(data_ + at);
    return static_cast<uint16_t>(big ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0]);
  }
  static bool IsVR(const char* vr, const char* const* kinds, size_t n)
  {
    for (size_t i = 0; i < n; ++i)
      if (vr[0] == kinds[i][0] && vr[1] == kinds[i][1])
        return true;
    return false;
  }
  static bool LongVR(const char* vr)
  {
    static const char* const kinds[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UN", "UR", "UT", "SV", "UV"};
    return IsVR(vr, kinds, sizeof kinds / sizeof *kinds);
  }
  static bool ShortVR(const char* vr)
  {
    static const char* const kinds[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                        "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    return IsVR(vr, kinds, sizeof kinds / sizeof *kinds);
  }

  // The elements from `p` to `end`, or up to the item delimiter that ends an
  // item of undefined length, read the way `reading` says (the data set's
  // own way at the top, found at its first element).
  Outcome Elements(size_t& p, size_t end, int depth, Reading reading)
  {
    if (depth > 16)
      return Outcome::Unsure;
    while (p <= end && end - p >= 8) {
      const bool meta = depth == 0 && Half(p, false) == 0x0002;
      metaSeen_ = metaSeen_ || meta;
      if (depth == 0 && !meta && !modeKnown_) {
        dataSetStart_ = p;
        if (!DataSetMode(p))
          return Outcome::Unsure;
        if (reading == Reading::AsWritten)
          reading = implicit_ ? Reading::Implicit : Reading::Explicit;
        else if (implicit_)
          return Outcome::Unsure;  // read again only when written in explicit VR
      }
      const bool big = !meta && bigEndian_;
      const uint16_t group = Half(p, big), element = Half(p + 2, big);
      if (depth == 0)
        top_ = p;
      if (group == 0xfffe) {
        p += 8;
        return element == 0xe00d ? Outcome::Fits : Outcome::Unsure;
      }
      const bool fragments = group == 0x7fe0 && element == 0x0010;
      uint32_t length = 0;
      bool sequence = false, bytesOnly = false;
      Reading inside = reading;
      if (meta || reading != Reading::Implicit) {
        const char* vr = data_ + p + 4;
        if (LongVR(vr)) {
          if (end - p < 12)
            return depth == 0 ? Outcome::Overruns : Outcome::Fits;
          length = Word(data_ + p + 8, big);
          p += 12;
        } else if (ShortVR(vr)) {
          length = Half(p + 6, big);
          p += 8;
        } else if (meta) {
          // The parser reads a meta element of no known VR as one of
          // implicit VR, whose length is the 4 bytes after the tag.
          return Word(data_ + p + 4, false) > size_ - p - 8 ? Outcome::Overruns : Outcome::Unsure;
        } else if (reading == Reading::Explicit) {
          unknownVR_ = true;
          return Outcome::Unsure;
        } else if (reading == Reading::ShortLengthsForUnknownVRs) {
          // Pixel Data keeps a 4-byte length after two reserved bytes.
          if (fragments && end - p < 12)
            return depth == 0 ? Outcome::Overruns : Outcome::Fits;
          length = fragments ? Word(data_ + p + 8, big) : Half(p + 6, big);
          p += fragments ? 12 : 8;
          if (length == kUndefined)
            return Outcome::Unsure;
          bytesOnly = true;
        } else {
          length = Word(data_ + p + 4, big);
          p += 8;
          // The parser's own amendment for files that wrote 10 bytes as 13.
          if (length == 13 && !(group == 0x0008 && (element == 0x0070 || element == 0x0080)))
            length = 10;
          if (length == kUndefined && fragments)
            return Outcome::Unsure;
          // Items of undefined length under such an element are read as
          // implicit VR; one of a known length is taken as plain bytes.
          sequence = length == kUndefined;
          bytesOnly = !sequence;
          inside = Reading::Implicit;
        }
        if (!bytesOnly) {
          sequence = sequence || (vr[0] == 'S' && vr[1] == 'Q');
          if (meta && (sequence || length == kUndefined))
            return Outcome::Overruns;
          if (length == kUndefined && !sequence && !(vr[0] == 'U' && vr[1] == 'N') && !(vr[0] == 'O'))
            return Outcome::Unsure;
        }
      } else {
        length = Word(data_ + p + 4, big);
        p += 8;
        sequence = length == kUndefined || DcmTag(group, element).getEVR() == EVR_SQ;
      }
      if (meta && element == 0x0010 && length != kUndefined && length <= end - p)
        syntax_.assign(data_ + p, length);
      if (length == kUndefined) {
        const Outcome items = Items(p, end, fragments, depth + 1, inside);
        if (items != Outcome::Fits)
          return items;
        continue;
      }
      if (length > size_ - p) {
        overrunBy_ = length;
        return Outcome::Overruns;
      }
      if (sequence && !fragments) {
        size_t q = p;
        const Outcome items = Items(q, p + length, false, depth + 1, inside);
        if (items != Outcome::Fits)
          return items;
      }
      p += length;
    }
    // What is left at the top: nothing after the meta header, or a tag
    // without its VR and length (fewer than 4 bytes the parser takes for
    // the file's end).
    if (depth == 0 && p <= end && (((metaHeader_ || metaSeen_) && !modeKnown_) || end - p >= 4)) {
      top_ = p;
      return Outcome::Overruns;
    }
    return Outcome::Fits;
  }

  // The items of a sequence (or the fragments of pixel data) from `p` to
  // `end`, or up to the sequence delimiter.
  Outcome Items(size_t& p, size_t end, bool fragments, int depth, Reading reading)
  {
    while (p <= end && end - p >= 8) {
      const uint16_t group = Half(p, bigEndian_), element = Half(p + 2, bigEndian_);
      const uint32_t length = Word(data_ + p + 4, bigEndian_);
      p += 8;
      if (group == 0xfffe && element == 0xe0dd)
        return Outcome::Fits;
      if (group != 0xfffe || element != 0xe000)
        return Outcome::Unsure;
      if (length == kUndefined) {
        if (fragments)
          return Outcome::Unsure;
        const Outcome inside = Elements(p, end, depth + 1, reading);
        if (inside != Outcome::Fits)
          return inside;
        continue;
      }
      if (length > size_ - p)
        return Outcome::Overruns;
      if (!fragments) {
        size_t q = p;
        const Outcome inside = Elements(q, p + length, depth + 1, reading);
        if (inside != Outcome::Fits)
          return inside;
      }
      p += length;
    }
    return Outcome::Fits;
  }

  // How the data set after the meta header is written: from its transfer
  // syntax, else guessed from the first element as the parser guesses it.
  bool DataSetMode(size_t p)
  {
    modeKnown_ = true;
    while (!syntax_.empty() && (syntax_.back() == '\0' || syntax_.back() == ' '))
      syntax_.pop_back();
    if (syntax_ == "1.2.840.10008.1.2.1.99")
      return false;  // deflated: the lengths are those of the inflated bytes
    if (!syntax_.empty()) {
      implicit_ = syntax_ == "1.2.840.10008.1.2";
      bigEndian_ = syntax_ == "1.2.840.10008.1.2.2";
      return true;
    }
    const char* vr = data_ + p + 4;
    implicit_ = !(LongVR(vr) || ShortVR(vr));
    bigEndian_ = Half(p, false) > 0x00ff && Half(p, true) <= 0x00ff;
    return true;
  }

  const char* data_;
  size_t size_;
  size_t top_ = 0, dataSetStart_ = 0;
  std::string syntax_;
  bool metaHeader_ = false, metaSeen_ = false, modeKnown_ = false, implicit_ = false, bigEndian_ = false;
  bool unknownVR_ = false;  // the data set's own reading met an element of no known VR
  uint32_t overrunBy_ = 0;  // the length that overran the file, when one did
};

}  // namespace

struct DicomFolderPass::Parsed {
  gdcm::SmartPointer<gdcm::FileWithName> header;  // without the pixel data
  bool incomplete = false;  // the file ends before its pixel data does
  bool dose = false;        // an RT dose grid
  size_t bytes = 0;         // of the header
};

bool DicomFileCutShort(const std::string& path, bool namedDicom)
{
  const MappedFile bytes(path);
  if (bytes.Data() == nullptr)
    return false;
  const bool preamble = bytes.Size() >= 132 && std::memcmp(bytes.Data() + 128, "DICM", 4) == 0;
  return (namedDicom || preamble) && LengthWalk(bytes.Data(), bytes.Size()).FitsUpTo() < bytes.Size();
}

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
    // A file whose lengths overrun it is parsed up to the element that
    // overruns, as a file cut short there.
    const size_t fits = LengthWalk(bytes.Data(), bytes.Size()).FitsUpTo();
    if (fits == 0)
      return;
    const bool cut = fits < bytes.Size();
    auto parsed = std::make_unique<Parsed>();
    if (!cut) {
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
      FileBytes buffer(bytes.Data(), fits);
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
      // An image's header whose pixel data lie past the overrun is kept, so
      // that its series is refused as incomplete.
      const bool image = cut && data.FindDataElement(gdcm::Tag(0x0028, 0x0010));
      if (!(pixels || image) || !(read || buffer.CutShort() || cut))
        return;
      parsed->incomplete = buffer.CutShort() || cut;
      parsed->bytes = fits;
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

namespace {

std::uint64_t Saturated(std::uint64_t a, std::uint64_t b)
{
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

}  // namespace

std::uint64_t DicomSeriesSize::FloatBytes() const
{
  return Saturated(Saturated(Saturated(rows, columns), slices), sizeof(float));
}

std::uint64_t DicomSeriesSize::ReadBytes() const
{
  const std::uint64_t floats = FloatBytes(), stored = (std::max<std::uint64_t>(bitsAllocated, 8) + 7) / 8;
  const std::uint64_t beside = Saturated(Saturated(Saturated(rows, columns), multiFrame ? slices : 1), stored);
  return floats > UINT64_MAX - beside ? UINT64_MAX : floats + beside;
}

DicomSeriesSize DicomFolderPass::SeriesSize(size_t k) const
{
  DicomSeriesSize size;
  if (k >= members_.size())
    return size;
  // A whole number of an entry, 0 without one.
  auto number = [](const gdcm::File& file, uint16_t group, uint16_t element) -> std::uint64_t {
    const gdcm::Tag tag(group, element);
    if (!file.GetDataSet().FindDataElement(tag))
      return 0;
    gdcm::StringFilter strings;
    strings.SetFile(file);
    const std::string text = strings.ToString(tag);
    const double value = std::strtod(text.c_str(), nullptr);
    return value >= 1 && value < 1e9 ? static_cast<std::uint64_t>(value) : 0;
  };
  for (size_t i : members_[k]) {
    if (!parsed_[i])
      return DicomSeriesSize();
    const gdcm::File& file = *parsed_[i]->header;
    if (size.rows == 0) {
      size.rows = number(file, 0x0028, 0x0010);
      size.columns = number(file, 0x0028, 0x0011);
      size.bitsAllocated = number(file, 0x0028, 0x0100);
    }
    const std::uint64_t frames = std::max<std::uint64_t>(1, number(file, 0x0028, 0x0008));
    size.multiFrame = size.multiFrame || frames > 1;
    size.slices += frames;
  }
  return size;
}

size_t DicomFolderPass::BytesHeld() const
{
  size_t bytes = 0;
  for (const auto& parsed : parsed_)
    bytes += parsed ? parsed->bytes : 0;
  return bytes;
}

DicomRead DicomFolderPass::Read(size_t k, const std::function<void*(size_t bytes)>& room,
                                const std::function<void(size_t)>& reading, bool onIdentity)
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
  DicomRead read = ReadDicomSeriesFiles(names, inFolder, room, threads_, onIdentity);
  if (copies.back())
    copies.back()->Restore(read, series_.files[k].back());
  return read;
}
