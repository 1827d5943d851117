/*
 * Turns the text tags of read DICOM files into numbers and decisions: the frame rate, the frame
 * counts, the slice spacing and the number of time points. Tags are looked up through
 * FindDicomTag, and values with several parts are cut at backslashes by split. For a series,
 * DicomSliceScan::Add takes in one file's tags at a time, and ChooseDicomSpacing then works from
 * the ranges gathered, so all files have to be added before it is called. The counts from
 * ReadFrameCounts are what DicomTimePoints judges.
 */
#include "DicomText.h"

#include "TextNumbers.h"

#include <sstream>

// Appends to `pieces` without clearing it and returns that same vector, so a reused vector keeps
// its earlier pieces.
std::vector<std::string>& split(const std::string& text, char delimiter, std::vector<std::string>& pieces)
{
  std::stringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, delimiter))
    pieces.push_back(piece);
  return pieces;
}

std::vector<std::string> split(const std::string& text, char delimiter)
{
  std::vector<std::string> pieces;
  split(text, delimiter, pieces);
  return pieces;
}

// The stream's default of six significant digits applies: 0.123456789 becomes 0.123457.
std::string DicomNumberText(double value)
{
  std::ostringstream out;
  out << value;
  return out.str();
}

// Tries the key with A-F lowered first, then as given, so "0020|000D" finds an entry stored as
// "0020|000d". The pointer leads into `tags` and is valid only while that entry exists.
const std::string* FindDicomTag(const DicomTextTags& tags, const std::string& key)
{
  std::string lower = key;
  for (char& c : lower)
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& candidate : {lower, key}) {
    auto it = tags.find(candidate);
    if (it != tags.end())
      return &it->second;
  }
  return nullptr;
}

namespace {

// strtod semantics in the C locale (DICOM writes a decimal point whatever the
// user's locale): no number gives 0.
float TagFloat(const std::string& text)
{
  return static_cast<float>(ReadDecimal(text));
}

// TagFloat gives 0 for text without a number, so zero is treated as no value at all. The sign is
// not looked at.
bool Usable(float value)
{
  return value != 0.0f && std::isfinite(value);
}

// A piece parses only when it holds a number and nothing after it but blanks.
bool ParseDouble(const std::string& piece, double& value)
{
  size_t used = 0;
  value = ReadDecimal(piece, used);
  if (used == 0)
    return false;
  // DICOM pads text to an even length with a blank, so "2.5 " has to parse, while "2.5mm" must
  // not.
  while (used < piece.size() && piece[used] == ' ')
    ++used;
  return used == piece.size();
}

}  // namespace

double AverageFramesPerSecond(const std::string& frameTimeVector)
{
  const std::vector<std::string> pieces = split(frameTimeVector, '\\');
  if (pieces.empty())
    return std::nan("");
  double sum = 0.0;
  for (const std::string& piece : pieces) {
    double value = 0.0;
    if (!ParseDouble(piece, value))
      return std::nan("");
    sum += value;
  }
  // The leading 0 of the vector counts as a piece: 0\40\40\40 averages 120 / 4 = 30 ms, which
  // gives 33.3 frames per second.
  return 1000.0 / (sum / static_cast<double>(pieces.size()));
}

// The order of the blocks is a ranking: each usable rate replaces the one before. A Frame Time of
// 40 offers 25, and a Recommended Display Frame Rate of 15 after it makes the result 15.
DicomFrameTiming ReadFrameTiming(const DicomTextTags& tags, long cardiacImages)
{
  DicomFrameTiming timing;
  auto offer = [&](double rate) {
    // An all-zero vector gives an infinite rate, which is no rate to play at.
    if (rate > 0 && std::isfinite(rate))
      timing.framesPerSecond = rate;
  };
  if (const std::string* v = FindDicomTag(tags, "0018|1065")) {
    // A vector that doesn't parse gives NaN here; its line is still listed, but offer drops the
    // rate because NaN > 0 is false.
    const float rate = static_cast<float>(AverageFramesPerSecond(*v));
    timing.lines.push_back("Frame Rate: " + DicomNumberText(rate));
    offer(rate);
  }
  if (const std::string* v = FindDicomTag(tags, "0018|1063")) {
    const float frameTime = TagFloat(*v);
    timing.lines.push_back("Frame Time: " + DicomNumberText(frameTime));
    if (frameTime > 0)
      offer(1000.0f / frameTime);
  }
  if (const std::string* v = FindDicomTag(tags, "0008|2144")) {
    const float rate = TagFloat(*v);
    timing.lines.push_back("Recommended Display Frame Rate: " + DicomNumberText(rate));
    offer(rate);
  }
  if (const std::string* v = FindDicomTag(tags, "0018|1062")) {
    const float interval = TagFloat(*v);
    timing.lines.push_back("Nominal Interval: " + DicomNumberText(interval));
    // The interval in milliseconds covers all cardiac images: 20 images in 800 ms give 20000 / 800
    // = 25 frames per second.
    if (cardiacImages > 0 && interval > 0)
      offer(static_cast<float>(cardiacImages * 1000) / interval);
  }
  return timing;
}

