/*
 * Saves volumes, series, masks, colour images and slice pictures through ITK, returning false with
 * a reason in `error` when a write fails. The public functions settle the voxel type and hand over
 * to WriteInFileGrid, which sends NIfTI files to the slab writer and other formats through a whole
 * copy to WriteAs and WriteImageFile. A single slice bound for a picture format is cut out as a 2D
 * image instead. The shorter overloads fill in a default SourceGrid or SourceFacts and forward to
 * the fuller ones. Slice sequences take their own path through WriteSlices, which refills one
 * picture for each slice.
 */
#include "ImageWriters.h"

#include "FileDispatch.h"
#include "FilterAbort.h"
#include "IOFactories.h"
#include "Orientation.h"
#include "VolumeSlabWriter.h"

#include <itkImageFileWriter.h>
#include <itkJPEGImageIO.h>
#include <itkUnaryGeneratorImageFilter.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <type_traits>

// The range test matters for infinity too, which equals its own floor and would otherwise pass as
// whole. 7.0 passes, 7.5 fails because its floor is 7, and -32768 fails although a 16-bit signed
// integer could hold it. With a count of 0 the pointer is not read.
bool IsWholeValued(const float* values, std::size_t count)
{
  for (std::size_t i = 0; i < count; ++i) {
    const float v = values[i];
    // The comparisons are false for NaN, so NaN fails as well.
    if (!(v >= -32767.0f && v <= 32767.0f) || std::floor(v) != v)
      return false;
  }
  return true;
}

namespace {

// A ".gz" name is only honoured by the NIfTI writer when compression is on;
// without it the file would land under another name.
bool Compressed(const std::string& path, bool requested)
{
  // A false request cannot turn compression off for a ".gz" name. The comparison is made in lower
  // case, so "SCAN.NII.GZ" counts as well.
  return requested || LowerCaseBytes(ExtensionAfterLastDot(path)) == "gz";
}

}  // namespace

template <typename TImage>
bool WriteImageFile(const TImage* image, const std::string& path, bool compress, std::string& error)
{
  // ITK finds the writer for a file name among the registered factories, so they must be in place
  // before Update runs.
  RegisterImageAndTransformIOFactories();
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetFileName(path);
  writer->SetInput(image);
  writer->SetUseCompression(Compressed(path, compress));
  namespace fs = std::filesystem;
  // A second of slack for file systems with coarse time stamps.
  const auto start = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  // itk::ExceptionObject derives from std::exception, so its handler has to come first or the
  // general one would take its errors. GetDescription gives the bare reason, without the source
  // position that what() adds.
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  // The NIfTI writer reports a file it cannot open on the console only, so
  // the file itself must show that it was written.
  std::error_code failed;
  // Existence alone proves nothing when an older file already has this name, hence the time check.
  // A file last written ten seconds before the save began counts as not written, while one stamped
  // half a second before is accepted. When the time cannot be read, `failed` or the minimum time
  // returned makes the test report an error.
  if (!fs::exists(path, failed) || fs::last_write_time(path, failed) < start || failed) {
    error = "the file " + path + " could not be written";
    return false;
  }
  return true;
}

// The template's body is visible in this source file only, so an image type used elsewhere needs a
// line here and an extern line in the header, or linking fails. The other voxel types that WriteAs
// converts to are instantiated here implicitly, by use.
template bool WriteImageFile<FloatVolume>(const FloatVolume*, const std::string&, bool, std::string&);
template bool WriteImageFile<FloatSeries>(const FloatSeries*, const std::string&, bool, std::string&);
template bool WriteImageFile<ColourVolume>(const ColourVolume*, const std::string&, bool, std::string&);
template bool WriteImageFile<ColourSeries>(const ColourSeries*, const std::string&, bool, std::string&);
template bool WriteImageFile<LabelVolume>(const LabelVolume*, const std::string&, bool, std::string&);
template bool WriteImageFile<LabelSeries>(const LabelSeries*, const std::string&, bool, std::string&);
template bool WriteImageFile<FloatPicture>(const FloatPicture*, const std::string&, bool, std::string&);
template bool WriteImageFile<ColourPicture>(const ColourPicture*, const std::string&, bool, std::string&);
template bool WriteImageFile<LabelPicture>(const LabelPicture*, const std::string&, bool, std::string&);

