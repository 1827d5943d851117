// DICOM series stored sagittal, coronal or otherwise off the identity
// direction, read onto the identity direction as their files are read: the
// voxels and the geometry they get are those of the series read on its
// files' grid and turned afterwards, and those the files' own entries give.
#include "DicomAssembly.h"
#include "DicomFileFixtures.h"
#include "DicomSafeRead.h"
#include "DicomSeries.h"
#include "Orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& name)
      : path(fs::temp_directory_path() / ("vexalo_dicom_turned_" + name + "_" + std::to_string(::getpid())))
  {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
};

using Vec = std::array<double, 3>;

double Dot(const Vec& a, const Vec& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec Cross(const Vec& a, const Vec& b)
{
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

std::string Text(const Vec& v)
{
  char text[96];
  std::snprintf(text, sizeof text, "%.17g\\%.17g\\%.17g", v[0], v[1], v[2]);
  return text;
}

// A series of single-slice files written element by element: rows run along
// `row`, columns along `column`, 0.75 apart along a row and 0.5 apart down a
// column, the slices 2.5 apart along row x column from `first`. Slice k
// stores FixtureVoxel values with its own rescale (slope 0.5 (k + 1),
// intercept 10 - 20 k) and goes into file order[k], so that the files'
// names are not in the slices' order.
struct SeriesSpec {
  const char* name;
  Vec row, column, first;
  std::vector<unsigned> order;
  bool exact = true;  // the directions are axes: the files' own geometry gives the turned grid
};

constexpr double kColumnSpacing = 0.75, kRowSpacing = 0.5, kSliceSpacing = 2.5;

fixtures::DicomFileOptions SliceOptions(const SeriesSpec& spec, unsigned k)
{
  fixtures::DicomFileOptions o;
  o.rows = 4;
  o.columns = 5;
  o.seriesUid = "1.2.826.0.1.3680043.9.7433.1.4242";
  o.pixelSpacing = "0.5\\0.75";
  o.sliceThickness = "2.5";
  o.orientation = Text(spec.row) + "\\" + Text(spec.column);
  const Vec normal = Cross(spec.row, spec.column);
  Vec position;
  for (unsigned d = 0; d < 3; ++d)
    position[d] = spec.first[d] + kSliceSpacing * k * normal[d];
  o.position = Text(position);
  o.rescaleSlope = std::to_string(0.5 * (k + 1));
  o.rescaleIntercept = std::to_string(10.0 - 20.0 * k);
  return o;
}

std::vector<std::string> WriteSeries(const std::string& folder, const SeriesSpec& spec)
{
  std::vector<std::string> files;
  for (unsigned k = 0; k < spec.order.size(); ++k) {
    const std::string path = folder + "/file" + std::to_string(spec.order[k]) + ".dcm";
    EXPECT_EQ(fixtures::WriteDicomFile(path, SliceOptions(spec, k)), "") << path;
  }
  for (const auto& entry : fs::directory_iterator(folder))
    files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A read as the window lays it out, with the grid of its files: turned by
// the reader, or afterwards as the window turns what the reader did not.
struct Laid {
  DicomVolume::Pointer volume;
  SourceGrid grid;
  bool turnedByReader = false;
};

Laid LayOut(DicomRead read)
{
  DicomVolumes volumes;
  std::vector<std::string> lines;
  EXPECT_TRUE(AssembleDicomVolumes(read, DicomReadKind::Series, nullptr, volumes, lines));
  Laid laid;
  laid.turnedByReader = volumes.oriented;
  if (volumes.oriented) {
    laid.volume = volumes.volume;
    laid.grid = volumes.grid;
  } else {
    laid.grid = SourceGridOf<3>(volumes.volume.GetPointer());
    laid.volume = OrientToIdentity<DicomVolume>(volumes.volume);
  }
  return laid;
}

void ExpectSameGrid(const SourceGrid& a, const SourceGrid& b, const std::string& what)
{
  EXPECT_EQ(a.valid, b.valid) << what;
  EXPECT_EQ(a.plan.order, b.plan.order) << what;
  EXPECT_EQ(a.plan.flip, b.plan.flip) << what;
  EXPECT_EQ(a.size, b.size) << what;
  EXPECT_EQ(a.correctedSize, b.correctedSize) << what;
  EXPECT_EQ(a.spacing, b.spacing) << what;
  EXPECT_EQ(a.correctedSpacing, b.correctedSpacing) << what;
  EXPECT_EQ(a.origin, b.origin) << what;
  EXPECT_EQ(a.correctedOrigin, b.correctedOrigin) << what;
  EXPECT_EQ(a.direction, b.direction) << what;
}

void ExpectSameVolume(const DicomVolume* a, const DicomVolume* b, const std::string& what)
{
  ASSERT_EQ(a->GetLargestPossibleRegion(), b->GetLargestPossibleRegion()) << what;
  EXPECT_EQ(a->GetSpacing(), b->GetSpacing()) << what;
  EXPECT_EQ(a->GetOrigin(), b->GetOrigin()) << what;
  EXPECT_EQ(a->GetDirection(), b->GetDirection()) << what;
  const size_t n = a->GetLargestPossibleRegion().GetNumberOfPixels();
  EXPECT_TRUE(std::equal(a->GetBufferPointer(), a->GetBufferPointer() + n, b->GetBufferPointer())) << what;
}

// What the files say, worked out from their entries: every voxel centre of
// every slice, the turned grid's origin their lowest corner, each axis's
// spacing the spacing of the file axis along it, and each voxel the stored
// value of the slice voxel at its place, rescaled as that slice says.
void ExpectAsTheFilesSay(const DicomVolume* volume, const SeriesSpec& spec, const std::string& what)
{
  const Vec normal = Cross(spec.row, spec.column);
  const unsigned columns = 5, rows = 4, slices = static_cast<unsigned>(spec.order.size());
  Vec low{{1e30, 1e30, 1e30}}, high{{-1e30, -1e30, -1e30}};
  for (unsigned k = 0; k < slices; ++k)
    for (unsigned y = 0; y < rows; ++y)
      for (unsigned x = 0; x < columns; ++x)
        for (unsigned d = 0; d < 3; ++d) {
          const double p = spec.first[d] + x * kColumnSpacing * spec.row[d] + y * kRowSpacing * spec.column[d] +
                           k * kSliceSpacing * normal[d];
          low[d] = std::min(low[d], p);
          high[d] = std::max(high[d], p);
        }
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d) {
    EXPECT_NEAR(volume->GetOrigin()[d], low[d], 1e-9) << what << " axis " << d;
    const double step = std::fabs(spec.row[d]) * kColumnSpacing + std::fabs(spec.column[d]) * kRowSpacing +
                        std::fabs(normal[d]) * kSliceSpacing;
    EXPECT_NEAR(volume->GetSpacing()[d], step, 1e-9) << what << " axis " << d;
    EXPECT_EQ(size[d], static_cast<size_t>(std::lround((high[d] - low[d]) / step)) + 1) << what << " axis " << d;
    for (unsigned e = 0; e < 3; ++e)
      EXPECT_EQ(volume->GetDirection()[d][e], d == e ? 1.0 : 0.0) << what;
  }
  ASSERT_EQ(size[0] * size[1] * size[2], size_t(columns) * rows * slices) << what;
  fixtures::DicomFileOptions o;
  o.rows = rows;
  o.columns = columns;
  size_t wrong = 0;
  for (size_t l = 0; l < size[2]; ++l)
    for (size_t j = 0; j < size[1]; ++j)
      for (size_t i = 0; i < size[0]; ++i) {
        Vec offset;
        const size_t at[3] = {i, j, l};
        for (unsigned d = 0; d < 3; ++d)
          offset[d] = low[d] + at[d] * volume->GetSpacing()[d] - spec.first[d];
        const long x = std::lround(Dot(offset, spec.row) / kColumnSpacing);
        const long y = std::lround(Dot(offset, spec.column) / kRowSpacing);
        const long k = std::lround(Dot(offset, normal) / kSliceSpacing);
        ASSERT_TRUE(x >= 0 && x < long(columns) && y >= 0 && y < long(rows) && k >= 0 && k < long(slices)) << what;
        const double expected = fixtures::FixtureVoxel(o, unsigned(x), unsigned(y), 0) * 0.5 * (k + 1) + 10.0 - 20.0 * k;
        const float got = volume->GetBufferPointer()[i + size[0] * (j + size[1] * l)];
        if (got != static_cast<float>(expected) && wrong++ < 5)
          ADD_FAILURE() << what << " voxel " << i << "," << j << "," << l << ": " << got << ", not " << expected;
      }
  EXPECT_EQ(wrong, 0u) << what;
}

const double kTilt = 0.1;  // radians about the x axis, for the oblique series

const SeriesSpec kSeries[] = {
    // Rows toward posterior, columns toward the feet: slices from right to left (normal -x).
    {"sagittal", {{0, 1, 0}}, {{0, 0, -1}}, {{30, -40, 50}}, {2, 0, 3, 1}},
    // Rows toward the right, columns toward the feet: slices from posterior to anterior (normal -y).
    {"coronal", {{-1, 0, 0}}, {{0, 0, -1}}, {{12, 7, -3}}, {1, 3, 0, 2}},
    // Rows and columns mirrored, slices up the body: mirrored axes, none exchanged.
    {"axial mirrored", {{-1, 0, 0}}, {{0, -1, 0}}, {{5, 6, -20}}, {3, 1, 2, 0}},
    // A sagittal series tilted a little: exchanged axes, and a rotation the turn leaves out.
    {"oblique sagittal",
     {{0, std::cos(kTilt), std::sin(kTilt)}},
     {{0, std::sin(kTilt), -std::cos(kTilt)}},
     {{30, -40, 50}},
     {0, 2, 1, 3},
     false},
};

}  // namespace

// Each series comes turned by the reader, in the program and through the
// reader process, by a folder read and a read of its files, on one thread
// and on several, a second time too: each time as the files' own entries
// say, and as the series read on its files' grid and turned afterwards is.
TEST(DicomTurnedRead, SeriesOffTheIdentityComeAsTheirFilesSayAndAsTurnedAfterReading)
{
  for (const SeriesSpec& spec : kSeries) {
    TempFolder folder("series" + std::to_string(&spec - kSeries));
    const std::vector<std::string> written = WriteSeries(folder.path.string(), spec);
    const DicomSeriesList list = FindDicomSeries(folder.path.string());
    ASSERT_EQ(list.files.size(), 1u) << spec.name;
    const std::vector<std::string>& files = list.files[0];
    ASSERT_EQ(files.size(), spec.order.size()) << spec.name;
    ASSERT_NE(files, written) << spec.name << ": the files' names are in the slices' order";

    DicomRead plain;
    DicomReadFailure failure;
    ASSERT_TRUE(ReadDicomSeriesFilesSafely(files, plain, failure)) << spec.name << ": " << failure.text;
    EXPECT_FALSE(plain.fileGrid.turned) << spec.name;
    const Laid before = LayOut(plain);
    ASSERT_FALSE(before.turnedByReader) << spec.name;
    ASSERT_TRUE(before.grid.valid) << spec.name;
    if (spec.exact)
      ExpectAsTheFilesSay(before.volume, spec, std::string(spec.name) + " turned after reading");

    struct Road {
      const char* name;
      std::function<bool(DicomRead&)> read;
    };
    const std::string path = folder.path.string();
    const Road roads[] = {
        {"one thread", [&](DicomRead& r) { return (r = ReadDicomSeriesFiles(files, {}, {}, 1, true)), true; }},
        {"three threads", [&](DicomRead& r) { return (r = ReadDicomSeriesFiles(files, {}, {}, 3, true)), true; }},
        {"the reader's series read",
         [&](DicomRead& r) { return ReadDicomSeriesFilesSafely(files, r, failure, true); }},
        {"the reader's folder read",
         [&](DicomRead& r) {
           DicomFolderRead found;
           const bool read =
               ReadDicomFolderSafely(path, [](const DicomSeriesList&) { return 0; }, found, failure, true);
           r = std::move(found.read);
           return read;
         }},
    };
    for (int run = 0; run < 2; ++run)
      for (const Road& road : roads) {
        const std::string what = std::string(spec.name) + ", " + road.name + ", run " + std::to_string(run);
        DicomRead read;
        ASSERT_TRUE(road.read(read)) << what << ": " << failure.text;
        EXPECT_TRUE(read.fileGrid.turned) << what;
        EXPECT_EQ(read.lastTags, plain.lastTags) << what;
        const Laid after = LayOut(read);
        EXPECT_TRUE(after.turnedByReader) << what;
        ExpectSameVolume(after.volume, before.volume, what);
        ExpectSameGrid(after.grid, before.grid, what);
        if (spec.exact)
          ExpectAsTheFilesSay(after.volume, spec, what);
      }
  }
}

// Slices that are time points are split in their files' order: such a
// series, and a series on the identity direction, come on the files' grid.
TEST(DicomTurnedRead, TimePointsAndIdentitySeriesAreNotTurnedByTheReader)
{
  TempFolder folder("untouched");
  SeriesSpec spec = kSeries[0];
  const std::string times = (folder.path / "times").string(), axial = (folder.path / "axial").string();
  fs::create_directories(times);
  fs::create_directories(axial);
  for (unsigned k = 0; k < 4; ++k) {
    fixtures::DicomFileOptions o = SliceOptions(spec, k);
    ASSERT_EQ(fixtures::WriteDicomFile(times + "/t" + std::to_string(k) + ".dcm", o), "");
    o.orientation = "1\\0\\0\\0\\1\\0";
    o.position = "0\\0\\" + std::to_string(2.5 * k);
    ASSERT_EQ(fixtures::WriteDicomFile(axial + "/a" + std::to_string(k) + ".dcm", o), "");
  }
  // Two cardiac phases of two slices each.
  for (const auto& entry : fs::directory_iterator(times)) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(OFFilename(entry.path().c_str())).good());
    ASSERT_TRUE(file.getDataset()->putAndInsertString(DCM_CardiacNumberOfImages, "2").good());
    ASSERT_TRUE(file.saveFile(OFFilename(entry.path().c_str()), EXS_LittleEndianExplicit).good());
  }
  for (const std::string& where : {times, axial}) {
    const DicomSeriesList list = FindDicomSeries(where);
    ASSERT_EQ(list.files.size(), 1u) << where;
    const DicomRead read = ReadDicomSeriesFiles(list.files[0], {}, {}, 0, true);
    EXPECT_FALSE(read.fileGrid.turned) << where;
    const DicomRead plain = ReadDicomSeriesFiles(list.files[0]);
    ExpectSameVolume(read.volume, plain.volume, where);
  }
}

