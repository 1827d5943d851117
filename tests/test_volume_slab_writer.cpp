// A volume shown on the identity direction saved slab by slab into its
// file's grid: the file holds what the toolkit's own writer would have
// written, header and voxels, and a Cancel between slabs changes nothing.
#include "FileSpaceLog.h"
#include "NibabelReport.h"
#include "TempFolderTest.h"
#include "DataLoader.h"
#include "FileReplacement.h"
#include "FilterAbort.h"
#include "ImageProcessing.h"
#include "IOFactories.h"
#include "ImageWriters.h"
#include "Orientation.h"
#include "ProcessMemory.h"
#include "SourceFacts.h"
#include "VolumeSlabWriter.h"

#include <gtest/gtest.h>

#include <itkCastImageFilter.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <itkImageIOFactory.h>

#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Matrix = itk::Matrix<double, 3, 3>;
using ShortVolume3 = itk::Image<short, 3>;

class VolumeSlabWriter : public TempFolderTest {
protected:
  void SetUp() override
  {
    RegisterImageAndTransformIOFactories();
    TempFolderTest::SetUp();
  }
};

using fixtures::Rows;
using nibabel_report::NibabelRead;
using nibabel_report::ReadWithNibabel;

// A float volume on `direction` with the voxel at buffer index i holding value(i).
FloatVolume::Pointer VolumeOf(const std::array<size_t, 3>& edges, const std::array<double, 3>& spacing,
                              const std::array<double, 3>& origin, const Matrix& direction,
                              const std::function<double(size_t)>& value)
{
  auto image = FloatVolume::New();
  FloatVolume::SizeType size;
  for (int d = 0; d < 3; ++d)
    size[d] = edges[d];
  image->SetRegions(FloatVolume::RegionType(size));
  image->SetSpacing(spacing.data());
  image->SetOrigin(origin.data());
  image->SetDirection(direction);
  image->Allocate();
  const size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    image->GetBufferPointer()[i] = static_cast<float>(value(i));
  return image;
}

// A 6 x 5 x 7 float volume of anisotropic spacing on `direction`; whole
// values (within 16 bits) or values with a fraction.
FloatVolume::Pointer FileVolume(const Matrix& direction, bool whole)
{
  return VolumeOf({6, 5, 7}, {0.02, 0.03, 0.025}, {-4.5, 3.25, 11.0}, direction, [whole](size_t i) {
    return static_cast<float>(7 * i) - 100.0f + (whole ? 0.0f : 0.375f);
  });
}

FloatVolume::Pointer PlainRead(const std::string& path)
{
  auto reader = itk::ImageFileReader<FloatVolume>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

// The volume as the program shows it: a copy turned onto the identity
// direction, with the grid it came from.
FloatVolume::Pointer Shown(const FloatVolume* file, SourceGrid& grid)
{
  grid = SourceGridOf<3>(file);
  auto deep = FloatVolume::New();
  deep->CopyInformation(file);
  deep->SetRegions(file->GetLargestPossibleRegion());
  deep->Allocate();
  std::copy(file->GetBufferPointer(), file->GetBufferPointer() + file->GetBufferedRegion().GetNumberOfPixels(),
            deep->GetBufferPointer());
  return OrientToIdentity<FloatVolume>(deep);
}

// The gzip stream of a file inflated, or the file as it is.
std::vector<char> Inflated(const std::string& path)
{
  std::vector<char> bytes;
  gzFile file = gzopen(path.c_str(), "rb");
  char buffer[4096];
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  gzclose(file);
  return bytes;
}

// What the toolkit's writer makes of the volume in its file's grid.
void ToolkitWrite(const FloatVolume* file, bool whole, const std::string& path)
{
  if (whole) {
    auto cast = itk::CastImageFilter<FloatVolume, ShortVolume3>::New();
    cast->SetInput(file);
    auto writer = itk::ImageFileWriter<ShortVolume3>::New();
    writer->SetFileName(path);
    writer->SetInput(cast->GetOutput());
    writer->SetUseCompression(path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0);
    writer->Update();
  } else {
    auto writer = itk::ImageFileWriter<FloatVolume>::New();
    writer->SetFileName(path);
    writer->SetInput(file);
    writer->SetUseCompression(path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0);
    writer->Update();
  }
}

}  // namespace

