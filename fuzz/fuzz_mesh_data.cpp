// Mesh data files (values per vertex) for meshes of a few sizes.
#include "FuzzInput.h"
#include "MeshFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  // The first byte chooses the mesh: its vertex count and which are used.
  const size_t vertices = data[0];
  std::vector<bool> used(vertices);
  for (size_t i = 0; i < vertices; ++i)
    used[i] = (i * 7 + data[0]) % 3 != 0;
  const std::string path = FuzzFile("mesh.data", data + 1, size - 1);
  MeshDataValues values;
  std::string error;
  ReadMeshData(path, used, values, error);
  return 0;
}
