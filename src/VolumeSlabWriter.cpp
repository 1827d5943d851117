/*
 * Writes a volume or series to a NIfTI file, plain or gzip-compressed, without holding a converted
 * copy of the whole. The public overloads only fix the voxel type and the number of axes, then
 * call WriteInSlabs. That function chooses the file's grid, obtains a header by letting the
 * toolkit write a tiny temporary file, corrects its counts, and streams the voxels through zlib.
 * Two buffers take turns: one is written while another thread fills the other. Failures of the
 * header or the file return false with a text in the error argument, while filterabort::Check is
 * called between slabs.
 */
#include "VolumeSlabWriter.h"

#include "FileDispatch.h"
#include "FilterAbort.h"
#include "IOFactories.h"
#include "OrientedPlanes.h"
#include "SourceFacts.h"

#include <itkImageFileWriter.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// The comparison is case-sensitive, so callers lower the name first. The size test keeps the
// unsigned subtraction from wrapping when the name is shorter than the tail.
bool EndsWith(const std::string& name, const char* tail)
{
  const size_t n = std::strlen(tail);
  return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
}

// The grid a volume or series is written in: its file's, or its own.
template <unsigned D>
struct FileLayout {
  // Voxels along each axis of the file; in a series the last entry counts the frames.
  std::array<size_t, D> size{};
  typename itk::Image<float, D>::SpacingType spacing;
  typename itk::Image<float, D>::PointType origin;
  typename itk::Image<float, D>::DirectionType direction;
  OrientationPlan plan;  // from the file's grid to the volume's, frame by frame
};

// An image that OnCorrectedGrid accepts is written in its file's own grid, with the plan that
// leads from there to the shown one. Otherwise the image's own geometry is used and the plan stays
// as default-constructed.
template <unsigned D>
FileLayout<D> LayoutOf(const itk::ImageBase<D>* image, const SourceGrid& grid)
{
  FileLayout<D> layout;
  if (OnCorrectedGrid<D>(image, grid)) {
    layout.plan = grid.plan;
    for (unsigned d = 0; d < D; ++d) {
      layout.size[d] = grid.size[d];
      layout.spacing[d] = grid.spacing[d];
      layout.origin[d] = grid.origin[d];
      // The stored direction is a flat list, row after row: with three axes, row 1 and column 2
      // are at position 5.
      for (unsigned e = 0; e < D; ++e)
        layout.direction[d][e] = grid.direction[d * D + e];
    }
    return layout;
  }
  const auto size = image->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < D; ++d)
    layout.size[d] = size[d];
  layout.spacing = image->GetSpacing();
  layout.origin = image->GetOrigin();
  layout.direction = image->GetDirection();
  return layout;
}

// Copying the bytes avoids a misaligned read through a cast pointer. The caller must make sure
// that the field lies wholly inside the header; the value is read in the machine's byte order.
template <typename T>
T FieldAt(const std::vector<char>& header, size_t at)
{
  T value;
  std::memcpy(&value, header.data() + at, sizeof value);
  return value;
}