// Stored right-anterior-superior, left-anterior-superior, with the axes
// turned, and on the identity; plain and gzipped; 16-bit and float; in slabs
// of one plane, of three of the seven, and of all at once.
TEST_F(VolumeSlabWriter, SavedFilesHoldWhatTheToolkitsWriterGives)
{
  const Matrix directions[] = {Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}),
                               Rows({{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}}), Rows({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}})};
  int k = 0;
  for (const Matrix& direction : directions) {
    for (bool whole : {true, false}) {
      for (const char* extension : {".nii", ".nii.gz"}) {
        for (std::uint64_t slabBytes : {std::uint64_t(1), std::uint64_t(3 * 6 * 5 * 4), std::uint64_t(1) << 20}) {
          const std::string tag = std::to_string(k++);
          SCOPED_TRACE("case " + tag + " whole " + std::to_string(whole) + extension + " slab " +
                       std::to_string(slabBytes));
          const FloatVolume::Pointer file = FileVolume(direction, whole);
          SourceGrid grid;
          const FloatVolume::Pointer shown = Shown(file, grid);
          const std::string ours = Path("ours" + tag + extension), theirs = Path("theirs" + tag + extension);
          std::string error;
          const bool written = whole ? WriteNiftiInSlabs<short>(shown, grid, ours, error, slabBytes)
                                     : WriteNiftiInSlabs<float>(shown, grid, ours, error, slabBytes);
          ASSERT_TRUE(written) << error;
          ToolkitWrite(file, whole, theirs);
          // Byte for byte once inflated: the header and every voxel.
          const std::vector<char> a = Inflated(ours), b = Inflated(theirs);
          ASSERT_EQ(a.size(), b.size());
          EXPECT_TRUE(a == b);
          // And read back, the file's own array and geometry.
          const FloatVolume::Pointer back = PlainRead(ours);
          ASSERT_EQ(back->GetLargestPossibleRegion(), file->GetLargestPossibleRegion());
          for (unsigned d = 0; d < 3; ++d) {
            EXPECT_NEAR(back->GetSpacing()[d], file->GetSpacing()[d], 1e-6);
            EXPECT_NEAR(back->GetOrigin()[d], file->GetOrigin()[d], 1e-5);
            for (unsigned e = 0; e < 3; ++e)
              EXPECT_NEAR(back->GetDirection()[d][e], file->GetDirection()[d][e], 1e-6);
          }
          const size_t n = file->GetBufferedRegion().GetNumberOfPixels();
          for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(back->GetBufferPointer()[i], file->GetBufferPointer()[i]) << "voxel " << i;
        }
      }
    }
  }
}

// The volume save of the main window: NIfTI through the slabs, with the
// share written heard between them; a Cancel stops it there and the volume
// shown is as it was.
TEST_F(VolumeSlabWriter, SaveSaysHowFarItIsAndStopsBetweenSlabs)
{
  const FloatVolume::Pointer file = FileVolume(Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), true);
  SourceGrid grid;
  const FloatVolume::Pointer shown = Shown(file, grid);
  const size_t n = shown->GetBufferedRegion().GetNumberOfPixels();
  const std::vector<float> before(shown->GetBufferPointer(), shown->GetBufferPointer() + n);
  std::vector<double> shares;
  {
    const filterabort::Scope hearing([&shares](double share) {
      shares.push_back(share);
      return true;
    });
    std::string error;
    ASSERT_TRUE(WriteNiftiInSlabs<short>(shown, grid, Path("whole.nii.gz"), error, 6 * 5 * 2)) << error;
  }
  // Seven planes in slabs of one each: a share before each, and the end.
  ASSERT_EQ(shares.size(), 8u);
  for (size_t i = 0; i + 1 < shares.size(); ++i)
    EXPECT_DOUBLE_EQ(shares[i], static_cast<double>(i) / 7.0);
  EXPECT_DOUBLE_EQ(shares.back(), 1.0);

  int asked = 0;
  {
    const filterabort::Scope stopping([&asked](double) { return ++asked < 3; });
    std::string error;
    EXPECT_THROW(WriteNiftiInSlabs<short>(shown, grid, Path("cancelled.nii.gz"), error, 6 * 5 * 2),
                 itk::ProcessAborted);
  }
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), shown->GetBufferPointer()));
  // No header file of the writer's own is left beside the file.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().string().find(".header.nii"), std::string::npos) << entry.path();
}

