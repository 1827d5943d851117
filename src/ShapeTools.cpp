/*
 * Measures a polygon mesh and evens it out by moving its points. MeshEdges supplies the edge list
 * for both the edge length regulariser and the text report, while the area regulariser reads its
 * cells through Triangle. Both regularisers compute a mean once and then sweep the mesh in place,
 * so a step sees the points moved by earlier steps and the result depends on the order of edges or
 * cells. They rewrite coordinates and leave the connectivity as it was.
 */
#include "ShapeTools.h"

#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace {

struct Vec {
  float x, y, z;
};

// Narrows to float, so the regularisers work in single precision even on points stored as doubles.
Vec PointOf(vtkPoints* points, vtkIdType id)
{
  double p[3];
  points->GetPoint(id, p);
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

void SetPointOf(vtkPoints* points, vtkIdType id, const Vec& v) { points->SetPoint(id, v.x, v.y, v.z); }

float Length(const Vec& a, const Vec& b)
{
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vec Step(const Vec& from, const Vec& a, const Vec& b, float f)  // from + f (a - b)
{
  return {from.x + f * (a.x - b.x), from.y + f * (a.y - b.y), from.z + f * (a.z - b.z)};
}

// Triangle area from the three side lengths: 3, 4, 5 give s = 6 and the root of 6 * 3 * 2 * 1,
// which is 6. Rounding can push the product of a very flat triangle slightly below zero; the clamp
// makes that 0 instead of NaN.
float Heron(float ab, float bc, float ca)
{
  const float s = (ab + bc + ca) * 0.5f;
  return std::sqrt(std::max(0.0f, s * (s - ab) * (s - bc) * (s - ca)));
}

// Reads the first three point ids of a cell, with `ids` as scratch space. On false, for too few
// points or an id outside the mesh, `corner` may be partly overwritten and must not be used.
bool Triangle(vtkPolyData* mesh, vtkIdType cell, vtkIdList* ids, vtkIdType corner[3])
{
  mesh->GetCellPoints(cell, ids);
  if (ids->GetNumberOfIds() < 3)
    return false;
  const vtkIdType n = mesh->GetNumberOfPoints();
  for (int k = 0; k < 3; ++k) {
    corner[k] = ids->GetId(k);
    if (corner[k] < 0 || corner[k] >= n)
      return false;
  }
  return true;
}

}  // namespace

int NearestVertex(vtkPolyData* mesh, const double* position)
{
  int best = 0;
  double bestDistance = 1e8;
  if (mesh == nullptr)
    return best;
  for (vtkIdType j = 0; j < mesh->GetNumberOfPoints(); ++j) {
    double p[3];
    mesh->GetPoint(j, p);
    const float dx = static_cast<float>(p[0] - position[0]);
    const float dy = static_cast<float>(p[1] - position[1]);
    const float dz = static_cast<float>(p[2] - position[2]);
    const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                                      static_cast<double>(dz) * dz);
    // Strictly less, so the lowest index wins among equally near vertices.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(j);
    }
  }
  return best;
}

std::vector<std::pair<long long, long long>> MeshEdges(vtkPolyData* mesh)
{
  std::vector<std::pair<long long, long long>> edges;
  if (mesh == nullptr)
    return edges;
  std::set<std::pair<long long, long long>> seen;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    const vtkIdType n = ids->GetNumberOfIds();
    if (n < 2)
      continue;
    // A line has one edge; a polygon closes its ring.
    const vtkIdType count = n == 2 ? 1 : n;
    for (vtkIdType k = 0; k < count; ++k) {
      const long long a = ids->GetId(k), b = ids->GetId((k + 1) % n);
      if (a == b)
        continue;
      // The sorted pair makes 5-8 and 8-5 the same edge, while the list keeps the direction of
      // first use. std::minmax returns references, so `a` and `b` have to be named variables that
      // outlive `key`.
      const auto key = std::minmax(a, b);
      if (seen.insert(key).second)
        edges.emplace_back(a, b);
    }
  }
  return edges;
}

void RegularizeEdgeLengths(vtkPolyData* mesh, int iterations, double weight)
{
  if (mesh == nullptr || mesh->GetPoints() == nullptr)
    return;
  vtkPoints* points = mesh->GetPoints();
  const auto edges = MeshEdges(mesh);
  if (edges.empty())
    return;
  float sum = 0.0f;
  for (const auto& e : edges)
    sum += Length(PointOf(points, e.first), PointOf(points, e.second));
  // The target stays fixed for all iterations, although the real mean shifts as points move.
  const float mean = sum / static_cast<float>(edges.size());
  const float w = static_cast<float>(weight);
  for (int k = 0; k < iterations; ++k) {
    for (const auto& e : edges) {
      const Vec p = PointOf(points, e.first), q = PointOf(points, e.second);
      const float l = Length(p, q);
      if (l == 0.0f)
        continue;
      // Each end moves f * l, half of the weighted difference from the mean. With l = 6, mean 4
      // and weight 1, f is 1/6, each end moves 1 inward and the edge becomes 4 long. The zero
      // check above protects this division.
      const float f = 0.5f * w * std::fabs(l - mean) / l;
      if (l > mean) {
        SetPointOf(points, e.first, Step(p, q, p, f));
        SetPointOf(points, e.second, Step(q, p, q, f));
      } else {
        SetPointOf(points, e.first, Step(p, p, q, f));
        SetPointOf(points, e.second, Step(q, q, p, f));
      }
    }
  }
  // SetPoint does not change the modification time, so without these calls VTK filters and mappers
  // would keep showing the old shape.
  points->Modified();
  mesh->Modified();
}