// The header and extensions the toolkit's NIfTI writer gives a volume (or
// series) of TPixel on `layout`, up to its first voxel: written for one plane
// of the grid (for a series, one plane of two frames, so that the header
// keeps its time axis whatever the writer makes of a single frame), whose
// header differs from the whole one's in the counts of planes and frames only.
template <typename TPixel, unsigned D>
bool HeaderFor(const FileLayout<D>& layout, const std::string& path, std::vector<char>& header, std::string& error)
{
  using Plane = itk::Image<TPixel, D>;
  auto plane = Plane::New();
  typename Plane::SizeType size;
  size[0] = layout.size[0];
  size[1] = layout.size[1];
  // One plane keeps the temporary file small however large the volume is; the true count is put in
  // below.
  size[2] = 1;
  if (D > 3)
    size[D - 1] = 2;
  plane->SetRegions(typename Plane::RegionType(size));
  plane->SetSpacing(layout.spacing);
  plane->SetOrigin(layout.origin);
  plane->SetDirection(layout.direction);
  // Zeroes the voxels, so that the temporary file is written from defined memory.
  plane->Allocate(true);
  // The added ending makes the name end in ".nii" even for a compressed target ("a.nii.gz" gives
  // "a.nii.gz.header.nii"), so the header can be read back as plain bytes. A file already bearing
  // that name is overwritten and then removed.
  const std::string planePath = path + ".header.nii";
  auto writer = itk::ImageFileWriter<Plane>::New();
  writer->SetFileName(planePath);
  writer->SetInput(plane);
  writer->UseCompressionOff();
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    // With an error code the removal does not throw, so the writer's own message is what the
    // caller gets.
    std::error_code ignored;
    std::filesystem::remove(planePath, ignored);
    return false;
  }
  std::ifstream in(planePath, std::ios::binary);
  // Read in two steps: the first 352 bytes hold the 348-byte header and the four bytes after it,
  // and the float at byte 108 tells where the voxels begin. With 64 bytes of extensions that is
  // 416, and the second read fetches all of them. The upper limit keeps a nonsensical offset from
  // asking for a huge buffer.
  header.assign(352, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  const bool read = in.gcount() == static_cast<std::streamsize>(header.size());
  const int sizeOfHeader = read ? FieldAt<int>(header, 0) : 0;
  const float offset = read ? FieldAt<float>(header, 108) : 0.0f;
  if (read && sizeOfHeader == 348 && offset >= 352 && offset < 1e6f) {
    header.resize(static_cast<size_t>(offset));
    in.seekg(0);
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
  }
  // The count belongs to the latest read, so it is compared with the header's size as it is now.
  const bool whole = read && in.gcount() == static_cast<std::streamsize>(header.size()) && sizeOfHeader == 348;
  // Closed before the removal, because Windows refuses to delete a file that is open in this way.
  in.close();
  std::error_code ignored;
  std::filesystem::remove(planePath, ignored);
  // The width and height must have come through the toolkit unchanged, since they are not patched
  // later.
  bool fits = whole && FieldAt<short>(header, 42) == static_cast<short>(layout.size[0]) &&
              FieldAt<short>(header, 44) == static_cast<short>(layout.size[1]);
  // The writer never saw the real numbers of planes and frames, so their range is checked here:
  // the header stores them as 16-bit values, at most 32767.
  for (unsigned d = 2; d < D; ++d)
    fits = fits && layout.size[d] <= static_cast<size_t>(std::numeric_limits<short>::max());
  // For a series, four axes and the two frames of the sample prove that the time axis was kept.
  if (D > 3)
    fits = fits && FieldAt<short>(header, 40) == static_cast<short>(D) && FieldAt<short>(header, 48) == 2;
  if (!fits) {
    error = "the NIfTI header of the file could not be made";
    return false;
  }
  // dim[0] holds the axes, dim[3] the planes, dim[4] the frames.
  const short axes = std::max<short>(static_cast<short>(D), FieldAt<short>(header, 40));
  // The larger count is stored: if the writer counted only two axes for a single plane, a volume
  // still gets three.
  std::memcpy(header.data() + 40, &axes, sizeof axes);
  // Axis 2 goes to byte 46 and axis 3 to byte 48, replacing the sample's 1 and 2.
  for (unsigned d = 2; d < D; ++d) {
    const short count = static_cast<short>(layout.size[d]);
    std::memcpy(header.data() + 42 + 2 * d, &count, sizeof count);
  }
  return true;
}

// Closes the file on early exits, where the result of closing no longer matters; the successful
// path closes it by hand to see that result.
struct GzCloser {
  void operator()(gzFile_s* file) const
  {
    if (file != nullptr)
      gzclose(file);
  }
};

}  // namespace

// Case does not matter: "SCAN.NII.GZ" is accepted, while other endings give false.
bool WritesInSlabs(const std::string& path)
{
  const std::string name = LowerCaseBytes(path);
  return EndsWith(name, ".nii") || EndsWith(name, ".nii.gz");
}

