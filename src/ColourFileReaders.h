#pragma once
// Readers for the colour files the imaging toolkit does not read itself:
// whole-slide images (OpenSlide), videos and pictures (OpenCV). They read into
// new images and leave the caller's image set alone; the caller installs the
// result only when reading succeeded.
#include "ChildProcess.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using ColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using ColourSeries = itk::Image<itk::RGBPixel<unsigned char>, 4>;

// Where a read puts the pixels of the image it makes: `bytes` bytes of
// memory, or null when they cannot be had. Empty: the toolkit allocates them.
using PixelRoom = std::function<void*(size_t bytes)>;
// Where a read puts pixels that grow as they come: the room of `held` bytes
// at `at` (null at first) grown to `bytes`, what it held kept, at the place
// returned; null when that cannot be had, the room at `at` then as it was.
// Empty: an anonymous mapping of the read's own.
using GrowingRoom = std::function<void*(void* at, size_t held, size_t bytes)>;

// True when W x H x 3 x T bytes exceed 8 GiB (exactly 8 GiB is accepted).
bool ExceedsColourMemoryLimit(double width, double height, double frames);
// The most frames of W x H that the limit accepts; 0 when one frame already exceeds it.
size_t MostColourFrames(size_t width, size_t height);
// A colour series of that size with its voxels not yet set, or null when the
// memory cannot be had.
ColourSeries::Pointer AllocateColourSeries(const ColourSeries::SizeType& size, const PixelRoom& room = {});

// One level of a slide's resolution pyramid.
struct SlideLevel {
  int64_t width = 0;
  int64_t height = 0;
  double pixelX = 0;  // micrometres
  double pixelY = 0;
};
// The pixel size of a level: the level-0 width ratio is used for both axes.
SlideLevel MakeSlideLevel(int64_t width, int64_t height, int64_t width0, double mppX, double mppY);
// "Level 2: size = (25000, 20000), pixel size = (1, 1)"
std::string SlideLevelEntry(int index, const SlideLevel& level);
// Red, green and blue of a pixel as OpenSlide delivers it (alpha in the top byte).
itk::RGBPixel<unsigned char> SlidePixel(uint32_t argb);

enum class SlideStatus { Opened, CannotOpen, LibraryError, Cancelled, TooLarge, Failed };
struct SlideResult {
  SlideStatus status = SlideStatus::Failed;
  std::string error;  // the library's or the toolkit's text
  ColourVolume::Pointer volume;
};
// Picks a level from the list entries; -1 cancels. Called only with two or more levels.
using SlideLevelChooser = std::function<int(const std::vector<std::string>& entries)>;
// Reads the slide's declared bounds at the chosen level as one colour slice whose
// spacing is the level's micrometres per pixel. Progress lines go to `log`.
SlideResult ReadSlide(const std::string& path, const SlideLevelChooser& choose, std::ostream& log);
// The two halves of that read: the list entries of the slide's levels
// (status Opened, no volume), and the read of one of them.
SlideResult ListSlideLevels(const std::string& path, std::vector<std::string>& entries, std::ostream& log);
SlideResult ReadSlideLevel(const std::string& path, int level, std::ostream& log, const PixelRoom& room = {});

enum class VideoStatus { Opened, CannotOpen, NoFirstFrame, CannotReopen, TooLarge, OutOfMemory, NoFrames, BadFormat };
struct VideoResult {
  VideoStatus status = VideoStatus::CannotOpen;
  double framesPerSecond = 30;
  ColourSeries::Pointer series;  // W x H x 1 x T, T = the frames actually decoded
};
VideoResult ReadVideo(const std::string& path, const GrowingRoom& room = {});

// A picture as one colour slice (null when it cannot be read).
ColourVolume::Pointer ReadPicture(const std::string& path, const PixelRoom& room = {});

// The same reads run in the reader process, so that a library that ends the
// process on a file ends only the reader; the window stays live while they
// wait. When the reader gives no answer (it died on the file, the read was
// cancelled, the reader cannot start) `failure` says why, naming the file:
// the slide's status is then Failed, the video's CannotOpen, the picture null.
// The slide's levels are listed in the reader and chosen here, in this process.
SlideResult ReadSlideInReader(const std::string& path, const SlideLevelChooser& choose, std::ostream& log,
                              ChildFailure& failure);
VideoResult ReadVideoInReader(const std::string& path, ChildFailure& failure);
ColourVolume::Pointer ReadPictureInReader(const std::string& path, ChildFailure& failure);
// The reader process's jobs for those reads.
std::vector<ReaderJobEntry> ColourFileReaderJobs();