namespace {

// One kept voxel type: the source facts a read of such a file gives, the
// NIfTI datatype of the file written, and the value of voxel i as the file
// holds it. Each value is exact as a float, or, at the top of a 32-bit range,
// the float nearest it lies just above the range; the saved file must hold
// the value itself again.
struct KeptType {
  const char* name;
  StoredType source;
  short datatype;
  double (*value)(size_t);
};

// Voxel 0 the lowest and voxel 1 the highest of the range, the others spread
// over it by a Weyl sequence, in steps that a float holds exactly.
template <long long Low, long long High, long long Step>
double Spread(size_t i)
{
  if (i < 2)
    return static_cast<double>(i == 0 ? Low : High);
  const long long steps = (High - Low) / Step;
  return static_cast<double>(Low + Step * static_cast<long long>((i * 2654435761ull) % static_cast<size_t>(steps)));
}

double Fractions(size_t i) { return static_cast<double>(static_cast<float>(i) * 0.375f - 41.0f); }
double Tenths(size_t i) { return static_cast<double>(static_cast<float>(i) * 0.1f - 3.3f); }

const KeptType kKeptTypes[] = {
    {"uint8", StoredType::UInt8, 2, Spread<0, 255, 1>},
    {"int8", StoredType::Int8, 256, Spread<-128, 127, 1>},
    {"uint16 above 32767", StoredType::UInt16, 512, Spread<0, 65535, 1>},
    {"int16", StoredType::Int16, 4, Spread<-32768, 32767, 1>},
    {"uint32", StoredType::UInt32, 768, Spread<0, 4294967295ll, 256>},
    {"int32", StoredType::Int32, 8, Spread<-2147483648ll, 2147483647ll, 256>},
    {"float32", StoredType::Float32, 16, Fractions},
    {"float64", StoredType::Float64, 64, Tenths},
    {"whole values of no known type", StoredType::Unknown, 4, Spread<-32767, 32767, 1>},
    {"fractions of no known type", StoredType::Unknown, 16, Fractions},
};

// A 7 x 5 x 6 volume of `type` in the file's grid of `direction`, anisotropic.
FloatVolume::Pointer KeptVolume(const KeptType& type, const Matrix& direction)
{
  return VolumeOf({7, 5, 6}, {0.5, 0.8, 1.25}, {12.5, -30.25, 7.0}, direction,
                  [&type](size_t i) { return static_cast<double>(type.value(i)); });
}

// What the toolkit's own reader finds in a file, in the file's voxel order.
struct ToolkitRead {
  itk::IOComponentEnum component = itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  std::vector<size_t> size;
  std::array<double, 3> spacing{}, origin{};
  Matrix direction;
  std::vector<double> voxels;
};

ToolkitRead ReadWithToolkit(const std::string& path)
{
  ToolkitRead r;
  itk::ImageIOBase::Pointer io = itk::ImageIOFactory::CreateImageIO(path.c_str(), itk::IOFileModeEnum::ReadMode);
  if (!io)
    return r;
  io->SetFileName(path);
  io->ReadImageInformation();
  r.component = io->GetComponentType();
  size_t n = 1;
  for (unsigned d = 0; d < io->GetNumberOfDimensions(); ++d) {
    r.size.push_back(io->GetDimensions(d));
    n *= io->GetDimensions(d);
  }
  for (unsigned d = 0; d < 3 && d < io->GetNumberOfDimensions(); ++d) {
    r.spacing[d] = io->GetSpacing(d);
    r.origin[d] = io->GetOrigin(d);
    const std::vector<double> column = io->GetDirection(d);
    for (unsigned e = 0; e < 3 && e < column.size(); ++e)
      r.direction[e][d] = column[e];
  }
  itk::ImageIORegion whole(io->GetNumberOfDimensions());
  for (unsigned d = 0; d < io->GetNumberOfDimensions(); ++d)
    whole.SetSize(d, io->GetDimensions(d));
  io->SetIORegion(whole);
  std::vector<char> bytes(io->GetImageSizeInBytes());
  io->Read(bytes.data());
  const auto each = [&](auto zero) {
    using T = decltype(zero);
    for (size_t i = 0; i < n; ++i) {
      T v;
      std::memcpy(&v, bytes.data() + i * sizeof v, sizeof v);
      r.voxels.push_back(static_cast<double>(v));
    }
  };
  switch (r.component) {
  case itk::IOComponentEnum::UCHAR: each(static_cast<unsigned char>(0)); break;
  case itk::IOComponentEnum::CHAR: each(static_cast<signed char>(0)); break;
  case itk::IOComponentEnum::USHORT: each(static_cast<unsigned short>(0)); break;
  case itk::IOComponentEnum::SHORT: each(static_cast<short>(0)); break;
  case itk::IOComponentEnum::UINT: each(static_cast<unsigned int>(0)); break;
  case itk::IOComponentEnum::INT: each(static_cast<int>(0)); break;
  case itk::IOComponentEnum::FLOAT: each(0.0f); break;
  case itk::IOComponentEnum::DOUBLE: each(0.0); break;
  default: break;
  }
  return r;
}

itk::IOComponentEnum ComponentOfDatatype(short datatype)
{
  switch (datatype) {
  case 2: return itk::IOComponentEnum::UCHAR;
  case 256: return itk::IOComponentEnum::CHAR;
  case 512: return itk::IOComponentEnum::USHORT;
  case 4: return itk::IOComponentEnum::SHORT;
  case 768: return itk::IOComponentEnum::UINT;
  case 8: return itk::IOComponentEnum::INT;
  case 16: return itk::IOComponentEnum::FLOAT;
  default: return itk::IOComponentEnum::DOUBLE;
  }
}

}  // namespace

