#include "DicomSafeRead.h"

#include "ChildProcess.h"
#include "DicomFolderPass.h"
#include "DicomFrames.h"
#include "DicomRtStruct.h"
#include "DicomSegmentation.h"
#include "FileDispatch.h"
#include "MappedPixels.h"
#include "SystemMemory.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <itkMacro.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>

namespace {

const ChildReader kDicomReader{"DICOM reader", "the DICOM data"};

// "RT Plan" for "RTPlanStorage": the name of a storage class in words.
std::string StorageClassWords(const std::string& name)
{
  std::string base = name;
  const std::string storage = "Storage";
  if (base.size() > storage.size() && base.compare(base.size() - storage.size(), storage.size(), storage) == 0)
    base.resize(base.size() - storage.size());
  std::string words;
  for (size_t i = 0; i < base.size(); ++i) {
    const bool upper = std::isupper(static_cast<unsigned char>(base[i])) != 0;
    const bool afterLower = i > 0 && std::islower(static_cast<unsigned char>(base[i - 1])) != 0;
    const bool endsAcronym = i > 0 && i + 1 < base.size() && std::isupper(static_cast<unsigned char>(base[i - 1])) &&
                             std::islower(static_cast<unsigned char>(base[i + 1]));
    if (upper && (afterLower || endsAcronym))
      words += ' ';
    words += base[i];
  }
  return words;
}

// The toolkit reads a file whose pixel data is cut short and fills the rest
// with whatever; such a file is refused instead, as are files that are no
// DICOM files and DICOM files without an image (a plan, a structure set),
// which the toolkit's reader answers with its own internals, and images
// whose voxels as floats this machine's memory cannot hold, before the
// toolkit allocates them. Values longer than 4 KiB are skipped, not read, so
// this costs a header read.
void RefuseUnreadableFile(const std::string& path)
{
  DcmFileFormat file;
  const OFCondition status = file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  DcmElement* pixels = nullptr;
  DcmDataset* data = file.getDataset();
  const bool hasPixels = data->findAndGetElement(DCM_PixelData, pixels).good() ||
                         data->findAndGetElement(DCM_FloatPixelData, pixels).good() ||
                         data->findAndGetElement(DCM_DoubleFloatPixelData, pixels).good();
  OFString sopClass;
  const bool named = data->findAndGetOFString(DCM_SOPClassUID, sopClass).good() && !sopClass.empty();
  if (!named && !hasPixels)
    throw std::runtime_error(path + " is not a DICOM file.");
  const bool cutShort = status == EC_StreamNotifyClient || status == EC_InvalidStream;
  if (cutShort && hasPixels)
    throw std::runtime_error(path + " ends before its pixel data does: the file is incomplete.");
  // A plan or a structure set has no pixel data to end before.
  if (cutShort && named && !dcmIsImageStorageSOPClassUID(sopClass.c_str())) {
    const char* name = dcmFindNameOfUID(sopClass.c_str());
    throw std::runtime_error(path + " holds no image" +
                             (name != nullptr ? " (" + StorageClassWords(name) + ")" : std::string()) +
                             ", and the file is cut short.");
  }
  if (cutShort)
    throw std::runtime_error(path + " is cut short: it ends before its pixel data.");
  if (!hasPixels) {
    const char* name = named ? dcmFindNameOfUID(sopClass.c_str()) : nullptr;
    // An image's class without its pixels: most likely the file lost its end.
    const std::string missing = named && dcmIsImageStorageSOPClassUID(sopClass.c_str())
                                    ? ": its pixel data is missing, so the file may have been cut short"
                                    : "";
    throw std::runtime_error(path + " holds no image" +
                             (name != nullptr ? " (" + StorageClassWords(name) + ")" : std::string()) + missing + ".");
  }
  Uint16 rows = 0, columns = 0, samples = 1;
  Sint32 frames = 1;
  data->findAndGetUint16(DCM_Rows, rows);
  data->findAndGetUint16(DCM_Columns, columns);
  data->findAndGetUint16(DCM_SamplesPerPixel, samples);
  data->findAndGetSint32(DCM_NumberOfFrames, frames);
  // In floating point, as the product of four counts may not fit in 64 bits.
  const double bytes = double(rows) * columns * std::max<Sint32>(1, frames) * std::max<Uint16>(1, samples) * sizeof(float);
  const std::string tooLarge = TooLargeForMemoryReason(
      "The image of " + path, bytes >= 1.8e19 ? ~uint64_t(0) : static_cast<uint64_t>(bytes));
  if (!tooLarge.empty())
    throw std::runtime_error(tooLarge + ".");
}

// The toolkit's errors come back as their reason alone, not its source
// location and object dump.
template <typename TWork>
void WithPlainToolkitErrors(TWork&& work)
{
  try {
    work();
  } catch (const itk::ExceptionObject& e) {
    throw std::runtime_error(e.GetDescription());
  }
}

void SendTags(ChildStream& out, const DicomTextTags& tags)
{
  out.Value<uint64_t>(tags.size());
  for (const auto& [key, value] : tags) {
    out.Text(key);
    out.Text(value);
  }
}

bool ReceiveTags(ParentStream& in, DicomTextTags& tags)
{
  uint64_t count = 0;
  if (!in.Value(count))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!in.Text(key) || !in.Text(value))
      return false;
    tags[key] = std::move(value);
  }
  return true;
}

