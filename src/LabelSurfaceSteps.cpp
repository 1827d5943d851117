#include "LabelSurfaceSteps.h"

#include "DetachedThread.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkMarchingCubesTriangleCases.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangle.h>
#include <vtkTypeInt64Array.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The corner ids of a surface made of triangles only, three per triangle:
// the cell array's own storage when it holds 64-bit ids, a copy otherwise.
class Triangles {
public:
  explicit Triangles(vtkPolyData* mesh)
  {
    if (mesh == nullptr || mesh->GetPoints() == nullptr)
      return;
    if (mesh->GetNumberOfVerts() > 0 || mesh->GetNumberOfLines() > 0 || mesh->GetNumberOfStrips() > 0)
      return;
    vtkCellArray* polys = mesh->GetPolys();
    if (polys == nullptr)
      return;
    count_ = polys->GetNumberOfCells();
    const vtkIdType points = mesh->GetNumberOfPoints();
    if (polys->GetNumberOfConnectivityIds() != 3 * count_)
      return;
    if (polys->IsStorage64Bit()) {
      const auto* offsets = polys->GetOffsetsArray64()->GetPointer(0);
      for (vtkIdType c = 0; c <= count_; ++c)
        if (offsets[c] != 3 * c)
          return;
      corners_ = polys->GetConnectivityArray64()->GetPointer(0);
    } else {
      const auto* offsets = polys->GetOffsetsArray32()->GetPointer(0);
      for (vtkIdType c = 0; c <= count_; ++c)
        if (offsets[c] != 3 * c)
          return;
      const auto* ids = polys->GetConnectivityArray32()->GetPointer(0);
      copy_.assign(ids, ids + 3 * count_);
      corners_ = copy_.data();
    }
    for (vtkIdType k = 0; k < 3 * count_; k += 3) {
      const vtkIdType a = corners_[k], b = corners_[k + 1], c = corners_[k + 2];
      if (a < 0 || b < 0 || c < 0 || a >= points || b >= points || c >= points || a == b || b == c || a == c) {
        corners_ = nullptr;
        return;
      }
    }
    valid_ = true;
  }

  // A copy would point into the storage of the original; a move takes the
  // storage with it.
  Triangles(const Triangles&) = delete;
  Triangles& operator=(const Triangles&) = delete;
  Triangles(Triangles&&) = default;

  bool Valid() const { return valid_; }
  vtkIdType Count() const { return count_; }
  const vtkTypeInt64* Of(vtkIdType cell) const { return corners_ + 3 * cell; }

private:
  bool valid_ = false;
  vtkIdType count_ = 0;
  const vtkTypeInt64* corners_ = nullptr;
  std::vector<vtkTypeInt64> copy_;
};

// Ids within a surface are held in 32 bits: a surface of more than a few
// hundred million triangles goes to the toolkit's filters instead.
using Index = std::int32_t;
constexpr vtkIdType kMostTriangles = std::numeric_limits<Index>::max() / 6;

// The triangles of each point, in increasing cell order, as the toolkit's cell links list them.
struct PointCells {
  std::vector<Index> first;  // per point, plus one past the end
  std::vector<Index> cells;

  PointCells(const Triangles& triangles, vtkIdType points) : first(static_cast<std::size_t>(points) + 1, 0)
  {
    for (vtkIdType c = 0; c < triangles.Count(); ++c)
      for (int k = 0; k < 3; ++k)
        ++first[static_cast<std::size_t>(triangles.Of(c)[k]) + 1];
    for (std::size_t p = 1; p < first.size(); ++p)
      first[p] += first[p - 1];
    cells.resize(static_cast<std::size_t>(first.back()));
    std::vector<Index> fill(first.begin(), first.end() - 1);
    for (vtkIdType c = 0; c < triangles.Count(); ++c)
      for (int k = 0; k < 3; ++k)
        cells[static_cast<std::size_t>(fill[static_cast<std::size_t>(triangles.Of(c)[k])]++)] = static_cast<Index>(c);
  }
};

template <typename T>
void PointOf(const T* coordinates, vtkIdType id, double p[3])
{
  for (int d = 0; d < 3; ++d)
    p[d] = static_cast<double>(coordinates[3 * id + d]);
}

// Vertex kinds of the smoothing filter.
enum : unsigned char { kSimple = 0, kFixed = 1, kFeatureEdge = 2, kBoundaryEdge = 3 };

// What the filter's analysis does with one edge of one triangle, met in cell
// order: nothing (met from the other triangle already), or note it as a
// plain, feature or border edge at both its points.
enum : unsigned char { kSkipped = 4 };

// Runs work(begin, end) over 0..count in chunks, on up to `threads` threads.
template <typename Work>
void InChunks(vtkIdType count, unsigned threads, Work work)
{
  const vtkIdType chunk = 65536;
  const auto chunks = static_cast<std::size_t>((count + chunk - 1) / chunk);
  ForEachOnThreads(chunks, threads, [&](std::size_t part) {
    const vtkIdType begin = static_cast<vtkIdType>(part) * chunk;
    work(begin, std::min(count, begin + chunk));
  });
}

}  // namespace

// What the smoothing filter's analysis finds from the cells alone, the same
// on every pass over them: the triangles of each point, and per edge of
// every triangle the other triangles that hold both its points. Only the
// feature test of an edge between two triangles looks at the points.
struct SmoothingCells {
  vtkSmartPointer<vtkCellArray> polys;  // keeps the corners below alive
  vtkMTimeType polysTime = 0;
  vtkIdType points = 0;
  Triangles triangles;
  PointCells links;
  // Per edge of every triangle: kSimple, kBoundaryEdge, kFeatureEdge (more
  // than two triangles) or kSkipped, as the analysis marks it whatever the
  // angles; `across` the one other triangle of an edge met first from this
  // one, which the feature test may still mark, else -1.
  std::vector<unsigned char> edges;
  std::vector<Index> across;

