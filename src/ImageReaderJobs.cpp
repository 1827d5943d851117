// The reader process's side of the image files: the probe of a header and
// the reads of whole files into the shared block, each through the toolkit.
// Every reader of the main window's file openers is instantiated here only.
#include "ChildProcess.h"
#include "DataLoader.h"
#include "FileDispatch.h"
#include "IOFactories.h"
#include "ImageFileChecks.h"
#include "ImageFolderTools.h"
#include "ImageReaderProtocol.h"
#include "ImagesThroughReader.h"
#include "MappedPixels.h"
#include "NiftiHeader.h"
#include "NiftiPlacement.h"
#include "SourceFacts.h"
#include "Orientation.h"
#include "VoxelSlabReader.h"

#include <itkImageFileReader.h>
#include <itkImageIOFactory.h>
#include <itkJPEGImageIO.h>
#include <itkTIFFImageIO.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <time.h>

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
  info.componentSigned = [&] {
    switch (io.GetComponentType()) {
    case itk::IOComponentEnum::UCHAR:
    case itk::IOComponentEnum::USHORT:
    case itk::IOComponentEnum::UINT:
    case itk::IOComponentEnum::ULONG:
    case itk::IOComponentEnum::ULONGLONG:
    case itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE: return false;
    default: return true;
    }
  }();
  for (unsigned d = 0; d < info.dimensions; ++d)
    info.sizes.push_back(io.GetDimensions(d));
  return info;
}

// A new toolkit reader of the class named, without asking each one whether it
// can read the file; null when no such class is registered.
itk::ImageIOBase::Pointer ImageIONamed(const std::string& name)
{
  for (itk::LightObject::Pointer object : itk::ObjectFactoryBase::CreateAllInstance("itkImageIOBase"))
    if (auto* io = dynamic_cast<itk::ImageIOBase*>(object.GetPointer()))
      if (name == io->GetNameOfClass())
        return io;
  return nullptr;
}

// The folder of a header pair made to read a file through; removed with it.
struct PairFolder {
  std::string folder;
  PairFolder() = default;
  PairFolder(const PairFolder&) = delete;
  PairFolder& operator=(const PairFolder&) = delete;
  ~PairFolder()
  {
    std::error_code ignored;
    if (!folder.empty())
      std::filesystem::remove_all(folder, ignored);
  }
};

std::string PairWithoutPlacement(const std::string& path, const NiftiHeader& header, std::string& folder);

// The file the toolkit's reader is given for `path`: the file itself, or for
// a NIfTI file whose placement the toolkit might refuse, a pair made to read
// its voxels through (in `pair`). That is a file placed by its sform alone:
// the toolkit refuses such an sform when it holds a shear, and its test of
// squareness fails on many a plain one of small voxels; with a qform beside
// it the toolkit takes that instead and refuses nothing. `placedHere` tells
// that the caller places the image as the file says (PlaceAsTheFileSays) or
// wants nothing of its placement; else only a sheared sform, which the
// toolkit always refuses, goes through a pair.
std::string FileForToolkit(const std::string& path, const NiftiPlacement& placement, PairFolder& pair,
                           bool placedHere = true)
{
  const bool refusable = placedHere ? placement.sformCode > 0 : placement.sheared;
  if (!placement.nifti || !refusable || placement.qformCode > 0)
    return path;
  const NiftiHeader header(NiftiHeaderPathOf(path));
  if (!header.Read())
    return path;
  return PairWithoutPlacement(path, header, pair.folder);
}

// The probe; `reader` receives the class of the toolkit's reader that took the file.
ProbeResult ProbeWithReader(const std::string& path, ImageFileInfo& info, std::string& error, std::string* reader)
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
  if (reader != nullptr)
    *reader = io->GetNameOfClass();
  return ProbeImageHeader(path, *io, info, error);
}

}  // namespace

ProbeResult ProbeImageFileHere(const std::string& path, ImageFileInfo& info, std::string& error)
{
  return ProbeWithReader(path, info, error, nullptr);
}

