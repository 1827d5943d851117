#pragma once
// Tools on the shape mesh that need no window: the nearest vertex to a point,
// the two regularisations that even out edge lengths or triangle areas, and
// the size report. Cells are read as triangles by their first three point ids.

#include <string>
#include <utility>
#include <vector>

class vtkPolyData;

// The vertex nearest to `position` (differences taken in single precision);
// 0 for a mesh without points or whose points all lie 1e8 or farther away.
int NearestVertex(vtkPolyData* mesh, const double* position);

// Every distinct edge of the cells once, as point ids of the mesh, in the
// order the cells first use them.
std::vector<std::pair<long long, long long>> MeshEdges(vtkPolyData* mesh);

// Moves the ends of every edge towards or away from each other, `iterations`
// times, so that edge lengths approach their mean; `weight` scales each step.
// Edges of zero length are left alone.
void RegularizeEdgeLengths(vtkPolyData* mesh, int iterations, double weight);

// Slides one corner of every triangle so that triangle areas approach their
// mean; later triangles see the moved corners. Degenerate triangles are left alone.
void RegularizeTriangleAreas(vtkPolyData* mesh, int iterations, double weight);

// The point, triangle and edge counts and the mean edge length, one per line
// after an empty line.
std::string ShapeInfoText(vtkPolyData* mesh);
