// Reading DICOM safely: odd files through the isolated reader, where the
// frames of a multi-frame file lie, and numbers read the same in any locale.
#include "DicomAssembly.h"
#include "DicomFileFixtures.h"
#include "DicomFixtures.h"
#include "DicomFolderPass.h"
#include "DicomFrames.h"
#include "DicomRtStruct.h"
#include "DicomSafeRead.h"
#include "DicomText.h"
#include "ProcessMemory.h"
#include "TextNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale.h>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& name)
      : path(fs::temp_directory_path() / ("vexalo_dicom_reading_" + name + "_" + std::to_string(::getpid())))
  {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Whether the process has ended and closed its files: it is a zombie and
// its other threads, which share its files, have gone.
bool ReaderHasEnded(pid_t pid)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code failed;
  size_t threads = 0;
  for (fs::directory_iterator it(proc + "/task", failed), end; !failed && it != end; it.increment(failed))
    ++threads;
  std::ifstream stat(proc + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  if (failed || close == std::string::npos || close + 2 >= text.size())
    return true;
  return threads <= 1 && text[close + 2] == 'Z';
}

DicomFrameGeometry Frames(std::vector<std::array<double, 3>> positions)
{
  DicomFrameGeometry g;
  g.positions = std::move(positions);
  return g;
}

}  // namespace

// Every odd file either comes back as an image or as a reason; the files the
// toolkit's reader would die on are refused with the file named.
TEST(DicomSafeRead, OddFilesAreReadOrRefusedAndTheProgramLivesOn)
{
  TempFolder folder("odd");
  const std::vector<fixtures::OddDicomFile> files = fixtures::WriteOddDicomFiles(folder.path.string());
  ASSERT_GE(files.size(), 12u);
  for (const fixtures::OddDicomFile& file : files) {
    DicomRead read;
    DicomReadFailure failure;
    const bool ok = ReadDicomSingleFileSafely(file.path, read, failure);
    if (file.outcome == fixtures::DicomFileOutcome::Opens) {
      ASSERT_TRUE(ok) << file.name << ": " << failure.text;
      const auto size = read.volume->GetLargestPossibleRegion().GetSize();
      EXPECT_GE(size[0] * size[1], 20u) << file.name;
      // RT doses come as doses: the fixture's Dose Grid Scaling is 0.001.
      const bool dose = file.name.rfind("rt-dose", 0) == 0;
      EXPECT_FLOAT_EQ(read.volume->GetBufferPointer()[7], dose ? 0.007f : 7.0f) << file.name;
    } else if (file.outcome == fixtures::DicomFileOutcome::Refused) {
      EXPECT_FALSE(ok) << file.name;
    }
    if (!ok)
      EXPECT_FALSE(failure.text.empty()) << file.name;
    if (failure.crashed)
      EXPECT_NE(failure.text.find(file.path), std::string::npos) << failure.text;
  }
}

// A DICOM file whose header declares more voxels than this machine's memory
// holds is refused by both sizes, before the toolkit allocates them.
TEST(DicomSafeRead, AnImageLargerThanTheMemoryIsRefusedByBothSizes)
{
  TempFolder folder("too_large");
  fixtures::DicomFileOptions o;
  o.pixelData = false;
  const std::string path = folder / "huge.dcm";
  ASSERT_EQ(fixtures::WriteDicomFile(path, o), "");
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(OFFilename(path.c_str())).good());
  DcmDataset* data = file.getDataset();
  // 65536 x 32768 x 2048 voxels as floats: 16 TiB.
  data->putAndInsertUint16(DCM_Rows, 32768);
  data->putAndInsertUint16(DCM_Columns, 65535);
  data->putAndInsertString(DCM_NumberOfFrames, "2048");
  const Uint16 few[4] = {1, 2, 3, 4};
  data->putAndInsertUint16Array(DCM_PixelData, few, 4);
  ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
  DicomRead read;
  DicomReadFailure failure;
  EXPECT_FALSE(ReadDicomSingleFileSafely(path, read, failure));
  EXPECT_FALSE(failure.crashed);
  EXPECT_EQ(failure.text.rfind("The image of " + path + " is too large for this machine's memory: it needs 16.0 TiB and ", 0),
            0u)
      << failure.text;
  EXPECT_NE(failure.text.find(" are available."), std::string::npos) << failure.text;
}

namespace {

// Reads the one file at `path` by road 0 (as a file), 1 (as a series of one
// file) or 2 (as the folder that holds it).
void ReadByRoad(int road, const std::string& path, const std::string& folder, DicomRead& read)
{
  DicomReadFailure failure;
  DicomFolderRead inFolder;
  const bool ok = road == 0   ? ReadDicomSingleFileSafely(path, read, failure)
                  : road == 1 ? ReadDicomSeriesFilesSafely({path}, read, failure)
                              : ReadDicomFolderSafely(folder, [](const DicomSeriesList&) { return 0; }, inFolder, failure);
  ASSERT_TRUE(ok) << failure.text;
  if (road == 2)
    read = inFolder.read;
}

}  // namespace

// RT dose grids the toolkit's parser would die on open with the voxels,
// geometry and entries a plain DICOM read gives them: a single frame with its
// Number of Frames and its one grid offset, frames with offsets and no Number
// of Frames (one frame to a plain read), and more frames than offsets.
TEST(DicomSafeRead, DoseGridsOpenAsAPlainReadGivesThem)
{
  struct Grid {
    const char* name;
    unsigned frames, offsets;
    bool frameCount;
  };
  for (const Grid& grid : {Grid{"one frame counted, one offset", 1, 1, true},
                           Grid{"one frame uncounted, fifteen offsets", 1, 15, false},
                           Grid{"one frame uncounted, one offset", 1, 1, false},
                           Grid{"fifteen frames, three offsets", 15, 3, false}}) {
    TempFolder folder("dose_grid");
    fixtures::DicomFileOptions o = fixtures::RtDoseOptions(grid.frames, grid.offsets);
    o.frameCount = grid.frameCount;
    const std::string path = folder / "dose.dcm";
    ASSERT_EQ(fixtures::WriteDicomFile(path, o), "") << grid.name;
    DcmFileFormat plain;
    ASSERT_TRUE(plain.loadFile(OFFilename(path.c_str())).good()) << grid.name;
    const Uint16* stored = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(plain.getDataset()->findAndGetUint16Array(DCM_PixelData, stored, &count).good()) << grid.name;
    ASSERT_EQ(count, 100u * grid.frames) << grid.name;
    OFString offsets;
    ASSERT_TRUE(plain.getDataset()->findAndGetOFStringArray(DCM_GridFrameOffsetVector, offsets).good());
    const bool counted = plain.getDataset()->tagExists(DCM_NumberOfFrames);

    // As a file, as a series of one file and as the folder that holds it.
    for (int road = 0; road < 3; ++road) {
      SCOPED_TRACE(std::string(grid.name) + ", road " + std::to_string(road));
      DicomRead read;
      ASSERT_NO_FATAL_FAILURE(ReadByRoad(road, path, folder.path.string(), read));
      EXPECT_EQ(read.volume->GetLargestPossibleRegion().GetSize(), (DicomVolume::SizeType{{10, 10, grid.frames}}));
      EXPECT_EQ(read.volume->GetOrigin()[0], -12.5);
      EXPECT_EQ(read.volume->GetOrigin()[1], -12.5);
      EXPECT_EQ(read.volume->GetOrigin()[2], -20.0);
      EXPECT_EQ(read.volume->GetSpacing()[0], 2.5);
      EXPECT_EQ(read.volume->GetSpacing()[1], 2.5);
      // Doses: the stored numbers times the Dose Grid Scaling 0.001.
      for (unsigned long i = 0; i < count; ++i)
        ASSERT_FLOAT_EQ(read.volume->GetBufferPointer()[i], static_cast<float>(stored[i] * 0.001)) << i;
      const std::string* vector = FindDicomTag(read.lastTags, "3004|000C");
      ASSERT_NE(vector, nullptr);
      EXPECT_EQ(vector->substr(0, offsets.size()), offsets.c_str());
      // The entries are the file's: no frame count where it has none.
      EXPECT_EQ(FindDicomTag(read.lastTags, "0028|0008") != nullptr, counted);
    }
  }
}

