// DICOM text rules, the series writer and reader, and RT structure sets.
#include "DicomAssembly.h"
#include "DicomDictionary.h"
#include "DicomRtStruct.h"
#include "DicomSeries.h"
#include "DicomText.h"
#include "FilterAbort.h"
#include "StructureSetFixtures.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string tag, vr, name;
};

std::vector<Entry> Dictionary()
{
  std::vector<Entry> entries;
  for (int i = 0; i + 2 < dicom_tags_list_size; i += 3)
    entries.push_back({dicom_tags_list[i], dicom_tags_list[i + 1], dicom_tags_list[i + 2]});
  return entries;
}

fs::path FreshFolder(const std::string& name)
{
  const fs::path folder = fs::temp_directory_path() / ("vexalo_dicom_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

DicomVolume::Pointer Volume(unsigned nx, unsigned ny, unsigned nz, const std::vector<float>& values = {})
{
  auto v = DicomVolume::New();
  DicomVolume::SizeType size = {{nx, ny, nz}};
  v->SetRegions(DicomVolume::RegionType(size));
  v->Allocate(true);
  for (size_t i = 0; i < values.size(); ++i)
    v->GetBufferPointer()[i] = values[i];
  return v;
}

// A volume with spacing (0.5, 0.6, 2.5) and origin (-100, -120, 40), and an
// empty mask on its grid.
struct PlacedPair {
  DicomVolume::Pointer volume;
  DicomLabels::Pointer mask;
};
PlacedPair PlacedVolumeAndMask(unsigned nx, unsigned ny, unsigned nz, const std::vector<float>& values)
{
  PlacedPair pair{Volume(nx, ny, nz, values), DicomLabels::New()};
  const double spacing[3] = {0.5, 0.6, 2.5};
  const double origin[3] = {-100, -120, 40};
  pair.volume->SetSpacing(spacing);
  pair.volume->SetOrigin(origin);
  pair.mask->CopyInformation(pair.volume);
  pair.mask->SetRegions(pair.volume->GetLargestPossibleRegion());
  pair.mask->Allocate(true);
  return pair;
}

// DICOM pads odd-length texts with a blank.
std::string Trimmed(std::string text)
{
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  return text;
}

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
  for (const std::string& line : lines)
    if (line.rfind(start, 0) == 0)
      return true;
  return false;
}

}  // namespace

TEST(DicomText, SplitCases)
{
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"0.5\\0.5", {"0.5", "0.5"}}, {"", {}}, {"a\\", {"a"}}, {"\\a", {"", "a"}}, {"a\\\\b", {"a", "", "b"}},
      {"whole", {"whole"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split(c.text, '\\'), c.pieces) << c.text;
}

TEST(DicomText, FrameRates)
{
  EXPECT_NEAR(AverageFramesPerSecond("0\\40\\40\\40"), 33.3333, 1e-3);
  EXPECT_TRUE(std::isnan(AverageFramesPerSecond("")));
  EXPECT_TRUE(std::isnan(AverageFramesPerSecond("0\\x\\40")));
  EXPECT_TRUE(std::isnan(AverageFramesPerSecond("40\\\\40")));

  const struct {
    DicomTextTags tags;
    long cardiac;
    double rate;  // 0: none
  } cases[] = {
      {{{"0018|1063", "40"}}, 0, 25.0},
      {{{"0018|1063", "40"}, {"0008|2144", "30"}}, 0, 30.0},
      {{{"0018|1062", "800"}}, 25, 31.25},
      {{{"0018|1062", "800"}}, 0, 0.0},
      {{{"0018|1065", "0\\0"}}, 0, 0.0},  // an infinite rate is no rate
  };
  for (const auto& c : cases) {
    const DicomFrameTiming timing = ReadFrameTiming(c.tags, c.cardiac);
    EXPECT_EQ(timing.lines.size(), c.tags.size());
    if (c.rate == 0.0)
      EXPECT_FALSE(timing.framesPerSecond.has_value());
    else
      EXPECT_NEAR(timing.framesPerSecond.value_or(-1), c.rate, 1e-4);
  }
}

TEST(DicomText, DictionaryFormAndListing)
{
  const std::vector<Entry> dictionary = Dictionary();
  ASSERT_GT(dictionary.size(), 3000u);
  EXPECT_EQ(dicom_tags_list_size % 3, 0);
  EXPECT_EQ(dictionary.front().tag, "0002|0000");
  EXPECT_EQ(dictionary.back().tag, "FFFE|E0DD");
  EXPECT_EQ(dictionary.back().name, "Sequence Delimitation Item");
  std::set<std::string> seen;
  for (const Entry& e : dictionary) {
    EXPECT_TRUE(seen.insert(e.tag).second) << "twice: " << e.tag;
    EXPECT_EQ(e.tag.size(), 9u);
    EXPECT_EQ(e.tag.find_first_of("abcdef()"), std::string::npos) << e.tag;
    EXPECT_EQ(e.name.find_first_of("(),"), std::string::npos) << e.name;
    EXPECT_NE(e.tag.substr(0, 4), "0000");
  }

  // Joint VRs read as in the registry, never in the toolkit's bit order.
  const std::set<std::string> joints = {"US or SS", "OB or OW", "US or OW", "US or SS or OW"};
  std::map<std::string, std::string> vrOf;
  for (const Entry& e : dictionary) {
    vrOf[e.tag] = e.vr;
    if (e.vr.find(" or ") != std::string::npos)
      EXPECT_EQ(joints.count(e.vr), 1u) << e.tag << " " << e.vr;
  }
  const std::pair<const char*, const char*> vrCases[] = {{"0028|1200", "US or SS or OW"},
                                                         {"0028|3006", "US or OW"},
                                                         {"0028|0106", "US or SS"},
                                                         {"7FE0|0010", "OB or OW"},
                                                         {"0010|0010", "PN"}};
  for (const auto& [tag, vr] : vrCases)
    EXPECT_EQ(vrOf[tag], vr) << tag;

  const DicomTextTags tags = {{"0010|0010", "DOE^JOHN"}, {"0008|103e", "CT HEAD"}, {"0009|0010", "private"},
                              {"fffc|fffc", ""},         {"6000|3000", "overlay"}};
  const std::vector<std::string> lines = DicomMetadataLines(tags, dictionary);
  EXPECT_EQ(lines, (std::vector<std::string>{"(0008,103E) Series Description = CT HEAD",
                                             "(0010,0010) Patient's Name = DOE^JOHN"}));
}

TEST(DicomText, SpacingDecisions)
{
  auto scanOf = [](std::vector<DicomTextTags> files) {
    DicomSliceScan scan;
    for (const auto& f : files)
      scan.Add(f);
    return scan;
  };
  auto file = [](double z, const char* location) {
    DicomTextTags t = {{"0020|0032", "0\\0\\" + DicomNumberText(z)}};
    if (location != nullptr)
      t["0020|1041"] = location;
    return t;
  };
  const DicomTextTags twoValued = {{"0028|0030", "0.5\\0.8"}, {"0018|0050", "3"}};

  // Locations and positions both usable: the locations decide.
  DicomSliceScan scan = scanOf({file(0, "0"), file(2, "0"), file(4, "5")});
  DicomSpacing s = ChooseDicomSpacing(twoValued, &scan, DicomReadKind::Series);
  EXPECT_DOUBLE_EQ(s.z, 2.5);
  EXPECT_TRUE(HasLineStartingWith(s.lines, "Spacing from image positions: 2"));
  EXPECT_TRUE(HasLineStartingWith(s.lines, "Spacing from slice locations: 2.5"));
  EXPECT_TRUE(HasLineStartingWith(s.lines, "Setting slice spacing from slice locations: 2.5"));
  // Pixel Spacing is row spacing first: y, then x.
  EXPECT_DOUBLE_EQ(s.y, 0.5);
  EXPECT_NEAR(s.x, 0.8, 1e-6);

  // One file without a location: the positions decide.
  scan = scanOf({file(0, "0"), file(2, nullptr), file(4, "5")});
  EXPECT_DOUBLE_EQ(ChooseDicomSpacing(twoValued, &scan, DicomReadKind::Series).z, 2.0);

  // All at one place: the thickness decides.
  scan = scanOf({file(1, "1"), file(1, "1")});
  s = ChooseDicomSpacing(twoValued, &scan, DicomReadKind::Mask);
  EXPECT_DOUBLE_EQ(s.z, 3.0);
  EXPECT_TRUE(HasLineStartingWith(s.lines, "Setting spacing from slice thickness: 3"));

  // A third pixel-spacing value wins over everything; a time series still takes the thickness.
  const DicomTextTags threeValued = {{"0028|0030", "0.5\\0.5\\1.25"}, {"0018|0050", "3"}};
  scan = scanOf({file(0, "0"), file(2, "2")});
  s = ChooseDicomSpacing(threeValued, &scan, DicomReadKind::Series);
  EXPECT_DOUBLE_EQ(s.z, 1.25);
  EXPECT_DOUBLE_EQ(s.zTimeSeries, 3.0);

  // Nothing known: unit spacing with both messages.
  s = ChooseDicomSpacing({}, nullptr, DicomReadKind::File);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"Pixel spacing not found, setting to [1, 1]",
                                               "Slice spacing not found, setting to 1"}));
  EXPECT_DOUBLE_EQ(s.x * s.y * s.z, 1.0);
}

