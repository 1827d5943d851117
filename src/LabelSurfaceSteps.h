#pragma once
// Steps of the label surface pipeline done on the triangle arrays directly.
// Each gives what its toolkit filter gives (the same points in the same
// order, the same cells; the smoothed points to the last bits of single
// precision, where the filter adds up the offsets in another order) on a
// surface of triangles, without the filter's per-vertex lists, cell searches
// and point locator, which cost seconds on the surface of a large label.
// Each answers null (or false) for a surface it does not take, and the
// caller then runs the toolkit filter.

#include <vtkSmartPointer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class vtkPolyData;

// The settings of a Laplacian smoothing pass, as vtkSmoothPolyDataFilter takes them.
struct LaplacianSettings {
  int iterations = 1;
  double relaxation = 1.0;
  bool boundarySmoothing = true;
  bool featureEdgeSmoothing = false;
  double featureAngle = 45.0;  // degrees
  double edgeAngle = 15.0;     // degrees
};

// The part of the smoothing's analysis that depends on the cells alone.
// Passes that move the points of one surface one at a time (and put some
// back in between) share it: SmoothTriangles takes it while the surface has
// the cells it was made from, unmodified, and makes its own otherwise. Null
// where SmoothTriangles would answer null for the cells.
struct SmoothingCells;
std::shared_ptr<const SmoothingCells> AnalyseSmoothingCells(vtkPolyData* mesh, unsigned threads = 1);

// vtkSmoothPolyDataFilter on a surface of triangles: every vertex that may
// move goes, in id order and seeing the vertices before it already moved, to
// its position plus the relaxation factor times the mean offset to its
// neighbours; border and feature-edge vertices follow their edges only,
// vertices with other than two such edges stay. The result shares the cells
// and point data of `mesh` and has new points of the same precision. Null
// for a surface with vertices, lines, strips, or a cell that is not a
// triangle of three different points. The analysis of the edges runs on up
// to `threads` threads; the moves themselves go in id order on this one.
vtkSmartPointer<vtkPolyData> SmoothTriangles(vtkPolyData* mesh, const LaplacianSettings& settings,
                                             unsigned threads = 1, const SmoothingCells* cells = nullptr);

// Whether vtkCleanPolyData with point merging at tolerance 0 would give back
// the surface unchanged: triangles only, of three different points each, no
// two points at the same position, and every point first used by the cells
// in id order.
bool CleanLeavesUnchanged(vtkPolyData* mesh);

// vtkPolyDataNormals with splitting, consistency and auto-orientation off,
// point normals only: each point's normal is the normalised sum of the unit
// normals of its triangles. The result shares the points, cells and other
// point data of `mesh`. Null for a surface with anything but triangles.
vtkSmartPointer<vtkPolyData> UnsplitTriangleNormals(vtkPolyData* mesh);

// vtkDiscreteMarchingCubes of the voxels equal to `label` in a grid of
// `dims` voxels (x fastest) at `origin` with `spacing`: the same points
// (single precision, on the midpoints of the cube edges), in the same order,
// the same triangles and the same cell scalars (the label, unnamed), made in
// slabs of slices on up to `threads` threads. Null for a surface of more
// than a few hundred million triangles. `strides`, when given, are the
// voxels from one row and from one slice to the next (the grid is then a
// block of a larger volume, read where it lies); without them the rows and
// slices follow each other.
vtkSmartPointer<vtkPolyData> DiscreteLabelSurface(const unsigned char* voxels, const long dims[3],
                                                  const double origin[3], const double spacing[3], unsigned char label,
                                                  unsigned threads, const std::size_t* strides = nullptr);

// vtkPolyDataNormals with splitting at `featureAngle` (degrees), consistency
// on and auto-orientation off, point normals only, on a surface whose
// triangles already agree in orientation: at each point the triangles that
// meet along edges bending less than the angle keep one point, the other
// such fans around it get copies of it after all the points, in point order.
// Null when two triangles run along an edge in the same direction or more
// than two share an edge (the filter would turn or walk them), or for
// anything but triangles. With `ownCells` the caller gives up the mesh's
// cells: the result takes its cell array (64-bit) with the corners
// rewritten, rather than a copy of it. With `foldsAsBorders` a surface
// whose triangles disagree somewhere (a surface decimated by gathering its
// points may fold onto itself) is taken too: an edge where they disagree
// splits the normals as a border does, and nothing is turned.
vtkSmartPointer<vtkPolyData> SplitTriangleNormals(vtkPolyData* mesh, double featureAngle, unsigned threads,
                                                  bool ownCells = false, bool foldsAsBorders = false);

// The connected pieces (triangles joined across their edges) of a closed
// surface of triangles that agree in orientation: every edge (a, b) of a
// triangle held by exactly one other, which runs along it from b to a. Per
// triangle its piece's number, the pieces numbered from 0 in the order of
// their first triangles; empty for any other surface. With `foldsAsBorders`
// any surface of triangles has pieces: those joined across the edges where
// the triangles agree.
std::vector<std::int32_t> ClosedPieces(vtkPolyData* mesh, unsigned threads, bool foldsAsBorders = false);

// vtkPolyDataNormals with consistency and auto-orientation on, splitting
// off, point normals only, on a surface with its ClosedPieces: every
// triangle of a piece that faces into the space the piece encloses has its
// first and last corners swapped, then each point's normal is the
// normalised sum of the unit normals of its triangles. The result shares
// the points and point data of `mesh`, and its cells too unless a piece is
// turned: then it takes the mesh's cell array turned (`ownCells`, the
// caller giving up the mesh's cells) or a turned copy. Null for pieces that
// do not fit the mesh.
vtkSmartPointer<vtkPolyData> OutwardTriangleNormals(vtkPolyData* mesh, const std::vector<std::int32_t>& pieces,
                                                    bool ownCells, unsigned threads);
