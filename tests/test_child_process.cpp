// The reader process: one serves every read, one that dies on a file is
// replaced, and a read that stalls or is cancelled ends its reader and opens
// nothing. Colour pictures come through it as the toolkit decodes them.
#include "ChildProcess.h"
#include "ColourFileReaders.h"
#include "DataLoader.h"
#include "DetachedThread.h"
#include "DicomFileFixtures.h"
#include "DicomRtStruct.h"
#include "DicomSafeRead.h"
#include "FileDispatch.h"
#include "ImageFolderTools.h"
#include "ImageWriters.h"
#include "StructureSetFixtures.h"
#include "TileMosaic.h"
#include "ProcessMemory.h"

#include <gtest/gtest.h>

#include <itkBMPImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkJPEGImageIO.h>
#include <itkPNGImageIO.h>
#include <itkTIFFImageIO.h>

#include <opencv2/imgcodecs.hpp>

#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
    WriteRamp("ramp.nii", 0);
    WriteRamp("ramp.nii.gz", 0);
  }
  // The ramp 1.5 i - 3 + `offset` of 4 x 3 x 2 voxels, gzipped by the name.
  void WriteRamp(const std::string& name, float offset)
  {
    auto volume = FloatVolume::New();
    volume->SetRegions(FloatVolume::RegionType(FloatVolume::SizeType{{4, 3, 2}}));
    volume->Allocate();
    for (size_t i = 0; i < 24; ++i)
      volume->GetBufferPointer()[i] = 1.5f * static_cast<float>(i) - 3.0f + offset;
    std::string error;
    const bool gzipped = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    ASSERT_TRUE(WriteImageFile<FloatVolume>(volume, Path(name), gzipped, error)) << error;
  }
  void TearDown() override
  {
    SetReaderProgram("");
    SetReaderStallLimit(60);
    fs::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  // The ramp read back through the reader, or the reason it was not.
  ::testing::AssertionResult ReadsTheRamp(const std::string& name, float offset = 0)
  {
    std::string error;
    FloatVolume::Pointer read = ReadImageFile<FloatVolume>(Path(name), error);
    if (!read)
      return ::testing::AssertionFailure() << name << ": " << error;
    if (read->GetLargestPossibleRegion().GetNumberOfPixels() != 24)
      return ::testing::AssertionFailure() << name << ": wrong size";
    for (size_t i = 0; i < 24; ++i)
      if (read->GetBufferPointer()[i] != 1.5f * static_cast<float>(i) - 3.0f + offset)
        return ::testing::AssertionFailure() << name << ": voxel " << i << " is " << read->GetBufferPointer()[i];
    return ::testing::AssertionSuccess();
  }
  std::string folder;
};

std::string SlowReader()
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / "slow_reader").string();
}

