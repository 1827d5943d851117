/*
 * Derives picture names from the table's file name cells and writes one JPEG per section of a
 * range. Names and paths come from the same helpers that the page uses to count existing files, so
 * both agree on what would be replaced. Before a picture is written, its final path is checked
 * against the sections' source files and against existing files, even if the output goes to
 * another folder.
 */
#include "SectionPictures.h"

#include "FilterAbort.h"
#include "ImageWriters.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <utility>

namespace {

using Picture = itk::Image<itk::RGBPixel<unsigned char>, 2>;

// The size test comes first because the subtraction would wrap around for a text shorter than the
// tail.
bool EndsWith(const std::string& text, const std::string& tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A file's identity on disk, whatever path names it.
using FileIdentity = std::pair<dev_t, ino_t>;

// Compares by device and inode, and stat follows symbolic links, so a link or another spelling of
// a path gives the same identity. False means an empty path or a failed lookup, such as a missing
// file.
bool IdentityOf(const std::string& path, FileIdentity& identity)
{
  struct stat status;
  if (path.empty() || ::stat(path.c_str(), &status) != 0)
    return false;
  identity = {status.st_dev, status.st_ino};
  return true;
}

// The existing source files, looked up once for the whole run.
std::set<FileIdentity> IdentitiesOf(const std::vector<std::string>& paths)
{
  std::set<FileIdentity> identities;
  FileIdentity identity;
  for (const std::string& path : paths)
    if (IdentityOf(path, identity))
      identities.insert(identity);
  return identities;
}

}  // namespace

// Examples: "scans\s01.p.bmp" gives "s01.jpg", "a.b.tif" gives "a.b.jpg" and ".x" gives "x.jpg".
// An empty result means that no name can be formed.
std::string SectionPictureName(const std::string& filenameCell)
{
  const size_t slash = filenameCell.find_last_of("/\\");
  std::string stem = slash == std::string::npos ? filenameCell : filenameCell.substr(slash + 1);
  if (EndsWith(stem, ".p.bmp")) {
    stem.resize(stem.size() - 6);
  } else {
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
      stem.resize(dot);
  }
  // A leading dot would make a hidden file, and "." or ".." no file at all.
  const size_t start = stem.find_first_not_of('.');
  if (start == std::string::npos)
    return "";
  return stem.substr(start) + ".jpg";
}

// Returns one entry for each index of the range, empty where there is no cell or no name, so the
// path of section i is at i - first.
std::vector<std::string> SectionPicturePaths(const std::vector<std::string>& filenameCells, int first, int last,
                                             const std::string& folder)
{
  std::vector<std::string> paths;
  for (int i = first; i <= last; ++i) {
    const std::string cell = i >= 0 && i < static_cast<int>(filenameCells.size()) ? filenameCells[i] : "";
    const std::string name = SectionPictureName(cell);
    paths.push_back(name.empty() ? "" : folder + "/" + name);
  }
  return paths;
}

bool WriteSectionPictures(const SectionPictureVolume* colour, int first, int last,
                          const std::vector<std::string>& filenameCells, const std::string& folder, bool overwrite,
                          std::ostream& out, std::string& error, const std::string& writeInto)
{
  error.clear();
  out << "WriteSections" << std::endl;
  if (colour == nullptr || last < first)
    return true;
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  // One picture buffer serves the whole run and is refilled for every section.
  auto picture = Picture::New();
  Picture::SizeType pictureSize;
  pictureSize[0] = size[0];
  pictureSize[1] = size[1];
  picture->SetRegions(pictureSize);
  picture->Allocate();

  const std::vector<std::string> paths = SectionPicturePaths(filenameCells, first, last, folder);
  const std::set<FileIdentity> sources = IdentitiesOf(filenameCells);
  for (int i = first; i <= last; ++i) {
    // The share done before this section: with first 2 and last 5, section 4 reports 2 / 4 = 0.5.
    filterabort::Check(static_cast<double>(i - first) / (last - first + 1));
    out << "writing " << i << std::endl;
    const std::string& path = paths[static_cast<size_t>(i - first)];
    if (path.empty()) {
      error = "Section " + std::to_string(i) + " has no file name; nothing written for it";
      return false;
    }
    FileIdentity identity;
    // Tested apart from the overwrite flag, so consent to replace pictures never covers a
    // section's source file.
    if (IdentityOf(path, identity) && sources.count(identity) != 0) {
      error = "Not writing " + path + ": it is the source file of a section";
      return false;
    }
    std::error_code ec;
    if (!overwrite && std::filesystem::exists(path, ec)) {
      error = "Not writing " + path + ": the file exists";
      return false;
    }
    // Slice 0 belongs to section first, not to section 0: with first 5, section 7 is slice 2.
    if (static_cast<itk::SizeValueType>(i - first) >= size[2]) {
      error = "Section " + std::to_string(i) + " has no slice in the volume";
      return false;
    }
    auto* target = picture->GetBufferPointer();
    const auto* slice = colour->GetBufferPointer() + size[0] * size[1] * static_cast<size_t>(i - first);
    std::copy(slice, slice + size[0] * size[1], target);
    // Writing through the raw pointer does not change the ITK time stamp; without this call a
    // pipeline could take the picture for the previous one.
    picture->Modified();

    const std::string to =
        writeInto.empty() ? path : (std::filesystem::path(writeInto) / std::filesystem::path(path).filename()).string();
    std::string why;
    // A failure ends the run here, and pictures already written stay where they are; the caller
    // that wants none left behind passes writeInto.
    if (!WriteJpegPicture(picture, to, 80, why)) {
      error = "Cannot write " + to + ": " + why;
      return false;
    }
  }
  return true;
}