// Positions count by their place along the normal of the first file's
// orientation; an orientation that gives no plane leaves them to their heights.
TEST(DicomText, PositionsArePlacedAlongTheFirstFilesNormal)
{
  const struct {
    const char* name;
    const char* first;   // the first file's Image Orientation (Patient), null for none
    const char* others;  // the other files'
    float low, high;     // the places expected, worked out by hand
  } cases[] = {
      // Positions (x, y, z) = (3, 10, -4), (5, 13, -4), (7, 19, -4); normals (row x column) below.
      {"sagittal", "0\\1\\0\\0\\0\\-1", "0\\1\\0\\0\\0\\-1", -7, -3},  // normal (-1, 0, 0)
      {"coronal", "1\\0\\0\\0\\0\\-1", "1\\0\\0\\0\\0\\-1", 10, 19},    // normal (0, 1, 0)
      // (0, 1.2, 1.6) x (1, 0, 0) = (0, 1.6, -1.2), of unit length (0, 0.8, -0.6).
      {"oblique, not of unit length", "0\\1.2\\1.6\\1\\0\\0", nullptr, 10.4f, 17.6f},
      {"the first file's normal", "0\\1\\0\\0\\0\\-1", "1\\0\\0\\0\\1\\0", -7, -3},
      {"no orientation", nullptr, "0\\1\\0\\0\\0\\-1", -4, -4},
      {"parallel directions", "0\\1\\0\\0\\1\\0", nullptr, -4, -4},
      {"five values", "0\\1\\0\\0\\0", nullptr, -4, -4},
      {"no numbers", "a\\b\\c\\d\\e\\f", nullptr, -4, -4},
  };
  const char* positions[] = {"3\\10\\-4", "5\\13\\-4", "7\\19\\-4"};
  for (const auto& c : cases) {
    DicomSliceScan scan;
    for (size_t i = 0; i < 3; ++i) {
      DicomTextTags tags = {{"0020|0032", positions[i]}};
      if (const char* orientation = i == 0 ? c.first : c.others)
        tags["0020|0037"] = orientation;
      scan.Add(tags);
    }
    EXPECT_TRUE(scan.positions) << c.name;
    EXPECT_FLOAT_EQ(scan.placeMin, c.low) << c.name;
    EXPECT_FLOAT_EQ(scan.placeMax, c.high) << c.name;
  }
}

TEST(DicomText, TimePoints)
{
  auto counts = [](long c, long f, long s) {
    DicomFrameCounts k;
    k.cardiac = c;
    k.frames = f;
    k.slices = s;
    return k;
  };
  const struct {
    DicomFrameCounts counts;
    size_t slices;
    DicomReadKind kind;
    int expected;
  } cases[] = {
      {counts(20, 0, 0), 200, DicomReadKind::Series, 20}, {counts(20, 0, 0), 203, DicomReadKind::Series, 20},
      {counts(0, 1, 0), 50, DicomReadKind::Series, 0},    {counts(20, 10, 0), 200, DicomReadKind::Series, 10},
      {counts(0, 1, 0), 1, DicomReadKind::File, 0},  // a single-frame file (an NM image) is one volume
      {counts(0, 50, 0), 50, DicomReadKind::File, 50},
      {counts(20, 0, 0), 1, DicomReadKind::File, 0},      {counts(0, 7, 0), 20, DicomReadKind::File, 0},
      {counts(0, 0, 30), 10, DicomReadKind::Series, 0},  // more time points than slices
  };
  for (const auto& c : cases)
    EXPECT_EQ(DicomTimePoints(c.counts, c.slices, c.kind), c.expected);
}

TEST(DicomSeries, InterleavedTimePoints)
{
  std::vector<float> values;
  for (int z = 0; z < 7; ++z)
    for (int i = 0; i < 4; ++i)
      values.push_back(static_cast<float>(z));
  auto volume = Volume(2, 2, 7, values);
  DicomSpacing spacing;
  spacing.x = 0.5;
  spacing.y = 0.5;
  spacing.zTimeSeries = 2.0;
  auto series = SplitIntoTimePoints(volume, 2, spacing);
  ASSERT_EQ(series->GetLargestPossibleRegion().GetSize(2), 3u);  // the seventh slice is left out
  for (long t = 0; t < 2; ++t)
    for (long k = 0; k < 3; ++k) {
      DicomSeries4D::IndexType index = {{1, 1, k, t}};
      EXPECT_EQ(series->GetPixel(index), static_cast<float>(t + 2 * k));
    }
  auto first = FirstTimePoint(series);
  EXPECT_EQ(first->GetLargestPossibleRegion().GetSize(2), 3u);
  DicomVolume::IndexType last = {{0, 0, 2}};
  EXPECT_EQ(first->GetPixel(last), 4.0f);
  EXPECT_DOUBLE_EQ(series->GetSpacing()[2], 2.0);
}

// A volume handed over is split where it lies into the series a copy gives,
// for numbers of slices and time points that do and do not divide.
TEST(DicomSeries, TimePointsOfAVolumeHandedOverAreSplitWhereItLies)
{
  DicomSpacing spacing;
  spacing.x = 0.5;
  spacing.y = 0.75;
  spacing.zTimeSeries = 2.0;
  const std::pair<int, int> cases[] = {{7, 2}, {12, 3}, {12, 4}, {10, 5}, {9, 9}, {6, 1}};
  for (const auto& [slices, times] : cases) {
    const std::string what = std::to_string(slices) + " slices, " + std::to_string(times) + " time points";
    std::vector<float> values;
    for (int z = 0; z < slices; ++z)
      for (int i = 0; i < 6; ++i)
        values.push_back(static_cast<float>(100 * z + i));
    auto kept = Volume(3, 2, slices, values);
    const double origin[3] = {4, -5, 6};
    kept->SetOrigin(origin);
    const auto copy = SplitIntoTimePoints(kept, times, spacing);
    auto handed = Volume(3, 2, slices, values);
    handed->SetOrigin(origin);
    const float* voxels = handed->GetBufferPointer();
    const auto split = SplitIntoTimePoints(std::move(handed), times, spacing);
    EXPECT_EQ(split->GetBufferPointer(), voxels) << what << ": split into a copy";
    ASSERT_EQ(split->GetLargestPossibleRegion(), copy->GetLargestPossibleRegion()) << what;
    EXPECT_EQ(split->GetSpacing(), copy->GetSpacing()) << what;
    EXPECT_EQ(split->GetOrigin(), copy->GetOrigin()) << what;
    const size_t nz = static_cast<size_t>(slices / times);
    for (size_t t = 0; t < size_t(times); ++t)
      for (size_t k = 0; k < nz; ++k)
        for (size_t i = 0; i < 6; ++i) {
          const size_t at = (t * nz + k) * 6 + i;
          ASSERT_EQ(split->GetBufferPointer()[at], static_cast<float>(100 * (t + k * times) + i)) << what;
          ASSERT_EQ(split->GetBufferPointer()[at], copy->GetBufferPointer()[at]) << what;
        }
    // The kept volume is not touched.
    EXPECT_TRUE(std::equal(values.begin(), values.end(), kept->GetBufferPointer())) << what;
  }
}