DicomFrameCounts ReadFrameCounts(const DicomTextTags& tags)
{
  DicomFrameCounts counts;
  // Sets the count and adds its line only when the tag is present, so an absent tag leaves 0 and
  // no line.
  auto read = [&](const char* key, const char* label, long& target) {
    if (const std::string* v = FindDicomTag(tags, key)) {
      target = ReadInteger(*v);
      counts.lines.push_back(std::string(label) + std::to_string(target));
    }
  };
  read("0018|1090", "Cardiac Number of Images: ", counts.cardiac);
  read("0028|0008", "Number of Frames: ", counts.frames);
  read("0054|0081", "Number of Slices: ", counts.slices);
  return counts;
}

namespace {

// The unit normal of the slices an Image Orientation (Patient) gives (row
// direction x column direction); none when the text holds no two directions
// or they do not span a plane.
std::optional<std::array<double, 3>> SliceNormal(const std::string* orientation)
{
  if (orientation == nullptr)
    return std::nullopt;
  const std::vector<std::string> parts = split(*orientation, '\\');
  if (parts.size() != 6)
    return std::nullopt;
  double c[6];
  for (size_t i = 0; i < 6; ++i) {
    size_t used = 0;
    c[i] = ReadDecimal(parts[i], used);
    if (used == 0 || !std::isfinite(c[i]))
      return std::nullopt;
  }
  // The directions 1\0\0 and 0\1\0 of an axial slice give (0, 0, 1).
  std::array<double, 3> n{{c[1] * c[5] - c[2] * c[4], c[2] * c[3] - c[0] * c[5], c[0] * c[4] - c[1] * c[3]}};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Parallel or zero directions give a length near 0, and dividing by it would make the normal
  // meaningless. The negated test catches NaN as well.
  if (!(length > 1e-6) || !std::isfinite(length))
    return std::nullopt;
  for (double& v : n)
    v /= length;
  return n;
}

}  // namespace

// Only the first file may set the normal, since places measured along different normals could not
// be compared. A single file without a usable location or a three-part position switches that
// source off for the whole scan.
void DicomSliceScan::Add(const DicomTextTags& fileTags)
{
  if (files++ == 0)
    if (const auto n = SliceNormal(FindDicomTag(fileTags, "0020|0037")))
      normal = *n;
  if (const std::string* location = FindDicomTag(fileTags, "0020|1041")) {
    double value = 0.0;
    if (ParseDouble(*location, value)) {
      locMin = std::min(locMin, static_cast<float>(value));
      locMax = std::max(locMax, static_cast<float>(value));
    } else {
      locations = false;
    }
  } else {
    locations = false;
  }
  const std::string* position = FindDicomTag(fileTags, "0020|0032");
  const std::vector<std::string> parts = position ? split(*position, '\\') : std::vector<std::string>{};
  if (parts.size() == 3) {
    // Only the axes the normal has a part along count, so that an axial
    // series is placed by its heights alone, whatever its other coordinates.
    double along = 0;
    // With the normal (0, 0.6, 0.8), the position 10\20\30 lies at 0.6 * 20 + 0.8 * 30 = 36.
    for (unsigned d = 0; d < 3; ++d)
      if (normal[d] != 0)
        along += normal[d] * ReadDecimal(parts[d]);
    const float place = static_cast<float>(along);
    placeMin = std::min(placeMin, place);
    placeMax = std::max(placeMax, place);
  } else {
    positions = false;
  }
}