// The checks and mends of a series read hold on the turned road: a file cut
// short is named as incomplete, a slice of another size is refused, wide
// big-endian voxels are mended, and a series with a slice left out is
// spaced as it is on the files' grid.
TEST(DicomTurnedRead, TheSeriesChecksHoldWhenTheSlicesAreTurned)
{
  const SeriesSpec& spec = kSeries[0];
  {
    TempFolder folder("cut_short");
    for (unsigned k = 0; k < 4; ++k) {
      fixtures::DicomFileOptions o = SliceOptions(spec, k);
      o.cutBytes = k == 2 ? 15 : 0;
      ASSERT_EQ(fixtures::WriteDicomFile((folder.path / ("s" + std::to_string(k) + ".dcm")).string(), o), "");
    }
    const std::string cut = (folder.path / "s2.dcm").string();
    DicomFolderRead found;
    DicomReadFailure failure;
    EXPECT_FALSE(ReadDicomFolderSafely(folder.path.string(), [](const DicomSeriesList&) { return 0; }, found,
                                       failure, true));
    EXPECT_FALSE(failure.crashed);
    EXPECT_EQ(failure.text, cut + " ends before its pixel data does: the file is incomplete.");
    std::vector<std::string> files;
    for (unsigned k = 0; k < 4; ++k)
      files.push_back((folder.path / ("s" + std::to_string(k) + ".dcm")).string());
    DicomRead read;
    EXPECT_FALSE(ReadDicomSeriesFilesSafely(files, read, failure, true));
    EXPECT_FALSE(failure.crashed);
    EXPECT_EQ(failure.text, cut + " ends before its pixel data does: the file is incomplete.");
  }
  {
    TempFolder folder("mixed_sizes");
    std::vector<std::string> files;
    for (unsigned k = 0; k < 4; ++k) {
      fixtures::DicomFileOptions o = SliceOptions(spec, k);
      o.rows = k == 1 ? 6 : 4;
      files.push_back((folder.path / ("s" + std::to_string(k) + ".dcm")).string());
      ASSERT_EQ(fixtures::WriteDicomFile(files.back(), o), "");
    }
    DicomRead read;
    DicomReadFailure failure;
    EXPECT_FALSE(ReadDicomSeriesFilesSafely(files, read, failure, true));
    EXPECT_FALSE(failure.crashed);
    EXPECT_NE(failure.text.find("Size mismatch"), std::string::npos) << failure.text;
    EXPECT_NE(failure.text.find(files[1]), std::string::npos) << failure.text;
  }
  {
    // 32-bit voxels of big-endian files, which the toolkit's reader gives with their halves exchanged.
    TempFolder folder("wide");
    for (unsigned k = 0; k < 3; ++k) {
      fixtures::DicomFileOptions o = SliceOptions(spec, k);
      o.bitsAllocated = 32;
      o.syntax = EXS_BigEndianExplicit;
      ASSERT_EQ(fixtures::WriteDicomFile((folder.path / ("s" + std::to_string(k) + ".dcm")).string(), o), "");
    }
    const DicomSeriesList list = FindDicomSeries(folder.path.string());
    ASSERT_EQ(list.files.size(), 1u);
    const Laid before = LayOut(ReadDicomSeriesFiles(list.files[0]));
    const Laid after = LayOut(ReadDicomSeriesFiles(list.files[0], {}, {}, 0, true));
    EXPECT_TRUE(after.turnedByReader);
    ExpectSameVolume(after.volume, before.volume, "32-bit big-endian");
    // Voxel (x, y) = (0, 0) of the first slice, rescaled as that slice says.
    const float* v = after.volume->GetBufferPointer();
    const float first = static_cast<float>(795000 * 0.5 + 10);
    EXPECT_NE(std::find(v, v + after.volume->GetLargestPossibleRegion().GetNumberOfPixels(), first),
              v + after.volume->GetLargestPossibleRegion().GetNumberOfPixels());
  }
  {
    TempFolder folder("slice_left_out");
    std::vector<std::string> files;
    for (unsigned k : {0u, 1u, 3u, 4u}) {
      fixtures::DicomFileOptions o = SliceOptions(spec, k);
      o.sliceThickness = "";  // the spacing then comes from the positions
      files.push_back((folder.path / ("s" + std::to_string(k) + ".dcm")).string());
      ASSERT_EQ(fixtures::WriteDicomFile(files.back(), o), "");
    }
    const DicomSeriesList list = FindDicomSeries(folder.path.string());
    ASSERT_EQ(list.files.size(), 1u);
    const Laid before = LayOut(ReadDicomSeriesFiles(list.files[0]));
    const Laid after = LayOut(ReadDicomSeriesFiles(list.files[0], {}, {}, 0, true));
    EXPECT_TRUE(after.turnedByReader);
    ExpectSameVolume(after.volume, before.volume, "a slice left out");
    ExpectSameGrid(after.grid, before.grid, "a slice left out");
  }
}

