// The series converter: the voxels of one series rewritten with the
// metadata, origin and direction of another.
#include "DICOMreader.h"
#include "DicomFixtures.h"
#include "DicomSeries.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <itkMetaDataObject.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test runs that go on at the same time apart, and the removal
// clears what an earlier run with the same id left. The caller removes the folder as its last
// step; an ASSERT that fails returns before that and leaves the files to look at.
fs::path FreshFolder(const std::string& name)
{
  const fs::path folder = fs::temp_directory_path() / ("vexalo_converter_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// What a call writes to the error stream.
class ErrorCapture {
public:
  ErrorCapture() : previous(std::cerr.rdbuf(text.rdbuf())) {}
  // The stream gets its old buffer back here, before the members are destroyed; otherwise
  // std::cerr would go on writing into a buffer that is gone.
  ~ErrorCapture() { std::cerr.rdbuf(previous); }
  std::string str() const { return text.str(); }

private:
  // Must stay declared before `previous`: members are initialised in order of declaration, and the
  // initialiser of `previous` already uses this stream's buffer.
  std::ostringstream text;
  std::streambuf* previous;
};

// A missing key and an entry of another type both give an empty text, so tests of absence ask
// HasKey instead.
std::string Text(const itk::MetaDataDictionary& d, const std::string& key)
{
  std::string value;
  itk::ExposeMetaData<std::string>(d, key, value);
  return value;
}

// DICOM pads odd-length texts with a blank.
std::string Trimmed(std::string text)
{
  // Identifiers are padded with a zero byte rather than a blank, so both go: "1.2.3\0" becomes
  // "1.2.3".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  return text;
}

// The file meta group, which the toolkit's reader leaves out of its tags.
std::string MediaStorageInstance(const fs::path& file)
{
  DcmFileFormat format;
  OFString uid;
  // A file that cannot be loaded leaves the uid empty, which then fails the comparison with the
  // data set's own identifier.
  if (format.loadFile(file.string().c_str()).good())
    format.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, uid);
  return uid.c_str();
}

}  // namespace

TEST(DicomConverter, SpacingFallsBackToTheHeaderPerAxis)
{
  const struct {
    std::array<double, 3> voxel, header, expected;
    // True as soon as one axis takes its spacing from the voxel series: {0, 1, 3} takes only x
    // from the header and counts as changed, {0, 0, 0} takes all three and does not.
    bool changed;
  } cases[] = {
      {{{1, 1, 3}}, {{0.5, 0.75, 2}}, {{1, 1, 3}}, true},
      {{{0, 1, 3}}, {{0.5, 0.75, 2}}, {{0.5, 1, 3}}, true},
      {{{0, 0, 0}}, {{0.5, 0.75, 2}}, {{0.5, 0.75, 2}}, false},
  };
  for (const auto& c : cases) {
    const ConvertedSpacing s = ChooseConvertedSpacing(c.voxel, c.header);
    EXPECT_EQ(s.spacing, c.expected);
    EXPECT_EQ(s.changed, c.changed);
  }
}

