// Reading and writing image files: every writer through the formats the
// program offers, read back with the same voxels and geometry.
#include "ChildProcess.h"
#include "DataLoader.h"
#include "DicomFileFixtures.h"
#include "DicomFolderPass.h"
#include "IOFactories.h"
#include "ImageFileChecks.h"
#include "ImageProcessing.h"
#include "ImageWriters.h"
#include "LabelFilters.h"
#include "ProcessMemory.h"
#include "SecondScan.h"

#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <wx/filefn.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <thread>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ImageFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/vexalo-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};

template <typename TImage>
void SetGeometry(TImage* image, std::array<unsigned, TImage::ImageDimension> size)
{
  typename TImage::SizeType s;
  typename TImage::SpacingType spacing;
  typename TImage::PointType origin;
  for (unsigned d = 0; d < TImage::ImageDimension; ++d) {
    s[d] = size[d];
    spacing[d] = 0.5 + d;
    origin[d] = -10.0 + 3 * d;
  }
  image->SetRegions(typename TImage::RegionType(s));
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
}

FloatVolume::Pointer MakeVolume(std::array<unsigned, 3> size, float first, float step)
{
  auto v = FloatVolume::New();
  SetGeometry(v.GetPointer(), size);
  const size_t n = v->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    v->GetBufferPointer()[i] = first + step * static_cast<float>(i);
  return v;
}

template <typename TImage>
void ExpectSameGeometry(const TImage* a, const itk::ImageBase<TImage::ImageDimension>* b, unsigned dims)
{
  for (unsigned d = 0; d < dims; ++d) {
    EXPECT_EQ(a->GetLargestPossibleRegion().GetSize(d), b->GetLargestPossibleRegion().GetSize(d)) << d;
    EXPECT_NEAR(a->GetSpacing()[d], b->GetSpacing()[d], 1e-5) << d;
    EXPECT_NEAR(a->GetOrigin()[d], b->GetOrigin()[d], 1e-4) << d;
  }
}

itk::RGBPixel<unsigned char> Rgb(unsigned char r, unsigned char g, unsigned char b)
{
  itk::RGBPixel<unsigned char> p;
  p.Set(r, g, b);
  return p;
}

std::string Extension(const std::string& path)
{
  return ExtensionAfterLastDot(path);
}

itk::IOComponentEnum ComponentOf(const std::string& path)
{
  ImageFileInfo info;
  std::string error;
  EXPECT_EQ(ProbeImageFile(path, info, error), ProbeResult::Ok) << error;
  return info.component == ComponentKind::Float ? itk::IOComponentEnum::FLOAT : itk::IOComponentEnum::SHORT;
}

}  // namespace

TEST_F(ImageFiles, VolumesRoundTripThroughEveryVolumeFormat)
{
  // Whole values are stored as 16 bits, others as float; both read back exactly.
  const FloatVolume::Pointer whole = MakeVolume({{5, 4, 3}}, -1024, 37);
  const FloatVolume::Pointer fractional = MakeVolume({{5, 4, 3}}, -1.25f, 0.5f);
  // Distinct base names: the NIfTI library may pair "v.nii.gz" with a "v.nii" beside it.
  for (const char* name : {"v.mha", "v1.mhd", "v2.nii", "v3.nii.gz", "v4.nrrd", "v5.nhdr", "v6.vtk", "v7.hdr"}) {
    for (const FloatVolume* volume : {whole.GetPointer(), fractional.GetPointer()}) {
      const std::string path = Path(name);
      std::string error;
      ASSERT_TRUE(WriteVolumeFile(volume, path, error)) << name << ": " << error;
      std::string extension;
      FloatVolume::Pointer back = DataLoader::LoadImage(wxString(path), extension);
      ASSERT_TRUE(back) << name;
      EXPECT_EQ(extension, Extension(name));
      ExpectSameGeometry(volume, back.GetPointer(), 3);
      for (size_t i = 0; i < 60; ++i)
        ASSERT_EQ(back->GetBufferPointer()[i], volume->GetBufferPointer()[i]) << name << " voxel " << i;
    }
  }
}

TEST_F(ImageFiles, WholeValuedVolumesAreWrittenAsShortIntegers)
{
  const std::string path = Path("ct.nrrd");
  std::string error;
  ASSERT_TRUE(WriteVolumeFile(MakeVolume({{4, 4, 4}}, -1024, 63), path, error));
  EXPECT_EQ(ComponentOf(path), itk::IOComponentEnum::SHORT);
  for (float odd : {0.5f, -32768.0f, std::numeric_limits<float>::quiet_NaN()}) {
    FloatVolume::Pointer v = MakeVolume({{4, 4, 4}}, 0, 1);
    v->GetBufferPointer()[17] = odd;
    ASSERT_TRUE(WriteVolumeFile(v, path, error));
    EXPECT_EQ(ComponentOf(path), itk::IOComponentEnum::FLOAT) << odd;
  }
  EXPECT_TRUE(IsWholeValued(nullptr, 0));
  const float edge[] = {-32767, 32767, 0};
  EXPECT_TRUE(IsWholeValued(edge, 3));
}

// An NRRD header that leaves out the byte order of voxels wider than a byte
// is refused in words that say so, not in its library's words with a
// reader's address; with the field, or with bytes, the file reads.
TEST_F(ImageFiles, AnNrrdHeaderWithoutItsByteOrderIsRefusedInWords)
{
  struct Case {
    const char* name;
    const char* fields;
    size_t voxelBytes;
    bool opens;
  };
  const Case cases[] = {
      {"short-no-endian.nrrd", "type: short\nencoding: raw\n", 2, false},
      {"float-no-endian.nrrd", "type: float\nencoding: raw\n", 4, false},
      {"short-little.nrrd", "type: short\nendian: little\nencoding: raw\n", 2, true},
      {"uchar-no-endian.nrrd", "type: uchar\nencoding: raw\n", 1, true},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    std::ofstream out(path, std::ios::binary);
    out << "NRRD0004\n" << c.fields << "dimension: 3\nsizes: 2 2 2\nspacings: 1 1 1\n\n"
        << std::string(8 * c.voxelBytes, '\1');
    out.close();
    ImageFileInfo info;
    std::string error;
    const ProbeResult probed = ProbeImageFile(path, info, error);
    if (c.opens) {
      EXPECT_EQ(probed, ProbeResult::Ok) << c.name << ": " << error;
      std::string extension;
      EXPECT_TRUE(DataLoader::LoadImage(wxString(path), extension)) << c.name;
      continue;
    }
    EXPECT_EQ(probed, ProbeResult::Failed) << c.name;
    EXPECT_NE(error.find("\"endian\" field"), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find("0x"), std::string::npos) << c.name << ": " << error;
    std::string extension, readError;
    EXPECT_FALSE(DataLoader::LoadImage(wxString(path), extension, &readError)) << c.name;
    EXPECT_NE(readError.find("byte order"), std::string::npos) << c.name << ": " << readError;
  }
}

