// Mesh files through the program's mesh reader; the first byte picks the format.
#include "FuzzInput.h"
#include "MeshFiles.h"

#include <vtkPolyData.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const names[] = {"mesh.vtk", "mesh.stl", "mesh.obj", "mesh.ply", "mesh.vtp", "mesh.wrl"};
  if (size < 1)
    return 0;
  const std::string path = FuzzFile(names[data[0] % (sizeof names / sizeof *names)], data + 1, size - 1);
  std::string error;
  vtkSmartPointer<vtkPolyData> mesh = ReadMeshFile(path, error);
  if (mesh)
    VerticesUsedByCells(mesh);
  return 0;
}