TEST(DicomSeries, WriteAndReadBack)
{
  // The folder name holds a printf directive, which must stay a plain name.
  const fs::path folder = FreshFolder("round%s%n");
  auto volume = Volume(2, 2, 3, {-32768.f, 32767.f, 0.f, 7.f, 1, 2, 3, 4, 5, 6, 7, 8});
  const double spacing[3] = {0.5, 0.6, 2.5};
  const double origin[3] = {-100, -120, 40};
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);

  const DicomWriteReport report = WriteDicomSeries(folder.string(), volume.GetPointer());
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.clampedVoxels, 0u);
  EXPECT_EQ(report.rescaleSlope, "");
  for (const char* name : {"image000.dcm", "image001.dcm", "image002.dcm"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;

  const DicomSeriesList list = FindDicomSeries(folder.string());
  ASSERT_EQ(list.uids.size(), 1u);
  ASSERT_EQ(list.files[0].size(), 3u);
  DicomRead read = ReadDicomSeriesFiles(list.files[0]);
  // Read back through the tags: row spacing (y) first, a positive thickness.
  const DicomSpacing chosen = ChooseDicomSpacing(read.lastTags, &read.scan, DicomReadKind::Series);
  EXPECT_NEAR(chosen.x, 0.5, 1e-6);
  EXPECT_NEAR(chosen.y, 0.6, 1e-6);
  EXPECT_NEAR(chosen.z, 2.5, 1e-6);
  ASSERT_EQ(read.volume->GetLargestPossibleRegion().GetSize(2), 3u);
  // The toolkit's own series reader, which sorts by position, sees one volume
  // on the written grid with the written voxels.
  EXPECT_NEAR(read.volume->GetSpacing()[0], 0.5, 1e-6);
  EXPECT_NEAR(read.volume->GetSpacing()[1], 0.6, 1e-6);
  EXPECT_NEAR(read.volume->GetSpacing()[2], 2.5, 1e-4);
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_NEAR(read.volume->GetOrigin()[d], origin[d], 1e-3) << d;
  for (size_t i = 0; i < 12; ++i)
    EXPECT_FLOAT_EQ(read.volume->GetBufferPointer()[i], volume->GetBufferPointer()[i]) << i;
  fs::remove_all(folder);
}

// An image series and a mask series saved from one image share its study and
// frame of reference; each has a series of its own; the mask
// is stored in 16 bits, as the image storage class requires; Slice Location
// is the position along the normal, not the distance from the first slice.
TEST(DicomSeries, ImageAndMaskSeriesShareTheSourceStudy)
{
  const auto [volume, mask] = PlacedVolumeAndMask(2, 2, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  mask->GetBufferPointer()[5] = 3;
  const DicomSeriesIdentity identity{"1.2.826.0.1.3680043.2.1125.1", "1.2.826.0.1.3680043.2.1125.2", ""};
  const fs::path imageFolder = FreshFolder("shared-image"), maskFolder = FreshFolder("shared-mask");
  ASSERT_EQ(WriteDicomSeries(imageFolder.string(), volume.GetPointer(), identity).error, "");
  ASSERT_EQ(WriteDicomSeries(maskFolder.string(), mask.GetPointer(), identity).error, "");
  std::set<std::string> series, instances;
  for (const fs::path& folder : {imageFolder, maskFolder}) {
    for (int k = 0; k < 3; ++k) {
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile((folder / ("image00" + std::to_string(k) + ".dcm")).c_str()).good());
      DcmDataset* d = file.getDataset();
      OFString text;
      d->findAndGetOFString(DCM_StudyInstanceUID, text);
      EXPECT_EQ(text, identity.study.c_str());
      d->findAndGetOFString(DCM_FrameOfReferenceUID, text);
      EXPECT_EQ(text, identity.frameOfReference.c_str());
      d->findAndGetOFString(DCM_Modality, text);
      EXPECT_EQ(text, "CT");
      d->findAndGetOFString(DCM_SeriesInstanceUID, text);
      series.insert(text.c_str());
      d->findAndGetOFString(DCM_SOPInstanceUID, text);
      instances.insert(text.c_str());
      Uint16 bits = 0;
      d->findAndGetUint16(DCM_BitsAllocated, bits);
      EXPECT_EQ(bits, 16);
      Float64 location = 0;
      d->findAndGetFloat64(DCM_SliceLocation, location);
      EXPECT_NEAR(location, 40 + 2.5 * k, 1e-6) << folder << " slice " << k;
    }
  }
  EXPECT_EQ(series.size(), 2u);
  EXPECT_EQ(instances.size(), 6u);
  // The mask's labels come back.
  DicomRead read = ReadDicomSeriesFiles(FindDicomSeries(maskFolder.string()).files.at(0));
  EXPECT_FLOAT_EQ(read.volume->GetBufferPointer()[5], 3.0f);
  fs::remove_all(imageFolder);
  fs::remove_all(maskFolder);
}

// Values that 16-bit integers cannot hold as they are go through a Rescale
// Slope and Intercept: whole values of a wider range by a shift alone, so
// they come back exactly; fractions within one code.
TEST(DicomSeries, ValuesBeyondSixteenBitsAreRescaled)
{
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    std::vector<float> values, expected;
    const char *slope, *intercept;
    size_t clamped;
  } cases[] = {
      {"wide", {-40000.f, 0.f, 20000.f, 25535.f}, {-40000.f, 0.f, 20000.f, 25535.f}, "1", "-7232", 0},
      {"unit", {0.f, 0.25f, 0.6f, 1.f}, {0.f, 0.25f, 0.6f, 1.f}, nullptr, nullptr, 0},
      {"mixed", {1234.9f, -0.5f, 40000.f, 7.f}, {1234.9f, -0.5f, 40000.f, 7.f}, nullptr, nullptr, 0},
      {"notfinite", {nan, inf, 2.5f, -1.f}, {0.f, 2.5f, 2.5f, -1.f}, nullptr, nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = FreshFolder(std::string("rescale_") + c.name);
    auto volume = Volume(2, 2, 1, c.values);
    const DicomWriteReport report = WriteDicomSeries(folder.string(), volume.GetPointer());
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.clampedVoxels, c.clamped);
    ASSERT_NE(report.rescaleSlope, "");
    if (c.slope != nullptr) {
      EXPECT_EQ(report.rescaleSlope, c.slope);
      EXPECT_EQ(report.rescaleIntercept, c.intercept);
    }
    const double step = std::stod(report.rescaleSlope);
    DicomRead read = ReadDicomSeriesFiles(FindDicomSeries(folder.string()).files.at(0));
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(read.volume->GetBufferPointer()[i], c.expected[i], c.slope != nullptr ? 0.0 : step) << i;
    EXPECT_DOUBLE_EQ(std::stod(read.lastTags["0028|1053"]), step);
    fs::remove_all(folder);
  }
}

