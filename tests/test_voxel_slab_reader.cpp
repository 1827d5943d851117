// A volume read onto the identity direction slab by slab: the same voxels at
// the same physical places as the toolkit's plain read of the file, and
// saved back into the file's own grid exactly.
#include "FileSpaceLog.h"
#include "TempFolderTest.h"
#include "ChildProcess.h"
#include "DataLoader.h"
#include "IOFactories.h"
#include "ImageFileChecks.h"
#include "OrientedPlanes.h"
#include "ProcessMemory.h"
#include "VoxelSlabReader.h"

#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Matrix = itk::Matrix<double, 3, 3>;

class VoxelSlabReader : public TempFolderTest {
protected:
  void SetUp() override
  {
    RegisterImageAndTransformIOFactories();
    TempFolderTest::SetUp();
  }
};

using fixtures::Rows;

// Stored right-anterior-superior: the toolkit's direction mirrors x and y.
const Matrix kRas = Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
// Stored left-anterior-superior: y alone is mirrored.
const Matrix kLas = Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
// Index axes taken in another order and mirrored: index x runs along -z,
// index y along x, index z along -y.
const Matrix kTurned = Rows({{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}});
const Matrix kIdentity = Rows({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});

// A 5 x 4 x 7 volume of anisotropic spacing whose values code their index
// (3 i + 1 modulo 250, so that a byte holds them),
// with a fraction so that a float file shows any rounding.
template <typename TPixel>
typename itk::Image<TPixel, 3>::Pointer MakeFileVolume(const Matrix& direction, double fraction)
{
  using Image = itk::Image<TPixel, 3>;
  auto image = Image::New();
  typename Image::SizeType size;
  size[0] = 5;
  size[1] = 4;
  size[2] = 7;
  image->SetRegions(typename Image::RegionType(size));
  const double spacing[3] = {0.02, 0.03, 0.025};
  image->SetSpacing(spacing);
  const double origin[3] = {4.5, -3.25, 11.0};
  image->SetOrigin(origin);
  image->SetDirection(direction);
  image->Allocate();
  const size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    image->GetBufferPointer()[i] = static_cast<TPixel>(static_cast<double>((3 * i + 1) % 250) + fraction);
  return image;
}

template <typename TPixel>
void WriteFileVolume(const std::string& path, const Matrix& direction, double fraction = 0)
{
  using Image = itk::Image<TPixel, 3>;
  auto writer = itk::ImageFileWriter<Image>::New();
  writer->SetFileName(path);
  writer->SetInput(MakeFileVolume<TPixel>(direction, fraction));
  writer->SetUseCompression(path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0);
  writer->Update();
}

FloatVolume::Pointer PlainRead(const std::string& path)
{
  auto reader = itk::ImageFileReader<FloatVolume>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

// Every voxel of `plain` stands, with its value, where a voxel of `shown`
// stands, and `shown` lies on the identity direction.
void ExpectSameVoxelsAtSamePlaces(const FloatVolume* plain, const FloatVolume* shown)
{
  ASSERT_EQ(shown->GetLargestPossibleRegion().GetNumberOfPixels(),
            plain->GetLargestPossibleRegion().GetNumberOfPixels());
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      ASSERT_EQ(shown->GetDirection()[r][c], r == c ? 1.0 : 0.0);
  const size_t n = plain->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i) {
    const auto index = plain->ComputeIndex(static_cast<FloatVolume::OffsetValueType>(i));
    FloatVolume::PointType p;
    plain->TransformIndexToPhysicalPoint(index, p);
    // The voxel of `shown` at that point, found by its own geometry.
    FloatVolume::IndexType at;
    for (unsigned d = 0; d < 3; ++d) {
      const double c = (p[d] - shown->GetOrigin()[d]) / shown->GetSpacing()[d];
      ASSERT_NEAR(c, std::round(c), 1e-6) << "voxel " << i << " lies between voxels on axis " << d;
      at[d] = static_cast<long>(std::lround(c));
    }
    ASSERT_TRUE(shown->GetLargestPossibleRegion().IsInside(at)) << "voxel " << i;
    ASSERT_EQ(shown->GetPixel(at), plain->GetBufferPointer()[i]) << "voxel " << i;
  }
}

