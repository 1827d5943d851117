#pragma once
// A section stack written by the test: pyramid BMP pictures, the matching
// colour volume and the work folder's displacement fields.
#include "DeformableUpsampling.h"
#include "PyramidBMP.h"

#include <itkImageFileWriter.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace stackfixture {

namespace fs = std::filesystem;
using Pixel = itk::RGBPixel<unsigned char>;

inline Pixel P(unsigned char r, unsigned char g, unsigned char b)
{
  Pixel p;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  return p;
}

using Point2 = std::array<double, 2>;

// R(angle) (p - c) + c + t, written out: where a rigid section transform
// sends p.
inline Point2 RigidMap(const Point2& p, double angle, const Point2& c, const Point2& t)
{
  const double dx = p[0] - c[0], dy = p[1] - c[1];
  return {{std::cos(angle) * dx - std::sin(angle) * dy + c[0] + t[0],
           std::sin(angle) * dx + std::cos(angle) * dy + c[1] + t[1]}};
}

// Red and green ramps of 4 per pixel, so that a sampled colour tells which
// point of its source it was taken from.
inline Pixel RampAt(long column, long row)
{
  return P(static_cast<unsigned char>(4 * column), static_cast<unsigned char>(4 * row), 50);
}

// A 48 x 48 ramp picture. With `pyramidRows` its rows run bottom-up, as a
// pyramid file stores them (picture row k becomes file row 47 - k), so that
// the picture read back from the file has ramp row r in row r.
inline UpsamplePicture::Pointer RampPicture(bool pyramidRows)
{
  auto picture = UpsamplePicture::New();
  picture->SetRegions(UpsamplePicture::SizeType{{48, 48}});
  picture->Allocate();
  for (long k = 0; k < 48; ++k)
    for (long c = 0; c < 48; ++c)
      picture->SetPixel({{c, k}}, RampAt(c, pyramidRows ? 47 - k : k));
  return picture;
}

inline constexpr unsigned kNx = 8, kNy = 4;

// A stack folder with section pictures, fields and the matching volume:
// pixel (x, y) sits at (x + 0.5, y + 0.5), as the loader places it.
struct Stack {
  fs::path folder;
  UpsamplingSettings settings;
  UpsampleColourVolume::Pointer volume;

  explicit Stack(const std::string& name)
  {
    folder = fs::temp_directory_path() / ("vexalo_upsampling_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    settings.workFolder = folder.string();
  }
  ~Stack() { fs::remove_all(folder); }

  // Section `section` with `colour(x)` in column x of every row; the volume
  // slice gets the same pixels.
  template <typename ColourOfColumn>
  void AddSection(ColourOfColumn colour)
  {
    const int section = static_cast<int>(settings.sectionFiles.size());
    auto picture = UpsamplePicture::New();
    picture->SetRegions(UpsamplePicture::SizeType{{kNx, kNy}});
    picture->Allocate();
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        picture->SetPixel({{x, y}}, colour(x));
    const std::string file = (folder / ("s" + std::to_string(section) + ".p.bmp")).string();
    PyramidBMP writer;
    ASSERT_TRUE(writer.WriteBMP(file.c_str(), picture, 1.0f, 1.0f));
    settings.sectionFiles.push_back(file);
    settings.sectionTransforms.push_back(itk::Euler2DTransform<double>::New());
    pictures.push_back(picture);
  }

  void BuildVolume()
  {
    volume = UpsampleColourVolume::New();
    volume->SetRegions(UpsampleColourVolume::SizeType{{kNx, kNy, pictures.size()}});
    const double spacing[3] = {1.0, 1.0, 8.0};
    volume->SetSpacing(spacing);
    const double origin[3] = {0.5, 0.5, 0.0};
    volume->SetOrigin(origin);
    volume->Allocate();
    for (unsigned z = 0; z < pictures.size(); ++z)
      for (unsigned y = 0; y < kNy; ++y)
        for (unsigned x = 0; x < kNx; ++x)
          volume->SetPixel({{x, y, z}}, pictures[z]->GetPixel({{x, y}}));
  }

  void WriteField(const std::string& path, float dx)
  {
    auto field = DisplacementField2D::New();
    field->SetRegions(DisplacementField2D::SizeType{{kNx, kNy}});
    const double origin[2] = {0.5, 0.5};
    field->SetOrigin(origin);
    field->Allocate();
    itk::Vector<float, 2> v;
    v[0] = dx;
    v[1] = 0.0f;
    field->FillBuffer(v);
    auto writer = itk::ImageFileWriter<DisplacementField2D>::New();
    writer->SetFileName(path);
    writer->SetInput(field);
    writer->Update();
  }

  // Identity section fields, and pair fields that shift by +shift from
  // section k to k + 1 and by -shift back.
  void WriteFields(float shift)
  {
    const std::string f = settings.workFolder;
    for (int j = 0; j < static_cast<int>(pictures.size()); ++j) {
      WriteField(SectionFieldPath(f, j), 0.0f);
      WriteField(InverseSectionFieldPath(f, j), 0.0f);
      if (j + 1 < static_cast<int>(pictures.size())) {
        WriteField(PairFieldPath(f, j, j + 1), shift);
        WriteField(PairFieldPath(f, j + 1, j), -shift);
      }
    }
  }

  std::vector<UpsamplePicture::Pointer> pictures;
};

}  // namespace stackfixture
