// The program's side of reading image files: every read goes to the reader
// process, and its pixels come back through a shared block.
#include "DataLoader.h"
#include "ImageFileChecks.h"

#include "ChildProcess.h"
#include "DetachedThread.h"
#include "FileDispatch.h"
#include "IOFactories.h"
#include "ImageFolderTools.h"
#include "ImageReaderProtocol.h"
#include "ImagesThroughReader.h"
#include "MappedPixels.h"
#include "OrientedPlanes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include <sys/mman.h>

std::string NarrowPath(const wxString& path)
{
  const wxScopedCharBuffer bytes = path.mb_str(wxConvLibc);
  return bytes.data() != nullptr ? std::string(bytes.data(), bytes.length()) : std::string();
}

DataLoader::ImageType::Pointer DataLoader::LoadImage(const wxString& path, std::string& extension, std::string* error,
                                                     SourceFacts* facts, SourceGrid* grid)
{
  RegisterImageAndTransformIOFactories();
  const std::string narrow = NarrowPath(path);
  extension = ExtensionAfterLastDot(narrow);
  std::string reason;
  ImageType::Pointer volume = grid != nullptr ? ReadVolumeOnIdentity(narrow, reason, *grid, facts)
                                              : ReadImageFile<ImageType>(narrow, reason, facts);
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

const ChildReader kImageReader{"image reader", "the image"};

// The last file probed well through the reader, kept to be carried to its
// read (and to a second probe of it, which then needs no reader at all).
struct LastProbe {
  std::mutex lock;
  std::string path;
  ImageFileInfo info;
  ProbedFile probed;
};

LastProbe& LastProbed()
{
  static LastProbe last;
  return last;
}

// What the last probe found of `path`, if it was probed last and is as it was then.
bool ProbedAsItIs(const std::string& path, ProbedFile& probed, ImageFileInfo* info = nullptr)
{
  LastProbe& last = LastProbed();
  {
    std::lock_guard<std::mutex> hold(last.lock);
    if (last.path.empty() || last.path != path)
      return false;
    probed = last.probed;
    if (info != nullptr)
      *info = last.info;
  }
  FileIdentity now;
  return IdentityOf(path, now) && now == probed.identity;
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
        !in.Value(info.componentSigned) || !in.Value(axes) || axes > 64)
      return false;
    info.sizes.resize(static_cast<size_t>(axes));
    for (uint64_t& size : info.sizes)
      if (!in.Value(size))
        return false;
    return true;
  };
  ProbedFile probed;
  if (ProbedAsItIs(path, probed, &info)) {
    error.clear();
    return ProbeResult::Ok;
  }
  info = ImageFileInfo();
  bool carried = false;
  auto collectCarried = [&](ParentStream& in) {
    return collect(in) && in.Value(carried) && in.Value(probed.identity) && in.Text(probed.reader, 4096);
  };
  ReaderRequest request("image-probe");
  request.Text(path);
  ChildFailure failure;
  if (RunInReader(request, nullptr, collectCarried, {path}, kImageReader, failure)) {
    LastProbe& last = LastProbed();
    std::lock_guard<std::mutex> hold(last.lock);
    last.path = carried ? path : std::string();
    last.info = info;
    last.probed = probed;
    return result;
  }
  info = ImageFileInfo();
  error = failure.text;
  return ProbeResult::Failed;
}

