#pragma once
// The polygons of a surface in back-to-front order for a translucent draw:
// sorted by the depth of their centres along the camera's direction of
// projection. That order follows the direction alone: a pan or a zoom, which
// keep it, leave the order (and what the view has uploaded of it) as it is,
// and a turn of the camera sorts again, on every core.

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <array>
#include <vector>

class vtkCamera;
class vtkCellArray;
class vtkPolyData;
class vtkProp3D;

class DepthOrder {
public:
  // Whether `mesh` can be ordered here: polygons only (no vertices, lines or
  // strips), and no cell arrays, which the reordered cells would have to carry.
  static bool Handles(vtkPolyData* mesh);

  // The surface to order; its centres are found once, here. Its points and
  // point arrays are shared with Output(), not copied.
  explicit DepthOrder(vtkPolyData* mesh);

  // Sorts the polygons back to front as `camera` looks at `prop` (its
  // matrix taken into account; none when null), unless they are in that order
  // already. True when the order changed, and with it Output()'s polygons.
  bool Follow(vtkCamera* camera, vtkProp3D* prop);
  // The same for a direction of projection given in the mesh's own coordinates.
  bool FollowDirection(const std::array<double, 3>& direction);

  // The polygons sorted for a direction, made apart from Output(): Sort only
  // reads the mesh and what this found of it, so that another thread may run
  // it while the view draws Output(); Show puts what it made in Output().
  struct Sorted {
    vtkSmartPointer<vtkCellArray> polygons;  // null: the order shown is that order already
    std::array<double, 3> unit{{0, 0, 0}};
  };
  // The direction of projection of `camera` in the coordinates of the mesh
  // `prop` draws (its matrix taken into account; the world's when null).
  static std::array<double, 3> DirectionSeenBy(vtkCamera* camera, vtkProp3D* prop);
  Sorted Sort(const std::array<double, 3>& direction) const;
  // True when the order changed.
  bool Show(const Sorted& order);

  vtkPolyData* Mesh() const { return mesh; }
  // Whether this orders `surface` as it is now (not changed since).
  bool Orders(vtkPolyData* surface) const;
  // The mesh's points with its polygons in the order last sorted.
  vtkPolyData* Output() const { return output; }

private:
  vtkSmartPointer<vtkPolyData> mesh, output;
  std::vector<float> centres;  // x, y, z of each polygon's centre
  std::vector<long long> offsets;  // where each polygon's point ids start in the mesh
  std::array<double, 3> sorted{{0, 0, 0}};  // the unit direction of the order shown
  bool anyOrder = false;  // the polygons have been sorted once
  vtkMTimeType madeAt;  // the mesh's modification time when its centres were found
};