TEST(DicomConverter, SliceEntries)
{
  itk::Point<double, 3> position;
  position[0] = 10, position[1] = 20.5, position[2] = 36;
  // In this order the identifiers land in 0020|000d, 0020|000e and 0020|0052, as the table of
  // expected entries below shows.
  const ConvertedSeriesUids uids{"1.2.3", "1.2.4", "1.2.5"};
  const ConvertedSpacing spacing = ChooseConvertedSpacing({{0.5, 0.75, 3}}, {{1, 1, 1}});

  // Description: the header's own text in front when it has one; at most 64 bytes.
  const struct {
    const char* source;
    // The added text has 43 bytes here. After "CT HEAD" that makes 50 and stays whole; after the
    // 39 characters of the last row it makes 82 and is cut to 64.
    std::string expected;
  } descriptions[] = {
      {nullptr, ": Resampled with pixel spacing 0.5, 0.75, 3"},
      {"CT HEAD", "CT HEAD: Resampled with pixel spacing 0.5, 0.75, 3"},
      {"A DESCRIPTION OF FORTY CHARACTERS......",
       std::string("A DESCRIPTION OF FORTY CHARACTERS......: Resampled with pixel spacing 0.5, 0.75, 3").substr(0, 64)},
  };
  for (const auto& d : descriptions) {
    // New dictionaries for each row, so that a description from the row before cannot pass for
    // this one's.
    itk::MetaDataDictionary source, slice;
    if (d.source != nullptr)
      itk::EncapsulateMetaData<std::string>(source, "0008|103e", d.source);
    SetConvertedSliceEntries(slice, source, uids, "1.2.6", 1, position, spacing);
    EXPECT_EQ(Text(slice, "0008|103e"), d.expected);
    EXPECT_LE(Text(slice, "0008|103e").size(), 64u);
  }

  itk::MetaDataDictionary source, slice;
  // Stands for an entry copied from the header series: the thickness 7 has to give way to the
  // voxel spacing's 3, while the name set next has to survive.
  itk::EncapsulateMetaData<std::string>(slice, "0018|0050", "7");
  itk::EncapsulateMetaData<std::string>(slice, "0010|0010", "DOE^JANE");
  // The slice index counts from 0 and the instance number from 1, so index 1 is written as "2".
  SetConvertedSliceEntries(slice, source, uids, "1.2.6", 1, position, spacing);
  const std::pair<const char*, const char*> expected[] = {
      {"0020|000d", "1.2.3"},
      {"0020|000e", "1.2.4"},
      {"0020|0052", "1.2.5"},
      {"0008|0018", "1.2.6"},
      {"0002|0003", "1.2.6"},
      {"0020|0013", "2"},
      {"0020|0011", "1001"},
      {"0008|2111", ": itk version 4.13.0"},
      {"0020|0032", "10\\20.5\\36"},
      {"0020|1041", "36"},
      {"0018|0050", "3"},
      {"0018|0088", "3"},
      {"0010|0010", "DOE^JANE"},  // copied entries stay
  };
  for (const auto& [key, value] : expected)
    EXPECT_EQ(Text(slice, key), value) << key;

  // Without any voxel spacing the header's thickness entries stay.
  itk::MetaDataDictionary kept;
  itk::EncapsulateMetaData<std::string>(kept, "0018|0050", "7");
  // All voxel spacings are zero, so `changed` is false and the thickness 7 is left alone; the
  // description still names the spacing in use, the header's 1, 1, 2.
  SetConvertedSliceEntries(kept, source, uids, "1.2.6", 0, position, ChooseConvertedSpacing({{0, 0, 0}}, {{1, 1, 2}}));
  EXPECT_EQ(Text(kept, "0018|0050"), "7");
  EXPECT_FALSE(kept.HasKey("0018|0088"));
  EXPECT_EQ(Text(kept, "0008|103e"), ": Resampled with pixel spacing 1, 1, 2");
}

TEST(DicomConverter, CopyDictionaryTakesTextEntriesOnly)
{
  itk::MetaDataDictionary source, target;
  itk::EncapsulateMetaData<std::string>(source, "0010|0010", "DOE^JANE");
  // A number, not a text: the copy has to pass over it.
  itk::EncapsulateMetaData<double>(source, "0028|1053", 2.5);
  itk::EncapsulateMetaData<std::string>(target, "0010|0010", "OLD");
  // Only the target has this key. It must still be there after the copy, which merges into the
  // target and does not replace it.
  itk::EncapsulateMetaData<std::string>(target, "0010|0020", "ID7");
  DICOMreader::CopyDictionary(source, target);
  EXPECT_EQ(Text(target, "0010|0010"), "DOE^JANE");
  EXPECT_EQ(Text(target, "0010|0020"), "ID7");
  EXPECT_FALSE(target.HasKey("0028|1053"));
}