bool WriteJpegPicture(const ColourPicture* picture, const std::string& path, int quality, std::string& error)
{
  auto writer = itk::ImageFileWriter<ColourPicture>::New();
  auto io = itk::JPEGImageIO::New();
  io->SetQuality(quality);
  // An IO object set by hand keeps the writer from choosing one by extension, so no factories are
  // registered first.
  writer->SetImageIO(io);
  writer->SetFileName(path);
  writer->SetInput(picture);
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    return false;
  }
  return true;
}

namespace {

// The one slice of a volume as a 2D image: x/y size, spacing and origin;
// the z values and the direction are not carried over, so only a picture,
// which has no place for them, is written from it.
template <typename TPixel>
typename itk::Image<TPixel, 2>::Pointer SingleSlice(const itk::Image<TPixel, 3>* volume)
{
  using Slice = itk::Image<TPixel, 2>;
  // The volume must hold at least one slice in its buffer; the callers check that the z size is
  // exactly 1. Only the first x/y plane is copied, so further slices would be dropped without
  // notice.
  const auto size = volume->GetBufferedRegion().GetSize();
  typename Slice::SizeType sliceSize;
  typename Slice::SpacingType spacing;
  typename Slice::PointType origin;
  for (unsigned d = 0; d < 2; ++d) {
    sliceSize[d] = size[d];
    spacing[d] = volume->GetSpacing()[d];
    origin[d] = volume->GetOrigin()[d];
  }
  auto slice = Slice::New();
  slice->SetRegions(typename Slice::RegionType(sliceSize));
  slice->SetSpacing(spacing);
  slice->SetOrigin(origin);
  // Allocate takes the buffer's size from the region, so SetRegions must come before it. The
  // pixels start out undefined, and the copy below then overwrites all of them: a 512 x 256 slice
  // takes 131072 values.
  slice->Allocate();
  std::copy_n(volume->GetBufferPointer(), sliceSize[0] * sliceSize[1], slice->GetBufferPointer());
  return slice;
}

// The image written with voxels of TOut: as it is when it holds TOut, else
// each grey value converted (the values fit TOut: WrittenType).
template <typename TOut, typename TImage>
bool WriteAs(const TImage* image, const std::string& path, bool compress, std::string& error)
{
  // The branch not taken is never instantiated. Colour images are always written with their own
  // pixel type, so StoredValue need not exist for colours.
  if constexpr (std::is_same_v<TOut, typename TImage::PixelType>) {
    return WriteImageFile<TImage>(image, path, compress, error);
  } else {
    using Out = itk::Image<TOut, TImage::ImageDimension>;
    // The converted image is a second whole copy in memory. The filter owns it, so `cast` has to
    // live until WriteImageFile has returned.
    auto cast = itk::UnaryGeneratorImageFilter<TImage, Out>::New();
    cast->SetInput(image);
    cast->SetFunctor(StoredValue<TOut>);
    try {
      cast->Update();
    } catch (const itk::ExceptionObject& e) {
      error = e.GetDescription();
      return false;
    }
    return WriteImageFile<Out>(cast->GetOutput(), path, compress, error);
  }
}

// write(zero) with a zero of the voxel type that `type` stands for (floats
// for an unknown type).
template <typename Write>
bool AsStoredType(StoredType type, Write write)
{
  // Turns a type known only at run time into one known at compile time: `write` is instantiated
  // once for each voxel type and reads the type of its argument, not the value. The type of each
  // literal therefore matters, 0u giving unsigned int, 0 int, 0.0 double and 0.0f float.
  switch (type) {
  case StoredType::UInt8: return write(static_cast<unsigned char>(0));
  case StoredType::Int8: return write(static_cast<signed char>(0));
  case StoredType::UInt16: return write(static_cast<unsigned short>(0));
  case StoredType::Int16: return write(static_cast<short>(0));
  case StoredType::UInt32: return write(0u);
  case StoredType::Int32: return write(0);
  case StoredType::Float64: return write(0.0);
  default: return write(0.0f);
  }
}

template <typename TImage>
bool WriteGreyAs(const TImage* image, StoredType type, const std::string& path, bool compress, std::string& error)
{
  // `zero` is taken by value, so decltype gives the plain voxel type without const or reference,
  // as WriteAs needs for its comparison with the pixel type.
  return AsStoredType(type, [&](auto zero) { return WriteAs<decltype(zero)>(image, path, compress, error); });
}

template <typename TImage>
StoredType WrittenTypeOf(const TImage* image, const SourceFacts& source)
{
  // The choice depends on the values as well as on the source, so the buffer must be filled by
  // now. For a series the count covers the voxels of all frames, and one type is chosen for the
  // whole file.
  return WrittenType(source, image->GetBufferPointer(), image->GetBufferedRegion().GetNumberOfPixels());
}

// Every save of a volume, a series, a mask or a colour volume in its file's
// grid. NIfTI files are written a slab at a time, put back into the file's
// grid (and converted to TOut) as they go, the source's codes in their header
// from the start, so that the file is written once and the save can stop
// between slabs; other formats through a whole copy in the file's grid.
template <typename TOut, typename TImage>
bool WriteInFileGrid(const TImage* image, const SourceGrid& grid, const std::string& path, const SourceFacts& source,
                     bool compress, std::string& error)
{
  // An image without voxels goes the ordinary way even under a NIfTI name. `compress` is not
  // handed to the slab writer, so it affects the ordinary way only.
  if (WritesInSlabs(path) && image->GetBufferedRegion().GetNumberOfPixels() > 0)
    return WriteNiftiInSlabs<TOut>(image, grid, path, error, kSaveSlabBytes, source);
  // Held by a smart pointer so that the regridded image stays alive while WriteAs reads it.
  const typename TImage::ConstPointer written = InSourceGrid(image, grid);
  // The codes go into a file that must already exist, so the order counts. When the write fails,
  // KeepNiftiCodes is not called and `error` keeps the reason of the write.
  return WriteAs<TOut>(written.GetPointer(), path, compress, error) && KeepNiftiCodes(path, source, error);
}

template <typename TImage>
bool WriteGreyInFileGrid(const TImage* image, const SourceGrid& grid, StoredType type, const std::string& path,
                         const SourceFacts& source, bool compress, std::string& error)
{
  return AsStoredType(type, [&](auto zero) {
    return WriteInFileGrid<decltype(zero)>(image, grid, path, source, compress, error);
  });
}

}  // namespace