// Every file of a written series, image, rescaled image or mask, carries what the modules of
// a CT image require: type 1 entries with a value, type 2 entries at least
// present, and the Instance Number of its slice.
TEST(DicomSeries, WrittenFilesCarryTheImageModules)
{
  const fs::path folder = FreshFolder("modules");
  auto grey = Volume(3, 2, 4);
  std::vector<float> quarters(24);
  for (size_t i = 0; i < quarters.size(); ++i)
    quarters[i] = 0.25f * static_cast<float>(i);
  auto scaled = Volume(3, 2, 4, quarters);
  auto mask = DicomLabels::New();
  mask->SetRegions(DicomLabels::RegionType(DicomLabels::SizeType{{3, 2, 4}}));
  mask->Allocate(true);
  ASSERT_EQ(WriteDicomSeries((folder / "grey").string(), grey.GetPointer()).error, "");
  ASSERT_EQ(WriteDicomSeries((folder / "mask").string(), mask.GetPointer()).error, "");
  ASSERT_NE(WriteDicomSeries((folder / "scaled").string(), scaled.GetPointer()).rescaleSlope, "");

  const struct {
    DcmTagKey tag;
    int type;
  } required[] = {
      // Patient
      {DCM_PatientName, 2}, {DCM_PatientID, 2}, {DCM_PatientBirthDate, 2}, {DCM_PatientSex, 2},
      // General Study
      {DCM_StudyInstanceUID, 1}, {DCM_StudyDate, 2}, {DCM_StudyTime, 2}, {DCM_ReferringPhysicianName, 2},
      {DCM_StudyID, 2}, {DCM_AccessionNumber, 2},
      // General Series
      {DCM_Modality, 1}, {DCM_SeriesInstanceUID, 1}, {DCM_SeriesNumber, 2}, {DCM_Laterality, 2},
      {DCM_PatientPosition, 2},
      // Frame of Reference
      {DCM_FrameOfReferenceUID, 1}, {DCM_PositionReferenceIndicator, 2},
      // General Equipment
      {DCM_Manufacturer, 2},
      // General Image
      {DCM_InstanceNumber, 2},
      // Image Plane
      {DCM_PixelSpacing, 1}, {DCM_ImageOrientationPatient, 1}, {DCM_ImagePositionPatient, 1},
      {DCM_SliceThickness, 2},
      // Image Pixel
      {DCM_SamplesPerPixel, 1}, {DCM_PhotometricInterpretation, 1}, {DCM_Rows, 1}, {DCM_Columns, 1},
      {DCM_BitsAllocated, 1}, {DCM_BitsStored, 1}, {DCM_HighBit, 1}, {DCM_PixelRepresentation, 1},
      {DCM_PixelData, 1},
      // CT Image
      {DCM_ImageType, 1}, {DCM_RescaleIntercept, 1}, {DCM_RescaleSlope, 1}, {DCM_KVP, 2},
      {DCM_AcquisitionNumber, 2},
      // SOP Common
      {DCM_SOPClassUID, 1}, {DCM_SOPInstanceUID, 1},
  };
  for (const char* series : {"grey", "mask", "scaled"}) {
    std::set<std::string> seriesUids;
    for (int k = 0; k < 4; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "image%03d.dcm", k);
      SCOPED_TRACE(std::string(series) + "/" + name);
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile((folder / series / name).string().c_str()).good());
      DcmDataset* data = file.getDataset();
      for (const auto& r : required) {
        DcmElement* element = nullptr;
        ASSERT_TRUE(data->findAndGetElement(r.tag, element).good()) << r.tag.toString().c_str();
        if (r.type == 1)
          EXPECT_GT(element->getLength(), 0u) << r.tag.toString().c_str();
      }
      auto text = [data](const DcmTagKey& tag) {
        OFString value;
        data->findAndGetOFStringArray(tag, value);
        return std::string(value.c_str());
      };
      EXPECT_EQ(text(DCM_InstanceNumber), std::to_string(k + 1));
      EXPECT_EQ(text(DCM_SOPClassUID), UID_CTImageStorage);
      EXPECT_EQ(text(DCM_Modality), "CT");
      EXPECT_EQ(text(DCM_ImageType), "DERIVED\\SECONDARY\\AXIAL");
      // Neither claims Hounsfield units, which a CT image without a Rescale Type would.
      EXPECT_EQ(text(DCM_RescaleType), "US");
      // The CT storage class holds 16-bit pixels: a mask is written in 16 bits too.
      EXPECT_EQ(text(DCM_BitsAllocated), "16");
      seriesUids.insert(text(DCM_SeriesInstanceUID));
    }
    EXPECT_EQ(seriesUids.size(), 1u);
  }
  fs::remove_all(folder);
}

// The error lines the IOD checker of dicom3tools gives for a file, or
// nothing when the checker is not installed.
std::optional<std::vector<std::string>> CheckerErrors(const fs::path& file)
{
  if (std::system("command -v dciodvfy >/dev/null 2>&1") != 0)
    return std::nullopt;
  std::vector<std::string> errors;
  FILE* out = ::popen(("dciodvfy '" + file.string() + "' 2>&1").c_str(), "r");
  if (out == nullptr)
    return std::nullopt;
  char line[1024];
  while (std::fgets(line, sizeof line, out) != nullptr)
    if (std::string(line).rfind("Error", 0) == 0)
      errors.emplace_back(line);
  ::pclose(out);
  return errors;
}

// An image series and a mask series saved from an MR image are MR images
// of the image's study; the MR modules' own entries are there, so the IOD
// checker finds no error, and the series comes back on its grid. A modality
// whose modules are not written is written as CT and says so in the report.
TEST(DicomSeries, SeriesKeepTheModalityOfTheirImage)
{
  std::vector<float> values(18);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>(i * 7);
  const auto [volume, mask] = PlacedVolumeAndMask(3, 2, 3, values);
  const double origin[3] = {-100, -120, 40};
  mask->GetBufferPointer()[4] = 2;

  const struct {
    const char* source;
    const char* written;
    const char* storageClass;
  } cases[] = {
      {"MR", "MR", UID_MRImageStorage},
      {"CT", "CT", UID_CTImageStorage},
      {"", "CT", UID_CTImageStorage},
      {"PT", "CT", UID_CTImageStorage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("source modality '") + c.source + "'");
    const DicomSeriesIdentity identity{"1.2.826.0.1.3680043.2.1125.7", "1.2.826.0.1.3680043.2.1125.8", c.source};
    const fs::path imageFolder = FreshFolder("modality-image"), maskFolder = FreshFolder("modality-mask");
    const DicomWriteReport image = WriteDicomSeries(imageFolder.string(), volume.GetPointer(), identity);
    const DicomWriteReport labels = WriteDicomSeries(maskFolder.string(), mask.GetPointer(), identity);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(labels.error, "");
    EXPECT_EQ(image.modality, c.written);
    EXPECT_EQ(labels.modality, c.written);
    for (const fs::path& folder : {imageFolder, maskFolder}) {
      const fs::path first = folder / "image000.dcm";
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile(first.c_str()).good());
      OFString text;
      file.getDataset()->findAndGetOFString(DCM_Modality, text);
      EXPECT_EQ(text, c.written);
      file.getDataset()->findAndGetOFString(DCM_SOPClassUID, text);
      EXPECT_EQ(text, c.storageClass);
      if (const auto errors = CheckerErrors(first)) {
        EXPECT_TRUE(errors->empty()) << folder << ": " << (errors->empty() ? "" : errors->front());
      }
      // Back on the written grid.
      const DicomSeriesList list = FindDicomSeries(folder.string());
      ASSERT_EQ(list.files.size(), 1u);
      DicomRead read = ReadDicomSeriesFiles(list.files[0]);
      ASSERT_EQ(read.volume->GetLargestPossibleRegion().GetSize(2), 3u);
      for (unsigned d = 0; d < 3; ++d)
        EXPECT_NEAR(read.volume->GetOrigin()[d], origin[d], 1e-3) << d;
      EXPECT_NEAR(read.volume->GetSpacing()[2], 2.5, 1e-4);
    }
    fs::remove_all(imageFolder);
    fs::remove_all(maskFolder);
  }
}