// 32-bit dose grids as other systems store them, big-endian and RLE
// compressed (its text entries of VR UN, as a converter leaves them), of one
// frame and of fifteen: each opens as a grid of its frames
// with the doses a plain reader gives (the stored numbers, beyond 16 bits,
// times the Dose Grid Scaling), by every road.
TEST(DicomSafeRead, WideDoseGridsOfEveryTransferSyntaxReadTheirDoses)
{
  struct Grid {
    const char* name;
    E_TransferSyntax syntax;
    unsigned frames;
    bool textAsUnknown;
  };
  for (const Grid& grid : {Grid{"little-endian", EXS_LittleEndianExplicit, 15, false},
                           Grid{"big-endian", EXS_BigEndianExplicit, 15, false},
                           Grid{"big-endian, one frame", EXS_BigEndianExplicit, 1, false},
                           Grid{"RLE", EXS_RLELossless, 15, false}, Grid{"RLE, one frame", EXS_RLELossless, 1, false},
                           Grid{"RLE, entries of VR UN", EXS_RLELossless, 15, true},
                           Grid{"RLE, one frame, entries of VR UN", EXS_RLELossless, 1, true}}) {
    TempFolder folder("wide_dose");
    // Fifteen offsets, one frame or fifteen, as the planning system wrote them.
    fixtures::DicomFileOptions o = fixtures::RtDoseOptions(grid.frames, 15);
    o.bitsAllocated = 32;
    o.doseGridScaling = "1e-6";
    o.syntax = grid.syntax;
    o.textAsUnknown = grid.textAsUnknown;
    const std::string path = folder / "dose.dcm";
    ASSERT_EQ(fixtures::WriteDicomFile(path, o), "") << grid.name;
    for (int road = 0; road < 3; ++road) {
      SCOPED_TRACE(std::string(grid.name) + ", road " + std::to_string(road));
      DicomRead read;
      ASSERT_NO_FATAL_FAILURE(ReadByRoad(road, path, folder.path.string(), read));
      ASSERT_EQ(read.volume->GetLargestPossibleRegion().GetSize(), (DicomVolume::SizeType{{10, 10, grid.frames}}));
      EXPECT_EQ(read.volume->GetOrigin()[2], -20.0);
      if (grid.frames > 1)
        EXPECT_NEAR(read.volume->GetSpacing()[2], 3.0, 1e-9);
      for (unsigned f = 0; f < grid.frames; ++f)
        for (unsigned y = 0; y < 10; ++y)
          for (unsigned x = 0; x < 10; ++x) {
            const double dose = fixtures::FixtureVoxel32(o, x, y, f) * 1e-6;
            ASSERT_NEAR(read.volume->GetPixel({{x, y, f}}), dose, 1e-6) << x << "," << y << "," << f;
          }
      // Opened, the frames are the grid's slices 3 mm apart, not time points.
      DicomVolumes opened;
      std::vector<std::string> lines;
      // A series of one multi-frame file is laid out as that file is, as the opener does.
      const DicomFrameGeometry frames = read.frames;
      ASSERT_TRUE(AssembleDicomVolumes(read, road == 0 ? DicomReadKind::File : DicomReadKind::Series, &frames, opened,
                                       lines));
      EXPECT_FALSE(opened.series) << "read as time points";
      ASSERT_TRUE(opened.volume);
      EXPECT_EQ(opened.volume->GetLargestPossibleRegion().GetSize(2), grid.frames);
      if (grid.frames > 1)
        EXPECT_NEAR(opened.volume->GetSpacing()[2], 3.0, 1e-6);
    }
  }
}

// A series read in the child comes back exactly as a read in the program.
TEST(DicomSafeRead, SeriesComeBackAsReadInPlace)
{
  fixtures::TwoSeriesFolders folders;
  DicomSeriesList list;
  DicomReadFailure failure;
  ASSERT_TRUE(FindDicomSeriesSafely(folders.two, list, failure)) << failure.text;
  EXPECT_EQ(list.uids, folders.list.uids);
  EXPECT_EQ(list.files, folders.list.files);
  DicomSeriesList none;
  ASSERT_TRUE(FindDicomSeriesSafely(folders.empty, none, failure));
  EXPECT_TRUE(none.uids.empty());

  const std::vector<std::string>& files = list.files[fixtures::SeriesWithFiles(list, 3)];
  const DicomRead direct = ReadDicomSeriesFiles(files);
  DicomRead safe;
  ASSERT_TRUE(ReadDicomSeriesFilesSafely(files, safe, failure)) << failure.text;
  EXPECT_EQ(safe.lastTags, direct.lastTags);
  EXPECT_EQ(safe.scan.files, 3u);
  EXPECT_EQ(safe.scan.placeMin, direct.scan.placeMin);
  EXPECT_EQ(safe.scan.locMax, direct.scan.locMax);
  EXPECT_EQ(safe.scan.positions, direct.scan.positions);
  EXPECT_EQ(safe.volume->GetLargestPossibleRegion(), direct.volume->GetLargestPossibleRegion());
  EXPECT_EQ(safe.volume->GetOrigin(), direct.volume->GetOrigin());
  EXPECT_EQ(safe.volume->GetSpacing(), direct.volume->GetSpacing());
  EXPECT_EQ(safe.volume->GetDirection(), direct.volume->GetDirection());
  const size_t n = direct.volume->GetLargestPossibleRegion().GetNumberOfPixels();
  EXPECT_TRUE(std::equal(direct.volume->GetBufferPointer(), direct.volume->GetBufferPointer() + n,
                         safe.volume->GetBufferPointer()));

  // A file that is no DICOM file is refused in one sentence, not a crash.
  const std::string junk = folders.root + "/junk.dcm";
  std::ofstream(junk) << "not DICOM";
  EXPECT_FALSE(ReadDicomSeriesFilesSafely({junk}, safe, failure));
  EXPECT_FALSE(failure.crashed);
  EXPECT_EQ(failure.text, junk + " is not a DICOM file.");
}

