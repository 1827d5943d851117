#pragma once
// Video files of the export tools: the codec a file name asks for, the grab
// of a render window turned into an OpenCV frame, frames kept at the size a
// writer was opened with, and the frames of a slice movie built from voxels.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <opencv2/core.hpp>

#include <string>

class vtkImageData;
class vtkScalarsToColors;
namespace cv {
class VideoWriter;
}

// The text after the last '.' of the path with its case kept; the whole path when it has no '.'.
std::string VideoExtension(const std::string& path);

// Four-character codes; 0 means the extension is not a movie type.
// Rotation movies, screen recordings and slice movies: "avi" MJPG, "mp4" and "mov" avc1.
int MovieCodec(const std::string& path);
// Fly-through movies: "avi" MJPG, "mp4" mp4v, anything else avc1.
int FlyThroughCodec(const std::string& path);
int MjpgCodec();

// An image of 8-bit RGB pixels with rows from bottom to top (a render window
// grab) as a BGR frame whose first row is the top; it owns its pixels. Empty
// for an image of another kind.
cv::Mat FrameFromVTKImage(vtkImageData* image);

// The frame size a codec can encode: MJPG any size of at least 1 x 1; the
// other codecs need an even width and height, so odd ones lose a column or row.
cv::Size EncodableSize(int codec, int width, int height);

// The frame at exactly `size`: unchanged when it has it, cropped from the top
// left when it is larger in both directions, scaled otherwise (a view resized
// while a recording runs).
cv::Mat FitFrame(const cv::Mat& frame, cv::Size size);

// The output-pane lines of a finished movie: a word on the frame size when the
// encoder needed frames of `width` x `height` written at another size, then how
// many frames went to which file ("stopped" when the user ended it early).
std::string MovieWrittenReport(const std::string& path, long frames, int width, int height, cv::Size written,
                               bool stopped = false);

// The JPEG quality in percent of an MJPG screen recording for the quality
// choice 0, 1 or 2 (low, medium, high): 50, 75 or 95. A choice below 0 counts
// as 0, one above 2 as 2.
int VideoQualityPercent(long choice);

// Opens a movie writer for frames of `size`. MJPG goes through OpenCV's own
// MJPG encoder, which keeps an odd width or height (the default backend drops
// the last column or row) and honours a quality; should that encoder not open,
// the default backend takes the file and `size` becomes the even size it
// writes. Other codecs open through the default backend.
bool OpenMovieWriter(cv::VideoWriter& writer, const std::string& path, int codec, double framesPerSecond,
                     cv::Size& size);

// Opens a screen-recording writer as above and, for MJPG, sets the quality;
// `qualitySet` says whether the writer took it. Other codecs keep their own quality.
bool OpenRecordingWriter(cv::VideoWriter& writer, const std::string& path, int codec, double framesPerSecond,
                         cv::Size& size, int qualityPercent, bool& qualitySet);

// The frame rate of a text field: its leading number; 0 or less (or none) gives `fallback`.
float FrameRateOrDefault(const std::string& text, float fallback);

// Frames of a slice movie along the axis of one slice view (0 coronal,
// 1 sagittal, 2 axial): one per slice, each oriented as the view shows its
// slice (z upwards, the sagittal y reversed) and stretched so that pixels are
// square in world units.
struct SliceMovieGeometry {
  int width0 = 0, height0 = 0;  // slice size in voxels
  int frames = 0;               // slices along the view's axis
  double across = 1, down = 1;  // voxel spacing along the frame's width and height
  int width = 0, height = 0;    // frame size in pixels
};
SliceMovieGeometry SliceMovieGeometryOf(const itk::ImageBase<3>* volume, int view);

// Frame `i` of the movie: grey values coloured through the lookup table
// (each channel the table's colour times 255, truncated), colour voxels as they are.
cv::Mat SliceMovieFrame(const itk::Image<float, 3>* volume, int view, int i, const SliceMovieGeometry& geometry,
                        vtkScalarsToColors* lookupTable);
cv::Mat SliceMovieFrame(const itk::Image<itk::RGBPixel<unsigned char>, 3>* volume, int view, int i,
                        const SliceMovieGeometry& geometry);
