#pragma once
// Volumes as they lie in their files (tilted, reordered), the transform the
// Register page logs between two files' own spaces read back from the log as
// a tool that takes it from there would, and the toolkit's own resampling of
// one file onto another through it.

#include <itkAffineTransform.h>
#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>

namespace fixtures {

// A file in its own grid: direction, spacing and origin as given, a smooth
// value of the voxel's place in the file so that any resampling shows.
inline itk::Image<float, 3>::Pointer FileVolume(const itk::Matrix<double, 3, 3>& direction,
                                                const std::array<double, 3>& spacing,
                                                const std::array<double, 3>& origin,
                                                const std::array<unsigned, 3>& size)
{
  auto image = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{size[0], size[1], size[2]}});
  image->SetRegions(region);
  image->Allocate();
  image->SetDirection(direction);
  image->SetSpacing(spacing.data());
  image->SetOrigin(origin.data());
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        image->SetPixel({{x, y, z}}, static_cast<float>(100 + 40 * std::sin(0.45 * x) * std::cos(0.3 * y) +
                                                        25 * std::sin(0.5 * z + 0.2 * x) + 3 * y));
  return image;
}

inline itk::Matrix<double, 3, 3> Rows(const std::array<std::array<double, 3>, 3>& rows)
{
  itk::Matrix<double, 3, 3> m;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      m[r][c] = rows[r][c];
  return m;
}

// The transform of the file-space log lines, read back as a tool that
// takes them from the log would.
inline itk::AffineTransform<double, 3>::Pointer ReadLoggedTransform(const std::string& log,
                                                                     const std::string& title = "In the files' own space")
{
  const size_t heading = log.find(title);
  if (heading == std::string::npos)
    return nullptr;
  std::string text = log.substr(heading);
  std::replace(text.begin(), text.end(), '[', ' ');
  std::replace(text.begin(), text.end(), ']', ' ');
  std::replace(text.begin(), text.end(), ',', ' ');
  itk::Matrix<double, 3, 3> matrix;
  itk::Vector<double, 3> offset;
  const size_t m = text.find("Matrix = ");
  const size_t o = text.find("Offset = ");
  if (m == std::string::npos || o == std::string::npos)
    return nullptr;
  std::istringstream rows(text.substr(m + 9));
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      rows >> matrix[r][c];
  std::istringstream shift(text.substr(o + 9));
  shift >> offset[0] >> offset[1] >> offset[2];
  if (!rows || !shift)
    return nullptr;
  auto transform = itk::AffineTransform<double, 3>::New();
  transform->SetMatrix(matrix);
  transform->SetOffset(offset);
  return transform;
}

// The moving file resampled onto the fixed file's own grid by the toolkit's
// resampler, through `transform` (fixed file point to moving file point).
inline itk::Image<float, 3>::Pointer ResampledBetweenFiles(const itk::Image<float, 3>* moving,
                                                           const itk::Image<float, 3>* fixed,
                                                           const itk::Transform<double, 3, 3>* transform)
{
  auto resample = itk::ResampleImageFilter<itk::Image<float, 3>, itk::Image<float, 3>>::New();
  resample->SetInput(moving);
  resample->SetTransform(transform);
  resample->SetInterpolator(itk::LinearInterpolateImageFunction<itk::Image<float, 3>, double>::New());
  resample->SetOutputParametersFromImage(fixed);
  resample->SetDefaultPixelValue(0);
  resample->Update();
  return resample->GetOutput();
}

// How far `actual` is from `expected` (one grid): the largest difference of a
// voxel, and how many voxels of `expected` are not 0 (those that saw the
// moving volume, so that a comparison means something).
struct Agreement {
  float worst = 0;
  size_t covered = 0;
};
inline Agreement Compare(const itk::Image<float, 3>* actual, const itk::Image<float, 3>* expected)
{
  Agreement a;
  const size_t n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i) {
    const float e = expected->GetBufferPointer()[i];
    a.covered += e != 0 ? 1 : 0;
    a.worst = std::max(a.worst, std::abs(actual->GetBufferPointer()[i] - e));
  }
  return a;
}

}  // namespace fixtures