ProbeResult ProbeImageHeader(const std::string& path, itk::ImageIOBase& io, ImageFileInfo& info, std::string& error)
{
  info = ImageFileInfo();
  try {
    PairFolder pair;
    io.SetFileName(FileForToolkit(path, NiftiPlacementOfFile(path), pair));
    io.ReadImageInformation();
    info = InfoOf(io);
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    return ProbeResult::Failed;
  } catch (const std::runtime_error& e) {
    error = e.what();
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

// What a header probe may hold beyond twice its file: the toolkits' readers
// and their tables.
constexpr uint64_t kProbeMemoryBeyondTheFile = uint64_t(256) << 20;

void ProbeJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  // A header probe needs what a reader holding its whole file twice needs,
  // and a little more: the DICOM toolkit makes room for a value as long as
  // it says, which in a damaged file of a few kilobytes may be gigabytes.
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(path, unknown);
  if (!unknown)
    BoundMemoryOfJobTo(2 * static_cast<uint64_t>(size) + kProbeMemoryBeyondTheFile);
  ImageFileInfo info;
  std::string error;
  ProbedFile probed;
  const bool before = IdentityOf(path, probed.identity);
  const ProbeResult result = ProbeWithReader(path, info, error, &probed.reader);
  FileIdentity after;
  // A file that changed while it was probed is probed again by its read. So
  // is one changed just before: the file system's clock moves in ticks of a
  // few milliseconds, and a file written again within the tick of its last
  // change, at the same size, would show the same identity.
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t sinceChange = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - probed.identity.changed;
  const bool carried = result == ProbeResult::Ok && before && IdentityOf(path, after) && after == probed.identity &&
                       sinceChange > kFileAtRestNanoseconds;
  out.Value(result);
  out.Text(error);
  out.Value(info.dimensions);
  out.Value(info.pixel);
  out.Value(info.component);
  out.Value(info.components);
  out.Value(info.componentSize);
  out.Value(info.componentSigned);
  out.Value<uint64_t>(info.sizes.size());
  for (uint64_t size : info.sizes)
    out.Value(size);
  out.Value(carried);
  out.Value(probed.identity);
  out.Text(probed.reader);
}

// In the reader: sends the image's geometry and how its pixels lie, and
// leaves the pixels in the block unless they lie there already, at `mapping`.
template <typename TImage>
void SendImageWithPixels(const TImage& image, const void* mapping, char how, ChildStream& out, SharedBlock& block,
                         const SourceFacts& facts = SourceFacts())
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
  out.Value(facts.type);
  out.Value(facts.nifti);
  out.Value(facts.qformCode);
  out.Value(facts.sformCode);
  out.Value(facts.units);
  out.Text(facts.note);
}

// The NIfTI file's own placement, as the format's rule chooses it, in place
// of the one the toolkit's reader took; the time axis of a series stays.
template <typename TImage>
void PlaceAsTheFileSays(TImage* image, const NiftiPlacement& placement)
{
  if constexpr (TImage::ImageDimension >= 3) {
  if (placement.chosen == NiftiPlacement::Source::None)
    return;
  auto spacing = image->GetSpacing();
  auto origin = image->GetOrigin();
  auto direction = image->GetDirection();
  for (unsigned r = 0; r < 3; ++r) {
    spacing[r] = placement.spacing[r];
    origin[r] = placement.origin[r];
    for (unsigned c = 0; c < 3; ++c)
      direction[r][c] = placement.direction[r][c];
  }
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->SetDirection(direction);
  }
}

// What the file says beyond its grid, with `image` placed as the format's
// rule chooses where the file is a NIfTI one.
template <typename TImage>
SourceFacts PlacedAsTheFileSays(TImage* image, itk::IOComponentEnum component, const NiftiPlacement& placement)
{
  SourceFacts facts;
  facts.type = StoredTypeOf(component);
  if (placement.nifti) {
    facts.nifti = true;
    facts.qformCode = static_cast<short>(placement.qformCode);
    facts.sformCode = static_cast<short>(placement.sformCode);
    facts.units = static_cast<unsigned char>(placement.units);
    facts.note = placement.note;
    PlaceAsTheFileSays(image, placement);
  }
  return facts;
}