enum : char { kPixelsInPipe = 'P', kPixelsInBlock = 'B' };

void SendGrid(ChildStream& out, const DicomVolume::SizeType& size, const DicomVolume::SpacingType& spacing,
              const DicomVolume::PointType& origin, const DicomVolume::DirectionType& direction)
{
  for (unsigned d = 0; d < 3; ++d) {
    out.Value<uint64_t>(size[d]);
    out.Value(spacing[d]);
    out.Value(origin[d]);
    for (unsigned c = 0; c < 3; ++c)
      out.Value(direction[d][c]);
  }
}

bool ReceiveGrid(ParentStream& in, DicomVolume::SizeType& size, DicomVolume::SpacingType& spacing,
                 DicomVolume::PointType& origin, DicomVolume::DirectionType& direction)
{
  for (unsigned d = 0; d < 3; ++d) {
    uint64_t n = 0;
    if (!in.Value(n) || !in.Value(spacing[d]) || !in.Value(origin[d]))
      return false;
    size[d] = static_cast<itk::SizeValueType>(n);
    for (unsigned c = 0; c < 3; ++c)
      if (!in.Value(direction[d][c]))
        return false;
  }
  return true;
}

// The voxels go through the shared block when it takes them: the pipe moves
// a volume in steps of a few pages, each a switch between the processes. The
// copy's own volume is let go once they are in the block, so that the block
// and the parent's volume are all the memory the handing over takes.
void SendRead(ChildStream& out, DicomRead& read, SharedBlock& block, const void* inBlock = nullptr)
{
  SendTags(out, read.lastTags);
  const DicomSliceScan& s = read.scan;
  out.Value(s.placeMin);
  out.Value(s.placeMax);
  out.Value(s.locMin);
  out.Value(s.locMax);
  out.Value(s.positions);
  out.Value(s.locations);
  out.Value<uint64_t>(s.files);
  const DicomFrameGeometry& g = read.frames;
  out.Value<uint64_t>(g.positions.size());
  for (const auto& position : g.positions)
    out.Value(position);
  out.Value(g.row);
  out.Value(g.column);
  out.Text(g.groupPixelSpacing);
  out.Text(g.groupSliceThickness);
  const DicomFileGrid& file = read.fileGrid;
  out.Value<char>(file.turned ? 1 : 0);
  if (file.turned)
    SendGrid(out, file.size, file.spacing, file.origin, file.direction);
  const DicomVolume* v = read.volume;
  SendGrid(out, v->GetLargestPossibleRegion().GetSize(), v->GetSpacing(), v->GetOrigin(), v->GetDirection());
  const size_t bytes = v->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float);
  if ((inBlock != nullptr && v->GetBufferPointer() == inBlock) || block.Put(v->GetBufferPointer(), bytes)) {
    read.volume = nullptr;
    out.Value(kPixelsInBlock);
  } else {
    out.Value(kPixelsInPipe);
    out.Bytes(v->GetBufferPointer(), bytes);
  }
}

