// Video files of the export tools: codecs by extension, camera paths, frames
// from render-window grabs and slice movies, and the folder tools.
#include "ImageFolderTools.h"
#include "ImageWriters.h"
#include "PyramidBMP.h"
#include "MoviePaths.h"
#include "SlicesWriter.h"
#include "VideoFrames.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <vtkColorTransferFunction.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkSmartPointer.h>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

TEST(MovieCodecs, ExtensionDecidesCaseSensitively)
{
  const int mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
  const int avc1 = cv::VideoWriter::fourcc('a', 'v', 'c', '1');
  const int mp4v = cv::VideoWriter::fourcc('m', 'p', '4', 'v');
  // The two codec functions differ on purpose in this table: for an unknown extension the first
  // returns 0, while the second falls back to avc1. The last row has ".avi" in a folder name,
  // which must not count.
  const struct {
    const char* path;
    int movie, flyThrough;
  } cases[] = {
      {"/tmp/a.avi", mjpg, mjpg}, {"/tmp/a.mp4", avc1, mp4v},      {"/tmp/a.mov", avc1, avc1},
      {"/tmp/a.AVI", 0, avc1},    {"/tmp/no_extension", 0, avc1}, {"/tmp/x.avi/a.mkv", 0, avc1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MovieCodec(c.path), c.movie) << c.path;
    EXPECT_EQ(FlyThroughCodec(c.path), c.flyThrough) << c.path;
  }
  EXPECT_EQ(VideoExtension("/tmp/a.b.AVI"), "AVI");
  // Without a dot the whole text comes back, not an empty string.
  EXPECT_EQ(VideoExtension("noext"), "noext");
}

TEST(MovieCodecs, FrameRateTextsAndQuality)
{
  // A leading number is enough ("25fps" gives 25), while empty, non-numeric, zero and negative
  // texts give the default.
  const struct {
    const char* text;
    float rate;
  } rates[] = {{"30", 30}, {"", 30}, {"abc", 30}, {"0", 30}, {"-5", 30}, {"12.5", 12.5f}, {"25fps", 25}};
  for (const auto& r : rates)
    EXPECT_FLOAT_EQ(FrameRateOrDefault(r.text, 30.0f), r.rate) << r.text;
  // The hidden choice "2" is the high quality, not 2 percent.
  const struct {
    long choice;
    int percent;
  } qualities[] = {{2, 95}, {1, 75}, {0, 50}, {-3, 50}, {7, 95}};
  for (const auto& q : qualities)
    EXPECT_EQ(VideoQualityPercent(q.choice), q.percent) << q.choice;
}

// Mean absolute difference of two frames of the same size and type.
double MeanDifference(const cv::Mat& a, const cv::Mat& b)
{
  cv::Mat difference;
  cv::absdiff(a, b, difference);
  // The mean is taken per channel. A Scalar has four slots, and the three used by a colour frame
  // are averaged.
  const cv::Scalar mean = cv::mean(difference);
  return (mean[0] + mean[1] + mean[2]) / 3.0;
}

TEST(MovieCodecs, RecordingQualityReachesTheFile)
{
  // Fine detail that a low JPEG quality smears: a checker of 2 x 2 squares on a ramp.
  cv::Mat frame(48, 64, CV_8UC3);
  for (int y = 0; y < frame.rows; ++y)
    for (int x = 0; x < frame.cols; ++x) {
      // Half of the squares are 200 and the others run from 40 to 103, so sharp edges lie every
      // two pixels. All values fit a byte: y * 4 reaches 188 at most.
      const unsigned char v = static_cast<unsigned char>(((x / 2 + y / 2) % 2) ? 200 : 40 + x);
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(v, static_cast<unsigned char>(255 - v), static_cast<unsigned char>(y * 4));
    }
  // Records the frame three times at the given quality, reads the first one back and returns its
  // mean error. An unreadable file returns 1e9, far beyond the limit set for the high quality.
  auto errorAt = [&frame](int quality) {
    const wxString base = wxFileName::CreateTempFileName("vexalo-quality");
    // CreateTempFileName creates the file it names. It is removed because the movie goes to that
    // name with ".avi" added.
    wxRemoveFile(base);
    const std::string path = std::string(base.mb_str()) + ".avi";
    cv::VideoWriter writer;
    bool qualitySet = false;
    cv::Size size = frame.size();
    // The size is passed by reference and may be changed by the call, so it is compared with the
    // frame afterwards. qualitySet reports whether the quality was taken.
    EXPECT_TRUE(OpenRecordingWriter(writer, path, MjpgCodec(), 10.0, size, quality, qualitySet));
    EXPECT_EQ(size, frame.size());
    EXPECT_TRUE(qualitySet);
    for (int i = 0; i < 3; ++i)
      writer.write(frame);
    // The file has to be finished before the capture opens it.
    writer.release();
    cv::VideoCapture capture(path);
    cv::Mat read;
    const bool got = capture.read(read);
    wxRemoveFile(path);
    EXPECT_TRUE(got);
    return got ? MeanDifference(read, frame) : 1e9;
  };
  const double high = errorAt(VideoQualityPercent(2));
  const double low = errorAt(2);
  EXPECT_LT(high, 6.0);
  // If the quality never reached the encoder, both errors would be equal and this would fail. The
  // factor of two demands a clear difference.
  EXPECT_LT(2 * high, low);
}

