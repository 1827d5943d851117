#include "MeshPieces.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>

std::vector<vtkSmartPointer<vtkPolyData>> SplitMeshIntoPieces(vtkPolyData* mesh, vtkIdType cellsPerPiece)
{
  std::vector<vtkSmartPointer<vtkPolyData>> pieces;
  if (mesh == nullptr || cellsPerPiece <= 0 || mesh->GetPoints() == nullptr || mesh->GetNumberOfPolys() == 0 ||
      mesh->GetNumberOfVerts() > 0 || mesh->GetNumberOfLines() > 0 || mesh->GetNumberOfStrips() > 0)
    return pieces;
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType cells = polys->GetNumberOfCells();
  // The new id of each point of the mesh in the piece being built; a point
  // belongs to the piece when its mark is the piece's number.
  std::vector<vtkIdType> newId(static_cast<size_t>(mesh->GetNumberOfPoints()), 0);
  std::vector<vtkIdType> mark(newId.size(), -1);
  auto cellIds = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType first = 0, k = 0; first < cells; first += cellsPerPiece, ++k) {
    const vtkIdType last = std::min(cells, first + cellsPerPiece);
    auto from = vtkSmartPointer<vtkIdList>::New();
    auto connectivity = vtkSmartPointer<vtkCellArray>::New();
    connectivity->AllocateExact(last - first, 3 * (last - first));
    std::vector<vtkIdType> cell;
    for (vtkIdType c = first; c < last; ++c) {
      polys->GetCellAtId(c, cellIds);
      cell.resize(static_cast<size_t>(cellIds->GetNumberOfIds()));
      for (vtkIdType j = 0; j < cellIds->GetNumberOfIds(); ++j) {
        const auto old = static_cast<size_t>(cellIds->GetId(j));
        if (mark[old] != k) {
          mark[old] = k;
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
    pieces.push_back(piece);
  }
  return pieces;
}
