#include "ImageInfoText.h"

#include "MeasureThreads.h"

#include <itkMinimumMaximumImageFilter.h>

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <vector>

namespace {

bool IsDigit(char c)
{
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Fixed notation with six decimals, independent of any locale the program sets.
std::ostringstream FixedStream()
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(6);
  return out;
}

// A float in at most seven significant digits, whatever the locale; -0 reads 0.
std::string FloatText(float value)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(7);
  out << value + 0.0f;
  return out.str();
}

// Size, spacing, physical size, origin and direction of a grid; `direction`
// row after row.
void WriteGeometry(std::ostream& out, const std::array<size_t, 3>& size, const std::array<double, 3>& spacing,
                   const std::array<double, 3>& origin, const std::array<std::array<double, 3>, 3>& d)
{
  out << "Pixels/Voxels: [" << size[0] << ", " << size[1] << ", " << size[2] << "]\n";
  out << "Spacing: [" << spacing[0] << ", " << spacing[1] << ", " << spacing[2] << "]\n";
  out << "Size: [" << static_cast<double>(size[0]) * spacing[0] << ", " << static_cast<double>(size[1]) * spacing[1]
      << ", " << static_cast<double>(size[2]) * spacing[2] << "]\n";
  out << "Origin: [" << origin[0] << ", " << origin[1] << ", " << origin[2] << "]\n";
  // The matrix row after row, as matrices are written: row r holds the
  // physical axis r of each image axis's direction, so that the columns are
  // read down, as the brackets suggest.
  out << "Direction: [[" << d[0][0] << ", " << d[0][1] << ", " << d[0][2] << "], [" << d[1][0] << ", " << d[1][1]
      << ", " << d[1][2] << "], [" << d[2][0] << ", " << d[2][1] << ", " << d[2][2] << "]]\n";
}

// The geometry of the file the volume was read from while the volume still
// lies on that file's corrected grid (the page then tells what the file
// says, not what the display made of it); else the volume's own.
void WriteGeometry(std::ostream& out, const itk::ImageBase<3>* image, const SourceGrid& grid)
{
  std::array<size_t, 3> size{};
  std::array<double, 3> spacing{}, origin{};
  std::array<std::array<double, 3>, 3> direction{};
  if (OnCorrectedGrid<3>(image, grid)) {
    const unsigned n = grid.dimension;
    for (unsigned r = 0; r < 3; ++r) {
      size[r] = grid.size[r];
      spacing[r] = grid.spacing[r];
      origin[r] = grid.origin[r];
      for (unsigned c = 0; c < 3; ++c)
        direction[r][c] = grid.direction[r * n + c];
    }
  } else {
    const auto region = image->GetLargestPossibleRegion().GetSize();
    for (unsigned r = 0; r < 3; ++r) {
      size[r] = region[r];
      spacing[r] = image->GetSpacing()[r];
      origin[r] = image->GetOrigin()[r];
      for (unsigned c = 0; c < 3; ++c)
        direction[r][c] = image->GetDirection()[r][c];
    }
  }
  WriteGeometry(out, size, spacing, origin, direction);
}

// The last line, without a line end: the series' fourth size, or 1 without a series.
template <class SeriesT>
void WriteTimepoints(std::ostream& out, const SeriesT* series)
{
  out << "Timepoints: ";
  if (series != nullptr)
    out << series->GetLargestPossibleRegion().GetSize()[3];
  else
    out << 1;
}

// Smallest and largest value of an image; false when it has no voxels.
template <class ImageT>
bool ValueRange(const ImageT* image, float& minimum, float& maximum)
{
  if (image->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    return false;
  auto calculator = itk::MinimumMaximumImageFilter<ImageT>::New();
  calculator->SetInput(image);
  calculator->Update();
  minimum = calculator->GetMinimum();
  maximum = calculator->GetMaximum();
  // Only not-a-number voxels: nothing was counted.
  return minimum <= maximum;
}

}  // namespace

std::string trim_trailing_zeros(const std::string& text)
{
  std::string result;
  result.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (!IsDigit(text[i]) && text[i] != '.') {
      result += text[i++];
      continue;
    }
    size_t j = i;
    while (j < n && IsDigit(text[j]))
      ++j;
    if (j >= n || text[j] != '.') {
      result.append(text, i, j - i);
      i = j;
      continue;
    }
    size_t k = j + 1;
    while (k < n && IsDigit(text[k]))
      ++k;
    // text[i, j) whole digits, text[j] the point, text[j + 1, k) the fraction.
    size_t end = k;
    while (end > j + 1 && text[end - 1] == '0')
      --end;
    if (end == k) {
      result.append(text, i, k - i);  // no trailing zero
    } else if (end > j + 1) {
      result.append(text, i, end - i);  // "2.500000" -> "2.5"
    } else if (j > i) {
      result.append(text, i, j - i);  // "2.000000" -> "2"
    } else {
      result.append(text, i, k - i);  // ".000" has nothing before the point to keep
    }
    i = k;
  }
  return result;
}

std::string GreyImageInfoText(const itk::Image<float, 3>* volume, const itk::Image<float, 4>* series,
                              const SourceGrid& grid, const std::array<float, 2>* volumeRange)
{
  if (volume == nullptr)
    return std::string();
  std::ostringstream out = FixedStream();
  WriteGeometry(out, volume, grid);

  // A volume without voxels (nothing loaded yet) reads [0, 0]; one whose
  // pixel data cannot be read gets no range line rather than a made-up one.
  float minimum = 0.0f, maximum = 0.0f;
  bool readable = true;
  try {
    if (series != nullptr) {
      if (!ValueRange(series, minimum, maximum))
        minimum = maximum = 0.0f;
    } else if (volumeRange != nullptr) {
      minimum = (*volumeRange)[0];
      maximum = (*volumeRange)[1];
    } else if (!ValueRange(volume, minimum, maximum)) {
      minimum = maximum = 0.0f;
    }
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
    readable = false;
  }
  // The values as they are, a float's seven digits, not rounded outward:
  // a dose grid of 0.795 to 1.254 Gy is not one of 0 to 2.
  if (readable)
    out << "Value range: [" << FloatText(minimum) << ", " << FloatText(maximum) << "]\n";

  WriteTimepoints(out, series);
  return trim_trailing_zeros(out.str());
}