// A series keeps the patient and study of the series its image was read
// from, gets a series of its own, and gives each slice the location along
// the patient axis its slices are stacked on, whichever way its rows, columns
// and slices run (an LAS volume's slices are still at their heights).
TEST(DicomSeries, SeriesKeepThePatientAndStudyAndLocateTheirSlicesAlongTheirAxis)
{
  std::vector<float> values(24, 5.0f);
  const struct {
    const char* name;
    double direction[3][3];  // columns: rows, columns, slices
    int axis;                // the patient axis the slices are stacked on
  } cases[] = {
      {"LPS", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2},
      {"LAS", {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 2},
      {"RAS", {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 2},
      {"slices downward", {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, 2},
      {"coronal", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, 1},
      {"sagittal", {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}, 0},
  };
  DicomSeriesIdentity identity;
  identity.study = "1.2.826.0.1.3680043.2.1125.9";
  identity.modality = "MR";
  DicomTextTags source = {{"0010|0010", "Doe^Jane"}, {"0010|0020", "ID-4711"},   {"0010|0040", "F"},
                          {"0008|0020", "20240131"}, {"0008|0030", "101500"},     {"0020|0010", "S42"},
                          {"0008|0060", "MR"},       {"0020|000e", "1.2.3.4.5"}, {"0018|0087", "3"}};
  identity.patientAndStudy = PatientAndStudyOf(source);
  EXPECT_EQ(identity.patientAndStudy.count("0020|000e"), 0u) << "the source's series is not the new one's";
  EXPECT_EQ(identity.patientAndStudy.count("0018|0087"), 0u) << "acquisition entries do not carry over";
  std::set<std::string> seriesUids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto volume = Volume(2, 3, 4, values);
    DicomVolume::DirectionType direction;
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned col = 0; col < 3; ++col)
        direction[r][col] = c.direction[col][r];
    volume->SetDirection(direction);
    const double spacing[3] = {0.7, 0.9, 2.5}, origin[3] = {-30, 40, 55};
    volume->SetSpacing(spacing);
    volume->SetOrigin(origin);
    const fs::path folder = FreshFolder("patient");
    ASSERT_EQ(WriteDicomSeries(folder.string(), volume.GetPointer(), identity).error, "");
    for (int k = 0; k < 4; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "image%03d.dcm", k);
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile((folder / name).string().c_str()).good());
      DcmDataset* data = file.getDataset();
      auto text = [data](const DcmTagKey& tag) {
        OFString value;
        data->findAndGetOFStringArray(tag, value);
        return Trimmed(value.c_str());
      };
      EXPECT_EQ(text(DCM_PatientName), "Doe^Jane");
      EXPECT_EQ(text(DCM_PatientID), "ID-4711");
      EXPECT_EQ(text(DCM_PatientSex), "F");
      EXPECT_EQ(text(DCM_StudyDate), "20240131");
      EXPECT_EQ(text(DCM_StudyTime), "101500");
      EXPECT_EQ(text(DCM_StudyID), "S42");
      EXPECT_EQ(text(DCM_StudyInstanceUID), identity.study);
      EXPECT_EQ(text(DCM_Modality), "MR");
      EXPECT_EQ(text(DCM_SOPClassUID), UID_MRImageStorage);
      EXPECT_NE(text(DCM_SeriesInstanceUID), "1.2.3.4.5");
      seriesUids.insert(text(DCM_SeriesInstanceUID));
      Float64 position = 0, location = 0;
      ASSERT_TRUE(data->findAndGetFloat64(DCM_ImagePositionPatient, position, static_cast<unsigned long>(c.axis)).good());
      ASSERT_TRUE(data->findAndGetFloat64(DCM_SliceLocation, location).good());
      EXPECT_NEAR(location, position, 1e-4) << name;
    }
    fs::remove_all(folder);
  }
  EXPECT_EQ(seriesUids.size(), sizeof cases / sizeof cases[0]) << "every series its own UID";
}

// The voxel type a DICOM image's values have, which its saves keep where
// the values fit: the stored one, a signed one for whole numbers shifted by
// a whole intercept, none for values a slope or a dose scaling made.
TEST(DicomSeries, TheStoredTypeOfAnImageIsTheTypeOfItsValues)
{
  const struct {
    DicomTextTags tags;
    StoredType type;
  } cases[] = {
      {{{"0028|0100", "16"}, {"0028|0103", "0"}}, StoredType::UInt16},
      {{{"0028|0100", "16"}, {"0028|0103", "1"}}, StoredType::Int16},
      {{{"0028|0100", "16"}, {"0028|0103", "0"}, {"0028|1052", "-1024"}, {"0028|1053", "1"}}, StoredType::Int16},
      {{{"0028|0100", "16"}, {"0028|0103", "0"}, {"0028|1052", "0.5"}}, StoredType::Unknown},
      {{{"0028|0100", "16"}, {"0028|1053", "2.5"}}, StoredType::Unknown},
      {{{"0028|0100", "8"}, {"0028|0103", "0"}}, StoredType::UInt8},
      {{{"0028|0100", "32"}, {"0028|0103", "0"}, {"3004|000e", "1e-6"}}, StoredType::Unknown},
      {{{"0028|0100", "32"}, {"0028|0103", "0"}}, StoredType::UInt32},
      {{{"0028|0100", "8"}, {"0028|0002", "3"}}, StoredType::Unknown},
      {{}, StoredType::Unknown},
  };
  for (const auto& c : cases) {
    std::string described;
    for (const auto& [key, value] : c.tags)
      described += key + "=" + value + " ";
    EXPECT_EQ(DicomStoredType(c.tags), c.type) << described;
  }
}

// An MR image of fractions is still written as MR images, the rescale in
// the images' own entries, which the IOD checker accepts and which give the
// values back to within one code.
TEST(DicomSeries, AnMrImageOfFractionsIsWrittenAsMrImages)
{
  std::vector<float> values(24);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = 0.5f * static_cast<float>(i) - 3.25f;
  auto volume = Volume(4, 3, 2, values);
  DicomSeriesIdentity identity;
  identity.modality = "MR";
  const fs::path folder = FreshFolder("mr-fractions");
  const DicomWriteReport report = WriteDicomSeries(folder.string(), volume.GetPointer(), identity);
  ASSERT_EQ(report.error, "");
  ASSERT_FALSE(report.rescaleSlope.empty());
  for (int k = 0; k < 2; ++k) {
    const fs::path file = folder / (k == 0 ? "image000.dcm" : "image001.dcm");
    DcmFileFormat dicom;
    ASSERT_TRUE(dicom.loadFile(file.string().c_str()).good());
    DcmDataset* d = dicom.getDataset();
    OFString sopClass;
    d->findAndGetOFString(DCM_SOPClassUID, sopClass);
    EXPECT_EQ(sopClass, UID_MRImageStorage);
    Float64 slope = 0, intercept = 0;
    ASSERT_TRUE(d->findAndGetFloat64(DCM_RescaleSlope, slope).good());
    ASSERT_TRUE(d->findAndGetFloat64(DCM_RescaleIntercept, intercept).good());
    const Uint16* codes = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(d->findAndGetUint16Array(DCM_PixelData, codes, &count).good());
    ASSERT_EQ(count, 12u);
    for (unsigned long i = 0; i < count; ++i)
      EXPECT_NEAR(static_cast<Sint16>(codes[i]) * slope + intercept, values[12 * k + i], slope) << i;
    if (const auto errors = CheckerErrors(file)) {
      EXPECT_TRUE(errors->empty()) << (errors->empty() ? "" : errors->front());
    }
  }
  fs::remove_all(folder);
}

