#include "ColourFileReaders.h"

#include "FileDispatch.h"
#include "ImageReaderProtocol.h"
#include "ImagesThroughReader.h"
#include "MappedPixels.h"
#include "PngCheck.h"

#include <openslide/openslide.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/stat.h>

namespace {

constexpr double kColourMemoryLimitGiB = 8.0;

}  // namespace

bool ExceedsColourMemoryLimit(double width, double height, double frames)
{
  return width * height * 3.0 * frames / 1073741824.0 > kColourMemoryLimitGiB;
}

size_t MostColourFrames(size_t width, size_t height)
{
  // A division in whole bytes answers as ExceedsColourMemoryLimit does for every count of frames.
  const size_t frameBytes = width * height * 3;
  const size_t limitBytes = static_cast<size_t>(kColourMemoryLimitGiB) << 30;
  return frameBytes == 0 ? std::numeric_limits<size_t>::max() : limitBytes / frameBytes;
}

namespace {

// Gives the image, its size set, its pixels: from `room` when given (the
// image then owns that mapping), else from the toolkit, which throws when it
// has none; false when `room` has none.
template <typename TImage>
bool GivePixels(TImage& image, const PixelRoom& room)
{
  using Pixel = typename TImage::PixelType;
  if (!room) {
    image.Allocate();
    return true;
  }
  const size_t count = image.GetLargestPossibleRegion().GetNumberOfPixels();
  void* at = count > 0 ? room(count * sizeof(Pixel)) : nullptr;
  if (at == nullptr)
    return false;
  auto pixels = MappedPixelContainer<Pixel>::New();
  pixels->Adopt(at, count * sizeof(Pixel), count);
  image.SetPixelContainer(pixels);
  return true;
}

}  // namespace

