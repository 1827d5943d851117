// A volume shown on the identity direction saved slab by slab into its
// file's grid: the file holds what the toolkit's own writer would have
// written, header and voxels, and a Cancel between slabs changes nothing.
#include "FileSpaceLog.h"
#include "DataLoader.h"
#include "FilterAbort.h"
#include "IOFactories.h"
#include "ImageWriters.h"
#include "Orientation.h"
#include "VolumeSlabWriter.h"

#include <gtest/gtest.h>

#include <itkCastImageFilter.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Matrix = itk::Matrix<double, 3, 3>;
using ShortVolume3 = itk::Image<short, 3>;

class VolumeSlabWriter : public ::testing::Test {
protected:
  void SetUp() override
  {
    RegisterImageAndTransformIOFactories();
    char pattern[] = "/tmp/vexalo-slab-writer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};

using fixtures::Rows;

// A 6 x 5 x 7 float volume of anisotropic spacing on `direction`; whole
// values (within 16 bits) or values with a fraction.
FloatVolume::Pointer FileVolume(const Matrix& direction, bool whole)
{
  auto image = FloatVolume::New();
  FloatVolume::SizeType size;
  size[0] = 6;
  size[1] = 5;
  size[2] = 7;
  image->SetRegions(FloatVolume::RegionType(size));
  const double spacing[3] = {0.02, 0.03, 0.025};
  image->SetSpacing(spacing);
  const double origin[3] = {-4.5, 3.25, 11.0};
  image->SetOrigin(origin);
  image->SetDirection(direction);
  image->Allocate();
  const size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    image->GetBufferPointer()[i] = static_cast<float>(7 * i) - 100.0f + (whole ? 0.0f : 0.375f);
  return image;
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
