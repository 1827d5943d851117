/*
 * Sorts a mesh's polygons from far to near along a viewing direction, leaving the mesh itself
 * unchanged. The constructor builds an output mesh that shares the points and computes one centre
 * per polygon. Sort turns the centres into a reordered polygon list, and Show puts that list into
 * the output and remembers its direction, with which the next Sort compares. Follow and
 * FollowDirection do both steps in one call. A mesh should pass Handles first, as the constructor
 * uses its points and polygons unchecked.
 */
#include "DepthOrder.h"

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkProp3D.h>
#include <vtkSMPTools.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Calls `work(offsets, connectivity)` with the raw id arrays of `cells`, in
// whichever width they are stored.
template <typename Work>
void WithIds(vtkCellArray* cells, Work work)
{
  // The two branches pass pointers of different types, so `work` must be a generic callable that
  // compiles for both id widths.
  if (cells->IsStorage64Bit())
    work(cells->GetOffsetsArray64()->GetPointer(0), cells->GetConnectivityArray64()->GetPointer(0));
  else
    work(cells->GetOffsetsArray32()->GetPointer(0), cells->GetConnectivityArray32()->GetPointer(0));
}

// The polygons of `cells` in the order `order`, stored as wide as they are.
template <typename Array, typename Id>
vtkSmartPointer<vtkCellArray> Reordered(const Id* offsets, const Id* ids, const std::vector<std::int32_t>& order)
{
  const auto n = static_cast<vtkIdType>(order.size());
  auto newOffsets = vtkSmartPointer<Array>::New();
  newOffsets->SetNumberOfValues(n + 1);
  Id* o = newOffsets->GetPointer(0);
  o[0] = 0;
  // Each offset builds on the one before, so this loop runs serially. Offsets {0, 3, 7, 10} in the
  // order {2, 0, 1} become {0, 3, 6, 10}.
  for (vtkIdType k = 0; k < n; ++k) {
    const auto c = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
    o[k + 1] = o[k] + (offsets[c + 1] - offsets[c]);
  }
  auto newIds = vtkSmartPointer<Array>::New();
  newIds->SetNumberOfValues(static_cast<vtkIdType>(o[n]));
  Id* out = newIds->GetPointer(0);
  // With the offsets known, each polygon has its own stretch of the output, so the threads write
  // without overlap and need no lock.
  vtkSMPTools::For(0, n, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType k = begin; k < end; ++k) {
      const auto c = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
      std::copy(ids + offsets[c], ids + offsets[c + 1], out + o[k]);
    }
  });
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->SetData(newOffsets, newIds);
  return cells;
}

}  // namespace

bool DepthOrder::Handles(vtkPolyData* mesh)
{
  // The upper limit comes from Sort, which holds polygon numbers as 32-bit integers.
  if (mesh == nullptr || mesh->GetPoints() == nullptr || mesh->GetNumberOfPolys() == 0 ||
      mesh->GetNumberOfPolys() > INT32_MAX)
    return false;
  // The output receives polygons only, so vertices, lines or strips would be missing from it.
  if (mesh->GetNumberOfVerts() != 0 || mesh->GetNumberOfLines() != 0 || mesh->GetNumberOfStrips() != 0)
    return false;
  // Cell arrays are matched to cells by number. Reordering the polygons would attach the values to
  // the wrong ones, so such meshes are refused.
  return mesh->GetCellData() == nullptr || mesh->GetCellData()->GetNumberOfArrays() == 0;
}

DepthOrder::DepthOrder(vtkPolyData* surface)
    : mesh(surface), output(vtkSmartPointer<vtkPolyData>::New()), madeAt(surface->GetMTime())
{
  output->SetPoints(mesh->GetPoints());
  output->GetPointData()->ShallowCopy(mesh->GetPointData());
  // Until the first Show the output holds the mesh's own polygon list, so it can be drawn at once,
  // though unsorted.
  output->SetPolys(mesh->GetPolys());
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType n = polys->GetNumberOfCells();
  // Three floats per polygon in one flat array: the centre of polygon 5 is at 15 to 17. They are
  // computed once, as they do not depend on the view.
  centres.assign(3 * static_cast<std::size_t>(n), 0.0f);
  vtkDataArray* points = mesh->GetPoints()->GetData();
  WithIds(polys, [&](const auto* offsets, const auto* ids) {
    vtkSMPTools::For(0, n, [&](vtkIdType begin, vtkIdType end) {
      for (vtkIdType c = begin; c < end; ++c) {
        double sum[3] = {0, 0, 0};
        const auto first = offsets[c], last = offsets[c + 1];
        for (auto k = first; k < last; ++k)
          for (int d = 0; d < 3; ++d)
            sum[d] += points->GetComponent(static_cast<vtkIdType>(ids[k]), d);
        // A polygon without points gets the centre (0, 0, 0); dividing by its real count would
        // give NaN, which breaks the comparison in the sort.
        const double count = last > first ? static_cast<double>(last - first) : 1.0;
        for (int d = 0; d < 3; ++d)
          centres[3 * static_cast<std::size_t>(c) + static_cast<std::size_t>(d)] = static_cast<float>(sum[d] / count);
      }
    });
  });
}

