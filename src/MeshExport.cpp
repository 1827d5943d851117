#include "MeshExport.h"

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

namespace {

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b)
{
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
double Length(const Vec& a) { return std::sqrt(Dot(a, a)); }

// The share of the work done, for a MeshWorkProgress: the work runs through
// stages that each take a part of the whole, and a stage counts its units
// (triangles, edges, surfaces looked at) as it goes. `progress` hears of it
// once every few thousand units, where a stage's loop may stop.
class WorkShare {
public:
  explicit WorkShare(const MeshWorkProgress& progress) : progress(progress) {}
  // A stage from share `from` to share `to` of the whole, of `units` units.
  void Stage(double from, double to, double units)
  {
    begin = from;
    end = to;
    total = std::max(units, 1.0);
    done = 0;
    Tell();
  }
  void Count(size_t units = 1)
  {
    done += static_cast<double>(units);
    Work(units);
  }
  // Work that the stage's units do not count, which still brings the next tell nearer.
  void Work(size_t units)
  {
    untold += units;
    if (untold >= kUnitsBetweenTells)
      Tell();
  }
  void Tell()
  {
    untold = 0;
    if (progress)
      progress(begin + (end - begin) * std::min(1.0, done / total));
  }

private:
  static constexpr size_t kUnitsBetweenTells = size_t(1) << 15;
  const MeshWorkProgress& progress;
  double begin = 0, end = 0, total = 1, done = 0;
  size_t untold = 0;
};

struct UnionFind {
  std::vector<size_t> parent;
  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t(0)); }
  size_t Find(size_t x)
  {
    while (parent[x] != x)
      x = parent[x] = parent[parent[x]];
    return x;
  }
  void Join(size_t a, size_t b) { parent[Find(a)] = Find(b); }
};

std::uint64_t EdgeKey(vtkIdType a, vtkIdType b)
{
  const auto lo = static_cast<std::uint64_t>(std::min(a, b)), hi = static_cast<std::uint64_t>(std::max(a, b));
  return (hi << 32) | lo;
}

// Corner of triangle `t` that is vertex `v` (0..2).
int CornerOf(const std::vector<std::array<vtkIdType, 3>>& tris, size_t t, vtkIdType v)
{
  for (int c = 0; c < 3; ++c)
    if (tris[t][c] == v)
      return c;
  return -1;
}

// True when triangle t runs from a to b along one of its edges.
bool Runs(const std::array<vtkIdType, 3>& t, vtkIdType a, vtkIdType b)
{
  for (int c = 0; c < 3; ++c)
    if (t[c] == a && t[(c + 1) % 3] == b)
      return true;
  return false;
}

// The half-edges of triangles (corner c of triangle t runs to corner c + 1),
// sorted by edge: each run of equal keys holds the triangles at one edge.
struct HalfEdge {
  std::uint64_t key;
  size_t corner;  // t * 3 + c
};

// The sort is a stage of `share` from `from` to `to`: runs of a million
// half-edges are sorted one by one and then merged in pairs, so that the
// stage is told of between runs and merges (a sort of the tens of millions of
// half-edges of a large mesh at once takes seconds).
std::vector<HalfEdge> SortedHalfEdges(const std::vector<std::array<vtkIdType, 3>>& tris, WorkShare& share,
                                      double from, double to)
{
  constexpr size_t kRun = size_t(1) << 20;
  const size_t n = tris.size() * 3;
  size_t levels = 0;
  for (size_t width = kRun; width < n; width *= 2)
    ++levels;
  // The half-edges made, the runs sorted and each level of merges.
  share.Stage(from, to, static_cast<double>(n * (levels + 2)));
  std::vector<HalfEdge> half;
  half.reserve(n);
  for (size_t t = 0; t < tris.size(); ++t) {
    share.Count(3);
    for (size_t c = 0; c < 3; ++c)
      half.push_back({EdgeKey(tris[t][c], tris[t][(c + 1) % 3]), t * 3 + c});
  }
  const auto before = [](const HalfEdge& a, const HalfEdge& b) {
    return a.key < b.key || (a.key == b.key && a.corner < b.corner);
  };
  for (size_t low = 0; low < n; low += kRun) {
    const size_t high = std::min(n, low + kRun);
    std::sort(half.begin() + static_cast<std::ptrdiff_t>(low), half.begin() + static_cast<std::ptrdiff_t>(high),
              before);
    share.Count(high - low);
  }
  for (size_t width = kRun; width < n; width *= 2)
    for (size_t low = 0; low < n; low += 2 * width) {
      const size_t middle = std::min(n, low + width), high = std::min(n, low + 2 * width);
      std::inplace_merge(half.begin() + static_cast<std::ptrdiff_t>(low),
                         half.begin() + static_cast<std::ptrdiff_t>(middle),
                         half.begin() + static_cast<std::ptrdiff_t>(high), before);
      share.Count(high - low);
    }
  return half;
}