// The program's own writer stores signed voxels; a sagittal series of them
// with anisotropic spacing is read turned as every voxel's physical place says.
TEST(DicomTurnedRead, SignedVoxelsOfAWrittenSagittalSeriesLieWhereTheirPlacesSay)
{
  TempFolder folder("signed");
  auto volume = DicomVolume::New();
  volume->SetRegions(DicomVolume::RegionType(DicomVolume::SizeType{{5, 4, 3}}));
  volume->Allocate();
  for (size_t i = 0; i < 60; ++i)
    volume->GetBufferPointer()[i] = static_cast<float>(i * 37 % 61) - 30.0f;
  DicomVolume::DirectionType direction;
  direction.Fill(0);
  direction[1][0] = 1;
  direction[2][1] = -1;
  direction[0][2] = -1;
  volume->SetDirection(direction);
  volume->SetSpacing(std::array<double, 3>{{0.5, 0.75, 2}}.data());
  volume->SetOrigin(std::array<double, 3>{{30, -40, 50}}.data());
  const std::string series = (folder.path / "series").string();
  ASSERT_EQ(WriteDicomSeries(series, volume.GetPointer()).error, "");
  DicomFolderRead found;
  DicomReadFailure failure;
  ASSERT_TRUE(
      ReadDicomFolderSafely(series, [](const DicomSeriesList&) { return 0; }, found, failure, true))
      << failure.text;
  const Laid laid = LayOut(found.read);
  ASSERT_TRUE(laid.turnedByReader);
  const auto size = laid.volume->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size, (DicomVolume::SizeType{{3, 5, 4}}));
  size_t checked = 0;
  for (size_t l = 0; l < size[2]; ++l)
    for (size_t j = 0; j < size[1]; ++j)
      for (size_t i = 0; i < size[0]; ++i) {
        DicomVolume::PointType p;
        for (unsigned d = 0; d < 3; ++d)
          p[d] = laid.volume->GetOrigin()[d] + (d == 0 ? i : d == 1 ? j : l) * laid.volume->GetSpacing()[d];
        itk::ContinuousIndex<double, 3> at;
        ASSERT_TRUE(volume->TransformPhysicalPointToContinuousIndex(p, at));
        DicomVolume::IndexType index;
        for (unsigned d = 0; d < 3; ++d) {
          index[d] = std::lround(at[d]);
          ASSERT_NEAR(at[d], index[d], 1e-6);
        }
        ASSERT_EQ(laid.volume->GetBufferPointer()[i + size[0] * (j + size[1] * l)], volume->GetPixel(index))
            << i << "," << j << "," << l;
        ++checked;
      }
  EXPECT_EQ(checked, 60u);
}

