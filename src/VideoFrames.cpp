/*
 * Turns VTK images and slices of ITK volumes into 8-bit BGR frames for OpenCV's video writer, and
 * settles the codec, frame size, quality and rate of the file. The path's extension picks the
 * codec, the codec limits the size, and opening the writer may reduce that size once more. Frames
 * therefore have to be fitted to the size left after opening, not to the one first asked for. For
 * slice movies the geometry is worked out from the volume and view, then passed in with each slice
 * index. No state is kept here between calls.
 */
#include "VideoFrames.h"

#include "SliceCuts.h"
#include "TextNumbers.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <vtkImageData.h>
#include <vtkScalarsToColors.h>

#include <algorithm>
#include <cmath>
#include <vector>

std::string VideoExtension(const std::string& path)
{
  // A path without a dot is returned whole, so a bare "avi" works as well as "film.avi". Case is
  // kept, and the codec choices compare in lower case: "film.AVI" is not taken as avi.
  const auto dot = path.find_last_of('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

int MjpgCodec()
{
  return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
}

int MovieCodec(const std::string& path)
{
  const std::string extension = VideoExtension(path);
  if (extension == "avi")
    return MjpgCodec();
  if (extension == "mp4" || extension == "mov")
    return cv::VideoWriter::fourcc('a', 'v', 'c', '1');
  // 0 marks an extension with no codec here; FlyThroughCodec falls back to avc1 instead.
  return 0;
}

int FlyThroughCodec(const std::string& path)
{
  const std::string extension = VideoExtension(path);
  if (extension == "avi")
    return MjpgCodec();
  if (extension == "mp4")
    return cv::VideoWriter::fourcc('m', 'p', '4', 'v');
  return cv::VideoWriter::fourcc('a', 'v', 'c', '1');
}

cv::Mat FrameFromVTKImage(vtkImageData* image)
{
  // The buffer is read below as three bytes per pixel, so any other layout gives an empty frame.
  if (image == nullptr || image->GetScalarType() != VTK_UNSIGNED_CHAR || image->GetNumberOfScalarComponents() != 3)
    return cv::Mat();
  int dims[3];
  image->GetDimensions(dims);
  if (dims[0] < 1 || dims[1] < 1 || image->GetScalarPointer() == nullptr)
    return cv::Mat();
  // This Mat only wraps the VTK buffer. The colour conversion writes to separate memory, so the
  // returned frame stays valid after the image is gone.
  const cv::Mat rgb(dims[1], dims[0], CV_8UC3, image->GetScalarPointer());
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  // The grab lists its rows from the bottom up; a video frame starts at the top.
  cv::flip(bgr, bgr, 0);
  return bgr;
}

namespace {

// The nearest size of at least 2 x 2 with an even width and height, not larger.
cv::Size EvenSize(int width, int height)
{
  // 641 becomes 640, while 1 drops to 0 and is raised to 2.
  return cv::Size(std::max(2, width - width % 2), std::max(2, height - height % 2));
}

}  // namespace

cv::Size EncodableSize(int codec, int width, int height)
{
  if (codec == MjpgCodec())
    return cv::Size(std::max(width, 1), std::max(height, 1));
  return EvenSize(width, height);
}

cv::Mat FitFrame(const cv::Mat& frame, cv::Size size)
{
  // The returned Mat shares its pixels with the argument here; the other branches return new
  // memory.
  if (frame.empty() || frame.size() == size)
    return frame;
  // Cropping loses at most the right and bottom edge when only an odd pixel is dropped, and keeps
  // the rest sharp: 641 x 481 into 640 x 480 loses one column and one row. A frame too small in
  // either direction is stretched instead.
  if (frame.cols >= size.width && frame.rows >= size.height)
    return frame(cv::Rect(0, 0, size.width, size.height)).clone();
  cv::Mat scaled;
  cv::resize(frame, scaled, size);
  return scaled;
}

std::string MovieWrittenReport(const std::string& path, long frames, int width, int height, cv::Size written,
                               bool stopped)
{
  std::string report;
  if (width != written.width || height != written.height)
    report += "Frames of " + std::to_string(width) + " x " + std::to_string(height) + " pixels were written as " +
              std::to_string(written.width) + " x " + std::to_string(written.height) +
              ": the encoder needs an even width and height\n";
  if (stopped)
    report += "Stopped: ";
  report += "Wrote " + std::to_string(frames) + (frames == 1 ? " frame to " : " frames to ") + path + "\n";
  return report;
}

int VideoQualityPercent(long choice)
{
  const int percent[] = {50, 75, 95};
  // Clamping keeps the index inside the table: -1 gives 50 and 7 gives 95.
  return percent[std::clamp<long>(choice, 0, 2)];
}

// size is both input and output. Only the MJPG fallback changes it, and the change stays even if
// the second open fails; for other codecs the caller passes a size that already suits the encoder.
bool OpenMovieWriter(cv::VideoWriter& writer, const std::string& path, int codec, double framesPerSecond,
                     cv::Size& size)
{
  if (codec == MjpgCodec()) {
    // OpenCV's own MJPEG writer is tried first because it accepts odd sizes; the fallback leaves
    // the backend to OpenCV, hence the even size.
    if (writer.open(path, cv::CAP_OPENCV_MJPEG, codec, framesPerSecond, size, true))
      return true;
    size = EvenSize(size.width, size.height);
  }
  return writer.open(path, codec, framesPerSecond, size, true);
}

bool OpenRecordingWriter(cv::VideoWriter& writer, const std::string& path, int codec, double framesPerSecond,
                         cv::Size& size, int qualityPercent, bool& qualitySet)
{
  qualitySet = false;
  if (!OpenMovieWriter(writer, path, codec, framesPerSecond, size))
    return false;
  // Quality is set on the opened writer. A refusal shows only in qualitySet and does not make the
  // call fail.
  if (codec == MjpgCodec())
    qualitySet = writer.set(cv::VIDEOWRITER_PROP_QUALITY, qualityPercent);
  return true;
}

float FrameRateOrDefault(const std::string& text, float fallback)
{
  const float rate = static_cast<float>(ReadDecimal(text));
  // Zero, negative and NaN rates all fail this comparison and give the fallback.
  return rate > 0.0f ? rate : fallback;
}

SliceMovieGeometry SliceMovieGeometryOf(const itk::ImageBase<3>* volume, int view)
{
  SliceMovieGeometry g;
  if (volume == nullptr || view < 0 || view > 2)
    return g;
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  const auto spacing = volume->GetSpacing();
  // In-plane axes: view 1 x and z, view 2 y and z, view 3 x and y.
  const int acrossAxis = view == 1 ? 1 : 0;
  // The code counts views from 0, so view 1 in the comment above is view == 0 here.
  const int downAxis = view == 2 ? 1 : 2;
  const int normalAxis = view == 0 ? 1 : (view == 1 ? 0 : 2);
  g.width0 = static_cast<int>(size[acrossAxis]);
  g.height0 = static_cast<int>(size[downAxis]);
  g.frames = static_cast<int>(size[normalAxis]);
  g.across = spacing[acrossAxis];
  g.down = spacing[downAxis];
  if (g.across == g.down) {
    g.width = g.width0;
    g.height = g.height0;
  } else {
    // The finer spacing sets the pixel size, so no voxels are skipped and the coarser axis is
    // enlarged. With 100 columns at 0.5 and 30 rows at 2.0, the frame is 100 x 120.
    const double m = std::min(g.across, g.down);
    g.width = static_cast<int>(std::lround(g.width0 * g.across / m));
    g.height = static_cast<int>(std::lround(g.height0 * g.down / m));
  }
  return g;
}

namespace {

// Column (or row) of the slice that frame column k shows: no scaling for equal spacings.
inline long SourceIndex(int k, const SliceMovieGeometry& g, bool across)
{
  if (g.across == g.down)
    return k;
  const double m = std::min(g.across, g.down);
  // Truncation repeats source lines: with spacings 0.5 and 2.0, frame rows 0 to 3 show slice row 0
  // and row 4 shows slice row 1.
  return static_cast<long>(k * m / (across ? g.across : g.down));
}

// The geometry must come from the same volume and view, since width0 serves as the row stride of
// the slice buffer. Pixels are coloured row by row from left to right, which lets a colour functor
// reuse its last result.
template <typename TPixel, typename TColour>
cv::Mat BuildFrame(const itk::Image<TPixel, 3>* volume, int view, int i, const SliceMovieGeometry& g, TColour colour)
{
  auto slice = CutViewSlice<TPixel>(volume, view, i);
  if (!slice || g.width < 1 || g.height < 1)
    return cv::Mat();
  const TPixel* pixels = slice->GetBufferPointer();
  const long columns = g.width0;
  cv::Mat frame(g.height, g.width, CV_8UC3);
  std::vector<long> sourceColumn(g.width);
  for (int k = 0; k < g.width; ++k)
    sourceColumn[k] = std::min<long>(SourceIndex(k, g, true), g.width0 - 1);
  for (int j = 0; j < g.height; ++j) {
    const long row = std::min<long>(SourceIndex(j, g, false), g.height0 - 1);
    auto* out = frame.ptr<cv::Vec3b>(j);
    for (int k = 0; k < g.width; ++k)
      out[k] = colour(pixels[row * columns + sourceColumn[k]]);
  }
  return frame;
}

}  // namespace

cv::Mat SliceMovieFrame(const itk::Image<float, 3>* volume, int view, int i, const SliceMovieGeometry& geometry,
                        vtkScalarsToColors* lookupTable)
{
  if (lookupTable == nullptr)
    return cv::Mat();
  // Neighbouring voxels often share a value; the table is asked once per run of equal values.
  double previous = std::nan("");
  cv::Vec3b previousColour(0, 0, 0);
  return BuildFrame<float>(volume, view, i, geometry, [&](float value) {
    const double v = value;
    // previous starts as NaN, which equals nothing, so the first pixel is always looked up. A NaN
    // voxel is looked up each time for the same reason.
    if (!(v == previous)) {
      double rgb[3];
      lookupTable->GetColor(v, rgb);
      // The table gives red, green, blue from 0 to 1; they are stored in reverse for OpenCV and
      // truncated, so 0.5 becomes 127.
      previousColour = cv::Vec3b(static_cast<unsigned char>(static_cast<int>(rgb[2] * 255)),
                                 static_cast<unsigned char>(static_cast<int>(rgb[1] * 255)),
                                 static_cast<unsigned char>(static_cast<int>(rgb[0] * 255)));
      previous = v;
    }
    return previousColour;
  });
}

cv::Mat SliceMovieFrame(const itk::Image<itk::RGBPixel<unsigned char>, 3>* volume, int view, int i,
                        const SliceMovieGeometry& geometry)
{
  return BuildFrame<itk::RGBPixel<unsigned char>>(volume, view, i, geometry,
                                                  [](const itk::RGBPixel<unsigned char>& p) {
                                                    // The voxel already holds its colour, so only the
                                                    // channel order changes from RGB to BGR.
                                                    return cv::Vec3b(p[2], p[1], p[0]);
                                                  });
}