void ExpectSameImage(const FloatVolume* expected, const FloatVolume* actual)
{
  ASSERT_EQ(actual->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
  for (unsigned d = 0; d < 3; ++d) {
    EXPECT_NEAR(actual->GetSpacing()[d], expected->GetSpacing()[d], 1e-9);
    EXPECT_NEAR(actual->GetOrigin()[d], expected->GetOrigin()[d], 1e-9);
    for (unsigned e = 0; e < 3; ++e)
      EXPECT_NEAR(actual->GetDirection()[d][e], expected->GetDirection()[d][e], 1e-9);
  }
  const size_t n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    ASSERT_EQ(actual->GetBufferPointer()[i], expected->GetBufferPointer()[i]) << "voxel " << i;
}

struct OpenCase {
  const char* name;
  const Matrix* direction;
  const char* pixel;  // "u16", "s16", "f32", "u8", "f64"
};

// Writes the case's file and gives what it holds: the toolkit's reading of
// its geometry, with the values written, each as the toolkit converts it.
template <typename TPixel>
FloatVolume::Pointer WriteAndExpect(const std::string& path, const Matrix& direction, double fraction)
{
  WriteFileVolume<TPixel>(path, direction, fraction);
  FloatVolume::Pointer expected = PlainRead(path);
  const auto written = MakeFileVolume<TPixel>(direction, fraction);
  const size_t n = written->GetBufferedRegion().GetNumberOfPixels();
  EXPECT_EQ(expected->GetBufferedRegion().GetNumberOfPixels(), n);
  for (size_t i = 0; i < n; ++i)
    expected->GetBufferPointer()[i] = static_cast<float>(written->GetBufferPointer()[i]);
  return expected;
}

FloatVolume::Pointer WriteCase(const OpenCase& c, const std::string& path)
{
  const std::string pixel = c.pixel;
  if (pixel == "u16")
    return WriteAndExpect<std::uint16_t>(path, *c.direction, 0);
  if (pixel == "s16")
    return WriteAndExpect<std::int16_t>(path, *c.direction, 0);
  if (pixel == "u8")
    return WriteAndExpect<std::uint8_t>(path, *c.direction, 0);
  if (pixel == "f64")
    return WriteAndExpect<double>(path, *c.direction, 0.25);
  return WriteAndExpect<float>(path, *c.direction, 0.375);
}

}  // namespace

