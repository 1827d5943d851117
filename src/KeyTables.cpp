/*
 * Turns key codes into decisions, view indices and camera moves, with no state kept between calls.
 * DecideKey sorts a key event first; keys that it hands to a view are then looked up by
 * SliceKeyTarget for the slice views, or by Classify3DKey for the 3D view, whose three classes
 * match ApplyCameraKey, Apply3DSliceKey and Apply3DDiagonalKey. The slice target comes back
 * unclamped and needs ClampIndex, while the 3D functions change the caller's indices or camera in
 * place.
 */
#include "KeyTables.h"

#include <vtkCamera.h>
#include <vtkMath.h>

#include <wx/defs.h>

#include <algorithm>

KeyDecision DecideKey(bool down, int keyCode, const KeyFocus& focus)
{
  KeyDecision d;
  if (focus.typing)
    return d;
  const bool modifierKey = keyCode == WXK_SHIFT || keyCode == WXK_ALT || keyCode == WXK_CONTROL;
  const bool modifier = modifierKey || keyCode == WXK_F1;
  // Releases are settled before the accelerator test below, so letting go of Z ends erasing even
  // while Alt or Control is held.
  if (!down) {
    if (modifier || keyCode == WXK_ESCAPE) {
      d.action = KeyAction::Consume;
    } else if (keyCode == 'Z') {
      d.action = KeyAction::ReleaseErase;
    } else if (keyCode == WXK_DELETE) {
      d.action = KeyAction::DeletePoints;
    } else {
      return d;
    }
    d.processed = true;
    return d;
  }
  // Keys held with Alt or Control and the function keys from F2 on are the
  // menus' accelerators (Alt-X, Ctrl-Z, Ctrl-F1, F11): they go on to normal
  // processing whatever has the focus, a view included.
  if (!modifierKey && (focus.menuModifier || (keyCode >= WXK_F2 && keyCode <= WXK_F24)))
    return d;
  // Taken as the default from here on; a branch that lets the key travel further must set it back
  // to false.
  d.processed = true;
  if (modifier) {
    d.action = KeyAction::Consume;
  } else if (keyCode == 'Z') {
    d.action = KeyAction::HoldErase;
  } else if (keyCode == 'X' || keyCode == 'M' || keyCode == WXK_SPACE) {
    d.action = KeyAction::Global;
  } else if (keyCode == ']') {
    d.action = KeyAction::BrushLarger;
  } else if (keyCode == '[') {
    // The smaller-brush key also goes on to the focused window.
    d.action = KeyAction::BrushSmaller;
    d.processed = false;
  } else if (keyCode >= '0' && keyCode <= '9') {
    d.action = KeyAction::SelectLabel;
    // The list starts at label 1, so '1' gives entry 0 and '9' entry 8, with '0' standing for the
    // tenth, entry 9.
    d.labelEntry = keyCode == '0' ? 9 : keyCode - '1';
  } else if (keyCode == '=' || keyCode == WXK_NUMPAD_ADD) {
    d.action = KeyAction::NextLabel;
  } else if (keyCode == '-' || keyCode == WXK_NUMPAD_SUBTRACT) {
    d.action = KeyAction::PreviousLabel;
  } else if (keyCode == WXK_ESCAPE) {
    // Whatever window has the focus, Escape stops what plays; it goes on to
    // that window when nothing plays.
    d.action = KeyAction::StopAnimations;
    // This branch comes before the view test, as do the other shortcuts, so a view gets only the
    // keys that none of them claims.
    d.processed = false;
  } else if (focus.view >= 0 && focus.view <= 3) {
    d.action = KeyAction::ViewKey;
    d.view = focus.view;
  } else {
    d.action = KeyAction::Pass;
    d.processed = false;
  }
  return d;
}

int BrushSizeAfter(KeyAction action, bool painting, int size)
{
  if (!painting)
    return size;
  // A size of 20 still grows to 21, where it stops.
  if (action == KeyAction::BrushLarger && size <= 20)
    return size + 1;
  if (action == KeyAction::BrushSmaller && size > 1)
    return size - 1;
  return size;
}

std::optional<int> SliceKeyTarget(int view, int keyCode, int s)
{
  // The result may lie outside the axis: Page Down at index 3 gives -7, which ClampIndex turns
  // into 0.
  switch (keyCode) {
  case WXK_UP:
  case 'W': return s + 1;
  case WXK_DOWN:
  case 'S': return s - 1;
  case WXK_PAGEUP: return s + 10;
  case WXK_PAGEDOWN: return s - 10;
  // Home and End step by five in every slice view, as they are listed.
  case WXK_HOME: return s + 5;
  case WXK_END: return s - 5;
  default: return std::nullopt;
  }
}

int ClampIndex(int index, int n)
{
  // The lower bound is applied last, so an empty axis, whose upper bound is -1, still gives 0.
  return std::max(0, std::min(index, n - 1));
}

