#pragma once
// The text side of reading DICOM data: the tag values a read file carries,
// the spacing and time-point decisions made from them, and the lines the
// readers print. Nothing here touches an image or a window.

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Text values of one data set by key, as the imaging toolkit writes keys
// ("0028|0030", hexadecimal letters in lower case); ordered by key.
using DicomTextTags = std::map<std::string, std::string>;

// Cuts a text at a delimiter: no piece for an empty text, none after a
// trailing delimiter, an empty piece between two delimiters in a row.
std::vector<std::string>& split(const std::string& text, char delimiter, std::vector<std::string>& pieces);
std::vector<std::string> split(const std::string& text, char delimiter);

// The value of a key in any letter case, or null when the data set has none.
const std::string* FindDicomTag(const DicomTextTags& tags, const std::string& key);

// Frames per second from a Frame Time Vector (milliseconds, first increment 0);
// not a number when the text is empty or a piece is not a number.
double AverageFramesPerSecond(const std::string& frameTimeVector);

// The lines "(0010,0010) Patient's Name = DOE^JOHN" for every element the
// dictionary names; private elements and the trailing padding give none.
template <typename TEntry>
std::vector<std::string> DicomMetadataLines(const DicomTextTags& tags, const std::vector<TEntry>& dictionary)
{
  std::vector<std::string> lines;
  for (const auto& [key, value] : tags) {
    std::string upper = key;
    for (char& c : upper)
      if (c >= 'a' && c <= 'f')
        c = static_cast<char>(c - 'a' + 'A');
    if (upper == "FFFC|FFFC")
      continue;
    for (const TEntry& entry : dictionary) {
      if (entry.tag != upper)
        continue;
      std::string shown = upper;
      for (char& c : shown)
        if (c == '|')
          c = ',';
      lines.push_back("(" + shown + ") " + entry.name + " = " + value);
      break;
    }
  }
  return lines;
}

// The lines of the timing elements and the frame rate they give, when any does.
struct DicomFrameTiming {
  std::vector<std::string> lines;
  std::optional<double> framesPerSecond;
};
DicomFrameTiming ReadFrameTiming(const DicomTextTags& tags, long cardiacImages);

// Frame counts of the last file: Cardiac Number of Images, Number of Frames,
// Number of Slices (0 when absent), with a line for each present one.
struct DicomFrameCounts {
  long cardiac = 0, frames = 0, slices = 0;
  std::vector<std::string> lines;
};
DicomFrameCounts ReadFrameCounts(const DicomTextTags& tags);

// Positions and locations of the files of a series, gathered one file at a time.
// A position counts by its place along the slices' normal, the cross product
// of the row and column directions of the first file's Image Orientation
// (Patient); without a usable orientation there, by its height (z), as an
// axial series' positions count.
struct DicomSliceScan {
  float placeMin = 1e9f, placeMax = -1e9f, locMin = 1e9f, locMax = -1e9f;
  bool positions = true, locations = true;
  size_t files = 0;
  std::array<double, 3> normal{{0, 0, 1}};  // set by the first file
  // A multi-frame file whose frames lie apart: the distance between them (0 otherwise).
  float frameSpacing = 0;
  void Add(const DicomTextTags& fileTags);
};

// Which lines a reader prints for its spacing decision.
enum class DicomReadKind { Series, File, Mask };

struct DicomSpacing {
  double x = 1, y = 1, z = 1;  // the volume's spacing
  double zTimeSeries = 1;      // the z spacing of a time series built from the same data
  std::vector<std::string> lines;
};
// In-plane spacing from Pixel Spacing (row spacing first, so y then x) and the
// slice spacing from the third pixel-spacing value, the frames of a
// multi-frame file, slice locations, image positions or slice thickness, in
// that order of preference.
DicomSpacing ChooseDicomSpacing(const DicomTextTags& lastTags, const DicomSliceScan* scan, DicomReadKind kind);

// How many time points a read of `slices` slices holds, 0 for a single volume.
// A series counts frames above 1; a single file accepts any count above 1
// that divides its slices.
int DicomTimePoints(const DicomFrameCounts& counts, size_t slices, DicomReadKind kind);

// A number written as the standard stream writes a double by default.
std::string DicomNumberText(double value);