// Calls `f(key, first, count)` for each edge's run of half-edges.
template <typename F>
void ForEachEdge(const std::vector<HalfEdge>& half, F f)
{
  for (size_t i = 0; i < half.size();) {
    size_t j = i + 1;
    while (j < half.size() && half[j].key == half[i].key)
      ++j;
    f(half[i].key, &half[i], j - i);
    i = j;
  }
}

// Which side of the line through a and b (in the y-z plane) the point p lies
// on, for a p moved by an infinitesimal step e along y and e*e along z, so
// that no point lies on any line: +1 or -1, the same for every triangle that
// has the edge, and 0 only for an edge of no length. The ends are taken in
// one order whatever the triangle's winding, so the sum is computed alike.
int SideOfEdge(const Vec& a, const Vec& b, const Vec& p)
{
  const bool swapped = b[1] < a[1] || (b[1] == a[1] && b[2] < a[2]);
  const Vec& lo = swapped ? b : a;
  const Vec& hi = swapped ? a : b;
  const double side = (hi[1] - lo[1]) * (p[2] - lo[2]) - (hi[2] - lo[2]) * (p[1] - lo[1]);
  int sign = side > 0 ? 1 : side < 0 ? -1 : 0;
  if (sign == 0)
    sign = hi[2] != lo[2] ? (hi[2] > lo[2] ? -1 : 1) : (hi[1] > lo[1] ? 1 : hi[1] < lo[1] ? -1 : 0);
  return swapped ? -sign : sign;
}

// Whether the ray from p along +x passes through the triangle abc.
bool RayCrosses(const Vec& a, const Vec& b, const Vec& c, const Vec& p)
{
  const int ab = SideOfEdge(a, b, p), bc = SideOfEdge(b, c, p), ca = SideOfEdge(c, a, p);
  // Seen along x a triangle of no area is crossed by no ray.
  if (ab == 0 || bc == 0 || ca == 0 || ab != bc || bc != ca)
    return false;
  // Where the ray meets the triangle's plane.
  const Vec normal = Cross(Sub(b, a), Sub(c, a));
  if (normal[0] == 0)
    return false;
  const double x = a[0] - (normal[1] * (p[1] - a[1]) + normal[2] * (p[2] - a[2])) / normal[0];
  return x > p[0];
}

}  // namespace