namespace {

// Slices 0, 1, 3 and 4 of a series (slice 2 left out) with neither Slice
// Location nor Slice Thickness, so that only the positions place them, in
// files whose names are not in the slices' order.
const unsigned kSlicesKept[] = {0, 1, 3, 4};
const unsigned kFileOfSlice[] = {2, 0, 3, 1};

std::vector<Vec> WriteSpacedSeries(const std::string& folder, const SeriesSpec& spec, bool orientation = true)
{
  std::vector<Vec> positions;
  for (unsigned s = 0; s < 4; ++s) {
    fixtures::DicomFileOptions o = SliceOptions(spec, kSlicesKept[s]);
    o.sliceThickness = "";
    if (!orientation)
      o.orientation = "";
    Vec p;
    std::sscanf(o.position.c_str(), "%lf\\%lf\\%lf", &p[0], &p[1], &p[2]);
    positions.push_back(p);
    EXPECT_EQ(fixtures::WriteDicomFile(folder + "/f" + std::to_string(kFileOfSlice[s]) + ".dcm", o), "");
  }
  return positions;
}

// Where a series' slices lie, worked out from the positions written: the
// slices in order along `normal`, the first one's position the origin, and
// the spacing the distance from the first to the last over one less than the
// number of files, in single precision as the spacing of the tags is.
struct Placed {
  Vec origin;
  double spacing;
};

Placed PlaceAlong(const std::vector<Vec>& positions, const Vec& normal)
{
  size_t first = 0, last = 0;
  for (size_t i = 1; i < positions.size(); ++i) {
    if (Dot(positions[i], normal) < Dot(positions[first], normal))
      first = i;
    if (Dot(positions[i], normal) > Dot(positions[last], normal))
      last = i;
  }
  const float extent =
      static_cast<float>(Dot(positions[last], normal)) - static_cast<float>(Dot(positions[first], normal));
  return {positions[first], extent / static_cast<float>(positions.size() - 1)};
}

}  // namespace