// The voxels of a NIfTI file whose placement the toolkit's reader might
// refuse (FileForToolkit) are read through a header pair made for the
// purpose: a copy of the header without placement codes beside a link,
// under the pair's image name, to the file that holds the voxels (the file
// itself, or the image file of a pair), whose voxels the library then finds
// at the header's offset. The caller places the image and removes the folder.
std::string PairWithoutPlacement(const std::string& path, const NiftiHeader& header, std::string& folder)
{
  const std::string beside = VoxelFileBeside(NiftiHeaderPathOf(path));
  const std::string voxels = beside.empty() ? path : beside;
  char name[] = "/tmp/vexalo-nifti-XXXXXX";
  if (::mkdtemp(name) == nullptr)
    throw std::runtime_error("No folder could be made to read the NIfTI file through");
  folder = name;
  std::string bytes(reinterpret_cast<const char*>(header.Bytes()), 348);
  std::memset(&bytes[252], 0, 4);  // qform and sform codes: 0 in either byte order
  std::memcpy(&bytes[344], "ni1", 4);
  const std::string pair = folder + "/voxels.hdr";
  std::ofstream(pair, std::ios::binary) << bytes;
  const std::string lower = LowerCaseBytes(voxels);
  const bool gz = lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".gz") == 0;
  std::error_code failed;
  std::filesystem::create_symlink(std::filesystem::absolute(voxels, failed),
                                  folder + (gz ? "/voxels.img.gz" : "/voxels.img"), failed);
  if (failed)
    throw std::runtime_error("No link could be made to read the NIfTI file through");
  return pair;
}

// In the reader: reads the file into the block as TRead and sends how.
template <typename TRead>
void ReadIntoBlock(itk::ImageFileReader<TRead>* reader, ChildStream& out, SharedBlock& block, char how, bool probed,
                   const std::string& sourcePath, const NiftiPlacement& placement)
{
  using PixelType = typename TRead::PixelType;
  // The toolkit's reason alone comes back, not its source location and object dump.
  try {
    reader->UpdateOutputInformation();
  } catch (const itk::ExceptionObject& e) {
    throw std::runtime_error(e.GetDescription());
  }
  const std::string& path = sourcePath;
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
  if (!probed) {
    const std::string cutShort = CutShortReason(path, info, false);
    if (!cutShort.empty())
      throw std::runtime_error(cutShort);
  }
  const uint64_t room = count * sizeof(PixelType);
  // Whether compressed voxels are all there takes inflating them, which the
  // read does as well. When the pixels read are the stored bytes themselves,
  // the stream's own check sum and length, over the pixels in memory, tell
  // it after the read; else a check runs beside the read, and its answer
  // outweighs the read's.
  const VoxelStore store = VoxelStoreOf(path, info);
  const bool summed = store.kind == VoxelStore::Voxels && store.compressed && store.asStored && store.voxels == room;
  std::future<std::string> inflated;
  if (store.kind != VoxelStore::Unknown && store.compressed && !summed)
    inflated = std::async(std::launch::async, [path, info] { return CutShortReason(path, info, true); });
  // The reader fills a buffer that already has room for the whole image, so
  // the pixels are read straight into the shared block.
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
  std::string incomplete;
  if (inflated.valid())
    incomplete = inflated.get();
  else if (summed && !(failed.empty() && GzipStreamGivesExactly(store, read->GetBufferPointer(), room)))
    incomplete = CutShortReason(path, info, true);  // what is wrong, in words
  if (!incomplete.empty())
    throw std::runtime_error(incomplete);
  if (!failed.empty())
    throw std::runtime_error(failed);
  const SourceFacts facts = PlacedAsTheFileSays(read, reader->GetImageIO()->GetComponentType(), placement);
  SendImageWithPixels(*read, mapping, how, out, block, facts);
}