TEST(RotationMovie, StepAndFrameCount)
{
  // 5 turns per minute are 30 degrees per second, which at 25 frames per second is 1.2 degrees per
  // frame; 360 / 1.2 gives the 300 frames below.
  const float step = RotationStepDegrees(25.0f, 5.0f);
  EXPECT_NEAR(step, 1.2f, 1e-6);
  EXPECT_EQ(RotationFrameCount(step, 360.0f), 300);
  EXPECT_EQ(RotationFrameCount(RotationStepDegrees(30.0f, 5.0f), 360.0f), 360);
  // The frame at angle 0 counts, so a total of 0 has one frame, while a negative total has none.
  EXPECT_EQ(RotationFrameCount(step, 0.0f), 1);
  EXPECT_EQ(RotationFrameCount(step, -10.0f), 0);
  // Steps that would never reach the total angle are refused.
  EXPECT_EQ(RotationFrameCount(RotationStepDegrees(25.0f, 0.0f), 360.0f), -1);
  EXPECT_EQ(RotationFrameCount(RotationStepDegrees(-25.0f, 5.0f), 360.0f), -1);
  EXPECT_EQ(RotationFrameCount(RotationStepDegrees(0.0f, 5.0f), 360.0f), -1);
  // Totals the single-precision sum would never reach, or that need too many frames, are refused
  // without summing; below the limit the count is as large as asked.
  const float inf = std::numeric_limits<float>::infinity();
  // With steps of 1.2 a float sum stops growing at 33554432, where neighbouring floats are 4 apart
  // and adding 1.2 rounds back to the same number. It would never get to 3.4e7.
  for (float total : {3.4e7f, 1e8f, inf, std::nanf("")})
    EXPECT_EQ(RotationFrameCount(step, total), -2) << total;
  EXPECT_EQ(RotationFrameCount(step, -inf), 0);
  // With a step of exactly 1 and the frame at 0 counted, this total needs kMaxMovieFrames frames,
  // which is still accepted.
  EXPECT_EQ(RotationFrameCount(1.0f, static_cast<float>(kMaxMovieFrames) - 1.0f), kMaxMovieFrames);
}

// Position and focal point share x, so a change of x moves the camera without turning it. Travel
// and roll can thus be tested apart.
CameraPose Pose(double x, double roll)
{
  CameraPose p;
  p.position = {{x, 0, 0}};
  p.focalPoint = {{x, 100, 0}};
  p.roll = roll;
  return p;
}