  // `valid` the mesh's triangles, as Triangles reads them.
  SmoothingCells(vtkPolyData* mesh, Triangles&& valid, unsigned threads)
      : polys(mesh->GetPolys()), polysTime(polys->GetMTime()), points(mesh->GetNumberOfPoints()),
        triangles(std::move(valid)), links(triangles, points), edges(static_cast<std::size_t>(3 * triangles.Count())),
        across(edges.size(), -1)
  {
    InChunks(triangles.Count(), threads, [&](vtkIdType begin, vtkIdType end) {
      for (vtkIdType cell = begin; cell < end; ++cell) {
        const auto* c = triangles.Of(cell);
        for (int i = 0; i < 3; ++i) {
          const vtkIdType p1 = c[i], p2 = c[(i + 1) % 3];
          int found = 0;
          Index low = std::numeric_limits<Index>::max();
          for (Index k = links.first[static_cast<std::size_t>(p1)]; k < links.first[static_cast<std::size_t>(p1) + 1];
               ++k) {
            const Index other = links.cells[static_cast<std::size_t>(k)];
            if (other == cell)
              continue;
            const auto* o = triangles.Of(other);
            if (o[0] == p2 || o[1] == p2 || o[2] == p2) {
              ++found;
              low = std::min(low, other);
            }
          }
          const auto at = static_cast<std::size_t>(3 * cell + i);
          unsigned char edge = kSimple;
          if (found == 0) {
            edge = kBoundaryEdge;
          } else if (found >= 2) {
            // Marked once, from the first of its triangles; met as a plain edge from the others.
            if (low > cell)
              edge = kFeatureEdge;
          } else if (low > cell) {
            across[at] = low;
          } else {
            edge = kSkipped;
          }
          edges[at] = edge;
        }
      }
    });
  }

  // Whether `mesh` has the cells this was made from, unchanged since.
  bool Fits(vtkPolyData* mesh) const
  {
    return mesh->GetPolys() == polys.GetPointer() && polys->GetMTime() == polysTime &&
           mesh->GetNumberOfPoints() == points;
  }
};

namespace {

template <typename T>
void Smooth(T* coordinates, const T* original, const SmoothingCells& analysis, vtkIdType points,
            const LaplacianSettings& s, unsigned threads)
{
  const Triangles& triangles = analysis.triangles;
  const PointCells& links = analysis.links;
  const double cosFeature = std::cos(vtkMath::RadiansFromDegrees(s.featureAngle));
  const double cosEdge = std::cos(vtkMath::RadiansFromDegrees(s.edgeAngle));
  // The cell normals as the filter takes them, from the points it was given.
  auto normalOf = [&](vtkIdType cell, double n[3]) {
    const auto* c = triangles.Of(cell);
    double a[3], b[3], d[3];
    PointOf(original, c[0], a);
    PointOf(original, c[1], b);
    PointOf(original, c[2], d);
    vtkTriangle::ComputeNormal(a, b, d, n);
  };
  // An edge between two triangles is a feature edge where they bend more
  // than the feature angle, at the points of this pass.
  std::vector<unsigned char> edges = analysis.edges;
  if (s.featureEdgeSmoothing)
    InChunks(triangles.Count(), threads, [&](vtkIdType begin, vtkIdType end) {
      for (vtkIdType cell = begin; cell < end; ++cell) {
        double own[3];
        bool ownKnown = false;
        for (int i = 0; i < 3; ++i) {
          const Index other = analysis.across[static_cast<std::size_t>(3 * cell + i)];
          if (other < 0)
            continue;
          if (!ownKnown) {
            normalOf(cell, own);
            ownKnown = true;
          }
          double n[3];
          normalOf(other, n);
          if (vtkMath::Dot(own, n) <= cosFeature)
            edges[static_cast<std::size_t>(3 * cell + i)] = kFeatureEdge;
        }
      }
    });

  // The analysis notes an edge at its two points in cell order; the notes at
  // one point depend on that point's alone, so each point's list is made by
  // going through its own triangles in cell order. `visit` is told every
  // point added to p's list, after `restart` when the list is begun again.
  std::vector<unsigned char> kind(static_cast<std::size_t>(points), kSimple);
  auto listOf = [&](vtkIdType p, auto restart, auto add) {
    unsigned char k = kSimple;
    for (Index j = links.first[static_cast<std::size_t>(p)]; j < links.first[static_cast<std::size_t>(p) + 1]; ++j) {
      const Index cell = links.cells[static_cast<std::size_t>(j)];
      const auto* c = triangles.Of(cell);
      for (int i = 0; i < 3; ++i) {
        const vtkIdType p1 = c[i], p2 = c[(i + 1) % 3];
        if (p1 != p && p2 != p)
          continue;
        const unsigned char edge = edges[static_cast<std::size_t>(3 * cell + i)];
        if (edge == kSkipped)
          continue;
        const vtkIdType q = p1 == p ? p2 : p1;
        if (edge != kSimple && k == kSimple) {
          restart();
          add(q);
          k = edge;
        } else if ((edge != kSimple && (k == kBoundaryEdge || k == kFeatureEdge)) || (edge == kSimple && k == kSimple)) {
          add(q);
          if (k != kSimple && edge == kBoundaryEdge)
            k = kBoundaryEdge;
        }
      }
    }
    return k;
  };
  // Counted first, then packed: an edge vertex moves along its edges only
  // when it has two that do not bend more than the edge angle.
  std::vector<Index> first(static_cast<std::size_t>(points) + 1, 0);
  InChunks(points, threads, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType p = begin; p < end; ++p) {
      Index count = 0;
      Index ends[2] = {-1, -1};
      unsigned char k = listOf(
          p, [&] { count = 0; },
          [&](vtkIdType q) {
            if (count < 2)
              ends[count] = static_cast<Index>(q);
            ++count;
          });
      if (k == kFeatureEdge || k == kBoundaryEdge) {
        if (!s.boundarySmoothing && k == kBoundaryEdge) {
          k = kFixed;
        } else if (count != 2) {
          k = kFixed;
        } else {
          double x1[3], x2[3], x3[3], l1[3], l2[3];
          PointOf(original, ends[0], x1);
          PointOf(original, p, x2);
          PointOf(original, ends[1], x3);
          for (int d = 0; d < 3; ++d) {
            l1[d] = x2[d] - x1[d];
            l2[d] = x3[d] - x2[d];
          }
          if (vtkMath::Normalize(l1) >= 0.0 && vtkMath::Normalize(l2) >= 0.0 && vtkMath::Dot(l1, l2) < cosEdge)
            k = kFixed;
        }
      }
      kind[static_cast<std::size_t>(p)] = k;
      first[static_cast<std::size_t>(p) + 1] = k == kFixed ? 0 : count;
    }
  });
  for (std::size_t p = 1; p < first.size(); ++p)
    first[p] += first[p - 1];
  std::vector<Index> towards(static_cast<std::size_t>(first.back()));
  InChunks(points, threads, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType p = begin; p < end; ++p) {
      if (kind[static_cast<std::size_t>(p)] == kFixed)
        continue;
      const Index start = first[static_cast<std::size_t>(p)];
      Index at = start;
      listOf(
          p, [&] { at = start; }, [&](vtkIdType q) { towards[static_cast<std::size_t>(at++)] = static_cast<Index>(q); });
    }
  });

  for (int iteration = 0; iteration < s.iterations; ++iteration) {
    bool moved = false;
    for (vtkIdType p = 0; p < points; ++p) {
      const Index begin = first[static_cast<std::size_t>(p)], end = first[static_cast<std::size_t>(p) + 1];
      if (begin == end)
        continue;
      const auto count = static_cast<double>(end - begin);
      double x[3], y[3], delta[3] = {0, 0, 0};
      PointOf(coordinates, p, x);
      for (Index k = begin; k < end; ++k) {
        PointOf(coordinates, towards[static_cast<std::size_t>(k)], y);
        for (int d = 0; d < 3; ++d)
          delta[d] += y[d] - x[d];
      }
      for (int d = 0; d < 3; ++d)
        coordinates[3 * p + d] = static_cast<T>(x[d] + s.relaxation * (delta[d] / count));
      moved = moved || delta[0] != 0 || delta[1] != 0 || delta[2] != 0;
    }
    // Nothing moved: no later pass would move anything either.
    if (!moved)
      break;
  }
}

}  // namespace

