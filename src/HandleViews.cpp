// Commands of the view strips that change how the views are laid out and what
// they show without changing data: maximising, the full-screen 3D view, the
// standard and oblique 3D views, the display toggles, the colour scheme of
// the grey image and the compare views of a second image.

#include "Vexalo.h"

#include "DisplayHelpers.h"
#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "ViewCycles.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkCallbackCommand.h>
#include <vtkMath.h>
#include <vtkNew.h>

#include <wx/notebook.h>

#include <cmath>

namespace {

bool PerspectiveProjection(const MyFrame& f)
{
  if (f.settings == nullptr || f.settings->volPanel == nullptr || f.settings->volPanel->projection == nullptr)
    return true;
  return f.settings->volPanel->projection->GetValue() == "Perspective";
}

bool Pressed(const wxToggleButtonBase* toggle)
{
  return toggle != nullptr && toggle->GetValue();
}

vtkImageData* ShownImageData(const MyFrame& f)
{
  if (f.colorImage)
    return f.connectorRGB ? f.connectorRGB->GetOutput() : nullptr;
  return f.connector ? f.connector->GetOutput() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout

// View v (0 to 3) alone in the view area, or back to the 2 x 2 grid.
void MyFrame::MaximizeView(int v)
{
  MyBitmapButton* button = maximizeButton[v];
  if (viewLayout == 5) {
    viewLayout = v + 1;
    if (button != nullptr) {
      button->SetBitmap(bmpMin, wxLEFT);
      button->SetToolTip(_("Split screens"));
    }
  } else {
    viewLayout = 5;
    if (button != nullptr) {
      button->SetBitmap(bmpMax, wxLEFT);
      button->SetToolTip(_("Maximize"));
    }
  }
  ConstructGUI2();
  if (v == 2 && imageShown)
    UpdateAxis();
  if (viewWindow[v] != nullptr)
    viewWindow[v]->SetFocus();
  if (v == 2) {
    RenderPoints();
    RenderRectangles();
  }
  if (imageShown)
    SetPaintRadius();
}

void MyFrame::OnFullscreen1(wxCommandEvent& /*event*/) { MaximizeView(3); }
void MyFrame::OnFullscreen2(wxCommandEvent& /*event*/) { MaximizeView(0); }
void MyFrame::OnFullscreen3(wxCommandEvent& /*event*/) { MaximizeView(1); }
void MyFrame::OnFullscreen4(wxCommandEvent& /*event*/) { MaximizeView(2); }

void MyFrame::OnSetFullscreen(wxCommandEvent& /*event*/)
{
  if (!renderer[3] || !renderWindow[3])
    return;
  renderWindow[3]->RemoveRenderer(renderer[3]);
  fullscreenWindow = vtkSmartPointer<vtkRenderWindow>::New();
  fullscreenWindow->AddRenderer(renderer[3]);
  fullscreenInteractor = vtkSmartPointer<vtkRenderWindowInteractor>::New();
  fullscreenInteractor->SetRenderWindow(fullscreenWindow);
  vtkNew<vtkCallbackCommand> keys;
  keys->SetCallback(KeypressCallbackFunction);
  fullscreenInteractor->AddObserver(vtkCommand::KeyPressEvent, keys);
  fullscreenWindow->FullScreenOn();
  fullscreenWindow->Render();
  // The full-screen window runs its own event loop until Escape ends it.
  fullscreenInteractor->Start();
  // Closed other than by Escape, the window may still hold the 3D renderer.
  fullscreenWindow->RemoveRenderer(renderer[3]);
  renderWindow[3]->AddRenderer(renderer[3]);
  Render();
}

void MyFrame::OnFullScreen(wxCommandEvent& /*event*/)
{
  Maximize(!IsMaximized());
}

// ---------------------------------------------------------------------------
// Standard and oblique 3D views

void MyFrame::OnToggleView(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || !renderer[3])
    return;
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  double f[3], position[3];
  camera->GetFocalPoint(f);
  camera->GetPosition(position);
  camera->SetFocalPoint(f);
  const bool perspective = PerspectiveProjection(*this);
  const double scale = camera->GetParallelScale();
  const double d = std::sqrt(vtkMath::Distance2BetweenPoints(f, position));

  const StandardViewStep step = StandardView(standardViewIndex);
  if (!step.defaultView) {
    camera->SetViewUp(step.viewUp.data());
    camera->SetPosition(f[0] + d * step.direction[0], f[1] + d * step.direction[1], f[2] + d * step.direction[2]);
    standardViewIndex = NextStandardViewIndex(standardViewIndex);
    viewToggle = 0;
  } else {
    BuildDefault3DCamera(*this, camera);
    renderer[3]->ResetCameraClippingRange();
    renderer[3]->ResetCamera();
    standardViewIndex = 0;
    viewToggle = 1;
  }
  if (!perspective) {
    camera->ParallelProjectionOn();
    camera->SetParallelScale(scale);
  } else {
    camera->ParallelProjectionOff();
  }
  UpdateLightPosition();
  renderer[3]->ResetCameraClippingRange();
  RenderMeasurements();
  Render();
}

void MyFrame::OnSliceView(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || !renderer[3])
    return;
  const ObliqueStep step = NextObliqueStep(obliqueMode);
  const wxBitmap& picture = step.picture == ObliquePicture::Reslice2 ? bmpReslice2
                            : step.picture == ObliquePicture::Slices ? bmpSlices
                                                                     : bmpReslice;
  auto setButton = [&] {
    if (obliqueButton != nullptr) {
      obliqueButton->SetBitmap(picture, wxLEFT);
      obliqueButton->SetToolTip(wxGetTranslation(step.toolTip));
    }
  };
  if (step.mode == 1) {
    obliqueMode = 1;
    BuildTexturedBox();
    ClearPlanes();
    setButton();
    obliqueImage = vtkSmartPointer<vtkImageData>::New();
    if (vtkImageData* data = ShownImageData(*this))
      obliqueImage->ShallowCopy(data);
    Reslice();
    if (volumeRendering)
      ResetVolumeRendering();
    Render();
    Refresh();
  } else if (step.mode == 2) {
    obliqueMode = 2;
    setButton();
    if (viewWindow[3] != nullptr)
      viewWindow[3]->Render();
    Render();
  } else {
    ClearPlanes();
    obliqueMode = 0;
    if (planes)
      SetPlanes();
    setButton();
    // ClearPlanes took the oblique section out with the box.
    if (Pressed(outlineToggle))
      SetOutline();
    else
      ClearOutline();
    if (vtkImageData* data = ShownImageData(*this)) {
      double centre[3];
      data->GetCenter(centre);
      renderer[3]->GetActiveCamera()->SetFocalPoint(centre);
    }
    // Back to orthogonal slices: the volume loses its oblique clipping.
    if (volumeRendering)
      ResetVolumeRendering();
    if (viewWindow[3] != nullptr)
      viewWindow[3]->Render();
    Render();
  }
}