ColourSeries::Pointer AllocateColourSeries(const ColourSeries::SizeType& size, const PixelRoom& room)
{
  ColourSeries::Pointer series = ColourSeries::New();
  series->SetRegions(size);
  try {
    if (!GivePixels(*series, room))
      return nullptr;
  } catch (const itk::ExceptionObject&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return series;
}

// ---------------------------------------------------------------------------
// Whole-slide images

SlideLevel MakeSlideLevel(int64_t width, int64_t height, int64_t width0, double mppX, double mppY)
{
  SlideLevel level;
  level.width = width;
  level.height = height;
  const double ratio = width > 0 ? static_cast<double>(width0) / static_cast<double>(width) : 1.0;
  level.pixelX = mppX * ratio;
  level.pixelY = mppY * ratio;
  return level;
}

std::string SlideLevelEntry(int index, const SlideLevel& level)
{
  char text[256];
  std::snprintf(text, sizeof text, "Level %d: size = (%d, %d), pixel size = (%g, %g)", index,
                static_cast<int>(level.width), static_cast<int>(level.height), level.pixelX, level.pixelY);
  return text;
}

itk::RGBPixel<unsigned char> SlidePixel(uint32_t argb)
{
  itk::RGBPixel<unsigned char> p;
  p[0] = static_cast<unsigned char>((argb >> 16) & 0xFF);
  p[1] = static_cast<unsigned char>((argb >> 8) & 0xFF);
  p[2] = static_cast<unsigned char>(argb & 0xFF);
  return p;
}

namespace {

struct SlideCloser {
  void operator()(openslide_t* slide) const { openslide_close(slide); }
};
using SlideHandle = std::unique_ptr<openslide_t, SlideCloser>;

const char* Property(openslide_t* slide, const std::string& name)
{
  return openslide_get_property_value(slide, name.c_str());
}

double DoubleProperty(openslide_t* slide, const char* name)
{
  const char* text = Property(slide, name);
  return text != nullptr ? std::strtod(text, nullptr) : 0.0;
}

int64_t IntegerProperty(openslide_t* slide, const char* name, int64_t absent)
{
  const char* text = Property(slide, name);
  return text != nullptr ? std::strtoll(text, nullptr, 10) : absent;
}

// A tile size the file declares, or 512 x 512; sizes beyond reason count as absent.
void TileSize(openslide_t* slide, int level, int64_t& tw, int64_t& th)
{
  const std::string prefix = "openslide.level[" + std::to_string(level) + "].tile-";
  const char* w = Property(slide, prefix + "width");
  const char* h = Property(slide, prefix + "height");
  tw = th = 512;
  if (w == nullptr || h == nullptr)
    return;
  const int64_t dw = std::strtoll(w, nullptr, 10), dh = std::strtoll(h, nullptr, 10);
  if (dw > 0 && dh > 0 && dw <= 16384 && dh <= 16384) {
    tw = dw;
    th = dh;
  }
}

}  // namespace

namespace {

// An open slide and its levels.
struct OpenedSlide {
  SlideHandle slide;
  std::vector<SlideLevel> levels;
  std::vector<std::string> entries;
  int64_t w0 = 0, h0 = 0;
};

// Opens the slide and lists its levels; false, with the result saying why,
// when it cannot.
bool OpenSlideLevels(const std::string& path, OpenedSlide& opened, SlideResult& result, std::ostream& log)
{
  opened.slide.reset(openslide_open(path.c_str()));
  if (!opened.slide) {
    log << "Error opening file." << std::endl;
    result.status = SlideStatus::CannotOpen;
    return false;
  }
  openslide_t* slide = opened.slide.get();
  if (const char* error = openslide_get_error(slide)) {
    log << "OpenSlide error: " << error << std::endl;
    result.status = SlideStatus::LibraryError;
    result.error = error;
    return false;
  }

  const int count = std::max(0, openslide_get_level_count(slide));
  const double mppX = DoubleProperty(slide, "openslide.mpp-x");
  const double mppY = DoubleProperty(slide, "openslide.mpp-y");
  openslide_get_level0_dimensions(slide, &opened.w0, &opened.h0);
  for (int i = 0; i < count && i < 100; ++i) {
    int64_t w = 0, h = 0;
    openslide_get_level_dimensions(slide, i, &w, &h);
    opened.levels.push_back(MakeSlideLevel(w, h, opened.w0, mppX, mppY));
    opened.entries.push_back(SlideLevelEntry(i, opened.levels.back()));
  }
  if (opened.levels.empty()) {
    log << "OpenSlide error: the slide has no levels" << std::endl;
    result.status = SlideStatus::LibraryError;
    return false;
  }
  return true;
}

SlideResult ReadOpenedLevel(OpenedSlide& opened, int level, std::ostream& log, const PixelRoom& room);

}  // namespace

namespace {

// The slide whose levels were listed last, kept open for the read of the
// level chosen from them: a read lists the levels and reads one, and opening
// a slide means reading and checking its whole directory of tiles.
struct KeptSlide {
  std::string path;
  FileIdentity identity;
  std::unique_ptr<OpenedSlide> opened;
};

KeptSlide& LastListedSlide()
{
  static KeptSlide kept;
  return kept;
}

// The slide at `path` listed last, or null when another was, or when the path
// no longer names the same file. The caller takes it over.
std::unique_ptr<OpenedSlide> TakeListedSlide(const std::string& path)
{
  KeptSlide& kept = LastListedSlide();
  std::unique_ptr<OpenedSlide> opened = std::move(kept.opened);
  FileIdentity now;
  if (!opened || kept.path != path || !IdentityOf(path, now) || !(now == kept.identity))
    return nullptr;
  return opened;
}

SlideResult ListLevelsOf(const std::string& path, OpenedSlide& opened, std::vector<std::string>& entries,
                         std::ostream& log)
{
  SlideResult result;
  if (!OpenSlideLevels(path, opened, result, log))
    return result;
  entries = opened.entries;
  result.status = SlideStatus::Opened;
  return result;
}

SlideResult ReadLevelOf(OpenedSlide& opened, int level, std::ostream& log, const PixelRoom& room)
{
  if (level < 0 || level >= static_cast<int>(opened.levels.size())) {
    SlideResult result;
    result.status = SlideStatus::Cancelled;
    return result;
  }
  return ReadOpenedLevel(opened, level, log, room);
}

}  // namespace

SlideResult ListSlideLevels(const std::string& path, std::vector<std::string>& entries, std::ostream& log)
{
  OpenedSlide opened;
  return ListLevelsOf(path, opened, entries, log);
}

SlideResult ReadSlideLevel(const std::string& path, int level, std::ostream& log, const PixelRoom& room)
{
  SlideResult result;
  OpenedSlide opened;
  if (!OpenSlideLevels(path, opened, result, log))
    return result;
  return ReadLevelOf(opened, level, log, room);
}

SlideResult ReadSlide(const std::string& path, const SlideLevelChooser& choose, std::ostream& log)
{
  SlideResult result;
  OpenedSlide opened;
  if (!OpenSlideLevels(path, opened, result, log))
    return result;
  int level = 0;
  if (opened.levels.size() >= 2) {
    level = choose ? choose(opened.entries) : -1;
    if (level < 0 || level >= static_cast<int>(opened.levels.size())) {
      result.status = SlideStatus::Cancelled;
      return result;
    }
  }
  return ReadOpenedLevel(opened, level, log, {});
}

namespace {

SlideResult ReadOpenedLevel(OpenedSlide& opened, int level, std::ostream& log, const PixelRoom& room)
{
  SlideResult result;
  openslide_t* slide = opened.slide.get();
  const int64_t w0 = opened.w0, h0 = opened.h0;
  const SlideLevel& chosen = opened.levels[static_cast<size_t>(level)];
  const double ds = openslide_get_level_downsample(slide, level);
  int64_t tw = 512, th = 512;
  TileSize(slide, level, tw, th);
  log << "Using tile size: " << tw << "x" << th << std::endl;

  const int64_t bx = IntegerProperty(slide, "openslide.bounds-x", 0);
  const int64_t by = IntegerProperty(slide, "openslide.bounds-y", 0);
  const int64_t bw = IntegerProperty(slide, "openslide.bounds-width", w0);
  const int64_t bh = IntegerProperty(slide, "openslide.bounds-height", h0);
  log << "Using region: [" << bx << ", " << by << ", " << bw << ", " << bh << "]" << std::endl;
  if (!(ds > 0) || bw <= 0 || bh <= 0) {
    log << "OpenSlide error: the slide declares an empty region" << std::endl;
    result.status = SlideStatus::LibraryError;
    return result;
  }

  const int64_t W = static_cast<int64_t>(std::floor(static_cast<double>(bw) / ds));
  const int64_t H = static_cast<int64_t>(std::floor(static_cast<double>(bh) / ds));
  if (ExceedsColourMemoryLimit(static_cast<double>(W), static_cast<double>(H), 1.0)) {
    result.status = SlideStatus::TooLarge;
    return result;
  }
  if (W <= 0 || H <= 0) {
    log << "OpenSlide error: the region is smaller than one pixel at this level" << std::endl;
    result.status = SlideStatus::LibraryError;
    return result;
  }

  // The tiles of the level that reach into the region, in reading order.
  // Only the rows and columns of tiles near the region are looked at: a
  // header may declare a level far larger than its region.
  struct TileAt {
    int64_t x, y, w, h;
  };
  // In floating point, held within the level, as the bounds over the
  // downsample may not fit in 64 bits.
  auto firstNear = [ds](int64_t from, int64_t step, int64_t size) {
    const double tile = std::floor(static_cast<double>(from) / ds / static_cast<double>(step)) - 1.0;
    return static_cast<int64_t>(std::max(0.0, std::min(tile, static_cast<double>(size / step)))) * step;
  };
  auto endNear = [ds](int64_t to, int64_t step, int64_t size) {
    return std::min(static_cast<double>(size), std::ceil(static_cast<double>(to) / ds) + 2.0 * static_cast<double>(step));
  };
  const int64_t yFrom = firstNear(by, th, chosen.height), xFrom = firstNear(bx, tw, chosen.width);
  const double yEnd = endNear(by + bh, th, chosen.height), xEnd = endNear(bx + bw, tw, chosen.width);
  // The tile at (x, y) of the level, or false when it does not reach into the region.
  auto tileAt = [&](int64_t x, int64_t y, TileAt& at) {
    at = {x, y, std::min(tw, chosen.width - x), std::min(th, chosen.height - y)};
    const int64_t x0 = static_cast<int64_t>(x * ds), y0 = static_cast<int64_t>(y * ds);
    return x0 < bx + bw && x0 + at.w * ds > bx && y0 < by + bh && y0 + at.h * ds > by;
  };
  // Calls `visit` with each tile, in reading order or in reverse, until it returns false.
  auto eachTile = [&](bool forward, const std::function<bool(const TileAt&)>& visit) {
    const int64_t rows = yEnd > static_cast<double>(yFrom) ? (static_cast<int64_t>(std::ceil(yEnd)) - yFrom + th - 1) / th : 0;
    const int64_t columns =
        xEnd > static_cast<double>(xFrom) ? (static_cast<int64_t>(std::ceil(xEnd)) - xFrom + tw - 1) / tw : 0;
    TileAt at{};
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < columns; ++c) {
        const int64_t y = yFrom + (forward ? r : rows - 1 - r) * th, x = xFrom + (forward ? c : columns - 1 - c) * tw;
        if (static_cast<double>(y) < yEnd && static_cast<double>(x) < xEnd && tileAt(x, y, at) && !visit(at))
          return;
      }
  };
  std::vector<TileAt> ends;
  for (bool forward : {true, false})
    eachTile(forward, [&](const TileAt& at) {
      ends.push_back(at);
      return false;
    });
  std::vector<uint32_t> tile(
      ends.empty() ? 0 : static_cast<size_t>(std::min(tw, chosen.width) * std::min(th, chosen.height)), 0);
  auto readTile = [&](const TileAt& at) {
    openslide_read_region(slide, tile.data(), static_cast<int64_t>(at.x * ds), static_cast<int64_t>(at.y * ds), level,
                          at.w, at.h);
    if (const char* error = openslide_get_error(slide)) {
      log << "Error reading region" << std::endl;
      result.status = SlideStatus::LibraryError;
      result.error = error;
      return false;
    }
    return true;
  };
  // The header alone sizes the level: a file of a few kilobytes may declare
  // gigabytes. Its first and last tiles are read before room is made for
  // it, so that a file cut short, or one whose tiles are not there, is
  // refused without filling a level; the library keeps them for the read.
  for (const TileAt& at : ends)
    if (!readTile(at))
      return result;

  // The toolkit refuses a spacing of 0, which slides without a pixel size would get.
  double sx = chosen.pixelX, sy = chosen.pixelY;
  if (!(sx > 0) || !(sy > 0)) {
    log << "The slide declares no pixel size; a spacing of 1 is used." << std::endl;
    sx = sy = 1.0;
  }

  ColourVolume::Pointer volume;
  try {
    volume = ColourVolume::New();
    ColourVolume::SizeType size = {{static_cast<itk::SizeValueType>(W), static_cast<itk::SizeValueType>(H), 1}};
    volume->SetRegions(size);
    ColourVolume::SpacingType spacing;
    spacing[0] = sx;
    spacing[1] = sy;
    spacing[2] = 1.0;
    volume->SetSpacing(spacing);
    if (!GivePixels(*volume, room)) {
      log << "Not enough memory for the image" << std::endl;
      result.status = SlideStatus::Failed;
      result.error = "Not enough memory for the image";
      return result;
    }
  } catch (const itk::ExceptionObject& e) {
    log << "Exception thrown while reading the image " << std::endl;
    e.Print(log);
    log << std::endl;
    result.status = SlideStatus::Failed;
    result.error = e.GetDescription();
    return result;
  }
  // Pixels no tile reaches (the right and bottom edges, areas beyond the
  // level) show white, whose every byte is 255: one pass over the bytes
  // instead of a pixel at a time.
  itk::RGBPixel<unsigned char>* out = volume->GetBufferPointer();
  std::memset(out, 255, static_cast<size_t>(W) * static_cast<size_t>(H) * sizeof *out);

  const int64_t offsetX = static_cast<int64_t>(std::ceil(static_cast<double>(bx) / ds));
  const int64_t offsetY = static_cast<int64_t>(std::ceil(static_cast<double>(by) / ds));
  bool read = true;
  eachTile(true, [&](const TileAt& at) {
    const int64_t x = at.x, y = at.y, tileW = at.w, tileH = at.h;
    const int64_t x0 = static_cast<int64_t>(x * ds), y0 = static_cast<int64_t>(y * ds);
    if (!(read = readTile(at)))
      return false;
    for (int64_t k = 0; k < tileH; ++k) {
      const double ly = static_cast<double>(y0) + static_cast<double>(k) * ds;
      const int64_t oy = y + k - offsetY;
      if (ly < static_cast<double>(by) || ly >= static_cast<double>(by + bh) || oy < 0 || oy >= H)
        continue;
      for (int64_t j = 0; j < tileW; ++j) {
        const double lx = static_cast<double>(x0) + static_cast<double>(j) * ds;
        const int64_t ox = x + j - offsetX;
        if (lx < static_cast<double>(bx) || lx >= static_cast<double>(bx + bw) || ox < 0 || ox >= W)
          continue;
        out[oy * W + ox] = SlidePixel(tile[static_cast<size_t>(k * tileW + j)]);
      }
    }
    return true;
  });
  if (!read)
    return result;
  result.status = SlideStatus::Opened;
  result.volume = volume;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Videos and pictures

namespace {

// Brings a frame to three channels in place; false for any other channel count.
bool ToThreeChannels(cv::Mat& frame)
{
  if (frame.depth() != CV_8U)
    return false;
  switch (frame.channels()) {
  case 3: return true;
  case 1: cv::cvtColor(frame, frame, cv::COLOR_GRAY2BGR); return true;
  case 4: cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR); return true;
  default: return false;
  }
}

// OpenCV's blue-green-red pixels to red-green-blue voxels, row by row.
void CopyFrame(const cv::Mat& frame, itk::RGBPixel<unsigned char>* out)
{
  for (int r = 0; r < frame.rows; ++r) {
    const unsigned char* in = frame.ptr<unsigned char>(r);
    for (int c = 0; c < frame.cols; ++c, in += 3, ++out) {
      (*out)[0] = in[2];
      (*out)[1] = in[1];
      (*out)[2] = in[0];
    }
  }
}

}  // namespace

namespace {

// The frames of a video as they decode, red-green-blue, in one mapping that
// grows as they come, up to `most` frames: an anonymous one that doubles
// (the system moves its pages rather than copying them, and the untouched
// end costs no memory), or, given a growing room, that room, grown frame by
// frame so that it holds the frames read and no more.
class GrowingFrames {
public:
  GrowingFrames(size_t frameBytes, size_t most, const GrowingRoom& room)
      : frameBytes_(frameBytes), most_(most), room_(room)
  {
  }
  ~GrowingFrames()
  {
    if (at_ != nullptr)
      ::munmap(at_, capacity_ * frameBytes_);
  }
  GrowingFrames(const GrowingFrames&) = delete;
  GrowingFrames& operator=(const GrowingFrames&) = delete;

  size_t Frames() const { return frames_; }
  // Room for one more frame at the end; null when the system has none.
  unsigned char* Next()
  {
    if (frames_ == capacity_ &&
        (frames_ == most_ || !Grow(room_ ? frames_ + 1 : std::min(most_, capacity_ == 0 ? 8 : 2 * capacity_))))
      return nullptr;
    return static_cast<unsigned char*>(at_) + frames_++ * frameBytes_;
  }
  // The mapping, cut to the frames held, handed over with its size.
  void* Release(size_t& bytes)
  {
    if (frames_ < capacity_)
      Grow(frames_);
    void* at = at_;
    bytes = capacity_ * frameBytes_;
    at_ = nullptr;
    capacity_ = frames_ = 0;
    return at;
  }

private:
  bool Grow(size_t capacity)
  {
    void* at = nullptr;
    if (room_)
      at = room_(at_, capacity_ * frameBytes_, capacity * frameBytes_);
    else if (at_ == nullptr)
      at = ::mmap(nullptr, capacity * frameBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    else
      at = ::mremap(at_, capacity_ * frameBytes_, capacity * frameBytes_, MREMAP_MAYMOVE);
    if (at == nullptr || at == MAP_FAILED)
      return false;
    at_ = at;
    capacity_ = capacity;
    return true;
  }

  size_t frameBytes_, most_;
  GrowingRoom room_;
  void* at_ = nullptr;
  size_t capacity_ = 0, frames_ = 0;
};

// Memory the system keeps beyond the frames of a video: a frame that would
// leave it less is not read.
constexpr uint64_t kMemoryKeptBesideVideo = uint64_t(64) << 20;

}  // namespace

VideoResult ReadVideo(const std::string& path, const GrowingRoom& room)
{
  VideoResult result;
  cv::VideoCapture capture;
  if (!capture.open(path, cv::CAP_ANY) || !capture.isOpened()) {
    result.status = VideoStatus::CannotOpen;
    return result;
  }
  cv::Mat frame;
  if (!capture.read(frame) || frame.empty()) {
    result.status = VideoStatus::NoFirstFrame;
    return result;
  }
  const int W = frame.cols, H = frame.rows;
  const double fps = capture.get(cv::CAP_PROP_FPS);
  result.framesPerSecond = fps > 0 ? fps : 30.0;
  // The container's frame count is not read: a file may state far more or
  // fewer frames than it holds. The series holds the frames that decode,
  // and the limit is checked before room is made for each.
  const size_t frameVoxels = static_cast<size_t>(W) * static_cast<size_t>(H);
  const size_t frameBytes = frameVoxels * sizeof(ColourSeries::PixelType);
  // The room never outgrows the limit.
  const size_t most = MostColourFrames(static_cast<size_t>(W), static_cast<size_t>(H));
  GrowingFrames frames(frameBytes, most, room);
  do {
    if (frames.Frames() >= most) {
      result.status = VideoStatus::TooLarge;
      return result;
    }
    // Each frame is checked against the memory the system can still give
    // as it comes: the frames held are counted in what it gives no more.
    if (!TooLargeForMemoryReason("The video", frameBytes + kMemoryKeptBesideVideo).empty()) {
      result.status = VideoStatus::OutOfMemory;
      return result;
    }
    if (!ToThreeChannels(frame)) {
      result.status = VideoStatus::BadFormat;
      return result;
    }
    if (frame.cols != W || frame.rows != H)
      cv::resize(frame, frame, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    unsigned char* at = frames.Next();
    if (at == nullptr) {
      result.status = VideoStatus::OutOfMemory;
      return result;
    }
    CopyFrame(frame, reinterpret_cast<itk::RGBPixel<unsigned char>*>(at));
  } while (capture.read(frame) && !frame.empty());
  capture.release();

  const size_t T = frames.Frames();
  ColourSeries::SizeType size = {{static_cast<itk::SizeValueType>(W), static_cast<itk::SizeValueType>(H), 1,
                                  static_cast<itk::SizeValueType>(T)}};
  // The frames lie where the series keeps them: in the room, or in the
  // mapping they grew in.
  ColourSeries::Pointer series = ColourSeries::New();
  series->SetRegions(size);
  size_t bytes = 0;
  void* mapping = frames.Release(bytes);
  auto pixels = MappedPixelContainer<ColourSeries::PixelType>::New();
  pixels->Adopt(mapping, bytes, T * frameVoxels);
  series->SetPixelContainer(pixels);
  result.status = VideoStatus::Opened;
  result.series = series;
  return result;
}

ColourVolume::Pointer ReadPicture(const std::string& path, const PixelRoom& room)
{
  cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  if (picture.empty() || picture.type() != CV_8UC3)
    return nullptr;
  ColourVolume::Pointer volume = ColourVolume::New();
  ColourVolume::SizeType size = {
      {static_cast<itk::SizeValueType>(picture.cols), static_cast<itk::SizeValueType>(picture.rows), 1}};
  volume->SetRegions(size);
  if (!GivePixels(*volume, room))
    return nullptr;
  CopyFrame(picture, volume->GetBufferPointer());
  return volume;
}

// ---------------------------------------------------------------------------
// The same reads in the reader process

namespace {

const char* const kSlideLevelsJob = "slide-levels";
const char* const kSlideLevelJob = "slide-level";
const char* const kVideoJob = "video";
const char* const kPictureJob = "opencv-picture";

const ChildReader kImageReader{"image reader", "the image file"};

// Texts from the reader are held to a size no log or level list comes near.
constexpr uint64_t kLongestText = uint64_t{1} << 24;

// In the reader: the pixels of the image a read makes go straight into the
// block; `mapping` keeps where.
PixelRoom RoomInBlock(SharedBlock& block, void*& mapping)
{
  return [&block, &mapping](size_t bytes) { return mapping = block.Room(bytes); };
}

// Whether an image follows, and the image.
template <typename TImage>
void SendImageIfAny(const TImage* image, const void* mapping, ChildStream& out, SharedBlock& block)
{
  out.Value(image != nullptr);
  if (image != nullptr)
    SendImageThroughBlock(*image, mapping, out, block);
}

void SlideLevelsJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  std::ostringstream log;
  std::vector<std::string> entries;
  // The slide listed before, when its level was never read, is closed here.
  KeptSlide& kept = LastListedSlide();
  kept.opened.reset();
  FileIdentity identity;
  const bool known = IdentityOf(path, identity);
  auto opened = std::make_unique<OpenedSlide>();
  const SlideResult listed = ListLevelsOf(path, *opened, entries, log);
  if (listed.status == SlideStatus::Opened && known)
    kept = {path, identity, std::move(opened)};
  out.Value(listed.status);
  out.Text(listed.error);
  out.Text(log.str());
  out.Value<uint64_t>(entries.size());
  for (const std::string& entry : entries)
    out.Text(entry);
}

void SlideLevelJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  const int level = args.Value<int>();
  progress = 0;
  std::ostringstream log;
  void* mapping = nullptr;
  const std::unique_ptr<OpenedSlide> listed = TakeListedSlide(path);
  const SlideResult read = listed ? ReadLevelOf(*listed, level, log, RoomInBlock(block, mapping))
                                  : ReadSlideLevel(path, level, log, RoomInBlock(block, mapping));
  out.Value(read.status);
  out.Text(read.error);
  out.Text(log.str());
  SendImageIfAny(read.volume.GetPointer(), mapping, out, block);
}

void VideoJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  // The frames go straight into the block, which grows as they come.
  void* mapping = nullptr;
  const GrowingRoom room = [&block, &mapping](void* at, size_t held, size_t bytes) {
    return mapping = block.Grow(at, held, bytes);
  };
  const VideoResult read = ReadVideo(path, block.Valid() ? room : GrowingRoom());
  out.Value(read.status);
  out.Value(read.framesPerSecond);
  SendImageIfAny(read.series.GetPointer(), mapping, out, block);
}

void PictureJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  // The picture library's PNG decoder makes room for a chunk as long as it
  // claims: a PNG file is checked, under bounds, first.
  std::string damaged;
  if (!PngFileDecodes(path, damaged))
    throw std::runtime_error(damaged);
  void* mapping = nullptr;
  const ColourVolume::Pointer read = ReadPicture(path, RoomInBlock(block, mapping));
  SendImageIfAny(read.GetPointer(), mapping, out, block);
}