std::shared_ptr<const SmoothingCells> AnalyseSmoothingCells(vtkPolyData* mesh, unsigned threads)
{
  if (mesh == nullptr || mesh->GetPolys() == nullptr)
    return nullptr;
  Triangles triangles(mesh);
  if (!triangles.Valid() || triangles.Count() > kMostTriangles || mesh->GetNumberOfPoints() > kMostTriangles)
    return nullptr;
  return std::make_shared<const SmoothingCells>(mesh, std::move(triangles), threads);
}

vtkSmartPointer<vtkPolyData> SmoothTriangles(vtkPolyData* mesh, const LaplacianSettings& s, unsigned threads,
                                             const SmoothingCells* cells)
{
  std::shared_ptr<const SmoothingCells> own;
  if (cells == nullptr || mesh == nullptr || !cells->Fits(mesh)) {
    own = AnalyseSmoothingCells(mesh, threads);
    cells = own.get();
  }
  if (cells == nullptr)
    return nullptr;
  const Triangles& triangles = cells->triangles;
  vtkDataArray* data = mesh->GetPoints()->GetData();
  auto* floats = vtkFloatArray::SafeDownCast(data);
  auto* doubles = vtkDoubleArray::SafeDownCast(data);
  if ((floats == nullptr && doubles == nullptr) || data->GetNumberOfComponents() != 3)
    return nullptr;
  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->ShallowCopy(mesh);
  const vtkIdType n = mesh->GetNumberOfPoints();
  if (n == 0 || triangles.Count() == 0 || s.iterations <= 0 || s.relaxation == 0.0)
    return result;
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataType(data->GetDataType());
  points->DeepCopy(mesh->GetPoints());
  if (floats != nullptr)
    Smooth(vtkFloatArray::SafeDownCast(points->GetData())->GetPointer(0), floats->GetPointer(0), *cells, n, s, threads);
  else
    Smooth(vtkDoubleArray::SafeDownCast(points->GetData())->GetPointer(0), doubles->GetPointer(0), *cells, n, s, threads);
  points->Modified();
  result->SetPoints(points);
  return result;
}

