/*
 * Drives the camera of the 3D view from the mouse, adding magnify clicks, centre picking, volume
 * window drags and a cheaper preview to VTK's trackball style. Presses, drags and wheel steps
 * switch the cinematic preview on; the button release, or a timer once the wheel rests, switches
 * it off and renders again. Rotation and wheel zoom also mark the view as manual and move the
 * light along with the camera. Without a frame, the button and move handlers fall back on the VTK
 * behaviour, while wheel steps are ignored.
 */
#include "MouseInteractorStylePP.h"

#include "DisplayHelpers.h"
#include "MyClasses.h"
#include "Vexalo.h"
#include "ViewPanel.h"
#include "VolumeRendering.h"

#include <vtkCamera.h>
#include <vtkObjectFactory.h>
#include <vtkPropPicker.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkVolumeProperty.h>

#include <wx/checkbox.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <cmath>

vtkStandardNewMacro(MouseInteractorStylePP);

namespace {

constexpr int kManualCameraStep = 12;  // the view toggle starts again from its home view

// Stricter than the test in SetFastCinematicPreview, which also accepts a renderer without a
// mapper and then changes only the diffuse value.
bool FastPreviewApplies(MyFrame* f)
{
  return f != nullptr && f->volumeRenderer != nullptr && f->volumeRenderer->cinematicRendering &&
         f->volumeRenderer->CurrentMapper() != nullptr;
}

void SwitchFastPreview(MyFrame* f, bool fast)
{
  if (FastPreviewApplies(f))
    MouseInteractorStylePP::SetFastCinematicPreview(f, fast);
}

// The voxel under a world point, in the volume the views show; false outside it or without one.
template <typename TImage>
bool IndexOfPoint(TImage* volume, const double* world, itk::Index<3>& index)
{
  if (volume == nullptr)
    return false;
  itk::Point<double, 3> p;
  for (int d = 0; d < 3; ++d)
    p[d] = world[d];
  return volume->TransformPhysicalPointToIndex(p, index);
}

}  // namespace

MouseInteractorStylePP::~MouseInteractorStylePP()
{
  // Deleting a running wxTimer stops it, and deleting null does nothing, which covers a style
  // whose wheel was never turned.
  delete settleTimer;
}

bool MouseInteractorStylePP::SetFastCinematicPreview(MyFrame* f, bool fast)
{
  if (f == nullptr || f->volumeRenderer == nullptr || !f->volumeRenderer->cinematicRendering)
    return false;
  VolumeRendering* v = f->volumeRenderer;
  // Worked out from the stored setting, not from the property's present value, so repeated calls
  // during a drag do not pile up: 0.4 gives 1.0 each time.
  if (v->volumeProperty)
    v->volumeProperty->SetDiffuse(0, fast ? v->diffuse * 2.5 : v->diffuse);
  // True tells the caller that cinematic rendering is on, not that the scattering was changed.
  if (v->CurrentMapper() == nullptr)
    return true;
  // The preview zeroes the scattering on the mapper only; the renderer's own fields keep the
  // user's settings, from which the other branch restores them.
  if (fast)
    v->ApplyScatteringToMapper(0.0, 0.0);
  else
    v->ApplyScatteringToMapper(v->volumetricScatteringBlending, v->globalIlluminationReach);
  return true;
}