// The one-pass series read gives what reading each header and then the voxels
// gives, also when the files do not all carry the same entries.
TEST(DicomSafeRead, OnePassSeriesReadMatchesHeadersThenVoxels)
{
  TempFolder folder("one_pass");
  std::vector<std::string> files;
  for (int k = 0; k < 3; ++k) {
    fixtures::DicomFileOptions o;
    o.position = "10\\20\\" + std::to_string(30 + 2 * k);
    o.sliceThickness = k == 0 ? "2" : "";  // only the first file has one
    files.push_back(folder / ("slice" + std::to_string(k) + ".dcm"));
    ASSERT_EQ(fixtures::WriteDicomFile(files.back(), o), "");
  }
  DicomRead expected;
  for (const std::string& file : files) {
    expected.lastTags = ReadDicomFileTags(file);
    expected.scan.Add(expected.lastTags);
  }
  expected.volume = ReadDicomSeriesVolume(files);
  ASSERT_EQ(expected.lastTags.count("0018|0050"), 0u);

  std::vector<size_t> opened;
  std::mutex openedLock;  // the files are read on several threads
  const DicomRead direct = ReadDicomSeriesFiles(files, [&](size_t i) {
    std::lock_guard<std::mutex> hold(openedLock);
    opened.push_back(i);
  });
  DicomRead safe;
  DicomReadFailure failure;
  ASSERT_TRUE(ReadDicomSeriesFilesSafely(files, safe, failure)) << failure.text;
  for (const DicomRead* read : {&direct, static_cast<const DicomRead*>(&safe)}) {
    EXPECT_EQ(read->lastTags, expected.lastTags);
    EXPECT_EQ(read->scan.files, 3u);
    EXPECT_EQ(read->scan.placeMin, expected.scan.placeMin);
    EXPECT_EQ(read->scan.placeMax, expected.scan.placeMax);
    EXPECT_EQ(read->scan.locMin, expected.scan.locMin);
    EXPECT_EQ(read->scan.locMax, expected.scan.locMax);
    EXPECT_EQ(read->scan.positions, expected.scan.positions);
    EXPECT_EQ(read->scan.locations, expected.scan.locations);
    EXPECT_EQ(read->volume->GetLargestPossibleRegion(), expected.volume->GetLargestPossibleRegion());
    EXPECT_EQ(read->volume->GetOrigin(), expected.volume->GetOrigin());
    EXPECT_EQ(read->volume->GetSpacing(), expected.volume->GetSpacing());
    EXPECT_EQ(read->volume->GetDirection(), expected.volume->GetDirection());
    const size_t n = expected.volume->GetLargestPossibleRegion().GetNumberOfPixels();
    EXPECT_TRUE(std::equal(expected.volume->GetBufferPointer(), expected.volume->GetBufferPointer() + n,
                           read->volume->GetBufferPointer()));
  }
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_NE(std::find(opened.begin(), opened.end(), i), opened.end()) << i;
}

// A file of a series that kills the reader is named, not the whole series.
TEST(DicomSafeRead, ACrashInASeriesNamesTheFile)
{
  TempFolder folder("series_crash");
  fixtures::DicomFileOptions plain;
  plain.rows = plain.columns = 10;
  plain.position = "-12.5\\-12.5\\-23";
  const std::string good = folder / "good.dcm", dose = folder / "dose.dcm";
  ASSERT_EQ(fixtures::WriteDicomFile(good, plain), "");
  ASSERT_EQ(fixtures::WriteDicomFile(dose, fixtures::RtDoseOptions(1, 15)), "");
  DicomRead read;
  DicomReadFailure failure;
  EXPECT_FALSE(ReadDicomSeriesFilesSafely({good, dose}, read, failure));
  EXPECT_TRUE(failure.crashed);
  EXPECT_NE(failure.text.find(dose), std::string::npos) << failure.text;
}