namespace {

// A shown voxel as the file's TPixel: a grey value converted, a mask's label
// or a colour as it is.
template <typename TPixel, typename TIn>
TPixel FileValue(const TIn& v)
{
  // The branch is chosen at compile time, so StoredValue is never instantiated for colours, which
  // are written in their own type.
  if constexpr (std::is_same_v<TIn, TPixel>)
    return v;
  else
    return StoredValue<TPixel>(v);
}

// TIn is the voxel type in memory and TPixel the one in the file. The image's buffer must hold the
// whole volume, since planes are read directly from it.
template <typename TPixel, typename TIn, unsigned D>
bool WriteInSlabs(const itk::Image<TIn, D>* volume, const SourceGrid& grid, const std::string& path,
                  std::string& error, std::uint64_t slabBytes, const SourceFacts& codes)
{
  RegisterImageAndTransformIOFactories();
  const FileLayout<D> layout = LayoutOf<D>(volume, grid);
  std::vector<char> header;
  // This comes before the target is opened, because opening empties an existing file; when no
  // header can be made, that file stays untouched.
  if (!HeaderFor<TPixel, D>(layout, path, header, error))
    return false;
  // The codes must be in place before the header is put out, since the stream is written once from
  // front to back.
  SetNiftiCodes(header.data(), header.size(), codes);
  // Both kinds go through zlib: mode "wb" compresses, and the T in "wbT" makes it pass the bytes
  // on without a gzip wrapper.
  const bool compressed = EndsWith(LowerCaseBytes(path), ".gz");
  // The toolkit's NIfTI writer compresses at the library's default level.
  std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), compressed ? "wb" : "wbT"));
  if (!file) {
    error = "the file " + path + " could not be opened for writing";
    return false;
  }
  // zlib accepts a new buffer size only before the first write.
  gzbuffer(file.get(), 1u << 20);
  // gzwrite takes an unsigned length and returns an int, so large blocks go out in pieces of at
  // most 1 GiB, which fit both; 2.5 GiB takes three calls. A count of zero succeeds without a
  // call.
  const auto put = [&](const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
      const unsigned step = static_cast<unsigned>(std::min<size_t>(count, std::size_t(1) << 30));
      if (gzwrite(file.get(), at, step) != static_cast<int>(step))
        return false;
      at += step;
      count -= step;
    }
    return true;
  };
  // Must run while the file is still open, because gzerror reads its text from the handle. It
  // returns false so that callers can return its result directly.
  const auto failed = [&] {
    int code = Z_OK;
    const char* text = gzerror(file.get(), &code);
    error = "the file " + path + " could not be written" + (code != Z_OK && text != nullptr ? std::string(": ") + text : "");
    return false;
  };
  if (!put(header.data(), header.size()))
    return failed();

  // The planes of every frame in turn; a slab holds planes of one frame.
  const size_t planeVoxels = layout.size[0] * layout.size[1];
  const size_t planes = layout.size[2];
  const size_t frames = D > 3 ? layout.size[D - 1] : 1;
  const size_t total = planes * frames;
  const std::array<size_t, 3> frameSize{{layout.size[0], layout.size[1], layout.size[2]}};
  // With 512 by 512 float voxels a plane takes 1 MiB, so 64 MiB gives 64 planes. A limit below one
  // plane still gives one, and the inner maximum avoids dividing by zero when planes are empty.
  const size_t planesPerSlab =
      std::max<size_t>(1, static_cast<size_t>(slabBytes / std::max<size_t>(1, planeVoxels * sizeof(TPixel))));
  // Cuts a slab at the end of its frame: with 50 planes per frame and 20 per slab, the lengths are
  // 20, 20 and 10, and plane 50 starts afresh. It must not be called when a frame has no planes.
  const auto slabAt = [&](size_t first) { return std::min(planesPerSlab, planes - first % planes); };
  std::vector<TPixel> slabs[2];
  // The integer division finds the start of the frame: with 50 planes per frame, plane 70 is plane
  // 20 of the frame that begins at plane 50. This relies on a frame having as many voxels in the
  // file's grid as in memory.
  const auto take = [&](size_t first, std::vector<TPixel>& slab) {
    const size_t count = slabAt(first);
    slab.resize(count * planeVoxels);
    TakePlanesFromPlace(volume->GetBufferPointer() + first / planes * planes * planeVoxels, frameSize, first % planes,
                        count, slab.data(), layout.plan, [](const TIn& v) { return FileValue<TPixel, TIn>(v); });
  };
  // An empty volume gets its header only; the test also keeps slabAt from taking a remainder by
  // zero.
  if (planeVoxels > 0 && total > 0) {
    // The next slab is made on other threads while this one is written.
    std::future<void> making;
    // Declared after the buffers and the future, so it is destroyed before them: a return or an
    // exception in mid-loop waits for the other thread before the memory it fills is freed.
    struct Wait {
      std::future<void>& f;
      ~Wait()
      {
        if (f.valid())
          f.wait();
      }
    } wait{making};
    take(0, slabs[0]);
    // The parity of k picks the buffer. With 50 planes in slabs of 20, first runs through 0, 20
    // and 40, using buffers 0, 1 and 0.
    for (size_t first = 0, k = 0; first < total; first += slabAt(first), ++k) {
      // At this point no slab is being made, since the previous turn has collected its future.
      filterabort::Check(static_cast<double>(first) / static_cast<double>(total));
      const size_t next = first + slabAt(first);
      // next and k are captured by value as they belong to this turn. The thread fills only the
      // buffer that is not being written.
      if (next < total)
        making = std::async(std::launch::async, [&, next, k] { take(next, slabs[(k + 1) % 2]); });
      const std::vector<TPixel>& slab = slabs[k % 2];
      if (!put(slab.data(), slab.size() * sizeof(TPixel)))
        return failed();
      // Waits for the next slab before the next turn reads it, and rethrows here whatever its
      // making threw. Afterwards the future is no longer valid, so the last turn, which starts no
      // thread, skips this.
      if (making.valid())
        making.get();
    }
  }
  // zlib writes out its remaining data on closing, so a full disk may show only now. Releasing the
  // pointer first prevents a second close.
  gzFile_s* closing = file.release();
  if (gzclose(closing) != Z_OK) {
    error = "the file " + path + " could not be written";
    return false;
  }
  filterabort::Check(1.0);
  return true;
}

}  // namespace

