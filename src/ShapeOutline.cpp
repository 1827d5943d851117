/*
 * Cuts a surface mesh with an axis-aligned plane in two stages. CellsAcrossPlane picks the
 * polygons that touch the plane, scanning them in parallel, then copies them on the calling thread
 * into a small mesh with renumbered points. CutShapeOutline feeds that mesh through a VTK pipeline
 * of cutter, stripper and shift, so the filters see just the polygons that matter, unless the mesh
 * had to be passed on whole.
 */
#include "ShapeOutline.h"

#include "DetachedThread.h"
#include "MeasureThreads.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCutter.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStripper.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <cstddef>
#include <vector>

vtkSmartPointer<vtkPolyData> CellsAcrossPlane(vtkPolyData* mesh, int axis, double position)
{
  if (mesh == nullptr)
    return vtkSmartPointer<vtkPolyData>::New();
  vtkPoints* points = mesh->GetPoints();
  vtkCellArray* polys = mesh->GetPolys();
  // VTK numbers the cells of a vtkPolyData vertices first, then lines, polygons and strips. With
  // polygons alone, an index into `polys` is also the index into the cell data, which the copying
  // below relies on. What is returned here is the caller's own object, not a copy.
  if (mesh->GetNumberOfVerts() > 0 || mesh->GetNumberOfLines() > 0 || mesh->GetNumberOfStrips() > 0 ||
      points == nullptr || polys == nullptr || axis < 0 || axis > 2)
    return mesh;
  vtkDataArray* coordinates = points->GetData();
  const vtkIdType cells = polys->GetNumberOfCells();
  // The cells across, chunk by chunk on the cores: a large label's surface
  // has millions, of which a slice crosses a few thousand.
  const vtkIdType chunk = 1 << 16;
  // Rounds up: 70000 cells give 2 chunks, the second covering 65536 to 69999, and no cells give
  // none.
  const auto chunks = static_cast<std::size_t>((cells + chunk - 1) / chunk);
  // Each chunk appends to its own list, so the threads need no lock, and joining the lists by
  // chunk number restores the mesh's order however the threads finish.
  std::vector<std::vector<vtkIdType>> across(chunks);
  ForEachOnThreads(chunks, measurethreads::ThreadsFor(8), [&](std::size_t c) {
    const vtkIdType from = static_cast<vtkIdType>(c) * chunk, to = std::min(cells, from + chunk);
    // A cell array is read by one traversal per thread.
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType cell = from; cell < to; ++cell) {
      polys->GetCellAtId(cell, ids);
      bool below = false, above = false;
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
        const double x = coordinates->GetComponent(ids->GetId(k), axis);
        // Both tests include equality, so a polygon that only touches the plane is kept: for
        // position 5, corners at 4, 5, 5 set both flags, while 4, 4.5, 4.9 set only `below`.
        below = below || x <= position;
        above = above || x >= position;
      }
      if (below && above)
        across[c].push_back(cell);
    }
  });
  auto subset = vtkSmartPointer<vtkPolyData>::New();
  auto kept = vtkSmartPointer<vtkPoints>::New();
  // Set before any insertion, since vtkPoints stores floats by default and would round the points
  // of a double mesh.
  kept->SetDataType(points->GetDataType());
  auto keptPolys = vtkSmartPointer<vtkCellArray>::New();
  vtkPointData* pointsFrom = mesh->GetPointData();
  vtkPointData* pointsInto = subset->GetPointData();
  vtkCellData* cellsFrom = mesh->GetCellData();
  vtkCellData* cellsInto = subset->GetCellData();
  pointsInto->CopyAllocate(pointsFrom);
  cellsInto->CopyAllocate(cellsFrom);
  // Maps a mesh point to its number in the subset, -1 until it is first used, so shared corners
  // are copied once: polygons (7, 9, 12) and (9, 12, 20) become (0, 1, 2) and (1, 2, 3).
  std::vector<vtkIdType> renumbered(static_cast<std::size_t>(mesh->GetNumberOfPoints()), -1);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  std::vector<vtkIdType> corners;
  for (const auto& part : across)
    for (const vtkIdType cell : part) {
      polys->GetCellAtId(cell, ids);
      corners.assign(ids->GetPointer(0), ids->GetPointer(0) + ids->GetNumberOfIds());
      for (vtkIdType& p : corners) {
        vtkIdType& id = renumbered[static_cast<std::size_t>(p)];
        if (id < 0) {
          id = kept->InsertNextPoint(points->GetPoint(p));
          pointsInto->CopyData(pointsFrom, p, id);
        }
        p = id;
      }
      const vtkIdType made = keptPolys->InsertNextCell(static_cast<vtkIdType>(corners.size()), corners.data());
      cellsInto->CopyData(cellsFrom, cell, made);
    }
  subset->SetPoints(kept);
  subset->SetPolys(keptPolys);
  return subset;
}

vtkSmartPointer<vtkPolyData> CutShapeOutline(vtkPolyData* mesh, int axis, double position)
{
  // `axis` must be 0, 1 or 2 here, because it indexes these arrays before CellsAcrossPlane gets to
  // check it.
  auto plane = vtkSmartPointer<vtkPlane>::New();
  double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
  origin[axis] = position;
  normal[axis] = 1;
  plane->SetOrigin(origin);
  plane->SetNormal(normal);
  auto cutter = vtkSmartPointer<vtkCutter>::New();
  cutter->SetInputData(CellsAcrossPlane(mesh, axis, position));
  cutter->SetCutFunction(plane);
  auto stripper = vtkSmartPointer<vtkStripper>::New();
  stripper->SetInputConnection(cutter->GetOutputPort());
  auto towardsCamera = vtkSmartPointer<vtkTransform>::New();
  double step[3] = {0, 0, 0};
  step[axis] = -1;
  towardsCamera->Translate(step);
  auto moved = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  moved->SetInputConnection(stripper->GetOutputPort());
  moved->SetTransform(towardsCamera);
  // Updating the last filter runs the whole chain; until then nothing has been cut.
  moved->Update();
  // Takes a reference to the output before the filters are released on return, which keeps the
  // lines alive for the caller.
  vtkSmartPointer<vtkPolyData> lines = moved->GetOutput();
  return lines;
}