// A colour TIFF of 64-bit float samples stored plane after plane, as
// scientific cameras write them, is refused in the program's words.
TEST_F(ImageFiles, APlanarColourTiffOfDoublesIsRefusedInWords)
{
  // Little-endian TIFF: 2 x 2 pixels, three planes of four doubles each.
  std::string t("II*\0", 4);
  auto u16 = [&t](unsigned v) { t.push_back(static_cast<char>(v & 0xFF)); t.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  u32(8);  // the directory follows the header
  const unsigned entries = 11;
  const std::uint32_t extra = 8 + 2 + entries * 12 + 4;  // where the arrays start
  const std::uint32_t bitsAt = extra, formatAt = extra + 6, offsetsAt = extra + 12, countsAt = extra + 24,
                      pixelsAt = extra + 36;
  u16(entries);
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    if (type == 3 && count == 1) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  entry(256, 3, 1, 2);           // width
  entry(257, 3, 1, 2);           // length
  entry(258, 3, 3, bitsAt);      // bits per sample
  entry(259, 3, 1, 1);           // no compression
  entry(262, 3, 1, 2);           // RGB
  entry(273, 4, 3, offsetsAt);   // one strip per plane
  entry(277, 3, 1, 3);           // samples per pixel
  entry(278, 3, 1, 2);           // rows per strip
  entry(279, 4, 3, countsAt);    // strip byte counts
  entry(284, 3, 1, 2);           // planes one after another
  entry(339, 3, 3, formatAt);    // IEEE floats
  u32(0);                        // no next directory
  for (int i = 0; i < 3; ++i)
    u16(64);
  for (int i = 0; i < 3; ++i)
    u16(3);
  for (std::uint32_t i = 0; i < 3; ++i)
    u32(pixelsAt + 32 * i);
  for (int i = 0; i < 3; ++i)
    u32(32);
  t.append(96, '\0');
  const std::string path = Path("planes.tif");
  std::ofstream(path, std::ios::binary) << t;
  ImageFileInfo info;
  std::string error;
  EXPECT_EQ(ProbeImageFile(path, info, error), ProbeResult::Failed);
  EXPECT_EQ(error.rfind("The TIFF file stores its colours as 64-bit floating-point samples, one colour plane after "
                        "another,", 0),
            0u)
      << error;
}

// 16-bit files read as float volumes keep every value, the extremes as well,
// and a NIfTI file's scaling (stored value times slope plus intercept).
TEST_F(ImageFiles, SixteenBitFilesReadAsFloatsKeepTheirValuesAndScaling)
{
  auto shorts = ShortVolume::New();
  SetGeometry(shorts.GetPointer(), {{5, 4, 3}});
  const size_t n = 60;
  for (size_t i = 0; i < n; ++i)
    shorts->GetBufferPointer()[i] = static_cast<short>(1111 * static_cast<long>(i) - 32768);
  shorts->GetBufferPointer()[n - 1] = 32767;
  const struct {
    const char* name;
    float slope, intercept;  // written into the NIfTI header when the slope is not 0
  } cases[] = {{"short.nii", 0, 0},          {"short.nii.gz", 0, 0},          {"short.mha", 0, 0},
               {"scaled.nii", 2.0f, -1.5f}, {"scaled.nii.gz", 2.0f, -1.5f}};
  for (const auto& c : cases) {
    const std::string path = Path(c.name);
    const bool packed = Extension(path) == "gz";
    // A scaled file is written plain, its header given the scaling, and then packed.
    const std::string written = c.slope != 0 && packed ? path.substr(0, path.size() - 3) : path;
    auto writer = itk::ImageFileWriter<ShortVolume>::New();
    writer->SetInput(shorts);
    writer->SetFileName(written);
    writer->SetUseCompression(packed && written == path);
    writer->Update();
    if (c.slope != 0) {
      {
        std::fstream file(written, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(112);
        file.write(reinterpret_cast<const char*>(&c.slope), 4);
        file.write(reinterpret_cast<const char*>(&c.intercept), 4);
      }
      if (written != path) {
        std::ifstream in(written, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        gzFile out = gzopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
        gzclose(out);
        fs::remove(written);
      }
    }
    std::string error;
    FloatVolume::Pointer read = ReadImageFile<FloatVolume>(path, error);
    ASSERT_TRUE(read) << c.name << ": " << error;
    ExpectSameGeometry(read.GetPointer(), shorts.GetPointer(), 3);
    const float slope = c.slope != 0 ? c.slope : 1.0f, intercept = c.slope != 0 ? c.intercept : 0.0f;
    for (size_t i = 0; i < n; ++i)
      ASSERT_FLOAT_EQ(read->GetBufferPointer()[i], slope * shorts->GetBufferPointer()[i] + intercept)
          << c.name << " voxel " << i;
  }
}

TEST_F(ImageFiles, AScaledPairOpenedByItsGzippedImageFileKeepsItsValues)
{
  // 16-bit voxels with a slope in the header: the toolkit hands them over as
  // floats, twice the bytes the image file holds.
  auto shorts = ShortVolume::New();
  SetGeometry(shorts.GetPointer(), {{6, 5, 4}});
  const size_t n = 120;
  for (size_t i = 0; i < n; ++i)
    shorts->GetBufferPointer()[i] = static_cast<short>(257 * static_cast<long>(i) - 15000);
  auto writer = itk::ImageFileWriter<ShortVolume>::New();
  writer->SetInput(shorts);
  writer->SetFileName(Path("pair.hdr"));
  writer->Update();
  ASSERT_TRUE(fs::exists(Path("pair.img")));
  const float slope = 0.5f, intercept = 7.0f;
  {
    std::fstream header(Path("pair.hdr"), std::ios::in | std::ios::out | std::ios::binary);
    header.seekp(112);
    header.write(reinterpret_cast<const char*>(&slope), 4);
    header.write(reinterpret_cast<const char*>(&intercept), 4);
  }
  std::ifstream plain(Path("pair.img"), std::ios::binary);
  const std::string voxels((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>());
  ASSERT_EQ(voxels.size(), n * sizeof(short));
  gzFile packed = gzopen(Path("pair.img.gz").c_str(), "wb");
  ASSERT_NE(packed, nullptr);
  ASSERT_EQ(gzwrite(packed, voxels.data(), static_cast<unsigned>(voxels.size())), static_cast<int>(voxels.size()));
  gzclose(packed);
  fs::remove(Path("pair.img"));

  for (const char* name : {"pair.img.gz", "pair.hdr"}) {
    std::string error;
    FloatVolume::Pointer read = ReadImageFile<FloatVolume>(Path(name), error);
    ASSERT_TRUE(read) << name << ": " << error;
    ExpectSameGeometry(read.GetPointer(), shorts.GetPointer(), 3);
    for (size_t i = 0; i < n; ++i)
      ASSERT_FLOAT_EQ(read->GetBufferPointer()[i], slope * shorts->GetBufferPointer()[i] + intercept)
          << name << " voxel " << i;
  }
}

// A volume of one slice keeps its place: volume formats get it with its z
// origin, z spacing and direction (a sagittal slice here); only a picture,
// which has no place for them, is written as a 2D image.
TEST_F(ImageFiles, SingleSlicesKeepTheirPlaceInVolumeFormats)
{
  FloatVolume::Pointer slice = MakeVolume({{6, 5, 1}}, 0, 1);
  FloatVolume::DirectionType sagittal;
  sagittal.Fill(0);
  sagittal[1][0] = 1;   // rows along y
  sagittal[2][1] = -1;  // columns along -z
  sagittal[0][2] = 1;   // the slice's normal along x
  slice->SetDirection(sagittal);
  LabelVolume::Pointer mask = LabelVolume::New();
  SetGeometry(mask.GetPointer(), {{6, 5, 1}});
  mask->SetDirection(sagittal);
  mask->FillBuffer(3);
  std::string error;
  for (const char* name : {"slice.mha", "slice.nii", "slice.nrrd"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    ASSERT_TRUE(WriteVolumeFile(slice, path, error)) << error;
    ImageFileInfo info;
    ASSERT_EQ(ProbeImageFile(path, info, error), ProbeResult::Ok);
    EXPECT_EQ(info.dimensions, 3u);
    FloatVolume::Pointer back = ReadImageFile<FloatVolume>(path, error);
    ASSERT_TRUE(back) << error;
    ExpectSameGeometry(slice.GetPointer(), back.GetPointer(), 3);
    EXPECT_NEAR(back->GetOrigin()[2], -4.0, 1e-4);
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c)
        EXPECT_NEAR(back->GetDirection()[r][c], sagittal[r][c], 1e-6) << r << c;
    EXPECT_EQ(back->GetBufferPointer()[29], 29.0f);

    const std::string maskPath = Path(std::string("mask-") + name);
    ASSERT_TRUE(WriteMaskFile(mask, maskPath, error)) << error;
    LabelVolume::Pointer maskBack = ReadImageFile<LabelVolume>(maskPath, error);
    ASSERT_TRUE(maskBack) << error;
    ExpectSameGeometry(mask.GetPointer(), maskBack.GetPointer(), 3);
    EXPECT_NEAR(maskBack->GetDirection()[0][2], 1.0, 1e-6);
    EXPECT_EQ(maskBack->GetBufferPointer()[0], 3);
  }
  // A picture holds the slice as a 2D image.
  ASSERT_TRUE(WriteMaskFile(mask, Path("mask.png"), error)) << error;
  ImageFileInfo info;
  ASSERT_EQ(ProbeImageFile(Path("mask.png"), info, error), ProbeResult::Ok);
  EXPECT_EQ(info.dimensions, 2u);
  EXPECT_EQ(info.componentSize, 1u);
}

TEST_F(ImageFiles, MasksColourVolumesAndSeriesRoundTrip)
{
  std::string error;
  LabelVolume::Pointer mask = LabelVolume::New();
  SetGeometry(mask.GetPointer(), {{5, 4, 3}});
  for (size_t i = 0; i < 60; ++i)
    mask->GetBufferPointer()[i] = static_cast<unsigned char>(i % 7);
  for (const char* name : {"m.nii.gz", "m.mha", "m.nrrd", "m.tif"}) {
    ASSERT_TRUE(WriteMaskFile(mask, Path(name), error)) << name << error;
    LabelVolume::Pointer back = ReadImageFile<LabelVolume>(Path(name), error);
    ASSERT_TRUE(back) << name << error;
    for (size_t i = 0; i < 60; ++i)
      ASSERT_EQ(back->GetBufferPointer()[i], mask->GetBufferPointer()[i]) << name;
    if (std::string(name) != "m.tif")  // TIFF keeps no origin
      ExpectSameGeometry(mask.GetPointer(), back.GetPointer(), 3);
  }

  ColourVolume::Pointer colour = ColourVolume::New();
  SetGeometry(colour.GetPointer(), {{5, 4, 3}});
  for (size_t i = 0; i < 60; ++i)
    colour->GetBufferPointer()[i].Set(static_cast<unsigned char>(i), static_cast<unsigned char>(2 * i), 200);
  for (const char* name : {"c.mha", "c.nii", "c.nrrd", "c.vtk"}) {
    ASSERT_TRUE(WriteImageFile<ColourVolume>(colour, Path(name), true, error)) << name << error;
    ColourVolume::Pointer back = ReadImageFile<ColourVolume>(Path(name), error);
    ASSERT_TRUE(back) << name << error;
    ExpectSameGeometry(colour.GetPointer(), back.GetPointer(), 3);
    for (size_t i = 0; i < 60; ++i)
      ASSERT_EQ(back->GetBufferPointer()[i], colour->GetBufferPointer()[i]) << name;
  }

  FloatSeries::Pointer series = FloatSeries::New();
  SetGeometry(series.GetPointer(), {{3, 2, 2, 4}});
  auto seriesOrigin = series->GetOrigin();
  seriesOrigin[3] = 0;  // NIfTI keeps no origin on the time axis
  series->SetOrigin(seriesOrigin);
  for (size_t i = 0; i < 48; ++i)
    series->GetBufferPointer()[i] = 0.25f * static_cast<float>(i);
  for (const char* name : {"s.nii.gz", "s.mha", "s.nrrd"}) {
    ASSERT_TRUE(WriteImageFile<FloatSeries>(series, Path(name), true, error)) << name << error;
    FloatSeries::Pointer back = ReadImageFile<FloatSeries>(Path(name), error);
    ASSERT_TRUE(back) << name << error;
    ExpectSameGeometry(series.GetPointer(), back.GetPointer(), 4);
    for (size_t i = 0; i < 48; ++i)
      ASSERT_EQ(back->GetBufferPointer()[i], series->GetBufferPointer()[i]) << name;
  }
  FloatVolume::Pointer frame = improc::ExtractFrame<FloatSeries, FloatVolume>(series, 2);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetBufferPointer()[0], 0.25f * 24);
  EXPECT_DOUBLE_EQ(frame->GetSpacing()[2], series->GetSpacing()[2]);
  EXPECT_FALSE((improc::ExtractFrame<FloatSeries, FloatVolume>(series, 4)));
  EXPECT_FALSE((improc::ExtractFrame<FloatSeries, FloatVolume>(series, -1)));
}

// The pixels of a read image come from the reader process that read the
// file; the image must own them like any other: two reads of one file do not
// share voxels, and growing, emptying or dropping the image leaves the other
// intact.
TEST_F(ImageFiles, ReadImagesOwnTheirPixels)
{
  std::string error;
  ASSERT_TRUE(WriteImageFile<FloatVolume>(MakeVolume({{7, 6, 5}}, 2, 0.5f), Path("v.mha"), true, error)) << error;
  FloatVolume::Pointer first = ReadImageFile<FloatVolume>(Path("v.mha"), error);
  FloatVolume::Pointer second = ReadImageFile<FloatVolume>(Path("v.mha"), error);
  ASSERT_TRUE(first && second) << error;
  ASSERT_NE(first->GetBufferPointer(), second->GetBufferPointer());
  first->FillBuffer(-1);
  EXPECT_EQ(second->GetBufferPointer()[209], 2 + 0.5f * 209);

  FloatVolume::SizeType larger = {{40, 30, 20}};
  first->SetRegions(larger);
  first->Allocate();
  first->FillBuffer(3);
  EXPECT_EQ(first->GetBufferPointer()[40 * 30 * 20 - 1], 3.0f);
  second->Initialize();
  EXPECT_EQ(second->GetBufferPointer(), nullptr);

  FloatVolume::Pointer third = ReadImageFile<FloatVolume>(Path("v.mha"), error);
  ASSERT_TRUE(third) << error;
  FloatVolume::PixelContainerPointer pixels = third->GetPixelContainer();
  third = nullptr;
  EXPECT_EQ(pixels->GetBufferPointer()[0], 2.0f);
}

TEST_F(ImageFiles, LoaderRulesAndFailures)
{
  // Pictures get unit spacing whatever they store; the extension is lower-cased.
  LabelVolume::Pointer picture = LabelVolume::New();
  SetGeometry(picture.GetPointer(), {{8, 6, 1}});
  picture->FillBuffer(9);
  std::string error;
  ASSERT_TRUE(WriteMaskFile(picture, Path("p.png"), error)) << error;
  fs::rename(Path("p.png"), Path("P.PNG"));
  std::string extension;
  FloatVolume::Pointer back = DataLoader::LoadImage(wxString(Path("P.PNG")), extension);
  ASSERT_TRUE(back);
  EXPECT_EQ(extension, "png");
  EXPECT_EQ(back->GetLargestPossibleRegion().GetSize()[2], 1u);
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_DOUBLE_EQ(back->GetSpacing()[d], 1.0);

  // A missing or damaged file yields no image, with the reason, and the extension still set.
  FILE* junk = std::fopen(Path("broken.nii").c_str(), "w");
  std::fputs("not an image", junk);
  std::fclose(junk);
  for (const char* name : {"missing.mha", "broken.nii"}) {
    extension.clear();
    error.clear();
    EXPECT_FALSE(DataLoader::LoadImage(wxString(Path(name)), extension, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_EQ(extension, Extension(name));
  }
  ImageFileInfo info;
  EXPECT_EQ(ProbeImageFile(Path("notes.xyz"), info, error), ProbeResult::NoReader);
}

// The toolkit's PNG reader ends the process on a damaged PNG file, so such
// files are refused before it sees them: whatever their name says.
TEST_F(ImageFiles, DamagedPngFilesAreRefusedBeforeTheToolkitReadsThem)
{
  LabelVolume::Pointer picture = LabelVolume::New();
  SetGeometry(picture.GetPointer(), {{40, 30, 1}});
  for (size_t i = 0; i < 40 * 30; ++i)
    picture->GetBufferPointer()[i] = static_cast<unsigned char>(i * 37);
  std::string error;
  ASSERT_TRUE(WriteMaskFile(picture, Path("sound.png"), error)) << error;
  std::ifstream in(Path("sound.png"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 60u);
  std::string badChunk = bytes;
  badChunk[12] ^= 0x20;  // the header chunk's name, so its checksum no longer matches
  std::string noData = bytes.substr(0, 33);  // the header chunk only
  std::string cut = bytes.substr(0, bytes.size() - 20);
  std::string lyingLength = bytes;
  lyingLength[33] = '\x7f';  // the image data chunk claims about 2 GB
  struct Case {
    const char* name;
    const std::string* data;
  };
  for (const Case& c : {Case{"bad-chunk.png", &badChunk}, Case{"no-data.png", &noData}, Case{"cut.png", &cut},
                        Case{"lying-length.png", &lyingLength}, Case{"cut-as-nifti.nii", &cut}}) {
    std::ofstream(Path(c.name), std::ios::binary) << *c.data;
    ImageFileInfo info;
    error.clear();
    EXPECT_EQ(ProbeImageFile(Path(c.name), info, error), ProbeResult::Failed) << c.name;
    EXPECT_NE(error.find("The PNG file is damaged"), std::string::npos) << c.name << ": " << error;
    error.clear();
    EXPECT_FALSE(ReadImageFile<LabelVolume>(Path(c.name), error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  ImageFileInfo info;
  ASSERT_EQ(ProbeImageFile(Path("sound.png"), info, error), ProbeResult::Ok) << error;
  LabelVolume::Pointer back = ReadImageFile<LabelVolume>(Path("sound.png"), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->GetBufferPointer()[41], static_cast<unsigned char>(41 * 37));
}

TEST_F(ImageFiles, ColourFromChannelsAndPlanes)
{
  // Four channels on a 2 x 2 x 1 grid: the fourth (alpha) is left out.
  auto channels = itk::Image<unsigned char, 4>::New();
  SetGeometry(channels.GetPointer(), {{2, 2, 1, 4}});
  itk::Image<unsigned char, 4>::DirectionType turned;
  turned.Fill(0.0);
  turned[0][1] = 1.0;
  turned[1][0] = -1.0;
  turned[2][2] = 1.0;
  turned[3][3] = 1.0;
  channels->SetDirection(turned);
  for (size_t i = 0; i < 16; ++i)
    channels->GetBufferPointer()[i] = static_cast<unsigned char>(i);
  ColourVolume::Pointer colour = ColourVolumeFromChannels(channels.GetPointer());
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->GetLargestPossibleRegion().GetSize(), (ColourVolume::SizeType{{2, 2, 1}}));
  EXPECT_EQ(colour->GetBufferPointer()[1], Rgb(1, 5, 9));
  EXPECT_EQ(colour->GetBufferPointer()[3], Rgb(3, 7, 11));
  for (unsigned d = 0; d < 3; ++d) {
    EXPECT_DOUBLE_EQ(colour->GetSpacing()[d], 0.5 + d);
    EXPECT_DOUBLE_EQ(colour->GetOrigin()[d], -10.0 + 3 * d);
    for (unsigned e = 0; e < 3; ++e)
      EXPECT_EQ(colour->GetDirection()[d][e], turned[d][e]) << d << "," << e;
  }

  // Floats are truncated toward zero and keep their low byte: no scaling, no clamping.
  const struct {
    float value;
    int byte;
  } bytes[] = {{12.9f, 12}, {300.0f, 44}, {-1.0f, 255}, {256.0f, 0}, {255.99f, 255}, {-0.5f, 0},
               {-257.0f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : bytes) {
    auto floats = itk::Image<float, 4>::New();
    SetGeometry(floats.GetPointer(), {{1, 1, 1, 3}});
    floats->GetBufferPointer()[0] = c.value;
    floats->GetBufferPointer()[1] = 1.0f;
    floats->GetBufferPointer()[2] = c.value;
    ColourVolume::Pointer truncated = ColourVolumeFromChannels(floats.GetPointer());
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->GetBufferPointer()[0], Rgb(c.byte, 1, c.byte)) << c.value;
  }

  SetGeometry(channels.GetPointer(), {{2, 2, 1, 2}});
  EXPECT_FALSE(ColourVolumeFromChannels(channels.GetPointer()));

  LabelVolume::Pointer planes = LabelVolume::New();
  SetGeometry(planes.GetPointer(), {{3, 2, 3}});
  for (size_t i = 0; i < 18; ++i)
    planes->GetBufferPointer()[i] = static_cast<unsigned char>(i);
  ColourVolume::Pointer slice = ColourSliceFromPlanes(planes);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[2], 1u);
  EXPECT_EQ(slice->GetBufferPointer()[4][0], 4);
  EXPECT_EQ(slice->GetBufferPointer()[4][1], 10);
  EXPECT_EQ(slice->GetBufferPointer()[4][2], 16);
}

TEST_F(ImageFiles, ShortIntegerImportKeepsTheTargetsDirection)
{
  std::string error;
  ASSERT_TRUE(WriteVolumeFile(MakeVolume({{4, 3, 2}}, 0.5f, 1.0f), Path("f.mha"), error));
  ShortVolume::Pointer read = ReadImageFile<ShortVolume>(Path("f.mha"), error);
  ASSERT_TRUE(read);
  ShortVolume::Pointer target = ShortVolume::New();
  ShortVolume::DirectionType flipped;
  flipped.SetIdentity();
  flipped[0][0] = -1;
  target->SetDirection(flipped);
  DeepCopy<ShortVolume>(read, target);
  EXPECT_EQ(target->GetDirection()[0][0], -1.0);
  EXPECT_EQ(target->GetLargestPossibleRegion().GetSize()[0], 4u);
  EXPECT_DOUBLE_EQ(target->GetOrigin()[1], read->GetOrigin()[1]);
  EXPECT_EQ(target->GetBufferPointer()[5], read->GetBufferPointer()[5]);
}

TEST(TimeSeriesNames, FramesAreNumberedWithoutLeadingZeros)
{
  const TimeSeriesNaming plain = SplitTimeSeriesBase("/data/out/image.nii");
  EXPECT_EQ(plain.folder, "/data/out");
  EXPECT_EQ(plain.base, "image");
  EXPECT_EQ(plain.extension, "nii");
  EXPECT_EQ(TimeFrameFileName(plain, 0), "/data/out/image_0.nii");
  EXPECT_EQ(TimeFrameFileName(plain, 10), "/data/out/image_10.nii");
  // Compressed NIfTI keeps both extensions, so every frame is a .nii.gz file.
  const TimeSeriesNaming compressed = SplitTimeSeriesBase("/data/out/scan.nii.gz");
  EXPECT_EQ(compressed.base, "scan");
  EXPECT_EQ(TimeFrameFileName(compressed, 3), "/data/out/scan_3.nii.gz");
  EXPECT_EQ(TimeFrameFileName(SplitTimeSeriesBase("/d/IMAGE.NII"), 1), "/d/IMAGE_1.NII");
  EXPECT_EQ(TimeFrameFileName(SplitTimeSeriesBase("/d/series"), 2), "/d/series_2.");
  // A folder with a '%' is text, never a format.
  EXPECT_EQ(TimeFrameFileName(SplitTimeSeriesBase("/d/100%s/m.nii"), 0), "/d/100%s/m_0.nii");
}

TEST(SlicePictures, NamesAndFixedGreyWindow)
{
  EXPECT_EQ(SliceFileName("/out", 0, ".jpg"), "/out/0000.jpg");
  EXPECT_EQ(SliceFileName("/out", 42, ".tif"), "/out/0042.tif");
  EXPECT_EQ(SliceFileName("/out", 999, ".jpg"), "/out/0999.jpg");
  EXPECT_EQ(SliceFileName("/out", 12345, ".jpg"), "/out/12345.jpg");
  const std::pair<float, int> levels[] = {{-1024, 0}, {-1000, 0}, {-500, 42}, {0, 85},     {500, 127},
                                          {1000, 170}, {1999, 254}, {2000, 255}, {3000, 255}};
  for (const auto& [value, grey] : levels)
    EXPECT_EQ(SliceGreyLevel(value), grey) << value;
  EXPECT_EQ(SliceGreyLevel(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST_F(ImageFiles, SliceSequencesWriteOnePicturePerSlice)
{
  FloatVolume::Pointer grey = MakeVolume({{4, 3, 3}}, -1000, 100);
  std::vector<std::string> written;
  std::vector<unsigned> steps;
  std::string error;
  ASSERT_TRUE(WriteSliceSequence(folder, grey.GetPointer(), [&](unsigned z, unsigned) { steps.push_back(z); },
                                 written, error))
      << error;
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2], Path("0002.jpg"));
  EXPECT_EQ(steps, (std::vector<unsigned>{0, 1, 2}));
  ColourVolume::Pointer back = ReadImageFile<ColourVolume>(Path("0001.jpg"), error);
  ASSERT_TRUE(back) << error;
  EXPECT_NEAR(back->GetSpacing()[0], grey->GetSpacing()[0], 0.01);  // JPEG keeps it as dots per inch

  ColourVolume::Pointer colour = ColourVolume::New();
  SetGeometry(colour.GetPointer(), {{4, 3, 1}});
  colour->FillBuffer(Rgb(10, 20, 30));
  written.clear();
  ASSERT_TRUE(WriteSliceSequence(folder, colour.GetPointer(), nullptr, written, error)) << error;
  ASSERT_EQ(written, (std::vector<std::string>{Path("0000.tif")}));
  ColourVolume::Pointer tif = ReadImageFile<ColourVolume>(written[0], error);
  ASSERT_TRUE(tif);
  EXPECT_EQ(tif->GetBufferPointer()[7][2], 30);

  EXPECT_FALSE(WriteSliceSequence(folder + "/missing", grey.GetPointer(), nullptr, written, error));
  EXPECT_FALSE(error.empty());
}

// A gzipped file whose compressed data are damaged inside, with its end
// intact, is refused too.
TEST_F(ImageFiles, GzippedFilesDamagedInsideAreRefused)
{
  FloatVolume::Pointer volume = MakeVolume({{40, 30, 20}}, 0.0f, 1.0f);
  for (size_t i = 0; i < 40 * 30 * 20; ++i)
    volume->GetBufferPointer()[i] = static_cast<float>((i * 7919) % 1000) / 7.0f;
  for (const char* name : {"damaged.nii.gz", "damaged.nrrd"}) {
    std::string error;
    ASSERT_TRUE(WriteImageFile<FloatVolume>(volume, Path(name), true, error)) << name << ": " << error;
    {
      std::fstream file(Path(name), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(fs::file_size(Path(name)) / 2));
      const char junk[64] = {'\x55', '\x13', '\x77'};
      file.write(junk, sizeof junk);
    }
    error.clear();
    EXPECT_FALSE(ReadImageFile<FloatVolume>(Path(name), error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

// A file cut short is refused, whether its voxels are stored plain or
// compressed (a gzipped NIfTI, a compressed MetaImage, a gzip NRRD).
TEST_F(ImageFiles, FilesCutShortAreRefusedPlainOrCompressed)
{
  // Values that compress poorly enough for a third of the file to end inside the voxels.
  FloatVolume::Pointer volume = MakeVolume({{40, 30, 20}}, 0.0f, 1.0f);
  for (size_t i = 0; i < 40 * 30 * 20; ++i)
    volume->GetBufferPointer()[i] = static_cast<float>((i * 7919) % 1000) / 7.0f;
  struct Case {
    const char* name;
    bool compress;
  };
  for (const Case& c : {Case{"plain.nii", false}, Case{"packed.nii.gz", true}, Case{"plain.mha", false},
                        Case{"packed.mha", true}, Case{"plain.nrrd", false}, Case{"packed.nrrd", true}}) {
    std::string error;
    ASSERT_TRUE(WriteImageFile<FloatVolume>(volume, Path(c.name), c.compress, error)) << c.name << ": " << error;
    FloatVolume::Pointer whole = ReadImageFile<FloatVolume>(Path(c.name), error);
    ASSERT_TRUE(whole) << c.name << ": " << error;
    EXPECT_FLOAT_EQ(whole->GetBufferPointer()[23999], volume->GetBufferPointer()[23999]) << c.name;
    fs::resize_file(Path(c.name), fs::file_size(Path(c.name)) / 3);
    error.clear();
    EXPECT_FALSE(ReadImageFile<FloatVolume>(Path(c.name), error)) << c.name;
    EXPECT_NE(error.find("cut short"), std::string::npos) << c.name << ": " << error;
    if (std::string(c.name) == "packed.nii.gz") {
      // The bytes that remain are counted as voxel bytes, as the header's
      // promise is: what a plain gzip read gives, less the 352-byte header.
      gzFile in = gzopen(Path(c.name).c_str(), "rb");
      ASSERT_NE(in, nullptr);
      long total = 0;
      char chunk[4096];
      for (int got; (got = gzread(in, chunk, sizeof chunk)) > 0;)
        total += got;
      gzclose(in);
      EXPECT_NE(error.find("promises 96000 bytes of voxels, but its compressed data hold only " +
                           std::to_string(total - 352) + " bytes of them."),
                std::string::npos)
          << error;
    }
  }
}

// A MetaImage header may name its voxels' files by a numbered pattern or a
// list. The toolkit's reader loops without end over a pattern whose step is
// not positive, hands the pattern to printf as it stands, and leaves the
// slices of missing or unlisted files as whatever memory held; such headers
// are refused when they are probed, before the toolkit reads any voxel. A
// single data file, a pattern and a list that name one existing file for
// each slice are read, slice by slice in order.
TEST_F(ImageFiles, MetaImageFileListsAndPatternsAreReadOnlyWhenTheyNameEverySlice)
{
  // Three 2 x 2 slices; slice k holds 10 (k + 1) + i at voxel i, and the
  // single file holds the three slices one after the other.
  for (int k = 0; k < 4; ++k) {
    float slice[4];
    for (int i = 0; i < 4; ++i)
      slice[i] = static_cast<float>(10 * (k + 1) + i);
    std::ofstream(Path("s" + std::to_string(k + 1) + ".raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(slice), sizeof slice);
    if (k < 3)
      std::ofstream(Path("whole.raw"), std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(slice), sizeof slice);
  }
  fs::remove(Path("s4.raw"));
  struct Case {
    const char* dataFile;  // with the lines of a list after it
    const char* refusal;   // empty: read
  };
  const Case cases[] = {
      {"whole.raw", ""},
      {"s%d.raw 1 3 1", ""},
      {"s%d.raw", ""},
      {"s%01d.raw 3 1 -1", "does not number one file for each of its 3 slices"},
      {"s%01d.raw 1 3 1", ""},
      // printf would take seconds a name to pad the numbers so.
      {"s%0999999999d.raw 1 3 1", "is not a file name numbered by one whole number of a few digits"},
      {"s%1000d.raw 1 3 1", "is not a file name numbered by one whole number of a few digits"},
      {"LIST\ns1.raw\ns2.raw\ns3.raw", ""},
      {"LIST 2D\ns1.raw\ns2.raw\ns3.raw", ""},
      {"%OC", "is not a file name numbered by one whole number"},
      {"s%s.raw 1 3 1", "is not a file name numbered by one whole number"},
      {"s%d.raw%n 1 3 1", "is not a file name numbered by one whole number"},
      {"s%d.raw 1 3 0", "does not number one file for each of its 3 slices"},
      {"s%d.raw 1 3 -1", "does not number one file for each of its 3 slices"},
      {"s%d.raw 1 2", "does not number one file for each of its 3 slices"},
      {"s%d.raw -2000000000 2000000000 1", "does not number one file for each of its 3 slices"},
      {"s%d.raw 1 4 1", "does not number one file for each of its 3 slices"},
      {"s%d.raw 1.5 3 1", "holds a number that is not whole"},
      {"s%d.raw 2 4 1", "names the voxel file s4.raw, which is missing"},
      {"LIST\ns1.raw", "lists 1 voxel files where its sizes need 3"},
      {"LIST -3\ns1.raw\ns2.raw\ns3.raw", "gives a dimension that is not a whole number of axes"},
      {"LIST\ns1.raw\ns4.raw\ns3.raw", "names the voxel file s4.raw, which is missing"},
  };
  for (const Case& c : cases) {
    const std::string path = Path("pattern.mhd");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "ObjectType = Image\nNDims = 3\nDimSize = 2 2 3\nElementType = MET_FLOAT\nElementDataFile = " << c.dataFile
        << "\n";
    ImageFileInfo info;
    std::string error;
    const ProbeResult probed = ProbeImageFile(path, info, error);
    if (*c.refusal != '\0') {
      EXPECT_EQ(probed, ProbeResult::Failed) << c.dataFile;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.dataFile << ": " << error;
      // Only a header refused at its probe is read: one that is not might
      // keep the toolkit's reader looping.
      if (probed == ProbeResult::Failed) {
        error.clear();
        EXPECT_FALSE(ReadImageFile<FloatVolume>(path, error)) << c.dataFile;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << c.dataFile << ": " << error;
      }
      continue;
    }
    ASSERT_EQ(probed, ProbeResult::Ok) << c.dataFile << ": " << error;
    FloatVolume::Pointer volume = ReadImageFile<FloatVolume>(path, error);
    ASSERT_TRUE(volume) << c.dataFile << ": " << error;
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (FloatVolume::SizeType{{2, 2, 3}})) << c.dataFile;
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(volume->GetBufferPointer()[4 * k + i], static_cast<float>(10 * (k + 1) + i))
            << c.dataFile << " slice " << k << " voxel " << i;
  }
}

// The toolkit's DICOM reader makes room for a value as long as its length
// says (a gigabyte for a few bytes) or ends the process, on a DICOM file cut
// short, also where a meta element of no known VR is read as implicit VR;
// opened as an image, such a file is refused at its probe, whatever
// its name, and a sound one is read.
TEST_F(ImageFiles, ADicomFileCutShortIsRefusedBeforeTheToolkitReadsIt)
{
  fixtures::DicomFileOptions o;
  ASSERT_EQ(fixtures::WriteDicomFile(Path("sound.dcm"), o), "");
  std::ifstream in(Path("sound.dcm"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t pixels = bytes.rfind(std::string("\xe0\x7f\x10\x00OW", 6));
  ASSERT_NE(pixels, std::string::npos);
  std::string lying = bytes;
  const uint32_t gigabyte = 1u << 30;
  std::memcpy(&lying[pixels + 8], &gigabyte, 4);
  // The meta header's first element given no known VR: the parser reads it
  // as implicit VR, "U\\" and two more bytes making a length of 64 MiB.
  ASSERT_EQ(bytes.compare(132, 6, std::string("\x02\x00\x00\x00UL", 6)), 0);
  std::string unknownVR = bytes;
  unknownVR.replace(136, 4, std::string("U\\\x00\x04", 4));
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : {Case{"lying.dcm", lying}, Case{"lying-unnamed", lying},
                        Case{"cut-in-header.dcm", bytes.substr(0, pixels + 6)}, Case{"meta-vr.dcm", unknownVR}}) {
    std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
    ImageFileInfo info;
    std::string error;
    EXPECT_EQ(ProbeImageFile(Path(c.name), info, error), ProbeResult::Failed) << c.name;
    EXPECT_NE(error.find("The DICOM file is cut short"), std::string::npos) << c.name << ": " << error;
  }
  ImageFileInfo info;
  std::string error;
  ASSERT_EQ(ProbeImageFile(Path("sound.dcm"), info, error), ProbeResult::Ok) << error;
  FloatVolume::Pointer volume = ReadImageFile<FloatVolume>(Path("sound.dcm"), error);
  ASSERT_TRUE(volume) << error;
  EXPECT_FLOAT_EQ(volume->GetBufferPointer()[7], fixtures::FixtureVoxel(o, 2, 1, 0));
}

namespace {

// Little-endian fields for the elements written by hand below.
std::string Le16(uint16_t value)
{
  return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}
std::string Le32(uint32_t value)
{
  return Le16(static_cast<uint16_t>(value & 0xffff)) + Le16(static_cast<uint16_t>(value >> 16));
}
std::string TagBytes(uint16_t group, uint16_t element)
{
  return Le16(group) + Le16(element);
}

// A file the fuzzer found, as it was: no meta elements after "DICM", six
// elements of explicit VR, then an element (2000,0e00) whose VR bytes,
// "\0U", are no VR. Its length is "I\x08" (2121 bytes, more than the file
// holds) read after them, or "\0UI\x08" (138,974,464 bytes) read as
// implicit VR after the tag.
std::string FuzzedFileClaiming139MB()
{
  std::string bytes(50, '\0');
  bytes += "RIGIN 0 0 0\nPOINT_DATA";
  bytes += std::string(56, '\0');
  bytes += "DICM";
  bytes += std::string("\x08\x00\x60\x00" "CS\x02\x00\xa7T", 10);
  bytes += std::string("\x20\x00\x0d\x00" "UI\x06\x00" "1.2.3\x00", 14);
  bytes += std::string("\x20\x00\x0e\x00" "UI\x08\x00" "1.2.3.5\x00", 16);
  bytes += std::string("\x28\x00\x02\x00" "US\x02\x00\x01\x00", 10);
  bytes += std::string("\x28\x00\x04\x00" "CS\x0c\x00" "MONOCHROME2 ", 20);
  bytes += std::string("\x28\x00\x10\x20" "US\x02\x00" ".3", 10);
  bytes += std::string("\x00\x20\x00\x0e\x00" "UI\x08\x00" "1.2.3.5\x00", 17);
  bytes += std::string("\x28\x00\x02\x00" "US\x02\x00\x01\x00", 10);
  bytes += std::string("\x28\x00\x04\x00" "CS\x0c\x00" "MONOCHROME2 (", 21);
  bytes += std::string(128, '\x81');
  bytes += std::string("\x00\x00\xe0\x7f\x10\x00" "OW\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00", 18);
  return bytes;
}

}  // namespace

// The toolkit's parser reads a data set of explicit VR again when one of its
// elements has no known VR: first with that element's length in the 2 bytes
// after the VR, then, if that fails, in the 4 bytes after the tag, making
// room for what such a length says (139 MB for a 406-byte file). Files whose
// lengths, read as the parser reads them, claim more than is left are
// refused at the probe with the program's message and without that room;
// whole files, and one whose odd element the parser's second reading takes,
// are not called cut short.
TEST_F(ImageFiles, ALengthClaimedPastTheEndIsRefusedAsTheToolkitWouldReadIt)
{
  const uint32_t claim = 138974464;  // "\0UI\x08" read as a 4-byte length
  fixtures::DicomFileOptions explicitVR, implicitVR;
  implicitVR.syntax = EXS_LittleEndianImplicit;
  ASSERT_EQ(fixtures::WriteDicomFile(Path("explicit.dcm"), explicitVR), "");
  ASSERT_EQ(fixtures::WriteDicomFile(Path("implicit.dcm"), implicitVR), "");
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string explicitBytes = bytesOf(Path("explicit.dcm")), implicitBytes = bytesOf(Path("implicit.dcm"));
  // Elements put just before the pixel data, whose value (40 bytes) is
  // what the file holds after them.
  auto beforePixels = [](std::string bytes, const std::string& elements) {
    const size_t at = bytes.rfind(TagBytes(0x7fe0, 0x0010));
    EXPECT_NE(at, std::string::npos);
    return bytes.insert(at, elements);
  };
  const std::string item = TagBytes(0xfffe, 0xe000) + Le32(0xffffffffu);
  const std::string unknownVR = TagBytes(0x0009, 0x1010) + std::string("\0U", 2);
  struct Case {
    const char* name;
    std::string bytes;
    bool cutShort;
  };
  const Case cases[] = {
      {"explicit VR, no known VR, both lengths past the end", beforePixels(explicitBytes, unknownVR + "I\x08"), true},
      {"explicit VR, no known VR, its 2-byte length held",
       beforePixels(explicitBytes, unknownVR + "I\x08" + std::string(0x0849, 'v')), false},
      {"explicit VR, no known VR read as a sequence of undefined length holding 139 MB",
       beforePixels(explicitBytes, TagBytes(0x0009, 0x1010) + Le32(0xffffffffu) + item + TagBytes(0x0009, 0x1011) +
                                       Le32(claim)),
       true},
      {"explicit VR, 139 MB in an item of a sequence of undefined length",
       beforePixels(explicitBytes, TagBytes(0x0009, 0x1010) + "SQ" + Le16(0) + Le32(0xffffffffu) + item +
                                       TagBytes(0x0009, 0x1011) + "OB" + Le16(0) + Le32(claim)),
       true},
      {"implicit VR, a private value of 139 MB", beforePixels(implicitBytes, TagBytes(0x0009, 0x1010) + Le32(claim)),
       true},
      {"implicit VR, 139 MB in an item of a sequence of undefined length",
       beforePixels(implicitBytes,
                    TagBytes(0x0009, 0x1010) + Le32(0xffffffffu) + item + TagBytes(0x0009, 0x1011) + Le32(claim)),
       true},
      {"the fuzzer's file", FuzzedFileClaiming139MB(), true},
      {"whole, explicit VR", explicitBytes, false},
      {"whole, implicit VR", implicitBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("case.dcm");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(DicomFileCutShort(path, true), c.cutShort);
    ImageFileInfo info;
    std::string error;
    process_memory::ResetPeak();
    const long long before = process_memory::Resident("VmRSS");
    const ProbeResult probed = ProbeImageFileHere(path, info, error);
    EXPECT_LT(process_memory::Resident("VmHWM") - before, 64ll << 20);
    if (c.cutShort) {
      EXPECT_EQ(probed, ProbeResult::Failed);
      EXPECT_NE(error.find("The DICOM file is cut short"), std::string::npos) << error;
    } else {
      EXPECT_EQ(probed, ProbeResult::Ok) << error;
    }
  }
  // The odd files the program opens are not cut short either.
  for (const fixtures::OddDicomFile& file : fixtures::WriteOddDicomFiles(folder))
    if (file.outcome == fixtures::DicomFileOutcome::Opens)
      EXPECT_FALSE(DicomFileCutShort(file.path, true)) << file.name;
}

namespace {

// A gzipped NIfTI-1 file of a few kilobytes whose header declares x * y * z
// voxels of 8 bits: the header and 4 KiB of zeros, where a file of that
// size would hold its voxels.
void WriteSmallNiftiDeclaring(const std::string& path, int16_t x, int16_t y, int16_t z)
{
  unsigned char header[352] = {};
  auto put = [&](size_t at, const void* value, size_t size) { std::memcpy(header + at, value, size); };
  const int32_t headerSize = 348;
  put(0, &headerSize, 4);
  const int16_t dims[4] = {3, x, y, z};
  put(40, dims, sizeof dims);
  const int16_t type = 2, bits = 8;  // unsigned char
  put(70, &type, 2);
  put(72, &bits, 2);
  const float spacing[4] = {1, 1, 1, 1};
  put(76, spacing, sizeof spacing);
  const float offset = 352;
  put(108, &offset, 4);
  put(344, "n+1", 4);
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, header, sizeof header);
  const std::vector<char> zeros(4096, 0);
  gzwrite(out, zeros.data(), static_cast<unsigned>(zeros.size()));
  gzclose(out);
}

}  // namespace

// A small compressed file that declares a huge volume is refused before
// any room is made for it, in the reader and here: a volume larger than the
// machine's memory by both sizes, one that fits by what its compressed data
// can hold at most. Neither process takes more than a few megabytes.
TEST_F(ImageFiles, SmallCompressedFilesDeclaringHugeVolumesAreRefusedBeforeAnyRoomIsMade)
{
  struct Case {
    const char* name;
    int16_t x, y, z;
    const char* pattern;
  };
  // 2^42 voxels read as 4-byte floats are 16 TiB; 2^26 voxels hold 64 MiB,
  // which 4 KiB of deflated data cannot (at most 1032 bytes a byte).
  const Case cases[] = {
      {"huge.nii.gz", 16384, 16384, 16384,
       "The image is too large for this machine's memory: it needs 16\\.0 TiB and [0-9.]+ (KiB|MiB|GiB|TiB) are "
       "available"},
      {"large.nii.gz", 1024, 1024, 64,
       "The file is cut short: its header promises 67108864 bytes of voxels, but its [0-9]+ bytes of compressed data "
       "can hold at most [0-9]+ bytes\\."},
  };
  for (const Case& c : cases) {
    WriteSmallNiftiDeclaring(Path(c.name), c.x, c.y, c.z);
    ASSERT_LT(fs::file_size(Path(c.name)), 8192u);
    // The reader started, with the toolkit's NIfTI reader loaded: its header.
    ImageFileInfo info;
    std::string header;
    ProbeImageFile(Path(c.name), info, header);
    const long reader = ReaderProcessId();
    ASSERT_GT(reader, 0);
    process_memory::ResetPeak(reader);
    process_memory::ResetPeak();
    const long long readerBefore = process_memory::Resident("VmRSS", reader);
    const long long hereBefore = process_memory::Resident("VmRSS");
    std::string error;
    EXPECT_FALSE(ReadImageFile<FloatVolume>(Path(c.name), error)) << c.name;
    EXPECT_TRUE(std::regex_search(error, std::regex(c.pattern))) << c.name << ": " << error;
    ASSERT_EQ(ReaderProcessId(), reader) << c.name << ": the reader died";
    const long long readerGrew = process_memory::Resident("VmHWM", reader) - readerBefore;
    const long long hereGrew = process_memory::Resident("VmHWM") - hereBefore;
    EXPECT_LT(readerGrew, 16ll << 20) << c.name;
    EXPECT_LT(hereGrew, 16ll << 20) << c.name;
    // Were memory to run out all the same, the reader would go first.
    int score = 0;
    std::ifstream("/proc/" + std::to_string(reader) + "/oom_score_adj") >> score;
    EXPECT_EQ(score, 1000);
  }
}

namespace {

// A NIfTI-1 file of 6 x 5 x 4 16-bit voxels v(i) = 3i - 50, scaled by 2 and
// offset by 10, with spacing 0.5, 1.5, 2.5, written by hand in either byte
// order, plain or gzipped. `storedVoxels` of them are written (fewer: the
// file is cut short); `change` alters the header before it is written.
constexpr int kNiftiVoxels = 6 * 5 * 4;

void WriteHandMadeNifti(const std::string& path, bool bigEndian, int storedVoxels,
                        const std::function<void(unsigned char*, const std::function<void(size_t, const void*, size_t)>&)>&
                            change = {})
{
  unsigned char file[352 + 2 * kNiftiVoxels] = {};
  // A field in the file's byte order.
  const auto put = [&](size_t at, const void* value, size_t size) {
    std::memcpy(file + at, value, size);
    if (bigEndian)
      std::reverse(file + at, file + at + size);
  };
  const int32_t headerSize = 348;
  put(0, &headerSize, 4);
  const int16_t dims[4] = {3, 6, 5, 4};
  for (size_t d = 0; d < 4; ++d)
    put(40 + 2 * d, &dims[d], 2);
  const int16_t type = 4, bits = 16;  // signed 16-bit
  put(70, &type, 2);
  put(72, &bits, 2);
  const float pixdim[4] = {1, 0.5f, 1.5f, 2.5f};
  for (size_t d = 0; d < 4; ++d)
    put(76 + 4 * d, &pixdim[d], 4);
  const float offset = 352, slope = 2, intercept = 10;
  put(108, &offset, 4);
  put(112, &slope, 4);
  put(116, &intercept, 4);
  std::memcpy(file + 344, "n+1", 4);
  for (int i = 0; i < kNiftiVoxels; ++i) {
    const int16_t v = static_cast<int16_t>(3 * i - 50);
    put(352 + 2 * static_cast<size_t>(i), &v, 2);
  }
  if (change)
    change(file, put);
  const size_t bytes = 352 + 2 * static_cast<size_t>(storedVoxels);
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, file, static_cast<unsigned>(bytes));
    gzclose(out);
  } else {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(bytes));
  }
}

}  // namespace

// The program's own look at a NIfTI header (its voxel type, its geometry and
// how many bytes of voxels it promises) reads either byte order, of a plain
// or a gzipped file, as the toolkit's reader does.
TEST_F(ImageFiles, NiftiHeadersOfEitherByteOrderAreCheckedAlike)
{
  for (const bool bigEndian : {false, true}) {
    for (const char* name : {"hand.nii", "hand.nii.gz"}) {
      const std::string what = std::string(name) + (bigEndian ? ", big-endian" : ", little-endian");
      const std::string path = Path(name);
      std::string error;

      WriteHandMadeNifti(path, bigEndian, kNiftiVoxels);
      FloatVolume::Pointer read = ReadImageFile<FloatVolume>(path, error);
      ASSERT_TRUE(read) << what << ": " << error;
      ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), size_t(kNiftiVoxels)) << what;
      for (int i = 0; i < kNiftiVoxels; ++i)
        ASSERT_EQ(read->GetBufferPointer()[i], 2.0f * static_cast<float>(3 * i - 50) + 10.0f) << what << " voxel " << i;
      EXPECT_DOUBLE_EQ(read->GetSpacing()[0], 0.5) << what;
      EXPECT_DOUBLE_EQ(read->GetSpacing()[2], 2.5) << what;

      // The file stores 2 bytes a voxel though the toolkit gives floats: the
      // promise is counted from the header's own bits per voxel.
      WriteHandMadeNifti(path, bigEndian, kNiftiVoxels / 2);
      error.clear();
      EXPECT_FALSE(ReadImageFile<FloatVolume>(path, error)) << what;
      EXPECT_NE(error.find("cut short: its header promises 240 bytes of voxels"), std::string::npos)
          << what << ": " << error;

      struct Damage {
        const char* says;
        std::function<void(unsigned char*, const std::function<void(size_t, const void*, size_t)>&)> change;
      };
      const Damage damages[] = {
          {"spacing or orientation that is not a finite number",
           [](unsigned char*, const std::function<void(size_t, const void*, size_t)>& put) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             put(80, &nan, 4);
           }},
          {"voxel type and bits per voxel disagree",
           [](unsigned char*, const std::function<void(size_t, const void*, size_t)>& put) {
             const int16_t bits = 8;
             put(72, &bits, 2);
           }},
      };
      for (const Damage& d : damages) {
        WriteHandMadeNifti(path, bigEndian, kNiftiVoxels, d.change);
        error.clear();
        EXPECT_FALSE(ReadersCanTake(path, error)) << what;
        EXPECT_NE(error.find(d.says), std::string::npos) << what << ": " << error;
      }
    }
  }
}

namespace {

// The bytes the reader process has read from files so far (its rchar).
long long ReaderBytesRead()
{
  std::ifstream io("/proc/" + std::to_string(ReaderProcessId()) + "/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:")
      return value;
  return -1;
}

// Values of no pattern a compressor could use: the file is about as large
// as its voxels.
std::uint32_t NextNoise(std::uint32_t& state)
{
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

template <typename TImage>
typename TImage::Pointer PlainToolkitRead(const std::string& path)
{
  RegisterImageAndTransformIOFactories();
  auto reader = itk::ImageFileReader<TImage>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

}  // namespace

// A file opened as File > Open opens it (its header probed, then read) is
// read from disk no more than once by the toolkit and once by the checks
// that must see all of it: a gzipped volume, 32-bit or 16-bit, is inflated
// once, and gives every voxel and the geometry of the toolkit's plain read.
TEST_F(ImageFiles, AGzippedVolumeIsInflatedOnceAndGivesTheToolkitsPlainRead)
{
  ASSERT_TRUE(StartReader());
  std::uint32_t state = 7;
  auto floats = MakeVolume({{96, 80, 40}}, 0.0f, 0.0f);
  for (size_t i = 0; i < 96 * 80 * 40; ++i)
    floats->GetBufferPointer()[i] = static_cast<float>(NextNoise(state)) / 4096.0f - 1000.0f;
  FloatVolume::DirectionType turned;
  turned.Fill(0);
  turned[0][1] = 1;
  turned[1][0] = -1;
  turned[2][2] = 1;
  floats->SetDirection(turned);
  std::string error;
  ASSERT_TRUE(WriteImageFile<FloatVolume>(floats, Path("noise.nii.gz"), true, error)) << error;
  auto shorts = ShortVolume::New();
  SetGeometry(shorts.GetPointer(), {{96, 80, 40}});
  shorts->SetDirection(turned);
  for (size_t i = 0; i < 96 * 80 * 40; ++i)
    shorts->GetBufferPointer()[i] = static_cast<short>(NextNoise(state) & 0xFFFF);
  auto writer = itk::ImageFileWriter<ShortVolume>::New();
  writer->SetInput(shorts);
  writer->SetFileName(Path("noise16.nii.gz"));
  writer->UseCompressionOn();
  writer->Update();

  for (const char* name : {"noise.nii.gz", "noise16.nii.gz"}) {
    const std::string path = Path(name);
    const auto size = static_cast<long long>(fs::file_size(path));
    ImageFileInfo info;
    ASSERT_EQ(ProbeImageFile(path, info, error), ProbeResult::Ok) << name << ": " << error;
    const long long before = ReaderBytesRead();
    FloatVolume::Pointer read = ReadImageFile<FloatVolume>(path, error);
    const long long taken = ReaderBytesRead() - before;
    ASSERT_TRUE(read) << name << ": " << error;
    EXPECT_GE(taken, size - 4096) << name;
    EXPECT_LT(taken, size + size / 2) << name << ": the file was read " << double(taken) / double(size) << " times";

    FloatVolume::Pointer plain = PlainToolkitRead<FloatVolume>(path);
    ASSERT_EQ(read->GetBufferedRegion(), plain->GetBufferedRegion()) << name;
    EXPECT_EQ(read->GetSpacing(), plain->GetSpacing()) << name;
    EXPECT_EQ(read->GetOrigin(), plain->GetOrigin()) << name;
    EXPECT_EQ(read->GetDirection(), plain->GetDirection()) << name;
    EXPECT_EQ(std::memcmp(read->GetBufferPointer(), plain->GetBufferPointer(), 96 * 80 * 40 * sizeof(float)), 0)
        << name;
  }
}

// A picture is decoded once by the check that the toolkit's reader could
// take it and once by the toolkit itself, however often the opener asks what
// the file holds; a file changed after it was looked at is looked at again.
TEST_F(ImageFiles, APictureIsDecodedOnceByItsCheckAndOnceByItsReadUnlessItChanged)
{
  ASSERT_TRUE(StartReader());
  using Picture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
  auto picture = Picture::New();
  Picture::SizeType size;
  size[0] = 400;
  size[1] = 300;
  picture->SetRegions(Picture::RegionType(size));
  picture->Allocate();
  std::uint32_t state = 11;
  for (size_t i = 0; i < 400 * 300; ++i) {
    const std::uint32_t v = NextNoise(state);
    picture->GetBufferPointer()[i] = Rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  }
  auto writer = itk::ImageFileWriter<Picture>::New();
  writer->SetInput(picture);
  writer->SetFileName(Path("noise.png"));
  writer->Update();
  const std::string path = Path("noise.png");
  const auto bytes = static_cast<long long>(fs::file_size(path));
  // A file just written is looked at afresh by every request; one at rest is not.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // The colour opener asks twice what the file holds, then reads it.
  const long long before = ReaderBytesRead();
  ImageFileInfo info;
  std::string error;
  ASSERT_EQ(ProbeImageFile(path, info, error), ProbeResult::Ok) << error;
  ASSERT_EQ(ProbeImageFile(path, info, error), ProbeResult::Ok) << error;
  EXPECT_EQ(info.pixel, PixelKind::RGB);
  ColourVolume::Pointer read = ReadImageFile<ColourVolume>(path, error);
  const long long taken = ReaderBytesRead() - before;
  ASSERT_TRUE(read) << error;
  EXPECT_GE(taken, 2 * bytes - 4096);
  EXPECT_LT(taken, 2 * bytes + bytes / 2) << "the file was read " << double(taken) / double(bytes) << " times";
  for (size_t i : {size_t(0), size_t(401), size_t(119999)})
    EXPECT_EQ(read->GetBufferPointer()[i], picture->GetBufferPointer()[i]) << i;

  // Replaced by a damaged picture after the probe: the read checks it again.
  std::ifstream in(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(ProbeImageFile(path, info, error), ProbeResult::Ok) << error;
  std::ofstream(Path("cut.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  fs::rename(Path("cut.png"), path);
  error.clear();
  EXPECT_FALSE(ReadImageFile<ColourVolume>(path, error));
  EXPECT_NE(error.find("The PNG file is damaged"), std::string::npos) << error;
}

// The gauge of a read counts the bytes of the file that holds the voxels:
// for a header that names another file, that file, found as the toolkit
// finds it; none where the voxels lie in the file itself or in many files.
TEST_F(ImageFiles, TheVoxelFileBesideAHeaderIsTheOneItsReaderReads)
{
  for (const char* name : {"pair.hdr", "pair.img", "zipped.hdr", "zipped.img.gz", "data.raw", "one.nii"})
    std::ofstream(Path(name)) << "x";
  std::ofstream(Path("apart.mhd")) << "ObjectType = Image\nNDims = 1\nDimSize = 1\nElementType = MET_UCHAR\n"
                                      "ElementDataFile = data.raw\n";
  std::ofstream(Path("inside.mha")) << "ObjectType = Image\nNDims = 1\nDimSize = 1\nElementType = MET_UCHAR\n"
                                       "ElementDataFile = LOCAL\nx";
  std::ofstream(Path("slices.mhd")) << "ObjectType = Image\nNDims = 3\nDimSize = 1 1 2\nElementType = MET_UCHAR\n"
                                       "ElementDataFile = s%d.raw 1 2 1\n";
  const std::pair<const char*, std::string> cases[] = {
      {"pair.hdr", Path("pair.img")},  {"zipped.hdr", Path("zipped.img.gz")}, {"apart.mhd", Path("data.raw")},
      {"inside.mha", ""},              {"slices.mhd", ""},                     {"one.nii", ""},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(VoxelFileBeside(Path(name)), expected) << name;
}

namespace {

// Writes `values` (cycled) as a 5 x 4 x 3 volume of TPixel to `path`.
template <typename TPixel>
void WriteScan(const std::string& path, const std::vector<double>& values)
{
  using Scan = itk::Image<TPixel, 3>;
  auto scan = Scan::New();
  SetGeometry(scan.GetPointer(), {{5, 4, 3}});
  for (size_t i = 0; i < 60; ++i)
    scan->GetBufferPointer()[i] = static_cast<TPixel>(values[i % values.size()]);
  auto writer = itk::ImageFileWriter<Scan>::New();
  writer->SetInput(scan);
  writer->SetFileName(path);
  writer->SetUseCompression(Extension(path) == "gz");
  writer->Update();
}

}  // namespace

// A second scan of 8- or 16-bit integers is held as its file stores them;
// any other, and a NIfTI file whose header scales its integers, as floats.
TEST_F(ImageFiles, SecondScansOfEightOrSixteenBitsKeepTheirStoredType)
{
  enum Held { Floats, Unsigned8, Signed8, Unsigned16, Signed16 };
  const std::vector<double> unsignedValues{0, 1, 17, 200, 255}, signedValues{-128, -3, 0, 5, 127};
  const std::vector<double> wide{0, 65535, 1234}, shortValues{-32768, -1, 0, 32767};
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    Held held;
    const std::vector<double>* values;
    float slope, intercept;  // 0 slope: none written
  } cases[] = {
      {"u8.nii", [&](const std::string& p) { WriteScan<unsigned char>(p, unsignedValues); }, Unsigned8, &unsignedValues, 0, 0},
      {"s8.mha", [&](const std::string& p) { WriteScan<signed char>(p, signedValues); }, Signed8, &signedValues, 0, 0},
      {"u16.nrrd", [&](const std::string& p) { WriteScan<unsigned short>(p, wide); }, Unsigned16, &wide, 0, 0},
      {"s16.nii.gz", [&](const std::string& p) { WriteScan<short>(p, shortValues); }, Signed16, &shortValues, 0, 0},
      {"s32.mha", [&](const std::string& p) { WriteScan<int>(p, shortValues); }, Floats, &shortValues, 0, 0},
      {"f32.nii", [&](const std::string& p) { WriteScan<float>(p, signedValues); }, Floats, &signedValues, 0, 0},
      {"scaled.nii", [&](const std::string& p) { WriteScan<short>(p, shortValues); }, Floats, &shortValues, 0.5f, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    c.write(path);
    if (c.slope != 0) {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(112);
      file.write(reinterpret_cast<const char*>(&c.slope), 4);
      file.write(reinterpret_cast<const char*>(&c.intercept), 4);
    }
    std::string error;
    const SecondScan scan = ReadSecondScan(path, error);
    ASSERT_TRUE(scan) << error;
    const Held held = scan.Visit([](const auto* image) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(image)>>;
      return std::is_same_v<T, SecondScan::Unsigned8>    ? Unsigned8
             : std::is_same_v<T, SecondScan::Signed8>    ? Signed8
             : std::is_same_v<T, SecondScan::Unsigned16> ? Unsigned16
             : std::is_same_v<T, SecondScan::Signed16>   ? Signed16
                                                         : Floats;
    });
    EXPECT_EQ(held, c.held);
    const size_t bytes[] = {4, 1, 1, 2, 2};
    EXPECT_EQ(scan.Bytes(), 60 * bytes[held]);
    const double slope = c.slope != 0 ? c.slope : 1.0, intercept = c.slope != 0 ? c.intercept : 0.0;
    scan.Visit([&](const auto* image) {
      for (size_t i = 0; i < 60; ++i)
        ASSERT_DOUBLE_EQ(static_cast<double>(image->GetBufferPointer()[i]),
                         slope * (*c.values)[i % c.values->size()] + intercept)
            << "voxel " << i;
    });
  }
}