bool WriteVolumeFile(const FloatVolume* volume, const std::string& path, const SourceFacts& source, std::string& error)
{
  // A default SourceGrid means that the volume is written in the grid it has.
  return WriteVolumeFile(volume, SourceGrid(), path, source, error);
}

bool WriteVolumeFile(const FloatVolume* volume, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  // Chosen from the volume as passed in, once, and used for whichever of the three ways below is
  // taken.
  const StoredType type = WrittenTypeOf(volume, source);
  if (IsPictureExtension(FileNameExtension(path))) {
    // A picture holds one slice of the file's grid.
    const FloatVolume::ConstPointer inFile = InSourceGrid(volume, grid);
    // Slices are counted after InSourceGrid because a picture shows a slice of the file's grid,
    // which need not be the volume's.
    if (inFile->GetBufferedRegion().GetSize(2) == 1) {
      auto slice = SingleSlice<float>(inFile.GetPointer());
      return WriteGreyAs(slice.GetPointer(), type, path, false, error);
    }
    // `inFile` already lies in the file's grid. A default SourceGrid is passed because `grid`
    // would otherwise be applied a second time.
    return WriteGreyInFileGrid(inFile.GetPointer(), SourceGrid(), type, path, source, false, error);
  }
  return WriteGreyInFileGrid(volume, grid, type, path, source, false, error);
}

bool WriteVolumeFile(const FloatVolume* volume, const SourceGrid& grid, const std::string& path, std::string& error)
{
  return WriteVolumeFile(volume, grid, path, SourceFacts(), error);
}

bool WriteVolumeFile(const FloatVolume* volume, const std::string& path, std::string& error)
{
  return WriteVolumeFile(volume, path, SourceFacts(), error);
}

