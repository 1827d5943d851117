// The reader process: one serves every read, one that dies on a file is
// replaced, and a read that stalls or is cancelled ends its reader and opens
// nothing.
#include "ChildProcess.h"
#include "DataLoader.h"
#include "DicomFileFixtures.h"
#include "DicomRtStruct.h"
#include "DicomSafeRead.h"
#include "FileDispatch.h"
#include "ImageWriters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ReaderProcess : public ::testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/vexalo-reader-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // 4 x 3 x 2 voxels of 1.5 i - 3, plain and gzipped.
    auto volume = FloatVolume::New();
    volume->SetRegions(FloatVolume::RegionType(FloatVolume::SizeType{{4, 3, 2}}));
    volume->Allocate();
    for (size_t i = 0; i < 24; ++i)
      volume->GetBufferPointer()[i] = 1.5f * static_cast<float>(i) - 3.0f;
    std::string error;
    ASSERT_TRUE(WriteImageFile<FloatVolume>(volume, Path("ramp.nii"), false, error)) << error;
    ASSERT_TRUE(WriteImageFile<FloatVolume>(volume, Path("ramp.nii.gz"), true, error)) << error;
  }
  void TearDown() override
  {
    SetReaderProgram("");
    SetReaderStallLimit(60);
    fs::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  // The ramp read back through the reader, or the reason it was not.
  ::testing::AssertionResult ReadsTheRamp(const std::string& name)
  {
    std::string error;
    FloatVolume::Pointer read = ReadImageFile<FloatVolume>(Path(name), error);
    if (!read)
      return ::testing::AssertionFailure() << name << ": " << error;
    if (read->GetLargestPossibleRegion().GetNumberOfPixels() != 24)
      return ::testing::AssertionFailure() << name << ": wrong size";
    for (size_t i = 0; i < 24; ++i)
      if (read->GetBufferPointer()[i] != 1.5f * static_cast<float>(i) - 3.0f)
        return ::testing::AssertionFailure() << name << ": voxel " << i << " is " << read->GetBufferPointer()[i];
    return ::testing::AssertionSuccess();
  }
  std::string folder;
};

std::string SlowReader()
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / "slow_reader").string();
}

bool Gone(long pid)
{
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Cancels once the read has waited for `after` seconds; keeps what it heard.
struct CancellingWaiting : ReadWaiting {
  double after;
  std::vector<double>* seconds;
  CancellingWaiting(double after, std::vector<double>* seconds) : after(after), seconds(seconds) {}
  bool Going(double, double s) override
  {
    seconds->push_back(s);
    return s < after;
  }
};

}  // namespace

TEST_F(ReaderProcess, OneReaderServesEveryReadAndADeadOneIsReplaced)
{
  ASSERT_TRUE(ReadsTheRamp("ramp.nii"));
  const long reader = ReaderProcessId();
  ASSERT_GT(reader, 0);
  EXPECT_NE(reader, static_cast<long>(::getpid()));
  ASSERT_TRUE(ReadsTheRamp("ramp.nii.gz"));
  EXPECT_EQ(ReaderProcessId(), reader);

  // The toolkit's DICOM layer ends the process on an RT dose without a frame count.
  const std::string dose = Path("dose.dcm");
  ASSERT_EQ(fixtures::WriteDicomFile(dose, fixtures::RtDoseOptions(1, 15)), "");
  DicomRead read;
  DicomReadFailure failure;
  EXPECT_FALSE(ReadDicomSingleFileSafely(dose, read, failure));
  EXPECT_TRUE(failure.crashed);
  EXPECT_NE(failure.text.find("The DICOM reader failed on " + dose), std::string::npos) << failure.text;
  EXPECT_TRUE(Gone(reader));
  const long replacement = ReaderProcessId();
  EXPECT_GT(replacement, 0);
  EXPECT_NE(replacement, reader);
  EXPECT_TRUE(ReadsTheRamp("ramp.nii"));
  EXPECT_EQ(ReaderProcessId(), replacement);
}

TEST_F(ReaderProcess, AReaderStartedByAThreadThatHasEndedServesOn)
{
  // Any thread may be the one that starts the reader: a worker that reads a
  // section, then ends.
  SetReaderProgram(Path("no-such-reader"));  // ends the running reader
  SetReaderProgram("");
  ASSERT_EQ(ReaderProcessId(), -1);
  // The thread's read starts the reader and waits until it has served.
  ::testing::AssertionResult readThere = ::testing::AssertionFailure();
  std::thread([&] { readThere = ReadsTheRamp("ramp.nii"); }).join();
  ASSERT_TRUE(readThere);
  const long reader = ReaderProcessId();
  ASSERT_GT(reader, 0);
  // A signal sent to the reader as its starting thread ended has arrived by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(ReadsTheRamp("ramp.nii"));
  EXPECT_EQ(ReaderProcessId(), reader);
}

TEST_F(ReaderProcess, AReadWithoutProgressIsEndedLikeADeadReader)
{
  SetReaderProgram(SlowReader());
  SetReaderStallLimit(0.3);
  std::string error;
  EXPECT_FALSE(ReadImageFile<FloatVolume>(Path("ramp.nii"), error));
  EXPECT_NE(error.find("The image reader failed on " + Path("ramp.nii") + " (no progress for"), std::string::npos)
      << error;
  const long stalled = ReaderProcessId();
  SetReaderProgram("");
  SetReaderStallLimit(60);
  EXPECT_TRUE(Gone(stalled));
  EXPECT_TRUE(ReadsTheRamp("ramp.nii"));
}

