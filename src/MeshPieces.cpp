/*
 * Copies runs of consecutive polygons out of a surface into meshes of their own. The constructor
 * sizes two lookup arrays by the surface's point count, and the cuts share them, so cuts on one
 * cutter must not overlap in time and the surface must not change between them. The split function
 * cuts the pieces in turn.
 */
#include "MeshPieces.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>

MeshPieceCutter::MeshPieceCutter(vtkPolyData* surface, vtkIdType cellsPerPiece)
{
  // Returning early leaves the count at 0, so every cut gives null. VTK numbers vertices and lines
  // before polygons, so without them a polygon's index is also its cell data index.
  if (surface == nullptr || cellsPerPiece <= 0 || surface->GetPoints() == nullptr ||
      surface->GetNumberOfPolys() == 0 || surface->GetNumberOfVerts() > 0 || surface->GetNumberOfLines() > 0 ||
      surface->GetNumberOfStrips() > 0)
    return;
  mesh = surface;
  perPiece = cellsPerPiece;
  const vtkIdType cells = surface->GetPolys()->GetNumberOfCells();
  // Rounds up: 10 polygons at 4 per piece give 13 / 4 = 3 pieces, the last of 2.
  count = static_cast<size_t>((cells + cellsPerPiece - 1) / cellsPerPiece);
  newId.assign(static_cast<size_t>(surface->GetNumberOfPoints()), 0);
  mark.assign(newId.size(), -1);
}

vtkSmartPointer<vtkPolyData> MeshPieceCutter::Cut(size_t k)
{
  if (k >= count)
    return nullptr;
  // A fresh number makes all earlier marks stale without a pass over the whole array; the initial
  // -1 matches no cut.
  const vtkIdType cut = cuts++;
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType first = static_cast<vtkIdType>(k) * perPiece;
  const vtkIdType last = std::min(polys->GetNumberOfCells(), first + perPiece);
  auto cellIds = vtkSmartPointer<vtkIdList>::New();
  auto from = vtkSmartPointer<vtkIdList>::New();
  auto connectivity = vtkSmartPointer<vtkCellArray>::New();
  connectivity->AllocateExact(last - first, 3 * (last - first));
  std::vector<vtkIdType> cell;
  for (vtkIdType c = first; c < last; ++c) {
    polys->GetCellAtId(c, cellIds);
    cell.resize(static_cast<size_t>(cellIds->GetNumberOfIds()));
    for (vtkIdType j = 0; j < cellIds->GetNumberOfIds(); ++j) {
      const auto old = static_cast<size_t>(cellIds->GetId(j));
      if (mark[old] != cut) {
        mark[old] = cut;
        // The position in the list is the new id, so the list maps new ids back to old.
        newId[old] = from->InsertNextId(static_cast<vtkIdType>(old));
      }
      cell[static_cast<size_t>(j)] = newId[old];
    }
    connectivity->InsertNextCell(static_cast<vtkIdType>(cell.size()), cell.data());
  }
  auto to = vtkSmartPointer<vtkIdList>::New();
  to->SetNumberOfIds(from->GetNumberOfIds());
  for (vtkIdType i = 0; i < to->GetNumberOfIds(); ++i)
    to->SetId(i, i);
  auto points = vtkSmartPointer<vtkPoints>::New();
  // Without this, double coordinates would be narrowed to vtkPoints' default float.
  points->SetDataType(mesh->GetPoints()->GetDataType());
  points->SetNumberOfPoints(from->GetNumberOfIds());
  points->GetData()->InsertTuples(to, from, mesh->GetPoints()->GetData());
  auto piece = vtkSmartPointer<vtkPolyData>::New();
  piece->SetPoints(points);
  piece->SetPolys(connectivity);
  piece->GetPointData()->CopyAllocate(mesh->GetPointData(), from->GetNumberOfIds());
  piece->GetPointData()->CopyData(mesh->GetPointData(), from, to);
  piece->GetCellData()->CopyAllocate(mesh->GetCellData(), last - first);
  piece->GetCellData()->CopyData(mesh->GetCellData(), 0, last - first, first);
  return piece;
}

std::vector<vtkSmartPointer<vtkPolyData>> SplitMeshIntoPieces(vtkPolyData* mesh, vtkIdType cellsPerPiece)
{
  MeshPieceCutter cutter(mesh, cellsPerPiece);
  std::vector<vtkSmartPointer<vtkPolyData>> pieces;
  for (size_t k = 0; k < cutter.Count(); ++k)
    pieces.push_back(cutter.Cut(k));
  return pieces;
}
