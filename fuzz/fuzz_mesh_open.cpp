// Mesh files through the program's mesh reader, in the reader process as the
// program reads them; the first byte picks the format.
#include "FuzzReader.h"
#include "MeshFiles.h"

#include <vtkPolyData.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzStartReader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const names[] = {"mesh.vtk", "mesh.stl", "mesh.obj", "mesh.ply", "mesh.vtp", "mesh.wrl"};
  return FuzzReadNamedFile(data, size, names, [](const std::string& path) {
    std::string error;
    vtkSmartPointer<vtkPolyData> mesh = ReadMeshFile(path, error);
    if (mesh)
      VerticesUsedByCells(mesh);
  });
}
