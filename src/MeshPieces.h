#pragma once
// A large surface cut into smaller ones that a view can draw one at a time:
// on a software renderer the rasterisation of a mesh of a million triangles
// holds the window's thread for most of a second, while each piece alone
// takes a small part of that.

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <vector>

class vtkPolyData;

// Consecutive runs of at most `cellsPerPiece` of the polygons of `mesh`, in
// their order. Each piece holds only the points its polygons use, numbered in
// the order they first appear, with every point and cell array of the mesh
// (the same names, types and attribute roles), so that drawing all the pieces
// draws the same triangles with the same normals and colours as the mesh.
// Nothing for a mesh that has vertices, lines or strips, no polygons, or when
// `cellsPerPiece` is not positive.
std::vector<vtkSmartPointer<vtkPolyData>> SplitMeshIntoPieces(vtkPolyData* mesh, vtkIdType cellsPerPiece);