std::string ColourImageInfoText(const itk::Image<itk::RGBPixel<unsigned char>, 3>* volume,
                                const itk::Image<itk::RGBPixel<unsigned char>, 4>* series, const SourceGrid& grid)
{
  if (volume == nullptr)
    return std::string();
  std::ostringstream out = FixedStream();
  WriteGeometry(out, volume, grid);
  WriteTimepoints(out, series);
  return trim_trailing_zeros(out.str());
}

namespace {

// Flags the points that a cell array's cells use; the connectivity is read
// as stored, without building the mesh's cell links.
void MarkUsedPoints(vtkCellArray* cells, std::vector<char>& used)
{
  if (cells == nullptr)
    return;
  const auto mark = [&used](auto* ids) {
    if (ids == nullptr)
      return;
    const auto* id = ids->GetPointer(0);
    const vtkIdType count = ids->GetNumberOfValues();
    for (vtkIdType k = 0; k < count; ++k)
      if (id[k] >= 0 && static_cast<size_t>(id[k]) < used.size())
        used[static_cast<size_t>(id[k])] = 1;
  };
  if (cells->IsStorage64Bit())
    mark(cells->GetConnectivityArray64());
  else
    mark(cells->GetConnectivityArray32());
}

// The bits of a coordinate, with -0 taken as 0 so that the two compare equal.
inline std::uint32_t Bits(float value)
{
  value += 0.0f;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline std::uint64_t Bits(double value)
{
  value += 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The number of distinct positions among the used points of `xyz` (three
// values per point). The positions are shared out by a hash of their bits
// into as many parts as there are threads, so that equal ones fall in the
// same part, and each part is sorted and counted on its own: a large mesh's
// millions of points take a fraction of a second.
template <typename Real, typename Key>
vtkIdType DistinctPositions(const Real* xyz, const std::vector<char>& used)
{
  using Place = std::array<Key, 3>;
  const auto place = [xyz](size_t p) { return Place{Bits(xyz[3 * p]), Bits(xyz[3 * p + 1]), Bits(xyz[3 * p + 2])}; };
  const auto part = [](const Place& k, size_t parts) {
    std::uint64_t h = 1469598103934665603ull;
    for (const Key v : k)
      h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
    return static_cast<size_t>((h ^ (h >> 29)) % parts);
  };
  const size_t parts = used.size() < 100000 ? 1 : measurethreads::ThreadsFor(8);
  std::atomic<size_t> nextPart{0};
  std::atomic<vtkIdType> distinct{0};
  measurethreads::RunShared(static_cast<unsigned>(parts), [&] {
    for (size_t mine; (mine = nextPart++) < parts;) {
      std::vector<Place> keys;
      for (size_t p = 0; p < used.size(); ++p)
        if (used[p] != 0) {
          const Place k = place(p);
          if (parts == 1 || part(k, parts) == mine)
            keys.push_back(k);
        }
      std::sort(keys.begin(), keys.end());
      distinct += static_cast<vtkIdType>(std::unique(keys.begin(), keys.end()) - keys.begin());
    }
  });
  return distinct;
}

}  // namespace

vtkIdType CountMeshVertices(vtkPolyData* mesh)
{
  if (mesh == nullptr || mesh->GetPoints() == nullptr)
    return 0;
  std::vector<char> used(static_cast<size_t>(mesh->GetNumberOfPoints()), 0);
  for (vtkCellArray* cells : {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()})
    MarkUsedPoints(cells, used);
  vtkDataArray* data = mesh->GetPoints()->GetData();
  if (auto* floats = vtkFloatArray::FastDownCast(data))
    return DistinctPositions<float, std::uint32_t>(floats->GetPointer(0), used);
  if (auto* doubles = vtkDoubleArray::FastDownCast(data))
    return DistinctPositions<double, std::uint64_t>(doubles->GetPointer(0), used);
  // Any other type, through doubles (which hold every value of it exactly
  // enough to tell positions apart as the mesh stores them).
  std::vector<double> xyz(3 * used.size());
  for (size_t p = 0; p < used.size(); ++p)
    mesh->GetPoints()->GetPoint(static_cast<vtkIdType>(p), &xyz[3 * p]);
  return DistinctPositions<double, std::uint64_t>(xyz.data(), used);
}

std::string MeshInfoText(vtkPolyData* mesh)
{
  if (mesh == nullptr || mesh->GetNumberOfPoints() < 1 || mesh->GetNumberOfCells() < 1)
    return std::string();
  return MeshInfoText(mesh, CountMeshVertices(mesh));
}

std::string MeshInfoText(vtkPolyData* mesh, vtkIdType vertexCount)
{
  if (mesh == nullptr || mesh->GetNumberOfPoints() < 1 || mesh->GetNumberOfCells() < 1)
    return std::string();
  vtkCellArray* polygons = mesh->GetPolys();
  const int vertices = static_cast<int>(vertexCount);
  const int triangles = polygons != nullptr ? static_cast<int>(polygons->GetNumberOfCells()) : 0;
  std::ostringstream out = FixedStream();
  out << "Number of vertices: " << vertices << "\n"
      << "Number of triangles: " << triangles << "\n";
  return trim_trailing_zeros(out.str());
}