// A read of one file that kills the reader names it at once: the file is
// not read again to tell which of one file it was. The reader is a script
// that counts its starts, then runs the real one; one start is the first
// reader's, each later one replaces a reader that died.
TEST(DicomSafeRead, OneFileThatKillsTheReaderIsReadOnce)
{
  TempFolder folder("dies_once");
  const fs::path alone = folder.path / "alone";
  fs::create_directories(alone);
  const std::string dies = (alone / "dies.dcm").string(), good = folder / "good.dcm";
  ASSERT_EQ(fixtures::WriteDicomFileTheToolkitDiesOn(dies), "");
  fixtures::DicomFileOptions plain;
  plain.rows = plain.columns = 10;
  ASSERT_EQ(fixtures::WriteDicomFile(good, plain), "");
  std::string why;
  const std::string reader = ReaderProgramBeside(fs::read_symlink("/proc/self/exe").string(), why);
  ASSERT_FALSE(reader.empty()) << why;
  const std::string starts = folder / "starts", counting = folder / "counting-reader";
  std::ofstream(counting) << "#!/bin/sh\necho >> '" << starts << "'\nexec '" << reader << "' \"$@\"\n";
  fs::permissions(counting, fs::perms::owner_all);
  auto startsSoFar = [&] {
    std::ifstream in(starts);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  struct Road {
    const char* what;
    std::function<bool(DicomReadFailure&)> read;
    long deaths;
  };
  const Road roads[] = {
      {"a series of one file",
       [&](DicomReadFailure& failure) {
         DicomRead read;
         return ReadDicomSeriesFilesSafely({dies}, read, failure);
       },
       1},
      // The folder's pass dies; the finder, which reads headers only, lists
      // the file, whose read then dies once.
      {"a folder of one file",
       [&](DicomReadFailure& failure) {
         DicomFolderRead found;
         return ReadDicomFolderSafely(alone.string(), [](const DicomSeriesList&) { return 0; }, found, failure);
       },
       2},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    // Each road starts with a reader of its own.
    SetReaderProgram("");
    fs::remove(starts);
    SetReaderProgram(counting);
    DicomReadFailure failure;
    EXPECT_FALSE(road.read(failure));
    EXPECT_TRUE(failure.crashed);
    EXPECT_NE(failure.text.find(dies), std::string::npos) << failure.text;
    // A read that succeeds is served by the reader that replaced the last one that died.
    DicomRead read;
    DicomReadFailure none;
    ASSERT_TRUE(ReadDicomSingleFileSafely(good, read, none)) << none.text;
    EXPECT_EQ(startsSoFar(), 1 + road.deaths);
  }
  SetReaderProgram("");
}

namespace {

// What the toolkit's finder and series reader make of a folder's series:
// the reference the one-pass read is held to.
DicomRead ToolkitRead(const std::vector<std::string>& files)
{
  DicomRead read;
  for (const std::string& file : files) {
    read.lastTags = ReadDicomFileTags(file);
    read.scan.Add(read.lastTags);
  }
  read.volume = ReadDicomSeriesVolume(files);
  return read;
}

void ExpectSameRead(const DicomRead& read, const DicomRead& expected)
{
  ASSERT_TRUE(read.volume);
  EXPECT_EQ(read.lastTags, expected.lastTags);
  EXPECT_EQ(read.scan.files, expected.scan.files);
  EXPECT_EQ(read.scan.placeMin, expected.scan.placeMin);
  EXPECT_EQ(read.scan.placeMax, expected.scan.placeMax);
  EXPECT_EQ(read.scan.positions, expected.scan.positions);
  EXPECT_EQ(read.scan.locations, expected.scan.locations);
  EXPECT_EQ(read.volume->GetLargestPossibleRegion(), expected.volume->GetLargestPossibleRegion());
  EXPECT_EQ(read.volume->GetOrigin(), expected.volume->GetOrigin());
  EXPECT_EQ(read.volume->GetSpacing(), expected.volume->GetSpacing());
  EXPECT_EQ(read.volume->GetDirection(), expected.volume->GetDirection());
  const size_t n = expected.volume->GetLargestPossibleRegion().GetNumberOfPixels();
  if (read.volume->GetLargestPossibleRegion() == expected.volume->GetLargestPossibleRegion())
    EXPECT_TRUE(std::equal(expected.volume->GetBufferPointer(), expected.volume->GetBufferPointer() + n,
                           read.volume->GetBufferPointer()));
}

// A series of `slices` files turned about z and tilted, written in an order
// that is not the order of their positions, with a rescale that leaves
// fractions, beside a file that is no DICOM file.
std::vector<std::string> WriteTurnedSeries(const TempFolder& folder, unsigned slices, unsigned size = 6)
{
  std::vector<std::string> files;
  char uid[100];
  const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
  for (unsigned k = 0; k < slices; ++k) {
    fixtures::DicomFileOptions o;
    o.rows = size;
    o.columns = size + 1;
    o.seriesUid = series;
    o.orientation = "0.8\\0.6\\0\\-0.48\\0.64\\0.6";
    // Along the normal (0.36, -0.48, 0.8), 2.5 mm apart.
    const double step = 2.5 * ((k + 1) % slices);
    o.position = DicomNumberText(1 + 0.36 * step) + "\\" + DicomNumberText(-2 - 0.48 * step) + "\\" +
                 DicomNumberText(3 + 0.8 * step);
    o.rescaleSlope = "0.5";
    o.rescaleIntercept = "-3.25";
    files.push_back(folder / ("slice" + std::to_string(k) + ".dcm"));
    EXPECT_EQ(fixtures::WriteDicomFile(files.back(), o), "");
  }
  std::ofstream(folder / "notes.txt") << "not an image\n";
  return files;
}

}  // namespace

// A folder's series are found and the chosen one read in one request, with
// the finder's series and order and the series reader's volume and entries.
TEST(DicomSafeRead, AFolderIsFoundAndReadAsTheFinderAndTheSeriesReaderGiveIt)
{
  TempFolder folder("folder_pass");
  WriteTurnedSeries(folder, 5);
  const DicomSeriesList expected = FindDicomSeries(folder.path.string());
  ASSERT_EQ(expected.uids.size(), 1u);
  DicomFolderRead found;
  DicomReadFailure failure;
  int heard = 0;
  auto first = [&](const DicomSeriesList& list) {
    ++heard;
    EXPECT_EQ(list.uids, expected.uids);
    return 0;
  };
  ASSERT_TRUE(ReadDicomFolderSafely(folder.path.string(), first, found, failure)) << failure.text;
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(found.list.uids, expected.uids);
  EXPECT_EQ(found.list.files, expected.files);
  ExpectSameRead(found.read, ToolkitRead(expected.files[0]));
  EXPECT_NE(found.read.volume->GetDirection()[2][2], 1.0);  // the tilt is kept

  // Several series: the one chosen, also after the reader that held the
  // folder was replaced while the user chose; none chosen reads nothing.
  fixtures::TwoSeriesFolders two;
  for (bool replaceReader : {false, true}) {
    auto second = [&](const DicomSeriesList& list) {
      if (replaceReader)
        ::kill(static_cast<pid_t>(ReaderProcessId()), SIGKILL);
      return static_cast<int>(fixtures::SeriesWithFiles(list, 3));
    };
    DicomFolderRead chosen;
    ASSERT_TRUE(ReadDicomFolderSafely(two.two, second, chosen, failure)) << failure.text;
    EXPECT_EQ(chosen.list.uids, two.list.uids);
    EXPECT_EQ(chosen.list.files, two.list.files);
    ExpectSameRead(chosen.read, ToolkitRead(chosen.list.files[static_cast<size_t>(chosen.chosen)]));
  }
  DicomFolderRead none;
  EXPECT_FALSE(ReadDicomFolderSafely(two.two, [](const DicomSeriesList&) { return -1; }, none, failure));
  EXPECT_EQ(failure.text, "");
  EXPECT_FALSE(none.read.volume);
  EXPECT_FALSE(ReadDicomFolderSafely(two.empty, [](const DicomSeriesList& list) { return list.uids.empty() ? -1 : 0; },
                                     none, failure));
  EXPECT_EQ(failure.text, "");
}

// With a room check, a folder of one series is listed and its size told
// before its voxels are read, as the chosen series of several is: a No reads
// nothing and says nothing, lets the folder go, and a Yes reads what a read
// without the check gives. Sizes from the headers: a file's rows and
// columns, every file's frames, the bits a value takes.
TEST(DicomSafeRead, TheChosenSeriesSizeIsToldBeforeItsVoxelsAreRead)
{
  fixtures::TwoSeriesFolders two;
  TempFolder frames("room_frames");
  fixtures::DicomFileOptions o;
  o.frames = 6;
  o.bitsAllocated = 32;
  ASSERT_EQ(fixtures::WriteDicomFile((frames.path / "frames.dcm").string(), o), "");
  struct Case {
    std::string folder;
    int series;  // the series with this many files is chosen
    DicomSeriesSize size;
    std::uint64_t floats, read;
  };
  const Case cases[] = {
      // 4 x 3 voxels a slice, 3 slices of 16 bits: the floats and one file's stored voxels.
      {two.two, 3, {3, 4, 3, 16, false}, 4 * 3 * 3 * 4, 4 * 3 * 3 * 4 + 4 * 3 * 2},
      {two.two, 2, {3, 4, 2, 16, false}, 4 * 3 * 2 * 4, 4 * 3 * 2 * 4 + 4 * 3 * 2},
      // One file of 6 frames of 5 x 4 voxels of 32 bits: it is read whole beside the floats.
      {frames.path.string(), 1, {4, 5, 6, 32, true}, 5 * 4 * 6 * 4, 2 * 5 * 4 * 6 * 4},
  };
  for (const Case& c : cases) {
    const std::string what = c.folder + ", the series of " + std::to_string(c.series) + " files";
    auto choose = [&](const DicomSeriesList& list) {
      return list.uids.size() == 1 ? 0 : static_cast<int>(fixtures::SeriesWithFiles(list, size_t(c.series)));
    };
    DicomFolderRead plain;
    DicomReadFailure failure;
    ASSERT_TRUE(ReadDicomFolderSafely(c.folder, choose, plain, failure, true)) << what << ": " << failure.text;
    for (bool yes : {false, true, false, true}) {
      std::vector<DicomSeriesSize> heard;
      auto room = [&](const DicomSeriesSize& size) {
        heard.push_back(size);
        return yes;
      };
      DicomFolderRead found;
      EXPECT_EQ(ReadDicomFolderSafely(c.folder, choose, found, failure, true, room), yes) << what;
      ASSERT_EQ(heard.size(), 1u) << what;
      const DicomSeriesSize& size = heard[0];
      EXPECT_EQ(size.rows, c.size.rows) << what;
      EXPECT_EQ(size.columns, c.size.columns) << what;
      EXPECT_EQ(size.slices, c.size.slices) << what;
      EXPECT_EQ(size.bitsAllocated, c.size.bitsAllocated) << what;
      EXPECT_EQ(size.multiFrame, c.size.multiFrame) << what;
      EXPECT_EQ(size.FloatBytes(), c.floats) << what;
      EXPECT_EQ(size.ReadBytes(), c.read) << what;
      if (!yes) {
        EXPECT_EQ(failure.text, "") << what;
        EXPECT_FALSE(found.read.volume) << what;
        continue;
      }
      ASSERT_TRUE(found.read.volume) << what << ": " << failure.text;
      EXPECT_EQ(found.list.files, plain.list.files) << what;
      ExpectSameRead(found.read, plain.read);
    }
  }
  // A size the headers cannot tell is told as not known.
  EXPECT_FALSE(DicomSeriesSize().Known());
  const DicomSeriesSize huge{1u << 20, 1u << 20, 1u << 30, 16, true};
  EXPECT_EQ(huge.FloatBytes(), UINT64_MAX);
  EXPECT_EQ(huge.ReadBytes(), UINT64_MAX);
}

// The pass holds the folder's headers, not its pixels: parsing a folder of
// forty megabytes takes a few, and the series read from it afterwards is the
// toolkit's.
TEST(DicomSafeRead, AFolderPassHoldsTheHeadersNotThePixels)
{
  TempFolder folder("headers_only");
  char uid[100];
  const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
  uintmax_t folderBytes = 0;
  for (unsigned k = 0; k < 80; ++k) {
    fixtures::DicomFileOptions o;
    o.rows = o.columns = 512;
    o.seriesUid = series;
    o.position = "0\\0\\" + std::to_string(2 * k);
    const std::string file = folder / ("slice" + std::to_string(k) + ".dcm");
    ASSERT_EQ(fixtures::WriteDicomFile(file, o), "");
    folderBytes += fs::file_size(file);
  }
  const DicomSeriesList expected = FindDicomSeries(folder.path.string());
  ASSERT_EQ(expected.files.size(), 1u);
  process_memory::ResetPeak();
  const long long before = process_memory::Resident("VmRSS");
  DicomFolderPass pass(DicomFolderFiles(folder.path.string()));
  const long long grew = process_memory::Resident("VmHWM") - before;
  EXPECT_LT(grew, static_cast<long long>(folderBytes / 4)) << "of " << folderBytes;
  ASSERT_EQ(pass.Series().files, expected.files);
  ExpectSameRead(pass.Read(0), ToolkitRead(expected.files[0]));
}

// A series of ultrasound slices with a rescale (which the parser applies to
// such files only when told to, as the toolkit's reader tells it), a plane a
// little off square and spacings that differ by axis comes back as the
// toolkit's series reader gives it: in a fresh reader and after a CT file
// was read in the same reader.
TEST(DicomSafeRead, ARescaledUltrasoundSeriesReadsAsTheSeriesReaderGivesIt)
{
  TempFolder folder("us_rescale"), other("us_rescale_ct");
  char uid[100];
  const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
  for (int k = 0; k < 2; ++k) {
    fixtures::DicomFileOptions o;
    o.sopClass = UID_UltrasoundImageStorage;
    o.modality = "US";
    o.seriesUid = series;
    o.orientation = "0.9998\\0.0175\\0\\-0.0174\\0.9998\\0.0012";
    o.position = "10\\20\\" + std::to_string(30 + 3 * k);
    o.pixelSpacing = "0.5\\0.25";
    o.rescaleSlope = "2";
    o.rescaleIntercept = "10";
    ASSERT_EQ(fixtures::WriteDicomFile(folder / ("us" + std::to_string(k) + ".dcm"), o), "");
  }
  const std::string ct = other / "ct.dcm";
  ASSERT_EQ(fixtures::WriteDicomFile(ct, fixtures::DicomFileOptions()), "");
  const DicomSeriesList found = FindDicomSeries(folder.path.string());
  ASSERT_EQ(found.files.size(), 1u);
  const DicomRead expected = ToolkitRead(found.files[0]);
  // Stored 7 at voxel 7 of each slice, 2 * 7 + 10 as a value.
  ASSERT_EQ(expected.volume->GetBufferPointer()[7], 24.0f);
  for (bool ctFirst : {false, true}) {
    // A new reader, which has read nothing yet.
    const pid_t old = static_cast<pid_t>(ReaderProcessId());
    if (old > 0) {
      ::kill(old, SIGKILL);
      for (int i = 0; i < 500 && !ReaderHasEnded(old); ++i)
        ::usleep(10000);
    }
    DicomReadFailure failure;
    if (ctFirst) {
      DicomRead read;
      ASSERT_TRUE(ReadDicomSingleFileSafely(ct, read, failure)) << failure.text;
    }
    DicomFolderRead result;
    ASSERT_TRUE(ReadDicomFolderSafely(folder.path.string(), [](const DicomSeriesList&) { return 0; }, result, failure))
        << failure.text;
    ExpectSameRead(result.read, expected);
    EXPECT_EQ(result.read.volume->GetBufferPointer()[7], 24.0f) << ctFirst;
    EXPECT_DOUBLE_EQ(result.read.volume->GetSpacing()[0], 0.25) << ctFirst;
    EXPECT_DOUBLE_EQ(result.read.volume->GetSpacing()[1], 0.5) << ctFirst;
  }
}

// A CT file cut before its pixel data is called cut short, whether the cut
// falls inside an element or between two; a plan, which has no pixels, is not.
TEST(DicomSafeRead, AnImageFileCutBeforeItsPixelDataIsCalledCutShort)
{
  TempFolder folder("cut_before_pixels");
  const std::string path = folder / "cut.dcm";
  fixtures::DicomFileOptions plain;
  plain.rows = plain.columns = 10;
  ASSERT_EQ(fixtures::WriteDicomFile(path, plain), "");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t pixels = bytes.find(std::string("\xE0\x7F\x10\x00", 4));
  ASSERT_NE(pixels, std::string::npos);
  for (const size_t cut : {pixels - 3, pixels}) {
    SCOPED_TRACE(cut);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(cut));
    DicomRead read;
    DicomReadFailure failure;
    EXPECT_FALSE(ReadDicomSingleFileSafely(path, read, failure));
    EXPECT_FALSE(failure.crashed);
    EXPECT_NE(failure.text.find("cut short"), std::string::npos) << failure.text;
    EXPECT_EQ(failure.text.rfind(path, 0), 0u) << failure.text;
  }
}