// A reader process is gone, or goes within a few seconds: a reader given up
// on is ended and waited for off the caller's thread.
bool Gone(long pid)
{
  for (int look = 0; look < 250; ++look) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A reader other than `old` runs, or does within a few seconds.
bool ReplacedBy(long old)
{
  for (int look = 0; look < 250; ++look) {
    if (ReaderProcessId() > 0 && ReaderProcessId() != old)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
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

  // The toolkit's DICOM layer ends the process on a Pixel Spacing of doubles.
  const std::string dose = Path("dies.dcm");
  ASSERT_EQ(fixtures::WriteDicomFileTheToolkitDiesOn(dose), "");
  DicomRead read;
  DicomReadFailure failure;
  EXPECT_FALSE(ReadDicomSingleFileSafely(dose, read, failure));
  EXPECT_TRUE(failure.crashed);
  EXPECT_NE(failure.text.find("The DICOM reader failed on " + dose), std::string::npos) << failure.text;
  // How it ended is taken from the reader's own end, which comes within moments.
  EXPECT_NE(failure.text.find(std::string("(") + strsignal(SIGABRT) + " while reading it)"), std::string::npos)
      << failure.text;
  EXPECT_TRUE(Gone(reader));
  ASSERT_TRUE(ReplacedBy(reader));
  const long replacement = ReaderProcessId();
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
  ASSERT_TRUE(ReplacedBy(-1));  // the slow reader that replaces the one given up on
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
  EXPECT_TRUE(ReplacedBy(slow));
}

// The long steps of taking a read's answer run on a worker while the read's
// waiting goes on hearing from it, the answer whole (share 1); a Cancel heard
// then ends the read as cancelled. Outside a read the step runs on the
// caller's thread.
TEST_F(ReaderProcess, TheStepsOfTakingAnAnswerRunBesideTheWaitingAndHearItsCancel)
{
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id ranOn;
  // Long enough for the waiting to be heard several times meanwhile (every 20 ms).
  const auto step = [&] {
    ranOn = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  WorkBesideTheRead(step);
  EXPECT_EQ(ranOn, self);
  struct HandoverWaiting : ReadWaiting {
    HandoverWaiting(std::vector<double>* shares, const bool* taking, bool cancel)
        : shares(shares), taking(taking), cancel(cancel)
    {
    }
    bool Going(double share, double) override
    {
      if (*taking)
        shares->push_back(share);
      return !(cancel && *taking);
    }
    std::vector<double>* shares;
    const bool* taking;
    bool cancel;
  };
  for (const bool cancel : {false, true}) {
    std::vector<double> shares;
    bool taking = false;
    const ReadWaitingStart before = SetReadWaiting([&](const ChildReader&) {
      return std::make_unique<HandoverWaiting>(&shares, &taking, cancel);
    });
    ReaderRequest request("image-probe");
    request.Text(Path("ramp.nii"));
    ChildFailure failure;
    ranOn = self;
    const bool read = RunInReader(
        request, nullptr,
        [&](ParentStream&) {
          taking = true;
          WorkBesideTheRead(step);
          return true;
        },
        {Path("ramp.nii")}, ChildReader{"image reader", "the image file"}, failure);
    SetReadWaiting(before);
    EXPECT_TRUE(taking) << cancel;
    EXPECT_NE(ranOn, self) << cancel;
    ASSERT_FALSE(shares.empty()) << cancel;
    EXPECT_EQ(shares.back(), 1.0) << cancel;
    EXPECT_EQ(read, !cancel);
    EXPECT_EQ(failure.cancelled, cancel);
    EXPECT_EQ(failure.text, cancel ? CancelledReadText(Path("ramp.nii")) : std::string());
  }
  // The reader serves on.
  EXPECT_TRUE(ReadsTheRamp("ramp.nii"));
}

TEST_F(ReaderProcess, AMissingReaderProgramIsReported)
{
  SetReaderProgram(Path("no-such-reader"));
  std::string error;
  EXPECT_FALSE(ReadImageFile<FloatVolume>(Path("ramp.nii"), error));
  EXPECT_NE(error.find("Cannot start the image reader to read " + Path("ramp.nii") + ": "), std::string::npos) << error;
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
  // That reader outlives its thread and serves eight threads reading at
  // once, each its own files, whose voxels differ from every other's: an
  // answer handed to the wrong thread is told.
  // (Stems apart: the toolkit's NIfTI reader, asked for a.nii.gz, reads a.nii
  // when there is one.)
  for (int t = 0; t < 8; ++t) {
    WriteRamp("plain" + std::to_string(t) + ".nii", 100.0f * static_cast<float>(t));
    WriteRamp("zipped" + std::to_string(t) + ".nii.gz", 100.0f * static_cast<float>(t) + 50.0f);
  }
  std::vector<std::thread> readers;
  std::atomic<int> good{0};
  std::mutex saidLock;
  std::string said;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] {
      for (int k = 0; k < 3; ++k) {
        const bool gzipped = k % 2 == 1;
        const ::testing::AssertionResult read =
            ReadsTheRamp((gzipped ? "zipped" : "plain") + std::to_string(t) + (gzipped ? ".nii.gz" : ".nii"),
                         100.0f * static_cast<float>(t) + (gzipped ? 50.0f : 0.0f));
        good += read ? 1 : 0;
        if (!read) {
          std::lock_guard<std::mutex> hold(saidLock);
          said += std::string(read.message()) + "\n";
        }
      }
    });
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(good.load(), 24) << said;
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
  fixtures::StructureSetOptions body;
  body.structures = {{"Body", "7", {}, ""}};
  ASSERT_TRUE(fixtures::WriteStructureSet(structure, body));
  fixtures::DicomFileOptions o;
  o.frames = 3;
  o.framePositions = {"1\\2\\9", "1\\2\\3", "1\\2\\6"};
  ASSERT_EQ(fixtures::WriteDicomFile(frames, o), "");

  SetReaderProgram(Path("no-such-reader"));
  ImageFileInfo info;
  std::string error;
  EXPECT_EQ(ProbeImageFile(Path("ramp.nii"), info, error), ProbeResult::Failed);
  EXPECT_NE(error.find("Cannot start the image reader to read " + Path("ramp.nii") + ": "), std::string::npos) << error;
  EXPECT_FALSE(IsRtStructureSet(structure, error));
  EXPECT_NE(error.find("Cannot start the DICOM reader to read " + structure + ": "), std::string::npos) << error;
  RtStructureSet set;
  EXPECT_FALSE(ReadRtStructureSet(structure, set, error));
  EXPECT_NE(error.find("Cannot start the DICOM reader to read " + structure + ": "), std::string::npos) << error;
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
  EXPECT_NE(error.find("Cannot start the image reader to read " + Path("ramp.png") + ": "), std::string::npos) << error;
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
  // The reader's own end is told; a second attempt, on the stalling reader
  // that replaced it, would be told as no progress.
  const std::string refused = "The image reader failed on " + png + " (it was killed";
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
    EXPECT_EQ(said.find("no progress"), std::string::npos) << said;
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

namespace {

std::string BuiltBeside(const std::string& name)
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// How the test reader started next waits before each request.
struct TestReaderWaits {
  explicit TestReaderWaits(const char* how) { ::setenv("VEXALO_TEST_READER_WAIT", how, 1); }
  ~TestReaderWaits() { ::unsetenv("VEXALO_TEST_READER_WAIT"); }
};

// Never cancels; keeps the seconds it heard.
struct PatientWaiting : ReadWaiting {
  std::vector<double>* seconds;
  explicit PatientWaiting(std::vector<double>* seconds) : seconds(seconds) {}
  bool Going(double, double s) override
  {
    seconds->push_back(s);
    return true;
  }
};

// A reader process has ended: gone, or a zombie no one reaps.
bool Ended(long pid)
{
  if (Gone(pid))
    return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close + 1, 3, " Z ") == 0;
}

const ChildReader kTestReader{"test reader", "the test data"};

// The test reader's "test-answer" job at `step`; the three numbers it answers with.
bool TestAnswer(const std::string& step, const std::string& file, ChildFailure& failure, uint64_t* numbers = nullptr,
                const std::function<void()>& midway = {})
{
  ReaderRequest request("test-answer");
  request.Text(step);
  return RunInReader(
      request, nullptr,
      [&](ParentStream& in) {
        uint64_t got[3] = {};
        if (!in.Value(got[0]))
          return false;
        if (midway)
          midway();
        if (!in.Value(got[1]) || !in.Value(got[2]))
          return false;
        if (numbers != nullptr)
          std::copy(got, got + 3, numbers);
        return true;
      },
      {file}, kTestReader, failure);
}

}  // namespace

// Progress is any sign of work, not bytes read alone: a reader that computes
// and pages a mapped file in without one read() call, for three times the
// limit, comes back whole. One that does nothing for as long is ended on a
// worker's read, and waited for on the window's, which no clock ends.
TEST_F(ReaderProcess, AReaderAtWorkWithoutReadingServesAndOnlyWorkersReadsHaveAClock)
{
  SetReaderStallLimit(0.5);
  {
    TestReaderWaits work("work");
    SetReaderProgram(BuiltBeside("test_reader"));
    EXPECT_TRUE(ReadsTheRamp("ramp.nii"));
  }
  TestReaderWaits sleep("sleep");
  SetReaderProgram(Path("no-such-reader"));
  SetReaderProgram(BuiltBeside("test_reader"));
  std::string error;
  EXPECT_FALSE(ReadImageFile<FloatVolume>(Path("ramp.nii"), error));
  EXPECT_EQ(error.rfind("The image reader failed on " + Path("ramp.nii") + " (no progress for 0.5 s", 0), 0u)
      << error;
  std::vector<double> heard;
  const ReadWaitingStart before =
      SetReadWaiting([&heard](const ChildReader&) { return std::make_unique<PatientWaiting>(&heard); });
  const ::testing::AssertionResult whole = ReadsTheRamp("ramp.nii");
  SetReadWaiting(before);
  EXPECT_TRUE(whole);
  ASSERT_FALSE(heard.empty());
  EXPECT_GT(heard.back(), 1.0);
}

// A library that throws on a file makes the read a refusal, told in the
// first line of the library's sentence; the reader serves on.
TEST_F(ReaderProcess, ALibraryThatThrowsInAJobRefusesTheFileInOneLine)
{
  SetReaderProgram(BuiltBeside("test_reader"));
  ASSERT_TRUE(StartReader());
  const long reader = ReaderProcessId();
  ChildFailure failure;
  EXPECT_FALSE(TestAnswer("library-throws", Path("thrown.data"), failure));
  EXPECT_FALSE(failure.crashed);
  EXPECT_EQ(failure.text, "basic_string::substr: __pos (which is 9) > this->size() (which is 4)");
  EXPECT_EQ(ReaderProcessId(), reader);
  uint64_t numbers[3] = {};
  EXPECT_TRUE(TestAnswer("answer", Path("next.data"), failure, numbers)) << failure.text;
  EXPECT_EQ(numbers[0] * 100 + numbers[1] * 10 + numbers[2], 123u);
}

// The probes a .dcm open makes before its read tell a cancelled read from a
// file that is no structure set or no colour file, so that the open ends at
// the first Cancel instead of going on to the next read.
TEST_F(ReaderProcess, TheProbesOfADicomOpenTellACancelFromAnAnswer)
{
  fixtures::DicomFileOptions o;
  const std::string file = Path("plain.dcm");
  ASSERT_EQ(fixtures::WriteDicomFile(file, o), "");
  const std::function<bool(ChildFailure&)> probes[] = {
      [&](ChildFailure& failure) {
        std::string error;
        return IsRtStructureSet(file, error, &failure);
      },
      [&](ChildFailure& failure) { return IsColourDicomFile(file, &failure); },
  };
  for (const auto& probe : probes) {
    ChildFailure failure;
    EXPECT_FALSE(probe(failure));
    EXPECT_FALSE(failure.cancelled) << failure.text;
  }
  SetReaderProgram(SlowReader());
  for (const auto& probe : probes) {
    ASSERT_TRUE(StartReader());
    std::vector<double> heard;
    const ReadWaitingStart before = SetReadWaiting(
        [&heard](const ChildReader&) { return std::make_unique<CancellingWaiting>(0.2, &heard); });
    ChildFailure failure;
    EXPECT_FALSE(probe(failure));
    SetReadWaiting(before);
    EXPECT_TRUE(failure.cancelled) << failure.text;
    EXPECT_TRUE(IsCancelledReadText(failure.text)) << failure.text;
  }
}

// Computing is a sign of work, but not for ever: a worker's read whose
// reader only computes, reading, paging in and making nothing, as a loop in
// a library does, is ended after six stall limits, and says so.
TEST_F(ReaderProcess, AWorkersReadWhoseReaderOnlyComputesIsEndedAfterSixLimits)
{
  SetReaderStallLimit(0.3);
  TestReaderWaits spin("spin");
  SetReaderProgram(BuiltBeside("test_reader"));
  std::string error;
  bool read = true;
  std::thread([&] { read = static_cast<bool>(ReadImageFile<FloatVolume>(Path("ramp.nii"), error)); }).join();
  EXPECT_FALSE(read);
  EXPECT_NE(error.find("(it computed for 1.8 s without reading or paging in anything)"), std::string::npos) << error;
}

// An answer broken off at any step of the protocol, or one that is not the
// answer to the request, is reported once, to the read that asked, naming
// its file; the reader is replaced, and the next read, on another thread,
// gets its own answer. The short stall limit holds for the broken read
// alone: a reader starting on a loaded machine may wait longer than that
// for the processor before it greets.
TEST_F(ReaderProcess, AnAnswerBrokenAtAnyStepIsReportedOnceToTheReadThatAsked)
{
  SetReaderProgram(BuiltBeside("test_reader"));
  struct Step {
    const char* name;
    bool crashed;
    const char* said;
  };
  const Step steps[] = {
      {"die-before-answer", true, "(Aborted while reading it); nothing was opened."},
      {"die-in-header", true, "(Aborted while reading it)"},
      {"die-in-body", true, "(Aborted while reading it)"},
      {"stall-in-body", true, "(no progress for 2 s"},
      {"another-number", false, "sent an answer that does not belong to the read of "},
      {"not-a-frame", false, "sent an answer that does not belong to the read of "},
      {"too-large", false, "The program ran out of memory taking the result of reading "},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(StartReader());
    const long asked = ReaderProcessId();
    const std::string file = Path(std::string(step.name) + ".data");
    ChildFailure failure;
    bool answered = true;
    SetReaderStallLimit(2);
    std::thread([&] { answered = TestAnswer(step.name, file, failure); }).join();
    SetReaderStallLimit(60);
    EXPECT_FALSE(answered) << step.name;
    EXPECT_EQ(failure.crashed, step.crashed) << step.name;
    EXPECT_NE(failure.text.find(file), std::string::npos) << failure.text;
    EXPECT_NE(failure.text.find(step.said), std::string::npos) << failure.text;
    EXPECT_EQ(failure.text.find("damaged"), std::string::npos) << failure.text;
    EXPECT_TRUE(Gone(asked)) << step.name;
    uint64_t numbers[3] = {};
    bool own = false;
    std::thread([&] { own = TestAnswer("answer", Path("next.data"), failure, numbers); }).join();
    EXPECT_TRUE(own) << step.name << ": " << failure.text;
    EXPECT_EQ(numbers[0] * 100 + numbers[1] * 10 + numbers[2], 123u) << step.name;
  }
}

// A reader that died is replaced off the caller's thread, through the
// program's one thread start; when the system refuses the thread the caller
// replaces it itself. Either way the next read is served.
TEST_F(ReaderProcess, ADeadReaderIsReplacedOffTheCallersThread)
{
  SetReaderProgram(BuiltBeside("test_reader"));
  for (const bool refused : {false, true}) {
    ASSERT_TRUE(StartReader());
    const long dying = ReaderProcessId();
    int asked = 0;
    ThreadStartRefusal() = [&] {
      ++asked;
      return refused;
    };
    ChildFailure failure;
    EXPECT_FALSE(TestAnswer("die-before-answer", Path("dies.data"), failure));
    ThreadStartRefusal() = nullptr;
    EXPECT_TRUE(failure.crashed) << failure.text;
    EXPECT_EQ(asked, 1) << (refused ? "refused" : "allowed");
    EXPECT_TRUE(Gone(dying));
    uint64_t numbers[3] = {};
    EXPECT_TRUE(TestAnswer("answer", Path("next.data"), failure, numbers)) << failure.text;
    EXPECT_EQ(numbers[0] * 100 + numbers[1] * 10 + numbers[2], 123u);
  }
}

// Taking an answer that throws (the program's memory ran out) leaves nothing
// of it behind: the reader serves on, and the next request, from another
// thread, gets its own answer. An answer that stops half-way is cancelled at
// once from the window, also while its bytes come in.
TEST_F(ReaderProcess, AnAnswerWhoseTakingThrowsLeavesTheNextRequestItsOwn)
{
  SetReaderProgram(BuiltBeside("test_reader"));
  ASSERT_TRUE(StartReader());
  const long reader = ReaderProcessId();
  ChildFailure failure;
  bool escaped = false;
  std::thread([&] {
    try {
      TestAnswer("answer", Path("large.vtk"), failure, nullptr, [] { throw std::bad_alloc(); });
    } catch (...) {
      escaped = true;
    }
  }).join();
  EXPECT_FALSE(escaped);
  EXPECT_EQ(failure.text, "The program ran out of memory taking the result of reading " + Path("large.vtk") +
                              "; nothing was opened.");
  EXPECT_EQ(ReaderProcessId(), reader);
  uint64_t numbers[3] = {};
  bool own = false;
  std::thread([&] { own = TestAnswer("answer", Path("next.data"), failure, numbers); }).join();
  EXPECT_TRUE(own) << failure.text;
  EXPECT_EQ(numbers[0] * 100 + numbers[1] * 10 + numbers[2], 123u);
  EXPECT_EQ(ReaderProcessId(), reader);

  std::vector<double> heard;
  const ReadWaitingStart before = SetReadWaiting(
      [&heard](const ChildReader&) { return std::make_unique<CancellingWaiting>(0.3, &heard); });
  const bool read = TestAnswer("stall-in-body", Path("half.data"), failure);
  SetReadWaiting(before);
  EXPECT_FALSE(read);
  EXPECT_TRUE(failure.cancelled);
  EXPECT_EQ(failure.text, "Reading " + Path("half.data") + " was cancelled; nothing was opened.");
  EXPECT_TRUE(IsCancelledReadText(failure.text));
  ASSERT_FALSE(heard.empty());
  EXPECT_LT(heard.back(), 5.0);
  EXPECT_TRUE(Gone(reader));
}

// The reader is taken only from the program's own folder, only when it is the
// program owner's and no one else may change it, and only when it greets as
// this build's reader does; anything else is refused at once, and plainly.
TEST_F(ReaderProcess, TheReaderIsTakenOnlyFromBesideTheProgramAndMustGreet)
{
  const std::string bin = Path("bin"), program = bin + "/vexalo", marker = Path("planted-ran");
  fs::create_directories(bin);
  std::ofstream(program) << "a program";
  const fs::perms shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  auto plant = [](const std::string& path, const std::string& body, fs::perms perms) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, perms);
  };
  plant(Path("vexalo-reader"), "touch " + marker, shared);
  std::string why;
  EXPECT_EQ(ReaderProgramBeside(program, why), "");
  EXPECT_NE(why.find("is not installed next to the program"), std::string::npos) << why;
  plant(bin + "/vexalo-reader", "touch " + marker, shared | fs::perms::group_write);
  EXPECT_EQ(ReaderProgramBeside(program, why), "");
  EXPECT_NE(why.find("may be changed by other users"), std::string::npos) << why;
  fs::permissions(bin + "/vexalo-reader", shared);
  EXPECT_EQ(ReaderProgramBeside(program, why), bin + "/vexalo-reader") << why;
  // This test program has the reader beside it, and another one folder up.
  EXPECT_EQ(ReaderProgramBeside(fs::read_symlink("/proc/self/exe").string(), why), BuiltBeside("vexalo-reader"));

  struct Stranger {
    std::string body;
    fs::perms perms;
    std::string said;
  };
  const Stranger strangers[] = {
      {"touch " + marker, fs::perms::all, "may be changed by other users"},
      {"exec cat <&3 >&3", shared, "is not the reader of this build of the program"},
      {"printf 'VXR1 and more, but not a reader' >&3; sleep 5", shared,
       "is not the reader of this build of the program"},
      {"exit 3", shared, "ended at once (it stopped with status 3)"},
  };
  for (const Stranger& s : strangers) {
    plant(Path("stranger"), s.body, s.perms);
    SetReaderProgram(Path("stranger"));
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadImageFile<FloatVolume>(Path("ramp.nii"), error));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0) << s.body;
    // Named: the file that was to be read, and the program that would not serve.
    EXPECT_EQ(error.rfind("Cannot start the image reader to read " + Path("ramp.nii") + ": " + Path("stranger"), 0), 0u)
        << error;
    EXPECT_NE(error.find(s.said), std::string::npos) << error;
    SetReaderProgram(Path("no-such-reader"));
  }
  EXPECT_FALSE(fs::exists(marker));
  SetReaderProgram("");
  EXPECT_TRUE(ReadsTheRamp("ramp.nii"));
}

