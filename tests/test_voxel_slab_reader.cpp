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
#include <itkImageIOFactory.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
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

bool GzippedName(const std::string& path)
{
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

// Written by the toolkit, compressed where asked (and always for a ".gz" name).
template <typename TPixel>
void WriteFileVolume(const std::string& path, const Matrix& direction, double fraction = 0, bool compressed = false)
{
  using Image = itk::Image<TPixel, 3>;
  auto writer = itk::ImageFileWriter<Image>::New();
  writer->SetFileName(path);
  writer->SetInput(MakeFileVolume<TPixel>(direction, fraction));
  writer->SetUseCompression(compressed || GzippedName(path));
  writer->Update();
}

// The toolkit's reader of `path` with the file's header read.
itk::ImageIOBase::Pointer HeaderOf(const std::string& path)
{
  itk::ImageIOBase::Pointer io = itk::ImageIOFactory::CreateImageIO(path.c_str(), itk::IOFileModeEnum::ReadMode);
  if (io) {
    io->SetFileName(path);
    io->ReadImageInformation();
  }
  return io;
}

// Whether the file's voxels go the slab road, as the reader decides it.
bool ReadableInSlabs(const std::string& path)
{
  ImageFileInfo info;
  std::string error;
  const itk::ImageIOBase::Pointer io = HeaderOf(path);
  return io && ProbeImageFileHere(path, info, error) == ProbeResult::Ok && VoxelsReadableInSlabs(path, info, *io);
}

std::string FileText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A plain MetaImage or NRRD file the toolkit wrote (voxels after the header)
// stored again most significant byte first, as another machine writes it:
// the header's byte order field says so and every value's bytes are reversed.
void StoreBigEndian(const std::string& path, const char* littleField, const char* bigField, unsigned bytes)
{
  std::string text = FileText(path);
  const size_t field = text.find(littleField);
  ASSERT_NE(field, std::string::npos) << text.substr(0, 400);
  text.replace(field, std::strlen(littleField), bigField);
  // The voxels of the 5 x 4 x 7 volume are the file's last bytes.
  const size_t count = 5 * 4 * 7;
  for (size_t at = text.size() - count * bytes; at < text.size(); at += bytes)
    std::reverse(text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(at + bytes));
  WriteText(path, text);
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
  bool compressed = false;
  // How the file is changed after the toolkit wrote it: "big", stored most
  // significant byte first; "analyze", a NIfTI pair's header made an
  // Analyze one; "gzip-img", a pair's image file gzipped; empty, not at all.
  const char* stored = "";
};

// A plain NIfTI file the toolkit wrote stored again most significant byte
// first: every number of its header and every voxel with its bytes reversed.
void StoreNiftiBigEndian(const std::string& path, unsigned bytes)
{
  std::string text = FileText(path);
  ASSERT_GE(text.size(), 352u);
  auto reverse = [&](size_t at, size_t width) {
    std::reverse(text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(at + width));
  };
  // sizeof_hdr; dim, intent, datatype .. pixdim, vox_offset .. toffset,
  // glmax, glmin; qform and sform codes, quatern_b .. srow_z.
  reverse(0, 4);
  for (size_t at = 40; at < 56; at += 2)
    reverse(at, 2);
  for (size_t at = 56; at < 68; at += 4)
    reverse(at, 4);
  for (size_t at = 68; at < 76; at += 2)
    reverse(at, 2);
  for (size_t at = 76; at < 120; at += 4)
    reverse(at, 4);
  reverse(120, 2);
  for (size_t at = 124; at < 148; at += 4)
    reverse(at, 4);
  reverse(252, 2);
  reverse(254, 2);
  for (size_t at = 256; at < 328; at += 4)
    reverse(at, 4);
  for (size_t at = 352; at + bytes <= text.size(); at += bytes)
    reverse(at, bytes);
  WriteText(path, text);
}

// The file of `c` written at `path` by the toolkit, changed as the case says.
template <typename TPixel>
void WriteCaseFile(const OpenCase& c, const std::string& path, double fraction)
{
  WriteFileVolume<TPixel>(path, *c.direction, fraction, c.compressed);
  const std::string stored = c.stored;
  if (stored == "big" && path.find(".nii") != std::string::npos) {
    StoreNiftiBigEndian(path, sizeof(TPixel));
  } else if (stored == "big") {
    const bool meta = path.find(".mha") != std::string::npos;
    StoreBigEndian(path, meta ? "BinaryDataByteOrderMSB = False" : "endian: little",
                   meta ? "BinaryDataByteOrderMSB = True" : "endian: big", sizeof(TPixel));
  } else if (stored == "gzip-img") {
    const std::string image = path.substr(0, path.size() - 4) + ".img";
    const std::string voxels = FileText(image);
    gzFile out = gzopen((image + ".gz").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, voxels.data(), static_cast<unsigned>(voxels.size())), static_cast<int>(voxels.size()));
    gzclose(out);
    fs::remove(image);
  } else if (stored == "analyze") {
    std::fstream header(path, std::ios::in | std::ios::out | std::ios::binary);
    header.seekp(344);
    header.write("\0\0\0\0", 4);
  }
}