void MouseInteractorStylePP::OnLeftButtonDown()
{
  if (frame == nullptr) {
    vtkInteractorStyleTrackballCamera::OnLeftButtonDown();
    return;
  }
  // In magnify mode a press is a zoom step. The qualified call goes straight to VTK's handler,
  // past WheelStep and its settle timer, and the return keeps a rotation from starting.
  if (frame->magnify) {
    vtkInteractorStyleTrackballCamera::OnMouseWheelForward();
    frame->standardViewIndex = kManualCameraStep;
    frame->Render();
    return;
  }
  const bool ctrl = wxGetKeyState(WXK_CONTROL);
  EndAnimation(*frame, Animation::Rotation);

  if (frame->setCenterMode) {
    // Both ways out of the mode need this, so that the flag and the toggle button stay in
    // agreement.
    auto leaveSetCenter = [this]() {
      frame->setCenterMode = false;
      if (frame->setCenterToggle != nullptr)
        frame->setCenterToggle->SetValue(false);
    };
    // With volume rendering on, the click only leaves the mode: nothing is picked and no drag
    // begins.
    if (frame->volumeRendering) {
      leaveSetCenter();
      return;
    }
    // With the shadow box unticked, the renderer goes back to VTK's default drawing for the pick;
    // SetDepthOfFieldAmbientOcclusion is called once the position has been read.
    vtkRenderer* r = frame->renderer[3];
    if (frame->viewPanel != nullptr && frame->viewPanel->shadowCheck != nullptr && !frame->viewPanel->shadowCheck->GetValue())
      r->SetPass(nullptr);
    const int* position = this->Interactor->GetEventPosition();
    vtkRenderer* first = this->Interactor->GetRenderWindow()->GetRenderers()->GetFirstRenderer();
    auto picker = vtkSmartPointer<vtkPropPicker>::New();
    picker->Pick(position[0], position[1], 0, first != nullptr ? first : r);
    double world[3];
    picker->GetPickPosition(world);
    frame->SetDepthOfFieldAmbientOcclusion();
    itk::Index<3> index;
    bool inside = false;
    // With no image, or a pick outside the volume, the slices stay where they are; the view is
    // still centred and rendered below.
    if (frame->colorImage || frame->imageShown)
      inside = IndexOfPoint(ViewedVolume(*frame), world, index);
    if (inside) {
      frame->ShowPixelValues(index);
      // Bars 0 and 1 are crossed on purpose: the slices of view 1 run along axis 1 and those of
      // view 2 along axis 0, as in gesture::kNormalAxis.
      frame->sliceScrollBar[1]->SetThumbPositionInverse(static_cast<int>(index[0]));
      frame->sliceScrollBar[0]->SetThumbPositionInverse(static_cast<int>(index[1]));
      frame->sliceScrollBar[2]->SetThumbPositionInverse(static_cast<int>(index[2]));
      frame->SetAllSlices();
      frame->SetScrollbarToolTips(false);
    }
    frame->ViewCenter();
    frame->Render();
    // There is no return after this, so the same press goes on to start a pan or a rotation if the
    // button is held.
    leaveSetCenter();
  }

  if (ctrl) {
    const int* position = this->Interactor->GetEventPosition();
    this->FindPokedRenderer(position[0], position[1]);
    if (this->CurrentRenderer == nullptr)
      return;
    // The focus taken here is given back in OnLeftButtonUp, which recognises this case by the pan
    // state.
    this->GrabFocus(this->EventCallbackCommand);
    this->StartPan();
    return;
  }
  // Switched before VTK sees the press, so that the drag's first picture is already the cheap one.
  SwitchFastPreview(frame, true);
  vtkInteractorStyleTrackballCamera::OnLeftButtonDown();
}

void MouseInteractorStylePP::OnRightButtonDown()
{
  if (frame != nullptr && frame->magnify) {
    vtkInteractorStyleTrackballCamera::OnMouseWheelBackward();
    frame->standardViewIndex = kManualCameraStep;
    frame->Render();
    return;
  }
  vtkInteractorStyleTrackballCamera::OnRightButtonDown();
}

void MouseInteractorStylePP::OnMiddleButtonDown()
{
  SwitchFastPreview(frame, true);
  vtkInteractorStyleTrackballCamera::OnMiddleButtonDown();
}

// Uses `frame` untested; OnMouseMove calls it only after its own null check.
void MouseInteractorStylePP::VolumeWindowDrag()
{
  const int* p = this->Interactor->GetEventPosition();
  const int* last = this->Interactor->GetLastEventPosition();
  SwitchFastPreview(frame, true);
  // A coordinate of -1 is not used as a position, since the difference would make the window jump.
  if (p[0] == -1 || p[1] == -1 || last[0] == -1 || last[1] == -1)
    return;
  frame->ChangeVolumeRendering(p[0] - last[0], p[1] - last[1]);
}

void MouseInteractorStylePP::RefreshPath()
{
  // Only the turn: a whole tick per mouse move would also step the time and
  // slice playback as fast as the mouse moves.
  if (frame->rotating && !frame->inTimerTick)
    frame->RotateStep();
  frame->UpdateLightPosition();
  frame->Render();
  frame->DrawCrosshairs();
}