// Every voxel type a save can keep goes through the slabs: a volume shown on
// the identity direction, from a left-anterior-superior file and from a
// tilted one, saved plain and gzipped, is read back by
// the toolkit and by nibabel as the file it came from: its type, its codes
// and units, no scaling, its placement and every voxel, the top of the
// 32-bit ranges included.
TEST_F(VolumeSlabWriter, EveryKeptTypeIsSavedInSlabsAsItsFileHeldIt)
{
  const double c = std::cos(0.35), s = std::sin(0.35);
  const struct {
    const char* name;
    Matrix direction;
  } grids[] = {
      {"left-anterior-superior", Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}})},
      {"tilted and mirrored", Rows({{{c, s, 0}, {s, -c, 0}, {0, 0, 1}}})},
  };
  struct Written {
    std::string path;
    const KeptType* type;
    FloatVolume::Pointer file;
    SourceFacts facts;
  };
  std::vector<Written> written;
  int k = 0;
  for (const KeptType& type : kKeptTypes)
    for (const auto& g : grids)
      for (const char* extension : {".nii", ".nii.gz"}) {
        const std::string name = std::string(type.name) + ", " + g.name + extension;
        SCOPED_TRACE(name);
        Written w{Path("kept" + std::to_string(k++) + extension), &type, KeptVolume(type, g.direction), {}};
        w.facts.type = type.source;
        w.facts.nifti = true;
        w.facts.qformCode = 1;
        w.facts.sformCode = 4;
        w.facts.units = 2 | 16;  // millimetres and milliseconds
        SourceGrid grid;
        const FloatVolume::Pointer shown = Shown(w.file, grid);
        std::string error;
        ASSERT_TRUE(WriteVolumeFile(shown, grid, w.path, w.facts, error)) << error;
        const ToolkitRead back = ReadWithToolkit(w.path);
        EXPECT_EQ(back.component, ComponentOfDatatype(type.datatype));
        ASSERT_EQ(back.size, (std::vector<size_t>{7, 5, 6}));
        for (unsigned d = 0; d < 3; ++d) {
          EXPECT_NEAR(back.spacing[d], w.file->GetSpacing()[d], 1e-6);
          EXPECT_NEAR(back.origin[d], w.file->GetOrigin()[d], 1e-4);
          for (unsigned e = 0; e < 3; ++e)
            EXPECT_NEAR(back.direction[d][e], g.direction[d][e], 1e-6) << d << "," << e;
        }
        ASSERT_EQ(back.voxels.size(), 7u * 5 * 6);
        for (size_t i = 0; i < back.voxels.size(); ++i)
          ASSERT_EQ(back.voxels[i], type.value(i)) << "voxel " << i;
        written.push_back(w);
      }

  std::vector<std::string> paths;
  for (const Written& w : written)
    paths.push_back(w.path);
  std::vector<NibabelRead> reads;
  if (!ReadWithNibabel(folder, paths, reads))
    GTEST_SKIP() << "the system's python reads no NIfTI file with nibabel here";
  for (size_t f = 0; f < written.size(); ++f) {
    const Written& w = written[f];
    const NibabelRead& r = reads[f];
    SCOPED_TRACE(std::string(w.type->name) + " in " + w.path);
    EXPECT_EQ(r.datatype, w.type->datatype);
    // No scaling.
    EXPECT_EQ(r.slope, 1.0);
    EXPECT_EQ(r.inter, 0.0);
    EXPECT_EQ(r.qformCode, 1);
    EXPECT_EQ(r.sformCode, 4);
    EXPECT_EQ(r.units, 2 | 16);
    // nibabel places voxels right-anterior-superior, the toolkit left-posterior-superior.
    const Matrix direction = w.file->GetDirection();
    for (unsigned row = 0; row < 3; ++row) {
      const double sign = row < 2 ? -1.0 : 1.0;
      for (unsigned col = 0; col < 3; ++col)
        EXPECT_NEAR(r.affine[4 * row + col], sign * direction[row][col] * w.file->GetSpacing()[col], 1e-5)
            << row << "," << col;
      EXPECT_NEAR(r.affine[4 * row + 3], sign * w.file->GetOrigin()[row], 1e-4) << row;
    }
    EXPECT_EQ(r.size, (std::array<size_t, 3>{{7, 5, 6}}));
    ASSERT_EQ(r.voxels.size(), 7u * 5 * 6);
    for (size_t i = 0; i < r.voxels.size(); ++i)
      ASSERT_EQ(r.voxels[i], w.type->value(i)) << "voxel " << i;
  }
}