TEST_F(ReaderProcess, ACancelledReadEndsItsReaderAndOpensNothing)
{
  SetReaderProgram(SlowReader());
  ASSERT_TRUE(StartReader());
  const long slow = ReaderProcessId();
  std::vector<double> heard;
  const ReadWaitingStart before = SetReadWaiting(
      [&heard](const ChildReader&) { return std::make_unique<CancellingWaiting>(0.25, &heard); });
  DicomRead read;
  DicomReadFailure failure;
  EXPECT_FALSE(ReadDicomSeriesFilesSafely({Path("ramp.nii")}, read, failure));
  SetReadWaiting(before);
  EXPECT_TRUE(failure.cancelled);
  EXPECT_FALSE(failure.crashed);
  EXPECT_FALSE(read.volume);
  EXPECT_NE(failure.text.find("was cancelled; nothing was opened"), std::string::npos) << failure.text;
  ASSERT_GE(heard.size(), 2u);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_GE(heard.back(), 0.25);
  EXPECT_LT(heard.back(), 5.0);  // not the half minute the reader would have taken
  EXPECT_TRUE(Gone(slow));
  // A new reader stands ready.
  EXPECT_GT(ReaderProcessId(), 0);
  EXPECT_NE(ReaderProcessId(), slow);
}

TEST_F(ReaderProcess, AMissingReaderProgramIsReported)
{
  SetReaderProgram(Path("no-such-reader"));
  std::string error;
  EXPECT_FALSE(ReadImageFile<FloatVolume>(Path("ramp.nii"), error));
  EXPECT_NE(error.find("Cannot start the image reader: "), std::string::npos) << error;
  EXPECT_EQ(ReaderProcessId(), -1);
}

TEST_F(ReaderProcess, AReaderStartedOnAThreadThatEndsServesEveryThread)
{
  // No reader runs: the first read, on a thread that then ends, starts one.
  SetReaderProgram(Path("no-such-reader"));
  SetReaderProgram("");
  ASSERT_EQ(ReaderProcessId(), -1);
  bool read = false;
  std::thread([&] { read = ReadsTheRamp("ramp.nii"); }).join();
  ASSERT_TRUE(read);
  const long started = ReaderProcessId();
  ASSERT_GT(started, 0);
  // That reader outlives its thread and serves eight threads reading at once.
  std::vector<std::thread> readers;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&] {
      for (int k = 0; k < 3; ++k)
        good += ReadsTheRamp(k % 2 == 0 ? "ramp.nii" : "ramp.nii.gz") ? 1 : 0;
    });
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(good.load(), 24);
  EXPECT_TRUE(ReadsTheRamp("ramp.nii"));
  EXPECT_EQ(ReaderProcessId(), started);
  EXPECT_EQ(::kill(static_cast<pid_t>(started), 0), 0);
}

// The header probes, the structure-set reads and the frame places of a
// multi-frame file are read in the reader: without one each says so, with
// one each gives the file's answer.
TEST_F(ReaderProcess, HeaderProbesStructureSetsAndFramePlacesAreReadInTheReader)
{
  const std::string structure = Path("structure.dcm"), frames = Path("frames.dcm");
  {
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    data->putAndInsertString(DCM_SOPClassUID, UID_RTStructureSetStorage);
    DcmItem* roi = nullptr;
    data->findOrCreateSequenceItem(DCM_StructureSetROISequence, roi, -2);
    roi->putAndInsertString(DCM_ROIName, "Body");
    roi->putAndInsertString(DCM_ROINumber, "7");
    ASSERT_TRUE(file.saveFile(structure.c_str(), EXS_LittleEndianExplicit).good());
  }
  fixtures::DicomFileOptions o;
  o.frames = 3;
  o.framePositions = {"1\\2\\9", "1\\2\\3", "1\\2\\6"};
  ASSERT_EQ(fixtures::WriteDicomFile(frames, o), "");

  SetReaderProgram(Path("no-such-reader"));
  ImageFileInfo info;
  std::string error;
  EXPECT_EQ(ProbeImageFile(Path("ramp.nii"), info, error), ProbeResult::Failed);
  EXPECT_NE(error.find("Cannot start the image reader: "), std::string::npos) << error;
  EXPECT_FALSE(IsRtStructureSet(structure, error));
  EXPECT_NE(error.find("Cannot start the DICOM reader: "), std::string::npos) << error;
  RtStructureSet set;
  EXPECT_FALSE(ReadRtStructureSet(structure, set, error));
  EXPECT_NE(error.find("Cannot start the DICOM reader: "), std::string::npos) << error;
  EXPECT_TRUE(set.rois.empty());

  SetReaderProgram("");
  ASSERT_EQ(ProbeImageFile(Path("ramp.nii.gz"), info, error), ProbeResult::Ok) << error;
  EXPECT_EQ(info.dimensions, 3u);
  EXPECT_EQ(info.component, ComponentKind::Float);
  EXPECT_EQ(info.sizes, (std::vector<std::uint64_t>{4, 3, 2}));
  std::ofstream(Path("notes.txt")) << "no image\n";
  EXPECT_EQ(ProbeImageFile(Path("notes.txt"), info, error), ProbeResult::NoReader);
  EXPECT_TRUE(IsRtStructureSet(structure, error)) << error;
  EXPECT_FALSE(IsRtStructureSet(frames, error));
  ASSERT_TRUE(ReadRtStructureSet(structure, set, error)) << error;
  ASSERT_EQ(set.rois.count(7), 1u);
  EXPECT_EQ(set.rois[7].name, "Body");
  EXPECT_FALSE(IsColourDicomFile(frames));
  DicomRead read;
  DicomReadFailure failure;
  ASSERT_TRUE(ReadDicomSingleFileSafely(frames, read, failure)) << failure.text;
  EXPECT_EQ(read.frames.positions,
            (std::vector<std::array<double, 3>>{{{1, 2, 9}}, {{1, 2, 3}}, {{1, 2, 6}}}));
}