// The voxels of a 3-slice series under the header series' geometry and
// identifiers, one new instance per slice, files IM1.dcm to IM3.dcm.
TEST(DicomConverter, WritesTheVoxelSeriesWithTheHeaderSeriesTags)
{
  const fs::path root = FreshFolder("convert");
  // The output folder holds a printf directive, which must stay part of its name.
  const fs::path voxels = root / "voxels", header = root / "header", out = root / "out%d";
  // This series and the header series differ in size, spacing and origin, so each value found in
  // the output tells which of the two it came from.
  auto voxelVolume = fixtures::CountingDicomVolume({4, 3, 3}, -5.0f, {{1, 1, 3}});
  ASSERT_EQ(WriteDicomSeries(voxels.string(), voxelVolume.GetPointer()).error, "");
  ASSERT_EQ(WriteDicomSeries(header.string(),
                             fixtures::CountingDicomVolume({5, 4, 2}, 0.0f, {{0.5, 0.75, 2}}, {{10, 20, 30}}).GetPointer())
                .error,
            "");
  const DicomSeriesList headerList = FindDicomSeries(header.string());
  ASSERT_EQ(headerList.files.size(), 1u);
  const DicomTextTags headerTags = ReadDicomSingleFile(headerList.files[0][0]).lastTags;

  DICOMreader converter(voxels.string(), header.string(), out.string());
  ASSERT_EQ(converter.readwrite(), 0);
  // Names count from 1, so three slices end at IM3; a file at either neighbour would mean the
  // numbering is off by one.
  EXPECT_FALSE(fs::exists(out / "IM0.dcm"));
  EXPECT_FALSE(fs::exists(out / "IM4.dcm"));

  // Sets keep distinct values only: after three slices, one series and one frame of reference but
  // three instances must remain.
  std::set<std::string> instances, series, frames;
  for (int f = 0; f < 3; ++f) {
    const fs::path file = out / ("IM" + std::to_string(f + 1) + ".dcm");
    ASSERT_TRUE(fs::exists(file)) << file;
    const DicomTextTags tags = ReadDicomSingleFile(file.string()).lastTags;
    EXPECT_EQ(Trimmed(tags.at("0020|000d")), Trimmed(headerTags.at("0020|000d")));
    // The output stays in the header's study but is a series of its own.
    EXPECT_NE(Trimmed(tags.at("0020|000e")), Trimmed(headerTags.at("0020|000e")));
    series.insert(Trimmed(tags.at("0020|000e")));
    frames.insert(Trimmed(tags.at("0020|0052")));
    instances.insert(Trimmed(tags.at("0008|0018")));
    // The instance identifier stands both in the file meta group and in the data set, and the two
    // have to agree.
    EXPECT_EQ(MediaStorageInstance(file), Trimmed(tags.at("0008|0018")));
    EXPECT_EQ(Trimmed(tags.at("0020|0013")), std::to_string(f + 1));
    // The origin is the header's and the step the voxel series': 30, 33, 36. The header's spacing
    // of 2 would give 30, 32, 34.
    EXPECT_EQ(Trimmed(tags.at("0020|0032")), "10\\20\\" + std::to_string(30 + 3 * f));
    EXPECT_EQ(Trimmed(tags.at("0018|0050")), "3");
    EXPECT_EQ(Trimmed(tags.at("0020|0011")), "1001");
    EXPECT_EQ(Trimmed(tags.at("0008|103e")), ": Resampled with pixel spacing 1, 1, 3");
  }
  EXPECT_EQ(series.size(), 1u);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(instances.size(), 3u);

  // The voxels come back as they were, on the voxel grid under the header's origin.
  const DicomSeriesList written = FindDicomSeries(out.string());
  ASSERT_EQ(written.files.size(), 1u);
  DicomRead back = ReadDicomSeriesFiles(written.files[0]);
  ASSERT_EQ(back.volume->GetLargestPossibleRegion().GetSize(), (DicomVolume::SizeType{{4, 3, 3}}));
  // 4 x 3 x 3 voxels make the 36 compared.
  for (size_t i = 0; i < 36; ++i)
    EXPECT_FLOAT_EQ(back.volume->GetBufferPointer()[i], voxelVolume->GetBufferPointer()[i]) << i;
  EXPECT_NEAR(back.volume->GetOrigin()[0], 10.0, 1e-4);
  EXPECT_NEAR(back.volume->GetOrigin()[2], 30.0, 1e-4);
  fs::remove_all(root);
}

TEST(DicomConverter, RefusesMissingSeriesAndAFullOutputFolder)
{
  const fs::path root = FreshFolder("refuse");
  const fs::path series = root / "series", empty = root / "empty", out = root / "out";
  fs::create_directories(empty);
  ASSERT_EQ(WriteDicomSeries(series.string(), fixtures::CountingDicomVolume({2, 2, 2}, 1.0f).GetPointer()).error, "");

  // A folder without DICOM files, as voxel or as header folder: nothing is written.
  for (const auto& [voxels, header] : {std::pair(empty, series), std::pair(series, empty)}) {
    // Made anew for each pair, so the message looked for below cannot be left over from the pair
    // before.
    ErrorCapture errors;
    DICOMreader converter(voxels.string(), header.string(), out.string());
    EXPECT_EQ(converter.readwrite(), 1);
    EXPECT_NE(errors.str().find("No DICOM series found in " + empty.string()), std::string::npos) << errors.str();
    // A refusal must not even create the output folder.
    EXPECT_FALSE(fs::exists(out));
  }
  {
    ErrorCapture errors;
    DICOMreader converter(empty.string(), series.string(), out.string());
    EXPECT_EQ(converter.read(), 1);
  }

  // An output folder that already holds files is written only once confirmed.
  fs::create_directories(out);
  // The temporary stream is closed at the end of this statement, so the file is there before the
  // converter looks into the folder.
  std::ofstream(out / "notes.txt") << "keep";
  {
    ErrorCapture errors;
    // One folder may serve as both voxel and header series; the full output folder is then the
    // only reason to refuse.
    DICOMreader converter(series.string(), series.string(), out.string());
    EXPECT_EQ(converter.readwrite(), 1);
    EXPECT_NE(errors.str().find("is not empty"), std::string::npos) << errors.str();
    EXPECT_FALSE(fs::exists(out / "IM1.dcm"));
  }
  DICOMreader confirmed(series.string(), series.string(), out.string());
  // Has to come before readwrite, which otherwise refuses as in the block above.
  confirmed.ConfirmOverwrite();
  EXPECT_EQ(confirmed.readwrite(), 0);
  EXPECT_TRUE(fs::exists(out / "IM2.dcm"));
  // Confirming lets the converter write beside what the folder holds; it does not empty the
  // folder.
  EXPECT_TRUE(fs::exists(out / "notes.txt"));
  fs::remove_all(root);
}