// ---------------------------------------------------------------------------
// Display toggles

void MyFrame::OnDrawCrosshairs1(wxCommandEvent& /*event*/) { CrosshairToggleOf(0); }
void MyFrame::OnDrawCrosshairs2(wxCommandEvent& /*event*/) { CrosshairToggleOf(1); }
void MyFrame::OnDrawCrosshairs3(wxCommandEvent& /*event*/) { CrosshairToggleOf(2); }

void MyFrame::CrosshairToggleOf(int v)
{
  if (Pressed(crosshairToggle[v])) {
    crosshair[v] = true;
    DrawCrosshairs();
  } else {
    if (crosshairActor[v] && renderer[v])
      renderer[v]->RemoveViewProp(crosshairActor[v]);
    crosshair[v] = false;
  }
  Render();
}

void MyFrame::OnUpdateShapeOutlines1(wxCommandEvent& /*event*/) { ShapeToggleOf(0); }
void MyFrame::OnUpdateShapeOutlines2(wxCommandEvent& /*event*/) { ShapeToggleOf(1); }
void MyFrame::OnUpdateShapeOutlines3(wxCommandEvent& /*event*/) { ShapeToggleOf(2); }

void MyFrame::ShapeToggleOf(int v)
{
  if (shapePresent && shape) {
    if (Pressed(shapeToggle[v])) {
      ShapeOutlineOf(v, shape);
    } else if (renderer[v]) {
      if (shapeOutline[v])
        renderer[v]->RemoveViewProp(shapeOutline[v]);
      for (auto& actor : shapeActor)
        if (actor)
          renderer[v]->RemoveViewProp(actor);
    }
  }
  Render();
}