TEST(FlyThrough, StepsFromTravelAndRoll)
{
  // Steps are the time of the segment times the frame rate, cut to a whole number and at least 1.
  // For example, 20 degrees at 90 per second take 0.222 s, or 5.56 frames, which gives 5; 10 units
  // take 0.01 s, or 0.25 frames, which is raised to 1.
  const struct {
    CameraPose a, b;
    float speed, rpm;
    int steps;
  } cases[] = {
      {Pose(0, 0), Pose(1000, 0), 1000, 15, 25},    // one second of travel
      {Pose(0, 0), Pose(0, 90), 1000, 15, 25},      // 90 degrees at 90 degrees per second
      {Pose(0, 170), Pose(0, -170), 1000, 15, 5},   // the shorter 20 degrees
      {Pose(0, 0), Pose(10, 0), 1000, 15, 1},       // below one step
      {Pose(0, 0), Pose(1000, 0), 0, 15, 1},        // infinite time: one jump
      {Pose(0, 0), Pose(0, 0), 1000, 0, 1},         // 0 / 0 roll time: the travel time counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(FlyThroughSteps(c.a, c.b, 25.0f, c.speed, c.rpm), c.steps);
}

TEST(FlyThrough, FrameCountOfAllSegments)
{
  // A single pose has no segment, hence no frames. The next path has two segments of 25 steps
  // each.
  EXPECT_EQ(FlyThroughFrameCount({Pose(0, 0)}, 25.0f, 1000, 15), 0);
  EXPECT_EQ(FlyThroughFrameCount({Pose(0, 0), Pose(1000, 0), Pose(1000, 90)}, 25.0f, 1000, 15), 50);
  // 1000 units at 0.0001 per second: far more frames than any movie may have, counted without overflow.
  EXPECT_GT(FlyThroughFrameCount({Pose(0, 0), Pose(1000, 0), Pose(0, 0)}, 25.0f, 0.0001f, 15),
            static_cast<long long>(kMaxMovieFrames));
}

TEST(FlyThrough, StepsInterpolateAndEndOnTheNextPose)
{
  const CameraPose a = Pose(0, 170), b = Pose(100, -170);
  // Step i of n stands at the fraction i / n of the way, so step 2 of 2 is the next pose itself.
  const CameraPose mid = FlyThroughStep(a, b, 1, 2);
  EXPECT_DOUBLE_EQ(mid.position[0], 50);
  EXPECT_DOUBLE_EQ(mid.focalPoint[1], 100);
  // The roll turns the short way: through 180, not back through 0.
  EXPECT_NEAR(mid.roll, 180.0, 1e-9);
  const CameraPose end = FlyThroughStep(a, b, 2, 2);
  EXPECT_DOUBLE_EQ(end.position[0], 100);
  // Compares the angles modulo a full turn, because a roll of 190 is the same view as -170.
  EXPECT_NEAR(std::remainder(end.roll - (-170.0), 360.0), 0.0, 1e-9);
  // The change is signed and takes the shorter way from the first roll to the second. An exact
  // half turn counts as +180.
  EXPECT_DOUBLE_EQ(RollChange(170, -170), 20);
  EXPECT_DOUBLE_EQ(RollChange(-170, 170), -20);
  EXPECT_DOUBLE_EQ(RollChange(0, 180), 180);
}

TEST(FlyThrough, EstimateAndQuestion)
{
  EXPECT_DOUBLE_EQ(EstimatePlaybackSeconds({Pose(0, 0)}, 1000, 15), 0);
  EXPECT_DOUBLE_EQ(EstimatePlaybackSeconds({Pose(0, 0), Pose(1000, 0), Pose(1000, 90)}, 1000, 15), 2);
  // The estimate stays infinite at speed 0, although FlyThroughSteps turns the same segment into
  // one jump.
  EXPECT_TRUE(std::isinf(EstimatePlaybackSeconds({Pose(0, 0), Pose(1, 0)}, 0, 15)));
  // The question is asked only above 60 seconds. The time is cut to whole seconds and the seconds
  // have two digits: 60.5 gives 1:00 and 125.7 gives 2:05.
  EXPECT_TRUE(LongPlaybackQuestion(60.0, "playback").empty());
  EXPECT_NE(LongPlaybackQuestion(60.5, "playback").find("about 1:00 minutes"), std::string::npos);
  EXPECT_NE(LongPlaybackQuestion(125.7, "playback").find("This playback is estimated to take about 2:05"),
            std::string::npos);
  // An infinite time still needs a question, but it cannot be split into minutes and seconds,
  // since converting infinity to an integer is undefined in C++.
  EXPECT_FALSE(LongPlaybackQuestion(std::numeric_limits<double>::infinity(), "playback").empty());
}

TEST(FlyThrough, DormantInterpolators)
{
  // The curve runs from the second value at 0 to the third at 1, and the outer two only shape it.
  // Evenly spaced values give a straight line, hence 1.5 half way.
  EXPECT_DOUBLE_EQ(cubicInterpolate(0, 1, 2, 3, 0), 1);
  EXPECT_DOUBLE_EQ(cubicInterpolate(0, 1, 2, 3, 1), 2);
  EXPECT_DOUBLE_EQ(cubicInterpolate(0, 1, 2, 3, 0.5), 1.5);
  // The way from 340 to 10 is 30 degrees through 0, so the middle is 355 in both directions and
  // not the plain average, 175.
  EXPECT_FLOAT_EQ(LerpDegrees(340, 10, 0.5f), 355.0f);
  EXPECT_FLOAT_EQ(LerpDegrees(10, 340, 0.5f), 355.0f);
  EXPECT_FLOAT_EQ(LerpDegrees(10, 20, 0.5f), 15.0f);
}

// A 3 x 2 grab whose bottom row is red and top row blue.
vtkSmartPointer<vtkImageData> Grab()
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(3, 2, 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
  // The pixels are packed, three bytes each, so the second row starts at byte 9. VTK stores the
  // bottom row first.
  auto* p = static_cast<unsigned char*>(image->GetScalarPointer());
  for (int i = 0; i < 3; ++i) {
    p[3 * i + 0] = 255, p[3 * i + 1] = 0, p[3 * i + 2] = 0;          // row 0, the bottom: red
    p[9 + 3 * i + 0] = 0, p[9 + 3 * i + 1] = 0, p[9 + 3 * i + 2] = 255;  // row 1, the top: blue
  }
  return image;
}

TEST(VideoFrames, GrabBecomesTopFirstBgrCopy)
{
  auto image = Grab();
  const cv::Mat frame = FrameFromVTKImage(image);
  ASSERT_EQ(frame.rows, 2);
  ASSERT_EQ(frame.cols, 3);
  EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));  // top: blue in BGR
  EXPECT_EQ(frame.at<cv::Vec3b>(1, 2), cv::Vec3b(0, 0, 255));  // bottom: red
  // The frame owns its pixels.
  static_cast<unsigned char*>(image->GetScalarPointer())[0] = 7;
  // Byte 0 of the grab is the red of its bottom left pixel, which is this pixel of the frame. It
  // must still read 255 after the 7 was written.
  EXPECT_EQ(frame.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 255));
  vtkNew<vtkImageData> rgba;
  rgba->SetDimensions(2, 2, 1);
  rgba->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
  // A grab without three components, or no grab at all, gives an empty frame, which the caller can
  // test for.
  EXPECT_TRUE(FrameFromVTKImage(rgba).empty());
  EXPECT_TRUE(FrameFromVTKImage(nullptr).empty());
}