namespace {

template <typename T>
bool AllPointsApart(const T* coordinates, vtkIdType n)
{
  // Open addressing on the exact coordinates; -0 and +0 are one position, as
  // the point merging compares with ==.
  std::size_t size = 1;
  while (size < 2 * static_cast<std::size_t>(n))
    size <<= 1;
  std::vector<vtkIdType> table(size, -1);
  auto key = [&](vtkIdType id) {
    std::uint64_t h = 1469598103934665603ull;
    for (int d = 0; d < 3; ++d) {
      const double c = static_cast<double>(coordinates[3 * id + d]) + 0.0;
      std::uint64_t bits;
      std::memcpy(&bits, &c, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  };
  for (vtkIdType id = 0; id < n; ++id) {
    for (std::size_t slot = key(id) & (size - 1);; slot = (slot + 1) & (size - 1)) {
      const vtkIdType there = table[slot];
      if (there < 0) {
        table[slot] = id;
        break;
      }
      const T* a = coordinates + 3 * there;
      const T* b = coordinates + 3 * id;
      if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
        return false;
    }
  }
  return true;
}

}  // namespace

bool CleanLeavesUnchanged(vtkPolyData* mesh)
{
  const Triangles triangles(mesh);
  if (!triangles.Valid())
    return false;
  const vtkIdType n = mesh->GetNumberOfPoints();
  vtkIdType next = 0;
  for (vtkIdType c = 0; c < triangles.Count(); ++c)
    for (int k = 0; k < 3; ++k) {
      const vtkIdType id = triangles.Of(c)[k];
      if (id == next)
        ++next;
      else if (id > next)
        return false;
    }
  if (next != n)
    return false;
  vtkDataArray* data = mesh->GetPoints()->GetData();
  if (auto* floats = vtkFloatArray::SafeDownCast(data))
    return AllPointsApart(floats->GetPointer(0), n);
  if (auto* doubles = vtkDoubleArray::SafeDownCast(data))
    return AllPointsApart(doubles->GetPointer(0), n);
  return false;
}

namespace {

// The unit normal of the triangle of corners c, in single precision as
// the normals filter keeps it.
void TriangleNormal(const vtkTypeInt64* c, vtkPoints* points, float out[3])
{
  double a[3], b[3], d[3], normal[3];
  points->GetPoint(c[0], a);
  points->GetPoint(c[1], b);
  points->GetPoint(c[2], d);
  vtkTriangle::ComputeNormal(a, b, d, normal);
  for (int e = 0; e < 3; ++e)
    out[e] = static_cast<float>(normal[e]);
}

// Per point the normalised sum of the unit normals of the triangles
// `corners` (three per triangle) gives it, the sums in triangle order; the
// triangles' normals are worked out a block at a time (on up to `threads`
// threads) rather than kept for the whole surface.
vtkSmartPointer<vtkFloatArray> PointNormalsInBlocks(const vtkTypeInt64* corners, vtkIdType triangles,
                                                    vtkPoints* points, unsigned threads)
{
  const vtkIdType n = points->GetNumberOfPoints();
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetName("Normals");
  normals->SetNumberOfComponents(3);
  normals->SetNumberOfTuples(n);
  float* out = normals->GetPointer(0);
  std::fill(out, out + 3 * n, 0.0f);
  const vtkIdType block = 1 << 20;
  std::vector<float> cellNormals(static_cast<std::size_t>(3 * std::min(block, triangles)));
  for (vtkIdType first = 0; first < triangles; first += block) {
    const vtkIdType end = std::min(triangles, first + block);
    InChunks(end - first, threads, [&](vtkIdType begin, vtkIdType stop) {
      for (vtkIdType k = begin; k < stop; ++k)
        TriangleNormal(corners + 3 * (first + k), points, &cellNormals[static_cast<std::size_t>(3 * k)]);
    });
    for (vtkIdType cell = first; cell < end; ++cell)
      for (int k = 0; k < 3; ++k)
        for (int e = 0; e < 3; ++e)
          out[3 * corners[3 * cell + k] + e] += cellNormals[static_cast<std::size_t>(3 * (cell - first) + e)];
  }
  for (vtkIdType p = 0; p < n; ++p) {
    float* v = out + 3 * p;
    const double length = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                    static_cast<double>(v[2]) * v[2]);
    if (length != 0.0)
      for (int e = 0; e < 3; ++e)
        v[e] = static_cast<float>(v[e] / length);
  }
  return normals;
}

}  // namespace

vtkSmartPointer<vtkPolyData> UnsplitTriangleNormals(vtkPolyData* mesh)
{
  const Triangles triangles(mesh);
  if (!triangles.Valid())
    return nullptr;
  const auto normals = PointNormalsInBlocks(triangles.Of(0), triangles.Count(), mesh->GetPoints(), 1);
  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->ShallowCopy(mesh);  // shares the arrays, not the point data object
  result->GetPointData()->SetNormals(normals);
  return result;
}

namespace {

// The cube corners (offsets in x, y, z) and the corner pairs of the twelve
// cube edges, as the marching cubes case table numbers them; every edge runs
// from its lower corner to its upper one.
constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
constexpr int kEdge[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6}, {7, 6}, {4, 7}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};

// One slab's share of the surface, numbered in its own order of first use.
// Its ids are 32-bit like the whole surface's: a slab that would pass the
// whole surface's limit stops and is marked too large, before any id wraps.
struct Slab {
  long firstLayer = 0, endLayer = 0;  // cube layers
  std::vector<float> points;          // three per point
  // The points on the slab's first plane, the one it shares with the slab
  // below, in id order: the point's id and its edge on that plane.
  std::vector<std::pair<Index, long>> bottom;
  std::vector<Index> triangles;
  std::vector<Index> topX, topY;      // ids of the edges on the plane after the last layer
  std::vector<vtkIdType> global;      // per point, its id in the whole surface
  vtkIdType firstOwn = 0;             // global ids from here on are the slab's own points
  bool tooLarge = false;
};

void ExtractSlab(Slab& slab, const unsigned char* voxels, const long dims[3], const std::size_t strides[2],
                 const double origin[3], const double spacing[3], unsigned char label)
{
  const long nx = dims[0], ny = dims[1];
  const std::size_t plane = static_cast<std::size_t>(nx * ny);
  const long row = static_cast<long>(strides[0]), slice = static_cast<long>(strides[1]);
  std::vector<Index> lowX(plane, -1), lowY(plane, -1), highX(plane, -1), highY(plane, -1), up(plane, -1);
  vtkMarchingCubesTriangleCases* cases = vtkMarchingCubesTriangleCases::GetCases();
  auto at = [&](long i, long n, int d) { return origin[d] + static_cast<double>(i + n) * spacing[d]; };
  for (long k = slab.firstLayer; k < slab.endLayer; ++k) {
    if (k > slab.firstLayer) {
      std::swap(lowX, highX);
      std::swap(lowY, highY);
      std::fill(highX.begin(), highX.end(), -1);
      std::fill(highY.begin(), highY.end(), -1);
      std::fill(up.begin(), up.end(), -1);
    }
    const unsigned char* layer = voxels + static_cast<std::size_t>(k) * strides[1];
    for (long j = 0; j + 1 < ny; ++j)
      for (long i = 0; i + 1 < nx; ++i) {
        const unsigned char* v = layer + j * row + i;
        int index = 0;
        for (int c = 0; c < 8; ++c) {
          const long offset = kCorner[c][0] + kCorner[c][1] * row + kCorner[c][2] * slice;
          if (v[offset] == label)
            index |= 1 << c;
        }
        if (index == 0 || index == 255)
          continue;
        const int* edges = cases[index].edges;
        for (; edges[0] > -1; edges += 3) {
          Index ids[3];
          for (int e = 0; e < 3; ++e) {
            const int* corners = kEdge[edges[e]];
            const int* a = kCorner[corners[0]];
            const int* b = kCorner[corners[1]];
            const int axis = a[0] != b[0] ? 0 : a[1] != b[1] ? 1 : 2;
            const long ei = i + a[0], ej = j + a[1];
            const std::size_t cell = static_cast<std::size_t>(ej * nx + ei);
            Index* slot = axis == 2 ? &up[cell] : a[2] == 0 ? (axis == 0 ? &lowX[cell] : &lowY[cell])
                                                            : (axis == 0 ? &highX[cell] : &highY[cell]);
            if (*slot < 0) {
              const auto count = static_cast<vtkIdType>(slab.points.size() / 3);
              if (count >= kMostTriangles) {
                slab.tooLarge = true;
                return;
              }
              *slot = static_cast<Index>(count);
              const long corner[3] = {ei, ej, k + a[2]};
              for (int d = 0; d < 3; ++d) {
                const double x1 = at(corner[d], 0, d);
                const double x = d == axis ? x1 + 0.5 * (at(corner[d], 1, d) - x1) : x1;
                slab.points.push_back(static_cast<float>(x));
              }
              if (axis != 2 && a[2] == 0 && k == slab.firstLayer)
                slab.bottom.emplace_back(*slot, static_cast<long>(axis * plane + cell));
            }
            ids[e] = *slot;
          }
          if (static_cast<vtkIdType>(slab.triangles.size() / 3) >= kMostTriangles) {
            slab.tooLarge = true;
            return;
          }
          slab.triangles.insert(slab.triangles.end(), ids, ids + 3);
        }
      }
  }
  slab.topX = std::move(highX);
  slab.topY = std::move(highY);
}

}  // namespace

