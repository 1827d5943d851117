#pragma once
// The gesture state that the slice-view mouse handlers share (one instance for
// the three views): what the presses set up, the motions carry on and the
// releases or the pointer leaving a view complete.

#include "MouseGestures.h"
#include "Vexalo.h"

#include <vtkActor2D.h>
#include <vtkSmartPointer.h>

#include <wx/mousestate.h>
#include <wx/utils.h>

#include <array>
#include <functional>
#include <vector>

struct MyFrame::MouseState {
  // A left or right press began in this view / the pan anchor was taken in it.
  std::array<bool, 3> pressed{{false, false, false}};
  std::array<bool, 3> anchored{{false, false, false}};
  std::array<double, 3> panAnchor{{0, 0, 0}};      // world point under the pointer at the press
  std::array<int, 2> pressPointer{{0, 0}};          // pointer at the press, from the view's top-left corner
  std::array<double, 3> pickedPoint{{0, 0, 0}};    // world point picked at the press (drag-zoom anchor)
  float zoomSpeed = 20.0f;

  // Outline traced for delineation or seed selection, in display pixels, and
  // the world position of every recorded pointer position.
  bool outlineInProgress = false;
  std::vector<gesture::Point2> outline;
  std::vector<float> outlineWorldX, outlineWorldY, outlineWorldZ;
  vtkSmartPointer<vtkActor2D> outlineActor;
  int outlineView = -1;  // renderer that holds the outline actor

  // Window/level drag: the page it applies to (0 "Main", 1 "Secondary", 2 any
  // other) and the colour levels at the press.
  int windowLevelTarget = 0;
  gesture::ColourLevels colourAtPress;

  // AI prompt box of view 3: the coloured outline and its black underlay.
  bool promptBoxDrawing = false;
  bool promptBoxMoved = false;
  std::array<vtkSmartPointer<vtkActor2D>, 2> promptBoxActor;

  // Crop-box edges grabbed by a left press, indexed like the box.
  gesture::EdgeGrabs edgeGrabs{};

  // Wheel zoom gathered per view until its queued flush runs.
  std::array<float, 3> pendingZoom{{0, 0, 0}};
  std::array<bool, 3> zoomQueued{{false, false, false}};
  // Wheel rotation per view not yet worth a whole slice step (touchpads send
  // small fractions of a notch).
  std::array<int, 3> wheelSliceRemainder{{0, 0, 0}};

  // Set by the double-click region fill: the next stroke commit takes no undo snapshot.
  bool doubleClickSnapshot = false;
  // The stroke in progress has its undo step already: a stroke that leaves the
  // view is written into the mask there, and its release adds nothing.
  bool strokeSnapshotTaken = false;
  // The release has painted the stroke's last point: what the release does
  // next (the undo step, the redraw) may let the pointer's later place, with
  // a button down for the next stroke, through to the brush, which must not paint it.
  bool strokeEnding = false;

  // Keyboard and buttons as the handlers read them when they run; tests replace them.
  std::function<bool(wxKeyCode)> keyDown = [](wxKeyCode key) { return wxGetKeyState(key); };
  std::function<wxMouseState()> buttons = [] { return wxGetMouseState(); };
};

// Writes only the current label's grey range into the mask, as the pipette
// sets it: voxels it holds take the label, the label's voxels outside it go to
// the range that holds them (none: background), every other voxel keeps its
// label, so the neighbours whose ranges were trimmed lose nothing.
void ApplyCurrentGreyRange(MyFrame& f);
// The same for the current label's colour box on the colour image.
void ApplyCurrentColourRange(MyFrame& f);
// Count of grey voxels strictly between a and b over the whole grey volume
// (0 without one), counted beside the window: the pipette and the trimming of
// overlapping ranges count seconds' worth on a large volume and two cores.
long long CountGreyBetween(const MyFrame::ImageType* image, float a, float b);
// MyFrame::ApplyThresholds, saying whether it rebuilt the mask, its overlay
// and its frame of the mask series: it does not when no label has a grey
// range or no grey image is shown.
bool ApplyGreyRanges(MyFrame& f);
