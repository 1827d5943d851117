#include "MaskContours.h"

#include <vtkCellArray.h>
#include <vtkImageData.h>
#include <vtkMarchingSquares.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

constexpr double kLevel = 0.5;

double SignedArea(const ContourRing& ring)
{
  double twice = 0.0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    twice += ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1];
  return 0.5 * twice;
}

// The padded slice: one background pixel around the mask's slice.
class PaddedSlice {
public:
  PaddedSlice(const itk::Image<unsigned char, 3>* mask, unsigned slice)
  {
    const auto size = mask->GetBufferedRegion().GetSize();
    nx = static_cast<int>(size[0]) + 2;
    ny = static_cast<int>(size[1]) + 2;
    const std::size_t k = size[2] <= 1 ? 0 : std::min<std::size_t>(slice, size[2] - 1);
    pixels.assign(static_cast<std::size_t>(nx) * ny, 0);
    const unsigned char* source = mask->GetBufferPointer() + k * size[0] * size[1];
    for (std::size_t j = 0; j < size[1]; ++j)
      std::memcpy(&pixels[(j + 1) * nx + 1], source + j * size[0], size[0]);
  }

  double At(int i, int j) const
  {
    if (i < 0 || j < 0 || i >= nx || j >= ny)
      return 0.0;
    return pixels[static_cast<std::size_t>(j) * nx + i];
  }

  // The contour point on the grid edge near (x, y), recomputed in double
  // precision from the two pixel values the edge joins.
  ContourPoint Exact(double x, double y) const
  {
    const double rx = std::round(x), ry = std::round(y);
    if (std::abs(x - rx) <= std::abs(y - ry)) {
      const int i = static_cast<int>(rx), j = static_cast<int>(std::floor(y));
      return {rx, j + Fraction(At(i, j), At(i, j + 1), y - j)};
    }
    const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(ry);
    return {i + Fraction(At(i, j), At(i + 1, j), x - i), ry};
  }

  int nx = 0, ny = 0;
  std::vector<unsigned char> pixels;

private:
  static double Fraction(double a, double b, double fallback)
  {
    return (a < kLevel) != (b < kLevel) ? (kLevel - a) / (b - a) : fallback;
  }
};

void AppendNumber(std::string& text, double value)
{
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

void AppendRing(std::string& text, const ContourRing& ring)
{
  text += '[';
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (i > 0)
      text += ',';
    text += '[';
    AppendNumber(text, ring[i][0]);
    text += ", ";
    AppendNumber(text, ring[i][1]);
    text += ']';
  }
  text += ']';
}

// The closed outlines of the slice, in mask indices plus the offset, each
// closed by repeating its first point.
std::vector<ContourRing> TraceRings(const itk::Image<unsigned char, 3>* mask, unsigned slice, double offsetX,
                                    double offsetY)
{
  const PaddedSlice padded(mask, slice);

  vtkNew<vtkImageData> picture;
  picture->SetDimensions(padded.nx, padded.ny, 1);
  picture->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
  std::memcpy(picture->GetScalarPointer(), padded.pixels.data(), padded.pixels.size());
  vtkNew<vtkMarchingSquares> squares;
  squares->SetInputData(picture);
  squares->SetImageRange(0, padded.nx - 1, 0, padded.ny - 1, 0, 0);
  squares->SetValue(0, kLevel);
  squares->Update();
  vtkPolyData* lines = squares->GetOutput();
  const vtkIdType pointCount = lines->GetNumberOfPoints();
  if (pointCount == 0)
    return {};

  // Every point of a closed outline joins exactly two segments.
  std::vector<std::array<vtkIdType, 2>> neighbours(static_cast<std::size_t>(pointCount), {-1, -1});
  auto link = [&](vtkIdType from, vtkIdType to) {
    auto& slots = neighbours[static_cast<std::size_t>(from)];
    if (slots[0] < 0)
      slots[0] = to;
    else if (slots[1] < 0 && slots[0] != to)
      slots[1] = to;
  };
  vtkCellArray* cells = lines->GetLines();
  vtkNew<vtkIdList> ids;
  for (cells->InitTraversal(); cells->GetNextCell(ids);)
    for (vtkIdType n = 0; n + 1 < ids->GetNumberOfIds(); ++n)
      if (ids->GetId(n) != ids->GetId(n + 1)) {
        link(ids->GetId(n), ids->GetId(n + 1));
        link(ids->GetId(n + 1), ids->GetId(n));
      }

  std::vector<ContourRing> rings;
  std::vector<char> visited(static_cast<std::size_t>(pointCount), 0);
  for (vtkIdType start = 0; start < pointCount; ++start) {
    if (visited[start] || neighbours[start][1] < 0)
      continue;
    std::vector<vtkIdType> walk{start};
    visited[start] = 1;
    vtkIdType previous = start, current = neighbours[start][0];
    while (current >= 0 && current != start && !visited[current]) {
      visited[current] = 1;
      walk.push_back(current);
      const auto& next = neighbours[current];
      const vtkIdType following = next[0] == previous ? next[1] : next[0];
      previous = current;
      current = following;
    }
    if (current != start || walk.size() < 3)
      continue;  // not a closed outline
    ContourRing ring;
    ring.reserve(walk.size() + 1);
    for (vtkIdType id : walk) {
      double p[3];
      lines->GetPoint(id, p);
      const ContourPoint exact = padded.Exact(p[0], p[1]);
      ring.push_back({exact[0] - 1.0 + offsetX, exact[1] - 1.0 + offsetY});
    }
    ring.push_back(ring.front());
    rings.push_back(std::move(ring));
  }
  return rings;
}

}  // namespace