vtkSmartPointer<vtkPolyData> DiscreteLabelSurface(const unsigned char* voxels, const long dims[3],
                                                  const double origin[3], const double spacing[3], unsigned char label,
                                                  unsigned threads, const std::size_t* strides)
{
  const std::size_t contiguous[2] = {static_cast<std::size_t>(std::max(0L, dims[0])),
                                     static_cast<std::size_t>(std::max(0L, dims[0]) * std::max(0L, dims[1]))};
  if (strides == nullptr)
    strides = contiguous;
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto labels = vtkSmartPointer<vtkFloatArray>::New();
  surface->SetPoints(points);
  surface->SetPolys(polys);
  surface->GetCellData()->SetScalars(labels);
  if (voxels == nullptr || dims[0] < 2 || dims[1] < 2 || dims[2] < 2)
    return surface;
  const long layers = dims[2] - 1;
  const long count = std::min<long>(layers, std::max(1L, 4L * static_cast<long>(std::max(1u, threads))));
  std::vector<Slab> slabs(static_cast<std::size_t>(count));
  for (long s = 0; s < count; ++s) {
    slabs[static_cast<std::size_t>(s)].firstLayer = layers * s / count;
    slabs[static_cast<std::size_t>(s)].endLayer = layers * (s + 1) / count;
  }
  ForEachOnThreads(slabs.size(), threads,
                   [&](std::size_t s) { ExtractSlab(slabs[s], voxels, dims, strides, origin, spacing, label); });
  // A point on a plane between two slabs is first met in the lower one.
  vtkIdType total = 0, triangles = 0;
  bool tooLarge = false;
  for (std::size_t s = 0; s < slabs.size() && !tooLarge; ++s) {
    Slab& slab = slabs[s];
    tooLarge = slab.tooLarge;
    slab.firstOwn = total;
    slab.global.resize(slab.points.size() / 3);
    auto bottom = slab.bottom.begin();
    for (std::size_t p = 0; p < slab.global.size(); ++p) {
      Index below = -1;
      if (bottom != slab.bottom.end() && static_cast<std::size_t>(bottom->first) == p) {
        const auto edge = static_cast<std::size_t>(bottom->second);
        ++bottom;
        if (s > 0) {
          const std::size_t plane = static_cast<std::size_t>(dims[0] * dims[1]);
          const Slab& lower = slabs[s - 1];
          below = edge < plane ? lower.topX[edge] : lower.topY[edge - plane];
        }
      }
      slab.global[p] = below >= 0 ? slabs[s - 1].global[static_cast<std::size_t>(below)] : total++;
    }
    slab.bottom.clear();
    slab.bottom.shrink_to_fit();
    triangles += static_cast<vtkIdType>(slab.triangles.size() / 3);
  }
  if (tooLarge || total > kMostTriangles || triangles > kMostTriangles) {
    surface->Initialize();
    return nullptr;
  }
  points->SetNumberOfPoints(total);
  float* coordinates = vtkFloatArray::SafeDownCast(points->GetData())->GetPointer(0);
  auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
  auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
  offsets->SetNumberOfValues(triangles + 1);
  connectivity->SetNumberOfValues(3 * triangles);
  std::vector<vtkIdType> firstTriangle(slabs.size() + 1, 0);
  for (std::size_t s = 0; s < slabs.size(); ++s)
    firstTriangle[s + 1] = firstTriangle[s] + static_cast<vtkIdType>(slabs[s].triangles.size() / 3);
  ForEachOnThreads(slabs.size(), threads, [&](std::size_t s) {
    const Slab& slab = slabs[s];
    // A point shared with the slab below is written there.
    for (std::size_t p = 0; p < slab.global.size(); ++p)
      if (slab.global[p] >= slab.firstOwn)
        std::copy(slab.points.begin() + static_cast<std::ptrdiff_t>(3 * p),
                  slab.points.begin() + static_cast<std::ptrdiff_t>(3 * p + 3), coordinates + 3 * slab.global[p]);
    vtkTypeInt64* ids = connectivity->GetPointer(3 * firstTriangle[s]);
    for (std::size_t t = 0; t < slab.triangles.size(); ++t)
      ids[t] = slab.global[static_cast<std::size_t>(slab.triangles[t])];
  });
  for (vtkIdType t = 0; t <= triangles; ++t)
    offsets->SetValue(t, 3 * t);
  polys->SetData(offsets, connectivity);
  labels->SetNumberOfValues(triangles);
  std::fill(labels->GetPointer(0), labels->GetPointer(0) + triangles, static_cast<float>(label));
  points->Modified();
  return surface;
}