// A plan cut short, which has no pixel data to end before, is said to hold
// no image and to be cut short, not to end before its pixel data.
TEST(DicomSafeRead, APlanCutShortIsCalledAPlanThatIsCutShort)
{
  TempFolder folder("cut_plan");
  const std::string path = folder / "plan.dcm";
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  char uid[100];
  d->putAndInsertString(DCM_SOPClassUID, UID_RTPlanStorage);
  d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
  d->putAndInsertString(DCM_Modality, "RTPLAN");
  d->putAndInsertString(DCM_RTPlanLabel, "Plan");
  d->putAndInsertString(DCM_RTPlanDescription, std::string(400, 'x').c_str());
  ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 200);
  DicomRead read;
  DicomReadFailure failure;
  EXPECT_FALSE(ReadDicomSingleFileSafely(path, read, failure));
  EXPECT_FALSE(failure.crashed);
  EXPECT_EQ(failure.text.rfind(path, 0), 0u) << failure.text;
  EXPECT_NE(failure.text.find("holds no image (RT Plan"), std::string::npos) << failure.text;
  EXPECT_NE(failure.text.find("cut short"), std::string::npos) << failure.text;
  EXPECT_EQ(failure.text.find("pixel data"), std::string::npos) << failure.text;
}

// A cut file stops the read of its own series, with the file named, and not
// the read of another series of the folder; nor does a file that kills the
// reader in another series.
TEST(DicomSafeRead, ABrokenFileStopsOnlyTheSeriesItBelongsTo)
{
  TempFolder folder("folder_broken");
  const std::vector<std::string> turned = WriteTurnedSeries(folder, 3);
  fs::resize_file(turned[1], fs::file_size(turned[1]) - 7);
  fixtures::DicomFileOptions plain;
  plain.rows = plain.columns = 10;
  const std::string good = folder / "good.dcm";
  ASSERT_EQ(fixtures::WriteDicomFile(good, plain), "");
  auto pick = [](size_t files) {
    return [files](const DicomSeriesList& list) { return static_cast<int>(fixtures::SeriesWithFiles(list, files)); };
  };
  DicomFolderRead found;
  DicomReadFailure failure;
  EXPECT_FALSE(ReadDicomFolderSafely(folder.path.string(), pick(3), found, failure));
  EXPECT_FALSE(failure.crashed);
  EXPECT_EQ(failure.text, turned[1] + " ends before its pixel data does: the file is incomplete.");
  ASSERT_TRUE(ReadDicomFolderSafely(folder.path.string(), pick(1), found, failure)) << failure.text;
  EXPECT_EQ(found.read.volume->GetLargestPossibleRegion().GetSize(), (DicomVolume::SizeType{{10, 10, 1}}));

  // A file that kills the toolkit's reader (and its finder) stops only its
  // own series, which names it.
  const std::string dose = folder / "dies.dcm";
  ASSERT_EQ(fixtures::WriteDicomFileTheToolkitDiesOn(dose), "");
  fs::remove(turned[1]);
  ASSERT_TRUE(ReadDicomFolderSafely(folder.path.string(), pick(2), found, failure)) << failure.text;
  EXPECT_EQ(found.read.volume->GetLargestPossibleRegion().GetSize(2), 2u);
  auto pickDose = [&](const DicomSeriesList& list) {
    for (size_t k = 0; k < list.files.size(); ++k)
      if (list.files[k] == std::vector<std::string>{dose})
        return static_cast<int>(k);
    return -1;
  };
  EXPECT_FALSE(ReadDicomFolderSafely(folder.path.string(), pickDose, found, failure));
  EXPECT_TRUE(failure.crashed);
  EXPECT_NE(failure.text.find(dose), std::string::npos) << failure.text;

  // A dose grid the toolkit's parser would die on is read from a copy it
  // takes, beside the other series.
  fs::remove(dose);
  const std::string grid = folder / "dose.dcm";
  ASSERT_EQ(fixtures::WriteDicomFile(grid, fixtures::RtDoseOptions(1, 15)), "");
  auto pickGrid = [&](const DicomSeriesList& list) {
    for (size_t k = 0; k < list.files.size(); ++k)
      if (list.files[k] == std::vector<std::string>{grid})
        return static_cast<int>(k);
    return -1;
  };
  ASSERT_TRUE(ReadDicomFolderSafely(folder.path.string(), pickGrid, found, failure)) << failure.text;
  EXPECT_EQ(found.read.volume->GetLargestPossibleRegion().GetSize(), (DicomVolume::SizeType{{10, 10, 1}}));
}

