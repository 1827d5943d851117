/*
 * Decides from a file's name and header data how it is opened, whether memory allows it, and which
 * names and dialog filters are proposed for saving. A route comes from the lower-cased extension
 * alone; the opener for a volume is then chosen from the pixel kind and dimensions in
 * ImageFileInfo. Byte counts and sums feed the memory decisions and stop at the largest 64-bit
 * value instead of wrapping. Toolkit error texts are reduced to a plain reason that fits inside a
 * sentence. Nothing is remembered between calls.
 */
#include "FileDispatch.h"
#include "FileChoices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>
#include <initializer_list>
#include <utility>

namespace {

bool OneOf(const std::string& text, std::initializer_list<const char*> list)
{
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return text == item; });
}

bool EndsWith(const std::string& text, const std::string& tail)
{
  // The length test comes first because the unsigned subtraction would wrap for a text shorter
  // than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsSlideExtension(const std::string& e)
{
  return OneOf(e, {"svs", "vms", "vmu", "ndpi", "scn", "mrxs", "svslide"});
}

bool IsVideoExtension(const std::string& e)
{
  return OneOf(e, {"avi", "mp4", "mpeg", "mpg", "wmv", "mov"});
}

}  // namespace

std::string LowerCaseBytes(std::string text)
{
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ExtensionAfterLastDot(const std::string& path)
{
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : LowerCaseBytes(path.substr(dot + 1));
}

// A text without a dot is returned whole, so a bare "NII" gives "nii" where ExtensionAfterLastDot
// gives an empty string.
std::string ExtensionOrWholePath(const std::string& path)
{
  const auto dot = path.rfind('.');
  return LowerCaseBytes(dot == std::string::npos ? path : path.substr(dot + 1));
}

// Cutting the folders off first keeps a dot in a folder name from counting: "/data.v2/scan" gives
// an empty string, not "v2/scan".
std::string FileNameExtension(const std::string& path)
{
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return ExtensionAfterLastDot(name);
}

bool IsMeshExtension(const std::string& e)
{
  return OneOf(e, {"stl", "vtp", "obj", "ply", "wrl"});
}

// Extensions are compared as the part after the last dot, so "scan.nii.gz" is accepted through
// "gz". The slide and video extensions must stay in this list too, since both routing functions
// turn away what it lacks before they test for those kinds.
bool IsImageExtension(const std::string& e)
{
  return OneOf(e, {"vtk", "mha", "mhd", "nii", "hdr", "img", "tif", "tiff", "bmp", "nrrd", "nhdr", "png", "jpg",
                   "jpeg", "gz", "svs", "vms", "vmu", "ndpi", "scn", "mrxs", "svslide", "dcm", "avi", "mp4", "mpeg",
                   "mpg", "wmv", "mov"});
}

bool IsMaskExtension(const std::string& e)
{
  return OneOf(e, {"vtk", "mha", "mhd", "nii", "hdr", "img", "tif", "tiff", "nrrd", "nhdr", "gz"});
}

bool IsColourVolumeExtension(const std::string& e)
{
  return OneOf(e, {"vtk", "mha", "mhd", "nii", "hdr", "img", "tif", "nrrd", "nhdr", "bmp", "jpg", "jpeg", "png", "dcm",
                   "svs", "avi", "mp4", "mpeg", "mpg", "wmv", "mov"});
}

bool IsPictureExtension(const std::string& e)
{
  return OneOf(e, {"bmp", "jpg", "jpeg", "png", "tif", "tiff"});
}

FileRoute RouteForOpenCommand(const std::string& path)
{
  const std::string e = ExtensionAfterLastDot(path);
  if (!IsImageExtension(e))
    return FileRoute::Unrecognized;
  if (IsSlideExtension(e))
    return FileRoute::Slide;
  const std::string lower = LowerCaseBytes(path);
  // The extension alone is just "tif" here, so the whole lower-cased path is needed to tell these
  // files from plain TIFFs, which end at ProbeImage.
  if (EndsWith(lower, ".ome.tif") || EndsWith(lower, ".ome.tiff"))
    return FileRoute::OmeTiff;
  if (e == "bmp")
    return FileRoute::Picture;
  if (IsVideoExtension(e))
    return FileRoute::Video;
  if (e == "dcm")
    return FileRoute::Dicom;
  return FileRoute::ProbeImage;
}

FileRoute RouteForDroppedFile(const std::string& path)
{
  const std::string e = FileNameExtension(path);
  // Meshes are tested before images because their extensions are absent from the image list and
  // would otherwise be ignored.
  if (IsMeshExtension(e))
    return FileRoute::Mesh;
  if (!IsImageExtension(e))
    return FileRoute::Ignore;
  if (e == "dcm")
    return FileRoute::Dicom;
  if (IsSlideExtension(e))
    return FileRoute::Slide;
  if (IsVideoExtension(e))
    return FileRoute::Video;
  if (e == "bmp")
    return FileRoute::Picture;
  return FileRoute::ProbeImage;
}

// Multiplies the bytes of one pixel by each size: 2-byte scalars in 512 x 512 x 100 give
// 52,428,800, which MemorySizeText prints as "50.0 MiB".
std::uint64_t ImageByteCount(const ImageFileInfo& info)
{
  const std::uint64_t max = ~std::uint64_t(0);
  std::uint64_t bytes = std::uint64_t(info.componentSize) * info.components;
  for (std::uint64_t s : info.sizes) {
    // Dividing the maximum finds an overflow before the multiplication can wrap; a size of zero is
    // excluded to avoid dividing by it.
    if (s != 0 && bytes > max / s)
      return max;
    bytes *= s;
  }
  return bytes;
}

bool ExceedsImageSizeLimit(const ImageFileInfo& info)
{
  return ImageByteCount(info) > kImageSizeLimit;
}

std::string MemorySizeText(std::uint64_t bytes)
{
  if (bytes < 1024)
    return std::to_string(bytes) + " bytes";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Stops at the last unit even if the value is still large, so the index stays inside the table;
  // the largest 64-bit count prints as "16.0 EiB".
  while (value >= 1024.0 && unit + 1 < sizeof units / sizeof units[0]) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string TooLargeForMemoryReason(const std::string& what, std::uint64_t needed)
{
  const std::uint64_t available = AvailableMemoryBytes();
  // An empty result means no objection. Zero available bytes is taken as an unknown amount, not as
  // a full machine.
  if (available == 0 || needed <= available)
    return std::string();
  return what + " is too large for this machine's memory: it needs " + MemorySizeText(needed) + " and " +
         MemorySizeText(available) + " are available";
}

namespace {

// What the views and the steps around a read take beside the volume.
constexpr std::uint64_t kOpenMargin = std::uint64_t(256) << 20;
// Images this small together may always stay while another is read.
constexpr std::uint64_t kSmallTogether = std::uint64_t(512) << 20;

std::uint64_t SaturatedSum(std::uint64_t a, std::uint64_t b)
{
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// Prefers to keep the shown images, then to release them first, and refuses last. With `available`
// at 0 the memory comparisons are skipped, so None is returned only when the amount is known. For
// example, needing 1 GiB with 2 GiB held, nothing kept and 1 GiB available, the total of 3 GiB is
// not small, but 1.25 GiB fits in the 3 GiB there would be after release, giving AfterShownGo.
OpenRoom RoomToOpen(std::uint64_t needed, std::uint64_t kept, std::uint64_t held, std::uint64_t available)
{
  const std::uint64_t wanted = SaturatedSum(needed, kOpenMargin), together = SaturatedSum(held, needed);
  // Old and new images may stay together if nothing is held, if they total at most 512 MiB, or if
  // they total at most twice `kept`.
  const bool small = held == 0 || together <= kSmallTogether || together <= SaturatedSum(kept, kept);
  if (small && (available == 0 || wanted <= available))
    return OpenRoom::BesideShown;
  if (held > 0 && (available == 0 || wanted <= SaturatedSum(available, held)))
    return OpenRoom::AfterShownGo;
  return OpenRoom::None;
}

std::string NoRoomToOpenText(const std::string& name, std::uint64_t needed, std::uint64_t held,
                             std::uint64_t available)
{
  // The need printed includes the 256 MiB margin, so that it matches what RoomToOpen compared and
  // not just the size of the volume.
  return "Not enough memory to open " + name + ": it needs " + MemorySizeText(needed + kOpenMargin) + ", and " +
         MemorySizeText(available) + " are available beside the " + MemorySizeText(held) +
         " that the images shown hold.";
}

VolumeOpener ChooseVolumeOpener(const ImageFileInfo& info)
{
  const unsigned d = info.dimensions;
  const bool spatial = d == 2 || d == 3;
  // Vector pixels count as colour only with three or four components; a two-component vector
  // field, for instance, ends at None.
  const bool colour = info.pixel == PixelKind::RGB || info.pixel == PixelKind::RGBA ||
                      (info.pixel == PixelKind::Vector && (info.components == 3 || info.components == 4));
  if (colour) {
    if (d == 4)
      return VolumeOpener::ColorFile4D;
    return spatial ? VolumeOpener::ColorFile : VolumeOpener::None;
  }
  if (info.pixel != PixelKind::Scalar)
    return VolumeOpener::None;
  if (d == 4)
    return VolumeOpener::File4D;
  return spatial ? VolumeOpener::File : VolumeOpener::None;
}

// Integer scalars give false, and so does a vector of four bytes, although ChooseVolumeOpener
// treats that one as colour.
bool OpensAsImageWithoutAsking(const ImageFileInfo& info)
{
  if (info.pixel == PixelKind::RGB || info.pixel == PixelKind::RGBA)
    return true;
  if (info.pixel == PixelKind::Scalar)
    return info.component == ComponentKind::Float || info.component == ComponentKind::Double;
  return info.pixel == PixelKind::Vector && info.components == 3 && info.componentSize == 1;
}

bool IsThreePlaneColourFile(const ImageFileInfo& info)
{
  // The number of sizes is checked before the third is read, as the dimension count alone does not
  // prove that the list is that long.
  return info.dimensions >= 3 && info.sizes.size() >= 3 && info.sizes[2] == 3 && info.componentSize == 1 &&
         (info.pixel == PixelKind::RGB || info.pixel == PixelKind::RGBA);
}

std::string PlainReadError(const std::string& text)
{
  if (text.find("Could not create IO object") != std::string::npos)
    return "no image reader knows this kind of file";
  std::string reason = text.substr(0, text.find("Tried to create one of the following"));
  // The toolkit's "ITK ERROR: GDCMImageIO(0x55d0c8): " says which object spoke, not why.
  for (size_t at; (at = reason.find("ITK ERROR: ")) != std::string::npos;) {
    const size_t close = reason.find("): ", at);
    // Removes everything through "): " when a bracketed address follows the mark, else only the 11
    // characters of the mark itself. Each round deletes at least the mark, so the loop ends.
    reason.erase(at, close != std::string::npos && reason.find('(', at) < close ? close + 3 - at : 11);
  }
  // Line breaks and runs of spaces become one space.
  std::string plain;
  for (char c : reason) {
    const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (space) {
      // A space is added only after some other character, which also drops leading blanks.
      if (!plain.empty() && plain.back() != ' ')
        plain += ' ';
    } else {
      plain += c;
    }
  }
  // Closing stops and colons go because callers put the reason inside a sentence of their own.
  while (!plain.empty() && (plain.back() == ' ' || plain.back() == '.' || plain.back() == ':'))
    plain.pop_back();
  return plain.empty() ? std::string("the reader gave no reason") : plain;
}

std::string PlainWriteError(const std::string& text)
{
  // Must be tested before the call below, which would explain the same toolkit phrase as a missing
  // reader.
  if (text.find("Could not create IO object") != std::string::npos)
    return "no image format is written under this file name's extension";
  return PlainReadError(text);
}

namespace {

// The volume-file extensions a mask can be saved with, longest first.
const char* const kMaskExtensions[] = {".nii.gz", ".nii", ".mha", ".mhd", ".nrrd", ".nhdr", ".vtk", ".tif", ".tiff"};

// Only the text is lower-cased, so `tail` has to be given in lower case.
bool EndsWithLower(const std::string& text, const std::string& tail)
{
  return text.size() >= tail.size() && LowerCaseBytes(text.substr(text.size() - tail.size())) == tail;
}

}  // namespace

namespace {

// The path without trailing slashes, split into the part before its volume
// extension (or any last extension) and that extension; ".nii.gz" when it has none of them.
std::pair<std::string, std::string> StemAndExtension(std::string path)
{
  // "/d/series/" becomes "/d/series", so the proposed name lies beside the folder and not in it; a
  // lone "/" is kept.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  std::string stem = path, extension = ".nii.gz";
  for (const char* e : kMaskExtensions)
    if (EndsWithLower(path, e)) {
      stem = path.substr(0, path.size() - std::strlen(e));
      // Taken from the path rather than the table, so the user's capitals survive.
      extension = path.substr(path.size() - std::strlen(e));
      break;
    }
  if (stem == path) {
    // Other files (a DICOM file or folder, pictures) lose their own extension.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // The dot must lie in the last path component and not open it: "/d/slice.dcm" gives
    // "/d/slice", while "/d/.hidden" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
      stem = path.substr(0, dot);
  }
  return {stem, extension};
}

}  // namespace

std::string ProposedMaskName(const std::string& imagePath)
{
  if (imagePath.empty())
    return std::string();
  const auto [stem, extension] = StemAndExtension(imagePath);
  std::error_code ignored;
  std::string name = stem + "_mask" + extension;
  // Tries "_mask", then "_mask2", "_mask3" and so on until a name is free. A failed existence
  // check counts as free instead of throwing, and the search gives up at "_mask9999", so callers
  // cannot rely on the name being unused.
  for (int n = 2; std::filesystem::exists(name, ignored) && n < 10000; ++n)
    name = stem + "_mask" + std::to_string(n) + extension;
  return name;
}

std::string ProposedMeshName(const std::string& imagePath)
{
  if (imagePath.empty())
    return "mesh.ply";
  // Unlike a mask name, this one is not checked against existing files.
  return StemAndExtension(imagePath).first + ".ply";
}

// The longest matching suffix wins. With "Gzip|*.gz|NIfTI|*.nii.gz" and "a.nii.gz", the first
// filter matches 3 characters and the second 7, so the result is 1. Without a match it is the
// first filter with a further '*' in its pattern, such as "*.*", else 0.
int FilterIndexForName(const std::string& wildcard, const std::string& name)
{
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t bar = wildcard.find('|', start);
    fields.push_back(wildcard.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos)
      break;
    start = bar + 1;
  }
  int best = -1, everyFile = -1;
  size_t bestLength = 0;
  // Fields alternate: a label, then its patterns separated by ';'.
  for (size_t i = 1; i < fields.size(); i += 2) {
    const int index = static_cast<int>(i / 2);
    std::istringstream patterns(fields[i]);
    for (std::string pattern; std::getline(patterns, pattern, ';');) {
      const size_t first = pattern.find_first_not_of(' ');
      const size_t last = pattern.find_last_not_of(' ');
      if (first == std::string::npos)
        continue;
      pattern = pattern.substr(first, last - first + 1);
      if (pattern.size() < 2 || pattern[0] != '*')
        continue;
      const std::string suffix = LowerCaseBytes(pattern.substr(1));
      if (suffix.find('*') != std::string::npos) {
        if (everyFile < 0)
          everyFile = index;
        continue;
      }
      // The strict comparison lets the earlier filter win a tie, and the name must have something
      // before the suffix.
      if (suffix.size() > bestLength && name.size() > suffix.size() && EndsWithLower(name, suffix)) {
        best = index;
        bestLength = suffix.size();
      }
    }
  }
  if (best >= 0)
    return best;
  return everyFile >= 0 ? everyFile : 0;
}

std::string WithoutDoubledExtension(const std::string& path)
{
  std::string result = path;
  // Repeats until a whole round removes nothing, so "a.png.png.png" shrinks to "a.png" one
  // extension at a time.
  for (bool changed = true; changed;) {
    changed = false;
    for (const char* e : {".nii.gz", ".gz", ".nii", ".mha", ".mhd", ".nrrd", ".nhdr", ".vtk", ".tif", ".tiff", ".png",
                          ".jpg", ".bmp", ".stl", ".obj", ".ply", ".vtp", ".wrl", ".json", ".geojson"}) {
      const std::string twice = std::string(e) + e;
      // A file name made of nothing but the doubled extension is left alone, whether it is the
      // whole path or follows a slash.
      if (EndsWithLower(result, twice) && result.size() > twice.size() && result[result.size() - twice.size() - 1] != '/') {
        result.resize(result.size() - std::strlen(e));
        changed = true;
      }
    }
  }
  return result;
}