bool ReceiveRead(ParentStream& in, DicomRead& read, const SharedBlock& block)
{
  if (!ReceiveTags(in, read.lastTags))
    return false;
  DicomSliceScan& s = read.scan;
  uint64_t files = 0;
  if (!in.Value(s.placeMin) || !in.Value(s.placeMax) || !in.Value(s.locMin) || !in.Value(s.locMax) ||
      !in.Value(s.positions) || !in.Value(s.locations) || !in.Value(files))
    return false;
  s.files = static_cast<size_t>(files);
  DicomFrameGeometry& g = read.frames;
  uint64_t positions = 0;
  if (!in.Value(positions) || positions > (uint64_t{1} << 24))
    return false;
  g.positions.resize(static_cast<size_t>(positions));
  for (auto& position : g.positions)
    if (!in.Value(position))
      return false;
  if (!in.Value(g.row) || !in.Value(g.column) || !in.Text(g.groupPixelSpacing) || !in.Text(g.groupSliceThickness))
    return false;
  DicomFileGrid& file = read.fileGrid;
  char turned = 0;
  if (!in.Value(turned) || (turned != 0 && turned != 1))
    return false;
  file.turned = turned == 1;
  if (file.turned && !ReceiveGrid(in, file.size, file.spacing, file.origin, file.direction))
    return false;
  DicomVolume::SizeType size;
  DicomVolume::SpacingType spacing;
  DicomVolume::PointType origin;
  DicomVolume::DirectionType direction;
  if (!ReceiveGrid(in, size, spacing, origin, direction))
    return false;
  auto volume = DicomVolume::New();
  volume->SetRegions(DicomVolume::RegionType(size));
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  volume->SetDirection(direction);
  char way = 0;
  if (!in.Value(way) || (way != kPixelsInBlock && way != kPixelsInPipe))
    return false;
  const size_t bytes = volume->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float);
  void* mapping = way == kPixelsInBlock ? block.Map(bytes) : nullptr;
  if (mapping != nullptr) {
    auto voxels = MappedPixelContainer<float>::New();
    voxels->Adopt(mapping, bytes, bytes / sizeof(float));
    volume->SetPixelContainer(voxels);
  } else {
    // A volume this program has no memory for is told as such.
    try {
      volume->Allocate();
    } catch (const itk::ExceptionObject&) {
      throw std::bad_alloc();
    }
    if (!(way == kPixelsInBlock ? block.Take(volume->GetBufferPointer(), bytes)
                                : in.Bytes(volume->GetBufferPointer(), bytes)))
      return false;
  }
  read.volume = volume;
  return true;
}

// Room for a series' voxels in the block, refused before any is taken when
// the program could not hold them. The room of a read of one file (`whole`),
// which the toolkit reads whole into copies of its own first, has its pages
// brought in only as the voxels are written into them, after those copies
// have gone, so that the copies and the block are not held at once; other
// reads take the block up front.
std::function<void*(size_t)> RoomInBlock(SharedBlock& block, void*& inBlock, bool whole = false)
{
  return [&block, &inBlock, whole](size_t bytes) {
    const std::string tooLarge = TooLargeForMemoryReason("The series", bytes);
    if (!tooLarge.empty())
      throw std::runtime_error(tooLarge);
    return inBlock = whole ? block.Grow(nullptr, 0, bytes) : block.Room(bytes);
  };
}

void SendSeriesList(ChildStream& out, const DicomSeriesList& found)
{
  out.Value<uint64_t>(found.uids.size());
  for (size_t i = 0; i < found.uids.size(); ++i) {
    out.Text(found.uids[i]);
    out.Value<uint64_t>(found.files[i].size());
    for (const std::string& file : found.files[i])
      out.Text(file);
  }
}

bool ReceiveSeriesList(ParentStream& in, DicomSeriesList& list)
{
  uint64_t count = 0;
  if (!in.Value(count))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    std::string uid;
    uint64_t files = 0;
    if (!in.Text(uid) || !in.Value(files))
      return false;
    std::vector<std::string> names(static_cast<size_t>(files));
    for (std::string& name : names)
      if (!in.Text(name))
        return false;
    list.uids.push_back(uid);
    list.files.push_back(std::move(names));
  }
  return true;
}

// Each series' size, told before any is read.
std::vector<DicomSeriesSize> SizesOf(const DicomFolderPass& pass)
{
  std::vector<DicomSeriesSize> sizes;
  for (size_t k = 0; k < pass.Series().uids.size(); ++k)
    sizes.push_back(pass.SeriesSize(k));
  return sizes;
}