// In the reader: reads the voxels of the volume `reader` has the header of
// slab by slab into the block, as floats on the identity direction.
void ReadSlabsIntoBlock(itk::ImageFileReader<FloatVolume>* reader, const ImageFileInfo& info,
                        const VoxelStore& store, ChildStream& out, SharedBlock& block, bool probed,
                        const NiftiPlacement& placement)
{
  const std::string path = reader->GetFileName();
  const FloatVolume* header = reader->GetOutput();
  const auto region = header->GetLargestPossibleRegion();
  const uint64_t count = region.GetNumberOfPixels();
  const uint64_t slabBytes = uint64_t(32) << 20;
  // What the program will hold: the floats; the reader adds two slabs.
  const uint64_t most = (std::numeric_limits<uint64_t>::max() - 2 * slabBytes) / sizeof(float);
  const std::string tooLarge =
      TooLargeForMemoryReason("The image", count > most ? std::numeric_limits<uint64_t>::max()
                                                        : count * sizeof(float) + 2 * slabBytes);
  if (!tooLarge.empty())
    throw std::runtime_error(tooLarge);
  if (!probed) {
    const std::string cutShort = CutShortReason(path, info, false);
    if (!cutShort.empty())
      throw std::runtime_error(cutShort);
  }
  auto image = FloatVolume::New();
  image->CopyInformation(header);
  image->SetRegions(region);
  // Placed as the format's rule chooses before the plan is made, so that the
  // voxels are turned by the direction the program will hold.
  const SourceFacts facts =
      PlacedAsTheFileSays(image.GetPointer(), reader->GetImageIO()->GetComponentType(), placement);
  const OrientationPlan plan = PlanOrientation(image->GetDirection());
  void* mapping = nullptr;
  if (count > 0) {
    mapping = block.Room(count * sizeof(float));
    if (mapping == nullptr)
      throw std::runtime_error("Not enough memory for the image");
    auto pixels = MappedPixelContainer<float>::New();
    pixels->Adopt(mapping, count * sizeof(float), count);
    image->SetPixelContainer(pixels);
    const auto size = region.GetSize();
    ReadVoxelSlabs(store, path, info, reader->GetImageIO()->GetComponentType(), {{size[0], size[1], size[2]}},
                   plan, static_cast<float*>(mapping), slabBytes);
  }
  SendImageWithPixels(*image, mapping, kPixelsOnIdentity, out, block, facts);
}

// In the reader: reads the file into the block, through `imageIO` when
// given, else through the reader the file's name picks. A float volume asked
// `onIdentity` comes slab by slab onto the identity direction where its file
// allows that (its voxels read as stored, one pass, whatever its direction).
template <typename TImage>
void ReadFileIntoBlock(const std::string& path, itk::ImageIOBase* imageIO, ChildStream& out, SharedBlock& block,
                       const ProbedFile* probe = nullptr, bool onIdentity = false)
{
  RegisterImageAndTransformIOFactories();
  // A file probed as it is now needs neither the checks nor the search for
  // its reader again.
  FileIdentity now;
  itk::ImageIOBase::Pointer probedIO;
  if (imageIO == nullptr && probe != nullptr && IdentityOf(path, now) && now == probe->identity)
    probedIO = ImageIONamed(probe->reader);
  const bool probed = probedIO != nullptr;
  if (probed)
    imageIO = probedIO;
  std::string refused;
  if (!probed && !ReadersCanTake(path, refused))
    throw std::runtime_error(refused);
  const NiftiPlacement placement = NiftiPlacementOfFile(path);
  PairFolder pair;
  auto reader = itk::ImageFileReader<TImage>::New();
  reader->SetFileName(FileForToolkit(path, placement, pair, TImage::ImageDimension >= 3));
  if (imageIO != nullptr)
    reader->SetImageIO(imageIO);
  if constexpr (std::is_same<TImage, FloatVolume>::value) {
    try {
      reader->UpdateOutputInformation();
    } catch (const itk::ExceptionObject& e) {
      throw std::runtime_error(e.GetDescription());
    }
    const itk::ImageIOBase* io = reader->GetImageIO();
    // In slabs where the toolkit reads the file itself or the header of a
    // pair made to read it through, whose voxels are the file's.
    if (onIdentity) {
      const ImageFileInfo info = InfoOf(*io);
      VoxelStore store;
      if (VoxelsReadableInSlabs(path, info, *reader->GetModifiableImageIO(), &store)) {
        ReadSlabsIntoBlock(reader, info, store, out, block, probed, placement);
        return;
      }
    }
    if (io->GetComponentType() == itk::IOComponentEnum::SHORT && io->GetNumberOfComponents() == 1 &&
        io->GetNumberOfDimensions() <= 3) {
      auto shortReader = itk::ImageFileReader<ShortVolume>::New();
      shortReader->SetFileName(reader->GetFileName());
      // The reader that knows the file already, not another search of them all.
      shortReader->SetImageIO(reader->GetModifiableImageIO());
      ReadIntoBlock<ShortVolume>(shortReader, out, block, kPixelsAsShort, probed, path, placement);
      return;
    }
  }
  ReadIntoBlock<TImage>(reader, out, block, kPixelsAsAsked, probed, path, placement);
}