// A series placed by its positions alone is spaced and ordered along its
// slices' normal, whichever way they face, with a slice missing; read on its
// files' grid and turned afterwards, or turned as it is read, the same.
// Without an orientation the positions' heights space it, as for an axial series.
TEST(DicomTurnedRead, SlicesPlacedOnlyByTheirPositionsAreSpacedAlongTheirNormal)
{
  const double a = 0.3, b = 1.2;
  const SeriesSpec doublyOblique{"doubly oblique",
                                 {{std::cos(a), std::sin(a), 0}},
                                 {{-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), -std::sin(b)}},
                                 {{-7, 3, 11}},
                                 {},
                                 false};
  const SeriesSpec axial{"axial", {{1, 0, 0}}, {{0, 1, 0}}, {{5, 6, -20}}, {}, true};
  struct Case {
    SeriesSpec spec;
    bool orientation;
  };
  const Case cases[] = {{kSeries[0], true}, {kSeries[1], true},     {kSeries[2], true}, {kSeries[3], true},
                        {doublyOblique, true}, {axial, true}, {axial, false}};
  for (const Case& c : cases) {
    const SeriesSpec& spec = c.spec;
    const std::string what = std::string(spec.name) + (c.orientation ? "" : " without an orientation");
    TempFolder folder("spaced" + std::to_string(&c - cases));
    const std::vector<Vec> positions = WriteSpacedSeries(folder.path.string(), spec, c.orientation);
    const Vec normal = c.orientation ? Cross(spec.row, spec.column) : Vec{{0, 0, 1}};
    const Placed placed = PlaceAlong(positions, normal);
    const Vec row = c.orientation ? spec.row : Vec{{1, 0, 0}}, column = c.orientation ? spec.column : Vec{{0, 1, 0}};
    const DicomSeriesList list = FindDicomSeries(folder.path.string());
    ASSERT_EQ(list.files.size(), 1u) << what;
    ASSERT_EQ(list.files[0].size(), 4u) << what;

    DicomRead plain = ReadDicomSeriesFiles(list.files[0]);
    DicomVolumes volumes;
    std::vector<std::string> lines;
    ASSERT_TRUE(AssembleDicomVolumes(plain, DicomReadKind::Series, nullptr, volumes, lines)) << what;
    ASSERT_FALSE(volumes.oriented) << what;
    const DicomVolume* v = volumes.volume;
    EXPECT_NEAR(v->GetSpacing()[0], kColumnSpacing, 1e-6) << what;
    EXPECT_NEAR(v->GetSpacing()[1], kRowSpacing, 1e-6) << what;
    EXPECT_NEAR(v->GetSpacing()[2], placed.spacing, 1e-5) << what;
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_NEAR(v->GetOrigin()[d], placed.origin[d], 1e-9) << what << " axis " << d;
      EXPECT_NEAR(v->GetDirection()[d][0], row[d], 1e-9) << what;
      EXPECT_NEAR(v->GetDirection()[d][1], column[d], 1e-9) << what;
      EXPECT_NEAR(v->GetDirection()[d][2], normal[d], 1e-9) << what;
    }
    // The slices in order along the normal: slice k's voxel (0, 0) holds its rescaled 0.
    const size_t sliceVoxels = 20;
    for (unsigned s = 0; s < 4; ++s) {
      const unsigned k = kSlicesKept[s];
      EXPECT_EQ(v->GetBufferPointer()[s * sliceVoxels], static_cast<float>(10.0 - 20.0 * k)) << what << " slice " << s;
    }
    if (spec.name == std::string("axial"))
      EXPECT_FLOAT_EQ(static_cast<float>(v->GetSpacing()[2]), 10.0f / 3.0f) << what;

    const Laid before = LayOut(plain);
    DicomRead safe;
    DicomReadFailure failure;
    ASSERT_TRUE(ReadDicomSeriesFilesSafely(list.files[0], safe, failure, true)) << what << ": " << failure.text;
    for (const DicomRead& read : {ReadDicomSeriesFiles(list.files[0], {}, {}, 0, true), safe}) {
      const Laid after = LayOut(read);
      EXPECT_EQ(after.turnedByReader, before.grid.valid) << what;
      ExpectSameVolume(after.volume, before.volume, what);
      ExpectSameGrid(after.grid, before.grid, what);
      if (before.grid.valid) {
        EXPECT_NEAR(after.grid.spacing[2], placed.spacing, 1e-5) << what;
        for (unsigned d = 0; d < 3; ++d)
          EXPECT_NEAR(after.grid.origin[d], placed.origin[d], 1e-9) << what << " axis " << d;
      }
    }
  }
}

