#pragma once
// Surface mesh files: the readers and writers chosen by extension, the
// program's own VRML 2.0 shape layout, the mesh data file (one little-endian
// double per vertex after a 256-byte header) and the selected-vertices list.

#include <vtkSmartPointer.h>

#include <string>
#include <vector>

class vtkPolyData;
class vtkPolyDataNormals;

// The text after the last '.' of the path (the whole path when there is none);
// the mesh formats compare it case-sensitively with "ply", "vtp", "stl", "obj", "wrl".
std::string MeshFileExtension(const std::string& path);

// The checks made in this process before a mesh file goes to the reader: the
// file can be opened, a binary STL file holds the triangles it counts, a PLY
// file's faces list their corners. False, with the reason in `error`.
bool MeshFileFitsReaders(const std::string& path, std::string& error);
// A damaged file can leave a reader's cell lists inconsistent (offsets that
// do not run up to the end of the point ids, ids past the points, a face of
// fewer than three corners), which ends the program once a cell is looked
// up; false for such a mesh.
bool MeshCellsSound(vtkPolyData* mesh);

// Reads a mesh file by its extension. Null, with the reason in `error`, when
// the extension is none of the five or the file yields no vertex.
vtkSmartPointer<vtkPolyData> ReadMeshFile(const std::string& path, std::string& error);

// Writes `mesh` with every vertex moved by `shift` (world units): "wrl" in the
// program's VRML layout, "vtp", "stl", "obj", "ply" with point normals through
// the library writers. False, with the reason in `error`, when the extension
// is none of these or the file could not be written. `mesh` itself is not moved.
bool WriteMeshFile(const std::string& path, vtkPolyData* mesh, const double shift[3], std::string& error);

// The VRML 2.0 text of a mesh (already shifted), each line ended by '\n'.
std::string VrmlShapeText(vtkPolyData* mesh);

// What a mesh data file gives a mesh of `vertices` points.
struct MeshDataValues {
  std::vector<float> values;      // one per vertex; 0 where the file holds none
  size_t valuesInFile = 0;        // complete 8-byte values after the header
  bool hasRange = false;          // some non-zero value on a vertex used by a cell
  double minimum = 0, maximum = 0;
};
// `used[i]` tells whether vertex i is a corner of some cell. False, with the
// reason in `error`, when the file cannot be read or is shorter than its header.
bool ReadMeshData(const std::string& path, const std::vector<bool>& used, MeshDataValues& result, std::string& error);

// One id per line, "\n" after each; false when the file could not be written.
bool WriteSelectedVertices(const std::string& path, const std::vector<int>& ids);

// A normals filter over `mesh` for consistent point normals that never split
// the mesh at sharp edges; the caller runs it.
vtkSmartPointer<vtkPolyDataNormals> UnsplitPointNormals(vtkPolyData* mesh);

// Marks the first three point ids of every cell of `mesh` (ids below its point count).
std::vector<bool> VerticesUsedByCells(vtkPolyData* mesh);