namespace {

// The cell array of `mesh` to write corners into: its own (64-bit, three
// corners a triangle) when the caller gives it up, else a copy.
vtkSmartPointer<vtkCellArray> WritableTriangles(vtkPolyData* mesh, const Triangles& triangles, bool ownCells)
{
  vtkCellArray* polys = mesh->GetPolys();
  if (ownCells && polys->IsStorage64Bit())
    return polys;
  const vtkIdType count = triangles.Count();
  auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
  connectivity->SetNumberOfValues(3 * count);
  std::copy(triangles.Of(0), triangles.Of(0) + 3 * count, connectivity->GetPointer(0));
  auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
  offsets->SetNumberOfValues(count + 1);
  for (vtkIdType t = 0; t <= count; ++t)
    offsets->SetValue(t, 3 * t);
  auto copy = vtkSmartPointer<vtkCellArray>::New();
  copy->SetData(offsets, connectivity);
  return copy;
}

// The other triangles along the edge from a to b of `cell`: how many run
// along it the other way (from b to a, as a neighbour on a consistently
// turned surface does), how many the same way, and the last of the former.
struct EdgeMates {
  int against = 0, sameWay = 0;
  vtkIdType last = -1;
};

EdgeMates MatesAlong(const Triangles& triangles, const PointCells& links, vtkIdType cell, vtkIdType a, vtkIdType b)
{
  EdgeMates mates;
  for (Index k = links.first[static_cast<std::size_t>(a)]; k < links.first[static_cast<std::size_t>(a) + 1]; ++k) {
    const Index other = links.cells[static_cast<std::size_t>(k)];
    if (other == cell)
      continue;
    const auto* o = triangles.Of(other);
    for (int j = 0; j < 3; ++j)
      if (o[j] == b) {
        if (o[(j + 1) % 3] == a) {
          ++mates.against;
          mates.last = other;
        } else {
          ++mates.sameWay;
        }
      }
  }
  return mates;
}

// Whether the other triangles along the edges of every triangle agree with
// it: along each edge (a, b) exactly one other triangle (none at a border
// when `borders`), running along it from b to a.
bool TrianglesAgree(const Triangles& triangles, const PointCells& links, bool borders, unsigned threads)
{
  std::atomic<bool> unsure{false};
  InChunks(triangles.Count(), threads, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType cell = begin; cell < end && !unsure; ++cell) {
      const auto* c = triangles.Of(cell);
      for (int i = 0; i < 3; ++i) {
        const EdgeMates mates = MatesAlong(triangles, links, cell, c[i], c[(i + 1) % 3]);
        if (mates.sameWay > 0 || mates.against > 1 || (mates.against == 0 && !borders)) {
          unsure = true;
          break;
        }
      }
    }
  });
  return !unsure;
}

// The other triangle along the edge (p, q) of `cell` when it is the only
// other one and runs along the edge the other way; -1 otherwise (at a
// border, or at a fold where more triangles meet or two run the same way).
vtkIdType Across(const Triangles& triangles, const PointCells& links, vtkIdType cell, vtkIdType p, vtkIdType q)
{
  const auto* c = triangles.Of(cell);
  auto holds = [&](int k) { return c[k] == p || c[k] == q; };
  const int i = holds(0) && holds(1) ? 0 : holds(1) && holds(2) ? 1 : 2;
  const EdgeMates mates = MatesAlong(triangles, links, cell, c[i], c[(i + 1) % 3]);
  return mates.sameWay == 0 && mates.against == 1 ? mates.last : -1;
}

}  // namespace