void MouseInteractorStylePP::OnMouseMove()
{
  if (frame == nullptr) {
    vtkInteractorStyleTrackballCamera::OnMouseMove();
    return;
  }
  // Keys and buttons are read afresh on each move, so pressing or letting go of a modifier in
  // mid-drag changes what the drag does.
  const bool S = wxGetKeyState(WXK_SHIFT), C = wxGetKeyState(WXK_CONTROL), A = wxGetKeyState(WXK_ALT);
  const wxMouseState mouse = wxGetMouseState();
  const bool L = mouse.LeftIsDown(), R = mouse.RightIsDown();
  const bool V = frame->volumeRendering;

  if (L && !S && !C && !A) {
    // VTK's handler calls Rotate, which would render by itself. Holding that back leaves the
    // drawing to the steps below, after the oblique slice and the light have followed the camera.
    // The flag must be cleared again at once, or later rotations would not show.
    renderSuppressed = true;
    vtkInteractorStyleTrackballCamera::OnMouseMove();
    renderSuppressed = false;
    if (frame->obliqueMode == 1) {
      frame->Reslice();
      if (frame->volumeRendering)
        frame->ResetVolumeRendering();
    }
    if (R && V)
      VolumeWindowDrag();
    else if (this->State == VTKIS_PAN)
      this->Pan();
    else
      RefreshPath();
  } else if ((R || (S && L)) && V) {
    VolumeWindowDrag();
  } else if (C && L) {
    // Tested ahead of the pan state, so a press that started a pan with Ctrl zooms for as long as
    // Ctrl stays down.
    const int* p = this->Interactor->GetEventPosition();
    this->FindPokedRenderer(p[0], p[1]);
    SwitchFastPreview(frame, true);
    if (this->CurrentRenderer == nullptr)
      return;
    this->Dolly();
    this->CurrentRenderer->ResetCameraClippingRange();
  } else if (this->State == VTKIS_PAN || (A && L)) {
    this->Pan();
  } else if (S || C || A) {
    // Modifiers without a drag do nothing.
  } else {
    // Also reached with no button down: a plain pointer move redraws the view and, while the model
    // is rotating, turns it a step.
    RefreshPath();
  }
}

void MouseInteractorStylePP::OnLeftButtonUp()
{
  // The pan is closed first; EndPan resets the state, so VTK's release handler finds no pan left
  // to end.
  if (this->State == VTKIS_PAN) {
    EndPan();
    if (this->Interactor != nullptr)
      this->ReleaseFocus();
  }
  vtkInteractorStyleTrackballCamera::OnLeftButtonUp();
  // The preview goes off before the render, so the picture left standing has the full scattering.
  SwitchFastPreview(frame, false);
  if (frame != nullptr)
    frame->Render();
}

void MouseInteractorStylePP::OnMiddleButtonUp()
{
  vtkInteractorStyleTrackballCamera::OnMiddleButtonUp();
  SwitchFastPreview(frame, false);
  if (frame != nullptr)
    frame->Render();
}

void MouseInteractorStylePP::OnRightButtonUp()
{
  vtkInteractorStyleTrackballCamera::OnRightButtonUp();
  // The right press does not start the preview, but a window drag with that button does. The extra
  // render is needed only where the preview can apply.
  if (FastPreviewApplies(frame)) {
    SetFastCinematicPreview(frame, false);
    frame->Render();
  }
}

// Closes an interaction without the render that VTK's own StopState performs, so the release
// handlers can draw once, after the preview has been switched off.
void MouseInteractorStylePP::EndInteractionState()
{
  this->EndInteraction();
  this->State = VTKIS_NONE;
}

void MouseInteractorStylePP::EndRotate() { EndInteractionState(); }
void MouseInteractorStylePP::EndPan() { EndInteractionState(); }
void MouseInteractorStylePP::EndSpin() { EndInteractionState(); }

void MouseInteractorStylePP::Rotate()
{
  if (frame != nullptr)
    frame->standardViewIndex = kManualCameraStep;
  if (this->CurrentRenderer == nullptr)
    return;
  vtkRenderWindowInteractor* rwi = this->Interactor;
  const int dx = rwi->GetEventPosition()[0] - rwi->GetLastEventPosition()[0];
  const int dy = rwi->GetEventPosition()[1] - rwi->GetLastEventPosition()[1];
  const int* size = this->CurrentRenderer->GetRenderWindow()->GetSize();
  // A window with no size yet counts as one pixel, which avoids a division by zero.
  const double w = size[0] > 0 ? size[0] : 1, h = size[1] > 0 ? size[1] : 1;
  vtkCamera* camera = this->CurrentRenderer->GetActiveCamera();
  // The angle depends on the share of the window crossed, not on pixels: at VTK's default
  // MotionFactor of 10, a drag over the full width turns the camera by 200 degrees.
  camera->Azimuth((-20.0 / w) * dx * this->MotionFactor);
  camera->Elevation((-20.0 / h) * dy * this->MotionFactor);
  // Unless rolling is allowed, up is set back to the z axis after each turn so that the horizon
  // stays level. OrthogonalizeViewUp has to follow, because z is seldom perpendicular to the new
  // line of sight.
  if (frame == nullptr || !frame->allowRoll)
    camera->SetViewUp(0, 0, 1);
  camera->OrthogonalizeViewUp();
  if (this->AutoAdjustCameraClippingRange)
    this->CurrentRenderer->ResetCameraClippingRange();
  if (rwi->GetLightFollowCamera())
    this->CurrentRenderer->UpdateLightsGeometryToFollowCamera();
  if (frame != nullptr)
    frame->UpdateLightPosition();
  if (!renderSuppressed)
    rwi->Render();
}