bool WriteSeriesFile(const FloatSeries* series, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, bool compress, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  return WriteGreyInFileGrid(series, grid, WrittenTypeOf(series, source), path, source, compress, error);
}

bool WriteSeriesFile(const FloatSeries* series, const std::string& path, const SourceFacts& source, bool compress,
                     std::string& error)
{
  return WriteSeriesFile(series, SourceGrid(), path, source, compress, error);
}

bool WriteMaskFile(const LabelVolume* mask, const SourceGrid& grid, const std::string& path, const SourceFacts& source,
                   std::string& error)
{
  RegisterImageAndTransformIOFactories();
  if (IsPictureExtension(FileNameExtension(path))) {
    // A picture holds one slice of the file's grid.
    const LabelVolume::ConstPointer inFile = InSourceGrid(mask, grid);
    if (inFile->GetBufferedRegion().GetSize(2) == 1) {
      auto slice = SingleSlice<unsigned char>(inFile.GetPointer());
      // Labels are written as the unsigned char values they are, so no voxel type is chosen from
      // the source as it is for a grey volume.
      return WriteImageFile<LabelPicture>(slice, path, false, error);
    }
    return WriteInFileGrid<unsigned char>(inFile.GetPointer(), SourceGrid(), path, source, false, error);
  }
  return WriteInFileGrid<unsigned char>(mask, grid, path, source, false, error);
}

bool WriteMaskFile(const LabelVolume* mask, const std::string& path, const SourceFacts& source, std::string& error)
{
  return WriteMaskFile(mask, SourceGrid(), path, source, error);
}

bool WriteMaskFile(const LabelVolume* mask, const std::string& path, std::string& error)
{
  return WriteMaskFile(mask, path, SourceFacts(), error);
}

bool WriteMaskSeriesFile(const LabelSeries* series, const SourceGrid& grid, const std::string& path,
                         const SourceFacts& source, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  return WriteInFileGrid<unsigned char>(series, grid, path, source, false, error);
}

bool WriteMaskSeriesFile(const LabelSeries* series, const std::string& path, const SourceFacts& source,
                         std::string& error)
{
  return WriteMaskSeriesFile(series, SourceGrid(), path, source, error);
}

bool WriteColourFile(const ColourVolume* colour, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, std::string& error)
{
  return WriteColourFile(colour, grid, path, source, false, error);
}

bool WriteColourFile(const ColourVolume* colour, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, bool compress, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  // The type named here is the pixel type of the image itself, so WriteAs passes the colours on
  // without conversion.
  return WriteInFileGrid<itk::RGBPixel<unsigned char>>(colour, grid, path, source, compress, error);
}

bool WriteColourSeriesFile(const ColourSeries* series, const SourceGrid& grid, const std::string& path,
                           const SourceFacts& source, bool compress, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  return WriteInFileGrid<itk::RGBPixel<unsigned char>>(series, grid, path, source, compress, error);
}

TimeSeriesNaming SplitTimeSeriesBase(const std::string& path)
{
  TimeSeriesNaming naming;
  const auto slash = path.rfind('/');
  naming.folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string lower = LowerCaseBytes(name);
  const std::string doubled = ".nii.gz";
  // The size test is strict, so a bare ".nii.gz" falls through to the last dot. "Scan.v2.NII.GZ"
  // gives base "Scan.v2" and extension "NII.GZ": the lower-case copy serves the comparison only,
  // and the parts are cut from the name as typed.
  if (lower.size() > doubled.size() && lower.compare(lower.size() - doubled.size(), doubled.size(), doubled) == 0) {
    naming.base = name.substr(0, name.size() - doubled.size());
    naming.extension = name.substr(name.size() - doubled.size() + 1);
    return naming;
  }
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) {
    naming.base = name;
  } else {
    naming.base = name.substr(0, dot);
    naming.extension = name.substr(dot + 1);
  }
  return naming;
}

std::string TimeFrameFileName(const TimeSeriesNaming& naming, unsigned t)
{
  // An empty folder adds no slash, which would turn a relative name into one at the root. Folder
  // "out", base "scan", extension "nii.gz" and t = 7 give "out/scan_7.nii.gz".
  return (naming.folder.empty() ? std::string() : naming.folder + "/") + naming.base + "_" + std::to_string(t) + "." + naming.extension;
}

