#pragma once
// What a key does, as plain functions of the key code, the place that has the
// keyboard focus and the tool state, so that the tables can be checked
// without a window. Key codes are the toolkit's: letters arrive upper-case.

#include <array>
#include <optional>

class vtkCamera;

// Where the keyboard focus is when a key arrives, and whether Alt or Control
// is held with the key.
struct KeyFocus {
  bool typing = false;        // an editable text field or a spin control: keys are text there
  int view = -1;              // view window 0 to 3 that has the focus, -1 none
  bool menuModifier = false;  // Alt or Control held with the key
};

enum class KeyAction {
  Pass,            // not a shortcut: the focused window gets the key
  Consume,         // a shortcut without effect (modifiers, F1, space outside views)
  HoldErase,       // 'Z' down: painting erases while it is held
  ReleaseErase,    // 'Z' up
  Global,          // 'X', 'M' and space: the main window's global keys
  BrushLarger,     // ']'
  BrushSmaller,    // '['
  SelectLabel,     // a digit: label list entry `labelEntry`
  NextLabel,       // '=' or keypad plus
  PreviousLabel,   // '-' or keypad minus
  ViewKey,         // handed to the key handler of view `view`
  DeletePoints,    // Delete released: the selected surface points go
  StopAnimations,  // Escape down: playback and rotation stop; with none on, the key goes on
};

struct KeyDecision {
  KeyAction action = KeyAction::Pass;
  bool processed = false;  // true: no window sees the event afterwards
  int labelEntry = -1;     // SelectLabel: 0 to 9 for labels 1 to 10
  int view = -1;           // ViewKey: 0 to 3
};

// The application-wide key filter's table for one key-down (down true) or key-up event.
// A key-down held with Alt or Control, and a function key other than F1, is
// left to the menus' accelerators wherever the focus is.
KeyDecision DecideKey(bool down, int keyCode, const KeyFocus& focus);

// Brush size after a brush key: within 1 to 21, and only in painting mode.
int BrushSizeAfter(KeyAction action, bool painting, int size);

// Slice-view keys (view 0 to 2): the target slice index for the current index
// s, not yet clamped, or nothing when the key has no effect in that view.
std::optional<int> SliceKeyTarget(int view, int keyCode, int s);
// Index clamped to 0 .. n - 1 (0 for an empty axis).
int ClampIndex(int index, int n);

// The 3D view's keys.
enum class View3DKey { None, Camera, Slice, Diagonal };
View3DKey Classify3DKey(int keyCode);
// Camera keys: moves of 50 world units, roll 2 degrees, yaw and pitch 1 degree.
void ApplyCameraKey(vtkCamera* camera, int keyCode);
// Slice keys G/T, H/Y, J/U step the slice index of view 1, 2 or 3 (s[0..2],
// axis counts n[0..2]: y, x, z) by one when the result stays in range.
// Returns the view that changed, or -1 when the step would leave the range.
int Apply3DSliceKey(int keyCode, std::array<int, 3>& s, const std::array<int, 3>& n);
// 'I' and 'K' move all three indices at once, each clamped.
void Apply3DDiagonalKey(int keyCode, std::array<int, 3>& s, const std::array<int, 3>& n);
// View-up made orthogonal to the direction of projection: -(d x (d x V)).
void OrthogonalizeViewUp(vtkCamera* camera);