// An MJPG movie of an odd width and height keeps its last column and row.
TEST(VideoFrames, MjpgMoviesKeepAnOddWidthAndHeight)
{
  const std::string path = std::string(wxFileName::CreateTempFileName("vexalo-odd").mb_str()) + ".avi";
  cv::Mat frame(21, 25, CV_8UC3, cv::Scalar(30, 30, 30));
  // Only the last column and row are bright. A movie cut to the even size 24 x 20 would lose both.
  frame.col(24).setTo(cv::Scalar(220, 220, 220));
  frame.row(20).setTo(cv::Scalar(220, 220, 220));
  cv::Size size = EncodableSize(MjpgCodec(), frame.cols, frame.rows);
  {
    // The writer lives in its own block so that its destructor finishes the file before the
    // capture reads it.
    cv::VideoWriter writer;
    ASSERT_TRUE(OpenMovieWriter(writer, path, MjpgCodec(), 10.0, size));
    EXPECT_EQ(size, cv::Size(25, 21));
    writer.write(frame);
  }
  cv::VideoCapture capture(path);
  cv::Mat read;
  ASSERT_TRUE(capture.read(read));
  wxRemoveFile(path);
  ASSERT_EQ(read.size(), cv::Size(25, 21));
  // The limits leave room for JPEG loss: the edge was written as 220 and the inside as 30.
  EXPECT_GT(read.at<cv::Vec3b>(10, 24)[0], 150);
  EXPECT_GT(read.at<cv::Vec3b>(20, 10)[0], 150);
  EXPECT_LT(read.at<cv::Vec3b>(10, 10)[0], 80);
}