TEST(DicomFrames, PlansSlicesOnlyForFramesApart)
{
  DicomFrameGeometry oblique = Frames({{{0, 0, 0}}, {{0, 2, 0}}, {{0, 4, 0}}});
  oblique.row = {{1, 0, 0}};
  oblique.column = {{0, 0, 1}};  // the normal is -y
  const struct {
    const char* name;
    DicomFrameGeometry geometry;
    bool slices;
    std::vector<size_t> order;
    double spacing;
    std::array<double, 3> origin;
    bool uneven;
  } cases[] = {
      {"ascending", Frames({{{1, 2, -20}}, {{1, 2, -17}}, {{1, 2, -14}}}), true, {0, 1, 2}, 3, {{1, 2, -20}}, false},
      {"descending", Frames({{{0, 0, 6}}, {{0, 0, 4}}, {{0, 0, 2}}}), true, {2, 1, 0}, 2, {{0, 0, 2}}, false},
      {"shuffled", Frames({{{0, 0, 4}}, {{0, 0, 0}}, {{0, 0, 2}}}), true, {1, 2, 0}, 2, {{0, 0, 0}}, false},
      {"uneven", Frames({{{0, 0, 0}}, {{0, 0, 1}}, {{0, 0, 4}}}), true, {0, 1, 2}, 2, {{0, 0, 0}}, true},
      {"oblique", oblique, true, {2, 1, 0}, 2, {{0, 4, 0}}, false},
      {"cine", Frames({{{0, 0, 5}}, {{0, 0, 5}}, {{0, 0, 5}}}), false, {}, 0, {{0, 0, 0}}, false},
      {"two places, repeated", Frames({{{0, 0, 0}}, {{0, 0, 3}}, {{0, 0, 0}}, {{0, 0, 3}}}), false, {}, 0,
       {{0, 0, 0}}, false},
      {"one frame", Frames({{{0, 0, 0}}}), false, {}, 0, {{0, 0, 0}}, false},
      {"no places", Frames({}), false, {}, 0, {{0, 0, 0}}, false},
  };
  for (const auto& c : cases) {
    const DicomFramePlan plan = PlanDicomFrames(c.geometry);
    EXPECT_EQ(plan.slices, c.slices) << c.name;
    if (!c.slices)
      continue;
    EXPECT_EQ(plan.order, c.order) << c.name;
    EXPECT_NEAR(plan.spacing, c.spacing, 1e-9) << c.name;
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(plan.origin[i], c.origin[i], 1e-9) << c.name;
    EXPECT_EQ(plan.lines.size(), c.uneven ? 2u : 1u) << c.name;
  }
}

// The frames of a file laid out as the slices of a volume: in order along the
// normal, starting where the lowest lies; a plan that does not fit the
// volume's slices changes nothing.
TEST(DicomFrames, ArrangesFramesAsSlices)
{
  // Frame k holds the value 10 k in each of its two voxels.
  auto readOf = [](size_t frames) {
    DicomRead read;
    read.volume = DicomVolume::New();
    read.volume->SetRegions(DicomVolume::SizeType{{2, 1, frames}});
    // Rows along x, columns along -z, as the toolkit's reader gives the
    // plane; its third axis (here the reverse of the normal) is replaced.
    DicomVolume::DirectionType plane;
    plane.Fill(0);
    plane[0][0] = 1;
    plane[2][1] = -1;
    plane[1][2] = -1;
    read.volume->SetDirection(plane);
    read.volume->Allocate();
    for (size_t i = 0; i < 2 * frames; ++i)
      read.volume->GetBufferPointer()[i] = static_cast<float>(10 * (i / 2));
    return read;
  };
  auto slicesOf = [](const DicomRead& read) {
    std::vector<float> values;
    const size_t n = read.volume->GetLargestPossibleRegion().GetNumberOfPixels();
    for (size_t i = 0; i < n; i += 2)
      values.push_back(read.volume->GetBufferPointer()[i]);
    return values;
  };
  // The normal of rows along x and columns along -z is +y.
  DicomFrameGeometry geometry = Frames({{{5, 4, 1}}, {{5, 0, 1}}, {{5, 2, 1}}});
  geometry.row = {{1, 0, 0}};
  geometry.column = {{0, 0, -1}};

  DicomRead read = readOf(3);
  EXPECT_EQ(ArrangeFramesAsSlices(read, geometry).size(), 1u);
  EXPECT_EQ(slicesOf(read), (std::vector<float>{10, 20, 0}));
  EXPECT_EQ(read.volume->GetOrigin()[0], 5);
  EXPECT_EQ(read.volume->GetOrigin()[1], 0);
  EXPECT_EQ(read.volume->GetOrigin()[2], 1);
  EXPECT_EQ(read.volume->GetDirection()[0][2], 0);
  EXPECT_EQ(read.volume->GetDirection()[1][2], 1);
  EXPECT_EQ(read.volume->GetDirection()[2][2], 0);
  EXPECT_FLOAT_EQ(read.scan.frameSpacing, 2.0f);

  DicomRead four = readOf(4);
  EXPECT_TRUE(ArrangeFramesAsSlices(four, geometry).empty());
  EXPECT_EQ(slicesOf(four), (std::vector<float>{0, 10, 20, 30}));
  EXPECT_EQ(four.scan.frameSpacing, 0.0f);
  EXPECT_EQ(four.volume->GetOrigin()[1], 0);
  EXPECT_EQ(four.volume->GetDirection()[1][2], -1);
}