void SendSizes(ChildStream& out, const std::vector<DicomSeriesSize>& sizes)
{
  out.Value<uint64_t>(sizes.size());
  for (const DicomSeriesSize& size : sizes) {
    for (std::uint64_t value : {size.rows, size.columns, size.slices, size.bitsAllocated})
      out.Value<uint64_t>(value);
    out.Value<char>(size.multiFrame ? 1 : 0);
  }
}

bool ReceiveSizes(ParentStream& in, std::vector<DicomSeriesSize>& sizes, size_t series)
{
  uint64_t count = 0;
  if (!in.Value(count) || count != series)
    return false;
  sizes.resize(static_cast<size_t>(count));
  for (DicomSeriesSize& size : sizes) {
    char multiFrame = 0;
    if (!in.Value(size.rows) || !in.Value(size.columns) || !in.Value(size.slices) || !in.Value(size.bitsAllocated) ||
        !in.Value(multiFrame) || (multiFrame != 0 && multiFrame != 1))
      return false;
    size.multiFrame = multiFrame == 1;
  }
  return true;
}

void LetHeldFolderGo();

void FindSeriesJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  LetHeldFolderGo();
  const std::string folder = args.Text();
  progress = 0;
  DicomSeriesList found;
  WithPlainToolkitErrors([&] { found = FindDicomSeries(folder); });
  SendSeriesList(out, found);
}

// The headers of a folder of several series are held while the user picks
// one, so that the pick is read without parsing the folder again; one folder
// at a time, and none whose headers take more than this share of the memory.
struct HeldFolder {
  std::string folder;
  std::unique_ptr<DicomFolderPass> pass;
};
HeldFolder& Held()
{
  static HeldFolder held;
  return held;
}
constexpr double kHeldShareOfMemory = 0.25;
// Any other read means the user did not pick from the folder held.
void LetHeldFolderGo()
{
  Held() = HeldFolder();
}

enum : char { kSeriesRead = 'V', kListOnly = 'L', kNotHeld = 'N' };

void FolderJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  Held() = HeldFolder();
  const std::string folder = args.Text();
  const std::vector<std::string> files = args.Texts();
  const auto threads = args.Value<uint32_t>();
  const bool onIdentity = args.Value<char>() != 0;
  // A folder of one series is held too when the caller first weighs its size.
  const bool holdOne = args.Value<char>() != 0;
  std::unique_ptr<DicomFolderPass> pass;
  WithPlainToolkitErrors([&] {
    pass = std::make_unique<DicomFolderPass>(
        files, [&](size_t i) { progress = static_cast<long>(i); }, threads);
  });
  const DicomSeriesList& found = pass->Series();
  const std::vector<DicomSeriesSize> sizes = SizesOf(*pass);
  if (found.uids.size() != 1 || holdOne) {
    SendSeriesList(out, found);
    SendSizes(out, sizes);
    const double memory = static_cast<double>(PhysicalMemoryBytes());
    if ((found.uids.size() > 1 || (holdOne && found.uids.size() == 1)) &&
        static_cast<double>(pass->BytesHeld()) <= kHeldShareOfMemory * memory)
      Held() = HeldFolder{folder, std::move(pass)};
    out.Value(kListOnly);
    return;
  }
  void* inBlock = nullptr;
  DicomRead read;
  const bool whole = found.files[0].size() == 1;
  WithPlainToolkitErrors([&] {
    read = pass->Read(
        0, RoomInBlock(block, inBlock, whole), [&](size_t i) { progress = static_cast<long>(i); }, onIdentity);
  });
  progress = static_cast<long>(files.size());
  SendSeriesList(out, found);
  SendSizes(out, sizes);
  out.Value(kSeriesRead);
  SendRead(out, read, block, inBlock);
}

// Series `k` of the folder held (k < 0: the folder is let go).
void HeldSeriesJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  const std::string folder = args.Text();
  const auto k = args.Value<int64_t>();
  const bool onIdentity = args.Value<char>() != 0;
  HeldFolder held = std::move(Held());
  Held() = HeldFolder();
  progress = 0;
  if (k < 0 || !held.pass || held.folder != folder || static_cast<uint64_t>(k) >= held.pass->Series().uids.size()) {
    out.Value(kNotHeld);
    return;
  }
  void* inBlock = nullptr;
  DicomRead read;
  WithPlainToolkitErrors([&] {
    const bool whole = held.pass->Series().files[static_cast<size_t>(k)].size() == 1;
    read = held.pass->Read(static_cast<size_t>(k), RoomInBlock(block, inBlock, whole), {}, onIdentity);
  });
  out.Value(kSeriesRead);
  SendRead(out, read, block, inBlock);
}

void ReadSeriesJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  LetHeldFolderGo();
  const std::vector<std::string> files = args.Texts();
  const auto threads = args.Value<uint32_t>();
  const bool onIdentity = args.Value<char>() != 0;
  // The slices are read straight into the block; each file is checked just
  // before the toolkit reads it. With one thread a reader that dies on one
  // of the files names that file.
  void* inBlock = nullptr;
  DicomRead result;
  // A series of one file may be a dose grid the parser would die on.
  const std::unique_ptr<DoseGridCopy> dose = files.size() == 1 ? DoseGridCopy::For(files[0]) : nullptr;
  WithPlainToolkitErrors([&] {
    result = ReadDicomSeriesFiles(
        dose ? std::vector<std::string>{dose->Path()} : files,
        [&](size_t i) {
          progress = static_cast<long>(i);
          RefuseUnreadableFile(files[i]);
        },
        RoomInBlock(block, inBlock, files.size() == 1), threads, onIdentity);
  });
  if (dose)
    dose->Restore(result, files[0]);
  progress = static_cast<long>(files.size());
  SendRead(out, result, block, inBlock);
}

void ReadFileJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  LetHeldFolderGo();
  const std::string path = args.Text();
  progress = 0;
  RefuseUnreadableFile(path);
  DicomRead result;
  const std::unique_ptr<DoseGridCopy> dose = DoseGridCopy::For(path);
  // The voxels are read straight into the block.
  void* inBlock = nullptr;
  WithPlainToolkitErrors(
      [&] { result = ReadDicomSingleFile(dose ? dose->Path() : path, RoomInBlock(block, inBlock, true)); });
  if (dose)
    dose->Restore(result, path);
  SendRead(out, result, block, inBlock);
}

}  // namespace

std::vector<ReaderJobEntry> DicomReaderJobs()
{
  std::vector<ReaderJobEntry> jobs{{"dicom-find", &FindSeriesJob},
                                   {"dicom-folder", &FolderJob},
                                   {"dicom-held-series", &HeldSeriesJob},
                                   {"dicom-series", &ReadSeriesJob},
                                   {"dicom-file", &ReadFileJob}};
  for (const auto& more : {DicomFrameReaderJobs(), RtStructureReaderJobs(), SegmentationReaderJobs()})
    jobs.insert(jobs.end(), more.begin(), more.end());
  return jobs;
}

bool FindDicomSeriesSafely(const std::string& folder, DicomSeriesList& list, DicomReadFailure& failure)
{
  auto collect = [&](ParentStream& in) { return ReceiveSeriesList(in, list); };
  ReaderRequest request("dicom-find");
  request.Text(folder);
  return RunInReader(request, nullptr, collect, {"the folder " + folder}, kDicomReader, failure);
}

bool ReadDicomSeriesFilesSafely(const std::vector<std::string>& files, DicomRead& read, DicomReadFailure& failure,
                                bool onIdentity)
{
  std::vector<std::string> names = files;
  names.push_back("the series of " + std::to_string(files.size()) + " files");
  // The files are read several at a time; when one kills the reader, they
  // are read again one by one to tell which. A series of one file was read
  // one by one already: the reader that died named it.
  for (uint32_t threads : {0u, 1u}) {
    if (threads == 1 && files.size() == 1)
      return false;
    SharedBlock block;
    ReaderRequest request("dicom-series");
    request.Texts(files);
    request.Value(threads);
    request.Value<char>(onIdentity ? 1 : 0);
    if (RunInReader(request, &block, [&](ParentStream& in) { return ReceiveRead(in, read, block); }, names,
                    kDicomReader, failure))
      return true;
    if (!failure.crashed || failure.stalled)
      return false;
  }
  return false;
}

bool ReadDicomSingleFileSafely(const std::string& path, DicomRead& read, DicomReadFailure& failure)
{
  SharedBlock block;
  ReaderRequest request("dicom-file");
  request.Text(path);
  return RunInReader(request, &block, [&](ParentStream& in) { return ReceiveRead(in, read, block); }, {path},
                     kDicomReader, failure);
}

