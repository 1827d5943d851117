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
// program's VRML layout, "vtp", "stl", "obj" through the library writers,
// "ply" as ASCII PLY, the last four with point normals. Coincident points are
// merged, and each label's surfaces split at edges where more than two
// triangles meet and wound outward (see OrientedLabelSurfaces). A mesh whose
// cells carry their label (kMeshLabelArray) keeps it: as cell data in "vtp",
// as the face property "label" in "ply"; "stl", "obj" and "wrl", which keep
// none, get one more file per label beside the whole mesh
// (LabelMeshFileName), named in `labelFiles`. False, with the reason in
// `error`, when the extension is none of these or a file could not be
// written. `mesh` itself is not changed.
bool WriteMeshFile(const std::string& path, vtkPolyData* mesh, const double shift[3], std::string& error,
                   std::vector<std::string>* labelFiles = nullptr);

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