namespace {

// Every voxel of a DICOM file as pydicom (the system's Python) places it:
// "x y z value" a line, the place from the frame's own position in the
// functional groups, the orientation and the pixel spacing, the value
// rescaled as the file says. Empty when there is no pydicom.
std::string PydicomVoxels(const std::string& path)
{
  if (std::system("/usr/bin/python3 -c 'import pydicom, numpy' >/dev/null 2>&1") != 0)
    return std::string();
  const std::string script =
      "import sys, pydicom, numpy\n"
      "d = pydicom.dcmread(sys.argv[1])\n"
      "a = d.pixel_array.astype(numpy.float64) * float(d.RescaleSlope) + float(d.RescaleIntercept)\n"
      "o = [float(v) for v in d.ImageOrientationPatient]\n"
      "dy, dx = [float(v) for v in d.PixelSpacing]\n"
      "for f, g in enumerate(d.PerFrameFunctionalGroupsSequence):\n"
      "    p = [float(v) for v in g.PlanePositionSequence[0].ImagePositionPatient]\n"
      "    for y in range(d.Rows):\n"
      "        for x in range(d.Columns):\n"
      "            q = [p[i] + x * dx * o[i] + y * dy * o[3 + i] for i in range(3)]\n"
      "            print('%.6f %.6f %.6f %r' % (q[0], q[1], q[2], float(numpy.float32(a[f, y, x]))))\n";
  const std::string scriptPath = path + ".py";
  std::ofstream(scriptPath) << script;
  std::string out;
  if (FILE* pipe = ::popen(("/usr/bin/python3 '" + scriptPath + "' '" + path + "'").c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
      out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// A read of one multi-frame file laid out as the window lays it out: its
// frames as slices along their normal, the spacing chosen.
DicomVolumes LaidOutFile(DicomRead& read)
{
  DicomVolumes volumes;
  std::vector<std::string> lines;
  const DicomFrameGeometry frames = read.frames;
  EXPECT_TRUE(AssembleDicomVolumes(read, DicomReadKind::File, &frames, volumes, lines));
  read.volume = nullptr;
  return volumes;
}

}  // namespace

// A multi-frame file stored with its axes exchanged and mirrored, spaced
// differently along each axis, its frames listed out of their order along
// the normal: read through the reader process (alone, and as the one file
// of a folder) and turned where it lies, it has the voxels and the grid of
// the same file read here and turned into a copy, as pydicom places them.
TEST(DicomTurnedRead, AMultiFrameFileIsTurnedWhereItLiesAsIntoACopy)
{
  TempFolder folder("multi_frame");
  const std::string path = (folder.path / "frames.dcm").string();
  // Rows toward the feet, columns toward the right: frames from posterior to anterior.
  const Vec row{{0, 0, -1}}, column{{-1, 0, 0}}, normal = Cross(row, column), first{{12, -30, 40}};
  const unsigned places[] = {2, 0, 5, 1, 4, 3};  // frame f lies places[f] frame spacings along the normal
  fixtures::DicomFileOptions o;
  o.rows = 4;
  o.columns = 5;
  o.frames = 6;
  o.pixelSpacing = "0.5\\0.75";
  o.orientation = Text(row) + "\\" + Text(column);
  o.position = Text(first);
  o.rescaleSlope = "0.5";
  o.rescaleIntercept = "-7";
  for (unsigned place : places) {
    Vec p;
    for (unsigned d = 0; d < 3; ++d)
      p[d] = first[d] + 2.5 * place * normal[d];
    o.framePositions.push_back(Text(p));
  }
  ASSERT_EQ(fixtures::WriteDicomFile(path, o), "");

  // The old road: read here, laid out, turned into a copy while the read is held.
  DicomRead here = ReadDicomSingleFile(path);
  const DicomVolumes old = LaidOutFile(here);
  ASSERT_FALSE(old.oriented);
  ASSERT_FALSE(old.series);
  const SourceGrid oldGrid = SourceGridOf<3>(old.volume.GetPointer());
  ASSERT_TRUE(oldGrid.valid);
  ASSERT_NE(oldGrid.plan.order, (std::array<unsigned, 3>{{0, 1, 2}}));
  const DicomVolume::Pointer copy = OrientToIdentity<DicomVolume>(old.volume);
  ASSERT_NE(copy.GetPointer(), old.volume.GetPointer());
  // x down the columns (4 rows 0.5 apart), y along the normal (6 frames 2.5
  // apart), z along the rows (5 columns 0.75 apart).
  ASSERT_EQ(copy->GetLargestPossibleRegion().GetSize(), (DicomVolume::SizeType{{4, 6, 5}}));
  EXPECT_NEAR(copy->GetSpacing()[0], 0.5, 1e-9);
  EXPECT_NEAR(copy->GetSpacing()[1], 2.5, 1e-6);
  EXPECT_NEAR(copy->GetSpacing()[2], 0.75, 1e-9);

  // Outside truth: the voxel at each place pydicom gives.
  const std::string truth = PydicomVoxels(path);
  if (!truth.empty()) {
    std::istringstream lines(truth);
    size_t count = 0, wrong = 0;
    for (double x, y, z, value; lines >> x >> y >> z >> value; ++count) {
      const DicomVolume::PointType point(std::array<double, 3>{{x, y, z}}.data());
      DicomVolume::IndexType index;
      ASSERT_TRUE(copy->TransformPhysicalPointToIndex(point, index)) << x << " " << y << " " << z;
      DicomVolume::PointType centre;
      copy->TransformIndexToPhysicalPoint(index, centre);
      for (unsigned d = 0; d < 3; ++d)
        ASSERT_NEAR(centre[d], point[d], 1e-4) << x << " " << y << " " << z;
      if (copy->GetPixel(index) != static_cast<float>(value) && wrong++ < 5)
        ADD_FAILURE() << "at " << x << " " << y << " " << z << ": " << copy->GetPixel(index) << ", not " << value;
    }
    EXPECT_EQ(count, 120u);
    EXPECT_EQ(wrong, 0u);
  } else {
    std::printf("pydicom not found: the places are not checked from outside\n");
  }

  // The new roads, twice each: the volume handed over and turned where it lies.
  const std::string inFolder = (folder.path / "alone").string();
  fs::create_directories(inFolder);
  fs::copy_file(path, inFolder + "/frames.dcm");
  struct Road {
    const char* name;
    std::function<bool(DicomRead&, DicomReadFailure&)> read;
  };
  const Road roads[] = {
      {"the reader's file read",
       [&](DicomRead& r, DicomReadFailure& failure) { return ReadDicomSingleFileSafely(path, r, failure); }},
      {"the reader's folder read",
       [&](DicomRead& r, DicomReadFailure& failure) {
         DicomFolderRead found;
         const bool read =
             ReadDicomFolderSafely(inFolder, [](const DicomSeriesList&) { return 0; }, found, failure, true);
         r = std::move(found.read);
         return read;
       }},
  };
  for (int run = 0; run < 2; ++run)
    for (const Road& road : roads) {
      const std::string what = std::string(road.name) + ", run " + std::to_string(run);
      DicomRead read;
      DicomReadFailure failure;
      ASSERT_TRUE(road.read(read, failure)) << what << ": " << failure.text;
      DicomVolumes laid = LaidOutFile(read);
      ASSERT_FALSE(laid.oriented) << what;
      EXPECT_EQ(laid.volume->GetReferenceCount(), 1) << what;
      const DicomVolume* object = laid.volume.GetPointer();
      const float* voxels = laid.volume->GetBufferPointer();
      ExpectSameGrid(SourceGridOf<3>(laid.volume.GetPointer()), oldGrid, what);
      const DicomVolume::Pointer turned = OrientToIdentity<DicomVolume>(std::move(laid.volume));
      EXPECT_EQ(turned.GetPointer(), object) << what << ": turned into a copy";
      EXPECT_EQ(turned->GetBufferPointer(), voxels) << what << ": turned into a copy";
      ExpectSameVolume(turned, copy, what);
    }
}
