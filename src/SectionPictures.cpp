#include "SectionPictures.h"

#include "ImageWriters.h"

#include <filesystem>

namespace {

using Picture = itk::Image<itk::RGBPixel<unsigned char>, 2>;

bool EndsWith(const std::string& text, const std::string& tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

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
                          std::ostream& out, std::string& error)
{
  error.clear();
  out << "WriteSections" << std::endl;
  if (colour == nullptr || last < first)
    return true;
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  auto picture = Picture::New();
  Picture::SizeType pictureSize;
  pictureSize[0] = size[0];
  pictureSize[1] = size[1];
  picture->SetRegions(pictureSize);
  picture->Allocate();

  const std::vector<std::string> paths = SectionPicturePaths(filenameCells, first, last, folder);
  for (int i = first; i <= last; ++i) {
    out << "writing " << i << std::endl;
    const std::string& path = paths[static_cast<size_t>(i - first)];
    if (path.empty()) {
      error = "Section " + std::to_string(i) + " has no file name; nothing written for it";
      return false;
    }
    for (const std::string& source : filenameCells)
      if (!source.empty() && SameFile(path, source)) {
        error = "Not writing " + path + ": it is the source file of a section";
        return false;
      }
    std::error_code ec;
    if (!overwrite && std::filesystem::exists(path, ec)) {
      error = "Not writing " + path + ": the file exists";
      return false;
    }
    if (static_cast<itk::SizeValueType>(i - first) >= size[2]) {
      error = "Section " + std::to_string(i) + " has no slice in the volume";
      return false;
    }
    auto* target = picture->GetBufferPointer();
    const auto* slice = colour->GetBufferPointer() + size[0] * size[1] * static_cast<size_t>(i - first);
    std::copy(slice, slice + size[0] * size[1], target);
    picture->Modified();

    std::string why;
    if (!WriteJpegPicture(picture, path, 80, why)) {
      error = "Cannot write " + path + ": " + why;
      return false;
    }
  }
  return true;
}