// Grey values are converted to TPixel slab by slab, except for float, which is written as it is.
template <typename TPixel>
bool WriteNiftiInSlabs(const FloatVolume* volume, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes, const SourceFacts& codes)
{
  return WriteInSlabs<TPixel, float, 3>(volume, grid, path, error, slabBytes, codes);
}

// The fourth axis is time: the frames follow one another in the file, each with all its planes.
template <typename TPixel>
bool WriteNiftiInSlabs(const FloatSeries* series, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes, const SourceFacts& codes)
{
  return WriteInSlabs<TPixel, float, 4>(series, grid, path, error, slabBytes, codes);
}

// Instantiated below for unsigned char only, so labels reach the file unconverted.
template <typename TPixel>
bool WriteNiftiInSlabs(const LabelVolume* mask, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes, const SourceFacts& codes)
{
  return WriteInSlabs<TPixel, unsigned char, 3>(mask, grid, path, error, slabBytes, codes);
}

template <typename TPixel>
bool WriteNiftiInSlabs(const LabelSeries* masks, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes, const SourceFacts& codes)
{
  return WriteInSlabs<TPixel, unsigned char, 4>(masks, grid, path, error, slabBytes, codes);
}

// Instantiated only with the volume's own colour type, because FileValue has no conversion for
// colours to fall back on.
template <typename TPixel>
bool WriteNiftiInSlabs(const ColourVolume* colour, const SourceGrid& grid, const std::string& path,
                       std::string& error, std::uint64_t slabBytes, const SourceFacts& codes)
{
  return WriteInSlabs<TPixel, itk::RGBPixel<unsigned char>, 3>(colour, grid, path, error, slabBytes, codes);
}

template <typename TPixel>
bool WriteNiftiInSlabs(const ColourSeries* colours, const SourceGrid& grid, const std::string& path,
                       std::string& error, std::uint64_t slabBytes, const SourceFacts& codes)
{
  return WriteInSlabs<TPixel, itk::RGBPixel<unsigned char>, 4>(colours, grid, path, error, slabBytes, codes);
}

// The template bodies are in this source file, so other sources can link only to the combinations
// listed from here on. A new voxel type needs its own line for the volume and another for the
// series.
template bool WriteNiftiInSlabs<unsigned char>(const FloatVolume*, const SourceGrid&, const std::string&,
                                               std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<signed char>(const FloatVolume*, const SourceGrid&, const std::string&,
                                             std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<unsigned short>(const FloatVolume*, const SourceGrid&, const std::string&,
                                                std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<short>(const FloatVolume*, const SourceGrid&, const std::string&,
                                       std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<unsigned int>(const FloatVolume*, const SourceGrid&, const std::string&,
                                              std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<int>(const FloatVolume*, const SourceGrid&, const std::string&,
                                     std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<float>(const FloatVolume*, const SourceGrid&, const std::string&,
                                       std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<double>(const FloatVolume*, const SourceGrid&, const std::string&,
                                        std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<unsigned char>(const FloatSeries*, const SourceGrid&, const std::string&,
                                               std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<signed char>(const FloatSeries*, const SourceGrid&, const std::string&,
                                             std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<unsigned short>(const FloatSeries*, const SourceGrid&, const std::string&,
                                                std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<short>(const FloatSeries*, const SourceGrid&, const std::string&,
                                       std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<unsigned int>(const FloatSeries*, const SourceGrid&, const std::string&,
                                              std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<int>(const FloatSeries*, const SourceGrid&, const std::string&,
                                     std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<float>(const FloatSeries*, const SourceGrid&, const std::string&,
                                       std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<double>(const FloatSeries*, const SourceGrid&, const std::string&,
                                        std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<unsigned char>(const LabelVolume*, const SourceGrid&, const std::string&,
                                               std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<unsigned char>(const LabelSeries*, const SourceGrid&, const std::string&,
                                               std::string&, std::uint64_t, const SourceFacts&);
template bool WriteNiftiInSlabs<itk::RGBPixel<unsigned char>>(const ColourVolume*, const SourceGrid&,
                                                              const std::string&, std::string&, std::uint64_t,
                                                              const SourceFacts&);
template bool WriteNiftiInSlabs<itk::RGBPixel<unsigned char>>(const ColourSeries*, const SourceGrid&,
                                                              const std::string&, std::string&, std::uint64_t,
                                                              const SourceFacts&);
