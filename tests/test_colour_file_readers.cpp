#include "ColourFileReaders.h"
#include "ProcessMemory.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ColourFileReaders : public ::testing::Test {
protected:
  void SetUp() override
  {
    folder = fs::temp_directory_path() / ("vexalo_colour_readers_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Path(const std::string& name) const { return (folder / name).string(); }

  fs::path folder;
};

void Put16(std::vector<unsigned char>& b, uint16_t v)
{
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void Put32(std::vector<unsigned char>& b, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b.push_back((v >> (8 * i)) & 0xFF);
}

// Pixel (x, y) of the test slide.
unsigned char Red(int x) { return static_cast<unsigned char>(x * 5); }
unsigned char Green(int y) { return static_cast<unsigned char>(y * 7); }

// Pixel (x, y) of level `level` of the test slide: the levels differ in blue.
unsigned char Blue(int level) { return static_cast<unsigned char>(100 - 50 * level); }

// An uncompressed, tiled RGBA TIFF of 48 x 32 pixels in 16 x 16 tiles: the
// smallest file the library's generic TIFF reader takes as a slide (it reads
// uncompressed tiles as four samples per pixel). Each further level is a
// directory of its own at half the size of the one before. A tile for which
// `there` (given the tile's number in reading order) says false has no data
// in the file: its offset lies past the file's end.
std::vector<unsigned char> TiledTiff(int levels = 1, int width = 48, int height = 32, int t = 16,
                                     const std::function<bool(int)>& there = nullptr)
{
  std::vector<unsigned char> b = {'I', 'I', 42, 0};
  Put32(b, 8);
  for (int level = 0; level < levels; ++level) {
    // The levels after the first are marked as reduced images of it.
    const uint32_t entries = level > 0 ? 13 : 12, ifdBytes = 2 + 12 * entries + 4;
    const int w = width >> level, h = height >> level;
    const int across = (w + t - 1) / t, down = (h + t - 1) / t, tiles = across * down;
    const auto present = [&](int i) { return !there || there(i); };
    int stored = 0;
    for (int i = 0; i < tiles; ++i)
      stored += present(i);
    const uint32_t tileBytes = t * t * 4;
    const uint32_t ifdAt = static_cast<uint32_t>(b.size()), bitsAt = ifdAt + ifdBytes, offsetsAt = bitsAt + 8,
                   countsAt = offsetsAt + 4 * tiles, dataAt = countsAt + 4 * tiles,
                   nextAt = dataAt + stored * tileBytes;
    Put16(b, static_cast<uint16_t>(entries));
    auto entry = [&b](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
      Put16(b, tag);
      Put16(b, type);
      Put32(b, count);
      if (type == 3 && count == 1) {
        Put16(b, static_cast<uint16_t>(value));
        Put16(b, 0);
      } else {
        Put32(b, value);
      }
    };
    if (level > 0)
      entry(254, 4, 1, 1);
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    entry(258, 3, 4, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(277, 3, 1, 4);
    entry(284, 3, 1, 1);
    entry(322, 3, 1, t);
    entry(323, 3, 1, t);
    // One tile's offset and count fit the entry itself.
    entry(324, 4, tiles, tiles == 1 ? dataAt : offsetsAt);
    entry(325, 4, tiles, tiles == 1 ? tileBytes : countsAt);
    entry(338, 3, 1, 2);  // unassociated alpha
    Put32(b, level + 1 < levels ? nextAt : 0);
    for (int i = 0; i < 4; ++i)
      Put16(b, 8);
    for (int i = 0, k = 0; i < tiles; ++i)
      Put32(b, present(i) ? dataAt + k++ * tileBytes : 0xFFFFFF00u);
    for (int i = 0; i < tiles; ++i)
      Put32(b, tileBytes);
    for (int ty = 0; ty < down; ++ty)
      for (int tx = 0; tx < across; ++tx)
        for (int y = ty * t; y < ty * t + t && present(ty * across + tx); ++y)
          for (int x = tx * t; x < tx * t + t; ++x) {
            b.push_back(Red(x));
            b.push_back(Green(y));
            b.push_back(Blue(level));
            b.push_back(255);
          }
  }
  return b;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes, size_t length)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
}

// Makes the headers of an MJPG .avi state `stated` frames.
::testing::AssertionResult StateFrameCount(const std::string& path, uint32_t stated)
{
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t mainHeader = bytes.find("avih"), streamHeader = bytes.find("strh");
  if (mainHeader == std::string::npos || streamHeader == std::string::npos)
    return ::testing::AssertionFailure() << path << " has no AVI headers";
  for (size_t at : {mainHeader + 24, streamHeader + 40}) {  // total frames; stream length
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(&stated), 4);
  }
  return ::testing::AssertionSuccess();
}

// Size, spacing and every byte of the pixels alike.
template <typename TImage>
::testing::AssertionResult SameImage(const TImage* inReader, const TImage* here)
{
  if (inReader == nullptr || here == nullptr)
    return inReader == here ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "only one read";
  const auto size = here->GetLargestPossibleRegion().GetSize();
  if (inReader->GetLargestPossibleRegion().GetSize() != size)
    return ::testing::AssertionFailure() << "size " << inReader->GetLargestPossibleRegion().GetSize() << " for "
                                         << size;
  if (inReader->GetSpacing() != here->GetSpacing())
    return ::testing::AssertionFailure() << "spacing " << inReader->GetSpacing() << " for " << here->GetSpacing();
  const size_t bytes = here->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(typename TImage::PixelType);
  if (std::memcmp(inReader->GetBufferPointer(), here->GetBufferPointer(), bytes) != 0)
    return ::testing::AssertionFailure() << "pixels differ";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ColourMemoryLimit, EightGibibytesIsTheLastSizeAccepted)
{
  struct Case {
    double w, h, t;
    bool refused;
  };
  const Case cases[] = {
      {32768, 87381, 1, false}, {32768, 87382, 1, true},   {100000, 80000, 1, true},
      {25000, 20000, 1, false}, {1920, 1080, 1000, false}, {1920, 1080, 1500, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExceedsColourMemoryLimit(c.w, c.h, c.t), c.refused) << c.w << " x " << c.h << " x " << c.t;
}

// A video's frames stop at the last count the limit accepts: 2^33 bytes over
// 3 W H bytes a frame, rounded down; none when one frame is over it.
TEST(ColourMemoryLimit, MostFramesAreTheLastCountAccepted)
{
  const struct {
    size_t w, h, most;
  } cases[] = {
      {1920, 1080, 1380}, {1024, 1024, 2730},       {640, 480, 9320},   {64, 48, 932067},
      {1, 1, 2863311530}, {32768, 87381, 1}, {32768, 87382, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MostColourFrames(c.w, c.h), c.most) << c.w << " x " << c.h;
    if (c.most > 0)
      EXPECT_FALSE(ExceedsColourMemoryLimit(c.w, c.h, c.most)) << c.w << " x " << c.h;
    EXPECT_TRUE(ExceedsColourMemoryLimit(c.w, c.h, c.most + 1)) << c.w << " x " << c.h;
  }
}

TEST(SlideLevels, PixelSizeFollowsTheWidthRatioAndTheEntryShowsIt)
{
  const SlideLevel level = MakeSlideLevel(1000, 750, 4000, 0.25, 0.25);
  EXPECT_DOUBLE_EQ(level.pixelX, 1.0);
  EXPECT_DOUBLE_EQ(level.pixelY, 1.0);
  EXPECT_EQ(SlideLevelEntry(2, level), "Level 2: size = (1000, 750), pixel size = (1, 1)");
  // The width ratio serves both axes, even when the heights round differently.
  const SlideLevel odd = MakeSlideLevel(2000, 1333, 4000, 0.5, 0.2);
  EXPECT_DOUBLE_EQ(odd.pixelX, 1.0);
  EXPECT_DOUBLE_EQ(odd.pixelY, 0.4);
}

TEST(SlideLevels, DeliveredPixelsLoseTheirAlpha)
{
  for (uint32_t alpha : {0xFFu, 0x00u}) {
    const itk::RGBPixel<unsigned char> p = SlidePixel((alpha << 24) | 0x804020u);
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 64);
    EXPECT_EQ(p[2], 32);
  }
}

TEST_F(ColourFileReaders, TiledTiffOpensAsOneSliceAtLevelZero)
{
  const std::vector<unsigned char> bytes = TiledTiff();
  WriteBytes(Path("slide.tif"), bytes, bytes.size());
  bool asked = false;
  std::ostringstream log;
  const SlideResult read = ReadSlide(Path("slide.tif"), [&asked](const std::vector<std::string>&) {
    asked = true;
    return 0;
  }, log);
  ASSERT_EQ(read.status, SlideStatus::Opened) << log.str() << read.error;
  EXPECT_FALSE(asked);  // one level: no dialog
  const ColourVolume::SizeType size = read.volume->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 48u);
  EXPECT_EQ(size[1], 32u);
  EXPECT_EQ(size[2], 1u);
  // No pixel size in the file: spacing 1 instead of the 0 the toolkit refuses.
  EXPECT_DOUBLE_EQ(read.volume->GetSpacing()[0], 1.0);
  EXPECT_NE(log.str().find("Using tile size: "), std::string::npos);
  EXPECT_NE(log.str().find("Using region: [0, 0, 48, 32]"), std::string::npos) << log.str();
  for (int y : {0, 15, 16, 31})
    for (int x : {0, 17, 47}) {
      const itk::RGBPixel<unsigned char> p = read.volume->GetPixel({{x, y, 0}});
      EXPECT_EQ(p[0], Red(x)) << x << "," << y;
      EXPECT_EQ(p[1], Green(y)) << x << "," << y;
      EXPECT_EQ(p[2], 100) << x << "," << y;
    }
}