TEST(VideoFrames, SizesTheEncoderTakesAndResizedViews)
{
  const int mjpg = MjpgCodec(), avc1 = cv::VideoWriter::fourcc('a', 'v', 'c', '1');
  EXPECT_EQ(EncodableSize(mjpg, 301, 199), cv::Size(301, 199));
  // For avc1 odd sizes go down to the next even number, but never below 2, so one pixel becomes
  // two.
  EXPECT_EQ(EncodableSize(avc1, 301, 199), cv::Size(300, 198));
  EXPECT_EQ(EncodableSize(avc1, 1, 1), cv::Size(2, 2));
  cv::Mat frame(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
  // A frame that already fits is returned without copying, so the result shares its pixels with
  // the input.
  EXPECT_EQ(FitFrame(frame, cv::Size(6, 4)).data, frame.data);
  EXPECT_EQ(FitFrame(frame, cv::Size(5, 3)).size(), cv::Size(5, 3));
  EXPECT_EQ(FitFrame(frame, cv::Size(8, 8)).size(), cv::Size(8, 8));
  // The added corner carries the picture's colour, so a larger size is not filled up with black.
  EXPECT_EQ(FitFrame(frame, cv::Size(8, 8)).at<cv::Vec3b>(7, 7), cv::Vec3b(1, 2, 3));
}

using Grey = itk::Image<float, 3>;
using Colour = itk::Image<itk::RGBPixel<unsigned char>, 3>;

// Allocate() leaves the pixels unset. A test that reads pixels has to fill the volume first.
template <typename TImage>
typename TImage::Pointer Volume(unsigned nx, unsigned ny, unsigned nz, double sx, double sy, double sz)
{
  auto image = TImage::New();
  typename TImage::RegionType region;
  region.SetSize({{nx, ny, nz}});
  image->SetRegions(region);
  typename TImage::SpacingType spacing;
  spacing[0] = sx, spacing[1] = sy, spacing[2] = sz;
  image->SetSpacing(spacing);
  image->Allocate();
  return image;
}

TEST(SliceMovie, GeometryPerView)
{
  auto volume = Volume<Grey>(100, 50, 40, 0.5, 1.0, 1.0);
  // The frame size is voxels times spacing over the smaller spacing of the two axes shown. Here
  // the height is 50 * 1.0 / 0.5 = 100, while the 100 columns keep their number.
  const SliceMovieGeometry axial = SliceMovieGeometryOf(volume, 2);
  EXPECT_EQ(axial.frames, 40);
  EXPECT_EQ(axial.width, 100);
  EXPECT_EQ(axial.height, 100);
  const SliceMovieGeometry coronal = SliceMovieGeometryOf(volume, 0);
  EXPECT_EQ(coronal.frames, 50);
  EXPECT_EQ(coronal.width, 100);
  EXPECT_EQ(coronal.height, 80);
  // The x spacing of 0.5 is not in this plane, so the minimum is 1 and the size stays 50 x 40.
  const SliceMovieGeometry sagittal = SliceMovieGeometryOf(volume, 1);
  EXPECT_EQ(sagittal.frames, 100);
  EXPECT_EQ(sagittal.width, 50);
  EXPECT_EQ(sagittal.height, 40);
  // Halves round away from zero: 3 voxels of 1.5 at a minimum spacing of 1 give 4.5 -> 5.
  EXPECT_EQ(SliceMovieGeometryOf(Volume<Grey>(3, 2, 2, 1.5, 1.0, 1.0), 2).width, 5);
}

TEST(SliceMovie, AxialFramesRepeatRowsOfTheCoarserAxis)
{
  auto volume = Volume<Grey>(4, 3, 2, 0.5, 1.0, 1.0);
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x)
        volume->SetPixel({{x, y, z}}, static_cast<float>(y) / 2.0f);
  vtkNew<vtkColorTransferFunction> table;
  table->AddRGBPoint(0.0, 0.0, 0.0, 0.0);
  // Red rises to 1 and blue only to 0.5, so swapped channels would show in the colours compared
  // below.
  table->AddRGBPoint(1.0, 1.0, 0.0, 0.5);
  const SliceMovieGeometry g = SliceMovieGeometryOf(volume, 2);
  ASSERT_EQ(g.height, 6);
  const cv::Mat frame = SliceMovieFrame(volume, 2, 1, g, table);
  ASSERT_EQ(frame.size(), cv::Size(4, 6));
  // Row j shows y = j / 2; the table's 0.5 gives 127 (times 255, truncated), in BGR order.
  EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  // Row 2 shows y = 1 with the value 0.5. Its blue is 0.25, and 0.25 * 255 = 63.75 is cut to 63.
  EXPECT_EQ(frame.at<cv::Vec3b>(2, 3), cv::Vec3b(63, 0, 127));
  EXPECT_EQ(frame.at<cv::Vec3b>(3, 3), cv::Vec3b(63, 0, 127));
  EXPECT_EQ(frame.at<cv::Vec3b>(5, 1), cv::Vec3b(127, 0, 255));
}

