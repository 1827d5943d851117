#pragma once
// The folder tools of the export windows: listing the pictures of one type in
// a folder, reading a picture as 8-bit RGB, flat-field correction and the
// per-pixel median of a set of pictures.

#include "ChildProcess.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using ColourPicture2D = itk::Image<itk::RGBPixel<unsigned char>, 2>;

// Plain, not hidden files of the folder (not its sub-folders) whose names
// match "*." + extension, case-sensitively, in listing order. Empty when the
// folder cannot be opened.
std::vector<std::string> MatchingFileNames(const std::string& folder, const std::string& extension);

// folder + the platform's separator + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// The file name without its last extension (a.b.jpg gives a.b).
std::string WithoutExtension(const std::string& name);

// Which reader a single attempt uses: the one the file name picks, or the
// TIFF or JPEG reader whatever the name says.
enum class PictureReader { ByName, Tiff, Jpeg };

// One attempt to read a picture as 8-bit RGB, made in the reader process
// (the window stays live while it waits; defined with the other reads of
// the toolkit's files in DataLoader.cpp); null on failure, with the
// toolkit's description of the failure in `error`, or the sentence naming
// the file when the reader died on it or the read was cancelled. `failure`,
// when given, tells those two apart from an ordinary failure.
ColourPicture2D::Pointer ReadColourPictureWith(const std::string& path, PictureReader readerKind, std::string& error,
                                               ChildFailure* failure = nullptr);

// Whether a failed read ended so that no further attempt at the file should
// follow: the reader died or stalled on it, or the user cancelled the read.
inline bool ReadIsOver(const ChildFailure& failure)
{
  return failure.crashed || failure.cancelled;
}

// Reads a picture as 8-bit RGB; with `forceJpeg` the JPEG reader is used from
// the start. A failed read is tried once more with the JPEG reader (unless
// the read is over); then null and `error` holds the last report.
ColourPicture2D::Pointer ReadColourPicture(const std::string& path, bool forceJpeg, std::string& error,
                                           ChildFailure* failure = nullptr);

// Truncated mean of each channel over all pixels; (0, 0, 0) for an empty picture.
std::array<int, 3> ChannelMeans(const ColourPicture2D* picture);

// Each channel becomes value + mean - flat value, clamped to 0..255, pixel by
// pixel in raster order. False (nothing changed) when the sizes differ.
bool CorrectFlatField(ColourPicture2D* picture, const ColourPicture2D* flat, const std::array<int, 3>& means);

// One conversion of a picture set: every picture of the type in the source
// folder becomes a file of the target folder named after it.
struct PictureSetConversion {
  std::string sourceFolder, targetFolder, extension;
  bool overwrite = false;  // otherwise an output file already there is skipped
};

// Files of one conversion: written, failed (unreadable, of another size than
// the flat field, not writable, or its own source) and skipped (already there).
struct ConversionCounts {
  int written = 0, failed = 0, skipped = 0;
};

// Every picture into the pyramid BMP file "<name without extension>.p.bmp",
// flat-field corrected first when `flat` is given (with its channel means),
// with the pixel size. Progress lines go to `log`; `afterFile` runs after each
// written file. The target folder must exist. A read the user cancels counts
// as failed and ends the conversion.
ConversionCounts ConvertToPyramidFiles(const PictureSetConversion& job, const ColourPicture2D* flat,
                                       const std::array<int, 3>& flatMeans, float pixelSizeX, float pixelSizeY,
                                       std::ostream& log, const std::function<void()>& afterFile);

// Every picture into the JPEG file "<name without extension>.jpg" of the
// quality (0 to 100), shrunk by the whole factor (at least 1) first.
ConversionCounts ConvertToJpegFiles(const PictureSetConversion& job, int quality, int shrink, std::ostream& log,
                                    const std::function<void()>& afterFile);

// The picture shrunk by a whole factor: width and height divided by it
// (integer division, at least 1), values linearly interpolated; spacing 1 in
// and `factor` out, origin 0. A factor of 1 or less gives the picture itself.
ColourPicture2D::Pointer ShrunkPicture(const ColourPicture2D* picture, int factor);

// Sorted middle value; of an even count the two middle values summed and
// halved in integer arithmetic. Throws std::domain_error for an empty list.
double MedianOfValues(std::vector<int> values);

// Writes into the first picture, per pixel and channel, the median over all
// pictures. All pictures must have the first one's size.
void MedianIntoFirst(const std::vector<ColourPicture2D::Pointer>& pictures);