// A single-frame file that says so (Number of Frames 1, as NM files do) is
// one volume in its place, not a time series of one time point.
TEST(DicomSeries, ASingleFrameFileIsOneVolumeInItsPlace)
{
  const fs::path folder = FreshFolder("single-frame");
  auto slice = Volume(3, 2, 1, {0, 1, 2, 3, 4, 5});
  const double origin[3] = {-100, -120, 40};
  slice->SetOrigin(origin);
  ASSERT_EQ(WriteDicomSeries(folder.string(), slice.GetPointer()).error, "");
  const fs::path path = folder / "image000.dcm";
  {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    file.getDataset()->putAndInsertString(DCM_NumberOfFrames, "1");
    ASSERT_TRUE(file.saveFile(path.c_str()).good());
  }
  DicomRead read = ReadDicomSingleFile(path.string());
  const DicomFrameGeometry frames = read.frames;
  DicomVolumes out;
  std::vector<std::string> lines;
  ASSERT_TRUE(AssembleDicomVolumes(read, DicomReadKind::File, &frames, out, lines));
  EXPECT_FALSE(out.series) << "a series of one time point";
  ASSERT_TRUE(out.volume);
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_NEAR(out.volume->GetOrigin()[d], origin[d], 1e-3) << d;
  EXPECT_EQ(out.volume->GetBufferPointer()[5], 5.0f);
  fs::remove_all(folder);
}

TEST(DicomSeries, MaskLabelsAndOverwriteTest)
{
  const fs::path folder = FreshFolder("mask");
  auto labels = DicomLabels::New();
  DicomLabels::SizeType size = {{2, 2, 2}};
  labels->SetRegions(DicomLabels::RegionType(size));
  labels->Allocate(true);
  for (unsigned i = 0; i < 8; ++i)
    labels->GetBufferPointer()[i] = static_cast<unsigned char>(i % 4);
  ASSERT_EQ(WriteDicomSeries(folder.string(), labels.GetPointer()).error, "");
  DicomRead read = ReadDicomSeriesFiles(FindDicomSeries(folder.string()).files.at(0));
  auto back = LabelsFromDicomVolume(read.volume);
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(back->GetBufferPointer()[i], i % 4);

  // Float values to labels: toward zero, inside 0..255.
  auto mixed = Volume(4, 1, 1, {1.7f, 300.f, -2.f, 255.f});
  auto converted = LabelsFromDicomVolume(mixed);
  EXPECT_EQ(std::vector<int>(converted->GetBufferPointer(), converted->GetBufferPointer() + 4),
            (std::vector<int>{1, 255, 0, 255}));

  // The overwrite question looks only at the names this save would write.
  const fs::path other = FreshFolder("overwrite");
  std::ofstream(other / "image050.dcm") << "x";
  EXPECT_EQ(FirstExistingDicomSlice(other.string(), 40), -1);
  std::ofstream(other / "image001.dcm") << "x";
  EXPECT_EQ(FirstExistingDicomSlice(other.string(), 40), 1);
  std::ofstream(other / "image1100.dcm") << "x";
  fs::remove(other / "image001.dcm");
  fs::remove(other / "image050.dcm");
  EXPECT_EQ(FirstExistingDicomSlice(other.string(), 1200), 1100);
  fs::remove_all(folder);
  fs::remove_all(other);
}

TEST(DicomRtStruct, ContourParsing)
{
  bool ok = false;
  EXPECT_EQ(parseContourData("1\\2\\3\\4\\5\\6", ok).size(), 2u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(parseContourData("1\\2\\3\\4", ok).size(), 1u);
  EXPECT_TRUE(parseContourData("1\\x\\3", ok).empty());
  EXPECT_FALSE(ok);
}

TEST(DicomRtStruct, BurnsRoisAsLabelsInRoiOrder)
{
  auto mask = itk::Image<unsigned char, 3>::New();
  itk::Image<unsigned char, 3>::SizeType size = {{10, 10, 5}};
  mask->SetRegions(itk::Image<unsigned char, 3>::RegionType(size));
  mask->Allocate(true);
  itk::Image<unsigned char, 3>::IndexType painted = {{0, 0, 2}};
  mask->SetPixel(painted, 9);  // outside every contour: kept

  auto square = [](double a, double b, double z) {
    std::string t;
    for (auto [x, y] : {std::pair{a, a}, {b, a}, {b, b}, {a, b}})
      t += (t.empty() ? "" : "\\") + DicomNumberText(x) + "\\" + DicomNumberText(y) + "\\" + DicomNumberText(z);
    return t;
  };
  std::map<long, RtRoi> rois;
  rois[300] = {"Liver", {square(3.5, 5.5, 2.0)}};
  rois[5] = {"Body", {square(0.5, 8.5, 2.0), square(0.5, 8.5, 99.0), square(0.5, 8.5, -40.0)}};
  const RtBurnResult result = BurnRtStructureSet(mask, rois);
  EXPECT_EQ(result.highestLabel, 2);
  EXPECT_EQ(result.lines.at(0), "Label 1 = Body");
  // The two contours beyond the slices are said in one line.
  EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(),
                       std::string("2 contours of Body lie outside the image; skipped")),
            1);
  EXPECT_EQ(std::count_if(result.lines.begin(), result.lines.end(),
                          [](const std::string& line) { return line.find("outside") != std::string::npos; }),
            1);
  EXPECT_TRUE(HasLineStartingWith(result.lines, "Label 2 = Liver"));

  auto at = [&](long x, long y, long z) {
    itk::Image<unsigned char, 3>::IndexType i = {{x, y, z}};
    return static_cast<int>(mask->GetPixel(i));
  };
  EXPECT_EQ(at(1, 1, 2), 1);
  EXPECT_EQ(at(4, 4, 2), 2);
  EXPECT_EQ(at(0, 0, 2), 9);
  EXPECT_EQ(at(4, 4, 1), 0);
}