TEST_F(ColourFileReaders, BrokenSlidesAreRefusedWithAMessage)
{
  std::ofstream(Path("junk.svs")) << "no slide here";
  std::ostringstream log;
  EXPECT_EQ(ReadSlide(Path("junk.svs"), nullptr, log).status, SlideStatus::CannotOpen);
  EXPECT_NE(log.str().find("Error opening file."), std::string::npos);

  const std::vector<unsigned char> bytes = TiledTiff();
  WriteBytes(Path("cut.tif"), bytes, bytes.size() / 2);
  std::ostringstream cutLog;
  const SlideResult cut = ReadSlide(Path("cut.tif"), nullptr, cutLog);
  EXPECT_NE(cut.status, SlideStatus::Opened);
  EXPECT_FALSE(cut.volume);
  EXPECT_FALSE(cutLog.str().empty());
}

// A header of a few kilobytes may declare a level of megabytes whose tiles
// are not in the file: it is refused before room is made for the level.
TEST_F(ColourFileReaders, ASlideWhoseTilesAreMissingIsRefusedBeforeItsLevelIsMade)
{
  const int side = 2048, tile = 64, across = side / tile, tiles = across * across;
  struct Case {
    const char* what;
    std::function<bool(int)> there;
  };
  const Case cases[] = {
      {"no tile", [](int) { return false; }},
      {"the first tile alone", [](int i) { return i == 0; }},
      {"every tile but the last", [&](int i) { return i != tiles - 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> bytes = TiledTiff(1, side, side, tile, c.there);
    WriteBytes(Path("lying.tif"), bytes, bytes.size());
    // The room is a mapping, as the reader's is; the image it went to unmaps it.
    size_t asked = 0;
    std::ostringstream log;
    const SlideResult read = ReadSlideLevel(Path("lying.tif"), 0, log, [&](size_t n) -> void* {
      asked += n;
      void* at = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return at == MAP_FAILED ? nullptr : at;
    });
    EXPECT_EQ(read.status, SlideStatus::LibraryError) << log.str();
    EXPECT_FALSE(read.volume);
    EXPECT_EQ(asked, 0u) << "room was made for the level";
    EXPECT_NE(log.str().find("Error reading region"), std::string::npos) << log.str();
    EXPECT_FALSE(read.error.empty());
  }
  // With every tile there, the same level opens, its last pixel read from the file.
  const std::vector<unsigned char> whole = TiledTiff(1, 256, 256, tile);
  WriteBytes(Path("whole.tif"), whole, whole.size());
  std::ostringstream log;
  const SlideResult read = ReadSlide(Path("whole.tif"), nullptr, log);
  ASSERT_EQ(read.status, SlideStatus::Opened) << log.str() << read.error;
  const itk::RGBPixel<unsigned char> last = read.volume->GetPixel({{255, 255, 0}});
  EXPECT_EQ(last[0], Red(255));
  EXPECT_EQ(last[1], Green(255));
  EXPECT_EQ(last[2], Blue(0));
}

TEST_F(ColourFileReaders, VideoFramesBecomeTimePointsInRedGreenBlue)
{
  const std::string path = Path("clip.avi");
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(32, 24), true);
    ASSERT_TRUE(writer.isOpened());
    // Frame t is a flat colour: blue-green-red (20 t, 0, 250 - 20 t).
    for (int t = 0; t < 5; ++t)
      writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar(20 * t, 0, 250 - 20 * t)));
  }
  const VideoResult read = ReadVideo(path);
  ASSERT_EQ(read.status, VideoStatus::Opened);
  EXPECT_DOUBLE_EQ(read.framesPerSecond, 25.0);
  const ColourSeries::SizeType size = read.series->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 32u);
  EXPECT_EQ(size[1], 24u);
  EXPECT_EQ(size[2], 1u);
  EXPECT_EQ(size[3], 5u);
  for (int t = 0; t < 5; ++t) {
    const itk::RGBPixel<unsigned char> p = read.series->GetPixel({{16, 12, 0, t}});
    EXPECT_NEAR(p[0], 250 - 20 * t, 6) << t;  // lossy codec
    EXPECT_NEAR(p[1], 0, 6) << t;
    EXPECT_NEAR(p[2], 20 * t, 6) << t;
  }
}