namespace {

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

// The toolkit's readers trust what a header says: a lying or damaged file can
// make one allocate without bound, read past its buffer or abort. A file is
// therefore read in the reader process, which leaves the pixels in a memory
// file that this process maps; a reader that dies only refuses the file.
// Runs the request, a job that reads `path` into the block, and takes the image.
namespace {

// ImageFromReader; with `grid` given, a float volume comes on the identity
// direction and `grid` receives the grid it had in its file.
template <typename TImage>
typename TImage::Pointer ImageFromReaderOnGrid(const ReaderRequest& request, const std::string& path,
                                               std::string& error, ChildFailure* failed,
                                               const ReaderAnswerStart& before, SourceFacts* facts,
                                               SourceGrid* grid)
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
    SourceFacts told;
    if (!in.Value(how) || !in.Value(region) || !in.Value(spacing) || !in.Value(origin) || !in.Value(direction) ||
        !in.Value(bytes) || !in.Value(told.type) || !in.Value(told.nifti) || !in.Value(told.qformCode) ||
        !in.Value(told.sformCode) || !in.Value(told.units) || !in.Text(told.note, 4096))
      return false;
    if (facts != nullptr)
      *facts = told;
    const uint64_t count = region.GetNumberOfPixels();
    constexpr bool floatVolume = std::is_same<TImage, FloatVolume>::value;
    const bool asShort = how == kPixelsAsShort && floatVolume;
    const bool onIdentity = how == kPixelsOnIdentity && floatVolume && grid != nullptr;
    if (asShort ? bytes != count * sizeof(short)
                : !(how == kPixelsAsAsked || onIdentity) || bytes != count * sizeof(PixelType))
      return false;
    image = TImage::New();
    image->SetRegions(region);
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->SetDirection(direction);
    // The grid the file holds the volume in, and the one it is shown on.
    SourceGrid fileGrid;
    if constexpr (TImage::ImageDimension == 3) {
      if (grid != nullptr) {
        fileGrid = SourceGridOf<3>(image.GetPointer());
        if (fileGrid.valid && (onIdentity || asShort))
          SetCorrectedGrid<3>(image.GetPointer(), fileGrid);
        *grid = fileGrid;
      }
    }
    if (count == 0) {
      image->Allocate();
      return true;
    }
    // Bringing a few gigabytes of pages in, and turning them, takes the best
    // part of a second: beside the window, which goes on waiting meanwhile.
    void* mapping = nullptr;
    int mapError = 0;
    WorkBesideTheRead([&] {
      mapping = block.Map(bytes);
      mapError = errno;
    });
    if (mapping == nullptr) {
      image = nullptr;
      error = std::string("Not enough memory for the image: ") + std::strerror(mapError);
      return true;
    }
    if (asShort) {
      WorkBesideTheRead([&] {
        try {
          image->Allocate();
          // Turned onto the identity direction as they are converted, when asked.
          const auto* shorts = static_cast<const short*>(mapping);
          auto* floats = reinterpret_cast<float*>(image->GetBufferPointer());
          if (fileGrid.valid)
            PutPlanesInPlace(shorts, {{region.GetSize(0), region.GetSize(1), region.GetSize(2)}}, 0,
                             region.GetSize(2), floats, fileGrid.plan);
          else
            ShortsToFloats(shorts, floats, count);
        } catch (const std::exception&) {
          image = nullptr;
          error = "Not enough memory for the image";
        }
      });
      ::munmap(mapping, bytes);
      return true;
    }
    auto pixels = MappedPixelContainer<PixelType>::New();
    pixels->Adopt(mapping, bytes, count);
    image->SetPixelContainer(pixels);
    if constexpr (std::is_same<TImage, FloatVolume>::value) {
      // Floats the reader could not turn are turned here, in place where only
      // mirrors are needed.
      if (grid != nullptr && grid->valid && !PlanOrientation(image->GetDirection()).identity)
        WorkBesideTheRead([&] { image = OrientToIdentity<FloatVolume>(std::move(image)); });
    }
    return true;
  };
  ChildFailure failure;
  // The gauge counts the voxels' own file too, where a header names one.
  ChildReader reader{"image reader", "the image file"};
  const std::string voxels = VoxelFileBeside(path);
  if (!voxels.empty())
    reader.measured = {path, voxels};
  const bool read = RunInReader(request, &block, collect, {path}, reader, failure);
  if (failed != nullptr)
    *failed = failure;
  if (!read) {
    error = failure.text;
    return nullptr;
  }
  return image;
}

}  // namespace

template <typename TImage>
typename TImage::Pointer ImageFromReader(const ReaderRequest& request, const std::string& path, std::string& error,
                                         ChildFailure* failed, const ReaderAnswerStart& before, SourceFacts* facts)
{
  return ImageFromReaderOnGrid<TImage>(request, path, error, failed, before, facts, nullptr);
}