// The drawing tells its share done between slices to a stopping scope, from
// 0 towards 1 in order, and stops at the first answer to stop, leaving the
// slices after it undrawn.
TEST(DicomRtStruct, DrawingTellsItsProgressAndStopsWhenAsked)
{
  using Mask = itk::Image<unsigned char, 3>;
  auto square = [](double z) {
    std::string t;
    for (auto [x, y] : {std::pair{0.5, 0.5}, {3.5, 0.5}, {3.5, 3.5}, {0.5, 3.5}})
      t += (t.empty() ? "" : "\\") + DicomNumberText(x) + "\\" + DicomNumberText(y) + "\\" + DicomNumberText(z);
    return t;
  };
  std::map<long, RtRoi> rois;
  rois[1] = {"Lower", {square(0), square(1)}};
  rois[2] = {"Upper", {square(2), square(3)}};
  auto fresh = [] {
    auto mask = Mask::New();
    mask->SetRegions(Mask::RegionType(Mask::SizeType{{5, 5, 4}}));
    mask->Allocate(true);
    return mask;
  };
  auto mask = fresh();
  std::vector<double> told;
  {
    const filterabort::Scope scope([&](double share) {
      told.push_back(share);
      return true;
    });
    BurnRtStructureSet(mask, rois);
  }
  // One report per slice drawn: four contours of one slice each, two ROIs.
  ASSERT_EQ(told.size(), 4u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GE(told.front(), 0.0);
  EXPECT_LT(told.back(), 1.0);
  EXPECT_EQ(mask->GetPixel({{1, 1, 3}}), 2);

  // Stopped at the third slice: the first two are drawn, the others not.
  mask = fresh();
  int asked = 0;
  {
    const filterabort::Scope scope([&](double) { return ++asked < 3; });
    EXPECT_THROW(BurnRtStructureSet(mask, rois), itk::ProcessAborted);
  }
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(mask->GetPixel({{1, 1, 0}}), 1);
  EXPECT_EQ(mask->GetPixel({{1, 1, 1}}), 1);
  EXPECT_EQ(mask->GetPixel({{1, 1, 2}}), 0);
  EXPECT_EQ(mask->GetPixel({{1, 1, 3}}), 0);
}

// Contours 1 mm apart drawn on an image of 0.5 mm slices: each fills the
// slab its plane stands for, half the spacing to either side, so the
// structure has no empty slices between its contours; a structure of a
// single plane fills its own slice only.
TEST(DicomRtStruct, ContoursFillTheSlabOfTheirPlaneOnFinerSlices)
{
  using Mask = itk::Image<unsigned char, 3>;
  auto mask = Mask::New();
  mask->SetRegions(Mask::RegionType(Mask::SizeType{{10, 10, 12}}));
  const double spacing[3] = {1.0, 1.0, 0.5};
  mask->SetSpacing(spacing);
  mask->Allocate(true);
  auto square = [](double a, double b, double z) {
    std::string t;
    for (auto [x, y] : {std::pair{a, a}, {b, a}, {b, b}, {a, b}})
      t += (t.empty() ? "" : "\\") + DicomNumberText(x) + "\\" + DicomNumberText(y) + "\\" + DicomNumberText(z);
    return t;
  };
  std::map<long, RtRoi> rois;
  // Given out of order, as a file may give them.
  rois[1] = {"Cord", {square(1.5, 4.5, 2.0), square(1.5, 4.5, 1.0), square(1.5, 4.5, 3.0)}};
  rois[2] = {"Seed", {square(6.5, 8.5, 4.5)}};
  BurnRtStructureSet(mask, rois);
  // Plain reference: slice k lies at z = 0.5 k; a contour at z fills [z - 0.5, z + 0.5).
  itk::ImageRegionConstIteratorWithIndex<Mask> it(mask, mask->GetLargestPossibleRegion());
  long wrong = 0;
  for (; !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    const double z = 0.5 * static_cast<double>(i[2]);
    int expected = 0;
    if (i[0] >= 2 && i[0] <= 4 && i[1] >= 2 && i[1] <= 4 && z >= 0.5 && z < 3.5)
      expected = 1;
    if (i[0] >= 7 && i[0] <= 8 && i[1] >= 7 && i[1] <= 8 && i[2] == 9)
      expected = 2;
    wrong += static_cast<int>(it.Get()) != expected;
  }
  EXPECT_EQ(wrong, 0);
}

// The drawing held apart from the mask takes only the boxes its contours
// cover on each slice, and laid on a mask gives what a plain point-in-polygon
// test of each voxel centre gives, the mask's own voxels kept elsewhere: on
// an anisotropic grid turned about its axis, a concave contour and a later
// structure over part of it.
TEST(DicomRtStruct, DrawingHoldsOnlyTheBoxesItsContoursCover)
{
  using Mask = itk::Image<unsigned char, 3>;
  auto mask = Mask::New();
  mask->SetRegions(Mask::RegionType(Mask::SizeType{{40, 40, 5}}));
  const double spacing[3] = {0.7, 1.3, 2.0};
  mask->SetSpacing(spacing);
  Mask::PointType origin;
  origin[0] = -12.5;
  origin[1] = 30.25;
  origin[2] = 4.0;
  mask->SetOrigin(origin);
  Mask::DirectionType turned;
  turned.SetIdentity();
  const double angle = 30.0 * 3.14159265358979 / 180.0;
  turned(0, 0) = std::cos(angle);
  turned(0, 1) = -std::sin(angle);
  turned(1, 0) = std::sin(angle);
  turned(1, 1) = std::cos(angle);
  mask->SetDirection(turned);
  mask->Allocate(true);
  // The mask's own voxels: one under the later structure, one in the notch of
  // the L (inside the slice's drawn box, outside its contours), others beside.
  using Index = Mask::IndexType;
  for (Index painted : {Index{{26, 26, 2}}, Index{{32, 32, 2}}, Index{{1, 1, 1}}, Index{{38, 2, 2}}, Index{{10, 9, 0}}})
    mask->SetPixel(painted, 7);
  const std::vector<unsigned char> before(mask->GetBufferPointer(),
                                          mask->GetBufferPointer() + mask->GetBufferedRegion().GetNumberOfPixels());

  // Contours given in index units of a slice, written in patient coordinates.
  using Corners = std::vector<std::pair<double, double>>;
  struct Contour {
    long k;
    Corners corners;
    std::vector<std::array<double, 2>> xy;  // in patient coordinates
  };
  auto contour = [&](long k, const Corners& corners) {
    Contour c{k, corners, {}};
    for (auto [i, j] : corners) {
      itk::ContinuousIndex<double, 3> at;
      at[0] = i;
      at[1] = j;
      at[2] = static_cast<double>(k);
      Mask::PointType p;
      mask->TransformContinuousIndexToPhysicalPoint(at, p);
      c.xy.push_back({p[0], p[1]});
    }
    return c;
  };
  auto text = [](const Contour& c) {
    std::string t;
    const double z = 4.0 + 2.0 * static_cast<double>(c.k);
    for (auto [x, y] : c.xy)
      t += (t.empty() ? "" : "\\") + DicomNumberText(x) + "\\" + DicomNumberText(y) + "\\" + DicomNumberText(z);
    return t;
  };
  // ROI 4 (label 1) on slices 1 and 2, a contour of a plane each; ROI 9 (label 2) over part of its L.
  const std::vector<Contour> wedge = {
      contour(1, {{3.3, 4.1}, {17.6, 6.2}, {8.2, 15.7}}),
      contour(2, {{20.3, 20.2}, {33.7, 20.4}, {33.6, 25.1}, {25.2, 25.3}, {25.4, 34.6}, {20.1, 34.8}})};
  const std::vector<Contour> spot = {contour(2, {{22.2, 22.3}, {29.9, 22.1}, {30.1, 31.7}, {22.4, 31.9}})};
  std::map<long, RtRoi> rois;
  rois[4] = {"Wedge", {text(wedge[0]), text(wedge[1])}};
  rois[9] = {"Spot", {text(spot[0])}};

  std::vector<RtDrawnPiece> pieces;
  const RtBurnResult result = DrawRtStructureSet(mask, rois, pieces);
  EXPECT_EQ(result.highestLabel, 2);
  // The drawing did not touch the mask.
  EXPECT_EQ(mask->GetPixel({{26, 26, 2}}), 7);

  // Each slice's piece lies within the box of its contours' corners (voxel
  // centres inside a contour lie within it), so the pieces hold no more.
  std::map<long, std::array<long, 4>> boxes;  // per slice: first i, first j, last i, last j
  for (const auto* structure : {&wedge, &spot})
    for (const Contour& c : *structure) {
      auto& box = boxes.try_emplace(c.k, std::array<long, 4>{1000, 1000, -1000, -1000}).first->second;
      for (auto [i, j] : c.corners) {
        box[0] = std::min(box[0], static_cast<long>(std::floor(i)));
        box[1] = std::min(box[1], static_cast<long>(std::floor(j)));
        box[2] = std::max(box[2], static_cast<long>(std::ceil(i)));
        box[3] = std::max(box[3], static_cast<long>(std::ceil(j)));
      }
    }
  ASSERT_EQ(pieces.size(), boxes.size());
  size_t held = 0, bound = 0;
  for (const RtDrawnPiece& piece : pieces) {
    ASSERT_TRUE(boxes.count(piece.k)) << "slice " << piece.k;
    const auto& box = boxes.at(piece.k);
    EXPECT_GE(piece.first[0], box[0]) << "slice " << piece.k;
    EXPECT_GE(piece.first[1], box[1]) << "slice " << piece.k;
    EXPECT_LE(piece.first[0] + piece.size[0] - 1, box[2]) << "slice " << piece.k;
    EXPECT_LE(piece.first[1] + piece.size[1] - 1, box[3]) << "slice " << piece.k;
    EXPECT_EQ(piece.labels.size(), static_cast<size_t>(piece.size[0] * piece.size[1]));
    held += piece.labels.size();
    bound += static_cast<size_t>((box[2] - box[0] + 1) * (box[3] - box[1] + 1));
  }
  EXPECT_LE(held, bound);
  EXPECT_LT(held, mask->GetLargestPossibleRegion().GetNumberOfPixels() / 8);

  LayRtDrawing(pieces, mask);
  // Plain reference: a voxel centre inside a contour of its slice takes the
  // structure's label, the later structure last; centres within a hair of
  // an edge may go either way and are left out.
  auto insideOf = [](const Contour& c, double x, double y, bool& nearEdge) {
    bool inside = false;
    const size_t n = c.xy.size();
    for (size_t a = 0, b = n - 1; a < n; b = a++) {
      const double xa = c.xy[a][0], ya = c.xy[a][1], xb = c.xy[b][0], yb = c.xy[b][1];
      const double length = std::hypot(xb - xa, yb - ya);
      const double t = std::clamp(((x - xa) * (xb - xa) + (y - ya) * (yb - ya)) / (length * length), 0.0, 1.0);
      if (std::hypot(x - xa - t * (xb - xa), y - ya - t * (yb - ya)) < 1e-3)
        nearEdge = true;
      if ((ya > y) != (yb > y) && x < xa + (y - ya) * (xb - xa) / (yb - ya))
        inside = !inside;
    }
    return inside;
  };
  long wrong = 0, drawn = 0;
  itk::ImageRegionConstIteratorWithIndex<Mask> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    Mask::PointType p;
    mask->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    int expected = before[mask->ComputeOffset(it.GetIndex())];
    bool nearEdge = false;
    int label = 0;
    for (const auto* structure : {&wedge, &spot}) {
      ++label;
      for (const Contour& c : *structure)
        if (c.k == it.GetIndex()[2] && insideOf(c, p[0], p[1], nearEdge))
          expected = label;
    }
    if (nearEdge)
      continue;
    drawn += expected == 1 || expected == 2;
    if (static_cast<int>(it.Get()) != expected && ++wrong < 5)
      ADD_FAILURE() << "at " << it.GetIndex() << ": " << static_cast<int>(it.Get()) << ", not " << expected;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(drawn, 100);
  EXPECT_EQ(mask->GetPixel({{26, 26, 2}}), 2);
  EXPECT_EQ(mask->GetPixel({{32, 32, 2}}), 7);
  EXPECT_EQ(mask->GetPixel({{1, 1, 1}}), 7);
}

TEST(DicomRtStruct, BurnsFarApartContoursInAnyImageOrientation)
{
  using Mask = itk::Image<unsigned char, 3>;
  // Two small squares at opposite corners of the slice, given by their physical
  // x and y ranges; voxel centres never lie on their edges.
  struct Square {
    double x0, x1, y0, y1;
  };
  struct Case {
    const char* name;
    double spacing;
    Mask::PointType origin;
    Mask::DirectionType direction;
    Square squares[2];
  };
  Mask::DirectionType identity, rotated, flipped;
  identity.SetIdentity();
  rotated.Fill(0);  // index i runs along physical y, index j along -x
  rotated(0, 1) = -1;
  rotated(1, 0) = 1;
  rotated(2, 2) = 1;
  flipped.SetIdentity();
  flipped(0, 0) = -1;
  Mask::PointType zero, shifted, flippedOrigin;
  zero.Fill(0);
  shifted[0] = 30.25;
  shifted[1] = -7.75;
  shifted[2] = 0;
  flippedOrigin[0] = 19.5;
  flippedOrigin[1] = 0;
  flippedOrigin[2] = 0;
  const Case cases[] = {
      {"identity", 1.0, zero, identity, {{1.5, 4.5, 2.5, 5.5}, {33.5, 37.5, 34.5, 38.5}}},
      {"rotated, shifted", 0.5, shifted, rotated, {{11.4, 12.9, -7.1, -5.6}, {27.6, 29.1, 10.1, 11.1}}},
      {"x flipped", 0.5, flippedOrigin, flipped, {{0.6, 2.1, 0.6, 1.6}, {17.1, 18.6, 17.6, 19.1}}},
  };
  auto square = [](const Square& q, double z) {
    std::string t;
    for (auto [x, y] : {std::pair{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}})
      t += (t.empty() ? "" : "\\") + DicomNumberText(x) + "\\" + DicomNumberText(y) + "\\" + DicomNumberText(z);
    return t;
  };
  for (const Case& c : cases) {
    auto mask = Mask::New();
    mask->SetRegions(Mask::RegionType(Mask::SizeType{{40, 40, 3}}));
    mask->SetSpacing(c.spacing);
    mask->SetOrigin(c.origin);
    mask->SetDirection(c.direction);
    mask->Allocate(true);
    const double z = 1.0 * c.spacing;  // slice 1
    std::map<long, RtRoi> rois;
    rois[1] = {"Pair", {square(c.squares[0], z), square(c.squares[1], z)}};
    BurnRtStructureSet(mask, rois);

    int inside[2] = {0, 0};
    itk::ImageRegionConstIteratorWithIndex<Mask> it(mask, mask->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
      Mask::PointType p;
      mask->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      int expected = 0;
      if (it.GetIndex()[2] == 1)
        for (int q = 0; q < 2; ++q) {
          const Square& s = c.squares[q];
          if (s.x0 < p[0] && p[0] < s.x1 && s.y0 < p[1] && p[1] < s.y1) {
            expected = 1;
            ++inside[q];
          }
        }
      ASSERT_EQ(static_cast<int>(it.Get()), expected) << c.name << " at " << it.GetIndex();
    }
    EXPECT_GT(inside[0], 0) << c.name;
    EXPECT_GT(inside[1], 0) << c.name;
  }
}

TEST(DicomRtStruct, RecognisesAndReadsAStructureSet)
{
  const fs::path folder = FreshFolder("rt");
  const std::string rtPath = (folder / "rt.dcm").string();
  {
    fixtures::StructureSetOptions set;
    set.patientName = "DOE^JOHN";
    set.frames = {"1.2.3.4"};
    set.structures = {{"Body", "1", {"0\\0\\1\\4\\0\\1\\4\\4\\1"}, "1.2.3.4"}, {"Couch", "2", {}, "1.2.3.9"}};
    ASSERT_TRUE(fixtures::WriteStructureSet(rtPath, set));
  }
  std::string error;
  EXPECT_TRUE(IsRtStructureSet(rtPath, error));
  RtStructureSet set;
  ASSERT_TRUE(ReadRtStructureSet(rtPath, set, error));
  EXPECT_TRUE(set.hasContourSequence);
  ASSERT_EQ(set.rois.count(1), 1u);
  EXPECT_EQ(set.rois[1].name, "Body");
  EXPECT_EQ(set.rois[1].contours.at(0), "0\\0\\1\\4\\0\\1\\4\\4\\1");
  EXPECT_TRUE(HasLineStartingWith(set.listing, "(10,10) PatientName = DOE^JOHN"));
  EXPECT_EQ(set.frames, (std::vector<std::string>{"1.2.3.4", "1.2.3.9"}));

  // The frame decides: the same is drawn, another is refused naming both, none is asked about.
  struct Case {
    const char* image;
    std::vector<std::string> set;
    RtFrameMatch match;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"1.2.3.4", {"1.2.3.4"}, RtFrameMatch::Same, {}},
      {"1.2.3.9", {"1.2.3.4", "1.2.3.9"}, RtFrameMatch::Same, {}},
      {"1.2.3.5", {"1.2.3.4"}, RtFrameMatch::Different, {"1.2.3.4", "1.2.3.5"}},
      {"", {"1.2.3.4"}, RtFrameMatch::Unknown, {"no DICOM Frame of Reference"}},
      {"1.2.3.5", {}, RtFrameMatch::Unknown, {"names no Frame of Reference", "1.2.3.5"}},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(MatchRtFrame(c.image, c.set, text), c.match) << c.image;
    EXPECT_EQ(text.empty(), c.match == RtFrameMatch::Same) << c.image;
    for (const std::string& word : c.named)
      EXPECT_NE(text.find(word), std::string::npos) << c.image << ": " << text;
  }

  // An image written by the series writer is not a structure set; a missing file is reported.
  auto volume = Volume(2, 2, 1);
  ASSERT_EQ(WriteDicomSeries(folder.string(), volume.GetPointer()).error, "");
  EXPECT_FALSE(IsRtStructureSet((folder / "image000.dcm").string(), error));
  error.clear();
  EXPECT_FALSE(IsRtStructureSet((folder / "missing.dcm").string(), error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(folder);
}