// A status from the reader, refused when it is none of the enumeration's.
template <typename TStatus>
bool StatusFrom(ParentStream& in, TStatus& status, TStatus last)
{
  return in.Value(status) && static_cast<int>(status) >= 0 && static_cast<int>(status) <= static_cast<int>(last);
}

// The slide's status, error text and log lines as the reader sent them.
bool SlideAnswerFrom(ParentStream& in, SlideResult& result, std::ostream& log)
{
  std::string lines;
  if (!StatusFrom(in, result.status, SlideStatus::Failed) || !in.Text(result.error, kLongestText) ||
      !in.Text(lines, kLongestText))
    return false;
  log << lines;
  return true;
}

}  // namespace

std::vector<ReaderJobEntry> ColourFileReaderJobs()
{
  return {{kSlideLevelsJob, &SlideLevelsJob}, {kSlideLevelJob, &SlideLevelJob}, {kVideoJob, &VideoJob},
          {kPictureJob, &PictureJob}};
}

SlideResult ReadSlideInReader(const std::string& path, const SlideLevelChooser& choose, std::ostream& log,
                              ChildFailure& failure)
{
  SlideResult result;
  std::vector<std::string> entries;
  ReaderRequest list(kSlideLevelsJob);
  list.Text(path);
  auto collectLevels = [&](ParentStream& in) {
    uint64_t count = 0;
    if (!SlideAnswerFrom(in, result, log) || !in.Value(count) || count > 100)
      return false;
    entries.resize(static_cast<size_t>(count));
    for (std::string& entry : entries)
      if (!in.Text(entry, kLongestText))
        return false;
    return true;
  };
  if (!RunInReader(list, nullptr, collectLevels, {path}, kImageReader, failure)) {
    result = SlideResult();
    result.error = failure.text;
    return result;
  }
  if (result.status != SlideStatus::Opened)
    return result;
  if (entries.empty()) {
    result.status = SlideStatus::LibraryError;
    return result;
  }

  // The user picks the level here, between the two requests.
  int level = 0;
  if (entries.size() >= 2) {
    level = choose ? choose(entries) : -1;
    if (level < 0 || level >= static_cast<int>(entries.size())) {
      result.status = SlideStatus::Cancelled;
      return result;
    }
  }
  result = SlideResult();
  ReaderRequest read(kSlideLevelJob);
  read.Text(path);
  read.Value(level);
  std::string error;
  result.volume = ImageFromReader<ColourVolume>(read, path, error, &failure, [&](ParentStream& in, bool& image) {
    return SlideAnswerFrom(in, result, log) && in.Value(image);
  });
  if (!failure.text.empty()) {
    result = SlideResult();
    result.error = failure.text;
    return result;
  }
  // The slide was read, but its pixels could not be mapped here.
  if (result.status == SlideStatus::Opened && !result.volume) {
    result.status = SlideStatus::Failed;
    result.error = error;
  }
  return result;
}

VideoResult ReadVideoInReader(const std::string& path, ChildFailure& failure)
{
  VideoResult result;
  ReaderRequest request(kVideoJob);
  request.Text(path);
  std::string error;
  result.series = ImageFromReader<ColourSeries>(request, path, error, &failure, [&](ParentStream& in, bool& image) {
    return StatusFrom(in, result.status, VideoStatus::BadFormat) && in.Value(result.framesPerSecond) &&
           in.Value(image);
  });
  if (!failure.text.empty())
    return VideoResult();
  if (result.status == VideoStatus::Opened && !result.series)
    result.status = VideoStatus::OutOfMemory;
  return result;
}

ColourVolume::Pointer ReadPictureInReader(const std::string& path, ChildFailure& failure)
{
  ReaderRequest request(kPictureJob);
  request.Text(path);
  std::string error;
  return ImageFromReader<ColourVolume>(request, path, error, &failure,
                                       [](ParentStream& in, bool& image) { return in.Value(image); });
}
