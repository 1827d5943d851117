// The reader process: one serves every read, one that dies on a file is
// replaced, and a read that stalls or is cancelled ends its reader and opens
// nothing. Colour pictures come through it as the toolkit decodes them.
#include "ChildProcess.h"
#include "ColourFileReaders.h"
#include "DataLoader.h"
#include "DicomFileFixtures.h"
#include "DicomRtStruct.h"
#include "DicomSafeRead.h"
#include "FileDispatch.h"
#include "ImageFolderTools.h"
#include "ImageWriters.h"
#include "TileMosaic.h"

#include <gtest/gtest.h>

#include <itkBMPImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkJPEGImageIO.h>
#include <itkPNGImageIO.h>
#include <itkTIFFImageIO.h>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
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

namespace {

// A 7 x 5 picture whose three channels vary apart, of pixel size 0.5 x 0.25.
itk::RGBPixel<unsigned char> RampAt(unsigned x, unsigned y)
{
  itk::RGBPixel<unsigned char> pixel;
  pixel.Set(static_cast<unsigned char>(30 * x + 2), static_cast<unsigned char>(45 * y + 1),
            static_cast<unsigned char>((13 * (x + 2 * y)) % 256));
  return pixel;
}

ColourPicture2D::Pointer ChannelRamps()
{
  auto picture = ColourPicture2D::New();
  picture->SetRegions(ColourPicture2D::RegionType(ColourPicture2D::SizeType{{7, 5}}));
  picture->Allocate();
  ColourPicture2D::SpacingType spacing;
  spacing[0] = 0.5;
  spacing[1] = 0.25;
  picture->SetSpacing(spacing);
  for (unsigned y = 0; y < 5; ++y)
    for (unsigned x = 0; x < 7; ++x)
      picture->SetPixel({{x, y}}, RampAt(x, y));
  return picture;
}

void WritePicture(const std::string& path, itk::ImageIOBase* io)
{
  auto writer = itk::ImageFileWriter<ColourPicture2D>::New();
  writer->SetInput(ChannelRamps());
  writer->SetImageIO(io);
  writer->SetFileName(path);
  writer->Update();
}

// The toolkit's own decode of the file, in this process.
ColourPicture2D::Pointer DecodedHere(const std::string& path, itk::ImageIOBase* io)
{
  auto reader = itk::ImageFileReader<ColourPicture2D>::New();
  reader->SetImageIO(io);
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

}  // namespace

// A picture read in the reader gives the pixels and the geometry the
// toolkit's reader gives in this process, with the reader the call names.
TEST_F(ReaderProcess, PicturesComeBackAsTheToolkitDecodesThem)
{
  WritePicture(Path("ramp.png"), itk::PNGImageIO::New());
  WritePicture(Path("ramp.tif"), itk::TIFFImageIO::New());
  WritePicture(Path("ramp.bmp"), itk::BMPImageIO::New());
  WritePicture(Path("ramp.jpg"), itk::JPEGImageIO::New());
  // JPEG bytes under a TIFF name: only the JPEG reader takes them.
  fs::copy_file(Path("ramp.jpg"), Path("photo.tif"));
  struct Case {
    const char* name;
    PictureReader kind;
    itk::ImageIOBase::Pointer io;
    bool lossless;
  };
  const Case cases[] = {
      {"ramp.png", PictureReader::ByName, itk::PNGImageIO::New(), true},
      {"ramp.tif", PictureReader::ByName, itk::TIFFImageIO::New(), true},
      {"ramp.tif", PictureReader::Tiff, itk::TIFFImageIO::New(), true},
      {"ramp.bmp", PictureReader::ByName, itk::BMPImageIO::New(), true},
      {"ramp.jpg", PictureReader::ByName, itk::JPEGImageIO::New(), false},
      {"photo.tif", PictureReader::Jpeg, itk::JPEGImageIO::New(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ColourPicture2D::Pointer read = ReadColourPictureWith(Path(c.name), c.kind, error);
    ASSERT_TRUE(read) << error;
    ColourPicture2D::Pointer here = DecodedHere(Path(c.name), c.io);
    ASSERT_EQ(read->GetBufferedRegion(), here->GetBufferedRegion());
    ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{{7, 5}}));
    EXPECT_EQ(read->GetSpacing(), here->GetSpacing());
    EXPECT_EQ(read->GetOrigin(), here->GetOrigin());
    EXPECT_EQ(read->GetDirection(), here->GetDirection());
    for (unsigned y = 0; y < 5; ++y)
      for (unsigned x = 0; x < 7; ++x) {
        EXPECT_EQ(read->GetPixel({{x, y}}), here->GetPixel({{x, y}})) << x << ", " << y;
        if (c.lossless)
          EXPECT_EQ(read->GetPixel({{x, y}}), RampAt(x, y)) << x << ", " << y;
      }
  }
  // The fixture's geometry is not the default one, so a lost spacing shows.
  const ColourPicture2D::Pointer tiff = DecodedHere(Path("ramp.tif"), itk::TIFFImageIO::New());
  EXPECT_NEAR(tiff->GetSpacing()[0], 0.5, 1e-3);
  EXPECT_NEAR(tiff->GetSpacing()[1], 0.25, 1e-3);

  // The name's reader refuses the JPEG bytes; the second attempt takes them.
  std::string error;
  EXPECT_FALSE(ReadColourPictureWith(Path("photo.tif"), PictureReader::ByName, error));
  EXPECT_FALSE(error.empty());
  ColourPicture2D::Pointer fallback = ReadColourPicture(Path("photo.tif"), false, error);
  ASSERT_TRUE(fallback) << error;
  EXPECT_EQ(fallback->GetPixel({{4, 3}}), DecodedHere(Path("ramp.jpg"), itk::JPEGImageIO::New())->GetPixel({{4, 3}}));

  // The reads are the reader's: without one there is no picture.
  SetReaderProgram(Path("no-such-reader"));
  EXPECT_FALSE(ReadColourPictureWith(Path("ramp.png"), PictureReader::ByName, error));
  EXPECT_NE(error.find("Cannot start the image reader: "), std::string::npos) << error;
}

// A reader that dies on a picture (killed while it reads, as a file that
// ends it would) refuses the file by name, and no other reader is tried on
// it; the reader that replaces it reads the next picture.
TEST_F(ReaderProcess, APictureTheReaderDiesOnIsRefusedAndNotTriedAgain)
{
  const std::string png = Path("ramp.png");
  WritePicture(png, itk::PNGImageIO::New());
  SetReaderProgram(SlowReader());
  // A second attempt would wait on the stalling reader until this limit.
  SetReaderStallLimit(5);
  const std::function<bool(std::string&, ChildFailure&)> reads[] = {
      [&](std::string& said, ChildFailure& failure) {
        std::string error;
        const bool read = static_cast<bool>(ReadColourPicture(png, false, error, &failure));
        said = error;
        return read;
      },
      [&](std::string& said, ChildFailure& failure) {
        std::ostringstream log;
        const bool read = static_cast<bool>(ReadTilePicture(png, true, log, &failure));
        said = log.str();
        return read;
      },
  };
  const std::string refused = "The image reader failed on " + png + " (";
  std::string expected[] = {refused, "reading normally\nerror: " + refused};
  for (int r = 0; r < 2; ++r) {
    ASSERT_TRUE(StartReader());
    const long dying = ReaderProcessId();
    std::thread killer([dying] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(static_cast<pid_t>(dying), SIGKILL);
    });
    std::string said;
    ChildFailure failure;
    const bool read = reads[r](said, failure);
    killer.join();
    EXPECT_FALSE(read) << r;
    EXPECT_TRUE(failure.crashed) << r;
    EXPECT_EQ(said.rfind(expected[r], 0), 0u) << said;
    EXPECT_TRUE(Gone(dying)) << r;
  }
  SetReaderProgram("");
  std::string error;
  ColourPicture2D::Pointer read = ReadColourPicture(png, false, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->GetPixel({{6, 4}}), RampAt(6, 4));
}