// Saved as unsigned 16 bits above 32767 into its left-anterior-superior
// file's grid, a volume of 128 MB of floats takes two slabs of the file's
// voxels beside it, not a float copy in the file's grid and a 16-bit one.
TEST_F(VolumeSlabWriter, AnUnsigned16BitSaveHoldsNoCopyOfTheVolume)
{
  SourceGrid grid;
  FloatVolume::Pointer shown;
  {
    auto file = FloatVolume::New();
    FloatVolume::SizeType size;
    size[0] = 512;
    size[1] = 256;
    size[2] = 256;
    file->SetRegions(FloatVolume::RegionType(size));
    const double spacing[3] = {0.02, 0.02, 0.025};
    file->SetSpacing(spacing);
    file->SetDirection(Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}));
    file->Allocate();
    const size_t n = file->GetBufferedRegion().GetNumberOfPixels();
    for (size_t i = 0; i < n; ++i)
      file->GetBufferPointer()[i] = static_cast<float>(32768 + i % 32749);
    shown = Shown(file, grid);
  }
  const long long floats = static_cast<long long>(shown->GetBufferedRegion().GetNumberOfPixels() * sizeof(float));
  SourceFacts facts;
  facts.type = StoredType::UInt16;
  process_memory::ResetPeak();
  const long long before = process_memory::Resident("VmRSS");
  ASSERT_GT(before, floats);
  std::string error;
  ASSERT_TRUE(WriteVolumeFile(shown, grid, Path("high.nii"), facts, error)) << error;
  const long long grew = process_memory::Resident("VmHWM") - before;
  RecordProperty("save_peak_growth_bytes", std::to_string(grew));
  EXPECT_LT(grew, floats * 3 / 4) << "the float volume is " << floats << " bytes";
  const ToolkitRead header = [&] {
    ToolkitRead r;
    itk::ImageIOBase::Pointer io = itk::ImageIOFactory::CreateImageIO(Path("high.nii").c_str(),
                                                                      itk::IOFileModeEnum::ReadMode);
    io->SetFileName(Path("high.nii"));
    io->ReadImageInformation();
    r.component = io->GetComponentType();
    return r;
  }();
  EXPECT_EQ(header.component, itk::IOComponentEnum::USHORT);
}