// A container that states more frames than decode keeps only the decoded
// frames; a series the memory cannot hold is refused rather than ending the
// program.
TEST_F(ColourFileReaders, VideoSeriesFitTheFramesAndTheMemory)
{
  const std::string path = Path("spoilt.avi");
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(64, 48), true);
    ASSERT_TRUE(writer.isOpened());
    for (int t = 0; t < 20; ++t)
      writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(10 * t, 0, 250 - 10 * t)));
  }
  // Two million stated frames of this size would pass the memory limit; the
  // twenty held do not, and only they count.
  for (const uint32_t stated : {30u, 2000000u}) {
    SCOPED_TRACE(stated);
    ASSERT_TRUE(StateFrameCount(path, stated));
    ASSERT_EQ(cv::VideoCapture(path).get(cv::CAP_PROP_FRAME_COUNT), static_cast<double>(stated));
    ASSERT_TRUE(ExceedsColourMemoryLimit(64, 48, 2000000));
    const VideoResult read = ReadVideo(path);
    ASSERT_EQ(read.status, VideoStatus::Opened);
    const auto frames = read.series->GetLargestPossibleRegion().GetSize(3);
    EXPECT_EQ(frames, 20u);
    EXPECT_EQ(read.series->GetPixelContainer()->Size(), 64u * 48u * frames);
    const itk::RGBPixel<unsigned char> last = read.series->GetPixel({{32, 24, 0, static_cast<long>(frames - 1)}});
    EXPECT_NEAR(last[2], 10 * static_cast<int>(frames - 1), 6);
  }

  // With the address space held to a little more than in use, a series of
  // 1 GiB cannot be had.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0u);
  rlimit tight = previous;
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const ColourSeries::Pointer tooBig = AllocateColourSeries({{1024, 1024, 1, 358}});
  setrlimit(RLIMIT_AS, &previous);
  EXPECT_FALSE(tooBig);
  EXPECT_TRUE(AllocateColourSeries({{4, 3, 1, 2}}));
}