TEST(SliceMovie, CoronalAndSagittalFramesStandLikeTheViews)
{
  auto volume = Volume<Colour>(3, 4, 2, 1, 1, 1);
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 4; ++y)
      for (unsigned x = 0; x < 3; ++x) {
        // Each voxel stores its own x, y and z as red, green and blue, so a frame pixel, read as
        // (z, y, x), tells which voxel it came from.
        itk::RGBPixel<unsigned char> p;
        p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y), p[2] = static_cast<unsigned char>(z);
        volume->SetPixel({{x, y, z}}, p);
      }
  const SliceMovieGeometry coronal = SliceMovieGeometryOf(volume, 0);
  const cv::Mat c = SliceMovieFrame(volume, 0, 3, coronal);
  ASSERT_EQ(c.size(), cv::Size(3, 2));
  // Column x, top row z = nz - 1; stored blue first.
  EXPECT_EQ(c.at<cv::Vec3b>(0, 2), cv::Vec3b(1, 3, 2));
  EXPECT_EQ(c.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 3, 0));
  // Slice 2 of this view is x = 2, which is why the last number of both pixels below is 2.
  const cv::Mat s = SliceMovieFrame(volume, 1, 2, SliceMovieGeometryOf(volume, 1));
  ASSERT_EQ(s.size(), cv::Size(4, 2));
  // The sagittal view runs y backwards.
  EXPECT_EQ(s.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 3, 2));
  EXPECT_EQ(s.at<cv::Vec3b>(1, 3), cv::Vec3b(0, 0, 2));
}

TEST(SliceMovie, WrittenMovieHasOneFramePerSlice)
{
  auto volume = Volume<Colour>(16, 12, 5, 1, 1, 1);
  volume->FillBuffer(itk::RGBPixel<unsigned char>(100));
  const SliceMovieGeometry g = SliceMovieGeometryOf(volume, 2);
  const std::string path = std::string(wxFileName::CreateTempFileName("vexalo-movie").mb_str()) + ".avi";
  {
    cv::VideoWriter writer(path, MjpgCodec(), 30.0, EncodableSize(MjpgCodec(), g.width, g.height), true);
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < g.frames; ++i)
      writer.write(SliceMovieFrame(volume, 2, i, g));
  }
  cv::VideoCapture capture(path);
  ASSERT_TRUE(capture.isOpened());
  EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), 16);
  int frames = 0;
  cv::Mat frame;
  // Counts the frames that can really be decoded instead of relying on the count in the file's
  // header.
  while (capture.read(frame))
    ++frames;
  EXPECT_EQ(frames, 5);
  wxRemoveFile(path);
}

// ---------------------------------------------------------------------------
// Folder tools

using Picture = ColourPicture2D;

// One row of pixels with the given value in red and green, and a constant 9 in blue.
Picture::Pointer Picture1D(const std::vector<unsigned char>& red)
{
  auto picture = Picture::New();
  Picture::RegionType region;
  region.SetSize({{red.size(), 1}});
  picture->SetRegions(region);
  picture->Allocate();
  for (size_t i = 0; i < red.size(); ++i) {
    itk::RGBPixel<unsigned char> p;
    p[0] = red[i], p[1] = red[i], p[2] = 9;
    picture->GetBufferPointer()[i] = p;
  }
  return picture;
}

TEST(FlatField, MeansAndCorrection)
{
  // The mean 100.5 is cut to 100.
  EXPECT_EQ(ChannelMeans(Picture1D({100, 101}))[0], 100);
  EXPECT_EQ(ChannelMeans(Picture1D({100, 101}))[2], 9);
  // Mean 200: input 10 over flat 250 gives 0, 250 over 100 gives 255, 120 over 200 stays 120.
  auto picture = Picture1D({10, 250, 120});
  auto flat = Picture1D({250, 100, 200});
  // The correction adds the mean and subtracts the flat field, limited to 0 to 255: 10 + 200 - 250
  // = -40 gives 0, and 250 + 200 - 100 = 350 gives 255. Blue has the mean 0, so 9 + 0 - 9 is 0.
  ASSERT_TRUE(CorrectFlatField(picture, flat, {{200, 200, 0}}));
  EXPECT_EQ(picture->GetBufferPointer()[0][0], 0);
  EXPECT_EQ(picture->GetBufferPointer()[1][0], 255);
  EXPECT_EQ(picture->GetBufferPointer()[2][0], 120);
  EXPECT_EQ(picture->GetBufferPointer()[2][2], 0);
  // A flat field of another size changes nothing.
  auto other = Picture1D({10, 250, 120});
  EXPECT_FALSE(CorrectFlatField(other, Picture1D({1, 2}), {{200, 200, 0}}));
  EXPECT_EQ(other->GetBufferPointer()[0][0], 10);
}