// A series shown on the identity direction goes back into its file's grid
// frame by frame: from a right-anterior-superior file and one with its axes
// turned, in 16-bit whole values, unsigned 16 bits above 32767 and floats,
// plain and gzipped, in slabs of one plane and of all at once, the file holds
// what the toolkit's own writer makes of the series in its file's grid, byte
// for byte once inflated.
TEST_F(VolumeSlabWriter, SeriesAreSavedFrameByFrameAsTheToolkitsWriterGivesThem)
{
  using Series = itk::Image<float, 4>;
  using Matrix4 = itk::Matrix<double, 4, 4>;
  const auto inFour = [](const Matrix& m) {
    Matrix4 d;
    d.SetIdentity();
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c)
        d[r][c] = m[r][c];
    return d;
  };
  const struct {
    const char* name;
    StoredType type;
    double (*value)(size_t);
  } kinds[] = {
      {"int16", StoredType::Int16, Spread<-32768, 32767, 1>},
      {"uint16 above 32767", StoredType::UInt16, Spread<0, 65535, 1>},
      {"float32", StoredType::Float32, Fractions},
  };
  int k = 0;
  for (const Matrix& direction :
       {Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), Rows({{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}})})
    for (const auto& kind : kinds)
      for (const char* extension : {".nii", ".nii.gz"})
        for (std::uint64_t slabBytes : {std::uint64_t(1), std::uint64_t(1) << 20}) {
          const std::string tag = std::to_string(k++);
          SCOPED_TRACE(std::string("case ") + tag + " " + kind.name + extension + " slab " + std::to_string(slabBytes));
          auto file = Series::New();
          Series::SizeType size;
          size[0] = 5;
          size[1] = 4;
          size[2] = 3;
          size[3] = 3;
          file->SetRegions(Series::RegionType(size));
          const double spacing[4] = {0.5, 0.8, 1.25, 2.5};
          file->SetSpacing(spacing);
          const double origin[4] = {12.5, -30.25, 7.0, 0.0};
          file->SetOrigin(origin);
          file->SetDirection(inFour(direction));
          file->Allocate();
          const size_t n = file->GetBufferedRegion().GetNumberOfPixels();
          for (size_t i = 0; i < n; ++i)
            file->GetBufferPointer()[i] = static_cast<float>(kind.value(i));
          const SourceGrid grid = SourceGridOf<4>(file.GetPointer());
          auto copy = Series::New();
          copy->CopyInformation(file);
          copy->SetRegions(file->GetLargestPossibleRegion());
          copy->Allocate();
          std::copy(file->GetBufferPointer(), file->GetBufferPointer() + n, copy->GetBufferPointer());
          const Series::Pointer shown = OrientSeriesToIdentity<Series>(copy);
          ASSERT_TRUE(grid.valid);
          const std::string ours = Path("series" + tag + extension), theirs = Path("toolkit" + tag + extension);
          std::string error;
          const bool written = kind.type == StoredType::Int16    ? WriteNiftiInSlabs<short>(shown, grid, ours, error, slabBytes)
                               : kind.type == StoredType::UInt16 ? WriteNiftiInSlabs<unsigned short>(shown, grid, ours, error, slabBytes)
                                                                 : WriteNiftiInSlabs<float>(shown, grid, ours, error, slabBytes);
          ASSERT_TRUE(written) << error;
          const bool gz = std::string(extension) == ".nii.gz";
          const auto write = [&](auto cast) {
            using Out = itk::Image<decltype(cast), 4>;
            auto out = Out::New();
            out->CopyInformation(file);
            out->SetRegions(file->GetLargestPossibleRegion());
            out->Allocate();
            for (size_t i = 0; i < n; ++i)
              out->GetBufferPointer()[i] = static_cast<decltype(cast)>(kind.value(i));
            auto writer = itk::ImageFileWriter<Out>::New();
            writer->SetFileName(theirs);
            writer->SetInput(out);
            writer->SetUseCompression(gz);
            writer->Update();
          };
          if (kind.type == StoredType::Int16)
            write(short{});
          else if (kind.type == StoredType::UInt16)
            write(static_cast<unsigned short>(0));
          else
            write(0.0f);
          const std::vector<char> a = Inflated(ours), b = Inflated(theirs);
          ASSERT_EQ(a.size(), b.size());
          EXPECT_TRUE(a == b);
        }
}