// Writes the case's file and gives what it holds: the toolkit's reading of
// its geometry, with the values written, each as the toolkit converts it.
template <typename TPixel>
FloatVolume::Pointer WriteAndExpect(const OpenCase& c, const std::string& path, double fraction)
{
  WriteCaseFile<TPixel>(c, path, fraction);
  FloatVolume::Pointer expected = PlainRead(path);
  const auto written = MakeFileVolume<TPixel>(*c.direction, fraction);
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
    return WriteAndExpect<std::uint16_t>(c, path, 0);
  if (pixel == "s16")
    return WriteAndExpect<std::int16_t>(c, path, 0);
  if (pixel == "u8")
    return WriteAndExpect<std::uint8_t>(c, path, 0);
  if (pixel == "f64")
    return WriteAndExpect<double>(c, path, 0.25);
  return WriteAndExpect<float>(c, path, 0.375);
}

// The same grid, field by field.
void ExpectSameGrid(const SourceGrid& expected, const SourceGrid& actual)
{
  EXPECT_EQ(actual.valid, expected.valid);
  EXPECT_EQ(actual.plan.identity, expected.plan.identity);
  EXPECT_EQ(actual.plan.order, expected.plan.order);
  EXPECT_EQ(actual.plan.flip, expected.plan.flip);
  EXPECT_EQ(actual.dimension, expected.dimension);
  EXPECT_EQ(actual.size, expected.size);
  EXPECT_EQ(actual.correctedSize, expected.correctedSize);
  EXPECT_EQ(actual.spacing, expected.spacing);
  EXPECT_EQ(actual.origin, expected.origin);
  EXPECT_EQ(actual.correctedSpacing, expected.correctedSpacing);
  EXPECT_EQ(actual.correctedOrigin, expected.correctedOrigin);
  EXPECT_EQ(actual.direction, expected.direction);
}

// Index x runs along x turned 20 degrees about z and tilted 10 degrees about
// x, mirrored in x and y as RAS is: no exchange and mirroring of axes alone.
Matrix Oblique()
{
  const double c = std::cos(20 * M_PI / 180), s = std::sin(20 * M_PI / 180);
  const double ct = std::cos(10 * M_PI / 180), st = std::sin(10 * M_PI / 180);
  return Rows({{{-c, s, 0}, {-ct * s, -ct * c, -st}, {-st * s, -st * c, ct}}});
}
const Matrix kOblique = Oblique();

}  // namespace

// The open of the main window: files whose voxels lie as binary values go
// slab by slab through the reader; others through the toolkit and are turned
// after.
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