// The places of the frames as RT dose grids and enhanced files give them.
TEST(DicomFrames, PlacesFromOffsetsAndFunctionalGroups)
{
  TempFolder folder("frames");
  auto placesOf = [&](const std::string& name, const fixtures::DicomFileOptions& o) {
    EXPECT_EQ(fixtures::WriteDicomFile(folder / name, o), "") << name;
    std::vector<double> z;
    for (const auto& p : ReadDicomFrameGeometry(folder / name).positions) {
      EXPECT_NEAR(p[0], -12.5, 1e-9) << name;
      z.push_back(p[2]);
    }
    return z;
  };
  const auto dose = fixtures::RtDoseOptions(4, 4);
  EXPECT_EQ(placesOf("relative.dcm", dose), (std::vector<double>{-20, -17, -14, -11}));
  auto absolute = dose;
  absolute.gridFrameOffsets = "-20\\-18\\-16\\-14";
  EXPECT_EQ(placesOf("absolute.dcm", absolute), (std::vector<double>{-20, -18, -16, -14}));
  EXPECT_TRUE(placesOf("mismatched.dcm", fixtures::RtDoseOptions(4, 3)).empty());
  EXPECT_TRUE(placesOf("single.dcm", fixtures::RtDoseOptions(1, 1)).empty());
  auto enhanced = dose;
  enhanced.gridFrameOffsets.clear();
  enhanced.framePositions = {"-12.5\\0\\5", "-12.5\\0\\1", "-12.5\\0\\3", "-12.5\\0\\7"};
  enhanced.pixelSpacing.clear();
  enhanced.sharedPixelSpacing = "0.6\\0.8";
  EXPECT_EQ(placesOf("per-frame.dcm", enhanced), (std::vector<double>{5, 1, 3, 7}));
  EXPECT_EQ(ReadDicomFrameGeometry(folder / "per-frame.dcm").groupPixelSpacing, "0.6\\0.8");
  EXPECT_EQ(ReadDicomFrameGeometry(folder / "relative.dcm").groupPixelSpacing, "");
}