TEST(MedianImage, ValuesAndPictures)
{
  // The values need not be sorted. An even count takes the mean of the two middle ones, cut to a
  // whole number: 10 and 21 give 15.
  const struct {
    std::vector<int> values;
    double median;
  } cases[] = {{{10, 200, 30}, 30}, {{10, 21}, 15}, {{1, 2, 3, 100}, 2}, {{0, 0, 255}, 0}, {{7}, 7}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(MedianOfValues(c.values), c.median);
  EXPECT_THROW(MedianOfValues({}), std::domain_error);
  std::vector<Picture::Pointer> pictures = {Picture1D({10, 0, 1}), Picture1D({200, 0, 2}), Picture1D({30, 255, 3}),
                                            Picture1D({40, 255, 100})};
  // Takes the median pixel by pixel across the pictures and overwrites the first with it. The
  // first reds, 10, 200, 30 and 40, have the middle values 30 and 40, which give 35.
  MedianIntoFirst(pictures);
  EXPECT_EQ(pictures[0]->GetBufferPointer()[0][0], 35);
  EXPECT_EQ(pictures[0]->GetBufferPointer()[1][0], 127);
  EXPECT_EQ(pictures[0]->GetBufferPointer()[2][0], 2);
}

// A picture of w x h pixels whose red value is 10 x, green 100 and blue 7.
Picture::Pointer ColumnRamp(unsigned w, unsigned h)
{
  auto picture = Picture::New();
  Picture::RegionType region;
  region.SetSize({{w, h}});
  picture->SetRegions(region);
  picture->Allocate();
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      itk::RGBPixel<unsigned char> p;
      // Fits a byte up to x = 25; the widest picture used here ends at 150.
      p[0] = static_cast<unsigned char>(10 * x), p[1] = 100, p[2] = 7;
      picture->SetPixel({{x, y}}, p);
    }
  return picture;
}

// Two empty folders for one test. The destructor removes them with their contents, also when an
// ASSERT leaves the test early.
struct ConversionFolders {
  ConversionFolders()
  {
    for (std::string* folder : {&source, &target}) {
      const wxString path = wxFileName::CreateTempFileName("vexalo-convert");
      // The temporary name exists as a file and has to go before a folder can take it.
      wxRemoveFile(path);
      wxFileName::Mkdir(path);
      *folder = std::string(path.mb_str());
    }
  }
  ~ConversionFolders()
  {
    for (const std::string& folder : {source, target})
      wxFileName::Rmdir(wxString(folder), wxPATH_RMDIR_RECURSIVE);
  }
  std::string source, target;
};

TEST(PictureSetConversion, PyramidFilesReadBackWithTheirPixels)
{
  ConversionFolders folders;
  std::string error;
  ASSERT_TRUE(WriteImageFile(ColumnRamp(16, 8).GetPointer(), folders.source + "/scan.01.png", false, error)) << error;
  PictureSetConversion job{folders.source, folders.target, "png", false};
  std::ostringstream log;
  // Without a flat field the pixels pass unchanged and the means play no part, so zeros will do.
  ConversionCounts counts = ConvertToPyramidFiles(job, nullptr, {{0, 0, 0}}, 2.24f, 2.24f, log, nullptr);
  EXPECT_EQ(counts.written, 1);
  EXPECT_EQ(counts.failed, 0);
  // Only the last extension is replaced, so the ".01" stays in the name.
  const std::string output = folders.target + "/scan.01.p.bmp";
  PyramidBMP pyramid;
  float sizeX = 0, sizeY = 0;
  int width = 0, height = 0;
  ASSERT_TRUE(pyramid.ReadHeader(output.c_str(), 0, 0, sizeX, sizeY, width, height)) << log.str();
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 8);
  EXPECT_NEAR(sizeX, 2.24f, 1e-3);
  auto read = Picture::New();
  ASSERT_TRUE(pyramid.ReadBMP(output.c_str(), read));
  ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{{16, 8}}));
  // The values are compared exactly, since nothing may be lost on the way through the file.
  for (unsigned x : {0u, 5u, 15u}) {
    EXPECT_EQ(read->GetPixel({{x, 3}})[0], 10 * x);
    EXPECT_EQ(read->GetPixel({{x, 3}})[1], 100);
    EXPECT_EQ(read->GetPixel({{x, 3}})[2], 7);
  }
  EXPECT_NE(log.str().find("Writing: " + output), std::string::npos);

  // Already there: skipped without reading; a flat field of another size fails the file.
  counts = ConvertToPyramidFiles(job, nullptr, {{0, 0, 0}}, 2.24f, 2.24f, log, nullptr);
  EXPECT_EQ(counts.skipped, 1);
  EXPECT_EQ(counts.written, 0);
  job.overwrite = true;
  // This needs the overwrite set above; otherwise the file would be skipped before the 4 x 4 flat
  // field met the 16 x 8 picture.
  counts = ConvertToPyramidFiles(job, ColumnRamp(4, 4), {{0, 0, 0}}, 2.24f, 2.24f, log, nullptr);
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.written, 0);
}