// A slide, video or picture the reader dies on is refused by name, and the
// reader that replaces the dead one serves the next read.
TEST_F(ReaderProcess, ASlideVideoOrPictureTheReaderDiesOnIsRefusedByName)
{
  // The stalling reader dies before it reads a byte: what the files hold is no matter.
  const std::string slide = Path("slide.svs"), video = Path("clip.avi"), picture = Path("picture.png");
  for (const std::string& path : {slide, video, picture})
    std::ofstream(path) << "not read";
  SetReaderProgram(SlowReader());
  struct Case {
    std::string path;
    std::function<bool(ChildFailure&)> read;
  };
  const Case cases[] = {
      {slide,
       [&](ChildFailure& failure) {
         std::ostringstream log;
         bool asked = false;
         const SlideResult read = ReadSlideInReader(slide, [&asked](const std::vector<std::string>&) {
           asked = true;
           return 0;
         }, log, failure);
         EXPECT_FALSE(asked);
         EXPECT_EQ(read.status, SlideStatus::Failed);
         return static_cast<bool>(read.volume);
       }},
      {video,
       [&](ChildFailure& failure) {
         const VideoResult read = ReadVideoInReader(video, failure);
         EXPECT_NE(read.status, VideoStatus::Opened);
         return static_cast<bool>(read.series);
       }},
      {picture, [&](ChildFailure& failure) { return static_cast<bool>(ReadPictureInReader(picture, failure)); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StartReader());
    const long dying = ReaderProcessId();
    std::thread killer([dying] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(static_cast<pid_t>(dying), SIGKILL);
    });
    ChildFailure failure;
    const bool read = c.read(failure);
    killer.join();
    EXPECT_FALSE(read) << c.path;
    EXPECT_TRUE(failure.crashed) << c.path;
    EXPECT_EQ(failure.text.rfind("The image reader failed on " + c.path + " (", 0), 0u) << failure.text;
    EXPECT_TRUE(Gone(dying)) << c.path;
  }
  SetReaderProgram("");
  cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
  ASSERT_TRUE(cv::imwrite(picture, bgr));
  ChildFailure failure;
  const ColourVolume::Pointer read = ReadPictureInReader(picture, failure);
  ASSERT_TRUE(read) << failure.text;
  EXPECT_EQ(read->GetPixel({{2, 1, 0}})[0], 30);
}

