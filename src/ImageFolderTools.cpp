#include "ImageFolderTools.h"

#include "IOFactories.h"

#include <itkImageFileReader.h>
#include <itkJPEGImageIO.h>
#include <itkTIFFImageIO.h>

#include <wx/dir.h>
#include <wx/filename.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

std::vector<std::string> MatchingFileNames(const std::string& folder, const std::string& extension)
{
  std::vector<std::string> names;
  if (!wxDir::Exists(wxString(folder)))
    return names;
  wxDir dir{wxString(folder)};
  if (!dir.IsOpened())
    return names;
  const wxString pattern = "*." + wxString(extension);
  wxString name;
  for (bool found = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); found; found = dir.GetNext(&name)) {
    // Matched here, case-sensitively, rather than by the listing's own pattern.
    if (wxMatchWild(pattern, name, false))
      names.push_back(std::string(name.mb_str()));
  }
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
  return folder + std::string(1, static_cast<char>(wxFileName::GetPathSeparator())) + name;
}

std::string WithoutExtension(const std::string& name)
{
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

ColourPicture2D::Pointer ReadColourPictureWith(const std::string& path, PictureReader readerKind, std::string& error)
{
  RegisterImageAndTransformIOFactories();
  auto reader = itk::ImageFileReader<ColourPicture2D>::New();
  reader->SetFileName(path);
  if (readerKind == PictureReader::Tiff)
    reader->SetImageIO(itk::TIFFImageIO::New());
  else if (readerKind == PictureReader::Jpeg)
    reader->SetImageIO(itk::JPEGImageIO::New());
  try {
    reader->Update();
    return reader->GetOutput();
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
  }
  return nullptr;
}

ColourPicture2D::Pointer ReadColourPicture(const std::string& path, bool forceJpeg, std::string& error)
{
  if (!forceJpeg) {
    std::string firstError;
    if (ColourPicture2D::Pointer picture = ReadColourPictureWith(path, PictureReader::ByName, firstError))
      return picture;
  }
  return ReadColourPictureWith(path, PictureReader::Jpeg, error);
}

std::array<int, 3> ChannelMeans(const ColourPicture2D* picture)
{
  std::array<int, 3> means{{0, 0, 0}};
  if (picture == nullptr)
    return means;
  const size_t count = picture->GetBufferedRegion().GetNumberOfPixels();
  if (count == 0)
    return means;
  unsigned long long sums[3] = {0, 0, 0};
  const auto* p = picture->GetBufferPointer();
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      sums[c] += p[i][c];
  for (int c = 0; c < 3; ++c)
    means[c] = static_cast<int>(sums[c] / count);
  return means;
}

bool CorrectFlatField(ColourPicture2D* picture, const ColourPicture2D* flat, const std::array<int, 3>& means)
{
  if (picture == nullptr || flat == nullptr ||
      picture->GetBufferedRegion().GetSize() != flat->GetBufferedRegion().GetSize())
    return false;
  const size_t count = picture->GetBufferedRegion().GetNumberOfPixels();
  auto* p = picture->GetBufferPointer();
  const auto* f = flat->GetBufferPointer();
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      p[i][c] = static_cast<unsigned char>(std::clamp(static_cast<int>(p[i][c]) + means[c] - f[i][c], 0, 255));
  return true;
}

double MedianOfValues(std::vector<int> values)
{
  if (values.empty())
    throw std::domain_error("median of an empty vector");
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1)
    return values[n / 2];
  return static_cast<double>((values[n / 2 - 1] + values[n / 2]) / 2);
}

void MedianIntoFirst(const std::vector<ColourPicture2D::Pointer>& pictures)
{
  if (pictures.empty())
    return;
  const size_t count = pictures[0]->GetBufferedRegion().GetNumberOfPixels();
  std::vector<int> values(pictures.size());
  auto* first = pictures[0]->GetBufferPointer();
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      for (size_t k = 0; k < pictures.size(); ++k)
        values[k] = pictures[k]->GetBufferPointer()[i][c];
      // 8-bit values: the middle element is found without a full sort.
      const size_t n = values.size();
      std::nth_element(values.begin(), values.begin() + n / 2, values.end());
      int upper = values[n / 2];
      if (n % 2 == 1) {
        first[i][c] = static_cast<unsigned char>(upper);
      } else {
        const int lower = *std::max_element(values.begin(), values.begin() + n / 2);
        first[i][c] = static_cast<unsigned char>((lower + upper) / 2);
      }
    }
}