void MyFrame::OnShowShape(wxCommandEvent& /*event*/)
{
  if (renderer[3]) {
    const bool show = Pressed(shapeToggle3D);
    for (auto& actor : shapeActor) {
      if (!actor)
        continue;
      if (show)
        renderer[3]->AddViewProp(actor);
      else
        renderer[3]->RemoveViewProp(actor);
    }
  }
  Render();
}

void MyFrame::OnFit1(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || !renderer[3])
    return;
  renderer[3]->ResetCamera();
  RenderMeasurements();
  Render();
}

void MyFrame::OnFit2(wxCommandEvent& /*event*/)
{
  if (imageShown || colorImage)
    Fit2();
}

void MyFrame::OnFit3(wxCommandEvent& /*event*/)
{
  if (imageShown || colorImage)
    Fit3();
}

void MyFrame::OnFit4(wxCommandEvent& /*event*/)
{
  if (imageShown || colorImage)
    Fit4();
}

void MyFrame::OnSetCenter(wxCommandEvent& /*event*/)
{
  if (!imageShown || volumeRendering)
    return;
  setCenterMode = !setCenterMode;
  if (setCenterToggle != nullptr)
    setCenterToggle->SetValue(setCenterMode);
}

void MyFrame::OnSetPlanes(wxCommandEvent& /*event*/)
{
  if (Pressed(planesToggle)) {
    planes = true;
    if (obliqueMode == 0) {
      SetPlanes();
      if (viewWindow[3] != nullptr)
        viewWindow[3]->Render();
    } else {
      Reslice();
    }
  } else {
    planes = false;
    ClearPlanes();  // the oblique section goes with the planes
    if (viewWindow[3] != nullptr)
      viewWindow[3]->Render();
  }
  Render();
  Refresh();
}

void MyFrame::OnSetProjection(wxCommandEvent& /*event*/)
{
  if (!renderer[3])
    return;
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  camera->SetParallelProjection(!PerspectiveProjection(*this));
  renderer[3]->ResetCamera();
  RenderMeasurements();
  Render();
}

void MyFrame::OnSetDOF(wxCommandEvent& /*event*/)
{
  if (settings == nullptr || settings->volPanel == nullptr || settings->volPanel->focalDisk == nullptr || !renderer[3])
    return;
  // A negative disk has no meaning for the camera.
  focalDisk = std::max(0.0, SettingDecimal(settings->volPanel->focalDisk->GetValue()));
  renderer[3]->GetActiveCamera()->SetFocalDisk(focalDisk);
  Render();
}

void MyFrame::OnChangeLineThickness(wxCommandEvent& /*event*/) {}

void MyFrame::OnUpdateShape(wxCommandEvent& /*event*/) {}

// ---------------------------------------------------------------------------
// Colour scheme of the grey image

void MyFrame::OnSetColorScheme(wxCommandEvent& /*event*/)
{
  if (!imageShown && !colorImage)
    return;
  if (!connector || !greyColorMap) {
    // Only a colour image is shown: the table waits for the next grey image.
    GenerateLookUpTableBW();
    SetColorLegend();
    Render();
    return;
  }
  // A new table for the scheme, spanning the whole value range; the user's window
  // is lost. In oblique mode this also rebuilds the box faces and the cut section
  // in the new colours.
  RefreshImage(true);
  displayRangeMain = windowBounds;
  if (sliceBlend)
    sliceBlend->Modified();
  SetColorLegend();
  Render();
}

// ---------------------------------------------------------------------------
// Compare views of the second image

bool MyFrame::ResampledPageShown()
{
  return SelectedPageTitle(imageNotebook) == "Resampled";
}