void RegularizeTriangleAreas(vtkPolyData* mesh, int iterations, double weight)
{
  if (mesh == nullptr || mesh->GetPoints() == nullptr || mesh->GetNumberOfCells() == 0)
    return;
  vtkPoints* points = mesh->GetPoints();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  float sum = 0.0f;
  vtkIdType triangles = 0;
  vtkIdType c3[3];
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    if (!Triangle(mesh, c, ids, c3))
      continue;
    const Vec a = PointOf(points, c3[0]), b = PointOf(points, c3[1]), cc = PointOf(points, c3[2]);
    sum += Heron(Length(a, b), Length(b, cc), Length(cc, a));
    ++triangles;
  }
  if (triangles == 0)
    return;
  const float mean = sum / static_cast<float>(mesh->GetNumberOfCells());
  const float w = static_cast<float>(weight);
  for (int k = 0; k < iterations; ++k) {
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
      if (!Triangle(mesh, c, ids, c3))
        continue;
      Vec v[3] = {PointOf(points, c3[0]), PointOf(points, c3[1]), PointOf(points, c3[2])};
      // Edge i runs from corner i to corner (i + 1) % 3; corner (i + 2) % 3 is opposite it.
      const float len[3] = {Length(v[0], v[1]), Length(v[1], v[2]), Length(v[2], v[0])};
      const float t = Heron(len[0], len[1], len[2]);
      if (t == 0.0f)
        continue;
      const bool tooLarge = t > mean;
      // Sliding a corner along an edge keeps the height over that edge, so the area scales with
      // the edge's length, by 1 - f when shrinking and 1 + f when growing. With weight 1 that
      // lands on the mean: for mean 3, an area of 4 gives f = 0.25 and 4 * 0.75 = 3, an area of 2
      // gives f = 0.5 and 2 * 1.5 = 3.
      const float f = tooLarge ? (t - mean) * w / t : (mean - t) * w / t;
      // Stays -1 when no edge is strictly the longest (or shortest), as in an equilateral
      // triangle; such a triangle is skipped in this sweep.
      int edge = -1;
      for (int i = 0; i < 3; ++i) {
        const float a = len[(i + 1) % 3], b = len[(i + 2) % 3];
        if (tooLarge ? (len[i] > a && len[i] > b) : (len[i] < a && len[i] < b))
          edge = i;
      }
      if (edge < 0)
        continue;
      // `x` and `y` are the ends of the chosen edge; `yz` and `zx` are the sides joining them to
      // the opposite corner. For edge 1 these are corners 1 and 2 with sides len[2] and len[0].
      // When both sides are equal, no corner moves.
      const int x = edge, y = (edge + 1) % 3;
      const float yz = len[(edge + 1) % 3], zx = len[(edge + 2) % 3];
      if (tooLarge) {
        // The end of the longest edge whose other edge is the longer one slides toward the other end.
        if (yz > zx)
          SetPointOf(points, c3[y], Step(v[y], v[x], v[y], f));
        else if (zx > yz)
          SetPointOf(points, c3[x], Step(v[x], v[y], v[x], f));
      } else {
        // The end of the shortest edge whose other edge is the shorter one slides away.
        if (zx > yz)
          SetPointOf(points, c3[y], Step(v[y], v[y], v[x], f));
        else if (yz > zx)
          SetPointOf(points, c3[x], Step(v[x], v[x], v[y], f));
      }
    }
  }
  points->Modified();
  mesh->Modified();
}

std::string ShapeInfoText(vtkPolyData* mesh)
{
  std::ostringstream out;
  out << "\n";
  const vtkIdType points = mesh != nullptr ? mesh->GetNumberOfPoints() : 0;
  const vtkIdType cells = mesh != nullptr ? mesh->GetNumberOfCells() : 0;
  // A null mesh gives no edges, so the loop below never dereferences it and the report shows
  // zeros.
  const auto edges = MeshEdges(mesh);
  float sum = 0.0f;
  for (const auto& e : edges)
    sum += Length(PointOf(mesh->GetPoints(), e.first), PointOf(mesh->GetPoints(), e.second));
  out << "number of points = " << points << "\n";
  out << "number of triangles = " << cells << "\n";
  out << "number of edges = " << edges.size() << "\n";
  out << "average edge length = " << (edges.empty() ? 0.0f : sum / static_cast<float>(edges.size())) << "\n";
  return out.str();
}