template ColourVolume::Pointer ImageFromReader<ColourVolume>(const ReaderRequest&, const std::string&, std::string&,
                                                             ChildFailure*, const ReaderAnswerStart&, SourceFacts*);
template ColourSeries::Pointer ImageFromReader<ColourSeries>(const ReaderRequest&, const std::string&, std::string&,
                                                             ChildFailure*, const ReaderAnswerStart&, SourceFacts*);

namespace {

// A read request of job `job` for `path`; what the probe of this file found
// travels with it.
ReaderRequest FileReadRequest(const std::string& job, const std::string& path)
{
  ReaderRequest request(job);
  request.Text(path);
  ProbedFile probed;
  const bool carried = ProbedAsItIs(path, probed);
  request.Value(carried);
  if (carried) {
    request.Value(probed.identity);
    request.Text(probed.reader);
  }
  return request;
}

}  // namespace

template <typename TImage>
typename TImage::Pointer ReadImageFile(const std::string& path, std::string& error, SourceFacts* facts)
{
  return ImageFromReader<TImage>(FileReadRequest(ImageJobName<TImage>(), path), path, error, nullptr, {}, facts);
}

FloatVolume::Pointer ReadVolumeOnIdentity(const std::string& path, std::string& error, SourceGrid& grid,
                                          SourceFacts* facts)
{
  grid = SourceGrid();
  FloatVolume::Pointer volume = ImageFromReaderOnGrid<FloatVolume>(FileReadRequest(kVolumeOnIdentityJob, path), path,
                                                                   error, nullptr, {}, facts, &grid);
  if (!volume)
    grid = SourceGrid();
  return volume;
}

ColourPicture2D::Pointer ReadColourPictureWith(const std::string& path, PictureReader readerKind, std::string& error,
                                               ChildFailure* failure)
{
  ReaderRequest request(kColourPictureJob);
  request.Text(path);
  request.Value(readerKind);
  return ImageFromReader<ColourPicture>(request, path, error, failure);
}

template FloatVolume::Pointer ReadImageFile<FloatVolume>(const std::string&, std::string&, SourceFacts*);
template FloatSeries::Pointer ReadImageFile<FloatSeries>(const std::string&, std::string&, SourceFacts*);
template ColourVolume::Pointer ReadImageFile<ColourVolume>(const std::string&, std::string&, SourceFacts*);
template ColourSeries::Pointer ReadImageFile<ColourSeries>(const std::string&, std::string&, SourceFacts*);
template LabelVolume::Pointer ReadImageFile<LabelVolume>(const std::string&, std::string&, SourceFacts*);
template LabelSeries::Pointer ReadImageFile<LabelSeries>(const std::string&, std::string&, SourceFacts*);
template ShortVolume::Pointer ReadImageFile<ShortVolume>(const std::string&, std::string&, SourceFacts*);
template SignedByteVolume::Pointer ReadImageFile<SignedByteVolume>(const std::string&, std::string&, SourceFacts*);
template UnsignedShortVolume::Pointer ReadImageFile<UnsignedShortVolume>(const std::string&, std::string&,
                                                                         SourceFacts*);
template ColourPicture::Pointer ReadImageFile<ColourPicture>(const std::string&, std::string&, SourceFacts*);
template VectorField2D::Pointer ReadImageFile<VectorField2D>(const std::string&, std::string&, SourceFacts*);
template GreyPicture::Pointer ReadImageFile<GreyPicture>(const std::string&, std::string&, SourceFacts*);
template LabelPicture::Pointer ReadImageFile<LabelPicture>(const std::string&, std::string&, SourceFacts*);
template DoubleVectorField2D::Pointer ReadImageFile<DoubleVectorField2D>(const std::string&, std::string&, SourceFacts*);
template DoublePicture::Pointer ReadImageFile<DoublePicture>(const std::string&, std::string&, SourceFacts*);