vtkSmartPointer<vtkPolyData> OrientedManifoldSurface(vtkPolyData* mesh, MeshRepair* repair,
                                                     const MeshWorkProgress& progress)
{
  WorkShare share(progress);
  MeshRepair local;
  MeshRepair& r = repair != nullptr ? *repair : local;
  auto out = vtkSmartPointer<vtkPolyData>::New();
  if (mesh == nullptr || mesh->GetNumberOfPoints() == 0)
    return out;
  share.Stage(0.0, 0.04, 1);
  // A mesh of triangles alone is read as it is (its cells in the same order,
  // vertices and lines before them, as the filter would give them without
  // those); any other is cut into triangles first.
  vtkPolyData* in = mesh;
  vtkSmartPointer<vtkTriangleFilter> triangles;
  if (mesh->GetNumberOfStrips() > 0 || mesh->GetPolys() == nullptr || mesh->GetPolys()->IsHomogeneous() != 3) {
    triangles = vtkSmartPointer<vtkTriangleFilter>::New();
    triangles->SetInputData(mesh);
    triangles->PassVertsOff();
    triangles->PassLinesOff();
    triangles->Update();
    in = triangles->GetOutput();
  }
  vtkPoints* points = in->GetPoints();
  if (points == nullptr)
    return out;

  // Triangles with three distinct corners; the cells they came from.
  std::vector<std::array<vtkIdType, 3>> tris;
  std::vector<vtkIdType> sourceCell;
  {
    vtkCellArray* polys = in->GetPolys();
    vtkIdType cell = in->GetNumberOfVerts() + in->GetNumberOfLines();
    share.Stage(0.04, 0.06, static_cast<double>(polys->GetNumberOfCells()));
    // An iterator of its own: the mesh's own traversal place is not moved.
    auto cells = vtk::TakeSmartPointer(polys->NewIterator());
    for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell()) {
      share.Count();
      vtkIdType corners = 0;
      const vtkIdType* id = nullptr;
      cells->GetCurrentCell(corners, id);
      if (corners == 3) {
        const vtkIdType a = id[0], b = id[1], c = id[2];
        if (a != b && b != c && a != c) {
          tris.push_back({{a, b, c}});
          sourceCell.push_back(cell);
        }
      }
      ++cell;
    }
  }
  const size_t m = tris.size();
  auto position = [&](vtkIdType id) {
    Vec p;
    points->GetPoint(id, p.data());
    return p;
  };

  // The triangles at each edge.
  std::vector<HalfEdge> half = SortedHalfEdges(tris, share, 0.06, 0.16);

  // Corners joined across ordinary edges first: a sheet's triangles at an
  // edge where several sheets meet are then already joined around its ends.
  UnionFind corners(m * 3);
  auto joinAt = [&](size_t t1, size_t t2, vtkIdType a, vtkIdType b) {
    corners.Join(t1 * 3 + CornerOf(tris, t1, a), t2 * 3 + CornerOf(tris, t2, a));
    corners.Join(t1 * 3 + CornerOf(tris, t1, b), t2 * 3 + CornerOf(tris, t2, b));
  };
  share.Stage(0.16, 0.2, static_cast<double>(half.size()));
  ForEachEdge(half, [&](std::uint64_t key, const HalfEdge* at, size_t count) {
    share.Count(count);
    if (count == 2) {
      const vtkIdType a = static_cast<vtkIdType>(key & 0xffffffffu), b = static_cast<vtkIdType>(key >> 32);
      joinAt(at[0].corner / 3, at[1].corner / 3, a, b);
    }
  });
  // Where more than two meet: pair those of one sheet, then the rest by their order around the edge.
  share.Stage(0.2, 0.24, static_cast<double>(half.size()));
  ForEachEdge(half, [&](std::uint64_t key, const HalfEdge* run, size_t count) {
    share.Count(count);
    if (count <= 2)
      return;
    std::vector<size_t> at;
    for (size_t i = 0; i < count; ++i)
      at.push_back(run[i].corner / 3);
    ++r.splitEdges;
    const vtkIdType a = static_cast<vtkIdType>(key & 0xffffffffu), b = static_cast<vtkIdType>(key >> 32);
    const Vec pa = position(a), axisRaw = Sub(position(b), pa);
    const double axisLength = Length(axisRaw);
    Vec axis = axisRaw;
    if (axisLength > 0)
      for (double& v : axis)
        v /= axisLength;
    std::vector<std::pair<double, size_t>> around;
    Vec reference{}, side{};
    for (size_t t : at) {
      vtkIdType w = tris[t][0];
      for (vtkIdType id : tris[t])
        if (id != a && id != b)
          w = id;
      Vec q = Sub(position(w), pa);
      const double along = Dot(q, axis);
      for (unsigned d = 0; d < 3; ++d)
        q[d] -= along * axis[d];
      if (around.empty()) {
        reference = q;
        side = Cross(axis, reference);
      }
      around.emplace_back(std::atan2(Dot(q, side), Dot(q, reference)), t);
    }
    std::sort(around.begin(), around.end());
    std::vector<bool> paired(around.size(), false);
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < around.size(); ++i)
      for (size_t j = i + 1; j < around.size() && !paired[i]; ++j) {
        const size_t ti = around[i].second, tj = around[j].second;
        if (paired[j])
          continue;
        const bool sameSheet = corners.Find(ti * 3 + CornerOf(tris, ti, a)) ==
                                   corners.Find(tj * 3 + CornerOf(tris, tj, a)) &&
                               corners.Find(ti * 3 + CornerOf(tris, ti, b)) ==
                                   corners.Find(tj * 3 + CornerOf(tris, tj, b));
        if (sameSheet) {
          paired[i] = paired[j] = true;
          pairs.emplace_back(ti, tj);
        }
      }
    std::vector<size_t> rest;
    for (size_t i = 0; i < around.size(); ++i)
      if (!paired[i])
        rest.push_back(around[i].second);
    // Neighbours around the edge whose windings run against each other, as two sides of one sheet do.
    const size_t n = rest.size();
    size_t start = 0;
    if (n >= 2 && Runs(tris[rest[0]], a, b) == Runs(tris[rest[1]], a, b))
      start = 1;
    for (size_t i = 0; i + 1 < n; i += 2)
      pairs.emplace_back(rest[(start + i) % n], rest[(start + i + 1) % n]);
    for (const auto& [t1, t2] : pairs)
      joinAt(t1, t2, a, b);
  });
  half = {};

  // One output point per group of joined corners.
  std::vector<vtkIdType> newId(m * 3, -1);
  std::unordered_map<size_t, vtkIdType> ofRoot;
  auto newPoints = vtkSmartPointer<vtkPoints>::New();
  newPoints->SetDataType(points->GetDataType());
  vtkPointData* inPoints = in->GetPointData();
  vtkPointData* outPoints = out->GetPointData();
  outPoints->CopyAllocate(inPoints, static_cast<vtkIdType>(m));
  share.Stage(0.24, 0.32, static_cast<double>(m * 4));
  for (size_t w = 0; w < m * 3; ++w) {
    share.Count();
    const size_t root = corners.Find(w);
    auto found = ofRoot.find(root);
    if (found == ofRoot.end()) {
      const vtkIdType source = tris[w / 3][w % 3];
      const vtkIdType id = newPoints->InsertNextPoint(points->GetPoint(source));
      outPoints->CopyData(inPoints, source, id);
      found = ofRoot.emplace(root, id).first;
    }
    newId[w] = found->second;
  }
  std::vector<std::array<vtkIdType, 3>> faces(m);
  for (size_t t = 0; t < m; ++t) {
    share.Count();
    faces[t] = {{newId[t * 3], newId[t * 3 + 1], newId[t * 3 + 2]}};
  }

  // Consistent winding over each connected surface: the triangles across
  // each corner's edge (one at a seam; none at a border; several where
  // sheets could not be told apart, kept aside).
  std::vector<std::int64_t> across(m * 3, -1);
  std::unordered_map<size_t, std::vector<size_t>> many;
  {
    const std::vector<HalfEdge> faceHalf = SortedHalfEdges(faces, share, 0.32, 0.42);
    share.Stage(0.42, 0.46, static_cast<double>(faceHalf.size()));
    ForEachEdge(faceHalf, [&](std::uint64_t, const HalfEdge* run, size_t count) {
      share.Count(count);
      if (count == 2) {
        across[run[0].corner] = static_cast<std::int64_t>(run[1].corner / 3);
        across[run[1].corner] = static_cast<std::int64_t>(run[0].corner / 3);
      } else if (count > 2) {
        for (size_t i = 0; i < count; ++i) {
          across[run[i].corner] = -2;
          for (size_t j = 0; j < count; ++j)
            if (j != i)
              many[run[i].corner].push_back(run[j].corner / 3);
        }
      }
    });
  }
  // The corner of face t's unturned winding where its edge between u and v starts.
  const std::vector<std::array<vtkIdType, 3>> unturned = faces;
  auto CornerIndex = [&](size_t t, vtkIdType u, vtkIdType v) {
    for (int c = 0; c < 3; ++c) {
      const vtkIdType p = unturned[t][c], q = unturned[t][(c + 1) % 3];
      if ((p == u && q == v) || (p == v && q == u))
        return c;
    }
    return 0;
  };
  std::vector<int> surface(m, -1);
  std::vector<bool> flipped(m, false);
  std::vector<bool> open;
  int surfaces = 0;
  share.Stage(0.46, 0.54, static_cast<double>(m));
  for (size_t seed = 0; seed < m; ++seed) {
    if (surface[seed] >= 0)
      continue;
    const int s = surfaces++;
    open.push_back(false);
    std::vector<size_t> stack{seed};
    surface[seed] = s;
    while (!stack.empty()) {
      const size_t t = stack.back();
      stack.pop_back();
      share.Count();
      for (int c = 0; c < 3; ++c) {
        const vtkIdType u = faces[t][c], v = faces[t][(c + 1) % 3];
        // `across` is indexed by the corner the edge starts at before any turn of t.
        const size_t corner = t * 3 + static_cast<size_t>(CornerIndex(t, u, v));
        std::vector<size_t> at;
        if (across[corner] >= 0)
          at.push_back(static_cast<size_t>(across[corner]));
        else if (across[corner] == -2)
          at = many[corner];
        else
          open[s] = true;
        for (size_t n : at) {
          if (n == t || surface[n] >= 0)
            continue;
          surface[n] = s;
          // The neighbour runs v to u along the shared edge when both are wound alike.
          if (Runs(faces[n], u, v)) {
            std::swap(faces[n][1], faces[n][2]);
            flipped[n] = !flipped[n];
          }
          stack.push_back(n);
        }
      }
    }
  }
  r.surfaces += static_cast<size_t>(surfaces);

  // Each closed surface outward of what it encloses...
  auto at = [&](vtkIdType id) {
    Vec p;
    newPoints->GetPoint(id, p.data());
    return p;
  };
  std::vector<double> volume(static_cast<size_t>(surfaces), 0.0);
  std::vector<std::array<double, 6>> box(static_cast<size_t>(surfaces),
                                         {{1e300, -1e300, 1e300, -1e300, 1e300, -1e300}});
  std::vector<size_t> firstFace(static_cast<size_t>(surfaces), m);
  share.Stage(0.54, 0.58, static_cast<double>(m));
  for (size_t t = 0; t < m; ++t) {
    share.Count();
    const size_t s = static_cast<size_t>(surface[t]);
    volume[s] += Dot(at(faces[t][0]), Cross(at(faces[t][1]), at(faces[t][2]))) / 6.0;
    firstFace[s] = std::min(firstFace[s], t);
    for (vtkIdType id : faces[t]) {
      const Vec p = at(id);
      for (unsigned d = 0; d < 3; ++d) {
        box[s][2 * d] = std::min(box[s][2 * d], p[d]);
        box[s][2 * d + 1] = std::max(box[s][2 * d + 1], p[d]);
      }
    }
  }
  std::vector<bool> turn(static_cast<size_t>(surfaces), false);
  for (size_t s = 0; s < static_cast<size_t>(surfaces); ++s)
    turn[s] = !open[s] && volume[s] < 0;
  // ...then turned inward where it lies inside an odd number of other closed
  // surfaces: it is the wall of a cavity (or of an island in one). A point of
  // the surface is inside another closed surface when a ray from it along x
  // crosses that surface an odd number of times. A bone's many pieces lie in
  // the box of its cortex, of millions of triangles: each surface's
  // triangles are put in cells of a grid across x once, and a ray looks
  // only at the triangles of its cell.
  const auto S = static_cast<size_t>(surfaces);
  std::vector<std::vector<size_t>> facesOf(S);
  for (size_t t = 0; t < m; ++t)
    facesOf[static_cast<size_t>(surface[t])].push_back(t);
  std::vector<Vec> probe(S, Vec{});
  for (size_t s = 0; s < S; ++s) {
    if (open[s])
      continue;
    for (vtkIdType id : faces[firstFace[s]]) {
      const Vec p = at(id);
      for (unsigned d = 0; d < 3; ++d)
        probe[s][d] += p[d] / 3;
    }
  }
  // The surfaces whose probe lies in each closed surface's box.
  std::vector<std::vector<size_t>> probesIn(S);
  {
    std::vector<size_t> closed;
    for (size_t o = 0; o < S; ++o)
      if (!open[o])
        closed.push_back(o);
    // The probes in increasing y meet the boxes that span their height: a box
    // joins once its low y is below the probe's and leaves once its high y is
    // not above it, so that each probe looks only at the boxes across it
    // (a bone's thousands of small pieces are each across few others).
    std::vector<size_t> byLow = closed, byProbe = closed;
    std::sort(byLow.begin(), byLow.end(), [&](size_t a, size_t b) { return box[a][2] < box[b][2]; });
    std::sort(byProbe.begin(), byProbe.end(), [&](size_t a, size_t b) { return probe[a][1] < probe[b][1]; });
    share.Stage(0.58, 0.62, static_cast<double>(closed.size()));
    std::vector<size_t> spanning;
    size_t next = 0;
    for (size_t s : byProbe) {
      share.Count();
      const double y = probe[s][1];
      while (next < byLow.size() && box[byLow[next]][2] < y)
        spanning.push_back(byLow[next++]);
      for (size_t i = 0; i < spanning.size();) {
        const size_t o = spanning[i];
        if (!(box[o][3] > y)) {
          spanning[i] = spanning.back();
          spanning.pop_back();
          continue;
        }
        share.Work(1);
        bool inside = o != s;
        for (unsigned d = 0; d < 3 && inside; ++d)
          inside = probe[s][d] > box[o][2 * d] && probe[s][d] < box[o][2 * d + 1];
        if (inside)
          probesIn[o].push_back(s);
        ++i;
      }
    }
  }
  std::vector<int> depth(S, 0);
  // The stage's units: each triangle of a surface that holds probes, put in
  // the grid in two passes, and a few for each probe's ray.
  constexpr size_t kUnitsPerRay = 8;
  {
    double units = 0;
    for (size_t o = 0; o < S; ++o)
      if (!probesIn[o].empty())
        units += 2.0 * static_cast<double>(facesOf[o].size()) +
                 static_cast<double>(kUnitsPerRay * probesIn[o].size());
    share.Stage(0.62, 0.96, units);
  }
  for (size_t o = 0; o < S; ++o) {
    if (probesIn[o].empty())
      continue;
    const std::vector<size_t>& of = facesOf[o];
    const double y0 = box[o][2], z0 = box[o][4];
    const auto cells = static_cast<size_t>(std::clamp(std::sqrt(static_cast<double>(of.size()) / 4), 1.0, 1024.0));
    const double cy = std::max((box[o][3] - y0) / static_cast<double>(cells), 1e-300);
    const double cz = std::max((box[o][5] - z0) / static_cast<double>(cells), 1e-300);
    const auto cellOf = [&](double v, double from, double step) {
      return std::min(cells - 1, static_cast<size_t>(std::max(0.0, (v - from) / step)));
    };
    // Each triangle in every cell its y-z box touches (bucketed by counting first).
    std::vector<size_t> start(cells * cells + 1, 0), ids;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<size_t> fill(start.begin(), start.end() - 1);
      for (size_t t : of) {
        share.Count();
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (vtkIdType id : faces[t]) {
          const Vec p = at(id);
          for (int d = 0; d < 2; ++d) {
            lo[d] = std::min(lo[d], p[1 + d]);
            hi[d] = std::max(hi[d], p[1 + d]);
          }
        }
        for (size_t j = cellOf(lo[0], y0, cy); j <= cellOf(hi[0], y0, cy); ++j)
          for (size_t k = cellOf(lo[1], z0, cz); k <= cellOf(hi[1], z0, cz); ++k) {
            if (pass == 0)
              ++start[j * cells + k + 1];
            else
              ids[fill[j * cells + k]++] = t;
          }
      }
      if (pass == 0) {
        std::partial_sum(start.begin(), start.end(), start.begin());
        ids.resize(start.back());
      }
    }
    for (size_t s : probesIn[o]) {
      const Vec& p = probe[s];
      const size_t cell = cellOf(p[1], y0, cy) * cells + cellOf(p[2], z0, cz);
      size_t crossings = 0;
      share.Count(kUnitsPerRay);
      share.Work(start[cell + 1] - start[cell]);
      for (size_t i = start[cell]; i < start[cell + 1]; ++i) {
        const auto& f = faces[ids[i]];
        crossings += RayCrosses(at(f[0]), at(f[1]), at(f[2]), p) ? 1 : 0;
      }
      depth[s] += static_cast<int>(crossings % 2);
    }
  }
  for (size_t s = 0; s < S; ++s)
    if (depth[s] % 2 == 1)
      turn[s] = !turn[s];
  for (size_t s = 0; s < static_cast<size_t>(surfaces); ++s)
    r.openSurfaces += open[s] ? 1 : 0;

  auto polys = vtkSmartPointer<vtkCellArray>::New();
  vtkCellData* inCells = in->GetCellData();
  vtkCellData* outCells = out->GetCellData();
  outCells->CopyAllocate(inCells, static_cast<vtkIdType>(m));
  share.Stage(0.96, 1.0, static_cast<double>(m));
  for (size_t t = 0; t < m; ++t) {
    share.Count();
    auto face = faces[t];
    if (turn[static_cast<size_t>(surface[t])]) {
      std::swap(face[1], face[2]);
      flipped[t] = !flipped[t];
    }
    r.flippedTriangles += flipped[t] ? 1 : 0;
    const vtkIdType id = polys->InsertNextCell(3, face.data());
    outCells->CopyData(inCells, sourceCell[t], id);
  }
  out->SetPoints(newPoints);
  out->SetPolys(polys);
  share.Tell();
  // Normals of the old winding would contradict the new one; the writers make their own.
  outPoints->SetNormals(nullptr);
  outCells->SetNormals(nullptr);
  return out;
}