namespace {

// An image of `edges` voxels on `direction` (the time axis, for a series,
// left as it is), of anisotropic spacing, with voxel i holding value(i).
template <typename TImage, typename Value>
typename TImage::Pointer ImageOn(const std::array<size_t, TImage::ImageDimension>& edges, const Matrix& direction,
                                 Value value)
{
  constexpr unsigned D = TImage::ImageDimension;
  const double spacing[4] = {0.5, 0.8, 1.25, 2.5}, origin[4] = {12.5, -30.25, 7.0, 0.0};
  auto image = TImage::New();
  typename TImage::SizeType size;
  typename TImage::SpacingType step;
  typename TImage::PointType corner;
  typename TImage::DirectionType turn;
  turn.SetIdentity();
  for (unsigned d = 0; d < D; ++d) {
    size[d] = edges[d];
    step[d] = spacing[d];
    corner[d] = origin[d];
  }
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      turn[r][c] = direction[r][c];
  image->SetRegions(typename TImage::RegionType(size));
  image->SetSpacing(step);
  image->SetOrigin(corner);
  image->SetDirection(turn);
  image->Allocate();
  const size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    image->GetBufferPointer()[i] = value(i);
  return image;
}

// Labels 0 to 255 in no order that a turn of the axes keeps.
unsigned char LabelAt(size_t i)
{
  return i == 0 ? 255 : static_cast<unsigned char>((i * 37 + i / 5) % 256);
}

itk::RGBPixel<unsigned char> ColourAt(size_t i)
{
  itk::RGBPixel<unsigned char> p;
  p[0] = static_cast<unsigned char>(i * 3 % 256);
  p[1] = static_cast<unsigned char>(255 - i % 256);
  p[2] = static_cast<unsigned char>((i * 11 + 85) % 256);
  return p;
}

// A mask on the grid a volume of `file`'s grid is shown on: the float volume
// of its labels turned onto the identity direction, held as labels.
LabelVolume::Pointer ShownMask(const LabelVolume* file, SourceGrid& grid)
{
  auto grey = FloatVolume::New();
  grey->CopyInformation(file);
  grey->SetRegions(file->GetLargestPossibleRegion());
  grey->Allocate();
  const size_t n = file->GetBufferedRegion().GetNumberOfPixels();
  std::copy(file->GetBufferPointer(), file->GetBufferPointer() + n, grey->GetBufferPointer());
  const FloatVolume::Pointer shown = Shown(grey, grid);
  auto mask = LabelVolume::New();
  mask->CopyInformation(shown);
  mask->SetRegions(shown->GetLargestPossibleRegion());
  mask->Allocate();
  for (size_t i = 0; i < n; ++i)
    mask->GetBufferPointer()[i] = static_cast<unsigned char>(shown->GetBufferPointer()[i]);
  return mask;
}

template <typename TSeries>
typename TSeries::Pointer ShownSeries(const TSeries* file, SourceGrid& grid)
{
  grid = SourceGridOf<4>(file);
  auto copy = TSeries::New();
  copy->CopyInformation(file);
  copy->SetRegions(file->GetLargestPossibleRegion());
  copy->Allocate();
  std::copy(file->GetBufferPointer(), file->GetBufferPointer() + file->GetBufferedRegion().GetNumberOfPixels(),
            copy->GetBufferPointer());
  return OrientSeriesToIdentity<TSeries>(copy);
}

// The file a save on a NIfTI source must give: what the toolkit's writer
// makes of the image in its file's grid, inflated, with the source's qform
// and sform codes and units put into its header here.
template <typename TImage>
std::vector<char> ToolkitFileWithCodes(const TImage* file, const std::string& path, const SourceFacts& codes)
{
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetFileName(path);
  writer->SetInput(file);
  writer->UseCompressionOff();
  writer->Update();
  std::vector<char> bytes = Inflated(path);
  if (bytes.size() >= 348) {
    std::memcpy(&bytes[252], &codes.qformCode, 2);
    std::memcpy(&bytes[254], &codes.sformCode, 2);
    bytes[123] = static_cast<char>(codes.units);
  }
  return bytes;
}

SourceFacts NiftiCodes()
{
  SourceFacts facts;
  facts.nifti = true;
  facts.qformCode = 1;  // scanner
  facts.sformCode = 4;  // MNI
  facts.units = 2 | 16;  // millimetres and milliseconds
  return facts;
}

}  // namespace

