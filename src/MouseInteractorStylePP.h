#pragma once
// Camera interaction of the 3D view: trackball rotation that keeps the view
// upright unless roll is allowed, panning, dolly by Ctrl-drag and wheel, the
// set-center pick that moves the slice views, the magnifier clicks, and the
// drag that moves the volume rendering's value window.

#include <vtkInteractorStyleTrackballCamera.h>

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/timer.h>

class MyFrame;

class MouseInteractorStylePP : public vtkInteractorStyleTrackballCamera {
public:
  static MouseInteractorStylePP* New();
  vtkTypeMacro(MouseInteractorStylePP, vtkInteractorStyleTrackballCamera);

  void OnMouseMove() override;
  void OnLeftButtonDown() override;
  void OnLeftButtonUp() override;
  void OnMiddleButtonDown() override;
  void OnMiddleButtonUp() override;
  void OnRightButtonDown() override;
  void OnRightButtonUp() override;
  void OnMouseWheelForward() override;
  void OnMouseWheelBackward() override;
  void OnLeave() override;
  void Rotate() override;
  void Spin() override;
  void EndRotate() override;
  void EndPan() override;
  void EndSpin() override;

  // One wheel zoom step of the camera by `factor` (greater than 1 zooms in).
  void DoWheelDolly(double factor);
  // Settle timer: the wheel burst ends 150 ms after its last step.
  void OnWheelStill(wxTimerEvent& event);
  // Applies the pending wheel steps as one zoom; nothing queues steps at present.
  void FlushZoom3D();
  // Whether `point` (client coordinates of the main window) lies inside it.
  bool IsInsideWindow(const wxPoint& point);

  MyFrame* frame = nullptr;  // not owned
  int pendingWheelSteps = 0;
  bool zoomFlushQueued = false;
  bool renderSuppressed = false;
  bool wheelDollyActive = false;
  wxTimer* settleTimer = nullptr;  // owned by the main window once made

  // The fast preview of a cinematic volume while the view moves; true when it applies.
  static bool SetFastCinematicPreview(MyFrame* frame, bool fast);

protected:
  MouseInteractorStylePP() = default;
  ~MouseInteractorStylePP() override;

private:
  MouseInteractorStylePP(const MouseInteractorStylePP&) = delete;
  void operator=(const MouseInteractorStylePP&) = delete;
  void EndInteractionState();
  void VolumeWindowDrag();
  void RefreshPath();
  void WheelStep(double exponent);
};