std::array<double, 3> DepthOrder::DirectionSeenBy(vtkCamera* camera, vtkProp3D* prop)
{
  const double* focal = camera->GetFocalPoint();
  const double* position = camera->GetPosition();
  // Points from the camera into the scene, so a larger depth means farther away. Its length does
  // not matter, since Sort normalises it.
  std::array<double, 3> world{{focal[0] - position[0], focal[1] - position[1], focal[2] - position[2]}};
  if (prop == nullptr)
    return world;
  // A point p of the mesh is drawn at M p + t: its depth along the world
  // direction w is (M^T w) . p and a constant.
  vtkMatrix4x4* m = prop->GetMatrix();
  std::array<double, 3> own{{0, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      own[static_cast<std::size_t>(i)] += m->GetElement(j, i) * world[static_cast<std::size_t>(j)];
  // The indices (j, i) above apply the transpose. For a prop turned by 90 degrees about z, the
  // world direction (1, 0, 0) becomes (0, -1, 0) in the mesh's coordinates. Turning one direction
  // spares transforming every centre.
  return own;
}

bool DepthOrder::Follow(vtkCamera* camera, vtkProp3D* prop)
{
  if (camera == nullptr)
    return false;
  return FollowDirection(DirectionSeenBy(camera, prop));
}

bool DepthOrder::FollowDirection(const std::array<double, 3>& direction)
{
  return Show(Sort(direction));
}

DepthOrder::Sorted DepthOrder::Sort(const std::array<double, 3>& direction) const
{
  // A result without polygons means that there is nothing new to show, either because the
  // direction is unusable or because the present order still fits.
  Sorted result;
  const double length =
      std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  // Written as a negation so that NaN is refused as well. A camera that sits on its focal point
  // gives length 0 and ends here.
  if (!(length > 0) || !std::isfinite(length))
    return result;
  const std::array<double, 3> unit{{direction[0] / length, direction[1] / length, direction[2] / length}};
  // A zoom moves the camera along its direction, which then differs from
  // the one sorted for in its last bits only: the order is the same.
  if (anyOrder && unit[0] * sorted[0] + unit[1] * sorted[1] + unit[2] * sorted[2] > 1 - 1e-12)
    return result;
  const auto n = static_cast<vtkIdType>(centres.size() / 3);
  std::vector<float> depth(static_cast<std::size_t>(n));
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  vtkSMPTools::For(0, n, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType c = begin; c < end; ++c) {
      const float* x = &centres[3 * static_cast<std::size_t>(c)];
      depth[static_cast<std::size_t>(c)] = static_cast<float>(unit[0] * x[0] + unit[1] * x[1] + unit[2] * x[2]);
      order[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c);
    }
  });
  // The farthest first; polygons at one depth keep the mesh's order.
  vtkSMPTools::Sort(order.begin(), order.end(), [&depth](std::int32_t a, std::int32_t b) {
    // The index as second key makes the order repeatable, which a parallel sort does not promise
    // for equal keys. Depths {2, 5, 2} give the order 1, 0, 2.
    const float da = depth[static_cast<std::size_t>(a)], db = depth[static_cast<std::size_t>(b)];
    return da > db || (da == db && a < b);
  });
  vtkCellArray* polys = mesh->GetPolys();
  if (polys->IsStorage64Bit())
    result.polygons = Reordered<vtkTypeInt64Array>(polys->GetOffsetsArray64()->GetPointer(0),
                                                   polys->GetConnectivityArray64()->GetPointer(0), order);
  else
    result.polygons = Reordered<vtkTypeInt32Array>(polys->GetOffsetsArray32()->GetPointer(0),
                                                   polys->GetConnectivityArray32()->GetPointer(0), order);
  // The direction travels with its list, so that Show can record exactly what was sorted for.
  result.unit = unit;
  return result;
}

bool DepthOrder::Show(const Sorted& order)
{
  // An empty result leaves the output and the remembered direction as they were.
  if (!order.polygons)
    return false;
  output->SetPolys(order.polygons);
  sorted = order.unit;
  anyOrder = true;
  return true;
}

// A changed modification time means that the centres may no longer fit the points, so even the
// same mesh object is then not accepted.
bool DepthOrder::Orders(vtkPolyData* surface) const
{
  return surface != nullptr && surface == mesh.GetPointer() && surface->GetMTime() == madeAt;
}
