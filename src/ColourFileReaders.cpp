#include "ColourFileReaders.h"

#include <openslide/openslide.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

bool ExceedsColourMemoryLimit(double width, double height, double frames)
{
  return width * height * 3.0 * frames / 1073741824.0 > 8.0;
}

ColourSeries::Pointer AllocateColourSeries(const ColourSeries::SizeType& size)
{
  ColourSeries::Pointer series = ColourSeries::New();
  series->SetRegions(size);
  try {
    series->Allocate();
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

SlideResult ReadSlide(const std::string& path, const SlideLevelChooser& choose, std::ostream& log)
{
  SlideResult result;
  SlideHandle slide(openslide_open(path.c_str()));
  if (!slide) {
    log << "Error opening file." << std::endl;
    result.status = SlideStatus::CannotOpen;
    return result;
  }
  if (const char* error = openslide_get_error(slide.get())) {
    log << "OpenSlide error: " << error << std::endl;
    result.status = SlideStatus::LibraryError;
    result.error = error;
    return result;
  }

  const int count = std::max(0, openslide_get_level_count(slide.get()));
  const double mppX = DoubleProperty(slide.get(), "openslide.mpp-x");
  const double mppY = DoubleProperty(slide.get(), "openslide.mpp-y");
  int64_t w0 = 0, h0 = 0;
  openslide_get_level0_dimensions(slide.get(), &w0, &h0);
  std::vector<SlideLevel> levels;
  std::vector<std::string> entries;
  for (int i = 0; i < count && i < 100; ++i) {
    int64_t w = 0, h = 0;
    openslide_get_level_dimensions(slide.get(), i, &w, &h);
    levels.push_back(MakeSlideLevel(w, h, w0, mppX, mppY));
    entries.push_back(SlideLevelEntry(i, levels.back()));
  }
  if (levels.empty()) {
    log << "OpenSlide error: the slide has no levels" << std::endl;
    result.status = SlideStatus::LibraryError;
    return result;
  }

  int level = 0;
  if (levels.size() >= 2) {
    level = choose ? choose(entries) : -1;
    if (level < 0 || level >= static_cast<int>(levels.size())) {
      result.status = SlideStatus::Cancelled;
      return result;
    }
  }
  const SlideLevel& chosen = levels[static_cast<size_t>(level)];
  const double ds = openslide_get_level_downsample(slide.get(), level);
  int64_t tw = 512, th = 512;
  TileSize(slide.get(), level, tw, th);
  log << "Using tile size: " << tw << "x" << th << std::endl;

  const int64_t bx = IntegerProperty(slide.get(), "openslide.bounds-x", 0);
  const int64_t by = IntegerProperty(slide.get(), "openslide.bounds-y", 0);
  const int64_t bw = IntegerProperty(slide.get(), "openslide.bounds-width", w0);
  const int64_t bh = IntegerProperty(slide.get(), "openslide.bounds-height", h0);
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
    volume->Allocate();
    // Pixels no tile reaches (the right and bottom edges, areas beyond the level) show white.
    itk::RGBPixel<unsigned char> white;
    white.Fill(255);
    volume->FillBuffer(white);
  } catch (const itk::ExceptionObject& e) {
    log << "Exception thrown while reading the image " << std::endl;
    e.Print(log);
    log << std::endl;
    result.status = SlideStatus::Failed;
    result.error = e.GetDescription();
    return result;
  }

  const int64_t offsetX = static_cast<int64_t>(std::ceil(static_cast<double>(bx) / ds));
  const int64_t offsetY = static_cast<int64_t>(std::ceil(static_cast<double>(by) / ds));
  std::vector<uint32_t> tile(static_cast<size_t>(tw * th), 0);
  itk::RGBPixel<unsigned char>* out = volume->GetBufferPointer();
  for (int64_t y = 0; y < chosen.height; y += th) {
    for (int64_t x = 0; x < chosen.width; x += tw) {
      const int64_t tileW = std::min(tw, chosen.width - x), tileH = std::min(th, chosen.height - y);
      const int64_t x0 = static_cast<int64_t>(x * ds), y0 = static_cast<int64_t>(y * ds);
      if (!(x0 < bx + bw && x0 + tileW * ds > bx && y0 < by + bh && y0 + tileH * ds > by))
        continue;
      openslide_read_region(slide.get(), tile.data(), x0, y0, level, tileW, tileH);
      if (const char* error = openslide_get_error(slide.get())) {
        log << "Error reading region" << std::endl;
        result.status = SlideStatus::LibraryError;
        result.error = error;
        return result;
      }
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
    }
  }
  result.status = SlideStatus::Opened;
  result.volume = volume;
  return result;
}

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

VideoResult ReadVideo(const std::string& path)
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
  int64_t T = static_cast<int64_t>(capture.get(cv::CAP_PROP_FRAME_COUNT));
  if (T <= 0) {
    // The container states no count: count the frames by reading them.
    capture.set(cv::CAP_PROP_POS_FRAMES, 0);
    T = 1;
    while (capture.read(frame) && !frame.empty())
      ++T;
    capture.set(cv::CAP_PROP_POS_FRAMES, 0);
  }
  capture.release();
  if (!capture.open(path, cv::CAP_ANY) || !capture.isOpened()) {
    result.status = VideoStatus::CannotReopen;
    return result;
  }
  if (ExceedsColourMemoryLimit(W, H, static_cast<double>(T))) {
    result.status = VideoStatus::TooLarge;
    return result;
  }

  ColourSeries::SizeType size = {{static_cast<itk::SizeValueType>(W), static_cast<itk::SizeValueType>(H), 1,
                                  static_cast<itk::SizeValueType>(T)}};
  // Every frame kept is written whole below, so the buffer needs no filling.
  ColourSeries::Pointer series = AllocateColourSeries(size);
  if (!series) {
    result.status = VideoStatus::OutOfMemory;
    return result;
  }
  const size_t frameVoxels = static_cast<size_t>(W) * static_cast<size_t>(H);
  int64_t read = 0;
  for (; read < T; ++read) {
    if (!capture.read(frame) || frame.empty())
      break;
    if (!ToThreeChannels(frame)) {
      result.status = VideoStatus::BadFormat;
      return result;
    }
    if (frame.cols != W || frame.rows != H)
      cv::resize(frame, frame, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    CopyFrame(frame, series->GetBufferPointer() + static_cast<size_t>(read) * frameVoxels);
  }
  capture.release();
  if (read == 0) {
    result.status = VideoStatus::NoFrames;
    return result;
  }
  // Containers may state more frames than decode; the series keeps only real
  // frames. They lie first in the buffer, so the series is cut short in place
  // rather than copied.
  if (read < T) {
    size[3] = static_cast<itk::SizeValueType>(read);
    series->SetRegions(size);
    series->GetPixelContainer()->Reserve(frameVoxels * static_cast<size_t>(read));
  }
  result.status = VideoStatus::Opened;
  result.series = series;
  return result;
}

ColourVolume::Pointer ReadPicture(const std::string& path)
{
  cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  if (picture.empty() || picture.type() != CV_8UC3)
    return nullptr;
  ColourVolume::Pointer volume = ColourVolume::New();
  ColourVolume::SizeType size = {
      {static_cast<itk::SizeValueType>(picture.cols), static_cast<itk::SizeValueType>(picture.rows), 1}};
  volume->SetRegions(size);
  volume->Allocate();
  CopyFrame(picture, volume->GetBufferPointer());
  return volume;
}
