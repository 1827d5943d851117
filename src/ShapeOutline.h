#pragma once
// The outline of a surface on a slice: where the surface crosses a plane
// across one axis, as polylines. Knows nothing of views; the slice views draw
// what it gives.

#include <vtkSmartPointer.h>

class vtkPolyData;

// The cells of `mesh` that the plane through `position` across `axis` (0 x,
// 1 y, 2 z) can cut: every polygon with its points on both sides of the plane
// or on it, with the points they use and the point and cell data of both, in
// the mesh's order. A cut of them gives the lines a cut of the whole mesh
// gives. The mesh itself when it holds vertices, lines or strips.
vtkSmartPointer<vtkPolyData> CellsAcrossPlane(vtkPolyData* mesh, int axis, double position);

// The outline of `mesh` on that plane: the cut joined into polylines
// (vtkCutter and vtkStripper), their points and scalars interpolated from the
// mesh's, and moved one world unit back along the axis, toward the camera of
// the slice view that looks along it.
vtkSmartPointer<vtkPolyData> CutShapeOutline(vtkPolyData* mesh, int axis, double position);