// A small file whose headers state hundreds of frames but which holds three
// is opened as its three frames, and no room is made for the frames it only
// states: neither here, where the room asked for is recorded, nor in the
// reader, whose peak memory is measured. 400 stated frames of 640 x 480 would
// take 352 MiB; the three held take 2.6 MiB. Both files give, voxel for voxel,
// the frames a plain decode of the whole file gives.
TEST_F(ColourFileReaders, VideoStatingMoreFramesThanItHoldsTakesRoomOnlyForItsFrames)
{
  constexpr int kW = 640, kH = 480, kHeld = 3;
  constexpr size_t kFrameBytes = size_t(kW) * kH * 3;
  for (const char* name : {"held.avi", "stated.avi"}) {
    cv::VideoWriter writer(Path(name), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(kW, kH), true);
    ASSERT_TRUE(writer.isOpened());
    for (int t = 0; t < kHeld; ++t) {
      cv::Mat bgr(kH, kW, CV_8UC3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          bgr.at<cv::Vec3b>(y, x) = cv::Vec3b((x / 8 + 40 * t) % 256, (y / 6) % 256, 200 - 50 * t);
      writer.write(bgr);
    }
  }
  ASSERT_TRUE(StateFrameCount(Path("stated.avi"), 400));
  ASSERT_EQ(cv::VideoCapture(Path("stated.avi")).get(cv::CAP_PROP_FRAME_COUNT), 400.0);

  // The reference: every frame the file decodes, in red-green-blue order.
  std::vector<cv::Mat> decoded;
  {
    cv::VideoCapture capture(Path("held.avi"));
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty()) {
      cv::Mat rgb;
      cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
      decoded.push_back(rgb);
    }
  }
  ASSERT_EQ(decoded.size(), size_t(kHeld));
  const auto sameAsDecoded = [&](const ColourSeries* series) -> ::testing::AssertionResult {
    if (series == nullptr)
      return ::testing::AssertionFailure() << "no series";
    const ColourSeries::SizeType size = series->GetLargestPossibleRegion().GetSize();
    if (size[0] != kW || size[1] != kH || size[2] != 1 || size[3] != decoded.size())
      return ::testing::AssertionFailure() << "size " << size;
    for (size_t t = 0; t < decoded.size(); ++t)
      if (std::memcmp(series->GetBufferPointer() + t * kW * kH, decoded[t].data, kFrameBytes) != 0)
        return ::testing::AssertionFailure() << "frame " << t << " differs";
    return ::testing::AssertionSuccess();
  };

  for (const char* name : {"held.avi", "stated.avi"}) {
    size_t largest = 0;
    const GrowingRoom room = [&largest](void* at, size_t held, size_t bytes) -> void* {
      largest = std::max(largest, bytes);
      void* moved = at == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(at, held, bytes, MREMAP_MAYMOVE);
      return moved == MAP_FAILED ? nullptr : moved;
    };
    const VideoResult here = ReadVideo(Path(name), room);
    ASSERT_EQ(here.status, VideoStatus::Opened) << name;
    EXPECT_DOUBLE_EQ(here.framesPerSecond, 10.0) << name;
    EXPECT_TRUE(sameAsDecoded(here.series.GetPointer())) << name;
    EXPECT_EQ(largest, kHeld * kFrameBytes) << name;
  }

  // The reader started on the whole file, with its decoders loaded.
  ChildFailure failure;
  ASSERT_EQ(ReadVideoInReader(Path("held.avi"), failure).status, VideoStatus::Opened) << failure.text;
  const long reader = ReaderProcessId();
  ASSERT_GT(reader, 0);
  process_memory::ResetPeak(reader);
  const long long before = process_memory::Resident("VmRSS", reader);
  const VideoResult inReader = ReadVideoInReader(Path("stated.avi"), failure);
  ASSERT_EQ(inReader.status, VideoStatus::Opened) << failure.text;
  ASSERT_EQ(ReaderProcessId(), reader) << "the reader died";
  EXPECT_LT(process_memory::Resident("VmHWM", reader) - before, 48ll << 20);
  EXPECT_TRUE(sameAsDecoded(inReader.series.GetPointer()));
}