std::vector<int> MeshLabels(vtkPolyData* mesh)
{
  std::set<int> labels;
  vtkDataArray* array = mesh != nullptr ? mesh->GetCellData()->GetArray(kMeshLabelArray) : nullptr;
  if (array == nullptr)
    return {};
  for (vtkIdType i = 0; i < array->GetNumberOfTuples(); ++i)
    labels.insert(static_cast<int>(array->GetTuple1(i)));
  return {labels.begin(), labels.end()};
}

namespace {

// The cells `cells` of `mesh` (polygons, counted from its first polygon), sharing its points.
vtkSmartPointer<vtkPolyData> CellsOfLabel(vtkPolyData* mesh, const std::vector<vtkIdType>& cells)
{
  auto part = vtkSmartPointer<vtkPolyData>::New();
  part->SetPoints(mesh->GetPoints());
  part->GetPointData()->ShallowCopy(mesh->GetPointData());
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  vtkCellData* outCells = part->GetCellData();
  outCells->CopyAllocate(mesh->GetCellData(), static_cast<vtkIdType>(cells.size()));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* all = mesh->GetPolys();
  for (vtkIdType polygon : cells) {
    all->GetCellAtId(polygon, ids);
    const vtkIdType id = polys->InsertNextCell(ids);
    outCells->CopyData(mesh->GetCellData(), polygon, id);
  }
  part->SetPolys(polys);
  return part;
}

// Only the points the triangles use, so that a label's file holds no stray vertex.
vtkSmartPointer<vtkPolyData> UsedPointsOnly(vtkPolyData* mesh)
{
  const vtkIdType n = mesh->GetNumberOfPoints();
  std::vector<vtkIdType> map(static_cast<size_t>(n), -1);
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->GetPointData()->CopyAllocate(mesh->GetPointData());
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* cells = mesh->GetPolys();
  cells->InitTraversal();
  while (cells->GetNextCell(ids)) {
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
      vtkIdType& to = map[static_cast<size_t>(ids->GetId(k))];
      if (to < 0) {
        to = points->InsertNextPoint(mesh->GetPoint(ids->GetId(k)));
        out->GetPointData()->CopyData(mesh->GetPointData(), ids->GetId(k), to);
      }
      ids->SetId(k, to);
    }
    polys->InsertNextCell(ids);
  }
  out->SetPoints(points);
  out->SetPolys(polys);
  out->GetCellData()->ShallowCopy(mesh->GetCellData());
  return out;
}

}  // namespace

