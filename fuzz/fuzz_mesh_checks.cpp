// The program's own mesh checks in process, on meshes made from the input:
// the checks a file passes before it goes to the reader (a binary STL file's
// triangle count, a PLY file's face lists), and the check of the cell lists
// a reader gives back, on points and cell lists of any shape (offsets that
// do not start at 0 or run past the ids, ids past the points, cells of too
// few corners). A mesh that passes goes where the program sends one: the
// used vertices, the VRML text, the normals and the writers.
#include "FuzzInput.h"
#include "MeshFiles.h"

#include <vtkCellArray.h>
#include <vtkIdTypeArray.h>
#include <vtkObject.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <cstring>

namespace {

vtkSmartPointer<vtkCellArray> CellsFrom(FuzzBytes& in, vtkIdType points)
{
  const uint8_t cells = in.Take<uint8_t>() % 16;
  auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
  auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
  // Most offsets and ids are as a reader would give them; some are not.
  const uint8_t damage = in.Take<uint8_t>();
  vtkIdType at = 0;
  offsets->InsertNextValue(damage == 1 ? in.Take<int8_t>() : 0);
  for (uint8_t c = 0; c < cells; ++c) {
    const uint8_t corners = in.Take<uint8_t>() % 6;
    for (uint8_t k = 0; k < corners; ++k) {
      const int8_t id = in.Take<int8_t>();
      ids->InsertNextValue(damage == 2 ? id : (points > 0 ? (id & 0x7f) % points : id));
    }
    at += corners;
    offsets->InsertNextValue(damage == 3 ? at + in.Take<int8_t>() : at);
  }
  auto list = vtkSmartPointer<vtkCellArray>::New();
  list->SetData(offsets, ids);
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  vtkObject::GlobalWarningDisplayOff();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const names[] = {"mesh.stl", "mesh.ply", "mesh.obj", "mesh.vtp", "mesh.wrl"};
  if (size < 1)
    return 0;
  // Top bit set: the rest is a file that goes through the checks made before the reader.
  if (data[0] & 0x80) {
    const std::string path = FuzzFile(names[(data[0] & 0x7f) % 5], data + 1, size - 1);
    std::string error;
    MeshFileFitsReaders(path, error);
    return 0;
  }
  FuzzBytes in{data + 1, size - 1};
  const vtkIdType count = data[0] % 24;
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (vtkIdType p = 0; p < count; ++p) {
    const float x = in.Take<int8_t>(), y = in.Take<int8_t>(), z = in.Take<int8_t>();
    points->InsertNextPoint(x, y, z);
  }
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetVerts(CellsFrom(in, count));
  mesh->SetLines(CellsFrom(in, count));
  mesh->SetPolys(CellsFrom(in, count));
  mesh->SetStrips(CellsFrom(in, count));
  if (!MeshCellsSound(mesh))
    return 0;
  VerticesUsedByCells(mesh);
  VrmlShapeText(mesh);
  auto normals = UnsplitPointNormals(mesh);
  normals->Update();
  const double shift[3] = {1.5, -2, 0.25};
  std::string error;
  const std::string written = FuzzFile(names[in.Take<uint8_t>() % 5], nullptr, 0);
  WriteMeshFile(written, mesh, shift, error);
  return 0;
}