TEST(DicomText, DecimalsWithTheirLength)
{
  const struct {
    const char* text;
    double value;
    size_t used;
  } cases[] = {{"12.5", 12.5, 4}, {" -3e2x", -300, 5}, {"0,5", 0, 1}, {"abc", 0, 0}, {"", 0, 0}};
  for (const auto& c : cases) {
    size_t used = 99;
    EXPECT_EQ(ReadDecimal(c.text, used), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

// Under a locale with a decimal comma, DICOM's decimal points still count.
TEST(DicomText, NumbersReadTheSameUnderADecimalCommaLocale)
{
  locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  TempFolder built("locale");
  if (comma == nullptr) {
    // Not installed: build it from the system's locale sources where they exist.
    const std::string command = "localedef -i de_DE -f UTF-8 " + (built / "de_DE.UTF-8") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      const char* previous = std::getenv("LOCPATH");
      const std::string kept = previous ? previous : "";
      ::setenv("LOCPATH", built.path.c_str(), 1);
      comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
      if (previous)
        ::setenv("LOCPATH", kept.c_str(), 1);
      else
        ::unsetenv("LOCPATH");
    }
  }
  if (comma == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma";
  const locale_t previous = uselocale(comma);
  ASSERT_EQ(std::strtod("0.5", nullptr), 0.0);  // the locale really reads a comma

  const DicomSpacing spacing = ChooseDicomSpacing({{"0028|0030", "0.976562\\0.5"}, {"0018|0050", "2.5"}}, nullptr,
                                                  DicomReadKind::File);
  const DicomFrameTiming timing = ReadFrameTiming({{"0018|1063", "40.5"}}, 0);
  DicomSliceScan scan;
  scan.Add({{"0020|1041", "12.5"}, {"0020|0032", "1\\2\\3.5"}});
  bool ok = false;
  const std::vector<Point3D> points = parseContourData("12.5\\7.25\\3.5", ok);
  const double rate = AverageFramesPerSecond("0\\40.5\\40.5");
  uselocale(previous);
  freelocale(comma);

  EXPECT_NEAR(spacing.y, 0.976562, 1e-6);
  EXPECT_NEAR(spacing.x, 0.5, 1e-6);
  EXPECT_NEAR(spacing.z, 2.5, 1e-6);
  ASSERT_TRUE(timing.framesPerSecond.has_value());
  EXPECT_NEAR(*timing.framesPerSecond, 1000.0 / 40.5, 1e-3);
  EXPECT_TRUE(scan.locations);
  EXPECT_FLOAT_EQ(scan.locMin, 12.5f);
  EXPECT_FLOAT_EQ(scan.placeMax, 3.5f);
  ASSERT_TRUE(ok);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_DOUBLE_EQ(points[0].x, 12.5);
  EXPECT_DOUBLE_EQ(points[0].y, 7.25);
  EXPECT_NEAR(rate, 1000.0 / 27.0, 1e-6);
}

// A series whose first or last file gives a position or a pixel spacing that
// is no finite number is refused with the file named, in a reader that lives
// on: the toolkit's series reader aborts on a position of 1e999, and would
// place a series by the others.
TEST(DicomSafeRead, ASeriesPlacedByNumbersThatAreNotFiniteIsRefused)
{
  struct Odd {
    size_t file;
    const char *position, *spacing, *named, *given;
  };
  for (const Odd& odd : {Odd{1, "0\\0\\1e999", "0.5\\0.75", "Image Position (Patient)", "0\\0\\1e999"},
                         Odd{0, "nan\\0\\0", "0.5\\0.75", "Image Position (Patient)", "nan\\0\\0"},
                         Odd{1, "0\\0\\2", "inf\\0.75", "Pixel Spacing", "inf\\0.75"},
                         Odd{0, "0\\0\\0", "0.5\\-1e300", "Pixel Spacing", "0.5\\-1e300"}}) {
    SCOPED_TRACE(odd.given);
    TempFolder folder("not_finite");
    char uid[100];
    const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
    std::vector<std::string> files;
    for (size_t k = 0; k < 2; ++k) {
      fixtures::DicomFileOptions o;
      o.seriesUid = series;
      o.position = k == odd.file ? odd.position : "0\\0\\" + std::to_string(2 * k);
      o.pixelSpacing = k == odd.file ? odd.spacing : "0.5\\0.75";
      files.push_back(folder / ("slice" + std::to_string(k) + ".dcm"));
      ASSERT_EQ(fixtures::WriteDicomFile(files.back(), o), "");
    }
    const std::string expected = files[odd.file] + " gives its " + odd.named + " as " + odd.given +
                                 ", which is no usable number: the series cannot be placed.";
    DicomRead read;
    DicomReadFailure failure;
    EXPECT_FALSE(ReadDicomSeriesFilesSafely(files, read, failure));
    EXPECT_FALSE(failure.crashed);
    EXPECT_EQ(failure.text, expected);
    DicomFolderRead inFolder;
    EXPECT_FALSE(ReadDicomFolderSafely(folder.path.string(), [](const DicomSeriesList&) { return 0; }, inFolder,
                                       failure));
    EXPECT_FALSE(failure.crashed);
    EXPECT_EQ(failure.text, expected);
    try {
      ReadDicomSeriesFiles(files);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// A file of a few kilobytes whose length fields say a gigabyte is cut short:
// the folder pass makes no room for what the file cannot hold, and the series
// it belongs to is refused as incomplete, the others read.
TEST(DicomSafeRead, ALengthLongerThanTheRestOfTheFileIsCutShortWithoutTheRoom)
{
  struct Lie {
    const char* name;
    E_TransferSyntax syntax;
    bool pixels;  // the Pixel Data length lies, else that of a private value before it
  };
  for (const Lie& lie : {Lie{"pixel data, explicit VR", EXS_LittleEndianExplicit, true},
                         Lie{"pixel data, implicit VR", EXS_LittleEndianImplicit, true},
                         Lie{"private value, explicit VR", EXS_LittleEndianExplicit, false},
                         Lie{"private value, implicit VR", EXS_LittleEndianImplicit, false}}) {
    SCOPED_TRACE(lie.name);
    TempFolder folder("lying_length");
    fixtures::DicomFileOptions o;
    o.rows = o.columns = 32;
    o.syntax = lie.syntax;
    const std::string liar = folder / "liar.dcm", sound = folder / "sound.dcm";
    ASSERT_EQ(fixtures::WriteDicomFile(liar, o), "");
    ASSERT_EQ(fixtures::WriteDicomFile(sound, o), "");
    if (!lie.pixels) {
      // A private OB value of 16 bytes just before the pixel data.
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile(OFFilename(liar.c_str())).good());
      DcmDataset* data = file.getDataset();
      ASSERT_TRUE(data->putAndInsertString(DcmTag(0x0029, 0x0010, EVR_LO), "VEXALO TEST").good());
      const Uint8 bytes[16] = {};
      ASSERT_TRUE(data->putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), bytes, 16).good());
      ASSERT_TRUE(file.saveFile(OFFilename(liar.c_str()), lie.syntax).good());
    }
    std::string bytes;
    {
      std::ifstream in(liar, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_LT(bytes.size(), 4096u);
    // The length field of the element: 4 bytes after the tag in implicit VR,
    // 8 (tag, VR, two reserved bytes) in explicit VR for OB and OW.
    const std::string tag = lie.pixels ? std::string("\xe0\x7f\x10\x00", 4) : std::string("\x29\x00\x10\x10", 4);
    const size_t at = bytes.rfind(tag);
    ASSERT_NE(at, std::string::npos);
    const size_t length = at + (lie.syntax == EXS_LittleEndianImplicit ? 4 : 8);
    const uint32_t gigabyte = 1u << 30;
    std::memcpy(&bytes[length], &gigabyte, 4);
    std::ofstream(liar, std::ios::binary | std::ios::trunc) << bytes;

    process_memory::ResetPeak();
    const long long before = process_memory::Resident("VmRSS");
    DicomFolderPass pass(DicomFolderFiles(folder.path.string()), {}, 2);
    const long long grew = process_memory::Resident("VmHWM") - before;
    EXPECT_LT(grew, 64ll << 20);
    EXPECT_LE(pass.Series().files.size(), 2u);
    bool soundRead = false, liarRefused = false;
    for (size_t k = 0; k < pass.Series().files.size(); ++k) {
      const bool holdsLiar = pass.Series().files[k] == std::vector<std::string>{liar};
      try {
        const DicomRead read = pass.Read(k);
        EXPECT_FALSE(holdsLiar);
        soundRead = !holdsLiar;
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(holdsLiar) << e.what();
        EXPECT_EQ(e.what(), liar + " ends before its pixel data does: the file is incomplete.");
        liarRefused = true;
      }
    }
    EXPECT_TRUE(soundRead);
    EXPECT_TRUE(liarRefused);
  }
}

// The toolkit's parser ends the reader (a failed assertion) on a file that
// ends with its meta header (also where the first element of the data set
// overruns the file and the pass would cut the file there), inside an
// element's tag, VR or length, or after its pixel data with a few stray
// bytes; the folder pass takes each for a file cut short there, so that the folder is refused without the reader
// dying. A file with fewer stray bytes than a tag, which the parser takes
// for its end, is still read.
TEST(DicomSafeRead, AFolderOfAFileEndingInsideAnElementsHeaderIsRefusedWithoutEndingTheReader)
{
  TempFolder folder("cut_in_header");
  const std::string path = folder / "cut.dcm";
  fixtures::DicomFileOptions o;
  ASSERT_EQ(fixtures::WriteDicomFile(path, o), "");
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The meta header: "DICM" at 128, its group length's value at 140.
  ASSERT_EQ(bytes.compare(128, 4, "DICM"), 0);
  uint32_t metaLength = 0;
  std::memcpy(&metaLength, bytes.data() + 140, 4);
  const size_t metaEnd = 144 + metaLength, rows = bytes.find(std::string("\x28\x00\x10\x00US", 6));
  ASSERT_LT(metaEnd, bytes.size());
  ASSERT_NE(rows, std::string::npos);
  // The first element of the data set, of a VR with a 16-bit length, made
  // to claim more than the rest of the file.
  const std::string firstVR = bytes.substr(metaEnd + 4, 2);
  ASSERT_TRUE(firstVR == "CS" || firstVR == "UI" || firstVR == "SH" || firstVR == "DA") << firstVR;
  std::string overrun = bytes;
  overrun[metaEnd + 6] = overrun[metaEnd + 7] = '\xff';
  struct Cut {
    const char* name;
    std::string bytes;
    bool reads;
  };
  const Cut cuts[] = {
      {"ends with its meta header", bytes.substr(0, metaEnd), false},
      {"a meta header alone without the preamble", bytes.substr(132, metaEnd - 132), false},
      {"the first data set element overruns the file", overrun, false},
      {"ends 2 bytes into the data set", bytes.substr(0, metaEnd + 2), false},
      {"ends inside a meta element's VR", bytes.substr(0, 144 + 5), false},
      {"ends after the tag of Rows", bytes.substr(0, rows + 4), false},
      {"ends after the VR of Rows", bytes.substr(0, rows + 6), false},
      {"5 stray bytes after the pixel data", bytes + std::string(5, '\0'), false},
      {"2 stray bytes after the pixel data", bytes + std::string(2, '\0'), true},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << cut.bytes;
    DicomFolderRead found;
    DicomReadFailure failure;
    const bool read = ReadDicomFolderSafely(
        folder.path.string(), [](const DicomSeriesList& list) { return list.uids.empty() ? -1 : 0; }, found, failure);
    EXPECT_FALSE(failure.crashed) << failure.text;
    EXPECT_EQ(read, cut.reads) << failure.text;
    if (read)
      EXPECT_EQ(found.read.volume->GetBufferPointer()[7], fixtures::FixtureVoxel(o, 2, 1, 0));
  }
}

// Files that are whole, in every syntax the odd files come in, are not taken
// for files cut short by the folder pass's check of their lengths.
TEST(DicomSafeRead, AFolderPassTakesNoWholeFileForOneCutShort)
{
  TempFolder odd("whole_odd");
  for (const fixtures::OddDicomFile& file : fixtures::WriteOddDicomFiles(odd.path.string())) {
    if (file.name.find("trunc") != std::string::npos || file.outcome == fixtures::DicomFileOutcome::Refused)
      continue;
    SCOPED_TRACE(file.name);
    TempFolder folder("whole_one");
    fs::copy_file(file.path, folder / "file.dcm");
    DicomFolderPass pass(DicomFolderFiles(folder.path.string()), {}, 1);
    if (file.outcome == fixtures::DicomFileOutcome::Opens)
      ASSERT_EQ(pass.Series().files.size(), 1u);
    for (size_t k = 0; k < pass.Series().files.size(); ++k) {
      try {
        const DicomRead read = pass.Read(k);
        EXPECT_TRUE(read.volume);
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("incomplete"), std::string::npos) << e.what();
        EXPECT_NE(file.outcome, fixtures::DicomFileOutcome::Opens) << e.what();
      } catch (const itk::ExceptionObject& e) {
        EXPECT_NE(file.outcome, fixtures::DicomFileOutcome::Opens) << e.what();
      }
    }
  }
}