vtkSmartPointer<vtkPolyData> OrientedLabelSurfaces(vtkPolyData* mesh, MeshRepair* repair,
                                                   const MeshWorkProgress& progress)
{
  vtkDataArray* labels = mesh != nullptr ? mesh->GetCellData()->GetArray(kMeshLabelArray) : nullptr;
  if (labels == nullptr || mesh->GetNumberOfVerts() + mesh->GetNumberOfLines() + mesh->GetNumberOfStrips() > 0 ||
      labels->GetNumberOfTuples() != mesh->GetNumberOfCells())
    return OrientedManifoldSurface(mesh, repair, progress);
  // One pass sorts the polygons by label.
  std::map<int, std::vector<vtkIdType>> cellsOf;
  const vtkIdType polygons = mesh->GetNumberOfPolys();
  for (vtkIdType c = 0; c < polygons; ++c)
    cellsOf[static_cast<int>(labels->GetTuple1(c))].push_back(c);
  if (cellsOf.size() <= 1)
    return OrientedManifoldSurface(mesh, repair, progress);
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  std::vector<vtkSmartPointer<vtkPolyData>> parts;
  // Each label takes the share of the work that its polygons are of all.
  double before = 0;
  for (const auto& [label, cells] : cellsOf) {
    const double from = before / static_cast<double>(polygons);
    before += static_cast<double>(cells.size());
    const double to = before / static_cast<double>(polygons);
    MeshWorkProgress partProgress;
    if (progress)
      partProgress = [&progress, from, to](double done) { progress(from + (to - from) * done); };
    parts.push_back(UsedPointsOnly(OrientedManifoldSurface(CellsOfLabel(mesh, cells), repair, partProgress)));
    append->AddInputData(parts.back());
  }
  append->Update();
  vtkSmartPointer<vtkPolyData> joined = append->GetOutput();
  return joined;
}