bool ReadDicomFolderSafely(const std::string& folder, const std::function<int(const DicomSeriesList&)>& choose,
                           DicomFolderRead& result, DicomReadFailure& failure, bool onIdentity,
                           const DicomRoomCheck& room)
{
  result = DicomFolderRead();
  failure = DicomReadFailure();
  const std::vector<std::string> files = DicomFolderFiles(folder);
  std::vector<std::string> names = files;
  names.push_back("the folder " + folder);
  bool read = false;
  auto pass = [&](uint32_t threads) {
    read = false;
    result = DicomFolderRead();
    SharedBlock block;
    ReaderRequest request("dicom-folder");
    request.Text(folder);
    request.Texts(files);
    request.Value(threads);
    request.Value<char>(onIdentity ? 1 : 0);
    request.Value<char>(room ? 1 : 0);
    auto collect = [&](ParentStream& in) {
      char way = 0;
      if (!ReceiveSeriesList(in, result.list) || !ReceiveSizes(in, result.sizes, result.list.uids.size()) ||
          !in.Value(way))
        return false;
      read = way == kSeriesRead;
      return way == kListOnly || (read && ReceiveRead(in, result.read, block));
    };
    return RunInReader(request, &block, collect, names, kDicomReader, failure);
  };
  // A pass that stalled (a worker's read only: the window's reads are not
  // ended by a clock) falls back like one that died.
  auto readerDied = [&] { return failure.crashed && !failure.cancelled; };
  if (!files.empty() && !pass(0)) {
    if (!readerDied())
      return false;
    // A file that ends the reader may belong to a series not asked for:
    // the finder, which reads headers only, and the read of the chosen
    // series tell. Where the finder dies too, the files are read one at a
    // time to tell which file it is, unless there is one: the pass that
    // died read it so, and named it.
    const DicomReadFailure passFailure = failure;
    result = DicomFolderRead();
    if (FindDicomSeriesSafely(folder, result.list, failure)) {
      result.chosen = choose(result.list);
      // The finder tells no sizes: the room is weighed without one.
      return result.chosen >= 0 && (!room || room(DicomSeriesSize())) &&
             ReadDicomSeriesFilesSafely(result.list.files[static_cast<size_t>(result.chosen)], result.read, failure,
                                        onIdentity);
    }
    if (readerDied() && files.size() == 1)
      failure = passFailure;
    if (!readerDied() || files.size() == 1 || !pass(1))
      return false;
  }
  result.chosen = choose(result.list);
  bool pick = !read && result.chosen >= 0 && static_cast<size_t>(result.chosen) < result.list.uids.size();
  // The room for the pick is weighed before its voxels come; without it the
  // folder is let go as without a pick.
  if (pick && room) {
    const size_t k = static_cast<size_t>(result.chosen);
    pick = room(k < result.sizes.size() ? result.sizes[k] : DicomSeriesSize());
  }
  if (!read && !result.list.uids.empty() && (result.list.uids.size() > 1 || room)) {
    // The reader reads the pick from the folder it holds, or lets the folder go.
    SharedBlock block;
    ReaderRequest request("dicom-held-series");
    request.Text(folder);
    request.Value<int64_t>(pick ? result.chosen : -1);
    request.Value<char>(onIdentity ? 1 : 0);
    bool held = false;
    auto collect = [&](ParentStream& in) {
      char way = 0;
      if (!in.Value(way))
        return false;
      held = way == kSeriesRead;
      return way == kNotHeld || (held && ReceiveRead(in, result.read, block));
    };
    const std::vector<std::string>& chosenFiles = result.list.files[pick ? static_cast<size_t>(result.chosen) : 0];
    std::vector<std::string> chosenNames = chosenFiles;
    chosenNames.push_back("the series of " + std::to_string(chosenFiles.size()) + " files");
    // A reader started anew since holds no folder, and one that died on the
    // pick tells no file: the files are read again.
    if (!RunInReader(request, &block, collect, chosenNames, kDicomReader, failure)) {
      if (!readerDied() && pick)
        return false;
      held = false;
      result.read = DicomRead();
      failure = DicomReadFailure();
    }
    read = pick && (held || ReadDicomSeriesFilesSafely(chosenFiles, result.read, failure, onIdentity));
  }
  return read && result.chosen >= 0;
}