vtkSmartPointer<vtkPolyData> SplitTriangleNormals(vtkPolyData* mesh, double featureAngle, unsigned threads,
                                                  bool ownCells, bool foldsAsBorders)
{
  const Triangles triangles(mesh);
  if (!triangles.Valid() || triangles.Count() > kMostTriangles || mesh->GetNumberOfPoints() > kMostTriangles)
    return nullptr;
  const vtkIdType n = mesh->GetNumberOfPoints();
  const vtkIdType cellCount = triangles.Count();
  auto links = std::make_unique<PointCells>(triangles, n);
  // A fan number is kept in a byte: a point of more triangles than that goes to the filter.
  for (vtkIdType p = 0; p < n; ++p)
    if (links->first[static_cast<std::size_t>(p) + 1] - links->first[static_cast<std::size_t>(p)] > 255)
      return nullptr;
  if (!foldsAsBorders && !TrianglesAgree(triangles, *links, true, threads))
    return nullptr;
  vtkPoints* points = mesh->GetPoints();
  const double cosAngle = std::cos(vtkMath::RadiansFromDegrees(featureAngle));
  // The triangles' normals are worked out where they are compared, rather
  // than kept for the whole surface.
  auto bendsLess = [&](vtkIdType one, vtkIdType two) {
    float u[3], v[3];
    TriangleNormal(triangles.Of(one), points, u);
    TriangleNormal(triangles.Of(two), points, v);
    double dot = 0;
    for (int e = 0; e < 3; ++e)
      dot += static_cast<double>(u[e]) * static_cast<double>(v[e]);
    return dot > cosAngle;
  };
  // Per point, the fan of each of its triangles (0 for the first fan, found
  // from the point's first triangle): walked from each unvisited triangle
  // both ways round the point while the edges bend less than the angle.
  constexpr unsigned char kNone = 255;
  std::vector<unsigned char> fanOf(links->cells.size(), kNone);  // per entry of the point's triangle list
  std::vector<Index> fans(static_cast<std::size_t>(n), 1);
  InChunks(n, threads, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType p = begin; p < end; ++p) {
      const Index from = links->first[static_cast<std::size_t>(p)], to = links->first[static_cast<std::size_t>(p) + 1];
      if (to - from <= 1)
        continue;
      auto fanAt = [&](vtkIdType cell) -> unsigned char& {
        for (Index k = from; k < to; ++k)
          if (links->cells[static_cast<std::size_t>(k)] == cell)
            return fanOf[static_cast<std::size_t>(k)];
        return fanOf[static_cast<std::size_t>(from)];  // not reached: a neighbour round p holds p
      };
      unsigned char count = 0;
      for (Index j = from; j < to; ++j) {
        if (fanOf[static_cast<std::size_t>(j)] != kNone)
          continue;
        const vtkIdType seed = links->cells[static_cast<std::size_t>(j)];
        fanOf[static_cast<std::size_t>(j)] = count;
        const auto* c = triangles.Of(seed);
        const int spot = c[0] == p ? 0 : c[1] == p ? 1 : 2;
        const vtkIdType sides[2] = {c[(spot + 1) % 3], c[(spot + 2) % 3]};
        for (const vtkIdType side : sides) {
          vtkIdType cell = seed, q = side;
          for (;;) {
            const vtkIdType next = Across(triangles, *links, cell, p, q);
            if (next < 0 || fanAt(next) != kNone || !bendsLess(cell, next))
              break;
            fanAt(next) = count;
            cell = next;
            const auto* t = triangles.Of(cell);
            const int at = t[0] == p ? 0 : t[1] == p ? 1 : 2;
            q = t[(at + 1) % 3] != q ? t[(at + 1) % 3] : t[(at + 2) % 3];
          }
        }
        ++count;
      }
      fans[static_cast<std::size_t>(p)] = count;
    }
  });
  // The copies, in point order, and the triangles given them.
  std::vector<Index> firstCopy(static_cast<std::size_t>(n) + 1, static_cast<Index>(n));
  for (vtkIdType p = 0; p < n; ++p)
    firstCopy[static_cast<std::size_t>(p) + 1] = firstCopy[static_cast<std::size_t>(p)] + fans[static_cast<std::size_t>(p)] - 1;
  std::vector<Index>().swap(fans);
  const vtkIdType total = firstCopy.back();
  const vtkSmartPointer<vtkCellArray> polys = WritableTriangles(mesh, triangles, ownCells);
  vtkTypeInt64* ids = polys->GetConnectivityArray64()->GetPointer(0);
  // Cell by cell, each thread writing its own cells' corners only, read before they are written.
  InChunks(cellCount, threads, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType cell = begin; cell < end; ++cell)
      for (int k = 0; k < 3; ++k) {
        const vtkIdType p = ids[3 * cell + k];
        const auto at = static_cast<std::size_t>(p);
        for (Index j = links->first[at]; j < links->first[at + 1]; ++j)
          if (links->cells[static_cast<std::size_t>(j)] == cell) {
            const unsigned char fan = fanOf[static_cast<std::size_t>(j)];
            if (fan != kNone && fan > 0)
              ids[3 * cell + k] = firstCopy[static_cast<std::size_t>(p)] + fan - 1;
            break;
          }
      }
  });
  polys->Modified();
  links.reset();
  std::vector<unsigned char>().swap(fanOf);

  // Each point and then its copies, with its point data.
  auto newPoints = vtkSmartPointer<vtkPoints>::New();
  newPoints->SetDataType(points->GetDataType());
  newPoints->SetNumberOfPoints(total);
  vtkPointData* from = mesh->GetPointData();
  auto result = vtkSmartPointer<vtkPolyData>::New();
  vtkPointData* into = result->GetPointData();
  into->CopyNormalsOff();
  into->CopyAllocate(from, total);
  for (vtkIdType p = 0; p < n; ++p) {
    double x[3];
    points->GetPoint(p, x);
    newPoints->SetPoint(p, x);
    into->CopyData(from, p, p);
    for (vtkIdType k = firstCopy[static_cast<std::size_t>(p)]; k < firstCopy[static_cast<std::size_t>(p) + 1]; ++k) {
      newPoints->SetPoint(k, x);
      into->CopyData(from, p, k);
    }
  }
  std::vector<Index>().swap(firstCopy);
  result->SetPoints(newPoints);
  result->SetPolys(polys);
  result->GetCellData()->ShallowCopy(mesh->GetCellData());
  into->SetNormals(PointNormalsInBlocks(ids, cellCount, newPoints, threads));
  return result;
}

