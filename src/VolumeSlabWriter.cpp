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
#include <vector>

namespace {

bool EndsWith(const std::string& name, const char* tail)
{
  const size_t n = std::strlen(tail);
  return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
}

// The grid a volume is written in: its file's, or its own.
struct FileLayout {
  std::array<size_t, 3> size{};
  itk::Image<float, 3>::SpacingType spacing;
  itk::Image<float, 3>::PointType origin;
  itk::Image<float, 3>::DirectionType direction;
  OrientationPlan plan;  // from the file's grid to the volume's
};

FileLayout LayoutOf(const FloatVolume* volume, const SourceGrid& grid)
{
  FileLayout layout;
  if (OnCorrectedGrid<3>(volume, grid)) {
    layout.plan = grid.plan;
    for (unsigned d = 0; d < 3; ++d) {
      layout.size[d] = grid.size[d];
      layout.spacing[d] = grid.spacing[d];
      layout.origin[d] = grid.origin[d];
      for (unsigned e = 0; e < 3; ++e)
        layout.direction[d][e] = grid.direction[d * 3 + e];
    }
    return layout;
  }
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d)
    layout.size[d] = size[d];
  layout.spacing = volume->GetSpacing();
  layout.origin = volume->GetOrigin();
  layout.direction = volume->GetDirection();
  return layout;
}

template <typename T>
T FieldAt(const std::vector<char>& header, size_t at)
{
  T value;
  std::memcpy(&value, header.data() + at, sizeof value);
  return value;
}

// The header and extensions the toolkit's NIfTI writer gives a volume of
// TPixel on `layout`, up to its first voxel: written for one plane of the
// grid, whose header differs from the whole volume's in the plane count only.
template <typename TPixel>
bool HeaderFor(const FileLayout& layout, const std::string& path, std::vector<char>& header, std::string& error)
{
  using Plane = itk::Image<TPixel, 3>;
  auto plane = Plane::New();
  typename Plane::SizeType size;
  size[0] = layout.size[0];
  size[1] = layout.size[1];
  size[2] = 1;
  plane->SetRegions(typename Plane::RegionType(size));
  plane->SetSpacing(layout.spacing);
  plane->SetOrigin(layout.origin);
  plane->SetDirection(layout.direction);
  plane->Allocate(true);
  const std::string planePath = path + ".header.nii";
  auto writer = itk::ImageFileWriter<Plane>::New();
  writer->SetFileName(planePath);
  writer->SetInput(plane);
  writer->UseCompressionOff();
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    std::error_code ignored;
    std::filesystem::remove(planePath, ignored);
    return false;
  }
  std::ifstream in(planePath, std::ios::binary);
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
  const bool whole = read && in.gcount() == static_cast<std::streamsize>(header.size()) && sizeOfHeader == 348;
  in.close();
  std::error_code ignored;
  std::filesystem::remove(planePath, ignored);
  if (!whole || layout.size[2] > static_cast<size_t>(std::numeric_limits<short>::max()) ||
      FieldAt<short>(header, 42) != static_cast<short>(layout.size[0]) ||
      FieldAt<short>(header, 44) != static_cast<short>(layout.size[1])) {
    error = "the NIfTI header of the file could not be made";
    return false;
  }
  // dim[0] holds the axes, dim[3] the planes.
  const short axes = std::max<short>(3, FieldAt<short>(header, 40));
  const short planes = static_cast<short>(layout.size[2]);
  std::memcpy(header.data() + 40, &axes, sizeof axes);
  std::memcpy(header.data() + 46, &planes, sizeof planes);
  return true;
}

struct GzCloser {
  void operator()(gzFile_s* file) const
  {
    if (file != nullptr)
      gzclose(file);
  }
};

}  // namespace

bool WritesInSlabs(const std::string& path)
{
  const std::string name = LowerCaseBytes(path);
  return EndsWith(name, ".nii") || EndsWith(name, ".nii.gz");
}