// Lists the usable candidates first, then picks one for z. `scan` may be null, which leaves only
// the tags of the last file to choose from.
DicomSpacing ChooseDicomSpacing(const DicomTextTags& lastTags, const DicomSliceScan* scan, DicomReadKind kind)
{
  DicomSpacing result;
  auto say = [&](const std::string& text, double value) { result.lines.push_back(text + DicomNumberText(value)); };

  float thickness = 0.0f;
  bool thicknessFound = false;
  if (const std::string* v = FindDicomTag(lastTags, "0018|0050")) {
    thickness = TagFloat(*v);
    thicknessFound = true;
  }
  float px = 1.0f, py = 1.0f, pz = 1.0f;
  bool zValue = false;
  if (const std::string* v = FindDicomTag(lastTags, "0028|0030")) {
    const std::vector<std::string> parts = split(*v, '\\');
    // Pixel Spacing is the spacing between rows (along y), then between columns (along x).
    if (parts.size() >= 2) {
      py = TagFloat(parts[0]);
      px = TagFloat(parts[1]);
    }
    if (parts.size() == 3) {
      pz = TagFloat(parts[2]);
      zValue = true;
    }
    // The fallback resets x and y only; a third value read above still counts for z.
    if (parts.size() < 2 || !Usable(px) || !Usable(py)) {
      result.lines.push_back("Pixel spacing not usable, setting to [1, 1]");
      px = py = 1.0f;
    }
  } else {
    result.lines.push_back("Pixel spacing not found, setting to [1, 1]");
  }

  bool positions = false, locations = false;
  float posSpacing = 0.0f, locSpacing = 0.0f;
  if (scan != nullptr && kind != DicomReadKind::File && scan->files >= 2) {
    // n files have n - 1 gaps: 5 files from -10 to 10 give 20 / 4 = 5. This is an average over the
    // whole range, so uneven gaps don't show. Fewer than two files never get here, which keeps the
    // divisor above 0.
    const float steps = static_cast<float>(scan->files - 1);
    if (scan->positions) {
      posSpacing = std::fabs(scan->placeMax - scan->placeMin) / steps;
      // Files that all lie at one place give 0, which rules this source out and lets a later one
      // decide.
      positions = Usable(posSpacing);
      if (positions)
        say("Spacing from image positions: ", posSpacing);
    }
    if (scan->locations) {
      locSpacing = std::fabs(scan->locMax - scan->locMin) / steps;
      locations = Usable(locSpacing);
      if (locations)
        say("Spacing from slice locations: ", locSpacing);
    }
  }
  // The frames of one multi-frame file that lie apart give the spacing between them.
  const bool frames = scan != nullptr && Usable(scan->frameSpacing);
  if (frames)
    say("Spacing from frame positions: ", scan->frameSpacing);
  const bool thicknessUsable = thicknessFound && Usable(thickness);
  if (thicknessUsable)
    say("Slice thickness: ", thickness);
  const bool zUsable = zValue && Usable(pz);
  if (zUsable && kind == DicomReadKind::Mask)
    say("Spacing from z value in pixel spacing: ", pz);

  const std::string setting = kind == DicomReadKind::Mask ? "Setting spacing from " : "Setting slice spacing from ";
  float spacing = 1.0f;
  if (zUsable) {
    if (kind != DicomReadKind::Mask)
      say("Spacing from z value in pixel spacing: ", pz);
    say(setting + "pixel spacing: ", pz);
    spacing = pz;
  } else if (frames) {
    say(setting + "frame positions: ", scan->frameSpacing);
    spacing = scan->frameSpacing;
  } else if (locations) {
    say(setting + "slice locations: ", locSpacing);
    spacing = locSpacing;
  } else if (positions) {
    say(setting + "image positions: ", posSpacing);
    spacing = posSpacing;
  } else if (thicknessUsable) {
    say(setting + "slice thickness: ", thickness);
    spacing = thickness;
  } else {
    result.lines.push_back("Slice spacing not found, setting to 1");
  }
  result.x = px;
  result.y = py;
  result.z = spacing;
  // A time series prefers the slice thickness whatever was chosen for z: with locations 5 apart
  // and a thickness of 8, z is 5 and zTimeSeries is 8.
  result.zTimeSeries = thicknessUsable ? thickness : (Usable(pz) ? pz : 1.0f);
  return result;
}

int DicomTimePoints(const DicomFrameCounts& counts, size_t slices, DicomReadKind kind)
{
  long t = 0;
  if (kind == DicomReadKind::File) {
    // The first count above 0 decides, even when it is 1: one frame and 20 cardiac images give no
    // time points. With 60 slices, a count of 20 is accepted and 7 is not.
    t = counts.frames > 0 ? counts.frames : counts.cardiac > 0 ? counts.cardiac : counts.slices > 0 ? counts.slices : 0;
    // One frame is one image, not a series of one time point.
    if (t <= 1 || slices % static_cast<size_t>(t) != 0)
      return 0;
  } else {
    if (!(counts.slices > 1 || counts.frames > 1 || counts.cardiac > 1))
      return 0;
    // Unlike for a single file, a count of 1 is passed over here, and the count need not divide
    // the slices. The test above ensures that the last choice, the slices, is above 1 when
    // reached.
    t = counts.frames > 1 ? counts.frames : counts.cardiac > 1 ? counts.cardiac : counts.slices;
  }
  // More time points than slices would leave every time point empty.
  if (static_cast<size_t>(t) > slices)
    return 0;
  return static_cast<int>(t);
}