void MouseInteractorStylePP::Spin()
{
  if (frame != nullptr)
    frame->standardViewIndex = kManualCameraStep;
  // A spin gesture turns the camera just as a rotation does, so it cannot roll the view about its
  // line of sight.
  Rotate();
}

bool MouseInteractorStylePP::IsInsideWindow(const wxPoint& point)
{
  if (frame == nullptr)
    return false;
  const wxSize client = frame->GetClientSize();
  return wxRect(0, 0, client.GetWidth(), client.GetHeight()).Contains(point);
}

void MouseInteractorStylePP::WheelStep(double exponent)
{
  if (frame == nullptr)
    return;
  // The test uses the real pointer position in client coordinates; a step that arrives while the
  // pointer is outside the window is dropped.
  const wxPoint client = frame->ScreenToClient(wxGetMousePosition());
  if (!IsInsideWindow(client))
    return;
  const int* p = this->Interactor->GetEventPosition();
  this->FindPokedRenderer(p[0], p[1]);
  if (this->CurrentRenderer == nullptr)
    return;
  // With VTK's default factors of 10 and 1 the power is 2, so a forward step zooms by 1.21 and a
  // backward one by about 0.83, its reciprocal.
  DoWheelDolly(std::pow(1.1, exponent * 0.2 * this->MotionFactor * this->MouseWheelMotionFactor));
}

void MouseInteractorStylePP::OnMouseWheelForward() { WheelStep(1.0); }
void MouseInteractorStylePP::OnMouseWheelBackward() { WheelStep(-1.0); }

void MouseInteractorStylePP::DoWheelDolly(double factor)
{
  if (this->CurrentRenderer == nullptr)
    return;
  // Only the first step of a burst opens the dolly; the flag stays set until OnWheelStill closes
  // it.
  if (!wheelDollyActive) {
    wheelDollyActive = true;
    this->Interactor->SetDesiredUpdateRate(15.0);
    this->StartDolly();
  }
  vtkCamera* camera = this->CurrentRenderer->GetActiveCamera();
  // In a parallel projection the camera's distance does not alter the size, so the scale is
  // changed instead: 100 divided by 1.21 shows about 82.6.
  if (camera->GetParallelProjection())
    camera->SetParallelScale(camera->GetParallelScale() / factor);
  else
    camera->Dolly(factor);
  SwitchFastPreview(frame, true);
  this->CurrentRenderer->ResetCameraClippingRange();
  if (this->Interactor->GetLightFollowCamera())
    this->CurrentRenderer->UpdateLightsGeometryToFollowCamera();
  if (frame != nullptr) {
    frame->standardViewIndex = kManualCameraStep;
    frame->UpdateLightPosition();
  }
  this->Interactor->Render();
  if (frame == nullptr)
    return;
  // Made and bound once, on first use; binding at each step would run the handler several times
  // per tick.
  if (settleTimer == nullptr) {
    settleTimer = new wxTimer(frame, wxWindow::NewControlId());
    frame->Bind(wxEVT_TIMER, [this](wxTimerEvent& event) { OnWheelStill(event); }, settleTimer->GetId());
  }
  // Each step restarts the countdown, so the timer fires 150 ms after the last one and not in the
  // middle of a burst.
  settleTimer->StartOnce(150);
}

void MouseInteractorStylePP::OnWheelStill(wxTimerEvent& /*event*/)
{
  // Clearing the flag lets the next wheel step open a new dolly and set the update rate again.
  if (wheelDollyActive) {
    this->EndDolly();
    wheelDollyActive = false;
  }
  SwitchFastPreview(frame, false);
  if (frame != nullptr)
    frame->Render();
}

void MouseInteractorStylePP::FlushZoom3D()
{
  // Applies the gathered steps as a single dolly with one frame render: three steps at the default
  // factors zoom by 1.21 cubed, about 1.77. The count and the flag are cleared before anything
  // else, so an early return cannot leave the flag set, and steps that come in during the render
  // count towards the next batch.
  const int n = pendingWheelSteps;
  zoomFlushQueued = false;
  pendingWheelSteps = 0;
  if (n == 0 || this->CurrentRenderer == nullptr)
    return;
  this->StartDolly();
  this->Dolly(std::pow(1.1, 0.2 * this->MotionFactor * this->MouseWheelMotionFactor * n));
  this->EndDolly();
  if (frame != nullptr) {
    frame->standardViewIndex = kManualCameraStep;
    frame->Render();
  }
}

void MouseInteractorStylePP::OnLeave()
{
  if (frame != nullptr)
    frame->Print("", "", "OnLeave", -1);
}
