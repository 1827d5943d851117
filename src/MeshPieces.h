#pragma once
// A large surface cut into smaller ones that a view can draw one at a time:
// on a software renderer the rasterisation of a mesh of a million triangles
// holds the window's thread for most of a second, while each piece alone
// takes a small part of that.

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <cstddef>
#include <vector>

class vtkPolyData;

// Cuts the polygons of a mesh into consecutive runs of at most
// `cellsPerPiece`, one run at a time and in any order, so that a caller can
// cut a piece just before it draws it: each cut takes time in proportion to
// the piece, not to the mesh. Piece k holds the polygons k * cellsPerPiece
// onwards, in their order, and only the points they use, numbered in the
// order they first appear, with every point and cell array of the mesh (the
// same names, types and attribute roles), so that drawing all the pieces
// draws the same triangles with the same normals and colours as the mesh.
// No pieces (Count() 0) for a mesh that has vertices, lines or strips, no
// polygons, or when `cellsPerPiece` is not positive.
class MeshPieceCutter {
public:
  MeshPieceCutter(vtkPolyData* mesh, vtkIdType cellsPerPiece);

  size_t Count() const { return count; }
  // Piece `k` (below Count()), a new mesh at each call.
  vtkSmartPointer<vtkPolyData> Cut(size_t k);

private:
  vtkSmartPointer<vtkPolyData> mesh;
  vtkIdType perPiece = 0;
  size_t count = 0;
  // The new id of each point of the mesh in the piece being cut; a point
  // belongs to that piece when its mark is the cut's number.
  std::vector<vtkIdType> newId, mark;
  vtkIdType cuts = 0;
};

// Every piece of `mesh` as MeshPieceCutter cuts them, in order.
std::vector<vtkSmartPointer<vtkPolyData>> SplitMeshIntoPieces(vtkPolyData* mesh, vtkIdType cellsPerPiece);