std::vector<std::int32_t> ClosedPieces(vtkPolyData* mesh, unsigned threads, bool foldsAsBorders)
{
  std::vector<std::int32_t> pieces;
  const Triangles triangles(mesh);
  if (!triangles.Valid() || triangles.Count() > kMostTriangles || mesh->GetNumberOfPoints() > kMostTriangles)
    return pieces;
  const vtkIdType cellCount = triangles.Count();
  const PointCells links(triangles, mesh->GetNumberOfPoints());
  if (!foldsAsBorders && !TrianglesAgree(triangles, links, false, threads))
    return pieces;
  // The triangles joined across their edges, each piece named by its lowest triangle.
  pieces.resize(static_cast<std::size_t>(cellCount));
  for (vtkIdType c = 0; c < cellCount; ++c)
    pieces[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c);
  auto root = [&](std::int32_t c) {
    while (pieces[static_cast<std::size_t>(c)] != c) {
      auto& up = pieces[static_cast<std::size_t>(c)];
      up = pieces[static_cast<std::size_t>(up)];
      c = up;
    }
    return c;
  };
  for (vtkIdType cell = 0; cell < cellCount; ++cell) {
    const auto* c = triangles.Of(cell);
    for (int i = 0; i < 3; ++i) {
      const vtkIdType other = Across(triangles, links, cell, c[i], c[(i + 1) % 3]);
      if (other < 0)
        continue;
      const std::int32_t a = root(static_cast<std::int32_t>(cell)), b = root(static_cast<std::int32_t>(other));
      if (a != b)
        pieces[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  // Every triangle names its root, the lowest triangle of its piece; then,
  // a root being met before the triangles it names, each takes its root's number.
  for (vtkIdType cell = 0; cell < cellCount; ++cell)
    pieces[static_cast<std::size_t>(cell)] = root(static_cast<std::int32_t>(cell));
  std::int32_t count = 0;
  for (vtkIdType cell = 0; cell < cellCount; ++cell) {
    const std::int32_t r = pieces[static_cast<std::size_t>(cell)];
    pieces[static_cast<std::size_t>(cell)] = r == cell ? count++ : pieces[static_cast<std::size_t>(r)];
  }
  return pieces;
}

vtkSmartPointer<vtkPolyData> OutwardTriangleNormals(vtkPolyData* mesh, const std::vector<std::int32_t>& pieces,
                                                    bool ownCells, unsigned threads)
{
  const Triangles triangles(mesh);
  if (!triangles.Valid() || pieces.size() != static_cast<std::size_t>(triangles.Count()))
    return nullptr;
  const vtkIdType cellCount = triangles.Count();
  vtkPoints* points = mesh->GetPoints();
  // Each piece's enclosed volume, by the divergence theorem: below 0 where
  // its triangles face into it.
  const std::int32_t count = pieces.empty() ? 0 : *std::max_element(pieces.begin(), pieces.end()) + 1;
  std::vector<double> volume(static_cast<std::size_t>(count), 0.0);
  for (vtkIdType cell = 0; cell < cellCount; ++cell) {
    const auto* c = triangles.Of(cell);
    double a[3], b[3], d[3];
    points->GetPoint(c[0], a);
    points->GetPoint(c[1], b);
    points->GetPoint(c[2], d);
    volume[static_cast<std::size_t>(pieces[static_cast<std::size_t>(cell)])] +=
        a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) + a[2] * (b[0] * d[1] - b[1] * d[0]);
  }
  const bool turning = std::any_of(volume.begin(), volume.end(), [](double v) { return v < 0; });
  const vtkSmartPointer<vtkCellArray> polys = turning ? WritableTriangles(mesh, triangles, ownCells)
                                                      : vtkSmartPointer<vtkCellArray>(mesh->GetPolys());
  const vtkTypeInt64* corners = triangles.Of(0);
  if (turning) {
    vtkTypeInt64* ids = polys->GetConnectivityArray64()->GetPointer(0);
    for (vtkIdType cell = 0; cell < cellCount; ++cell)
      if (volume[static_cast<std::size_t>(pieces[static_cast<std::size_t>(cell)])] < 0)
        std::swap(ids[3 * cell], ids[3 * cell + 2]);
    polys->Modified();
    corners = ids;
  }
  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->SetPoints(points);
  result->SetPolys(polys);
  result->GetCellData()->ShallowCopy(mesh->GetCellData());
  result->GetPointData()->ShallowCopy(mesh->GetPointData());
  result->GetPointData()->SetNormals(PointNormalsInBlocks(corners, cellCount, points, threads));
  return result;
}