TEST(PictureSetConversion, JpegFilesOfTheQualityAndShrink)
{
  ConversionFolders folders;
  std::string error;
  ASSERT_TRUE(WriteImageFile(ColumnRamp(16, 8).GetPointer(), folders.source + "/a.png", false, error)) << error;
  PictureSetConversion job{folders.source, folders.target, "png", false};
  std::ostringstream log;
  ConversionCounts counts = ConvertToJpegFiles(job, 95, 2, log, nullptr);
  EXPECT_EQ(counts.written, 1);
  auto read = ReadColourPicture(folders.target + "/a.jpg", false, error);
  ASSERT_TRUE(read) << error << log.str();
  ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{{8, 4}}));
  // Output pixel i samples input pixel 2 i.
  for (unsigned x : {1u, 4u, 6u})
    EXPECT_NEAR(read->GetPixel({{x, 2}})[0], 20 * x, 8) << x;
  EXPECT_NEAR(read->GetPixel({{3, 1}})[1], 100, 8);

  // A JPEG converted into its own folder would replace itself.
  PictureSetConversion onto{folders.target, folders.target, "jpg", true};
  // Counted as failed although overwriting is allowed. The size read below shows that the old file
  // was left alone: a rewritten one could only come from the picture itself.
  counts = ConvertToJpegFiles(onto, 10, 1, log, nullptr);
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.written, 0);
  auto kept = ReadColourPicture(folders.target + "/a.jpg", false, error);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{{8, 4}}));
}

TEST(FolderListing, PlainVisibleFilesOfTheTypeCaseSensitively)
{
  const wxString folder = wxFileName::CreateTempFileName("vexalo-folder");
  wxRemoveFile(folder);
  ASSERT_TRUE(wxFileName::Mkdir(folder));
  for (const char* name : {"a.JPG", "b.jpg", "c.JPG", ".hidden.JPG", "scan.01.tif"})
    wxFFile(folder + "/" + name, "w").Write("x");
  // A folder whose name matches the type, which the listing has to leave out.
  ASSERT_TRUE(wxFileName::Mkdir(folder + "/sub.JPG"));
  std::vector<std::string> names = MatchingFileNames(std::string(folder.mb_str()), "JPG");
  // The order of a folder listing is not fixed, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.JPG", "c.JPG"}));
  // A missing folder gives an empty list, the same as a folder without matches.
  EXPECT_TRUE(MatchingFileNames(std::string(folder.mb_str()) + "/missing", "JPG").empty());
  EXPECT_EQ(WithoutExtension("scan.01.tif") + ".p.bmp", "scan.01.p.bmp");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

TEST(ImageSequence, SlicesFromFirstLastAndSkip)
{
  // The step is skip + 1 and both ends are included, so 10 to 14 with skip 1 gives 10, 12, 14. A
  // last slice beyond the depth stops at depth - 1, and a first one after the last gives no
  // slices.
  const struct {
    long first, last, skip, depth;
    std::vector<long> slices;
  } cases[] = {
      {10, 14, 1, 20, {10, 12, 14}}, {0, 8, 2, 9, {0, 3, 6}}, {3, 100, 0, 5, {3, 4}},
      {5, 2, 0, 10, {}},             {-2, 1, -1, 10, {0, 1}},  // below 0 counts as 0: no endless loop
  };
  for (const auto& c : cases)
    EXPECT_EQ(SequenceSlices(c.first, c.last, c.skip, c.depth), c.slices) << c.first << " " << c.skip;
}

}  // namespace