// The open of the main window: plain and gzipped NIfTI files go slab by slab
// through the reader; other formats through the toolkit and are turned after.
// Either way the volume lies on the identity direction with every voxel where
// the toolkit's plain read of the header puts the value written there, and a
// save into the file's grid gives the file's own array and geometry back.
// (The toolkit's own voxel read of these small gzipped float files is not
// the reference: it gives other values than were written.)
TEST_F(VoxelSlabReader, OpenGivesThePlainReadsVoxelsOnTheIdentityDirection)
{
  const OpenCase cases[] = {
      {"ras.nii", &kRas, "u16"},        {"ras.nii.gz", &kRas, "u16"},       {"las.nii", &kLas, "s16"},
      {"las.nii.gz", &kLas, "f32"},     {"turned.nii", &kTurned, "u8"},     {"turned.nii.gz", &kTurned, "f64"},
      {"identity.nii.gz", &kIdentity, "u16"}, {"ras.mha", &kRas, "f32"},     {"ras16.mha", &kRas, "s16"},
      {"turned.mha", &kTurned, "s16"},  {"turnedf.mha", &kTurned, "f32"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    const FloatVolume::Pointer plain = WriteCase(c, path);
    std::string error;
    SourceGrid grid;
    const FloatVolume::Pointer shown = ReadVolumeOnIdentity(path, error, grid);
    ASSERT_TRUE(shown) << error;
    EXPECT_EQ(grid.valid, c.direction != &kIdentity);
    ExpectSameVoxelsAtSamePlaces(plain, shown);
    ExpectSameImage(plain, InSourceGrid<FloatVolume>(shown, grid));
  }
}

// The slabs themselves: however the planes are cut into slabs (one plane,
// three of an odd seven, all at once), every stored value lands on the voxel
// the plan names, converted as the toolkit converts it.
TEST_F(VoxelSlabReader, EverySlabCutPutsTheValuesWhereThePlanSays)
{
  struct Plan {
    const Matrix* direction;
    std::array<unsigned, 3> order;
    std::array<bool, 3> flip;
  };
  // Result axis r runs along file axis order[r], backwards where flip[r].
  const Plan plans[] = {{&kRas, {{0, 1, 2}}, {{true, true, false}}},
                        {&kLas, {{0, 1, 2}}, {{false, true, false}}},
                        {&kTurned, {{1, 2, 0}}, {{false, true, true}}}};
  const std::array<size_t, 3> size{{5, 4, 7}};
  for (const Plan& p : plans) {
    for (const char* name : {"v.nii", "v.nii.gz"}) {
      const std::string path = Path(name);
      WriteFileVolume<std::uint16_t>(path, *p.direction);
      ImageFileInfo info;
      std::string error;
      ASSERT_EQ(ProbeImageFileHere(path, info, error), ProbeResult::Ok) << error;
      ASSERT_TRUE(VoxelsReadableInSlabs(path, info, itk::IOComponentEnum::USHORT)) << name;
      OrientationPlan plan;
      plan.identity = false;
      plan.order = p.order;
      plan.flip = p.flip;
      for (std::uint64_t slabBytes : {std::uint64_t(40), std::uint64_t(3 * 40), std::uint64_t(1) << 20}) {
        SCOPED_TRACE(std::string(name) + " slab of " + std::to_string(slabBytes) + " bytes");
        std::vector<float> out(5 * 4 * 7, -1.0f);
        ReadVoxelSlabs(path, info, itk::IOComponentEnum::USHORT, size, plan, out.data(), slabBytes);
        std::array<size_t, 3> outSize{};
        for (unsigned r = 0; r < 3; ++r)
          outSize[r] = size[p.order[r]];
        for (size_t o2 = 0; o2 < outSize[2]; ++o2)
          for (size_t o1 = 0; o1 < outSize[1]; ++o1)
            for (size_t o0 = 0; o0 < outSize[0]; ++o0) {
              const size_t o[3] = {o0, o1, o2};
              size_t in[3] = {};
              for (unsigned r = 0; r < 3; ++r)
                in[p.order[r]] = p.flip[r] ? outSize[r] - 1 - o[r] : o[r];
              const size_t fileOffset = (in[2] * size[1] + in[1]) * size[0] + in[0];
              const size_t outOffset = (o2 * outSize[1] + o1) * outSize[0] + o0;
              ASSERT_EQ(out[outOffset], static_cast<float>((3 * fileOffset + 1) % 250)) << o0 << " " << o1 << " " << o2;
            }
      }
    }
  }
}

// Files the slabs cannot take as they are go to the toolkit: another byte
// order, scaled values, a format whose stored bytes are not the values.
TEST_F(VoxelSlabReader, OnlyUnscaledNativeNiftiVoxelsAreReadInSlabs)
{
  WriteFileVolume<std::uint16_t>(Path("v.nii"), kRas);
  WriteFileVolume<std::uint16_t>(Path("v.mha"), kRas);
  ImageFileInfo info;
  std::string error;
  ASSERT_EQ(ProbeImageFileHere(Path("v.nii"), info, error), ProbeResult::Ok);
  EXPECT_TRUE(VoxelsReadableInSlabs(Path("v.nii"), info, itk::IOComponentEnum::USHORT));
  // The toolkit naming another component type than the stored one.
  EXPECT_FALSE(VoxelsReadableInSlabs(Path("v.nii"), info, itk::IOComponentEnum::FLOAT));
  ASSERT_EQ(ProbeImageFileHere(Path("v.mha"), info, error), ProbeResult::Ok);
  EXPECT_FALSE(VoxelsReadableInSlabs(Path("v.mha"), info, itk::IOComponentEnum::USHORT));
  // A scale factor in the NIfTI header (scl_slope at byte 112).
  {
    std::fstream file(Path("v.nii"), std::ios::in | std::ios::out | std::ios::binary);
    const float slope = 2.0f;
    file.seekp(112);
    file.write(reinterpret_cast<const char*>(&slope), sizeof slope);
  }
  ASSERT_EQ(ProbeImageFileHere(Path("v.nii"), info, error), ProbeResult::Ok);
  EXPECT_FALSE(VoxelsReadableInSlabs(Path("v.nii"), info, info.componentSize == 2 ? itk::IOComponentEnum::USHORT
                                                                                   : itk::IOComponentEnum::FLOAT));
}

// A file cut short or damaged on the way is refused with the reason, not
// shown with zeros or with what the stream happened to give.
TEST_F(VoxelSlabReader, CutShortOrDamagedFilesAreRefused)
{
  // A volume large enough for a gzip stream of some length.
  const auto writeLarge = [&](const std::string& path) {
    using Image = itk::Image<std::uint16_t, 3>;
    auto image = Image::New();
    Image::SizeType size;
    size.Fill(40);
    image->SetRegions(Image::RegionType(size));
    image->SetDirection(kRas);
    image->Allocate();
    std::uint32_t h = 12345;
    for (size_t i = 0; i < image->GetBufferedRegion().GetNumberOfPixels(); ++i) {
      h = h * 1664525u + 1013904223u;
      image->GetBufferPointer()[i] = static_cast<std::uint16_t>(h >> 16);
    }
    auto writer = itk::ImageFileWriter<Image>::New();
    writer->SetFileName(path);
    writer->SetInput(image);
    writer->SetUseCompression(path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0);
    writer->Update();
  };
  struct Damage {
    const char* name;
    bool cut;  // else one byte in the middle of the compressed data is changed
  };
  for (const Damage& d : {Damage{"cut.nii", true}, Damage{"cut.nii.gz", true}, Damage{"changed.nii.gz", false}}) {
    SCOPED_TRACE(d.name);
    const std::string path = Path(d.name);
    writeLarge(path);
    const auto bytes = fs::file_size(path);
    if (d.cut) {
      fs::resize_file(path, bytes * 2 / 3);
    } else {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(static_cast<std::streamoff>(bytes / 2));
      char byte = 0;
      file.read(&byte, 1);
      byte = static_cast<char>(byte ^ 0x5a);
      file.seekp(static_cast<std::streamoff>(bytes / 2));
      file.write(&byte, 1);
    }
    std::string error;
    SourceGrid grid;
    EXPECT_FALSE(ReadVolumeOnIdentity(path, error, grid));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(grid.valid);
  }
}

// The open of a large RAS file holds the float volume and a slab or two, in
// the reader and here together: the reader writes the floats into the block
// the program maps, turned as they are read, and no second volume is made on
// either side. (The toolkit's read would hold the file's voxels twice beside
// the floats, and a turn after it a second float volume.)
TEST_F(VoxelSlabReader, AnOpenHoldsTheFloatsAndASlab)
{
  using Grey = itk::Image<std::uint16_t, 3>;
  auto image = Grey::New();
  Grey::SizeType size;
  size[0] = 512;
  size[1] = 512;
  size[2] = 128;
  image->SetRegions(Grey::RegionType(size));
  image->SetDirection(kRas);
  image->Allocate();
  std::uint16_t* v = image->GetBufferPointer();
  const size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint16_t>(i * 2654435761u >> 20);
  for (const char* name : {"large.nii", "large.nii.gz"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    auto writer = itk::ImageFileWriter<Grey>::New();
    writer->SetFileName(path);
    writer->SetInput(image);
    writer->SetUseCompression(std::string(name).find(".gz") != std::string::npos);
    writer->Update();
    ASSERT_TRUE(StartReader());
    const long reader = ReaderProcessId();
    ASSERT_GT(reader, 0);
    process_memory::ResetPeak(reader);
    process_memory::ResetPeak();
    const long long readerBefore = process_memory::Resident("VmRSS", reader);
    const long long hereBefore = process_memory::Resident("VmRSS");
    std::string error;
    SourceGrid grid;
    FloatVolume::Pointer shown = ReadVolumeOnIdentity(path, error, grid);
    ASSERT_TRUE(shown) << error;
    const long long readerGrew = process_memory::Resident("VmHWM", reader) - readerBefore;
    const long long hereGrew = process_memory::Resident("VmHWM") - hereBefore;
    const long long floats = static_cast<long long>(n * sizeof(float));
    // The block counts in both processes; the reader's two slabs of 32 MiB
    // and some room for the libraries come beside it.
    EXPECT_LT(readerGrew, floats + (80ll << 20));
    EXPECT_LT(hereGrew, floats + (16ll << 20));
    // The voxels themselves, spot-checked: file voxel (x, y, z) lies at
    // (511 - x, 511 - y, z) on the identity direction.
    for (size_t i : {size_t(0), size_t(12345), n / 2, n - 1}) {
      const size_t x = i % 512, y = (i / 512) % 512, z = i / (512 * 512);
      const FloatVolume::IndexType at{{static_cast<long>(511 - x), static_cast<long>(511 - y), static_cast<long>(z)}};
      EXPECT_EQ(shown->GetPixel(at), static_cast<float>(v[i])) << i;
    }
  }
}