// A cancelled picture read is not tried with another reader, and it ends a
// folder conversion: the pictures after it are not read.
TEST_F(ReaderProcess, ACancelledPictureReadEndsTheConversion)
{
  const std::string source = Path("source"), target = Path("target");
  fs::create_directories(source);
  fs::create_directories(target);
  WritePicture(source + "/a.png", itk::PNGImageIO::New());
  WritePicture(source + "/b.png", itk::PNGImageIO::New());
  SetReaderProgram(SlowReader());
  std::vector<double> heard;
  const ReadWaitingStart before = SetReadWaiting(
      [&heard](const ChildReader&) { return std::make_unique<CancellingWaiting>(0.2, &heard); });
  std::ostringstream log;
  const ConversionCounts counts = ConvertToJpegFiles({source, target, "png", false}, 90, 1, log, nullptr);
  std::ostringstream tileLog;
  ChildFailure failure;
  const bool tile = static_cast<bool>(ReadTilePicture(source + "/a.png", true, tileLog, &failure));
  SetReadWaiting(before);

  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.written, 0);
  const std::string text = log.str();
  const size_t reading = text.find("Reading: ");
  ASSERT_NE(reading, std::string::npos) << text;
  EXPECT_EQ(text.find("Reading: ", reading + 1), std::string::npos) << text;
  EXPECT_NE(text.find("was cancelled; nothing was opened."), std::string::npos) << text;
  EXPECT_TRUE(fs::is_empty(target));

  EXPECT_FALSE(tile);
  EXPECT_TRUE(failure.cancelled);
  EXPECT_EQ(tileLog.str(),
            "reading normally\nerror: Reading " + source + "/a.png was cancelled; nothing was opened.\n");
}

// The program keeps of a block only what the reader sent: room taken beyond
// it is given back when the block is mapped, and the block cannot change
// size after that.
TEST(SharedBlocks, AMappedBlockKeepsWhatWasSentAndChangesSizeNoMore)
{
  SharedBlock block;
  ASSERT_TRUE(block.Valid());
  const size_t room = 8 << 20, sent = 3 * 4096 + 100;
  void* at = block.Room(room);
  ASSERT_NE(at, nullptr);
  for (size_t i = 0; i < sent; ++i)
    static_cast<unsigned char*>(at)[i] = static_cast<unsigned char>(i * 7);
  ::munmap(at, room);
  void* taken = block.Map(sent);
  ASSERT_NE(taken, nullptr);
  struct stat held {};
  ASSERT_EQ(::fstat(block.Descriptor(), &held), 0);
  EXPECT_EQ(static_cast<size_t>(held.st_size), sent);
  EXPECT_NE(::ftruncate(block.Descriptor(), 0), 0);
  EXPECT_NE(::ftruncate(block.Descriptor(), room), 0);
  bool same = true;
  for (size_t i = 0; i < sent; ++i)
    same = same && static_cast<unsigned char*>(taken)[i] == static_cast<unsigned char>(i * 7);
  EXPECT_TRUE(same);
  ::munmap(taken, sent);
}