// A mask, a series of masks and a frame of a colour series, shown on the
// identity direction, saved back into the grid of a left-anterior-superior
// file and of one with its axes turned, plain and gzipped: each file holds
// what the toolkit's writer makes of the image in that grid, byte for byte
// once inflated, with the source's qform and sform codes and units in its
// header. The save's last word of progress comes when the file is so: no
// second pass through the voxels follows to put the codes in.
TEST_F(VolumeSlabWriter, MasksAndColoursAreSavedOnceWithTheirImagesCodes)
{
  const SourceFacts codes = NiftiCodes();
  int k = 0;
  for (const Matrix& direction :
       {Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), Rows({{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}})})
    for (const char* extension : {".nii", ".nii.gz"})
      for (const char* kind : {"mask", "mask series", "colour frame"}) {
        const std::string tag = std::to_string(k++);
        SCOPED_TRACE(std::string("case ") + tag + " " + kind + extension);
        const std::string ours = Path("saved" + tag + extension);
        std::vector<char> expected;
        std::function<bool(const std::string&, std::string&)> save;
        if (std::string(kind) == "mask") {
          const auto file = ImageOn<LabelVolume>({{6, 5, 7}}, direction, LabelAt);
          SourceGrid grid;
          const LabelVolume::Pointer shown = ShownMask(file, grid);
          ASSERT_TRUE(grid.valid);
          expected = ToolkitFileWithCodes(file.GetPointer(), Path("toolkit" + tag + ".nii"), codes);
          save = [shown, grid, codes](const std::string& p, std::string& e) {
            return WriteMaskFile(shown, grid, p, codes, e);
          };
        } else if (std::string(kind) == "mask series") {
          const auto file = ImageOn<LabelSeries>({{5, 4, 3, 3}}, direction, LabelAt);
          SourceGrid grid;
          const LabelSeries::Pointer shown = ShownSeries<LabelSeries>(file, grid);
          ASSERT_TRUE(grid.valid);
          expected = ToolkitFileWithCodes(file.GetPointer(), Path("toolkit" + tag + ".nii"), codes);
          save = [shown, grid, codes](const std::string& p, std::string& e) {
            return WriteMaskSeriesFile(shown, grid, p, codes, e);
          };
        } else {
          // Frame 1 of three, as a time series export writes it.
          const auto file = ImageOn<ColourSeries>({{5, 4, 3, 3}}, direction, ColourAt);
          SourceGrid grid;
          const ColourSeries::Pointer shown = ShownSeries<ColourSeries>(file, grid);
          ASSERT_TRUE(grid.valid);
          const ColourVolume::Pointer frame = improc::ExtractFrame<ColourSeries, ColourVolume>(shown, 1);
          const auto fileFrame =
              ImageOn<ColourVolume>({{5, 4, 3}}, direction, [](size_t i) { return ColourAt(5 * 4 * 3 + i); });
          expected = ToolkitFileWithCodes(fileFrame.GetPointer(), Path("toolkit" + tag + ".nii"), codes);
          save = [frame, frameGrid = FrameGridOf(grid), codes](const std::string& p, std::string& e) {
            return WriteColourFile(frame, frameGrid, p, codes, e);
          };
        }
        ASSERT_GT(expected.size(), 352u);
        std::vector<char> whenDone;
        {
          const filterabort::Scope hearing([&](double share) {
            if (share >= 1.0)
              whenDone = Inflated(ours);
            return true;
          });
          std::string error;
          ASSERT_TRUE(save(ours, error)) << error;
        }
        EXPECT_TRUE(whenDone == expected) << "the file was not whole when the save said it was";
        const std::vector<char> saved = Inflated(ours);
        ASSERT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected);
        const bool gz = std::string(extension) == ".nii.gz";
        std::ifstream raw(ours, std::ios::binary);
        const int first = raw.get();
        EXPECT_EQ(first == 0x1f, gz) << "a gzip stream where the name asks for one";
      }
}

// A mask saved in slabs of one plane says how far it is before each; a
// Cancel through the window's road, heard between two slabs, stops the
// writer there and leaves the mask file that was at the path as it was.
TEST_F(VolumeSlabWriter, AMaskSaveStopsBetweenSlabsAndKeepsTheOldFile)
{
  const auto file = ImageOn<LabelVolume>({{6, 5, 7}}, Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), LabelAt);
  SourceGrid grid;
  const LabelVolume::Pointer shown = ShownMask(file, grid);
  const SourceFacts codes = NiftiCodes();
  std::vector<double> shares;
  {
    const filterabort::Scope hearing([&shares](double share) {
      shares.push_back(share);
      return true;
    });
    std::string error;
    ASSERT_TRUE(WriteNiftiInSlabs<unsigned char>(shown, grid, Path("planes.nii.gz"), error, 6 * 5, codes)) << error;
  }
  ASSERT_EQ(shares.size(), 8u);
  for (size_t i = 0; i + 1 < shares.size(); ++i)
    EXPECT_DOUBLE_EQ(shares[i], static_cast<double>(i) / 7.0);
  EXPECT_DOUBLE_EQ(shares.back(), 1.0);

  // The old file, then a save over it that is cancelled once it has begun:
  // the writer waits for the Cancel before it starts.
  const std::string path = Path("labels.nii.gz");
  {
    std::ofstream(path, std::ios::binary) << "the labels saved before";
  }
  // The window is asked once before the writer starts, then twenty times a
  // second: its second answer is Cancel, and by its third the Cancel has
  // been taken.
  int asked = 0;
  std::atomic<bool> cancelTaken{false}, stopped{false};
  std::string error;
  const WriteOutcome outcome = WriteThroughTemporary(
      path,
      [&](const std::string& p, std::string& e) {
        for (int wait = 0; wait < 2000 && !cancelTaken; ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        try {
          return WriteMaskFile(shown, grid, p, codes, e);
        } catch (const itk::ProcessAborted&) {
          stopped = true;
          throw;
        }
      },
      [&](double) {
        if (++asked >= 3)
          cancelTaken = true;
        return asked == 1;
      },
      0, error);
  EXPECT_EQ(outcome, WriteOutcome::Cancelled) << error;
  EXPECT_TRUE(stopped) << "the writer went on after the Cancel";
  std::ifstream in(path, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the labels saved before");
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().rfind(".vexalo-saving", 0), std::string::npos) << entry.path();
}