std::string SliceFileName(const std::string& folder, unsigned z, const std::string& extension)
{
  std::string number = std::to_string(z);
  // 7 becomes "0007" and 12345 stays as it is; without the test, the unsigned 4 - size would wrap
  // around for five digits. Padding keeps names in slice order when sorted as text, up to 9999.
  // The extension brings its own dot, unlike in TimeFrameFileName.
  if (number.size() < 4)
    number.insert(0, 4 - number.size(), '0');
  return folder + "/" + number + extension;
}

unsigned char SliceGreyLevel(float value)
{
  // 500 gives 0.5, then 127.5, stored as 127. Both ends are settled before the cast, since
  // converting a float outside the range of unsigned char is undefined.
  const float u = (value + 1000.0f) / 3000.0f;
  if (u > 1.0f)
    return 255;
  if (!(u >= 0.0f))  // below 0, or NaN
    return 0;
  return static_cast<unsigned char>(u * 255.0f);
}

namespace {

using SlicePicture = itk::Image<itk::RGBPixel<unsigned char>, 2>;

template <typename TVolume, typename Fill>
bool WriteSlices(const std::string& folder, const TVolume* volume, const std::string& extension, Fill fill,
                 const SliceProgress& progress, std::vector<std::string>& written, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  const auto size = volume->GetBufferedRegion().GetSize();
  SlicePicture::SizeType pictureSize;
  pictureSize[0] = size[0];
  pictureSize[1] = size[1];
  SlicePicture::SpacingType spacing;
  spacing[0] = volume->GetSpacing()[0];
  spacing[1] = volume->GetSpacing()[1];
  // One picture serves all slices, so a sequence needs memory for a single plane beside the
  // volume.
  auto picture = SlicePicture::New();
  picture->SetRegions(SlicePicture::RegionType(pictureSize));
  picture->SetSpacing(spacing);
  picture->Allocate();
  const size_t plane = pictureSize[0] * pictureSize[1];
  // With no slices the loop does not run, nothing is divided by zero, and the result is true with
  // no file written.
  const unsigned slices = static_cast<unsigned>(size[2]);
  for (unsigned z = 0; z < slices; ++z) {
    // A cancelled save stops between two pictures.
    filterabort::Check(static_cast<double>(z) / slices);
    if (progress)
      progress(z, slices);
    const std::string name = SliceFileName(folder, z, extension);
    // Relies on the buffer holding whole x/y planes one after another: with 100 x 50 pixels, slice
    // 3 starts at voxel 15000.
    const auto* in = volume->GetBufferPointer() + plane * z;
    auto* out = picture->GetBufferPointer();
    for (size_t i = 0; i < plane; ++i)
      out[i] = fill(in[i]);
    // Writing through the raw pointer does not advance the picture's time stamp, so the pipeline
    // is told of the new pixels here.
    picture->Modified();
    std::string reason;
    if (!WriteImageFile<SlicePicture>(picture, name, false, reason)) {
      error = name + ": " + reason;
      return false;
    }
    // Added only after a successful write, so the list names the finished files even when a later
    // slice fails. Names are appended to whatever the caller's list already holds.
    written.push_back(name);
  }
  return true;
}

}  // namespace

bool WriteSliceSequence(const std::string& folder, const FloatVolume* volume, const SliceProgress& progress,
                        std::vector<std::string>& written, std::string& error)
{
  auto grey = [](float v) {
    const unsigned char g = SliceGreyLevel(v);
    itk::RGBPixel<unsigned char> p;
    // Sets red, green and blue to the same level, which makes the RGB picture grey.
    p.Fill(g);
    return p;
  };
  return WriteSlices(folder, volume, ".jpg", grey, progress, written, error);
}

bool WriteSliceSequence(const std::string& folder, const ColourVolume* volume, const SliceProgress& progress,
                        std::vector<std::string>& written, std::string& error)
{
  auto same = [](const itk::RGBPixel<unsigned char>& p) { return p; };
  return WriteSlices(folder, volume, ".tif", same, progress, written, error);
}