// The reader goes with the program that started it, however the program
// ends: killed while its reader idles, or while the reader reads for it.
TEST_F(ReaderProcess, AProgramKilledLeavesNoReader)
{
  for (const bool reading : {false, true}) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {BuiltBeside("reader_starter")};
    if (reading)
      args.insert(args.end(), {SlowReader(), Path("ramp.nii")});
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t starter = -1;
    ASSERT_EQ(::posix_spawn(&starter, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    pollfd ready{out[0], POLLIN, 0};
    while (::poll(&ready, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    ::close(out[0]);
    const long reader = std::atol(line.c_str());
    ASSERT_GT(reader, 0) << "the starter said \"" << line << "\"";
    ASSERT_FALSE(Ended(reader));
    if (reading)
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(starter, SIGKILL);
    int status = 0;
    ::waitpid(starter, &status, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Ended(reader) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Ended(reader)) << (reading ? "reading" : "idle");
  }
}

namespace {

// A process has ended within a few seconds: gone, or a zombie no one reaps.
bool EndsSoon(long pid)
{
  for (int look = 0; look < 250; ++look) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (!stat || close == std::string::npos || line.compare(close + 1, 3, " Z ") == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Whether `path` is gone within five seconds: a reader given up on is
// replaced, and its folder removed, beside the read that gave up on it.
bool GoneSoon(const fs::path& path)
{
  for (int look = 0; look < 250; ++look) {
    std::error_code failed;
    if (!fs::exists(path, failed) && !failed)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Cancels the read once the file `report` is there.
struct CancelOnceThere : ReadWaiting {
  std::string report;
  explicit CancelOnceThere(std::string report) : report(std::move(report)) {}
  bool Going(double, double) override { return !fs::exists(report); }
};

// The machine's memory and swap, from the system's own count.
uint64_t MemoryAndSwapBytes()
{
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0, total = 0;
  std::string unit;
  while (meminfo >> key >> kib) {
    if (key == "MemTotal:" || key == "SwapTotal:")
      total += kib * 1024;
    std::getline(meminfo, unit);
  }
  return total;
}

}  // namespace

// Whatever a read starts ends with it, whether the user cancels it, a
// worker's read stalls, or the reader dies: the test reader's job starts a
// child, as a library may, that allocates, makes a temporary file and sleeps.
// The child was held to the machine's memory (a mapping past its bound is
// refused, where without a bound it is given), could start no program, and
// neither it nor its temporary file, nor the reader's temporary folder,
// outlives the read.
TEST_F(ReaderProcess, EveryProcessAndTemporaryFileOfAReadEndsWithIt)
{
  SetReaderProgram(BuiltBeside("test_reader"));
  for (const std::string ending : {"cancel", "stall", "die"}) {
    ASSERT_TRUE(StartReader());
    const long reader = ReaderProcessId();
    const std::string report = Path(ending + ".report");
    ReaderRequest request("test-child");
    request.Text(report);
    request.Text(ending == "die" ? "die" : "sleep");
    ChildFailure failure;
    bool answered = true;
    auto run = [&] {
      answered = RunInReader(request, nullptr, [](ParentStream&) { return true; }, {report}, kTestReader, failure);
    };
    if (ending == "cancel") {
      const ReadWaitingStart before =
          SetReadWaiting([&report](const ChildReader&) { return std::make_unique<CancelOnceThere>(report); });
      run();
      SetReadWaiting(before);
      EXPECT_TRUE(failure.cancelled) << failure.text;
    } else {
      SetReaderStallLimit(1);
      std::thread(run).join();
      SetReaderStallLimit(60);
      EXPECT_TRUE(failure.crashed) << failure.text;
    }
    EXPECT_FALSE(answered) << ending;
    std::ifstream said(report);
    long child = -1;
    unsigned long long bound = 0;
    bool overRefused = false, startRefused = false;
    std::string temporary;
    ASSERT_TRUE(said >> child >> bound >> overRefused >> startRefused >> temporary) << ending << ": " << failure.text;
    EXPECT_TRUE(EndsSoon(reader)) << ending;
    EXPECT_TRUE(EndsSoon(child)) << ending << ": the reader's child outlived the read";
    EXPECT_GT(bound, 0u) << ending << ": the child's memory was not bounded";
    EXPECT_LE(bound, MemoryAndSwapBytes() + (uint64_t(1) << 30)) << ending;
    EXPECT_TRUE(overRefused) << ending;
    EXPECT_TRUE(startRefused) << ending;
    const fs::path folder = fs::path(temporary).parent_path();
    EXPECT_NE(folder, fs::path("/tmp")) << ending << ": the temporary file was not in a folder of the reader's own";
    EXPECT_NE(folder, fs::path(this->folder)) << ending;
    EXPECT_TRUE(GoneSoon(temporary)) << ending << ": " << temporary << " was left";
    EXPECT_TRUE(GoneSoon(folder)) << ending << ": " << folder << " was left";
  }
}

namespace {

// An 8-bit 48 x 40 picture stored as JPEG baseline by DCMTK's encoder;
// voxel (x, y) was (5 x + 3 y) mod 256 before the lossy code. Empty when written.
std::string WriteJpegBaselineDicom(const std::string& path)
{
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  char uid[100];
  d->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
  d->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
  d->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
  d->putAndInsertString(DCM_Modality, "OT");
  d->putAndInsertUint16(DCM_Rows, 40);
  d->putAndInsertUint16(DCM_Columns, 48);
  d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  d->putAndInsertUint16(DCM_BitsAllocated, 8);
  d->putAndInsertUint16(DCM_BitsStored, 8);
  d->putAndInsertUint16(DCM_HighBit, 7);
  d->putAndInsertUint16(DCM_PixelRepresentation, 0);
  d->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
  d->putAndInsertString(DCM_ImagePositionPatient, "0\\0\\0");
  d->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
  std::vector<Uint8> voxels;
  for (unsigned y = 0; y < 40; ++y)
    for (unsigned x = 0; x < 48; ++x)
      voxels.push_back(static_cast<Uint8>((5 * x + 3 * y) % 256));
  d->putAndInsertUint8Array(DCM_PixelData, voxels.data(), static_cast<unsigned long>(voxels.size()));
  DJEncoderRegistration::registerCodecs();
  const DJ_RPLossy quality(90);
  const OFCondition encoded = d->chooseRepresentation(EXS_JPEGProcess1, &quality);
  if (encoded.bad() || !d->canWriteXfer(EXS_JPEGProcess1))
    return std::string("cannot encode: ") + encoded.text();
  const OFCondition saved = file.saveFile(path.c_str(), EXS_JPEGProcess1);
  return saved.good() ? std::string() : saved.text();
}

// The processes of the group `group` leads, the leader left out.
std::vector<long> OthersInGroup(long group)
{
  std::vector<long> others;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::atol(name.c_str()) == group)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long parent = 0, pgrp = 0;
    if (fields >> state >> parent >> pgrp && pgrp == group && state != "Z")
      others.push_back(std::atol(name.c_str()));
  }
  return others;
}

// Every file under `folder`, folders left out.
std::vector<std::string> FilesUnder(const std::string& folder)
{
  std::vector<std::string> files;
  std::error_code failed;
  for (const auto& entry : fs::recursive_directory_iterator(folder, failed))
    if (!entry.is_directory())
      files.push_back(entry.path().string());
  return files;
}

struct TemporaryFolderOfTheProgram {
  std::string before;
  bool had = false;
  explicit TemporaryFolderOfTheProgram(const std::string& folder)
  {
    const char* now = std::getenv("TMPDIR");
    had = now != nullptr;
    if (had)
      before = now;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderOfTheProgram()
  {
    if (had)
      ::setenv("TMPDIR", before.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

}  // namespace

// A JPEG-baseline DICOM file of 2 KB whose Huffman table is damaged is
// refused in one sentence, within a few MB of the reader's memory: the
// toolkit's own decoder fails on it, and no outside decoder is started for
// it, so no process of the read is left and no temporary file of it lies in
// the program's temporary folder or in the reader's. The same file undamaged
// opens, its voxels within the lossy code's reach of what was written.
TEST_F(ReaderProcess, ADamagedJpegDicomFileIsRefusedByTheReaderAloneAndLeavesNothing)
{
  const std::string temporary = Path("tmp");
  fs::create_directory(temporary);
  TemporaryFolderOfTheProgram program(temporary);
  SetReaderProgram(Path("no-such-reader"));  // the next reader starts with this temporary folder
  SetReaderProgram("");
  const std::string good = Path("good.dcm"), damaged = Path("damaged.dcm");
  ASSERT_EQ(WriteJpegBaselineDicom(good), "");
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_LT(bytes.size(), 4096u);
  const size_t table = bytes.find("\xFF\xC4");
  ASSERT_NE(table, std::string::npos);
  // The counts of codes of each length, after the marker, its length and
  // the table's class: all 255, far more codes than the table holds.
  for (size_t i = table + 5; i < table + 21; ++i)
    bytes[i] = '\xFF';
  std::ofstream(damaged, std::ios::binary) << bytes;

  DicomRead read;
  ChildFailure failure;
  ASSERT_TRUE(ReadDicomSingleFileSafely(good, read, failure)) << failure.text;
  ASSERT_TRUE(read.volume);
  ASSERT_EQ(read.volume->GetLargestPossibleRegion().GetSize()[0], 48u);
  ASSERT_EQ(read.volume->GetLargestPossibleRegion().GetSize()[1], 40u);
  double largestError = 0;
  for (unsigned y = 0; y < 40; ++y)
    for (unsigned x = 0; x < 48; ++x)
      largestError = std::max(largestError, std::fabs(read.volume->GetPixel({{x, y, 0}}) - double((5 * x + 3 * y) % 256)));
  EXPECT_LT(largestError, 40.0);
  const long reader = ReaderProcessId();
  ASSERT_GT(reader, 0);

  process_memory::ResetPeak(reader);
  const long long before = process_memory::Resident("VmRSS", reader);
  DicomRead refused;
  EXPECT_FALSE(ReadDicomSingleFileSafely(damaged, refused, failure));
  EXPECT_FALSE(refused.volume);
  EXPECT_FALSE(failure.text.empty());
  EXPECT_EQ(failure.text.find('\n'), std::string::npos) << failure.text;
  EXPECT_FALSE(failure.crashed) << failure.text;
  ASSERT_EQ(ReaderProcessId(), reader) << "the reader died";
  const long long peak = process_memory::Resident("VmHWM", reader) - before;
  RecordProperty("reader_peak_growth_bytes", std::to_string(peak));
  EXPECT_LT(peak, 32ll << 20);
  EXPECT_EQ(OthersInGroup(reader), std::vector<long>());
  EXPECT_EQ(FilesUnder(temporary), std::vector<std::string>());
  SetReaderProgram(Path("no-such-reader"));
  EXPECT_TRUE(fs::is_empty(temporary)) << "the reader's temporary folder was left";
}

namespace {

// A PNG chunk of `type` holding `data`, as the format lays it out.
std::string PngChunk(const std::string& type, const std::string& data, uint32_t claimed)
{
  std::string chunk;
  for (int shift : {24, 16, 8, 0})
    chunk += static_cast<char>((claimed >> shift) & 0xFF);
  chunk += type + data;
  const std::string summed = type + data;
  const uint32_t crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(summed.data()), static_cast<uInt>(summed.size())));
  for (int shift : {24, 16, 8, 0})
    chunk += static_cast<char>((crc >> shift) & 0xFF);
  return chunk;
}

}  // namespace

// A PNG file of a few hundred bytes whose text chunk claims 2 GB is refused
// by either picture reader before anything makes room for the chunk, within
// a few MB of the reader's memory, naming the chunk that runs past the end.
// The same picture with a text chunk that fits opens with its colours.
TEST_F(ReaderProcess, APngWhoseChunkClaimsMoreThanTheFileIsRefusedCheaply)
{
  const std::string plain = Path("plain.png");
  {
    cv::Mat bgr(6, 8, CV_8UC3);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(10 * x, 20 * y, 200);
    ASSERT_TRUE(cv::imwrite(plain, bgr));
  }
  std::string bytes;
  {
    std::ifstream in(plain, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // After the signature (8 bytes) and the header chunk (25).
  const std::string text = "Comment\0a picture";
  const std::string fits = bytes.substr(0, 33) + PngChunk("tEXt", text, uint32_t(text.size())) + bytes.substr(33);
  const std::string claims = bytes.substr(0, 33) + PngChunk("tEXt", text, 0x7FFFFFF0u) + bytes.substr(33);
  ASSERT_LT(claims.size(), 400u);
  std::ofstream(Path("fits.png"), std::ios::binary) << fits;
  std::ofstream(Path("claims.png"), std::ios::binary) << claims;

  struct Road {
    const char* name;
    std::function<bool(const std::string&, ChildFailure&)> read;
  };
  const Road roads[] = {
      {"picture library", [](const std::string& path, ChildFailure& failure) {
         const ColourVolume::Pointer read = ReadPictureInReader(path, failure);
         return read && read->GetPixel({{3, 2, 0}})[0] == 200 && read->GetPixel({{3, 2, 0}})[1] == 40 &&
                read->GetPixel({{3, 2, 0}})[2] == 30;
       }},
      {"image toolkit", [](const std::string& path, ChildFailure& failure) {
         std::string error;
         const auto read = ReadColourPicture(path, false, error, &failure);
         failure.text = error;
         return static_cast<bool>(read);
       }},
  };
  for (const Road& road : roads) {
    ChildFailure failure;
    EXPECT_TRUE(road.read(Path("fits.png"), failure)) << road.name << ": " << failure.text;
    const long reader = ReaderProcessId();
    ASSERT_GT(reader, 0);
    process_memory::ResetPeak(reader);
    const long long before = process_memory::Resident("VmRSS", reader);
    EXPECT_FALSE(road.read(Path("claims.png"), failure)) << road.name;
    EXPECT_NE(failure.text.find("The PNG file is damaged (a chunk claims 2147483632 bytes"), std::string::npos)
        << road.name << ": " << failure.text;
    EXPECT_EQ(ReaderProcessId(), reader) << road.name;
    const long long peak = process_memory::Resident("VmHWM", reader) - before;
    RecordProperty(std::string("reader_peak_growth_bytes_") + (road.name[0] == 'p' ? "picture" : "toolkit"),
                   std::to_string(peak));
    EXPECT_LT(peak, 16ll << 20) << road.name;
  }
}

namespace {

// A DICOM file of 1252 bytes, a JPEG 2000 slice as a fuzzer left it, in
// which the DICOM toolkit's header read takes one value for 3.7 GB long and
// makes room for all of it before it finds the file ends.
std::string ValueClaimingGigabytes()
{
  const std::string hex =
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000004449434d02000000554c0400e8000000020001004f42"
      "00000200000000010200020055491a00312e32373834302e31303030382e352e312e342e312e312e32000200030055493800"
      "312e322e3237362e302e373233303031302e332e312e342e383332333332382e31383130342e313739383434333037372e34"
      "3835303835000200100055491600312e322e3834302e31303030382e312e322e342e39300200120055493200312e322e3832"
      "362e302e312e333638303034332e322e313134332e3130372e3130342e3130332e3131352e332e302e323100020013005348"
      "0c004744434d20332e302e32312002001600414504004744434d0800160055491a00312e322e3834302e31303030382e352e"
      "312e342e312e312e32000800180055493800312e322e3237362e302e373233303031302e332e312e342e383332333332382e"
      "31383130342e313739383434333037372e343835303835000800200044410800323032363132323808003000544d0e003037"
      "333131372e3030393831352008005000534800000800600043530200435408009000504e000010001000504e000010002000"
      "4c4f00001000300044410000100040004353000020000d0055493800312e322e3237362e302e373233303031302e332e312e"
      "322e383332333332382e31383130342e313739383434333037372e3438353038360020000e0055493800312e322e3237362e"
      "302e373233303031302e332e312e332e383332333332382e31383130342e313739383434333037372e343835303837002000"
      "10005348000020001100495300002000130049530000200032004453080031305c32305c33302000370044530c00315c305c"
      "305c305c315c3020280002005553020001002800040043530c004d4f4e4f4348524f4d453220280010005553020020002800"
      "110055530200280028003000445306002e355c2e37352800000155530200100028000101555302000c002800020155530200"
      "0b00280003015553020000002800521044530200302028005310445302003120280054104c4f02005553e07f10004f420000"
      "fffffffffeff00e000000000feff00e0e2000000ff4fff510029000000000028000000200000000000000000000000280000"
      "0020000000000000000000010f0101ff52000c00000001000404040001ff5c00104080888890888890888890888890ff6400"
      "2a000143726561746564206279204744434d2f4f70656e4a5045472076657273696f6e20322e352e30ff90000a0000000000"
      "660001ff93dff8907007a36c44b7d33b879ab900000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000d99bdd37c0007c214007da0a0e0a0b391a9c8fc003ea038007d40a273b15038156"
      "aa5fc001f3848003e70e40e4069747e8308e606b00c0007c22c000f90300742de0502faa7229decabfffd900feffdde00000"
      "0000";
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

// A header probe holds no more than its file could need: the small file
// whose value claims 3.7 GB is refused within a few hundred MB of the
// reader's memory, where the toolkit alone would take the gigabytes; the
// next probe, of a plain DICOM file, has the machine's memory again.
TEST_F(ReaderProcess, AHeaderProbeIsHeldToWhatItsFileCouldNeed)
{
  const std::string damaged = Path("claims.dcm"), plain = Path("plain.dcm");
  std::ofstream(damaged, std::ios::binary) << ValueClaimingGigabytes();
  ASSERT_EQ(fs::file_size(damaged), 1252u);
  fixtures::DicomFileOptions o;
  ASSERT_EQ(fixtures::WriteDicomFile(plain, o), "");
  ImageFileInfo info;
  std::string error;
  ASSERT_EQ(ProbeImageFile(plain, info, error), ProbeResult::Ok) << error;
  const long reader = ReaderProcessId();
  ASSERT_GT(reader, 0);
  process_memory::ResetPeak(reader);
  const long long before = process_memory::Resident("VmRSS", reader);
  EXPECT_NE(ProbeImageFile(damaged, info, error), ProbeResult::Ok);
  const long long peak = process_memory::Resident("VmHWM", reader) - before;
  RecordProperty("reader_peak_growth_bytes", std::to_string(peak));
  EXPECT_LT(peak, 512ll << 20);
  EXPECT_EQ(ProbeImageFile(plain, info, error), ProbeResult::Ok) << error;
  EXPECT_EQ(info.sizes.at(0), 5u);
}