bool LabelCellsBySlot(vtkPolyData* joined, const std::vector<vtkPolyData*>& slots)
{
  if (joined == nullptr)
    return false;
  vtkIdType total = 0;
  for (vtkPolyData* slot : slots)
    if (slot != nullptr && slot->GetNumberOfPoints() > 0 && slot->GetNumberOfCells() > 0)
      total += slot->GetNumberOfCells();
  if (total != joined->GetNumberOfCells() || total == 0)
    return false;
  auto labels = vtkSmartPointer<vtkIntArray>::New();
  labels->SetName(kMeshLabelArray);
  labels->SetNumberOfTuples(total);
  vtkIdType cell = 0;
  for (size_t k = 0; k < slots.size(); ++k) {
    vtkPolyData* slot = slots[k];
    if (slot == nullptr || slot->GetNumberOfPoints() == 0 || slot->GetNumberOfCells() == 0)
      continue;
    for (vtkIdType i = 0; i < slot->GetNumberOfCells(); ++i)
      labels->SetValue(cell++, static_cast<int>(k));
  }
  joined->GetCellData()->AddArray(labels);
  return true;
}

double SignedVolume(vtkPolyData* mesh)
{
  if (mesh == nullptr || mesh->GetPolys() == nullptr)
    return 0;
  double volume = 0;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* polys = mesh->GetPolys();
  polys->InitTraversal();
  while (polys->GetNextCell(ids)) {
    Vec p0;
    mesh->GetPoint(ids->GetId(0), p0.data());
    for (vtkIdType k = 1; k + 1 < ids->GetNumberOfIds(); ++k) {
      Vec p1, p2;
      mesh->GetPoint(ids->GetId(k), p1.data());
      mesh->GetPoint(ids->GetId(k + 1), p2.data());
      volume += Dot(p0, Cross(p1, p2)) / 6.0;
    }
  }
  return volume;
}

std::string LabelMeshFileName(const std::string& path, int label)
{
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : "";
  return stem + "_label" + std::to_string(label) + extension;
}

std::string MeshNameAsTyped(const std::string& path)
{
  // The writers know the formats by their lower-case extensions.
  static const char* const formats[] = {".ply", ".vtp", ".stl", ".obj", ".wrl"};
  auto isFormat = [&](const std::string& e) {
    return std::find(std::begin(formats), std::end(formats), e) != std::end(formats);
  };
  const auto slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto last = path.rfind('.');
  if (last == std::string::npos || last <= nameStart)
    return path;
  const auto before = path.rfind('.', last - 1);
  if (before == std::string::npos || before <= nameStart)
    return path;
  const std::string typed = path.substr(before, last - before), added = path.substr(last);
  if (isFormat(typed) && isFormat(added) && typed != added)
    return path.substr(0, last);
  return path;
}