View3DKey Classify3DKey(int keyCode)
{
  switch (keyCode) {
  case 'W': case 'S': case 'A': case 'D': case 'R': case 'F': case 'Q': case 'E':
  case WXK_LEFT: case WXK_RIGHT: case WXK_UP: case WXK_DOWN:
    return View3DKey::Camera;
  case 'G': case 'T': case 'H': case 'Y': case 'J': case 'U':
    return View3DKey::Slice;
  case 'I': case 'K':
    return View3DKey::Diagonal;
  default:
    return View3DKey::None;
  }
}

namespace {

constexpr double kCameraStep = 50.0;

// Shifts position and focal point by the same vector, which keeps viewing direction and distance.
// `direction` must have unit length for `amount` to be in world units.
void MoveCamera(vtkCamera* camera, const double direction[3], double amount)
{
  double p[3], f[3];
  camera->GetPosition(p);
  camera->GetFocalPoint(f);
  for (int i = 0; i < 3; ++i) {
    p[i] += amount * direction[i];
    f[i] += amount * direction[i];
  }
  camera->SetPosition(p);
  camera->SetFocalPoint(f);
}

}  // namespace

void ApplyCameraKey(vtkCamera* camera, int keyCode)
{
  double p[3], f[3], up[3];
  camera->GetPosition(p);
  camera->GetFocalPoint(f);
  camera->GetViewUp(up);
  double forward[3] = {f[0] - p[0], f[1] - p[1], f[2] - p[2]};
  vtkMath::Normalize(forward);
  double right[3];
  vtkMath::Cross(forward, up, right);
  // The cross product is shorter than one when view-up is not perpendicular to the view, which
  // would shorten sideways steps. Looking along (0, 0, -1) with up (0, 1, 0), right is (1, 0, 0).
  vtkMath::Normalize(right);
  vtkMath::Normalize(up);
  switch (keyCode) {
  case 'W': MoveCamera(camera, forward, kCameraStep); break;
  case 'S': MoveCamera(camera, forward, -kCameraStep); break;
  case 'D': MoveCamera(camera, right, kCameraStep); break;
  case 'A': MoveCamera(camera, right, -kCameraStep); break;
  case 'R': MoveCamera(camera, up, kCameraStep); break;
  case 'F': MoveCamera(camera, up, -kCameraStep); break;
  case 'Q': camera->Roll(2); break;
  case 'E': camera->Roll(-2); break;
  case WXK_LEFT: camera->Yaw(1); break;
  case WXK_RIGHT: camera->Yaw(-1); break;
  case WXK_UP: camera->Pitch(-1); break;
  case WXK_DOWN: camera->Pitch(1); break;
  default: break;
  }
}

int Apply3DSliceKey(int keyCode, std::array<int, 3>& s, const std::array<int, 3>& n)
{
  int view = -1, delta = 0;
  switch (keyCode) {
  case 'G': view = 0; delta = 1; break;
  case 'T': view = 0; delta = -1; break;
  case 'H': view = 1; delta = 1; break;
  case 'Y': view = 1; delta = -1; break;
  case 'J': view = 2; delta = 1; break;
  case 'U': view = 2; delta = -1; break;
  default: return -1;
  }
  const int target = s[view] + delta;
  // A step past either end is refused instead of clamped, so the caller can tell from -1 that no
  // view needs refreshing.
  if (target < 0 || target > n[view] - 1)
    return -1;
  s[view] = target;
  return view;
}

void Apply3DDiagonalKey(int keyCode, std::array<int, 3>& s, const std::array<int, 3>& n)
{
  const int sign = keyCode == 'I' ? 1 : (keyCode == 'K' ? -1 : 0);
  if (sign == 0)
    return;
  s[2] = ClampIndex(s[2] - sign, n[2]);
  s[1] = ClampIndex(s[1] + 8 * sign, n[1]);
  s[0] = ClampIndex(s[0] - 8 * sign, n[0]);
}

void OrthogonalizeViewUp(vtkCamera* camera)
{
  double p[3], f[3], v[3];
  camera->GetPosition(p);
  camera->GetFocalPoint(f);
  camera->GetViewUp(v);
  const double d[3] = {f[0] - p[0], f[1] - p[1], f[2] - p[2]};
  double dv[3], ddv[3];
  vtkMath::Cross(d, v, dv);
  vtkMath::Cross(d, dv, ddv);
  // This equals |d|² times the part of v perpendicular to d; normalizing removes the factor. For d
  // = (0, 0, -2) and v = (0, 1, 1) it is (0, 4, 0), hence up (0, 1, 0).
  double up[3] = {-ddv[0], -ddv[1], -ddv[2]};
  if (vtkMath::Normalize(up) == 0.0)
    return;  // view-up along the viewing direction: nothing to project
  camera->SetViewUp(up);
}