// Every format whose voxels lie as binary values at a place its header
// gives goes slab by slab, plain and compressed, in either byte order: the
// NIfTI file and pair, the Analyze pair, the MetaImage file with its voxels
// within or beside it, the NRRD file with its voxels attached or detached,
// the legacy VTK file (most significant byte first, with no direction).
// Each open gives exactly what the whole read gives (the toolkit's read of
// the file turned after it): the same voxels, grid, and facts for the save;
// the voxels are those written, each where the toolkit's plain read puts it,
// and the file's grid gives the plain read back.
TEST_F(VoxelSlabReader, EveryRawFormatOpensInSlabsAsTheWholeReadOpensIt)
{
  const OpenCase cases[] = {
      {"ras.nii", &kRas, "u16"},
      {"oblique.nii.gz", &kOblique, "s16"},
      {"big.nii", &kLas, "f32", false, "big"},
      {"las.hdr", &kLas, "u8"},
      {"gzipped.hdr", &kRas, "u16", false, "gzip-img"},
      {"analyze.hdr", &kRas, "s16", false, "analyze"},
      {"ras.mha", &kRas, "u16"},
      {"las.mha", &kLas, "s16", true},
      {"oblique.mha", &kOblique, "f32", true},
      {"turned.mha", &kTurned, "u16"},
      {"ras.mhd", &kRas, "f64"},
      {"las.mhd", &kLas, "u16", true},
      {"big.mha", &kRas, "s16", false, "big"},
      {"ras.nrrd", &kRas, "u16"},
      {"las.nrrd", &kLas, "s16", true},
      {"oblique.nrrd", &kOblique, "f64"},
      {"turned.nrrd", &kTurned, "u8", true},
      {"ras.nhdr", &kRas, "u16"},
      {"las.nhdr", &kLas, "f32", true},
      {"big.nrrd", &kLas, "u16", false, "big"},
      {"ras.vtk", &kRas, "s16"},
      {"las.vtk", &kLas, "f32"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    const FloatVolume::Pointer plain = WriteCase(c, path);
    EXPECT_TRUE(ReadableInSlabs(path));
    std::string error;
    SourceGrid grid;
    SourceFacts facts;
    const FloatVolume::Pointer shown = ReadVolumeOnIdentity(path, error, grid, &facts);
    ASSERT_TRUE(shown) << error;
    SourceFacts wholeFacts;
    FloatVolume::Pointer whole = ReadImageFile<FloatVolume>(path, error, &wholeFacts);
    ASSERT_TRUE(whole) << error;
    const SourceGrid wholeGrid = SourceGridOf<3>(whole.GetPointer());
    whole = OrientToIdentity<FloatVolume>(std::move(whole));
    ExpectSameImage(whole, shown);
    ExpectSameGrid(wholeGrid, grid);
    EXPECT_EQ(facts.type, wholeFacts.type);
    EXPECT_EQ(facts.nifti, wholeFacts.nifti);
    EXPECT_EQ(facts.qformCode, wholeFacts.qformCode);
    EXPECT_EQ(facts.sformCode, wholeFacts.sformCode);
    EXPECT_EQ(facts.units, wholeFacts.units);
    EXPECT_EQ(facts.note, wholeFacts.note);
    if (c.direction != &kOblique)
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
    // Plain and gzipped NIfTI voxels, zlib MetaImage and gzip NRRD ones.
    for (const char* name : {"v.nii", "v.nii.gz", "v.mha", "v.nrrd"}) {
      const std::string path = Path(name);
      WriteFileVolume<std::uint16_t>(path, *p.direction, 0, path.find(".nii") == std::string::npos);
      ImageFileInfo info;
      std::string error;
      ASSERT_EQ(ProbeImageFileHere(path, info, error), ProbeResult::Ok) << error;
      VoxelStore store;
      ASSERT_TRUE(VoxelsReadableInSlabs(path, info, *HeaderOf(path), &store)) << name;
      OrientationPlan plan;
      plan.identity = false;
      plan.order = p.order;
      plan.flip = p.flip;
      for (std::uint64_t slabBytes : {std::uint64_t(40), std::uint64_t(3 * 40), std::uint64_t(1) << 20}) {
        SCOPED_TRACE(std::string(name) + " slab of " + std::to_string(slabBytes) + " bytes");
        std::vector<float> out(5 * 4 * 7, -1.0f);
        ReadVoxelSlabs(store, path, info, itk::IOComponentEnum::USHORT, size, plan, out.data(), slabBytes);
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

// Files the slabs cannot take as they are go to the toolkit: scaled values,
// the toolkit naming another component type than the stored one, voxels as
// text or after bytes to skip, a header the toolkit reads otherwise than
// its text says, a format whose stored bytes are not the values.
TEST_F(VoxelSlabReader, OnlyVoxelsStoredAsTheirValuesAreReadInSlabs)
{
  WriteFileVolume<std::uint16_t>(Path("v.nii"), kRas);
  ImageFileInfo info;
  std::string error;
  ASSERT_EQ(ProbeImageFileHere(Path("v.nii"), info, error), ProbeResult::Ok);
  EXPECT_TRUE(ReadableInSlabs(Path("v.nii")));
  const itk::ImageIOBase::Pointer io = HeaderOf(Path("v.nii"));
  io->SetComponentType(itk::IOComponentEnum::FLOAT);
  EXPECT_FALSE(VoxelsReadableInSlabs(Path("v.nii"), info, *io));
  // A scale factor in the NIfTI header (scl_slope at byte 112).
  {
    std::fstream file(Path("v.nii"), std::ios::in | std::ios::out | std::ios::binary);
    const float slope = 2.0f;
    file.seekp(112);
    file.write(reinterpret_cast<const char*>(&slope), sizeof slope);
  }
  EXPECT_FALSE(ReadableInSlabs(Path("v.nii")));
  // A gzipped file named as a plain one, which the libraries read all the same.
  WriteFileVolume<std::uint16_t>(Path("z.nii.gz"), kRas);
  fs::rename(Path("z.nii.gz"), Path("z.nii"));
  EXPECT_FALSE(ReadableInSlabs(Path("z.nii")));
  // NRRD voxels as text, and after a byte to skip.
  WriteFileVolume<std::uint16_t>(Path("v.nrrd"), kRas);
  const std::string nrrd = FileText(Path("v.nrrd"));
  const size_t end = nrrd.find("\n\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(ReadableInSlabs(Path("v.nrrd")));
  std::string text = nrrd.substr(0, end);
  text.replace(text.find("encoding: raw"), 13, "encoding: ascii");
  text += "\n\n";
  for (size_t i = 0; i < 5 * 4 * 7; ++i)
    text += std::to_string((3 * i + 1) % 250) + "\n";
  WriteText(Path("text.nrrd"), text);
  EXPECT_FALSE(ReadableInSlabs(Path("text.nrrd")));
  WriteText(Path("skip.nrrd"), nrrd.substr(0, end) + "\nbyte skip: 1\n\n" + "x" + nrrd.substr(end + 2));
  EXPECT_FALSE(ReadableInSlabs(Path("skip.nrrd")));
  // A MetaImage header that says its voxels are text, or that their header is to be skipped.
  WriteFileVolume<std::uint16_t>(Path("v.mha"), kRas);
  const std::string mha = FileText(Path("v.mha"));
  EXPECT_TRUE(ReadableInSlabs(Path("v.mha")));
  std::string skipped = mha;
  skipped.insert(skipped.find("ElementDataFile"), "HeaderSize = 0\n");
  WriteText(Path("skip.mha"), skipped);
  EXPECT_FALSE(ReadableInSlabs(Path("skip.mha")));
  std::string scaled = mha;
  scaled.insert(scaled.find("ElementDataFile"), "ElementToIntensityFunctionSlope = 2\n");
  WriteText(Path("scaled.mha"), scaled);
  EXPECT_FALSE(ReadableInSlabs(Path("scaled.mha")));
  // A VTK file's voxels as text.
  WriteFileVolume<std::uint16_t>(Path("v.vtk"), kIdentity);
  EXPECT_TRUE(ReadableInSlabs(Path("v.vtk")));
  std::string vtk = FileText(Path("v.vtk"));
  const size_t binary = vtk.find("BINARY");
  ASSERT_NE(binary, std::string::npos);
  vtk.replace(binary, 6, "ASCII");
  vtk = vtk.substr(0, vtk.find("LOOKUP_TABLE"));
  vtk += "LOOKUP_TABLE default\n";
  for (size_t i = 0; i < 5 * 4 * 7; ++i)
    vtk += std::to_string((3 * i + 1) % 250) + " ";
  vtk += "\n";
  WriteText(Path("text.vtk"), vtk);
  EXPECT_FALSE(ReadableInSlabs(Path("text.vtk")));
}

// A file cut short or damaged on the way is refused with the reason, not
// shown with zeros or with what the stream happened to give.
TEST_F(VoxelSlabReader, CutShortOrDamagedFilesAreRefused)
{
  // A volume large enough for a compressed stream of some length.
  const auto writeLarge = [&](const std::string& path, bool compressed) {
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
    writer->SetUseCompression(compressed || GzippedName(path));
    writer->Update();
  };
  struct Damage {
    const char* name;
    bool compressed;
    bool cut;  // else one byte in the middle of the compressed data is changed
  };
  const Damage damages[] = {
      {"cut.nii", false, true},    {"cut.nii.gz", true, true},   {"changed.nii.gz", true, false},
      {"cut.mha", false, true},    {"cutz.mha", true, true},     {"changed.mha", true, false},
      {"cut.mhd", false, true},    {"changed.mhd", true, false}, {"cut.nrrd", false, true},
      {"cutz.nrrd", true, true},   {"changed.nrrd", true, false}, {"cut.nhdr", true, true},
      {"cut.hdr", false, true},    {"cut.vtk", false, true},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const std::string path = Path(d.name);
    writeLarge(path, d.compressed);
    // The voxels' own file where a header names one.
    const std::string beside = VoxelFileBeside(path);
    const std::string damaged = beside.empty() ? path : beside;
    const auto bytes = fs::file_size(damaged);
    if (d.cut) {
      fs::resize_file(damaged, bytes * 2 / 3);
    } else {
      std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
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
// either side. (The toolkit's read of an integer file holds the file's
// voxels beside the floats, and a turn after it a second float volume.)
TEST_F(VoxelSlabReader, AnOpenHoldsTheFloatsAndASlab)
{
  using Grey = itk::Image<std::uint16_t, 3>;
  auto image = Grey::New();
  Grey::SizeType size;
  size[0] = 512;
  size[1] = 512;
  size[2] = 256;
  image->SetRegions(Grey::RegionType(size));
  image->SetDirection(kRas);
  image->Allocate();
  std::uint16_t* v = image->GetBufferPointer();
  const size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint16_t>(i * 2654435761u >> 20);
  // Plain NIfTI and MetaImage voxels, gzipped NIfTI and NRRD ones.
  for (const char* name : {"large.nii", "large.nii.gz", "large.mha", "large-gzip.nrrd"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    auto writer = itk::ImageFileWriter<Grey>::New();
    writer->SetFileName(path);
    writer->SetInput(image);
    writer->SetUseCompression(std::string(name).find("gz") != std::string::npos);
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
