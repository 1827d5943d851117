#pragma once
// Small helpers that the display files of the main window share.

#include "Vexalo.h"

#include <vtkCamera.h>
#include <vtkMath.h>

#include <wx/window.h>

#include <array>
#include <vector>

class ImagesLetGo;

// The shown volume: the colour volume in colour mode, else the grey volume.
inline const itk::ImageBase<3>* ShownVolume(const MyFrame& f)
{
  if (f.colorImage && f.imageRGB)
    return f.imageRGB.GetPointer();
  return f.image.GetPointer();
}

// The volume the slice views show: the colour volume in colour mode, else the
// one the grey pipeline holds, which on the Secondary page may be the second
// scan on a grid and in a voxel type of its own. Slice indices, scroll bars
// and slice planes count in its grid; the mask and the tools that edit it
// keep to ShownVolume's.
inline const itk::ImageBase<3>* ViewedVolume(const MyFrame& f)
{
  if (f.colorImage && f.imageRGB)
    return f.imageRGB.GetPointer();
  if (f.connector && f.connector->Shown() != nullptr)
    return f.connector->Shown();
  return f.image.GetPointer();
}

// Both volumes put their voxels at the same places: the same index region,
// spacing, origin and axes.
inline bool SameVoxelGrid(const itk::ImageBase<3>* a, const itk::ImageBase<3>* b)
{
  return a != nullptr && b != nullptr && a->GetLargestPossibleRegion() == b->GetLargestPossibleRegion() &&
         a->GetSpacing() == b->GetSpacing() && a->GetOrigin() == b->GetOrigin() &&
         a->GetDirection() == b->GetDirection();
}

// The views show the main image's grid (the main or a resampled image, or
// the colour volume), where the mask lies and where a voxel read out or a
// prompt placed belongs to the main image and its mask.
inline bool ViewedGridIsMain(const MyFrame& f)
{
  const itk::ImageBase<3>* viewed = ViewedVolume(f);
  return viewed == ShownVolume(f) || SameVoxelGrid(viewed, ShownVolume(f));
}

// World point of a (continuous) voxel index of a volume.
inline std::array<double, 3> WorldOfIndex(const itk::ImageBase<3>* volume, double i, double j, double k)
{
  itk::ContinuousIndex<double, 3> index;
  index[0] = i;
  index[1] = j;
  index[2] = k;
  itk::Point<double, 3> p;
  volume->TransformContinuousIndexToPhysicalPoint(index, p);
  return {{p[0], p[1], p[2]}};
}

// Tilts the camera's view-up so that it lies in the plane of the view direction
// and the z axis; a camera looking along z keeps its view-up.
inline void SetViewUpTowardsZ(vtkCamera* camera)
{
  double d[3];
  camera->GetDirectionOfProjection(d);
  vtkMath::Normalize(d);
  const double z[3] = {0, 0, 1};
  double dz[3], up[3];
  vtkMath::Cross(d, z, dz);
  vtkMath::Cross(dz, d, up);
  if (vtkMath::Normalize(up) > 0.0)
    camera->SetViewUp(up);
}

// The default camera of the 3D view: from (1, -1, tan of the settings' default
// view angle) towards the origin, dollied by 1.5 and upright; the caller resets
// the renderer's camera to the props afterwards.
void BuildDefault3DCamera(const MyFrame& f, vtkCamera* camera);

// Places slice view `view`'s camera (0 to 2) on `focal`, looking along the
// view's axis from far enough back that every slice of the shown image lies in
// front of it, whatever the image's extent in world units.
void PlaceSliceCamera(const MyFrame& f, vtkCamera* camera, int view, const std::array<double, 3>& focal);

// Draws view `v` now (0 to 2 the slice views, 3 the 3D view), its clipping
// range fitted to what it shows.
void RenderView(MyFrame& f, int v);

// Draws the views shown, as MyFrame::Render does, but lets the main loop turn
// between two views' draws once the window has waited long enough: the
// draws of the four views of a large image (a new one, or a new mask over
// it) take a large part of a second together on a software renderer.
void RenderViewsInTurns(MyFrame& f);

// The pieces the 3D view draws a large shape as: their buffers in the
// view's context are given back now, on the window's thread, and their
// meshes (and the mesh they were cut from) go to `letGo`, to be freed beside
// the window; the view holds no piece afterwards. A draw of the pieces under
// way goes on, with pieces cut anew, unless EndShapePieceDraws ends it.
void LetGoOfShapePieces(MyFrame& f, ImagesLetGo& letGo);

// Ends the draw of the shape's pieces under way, one a turn: the next draw
// of the 3D view begins anew.
void EndShapePieceDraws(MyFrame& f);

// What the shared animation timer drives.
enum class Animation { Rotation, SlicePlayback, TimePlayback, TimedRecording };

// Starts or ends one animation alone (slice playback: of view `view`, or of
// every view for -1), with its state and toggle; the shared timer then runs
// at the period of what still runs, and stops when nothing does.
void StartAnimation(MyFrame& f, Animation kind, int view = -1);
void EndAnimation(MyFrame& f, Animation kind, int view = -1);

// The nth window with this id below parent whose type is T (several View page
// fields share one id), or null while the page has no such control.
template <typename T>
void CollectControls(wxWindow* parent, int id, std::vector<T*>& found)
{
  for (wxWindow* child : parent->GetChildren()) {
    if (child->GetId() == id)
      if (auto* match = dynamic_cast<T*>(child))
        found.push_back(match);
    CollectControls<T>(child, id, found);
  }
}
template <typename T>
T* FindControl(wxWindow* parent, int id, int nth = 0)
{
  if (parent == nullptr)
    return nullptr;
  std::vector<T*> found;
  CollectControls<T>(parent, id, found);
  return nth < static_cast<int>(found.size()) ? found[nth] : nullptr;
}

// Draws the 3D view once the events already waiting (further slice steps)
// have been handled, so that a 3D view slow to draw (a large mesh) never holds
// up the slice views; several requests in a row draw it once.
void RenderThreeDViewLater(MyFrame& f);

// Draws view v (0-3) at a later turn of the main loop, the views asked for
// drawn one a turn in their order; a draw of the view meanwhile (RenderView)
// takes the place of the one asked for.
void RenderViewLater(MyFrame& f, int v);

// After a slice step: the slice view `moved` (the first for -1) at once, the
// other two at the turns after, one a turn, and the 3D view later as above,
// only when it shows something that follows the slices (the slice planes,
// the oblique cut, a volume clipped there); a mesh alone stays as it was drawn.
void RenderSliceStep(MyFrame& f, int moved = -1);

// After a change of the grey window (lookup table range): the first slice
// view at once, the other two at the turns after, and the 3D view at the turn
// after those, only when it shows grey voxels (slice planes, the oblique cut,
// the volume rendering); a mesh alone stays as it was drawn.
void RenderGreyWindowChange(MyFrame& f);

// Defers the renders that overlay redraws ask for while a larger change is
// under way; the owner renders once at the end.
class RenderBatch {
public:
  static bool Active() { return depth > 0; }
  RenderBatch() { ++depth; }
  ~RenderBatch() { --depth; }
  RenderBatch(const RenderBatch&) = delete;
  RenderBatch& operator=(const RenderBatch&) = delete;

private:
  static inline int depth = 0;
};
