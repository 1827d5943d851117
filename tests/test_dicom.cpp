// DICOM text rules, the series writer and reader, and RT structure sets.
#include "DicomDictionary.h"
#include "DicomRtStruct.h"
#include "DicomSeries.h"
#include "DicomText.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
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
      {counts(0, 1, 0), 1, DicomReadKind::File, 1},       {counts(0, 50, 0), 50, DicomReadKind::File, 50},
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

TEST(DicomSeries, WriteAndReadBack)
{
  // The folder name holds a printf directive, which must stay a plain name.
  const fs::path folder = FreshFolder("round%s%n");
  auto volume = Volume(2, 2, 3, {1234.9f, -0.5f, 40000.f, 7.f, 1, 2, 3, 4, 5, 6, 7, 8});
  const double spacing[3] = {0.5, 0.6, 2.5};
  const double origin[3] = {-100, -120, 40};
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);

  const DicomWriteReport report = WriteDicomSeries(folder.string(), volume.GetPointer());
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.clampedVoxels, 1u);
  EXPECT_EQ(report.fractionalVoxels, 2u);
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

  // Slice 0 read back: truncated toward zero, clamped to 16 bits.
  const auto* voxels = read.volume->GetBufferPointer();
  EXPECT_FLOAT_EQ(voxels[0], 1234.0f);
  EXPECT_FLOAT_EQ(voxels[1], 0.0f);
  EXPECT_FLOAT_EQ(voxels[2], 32767.0f);
  EXPECT_NEAR(read.volume->GetOrigin()[2], 40.0, 1e-3);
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
  rois[5] = {"Body", {square(0.5, 8.5, 2.0), square(0.5, 8.5, 99.0)}};
  const RtBurnResult result = BurnRtStructureSet(mask, rois);
  EXPECT_EQ(result.highestLabel, 2);
  EXPECT_EQ(result.lines.at(0), "Label 1 = Body");
  EXPECT_TRUE(HasLineStartingWith(result.lines, "A contour of Body lies outside the image"));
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

TEST(DicomRtStruct, RecognisesAndReadsAStructureSet)
{
  const fs::path folder = FreshFolder("rt");
  const std::string rtPath = (folder / "rt.dcm").string();
  {
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    data->putAndInsertString(DCM_SOPClassUID, UID_RTStructureSetStorage);
    data->putAndInsertString(DCM_PatientName, "DOE^JOHN");
    DcmItem* roi = nullptr;
    data->findOrCreateSequenceItem(DCM_StructureSetROISequence, roi, -2);
    roi->putAndInsertString(DCM_ROIName, "Body");
    roi->putAndInsertString(DCM_ROINumber, "1");
    DcmItem* contourRoi = nullptr;
    data->findOrCreateSequenceItem(DCM_ROIContourSequence, contourRoi, -2);
    contourRoi->putAndInsertString(DCM_ReferencedROINumber, "1");
    DcmItem* contour = nullptr;
    contourRoi->findOrCreateSequenceItem(DCM_ContourSequence, contour, -2);
    contour->putAndInsertString(DCM_ContourData, "0\\0\\1\\4\\0\\1\\4\\4\\1");
    ASSERT_TRUE(file.saveFile(rtPath.c_str(), EXS_LittleEndianExplicit).good());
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

  // An image written by the series writer is not a structure set; a missing file is reported.
  auto volume = Volume(2, 2, 1);
  ASSERT_EQ(WriteDicomSeries(folder.string(), volume.GetPointer()).error, "");
  EXPECT_FALSE(IsRtStructureSet((folder / "image000.dcm").string(), error));
  error.clear();
  EXPECT_FALSE(IsRtStructureSet((folder / "missing.dcm").string(), error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(folder);
}