RingNesting NestRings(const std::vector<ContourRing>& rings)
{
  // A ring inside an even number of others is an outer ring; inside an odd
  // number, it is a hole of the innermost ring around it. Whether a ring lies
  // inside another is the parity of the other's edges that a ray from one of
  // its points to the right crosses. Rings of one slice never cross each
  // other, so one point decides. Edges are filed by the pixel rows they span
  // (a traced edge spans at most two) in one flat table of (ring, edge start)
  // pairs, so each ray meets only the edges of its own row; a stamp per ring
  // says whether the ray has met that ring yet, so a row of k rings costs k
  // per ray rather than k squared.
  const std::size_t n = rings.size();
  RingNesting nesting;
  std::vector<double>& areas = nesting.areas;
  areas.resize(n);
  double minY = std::numeric_limits<double>::max(), maxY = std::numeric_limits<double>::lowest();
  for (std::size_t r = 0; r < n; ++r) {
    areas[r] = SignedArea(rings[r]);
    for (const ContourPoint& p : rings[r]) {
      minY = std::min(minY, p[1]);
      maxY = std::max(maxY, p[1]);
    }
  }
  struct EdgeRef {
    std::uint32_t ring, start;  // the edge from rings[ring][start] to the next point
  };
  const double firstRow = std::floor(minY);
  const std::size_t rowCount = n == 0 ? 0 : static_cast<std::size_t>(std::floor(maxY) - firstRow) + 1;
  auto rowOf = [&](double y) { return static_cast<std::size_t>(std::floor(y) - firstRow); };
  std::vector<std::size_t> rowStart(rowCount + 1, 0);
  auto forEachFiling = [&](auto&& file) {
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t i = 0; i + 1 < rings[r].size(); ++i) {
        const ContourPoint& a = rings[r][i];
        const ContourPoint& b = rings[r][i + 1];
        if (a[1] == b[1])
          continue;  // a ray along a row never crosses a level edge
        for (std::size_t row = rowOf(std::min(a[1], b[1])); row <= rowOf(std::max(a[1], b[1])); ++row)
          file(row, r, i);
      }
  };
  forEachFiling([&](std::size_t row, std::size_t, std::size_t) { ++rowStart[row + 1]; });
  for (std::size_t row = 0; row < rowCount; ++row)
    rowStart[row + 1] += rowStart[row];
  std::vector<EdgeRef> edges(rowStart[rowCount]);
  {
    std::vector<std::size_t> fill(rowStart.begin(), rowStart.end() - 1);
    forEachFiling([&](std::size_t row, std::size_t r, std::size_t i) {
      edges[fill[row]++] = {static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i)};
    });
  }
  std::vector<int>& depth = nesting.depth;
  std::vector<std::ptrdiff_t>& parent = nesting.parent;
  depth.assign(n, 0);
  parent.assign(n, -1);
  std::vector<char> crossedOddly(n, 0);
  // metBy[s] == r + 1: the ray of ring r has met ring s and listed it.
  std::vector<std::size_t> metBy(n, 0);
  std::vector<std::size_t> touched;
  for (std::size_t r = 0; r < n; ++r) {
    const ContourPoint& p = rings[r].front();
    touched.clear();
    const std::size_t row = rowOf(p[1]);
    for (std::size_t k = rowStart[row]; k < rowStart[row + 1]; ++k) {
      const std::size_t s = edges[k].ring;
      const ContourPoint& a = rings[s][edges[k].start];
      const ContourPoint& b = rings[s][edges[k].start + 1];
      if (s == r || (a[1] > p[1]) == (b[1] > p[1]) || p[0] >= (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
        continue;
      if (metBy[s] != r + 1) {
        metBy[s] = r + 1;
        touched.push_back(s);
      }
      crossedOddly[s] ^= 1;
    }
    for (std::size_t s : touched) {
      if (!crossedOddly[s])
        continue;
      crossedOddly[s] = 0;
      ++depth[r];
      if (parent[r] < 0 || std::abs(areas[s]) < std::abs(areas[parent[r]]))
        parent[r] = static_cast<std::ptrdiff_t>(s);
    }
  }

  return nesting;
}

namespace {

// Even-depth rings become outer rings (counter-clockwise), odd-depth ones the
// holes (clockwise) of the ring around them.
void AssemblePolygons(std::vector<ContourRing>& rings, const RingNesting& nesting, MaskContours& result)
{
  const std::size_t n = rings.size();
  const std::vector<double>& areas = nesting.areas;
  const std::vector<int>& depth = nesting.depth;
  const std::vector<std::ptrdiff_t>& parent = nesting.parent;
  std::vector<std::ptrdiff_t> polygonOf(n, -1);
  for (std::size_t r = 0; r < n; ++r) {
    if (depth[r] % 2 != 0)
      continue;
    if (areas[r] < 0)
      std::reverse(rings[r].begin(), rings[r].end());
    polygonOf[r] = static_cast<std::ptrdiff_t>(result.polygons.size());
    result.polygons.push_back({std::move(rings[r]), {}});
  }
  for (std::size_t r = 0; r < n; ++r) {
    if (depth[r] % 2 == 0)
      continue;
    if (areas[r] > 0)
      std::reverse(rings[r].begin(), rings[r].end());
    result.polygons[polygonOf[parent[r]]].holes.push_back(std::move(rings[r]));
  }
}

}  // namespace

MaskContours TraceMaskContours(const itk::Image<unsigned char, 3>* mask, unsigned slice, double offsetX,
                               double offsetY)
{
  MaskContours result;
  if (mask == nullptr || mask->GetBufferPointer() == nullptr || mask->GetBufferedRegion().GetNumberOfPixels() == 0)
    return result;
  std::vector<ContourRing> rings = TraceRings(mask, slice, offsetX, offsetY);
  result.outlineCount = rings.size();
  const RingNesting nesting = NestRings(rings);
  AssemblePolygons(rings, nesting, result);
  return result;
}

std::string GeoJsonText(const MaskContours& contours)
{
  std::string text = "{\"type\":\"FeatureCollection\",\"features\":[";
  for (std::size_t p = 0; p < contours.polygons.size(); ++p) {
    if (p > 0)
      text += ',';
    text += "{\"type\":\"Feature\",\"properties\":null,\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[";
    AppendRing(text, contours.polygons[p].outer);
    for (const ContourRing& hole : contours.polygons[p].holes) {
      text += ',';
      AppendRing(text, hole);
    }
    text += "]}}";
  }
  text += "]}";
  return text;
}

bool WriteGeoJson(const std::string& path, const MaskContours& contours, std::string& error)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "Unable to open file for writing.";
    return false;
  }
  const std::string text = GeoJsonText(contours);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    error = "Writing the file failed; it is incomplete.";
    return false;
  }
  return true;
}