// A lossless video of 21 frames (past the 8 and 16 that the first rooms for
// frames hold) reads back as written, every frame in its place, here and in
// the reader, whatever count of frames its headers state: the count written,
// more, fewer, or none. The video library itself stops a little past a count
// stated too low, so there the frames expected are those a plain decode of
// the file gives.
TEST_F(ColourFileReaders, VideoFramesReadBackAsWrittenWhateverCountTheHeadersState)
{
  constexpr int kW = 40, kH = 30, kFrames = 21;
  // Frame t: x, y and t each in a channel of its own, so that a frame out of
  // place, mirrored or with its channels swapped differs.
  auto written = [](int t) {
    cv::Mat bgr(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(6 * x, 8 * y, 11 * t + (x + y) % 3);
    return bgr;
  };
  struct Case {
    const char* what;
    int64_t stated;  // -1: the headers as the writer left them
  };
  const Case cases[] = {{"as written", -1}, {"more", 300}, {"fewer", 5}, {"none", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("lossless.avi");
    {
      cv::VideoWriter writer(path, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 15.0, cv::Size(kW, kH), true);
      ASSERT_TRUE(writer.isOpened()) << "no lossless video writer";
      for (int t = 0; t < kFrames; ++t)
        writer.write(written(t));
    }
    if (c.stated >= 0) {
      ASSERT_TRUE(StateFrameCount(path, static_cast<uint32_t>(c.stated)));
      ASSERT_EQ(cv::VideoCapture(path).get(cv::CAP_PROP_FRAME_COUNT), static_cast<double>(c.stated));
    }
    size_t decoded = 0;
    {
      cv::VideoCapture capture(path);
      cv::Mat frame;
      while (capture.read(frame) && !frame.empty())
        ++decoded;
    }
    if (c.stated > 0 && c.stated < kFrames)
      ASSERT_GT(decoded, size_t(c.stated));
    else
      ASSERT_EQ(decoded, size_t(kFrames));
    const auto asWritten = [&](const VideoResult& read) -> ::testing::AssertionResult {
      if (read.status != VideoStatus::Opened || !read.series)
        return ::testing::AssertionFailure() << "status " << static_cast<int>(read.status);
      const ColourSeries::SizeType size = read.series->GetLargestPossibleRegion().GetSize();
      if (size[0] != kW || size[1] != kH || size[2] != 1 || size[3] != decoded)
        return ::testing::AssertionFailure() << "size " << size << " for " << decoded << " frames decoded";
      for (int t = 0; t < static_cast<int>(decoded); ++t) {
        const cv::Mat bgr = written(t);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const cv::Vec3b w = bgr.at<cv::Vec3b>(y, x);
            const itk::RGBPixel<unsigned char> p = read.series->GetPixel({{x, y, 0, t}});
            if (p[0] != w[2] || p[1] != w[1] || p[2] != w[0])
              return ::testing::AssertionFailure() << "frame " << t << " differs at (" << x << ", " << y << ")";
          }
      }
      return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(asWritten(ReadVideo(path)));
    const GrowingRoom room = [](void* at, size_t held, size_t bytes) -> void* {
      void* moved = at == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(at, held, bytes, MREMAP_MAYMOVE);
      return moved == MAP_FAILED ? nullptr : moved;
    };
    EXPECT_TRUE(asWritten(ReadVideo(path, room)));
    ChildFailure failure;
    EXPECT_TRUE(asWritten(ReadVideoInReader(path, failure))) << failure.text;
  }
}

// The reader holds a video's frames once: they go straight into the block
// the program maps, as they decode, and no copy of them is held beside it.
// 48 frames of 640 x 480 take 42 MiB; two copies would raise the reader's
// peak by twice that. The frames come back as a plain decode gives them.
TEST_F(ColourFileReaders, AVideoIsHeldOnceInTheReader)
{
  constexpr int kW = 640, kH = 480, kFrames = 48;
  constexpr long long kSeriesBytes = 3ll * kW * kH * kFrames;
  {
    cv::VideoWriter writer(Path("long.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(kW, kH),
                           true);
    ASSERT_TRUE(writer.isOpened());
    for (int t = 0; t < kFrames; ++t) {
      cv::Mat bgr(kH, kW, CV_8UC3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          bgr.at<cv::Vec3b>(y, x) = cv::Vec3b((x / 8 + 5 * t) % 256, (y / 6 + 3 * t) % 256, (200 + t) % 256);
      writer.write(bgr);
    }
    cv::VideoWriter small(Path("short.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(16, 16),
                          true);
    small.write(cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)));
  }
  std::vector<cv::Mat> decoded;
  {
    cv::VideoCapture capture(Path("long.avi"));
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty()) {
      cv::Mat rgb;
      cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
      decoded.push_back(rgb);
    }
  }
  ASSERT_EQ(decoded.size(), size_t(kFrames));
  // The reader started, with its decoders loaded.
  ChildFailure failure;
  ASSERT_EQ(ReadVideoInReader(Path("short.avi"), failure).status, VideoStatus::Opened) << failure.text;
  const long reader = ReaderProcessId();
  ASSERT_GT(reader, 0);
  process_memory::ResetPeak(reader);
  const long long before = process_memory::Resident("VmRSS", reader);
  const VideoResult read = ReadVideoInReader(Path("long.avi"), failure);
  ASSERT_EQ(read.status, VideoStatus::Opened) << failure.text;
  ASSERT_EQ(ReaderProcessId(), reader) << "the reader died";
  const long long peak = process_memory::Resident("VmHWM", reader) - before;
  RecordProperty("reader_peak_growth_bytes", std::to_string(peak));
  EXPECT_LT(peak, kSeriesBytes * 5 / 4) << "the reader's peak grew by " << peak << " bytes";
  ASSERT_EQ(read.series->GetLargestPossibleRegion().GetSize()[3], size_t(kFrames));
  for (int t : {0, kFrames / 2, kFrames - 1})
    EXPECT_EQ(std::memcmp(read.series->GetBufferPointer() + size_t(t) * kW * kH, decoded[size_t(t)].data,
                          size_t(3) * kW * kH),
              0)
        << "frame " << t;
}

TEST_F(ColourFileReaders, BrokenVideosAreRefused)
{
  EXPECT_EQ(ReadVideo(Path("missing.avi")).status, VideoStatus::CannotOpen);
  std::ofstream(Path("junk.mp4")) << "no video here";
  const VideoResult junk = ReadVideo(Path("junk.mp4"));
  EXPECT_TRUE(junk.status == VideoStatus::CannotOpen || junk.status == VideoStatus::NoFirstFrame);
  EXPECT_FALSE(junk.series);
}

TEST_F(ColourFileReaders, PicturesKeepTheirColoursAndPlaces)
{
  cv::Mat picture(3, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 0, 0);  // blue, in OpenCV's order
  picture.at<cv::Vec3b>(2, 3) = cv::Vec3b(10, 20, 30);
  ASSERT_TRUE(cv::imwrite(Path("p.bmp"), picture));
  const ColourVolume::Pointer read = ReadPicture(Path("p.bmp"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetLargestPossibleRegion().GetSize()[0], 4u);
  EXPECT_EQ(read->GetLargestPossibleRegion().GetSize()[1], 3u);
  const itk::RGBPixel<unsigned char> blue = read->GetPixel({{0, 0, 0}});
  EXPECT_EQ(blue[0], 0);
  EXPECT_EQ(blue[2], 255);
  const itk::RGBPixel<unsigned char> last = read->GetPixel({{3, 2, 0}});
  EXPECT_EQ(last[0], 30);
  EXPECT_EQ(last[1], 20);
  EXPECT_EQ(last[2], 10);
  EXPECT_FALSE(ReadPicture(Path("missing.bmp")));
}

// The reads run in the reader process give what the reads here give: the
// same status, log, frame rate and pixels, for files read whole, files cut
// short and files that are no such thing.
TEST_F(ColourFileReaders, ReadsInTheReaderGiveWhatReadsHereGive)
{
  // A slide of known pixels, and the same cut in half.
  const std::vector<unsigned char> tiff = TiledTiff();
  WriteBytes(Path("slide.tif"), tiff, tiff.size());
  WriteBytes(Path("cut.tif"), tiff, tiff.size() / 2);
  std::ofstream(Path("junk.svs")) << "no slide here";
  for (const char* name : {"slide.tif", "cut.tif", "junk.svs", "missing.svs"}) {
    std::ostringstream logHere, logInReader;
    const SlideResult here = ReadSlide(Path(name), nullptr, logHere);
    ChildFailure failure;
    const SlideResult inReader = ReadSlideInReader(Path(name), nullptr, logInReader, failure);
    EXPECT_EQ(failure.text, "") << name;
    EXPECT_EQ(inReader.status, here.status) << name;
    EXPECT_EQ(inReader.error, here.error) << name;
    EXPECT_EQ(logInReader.str(), logHere.str()) << name;
    EXPECT_TRUE(SameImage(inReader.volume.GetPointer(), here.volume.GetPointer())) << name;
  }
  {
    std::ostringstream log;
    ChildFailure failure;
    const SlideResult read = ReadSlideInReader(Path("slide.tif"), nullptr, log, failure);
    ASSERT_EQ(read.status, SlideStatus::Opened) << failure.text << log.str();
    for (int y : {0, 16, 31})
      for (int x : {0, 17, 47}) {
        const itk::RGBPixel<unsigned char> p = read.volume->GetPixel({{x, y, 0}});
        EXPECT_EQ(p[0], Red(x)) << x << "," << y;
        EXPECT_EQ(p[1], Green(y)) << x << "," << y;
        EXPECT_EQ(p[2], 100) << x << "," << y;
      }
  }

  // Videos of frames that differ from each other and within themselves: one
  // whole, one whose headers state more frames than it holds.
  auto frame = [](int t) {
    cv::Mat bgr(24, 32, CV_8UC3);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x)
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(4 * x + 10 * t, 5 * y, 200 - 30 * t);
    return bgr;
  };
  for (const char* name : {"clip.avi", "spoilt.avi"}) {
    cv::VideoWriter writer(Path(name), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 12.0, cv::Size(32, 24), true);
    ASSERT_TRUE(writer.isOpened());
    for (int t = 0; t < 4; ++t)
      writer.write(frame(t));
  }
  ASSERT_TRUE(StateFrameCount(Path("spoilt.avi"), 9));
  std::ofstream(Path("junk.mp4")) << "no video here";
  for (const char* name : {"clip.avi", "spoilt.avi", "junk.mp4", "missing.avi"}) {
    const VideoResult here = ReadVideo(Path(name));
    ChildFailure failure;
    const VideoResult inReader = ReadVideoInReader(Path(name), failure);
    EXPECT_EQ(failure.text, "") << name;
    EXPECT_EQ(inReader.status, here.status) << name;
    EXPECT_EQ(inReader.framesPerSecond, here.framesPerSecond) << name;
    EXPECT_TRUE(SameImage(inReader.series.GetPointer(), here.series.GetPointer())) << name;
  }
  {
    ChildFailure failure;
    const VideoResult read = ReadVideoInReader(Path("spoilt.avi"), failure);
    ASSERT_EQ(read.status, VideoStatus::Opened) << failure.text;
    EXPECT_DOUBLE_EQ(read.framesPerSecond, 12.0);
    ASSERT_EQ(read.series->GetLargestPossibleRegion().GetSize(3), 4u);
    for (int t = 0; t < 4; ++t) {
      const itk::RGBPixel<unsigned char> p = read.series->GetPixel({{20, 10, 0, t}});
      EXPECT_NEAR(p[0], 200 - 30 * t, 8) << t;  // lossy codec
      EXPECT_NEAR(p[1], 50, 8) << t;
      EXPECT_NEAR(p[2], 80 + 10 * t, 8) << t;
    }
  }

  // Pictures, lossless, every pixel its own.
  cv::Mat picture(5, 7, CV_8UC3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(30 * x, 40 * y, 7 + x + 9 * y);
  ASSERT_TRUE(cv::imwrite(Path("p.png"), picture));
  std::ofstream(Path("junk.png")) << "no picture here";
  for (const char* name : {"p.png", "junk.png", "missing.png"}) {
    const ColourVolume::Pointer here = ReadPicture(Path(name));
    ChildFailure failure;
    const ColourVolume::Pointer inReader = ReadPictureInReader(Path(name), failure);
    EXPECT_EQ(failure.text, "") << name;
    EXPECT_TRUE(SameImage(inReader.GetPointer(), here.GetPointer())) << name;
  }
  ChildFailure failure;
  const ColourVolume::Pointer read = ReadPictureInReader(Path("p.png"), failure);
  ASSERT_TRUE(read) << failure.text;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const itk::RGBPixel<unsigned char> p = read->GetPixel({{x, y, 0}});
      EXPECT_EQ(p[0], 7 + x + 9 * y) << x << "," << y;
      EXPECT_EQ(p[1], 40 * y) << x << "," << y;
      EXPECT_EQ(p[2], 30 * x) << x << "," << y;
    }
}

// With more than one level the list comes from the reader, the level is
// chosen here, and the reader reads that level; a cancelled choice reads none.
TEST_F(ColourFileReaders, ASlideLevelChosenBetweenTheReadersRequestsIsTheOneRead)
{
  const std::vector<unsigned char> bytes = TiledTiff(2);
  WriteBytes(Path("pyramid.tif"), bytes, bytes.size());
  for (int pick : {1, 0, -1}) {
    std::vector<std::string> offeredHere, offeredInReader;
    std::ostringstream logHere, logInReader;
    const SlideResult here = ReadSlide(Path("pyramid.tif"), [&](const std::vector<std::string>& entries) {
      offeredHere = entries;
      return pick;
    }, logHere);
    ChildFailure failure;
    const SlideResult inReader = ReadSlideInReader(Path("pyramid.tif"), [&](const std::vector<std::string>& entries) {
      offeredInReader = entries;
      return pick;
    }, logInReader, failure);
    EXPECT_EQ(failure.text, "");
    ASSERT_EQ(offeredInReader.size(), 2u) << logInReader.str();
    EXPECT_EQ(offeredInReader, offeredHere);
    EXPECT_EQ(offeredInReader[1].rfind("Level 1: size = (24, 16)", 0), 0u) << offeredInReader[1];
    EXPECT_EQ(inReader.status, here.status) << pick;
    EXPECT_EQ(logInReader.str(), logHere.str()) << pick;
    EXPECT_TRUE(SameImage(inReader.volume.GetPointer(), here.volume.GetPointer())) << pick;
    if (pick < 0) {
      EXPECT_EQ(inReader.status, SlideStatus::Cancelled);
      EXPECT_FALSE(inReader.volume);
      continue;
    }
    ASSERT_EQ(inReader.status, SlideStatus::Opened) << logInReader.str() << inReader.error;
    const ColourVolume::SizeType size = inReader.volume->GetLargestPossibleRegion().GetSize();
    EXPECT_EQ(size[0], 48u >> pick);
    EXPECT_EQ(size[1], 32u >> pick);
    const int x = 23 >> pick, y = 13 >> pick;
    const itk::RGBPixel<unsigned char> p = inReader.volume->GetPixel({{x, y, 0}});
    EXPECT_EQ(p[0], Red(x));
    EXPECT_EQ(p[1], Green(y));
    EXPECT_EQ(p[2], Blue(pick));
  }
}

// How many times the file at `path` was opened since the last call (or since made).
class OpensOfFile {
public:
  explicit OpensOfFile(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK))
  {
    // Closes too, as the system merges an event with the one before it when
    // they are alike.
    if (fd_ >= 0)
      inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpensOfFile()
  {
    if (fd_ >= 0)
      close(fd_);
  }
  bool Valid() const { return fd_ >= 0; }
  int Count()
  {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        opens += (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return opens;
  }

private:
  int fd_;
};

// The reader reads the chosen level through the slide it listed, without
// opening it anew (opening a slide probes the file for every vendor's
// format); a file put in the slide's place while the level is chosen is the
// one read, not the slide listed.
TEST_F(ColourFileReaders, TheReaderReadsTheSlideItListedOnlyWhileItIsTheSameFile)
{
  const std::string path = Path("kept.tif");
  const std::vector<unsigned char> pyramid = TiledTiff(2);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "kept");
    WriteBytes(path, pyramid, pyramid.size());
    OpensOfFile opens(path);
    ASSERT_TRUE(opens.Valid());
    int opensToList = 0;
    std::ostringstream log;
    ChildFailure failure;
    const SlideResult read = ReadSlideInReader(path, [&](const std::vector<std::string>&) {
      opensToList = opens.Count();
      if (replace) {
        // Two levels again, level 0 now 64 x 40.
        const std::vector<unsigned char> other = TiledTiff(2, 64, 40);
        const std::string next = path + ".new";
        WriteBytes(next, other, other.size());
        std::filesystem::rename(next, path);
      }
      return 0;
    }, log, failure);
    ASSERT_EQ(read.status, SlideStatus::Opened) << failure.text << log.str() << read.error;
    if (!replace)
      EXPECT_LT(opens.Count(), opensToList) << "the slide was opened anew for its level";
    const ColourVolume::SizeType size = read.volume->GetLargestPossibleRegion().GetSize();
    EXPECT_EQ(size[0], replace ? 64u : 48u);
    EXPECT_EQ(size[1], replace ? 40u : 32u);
    const itk::RGBPixel<unsigned char> p = read.volume->GetPixel({{37, 21, 0}});
    EXPECT_EQ(p[0], Red(37));
    EXPECT_EQ(p[1], Green(21));
  }
}