// In the reader: reads the file named by the request into the block; a
// float volume asked `onIdentity` comes onto the identity direction.
template <typename TImage>
void ReadRequestedFile(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress,
                       bool onIdentity)
{
  const std::string path = args.Text();
  ProbedFile probe;
  const bool carried = args.Value<bool>();
  if (carried) {
    probe.identity = args.Value<FileIdentity>();
    probe.reader = args.Text();
  }
  progress = 0;
  ReadFileIntoBlock<TImage>(path, nullptr, out, block, carried ? &probe : nullptr, onIdentity);
}

template <typename TImage>
void ReadImageJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  ReadRequestedFile<TImage>(args, out, block, progress, false);
}

// In the reader: reads the float volume the request names onto the identity direction.
void ReadVolumeOnIdentityJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  ReadRequestedFile<FloatVolume>(args, out, block, progress, true);
}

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

}  // namespace

std::vector<ReaderJobEntry> ImageReaderJobs()
{
  static const std::string names[] = {ImageJobName<FloatVolume>(),  ImageJobName<FloatSeries>(),
                                      ImageJobName<ColourVolume>(), ImageJobName<ColourSeries>(),
                                      ImageJobName<LabelVolume>(),  ImageJobName<LabelSeries>(),
                                      ImageJobName<ShortVolume>(),  ImageJobName<ColourPicture>(),
                                      ImageJobName<VectorField2D>(), ImageJobName<GreyPicture>(),
                                      ImageJobName<LabelPicture>(), ImageJobName<DoubleVectorField2D>(),
                                      ImageJobName<DoublePicture>(), ImageJobName<SignedByteVolume>(),
                                      ImageJobName<UnsignedShortVolume>()};
  return {{"image-probe", &ProbeJob},
          {names[0].c_str(), &ReadImageJob<FloatVolume>},    {names[1].c_str(), &ReadImageJob<FloatSeries>},
          {names[2].c_str(), &ReadImageJob<ColourVolume>},   {names[3].c_str(), &ReadImageJob<ColourSeries>},
          {names[4].c_str(), &ReadImageJob<LabelVolume>},    {names[5].c_str(), &ReadImageJob<LabelSeries>},
          {names[6].c_str(), &ReadImageJob<ShortVolume>},    {names[7].c_str(), &ReadImageJob<ColourPicture>},
          {names[8].c_str(), &ReadImageJob<VectorField2D>},  {names[9].c_str(), &ReadImageJob<GreyPicture>},
          {names[10].c_str(), &ReadImageJob<LabelPicture>}, {names[11].c_str(), &ReadImageJob<DoubleVectorField2D>},
          {names[12].c_str(), &ReadImageJob<DoublePicture>}, {kColourPictureJob, &ReadColourPictureJob},
          {kVolumeOnIdentityJob, &ReadVolumeOnIdentityJob},
          {names[13].c_str(), &ReadImageJob<SignedByteVolume>}, {names[14].c_str(), &ReadImageJob<UnsignedShortVolume>}};
}

template <typename TImage>
void SendImageThroughBlock(const TImage& image, const void* mapping, ChildStream& out, SharedBlock& block)
{
  SendImageWithPixels(image, mapping, kPixelsAsAsked, out, block);
}

template void SendImageThroughBlock<ColourVolume>(const ColourVolume&, const void*, ChildStream&, SharedBlock&);
template void SendImageThroughBlock<ColourSeries>(const ColourSeries&, const void*, ChildStream&, SharedBlock&);

