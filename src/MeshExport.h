#pragma once
// What a surface mesh is made into before it goes into a file other programs
// read: split where more than two triangles meet at an edge, each connected
// surface wound consistently and outward (a surface inside a closed surface
// of the same label, the wall of a cavity, faces into the cavity), and each
// triangle tagged with the label it belongs to.

#include <vtkSmartPointer.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class vtkPolyData;

// The cell array that carries each triangle's label in written meshes.
inline constexpr const char* kMeshLabelArray = "Label";

struct MeshRepair {
  size_t splitEdges = 0;        // edges that more than two triangles shared
  size_t flippedTriangles = 0;  // triangles whose winding was turned
  size_t surfaces = 0;          // connected surfaces
  size_t openSurfaces = 0;      // surfaces with a border, left as they are wound
};

// The triangles of `mesh` (polygons are split into triangles; lines and
// points are dropped) with every edge shared by at most two of them: at an
// edge where more meet, triangles that belong to one sheet (joined around the
// edge's corners by ordinary edges) stay together and the sheets get their own
// copies of the corners. Each connected surface is then wound consistently;
// a closed one so that its normals point out of the solid it bounds, taking
// into account how deep it lies inside the other closed surfaces of the mesh.
// Point data follow their points; cell data their cells.
// `progress`, when set, is told the share of the work done (0 to 1) every
// few hundredths of a second of it; what it throws (a Cancel) ends the work
// there and comes out of the call, `mesh` untouched.
using MeshWorkProgress = std::function<void(double share)>;
vtkSmartPointer<vtkPolyData> OrientedManifoldSurface(vtkPolyData* mesh, MeshRepair* repair = nullptr,
                                                     const MeshWorkProgress& progress = {});

// The same for each label of a mesh whose cells carry kMeshLabelArray, label
// by label (a label's surfaces are nested only within that label); a mesh
// without the array is one label.
vtkSmartPointer<vtkPolyData> OrientedLabelSurfaces(vtkPolyData* mesh, MeshRepair* repair = nullptr,
                                                   const MeshWorkProgress& progress = {});

// Adds kMeshLabelArray to `joined`, which holds the non-empty `slots` (slot k
// the mesh of label k, 0 the merged surface of all labels) appended in slot
// order: each cell gets the number of the slot it came from. False (nothing
// added) when the cell counts do not add up to those of the slots.
bool LabelCellsBySlot(vtkPolyData* joined, const std::vector<vtkPolyData*>& slots);

// The labels the cells of `mesh` carry, in increasing order; empty without kMeshLabelArray.
std::vector<int> MeshLabels(vtkPolyData* mesh);

// Signed volume enclosed by the triangles (positive for outward winding).
double SignedVolume(vtkPolyData* mesh);

// The name of the file of one label beside `path`: "mesh1.stl" gives "mesh1_label3.stl".
std::string LabelMeshFileName(const std::string& path, int label);

// The name the user typed in a save dialog that appended the chosen filter's
// extension to it: "mesh1.stl.ply" is "mesh1.stl" when both extensions name
// mesh formats; any other name is kept as it is.
std::string MeshNameAsTyped(const std::string& path);