template <typename TPixel>
bool WriteNiftiInSlabs(const FloatVolume* volume, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes)
{
  RegisterImageAndTransformIOFactories();
  const FileLayout layout = LayoutOf(volume, grid);
  std::vector<char> header;
  if (!HeaderFor<TPixel>(layout, path, header, error))
    return false;
  const bool compressed = EndsWith(LowerCaseBytes(path), ".gz");
  // The toolkit's NIfTI writer compresses at the library's default level.
  std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), compressed ? "wb" : "wbT"));
  if (!file) {
    error = "the file " + path + " could not be opened for writing";
    return false;
  }
  gzbuffer(file.get(), 1u << 20);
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
  const auto failed = [&] {
    int code = Z_OK;
    const char* text = gzerror(file.get(), &code);
    error = "the file " + path + " could not be written" + (code != Z_OK && text != nullptr ? std::string(": ") + text : "");
    return false;
  };
  if (!put(header.data(), header.size()))
    return failed();

  const size_t planeVoxels = layout.size[0] * layout.size[1];
  const size_t planes = layout.size[2];
  const size_t planesPerSlab =
      std::max<size_t>(1, static_cast<size_t>(slabBytes / std::max<size_t>(1, planeVoxels * sizeof(TPixel))));
  std::vector<TPixel> slabs[2];
  const auto take = [&](size_t first, std::vector<TPixel>& slab) {
    slab.resize(std::min(planesPerSlab, planes - first) * planeVoxels);
    TakePlanesFromPlace(volume->GetBufferPointer(), layout.size, first, slab.size() / std::max<size_t>(1, planeVoxels),
                        slab.data(), layout.plan, StoredValue<TPixel>);
  };
  if (planeVoxels > 0 && planes > 0) {
    // The next slab is made on other threads while this one is written.
    std::future<void> making;
    struct Wait {
      std::future<void>& f;
      ~Wait()
      {
        if (f.valid())
          f.wait();
      }
    } wait{making};
    take(0, slabs[0]);
    for (size_t first = 0, k = 0; first < planes; first += planesPerSlab, ++k) {
      filterabort::Check(static_cast<double>(first) / static_cast<double>(planes));
      const size_t next = first + planesPerSlab;
      if (next < planes)
        making = std::async(std::launch::async, [&, next, k] { take(next, slabs[(k + 1) % 2]); });
      const std::vector<TPixel>& slab = slabs[k % 2];
      if (!put(slab.data(), slab.size() * sizeof(TPixel)))
        return failed();
      if (making.valid())
        making.get();
    }
  }
  gzFile_s* closing = file.release();
  if (gzclose(closing) != Z_OK) {
    error = "the file " + path + " could not be written";
    return false;
  }
  filterabort::Check(1.0);
  return true;
}

template bool WriteNiftiInSlabs<unsigned char>(const FloatVolume*, const SourceGrid&, const std::string&,
                                               std::string&, std::uint64_t);
template bool WriteNiftiInSlabs<signed char>(const FloatVolume*, const SourceGrid&, const std::string&,
                                             std::string&, std::uint64_t);
template bool WriteNiftiInSlabs<unsigned short>(const FloatVolume*, const SourceGrid&, const std::string&,
                                                std::string&, std::uint64_t);
template bool WriteNiftiInSlabs<short>(const FloatVolume*, const SourceGrid&, const std::string&,
                                       std::string&, std::uint64_t);
template bool WriteNiftiInSlabs<unsigned int>(const FloatVolume*, const SourceGrid&, const std::string&,
                                              std::string&, std::uint64_t);
template bool WriteNiftiInSlabs<int>(const FloatVolume*, const SourceGrid&, const std::string&,
                                     std::string&, std::uint64_t);
template bool WriteNiftiInSlabs<float>(const FloatVolume*, const SourceGrid&, const std::string&,
                                       std::string&, std::uint64_t);
template bool WriteNiftiInSlabs<double>(const FloatVolume*, const SourceGrid&, const std::string&,
                                        std::string&, std::uint64_t);
