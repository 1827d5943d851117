// The calibration phantom commands of the main window: rod detection, the
// rods drawn into the mask or into the 3D view, the landmark readout, and the
// calibrations against the rods. No control sends these commands; they read
// Process page controls that the page declares and does not create, and the
// slope and intercept fields of the Measure page. The numeric work is in
// PhantomCalibration.h.

#include "Vexalo.h"

#include "MeasurePanel.h"
#include "Messages.h"
#include "MyClasses.h"
#include "PhantomCalibration.h"
#include "ProcessCommandSteps.h"
#include "QCTPanel.h"
#include "TextNumbers.h"

#include <vtkActor.h>
#include <vtkCylinderSource.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/utils.h>

#include <iostream>
#include <limits>

using namespace processing;

namespace {

// A combo box that was not created gives an empty text, which the callers treat as no choice.
std::string ComboText(const MyComboBox* combo)
{
  return combo != nullptr ? combo->GetValue().ToStdString() : std::string();
}

void SetText(wxTextCtrl* field, const wxString& value)
{
  if (field != nullptr)
    field->SetValue(value);
}

// Writes to std::cout, so the text reaches the output pane only while the caller keeps a
// redirector alive.
void PrintStatistics(const phantom::LineStatistics& s)
{
  std::cout << "Coefficient of Determination = " << s.determination << std::endl;
  std::cout << "Coefficient of Correlation = " << s.correlation << std::endl;
  std::cout << "Standard Error of Estimate = " << s.standardError << std::endl;
}

// The grey volume as the target of a conversion; a colour image is not converted.
bool GreyToConvert(MyFrame& f)
{
  // Callers ask this before they save for undo or change a voxel, so a refusal leaves the image
  // and the undo state as they were.
  if (f.colorImage || !GreyTarget(f)) {
    f.Print("", "", "The calibration works on a grey image only; nothing was changed.", -1);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection

void MyFrame::OnDetectPhantom(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this))
    return;
  DetectPhantom(image);
}

// Searches the volume for the rods and keeps their ends in phantomStart and phantomEnd, which the
// drawing, the readout and Calibrate use later. Without a Process page the search runs with the
// default settings.
void MyFrame::DetectPhantom(ImageType::Pointer volume)
{
  wxBusyCursor busy;
  phantom::SearchSettings settings;
  if (processPanel != nullptr) {
    settings.sigma = ReadInteger(TextOf(processPanel->phantomSigmaText));
    settings.minRadius = ReadInteger(TextOf(processPanel->phantomMinRadiusText));
    settings.maxRadius = ReadInteger(TextOf(processPanel->phantomMaxRadiusText));
  }
  phantom::Detection found;
  const bool ran = Guarded(*this, "The phantom detection failed",
                           [&] { found = phantom::DetectRods(volume.GetPointer(), settings); });
  // A failed search leaves no landmarks of an earlier image or search behind.
  phantomStart = found.found ? found.start : phantom::Landmarks{};
  phantomEnd = found.found ? found.end : phantom::Landmarks{};
  // Only a search that ran to its end and found nothing is reported here. For one that broke off,
  // Guarded was given a message of its own.
  if (ran && !found.found)
    Print("", "", wxString::FromUTF8(found.message), -1);
}

// ---------------------------------------------------------------------------
// Display and readout

void MyFrame::OnShowPhantom(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this))
    return;
  // Without a page or a choice the type is empty; then neither branch draws and only the render
  // follows.
  const std::string type = processPanel != nullptr ? ComboText(processPanel->phantomTypeCombo) : std::string();
  if (type == "Mindways")
    ShowPhantom(image);
  else if (type == "Micro CT")
    ShowPhantomMicroCT(image);
  Render();
}

// Draws the rods into the label mask, keeping the labels that are already there outside the rods.
// A valid mask is used as it is, and an empty one is made only when there is none.
void MyFrame::ShowPhantom(ImageType::Pointer volume)
{
  wxBusyCursor busy;
  if (!volume || volume->GetBufferPointer() == nullptr)
    return;
  if (!phantom::RodsComplete(phantomStart, phantomEnd)) {
    Print("", "", "The phantom rods have not been found; nothing was drawn.", -1);
    return;
  }
  if (!ValidMask(*this))
    MakeEmptyMask();
  // Checked again after MakeEmptyMask, which makes nothing without a shown volume and otherwise
  // takes its size from that volume, not from the one passed in. The landmarks are voxel indices
  // of the volume, so they fit only a mask of the same size.
  if (!mask || mask->GetBufferPointer() == nullptr ||
      mask->GetLargestPossibleRegion().GetSize() != volume->GetLargestPossibleRegion().GetSize()) {
    Print("", "", "The mask and the image differ in size; the phantom rods were not drawn.", -1);
    return;
  }
  // Saved after the last refusal and before the first voxel is written, so undo goes back to the
  // mask without the rods.
  SaveForUndo(false, false, true, false, false);
  const long diameter = processPanel != nullptr ? ReadInteger(TextOf(processPanel->rodDiameterText)) : 0;
  phantom::PaintRods(mask.GetPointer(), phantomStart, phantomEnd, diameter, 3);
  // The rods go into the mask itself, then the overlay is rebuilt from it, so
  // a mask made just now is the one shown; the paint planes follow the mask.
  PointMaskConnectorAtMask();
  OpenImageMask();
  MaskToPaintPlaneAll(false);
  Render();
}

// Puts a short green cylinder into the 3D view, halfway between the two ends of rod 1 and turned
// along the rod. Its radius of 2.5 and height of 5 are fixed lengths in physical units and do not
// follow the length of the rod. The mask stays as it is.
void MyFrame::ShowPhantomMicroCT(ImageType::Pointer volume)
{
  wxBusyCursor busy;
  if (!volume || !renderer[3])
    return;
  const phantom::Landmark& s = phantomStart[1];
  const phantom::Landmark& e = phantomEnd[1];
  // An x or y index of 0 counts as not found. Two equal ends are refused as well, because the axis
  // between them would have length 0 and no direction to turn the cylinder to.
  if (s[0] == 0 || s[1] == 0 || e[0] == 0 || e[1] == 0 || s == e) {
    Print("", "", "The axis of rod 1 has not been found; nothing was drawn.", -1);
    return;
  }
  // The axis is measured in physical space, as voxels need not be cubes. With spacing 1, 1, 3 and
  // unrotated axes, ends that differ by (1, 0, 10) voxels give the axis (1, 0, 30).
  ImageType::PointType ps, pe;
  volume->TransformIndexToPhysicalPoint(ImageType::IndexType{{s[0], s[1], s[2]}}, ps);
  volume->TransformIndexToPhysicalPoint(ImageType::IndexType{{e[0], e[1], e[2]}}, pe);
  // A VTK cylinder source stands along y, so the rotation starts from that direction.
  const double from[3] = {0, 1, 0};
  const double axis[3] = {pe[0] - ps[0], pe[1] - ps[1], pe[2] - ps[2]};
  auto rotation = vtkSmartPointer<vtkMatrix4x4>::New();
  GetTransformFromVectors(from, axis, rotation);

  auto cylinder = vtkSmartPointer<vtkCylinderSource>::New();
  cylinder->SetCenter(0, 0, 0);
  cylinder->SetRadius(2.5);
  cylinder->SetHeight(5);
  cylinder->SetResolution(100);
  // The turn comes before the shift, while the cylinder is still centred on the origin. In the
  // other order the rotation would swing it around the origin and away from the rod.
  auto turn = vtkSmartPointer<vtkTransform>::New();
  turn->Identity();
  turn->Concatenate(rotation);
  auto turned = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  turned->SetInputConnection(cylinder->GetOutputPort());
  turned->SetTransform(turn);
  auto shift = vtkSmartPointer<vtkTransform>::New();
  shift->Translate(static_cast<float>((ps[0] + pe[0]) / 2), static_cast<float>((ps[1] + pe[1]) / 2),
                   static_cast<float>((ps[2] + pe[2]) / 2));
  auto placed = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  placed->SetInputConnection(turned->GetOutputPort());
  placed->SetTransform(shift);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(placed->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(0, 0.8, 0);
  renderer[3]->AddActor(actor);
  Render();
}

void MyFrame::OnChangePhantomLandmark(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (processPanel == nullptr)
    return;
  // An item that names no landmark leaves the three fields as they are. The values shown are voxel
  // indices, not physical positions.
  const auto landmark =
      phantom::LandmarkOfItem(ComboText(processPanel->phantomLandmarkCombo), phantomStart, phantomEnd);
  if (!landmark)
    return;
  SetText(processPanel->landmarkXText, wxString::Format("%i", (*landmark)[0]));
  SetText(processPanel->landmarkYText, wxString::Format("%i", (*landmark)[1]));
  SetText(processPanel->landmarkZText, wxString::Format("%i", (*landmark)[2]));
}

// ---------------------------------------------------------------------------
// Calibration

float MyFrame::Calibrate(ImageType::Pointer volume)
{
  // Fits a line through the rods, converts the volume in place and returns the correlation of the
  // fit. When the fit fails it prints the reason, leaves the volume alone and returns NaN, which a
  // caller must test with isnan since NaN compares equal to nothing.
  wxBusyCursor busy;
  const phantom::FiveRodFit fit = phantom::FitFiveRods(volume.GetPointer(), phantomStart, phantomEnd);
  if (!fit.ok) {
    Print("", "", wxString::FromUTF8(fit.message), -1);
    return std::numeric_limits<float>::quiet_NaN();
  }
  {
    // The redirector sends std::cout to the output pane until the closing brace and then puts the
    // old stream back.
    wxStreamToRichTextRedirector redirect(outputPane, std::cout);
    PrintStatistics(fit.statistics);
    std::cout << "coefficients of f(x) = a + b*x" << std::endl;
    std::cout << "slope = " << fit.slope << std::endl;
    std::cout << "intercept = " << fit.intercept << std::endl;
  }
  // Undo and the rebuilt display are for the shown grey image only. Another volume is converted
  // without either.
  const bool shown = volume == image && !colorImage;
  if (shown)
    SaveForUndo(true, false, false, false, false);
  // The fitted line is solved for x: x = (f - a) / b, which is a factor of 1 / b and an offset of
  // -a / b. With slope 2 and intercept 10 these are 0.5 and -5, so a value of 110 becomes 50.
  phantom::ConvertValues(volume.GetPointer(), 1.0 / static_cast<double>(fit.slope),
                         -static_cast<double>(fit.intercept) / static_cast<double>(fit.slope));
  if (shown)
    InstallGrey(*this, image, Rebuild::NewGreyWindow);
  return fit.statistics.correlation;
}

// Leaves the volume and the landmarks alone; the busy cursor ends with the call.
void MyFrame::CheckCalibration(ImageType::Pointer /*volume*/)
{
  wxBusyCursor busy;
}

// Calibrates with the labels 1 to 7 of the mask, not with the detected landmarks, so DetectPhantom
// need not have run.
void MyFrame::OnCalibrate(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this))
    return;
  wxBusyCursor busy;
  if (!GreyToConvert(*this))
    return;
  if (!ValidMask(*this)) {
    Print("", "", "The calibration needs a mask with the seven rods labelled 1 to 7.", -1);
    return;
  }
  if (processPanel == nullptr)
    return;
  double slope = 0, intercept = 0;
  bool fitted = false;
  {
    // A refused fit prints its reason there too, and the fields keep their line.
    wxStreamToRichTextRedirector redirect(outputPane, std::cout);
    fitted = processPanel->Calibrate(image.GetPointer(), mask.GetPointer(), slope, intercept);
  }
  if (!fitted)
    return;
  // The line is left in the fields that OnConvertVolume reads. The format keeps six decimals, so a
  // slope of 0.00123456 is stored as 0.001235 and a later conversion works with that.
  if (measurePanel != nullptr) {
    SetText(measurePanel->calibrationSlopeText, wxString::Format("%f", slope));
    SetText(measurePanel->calibrationInterceptText, wxString::Format("%f", intercept));
  }
  InstallGrey(*this, image, Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
}

// Applies the line in the Measure page's fields as it stands, without solving it for x as
// Calibrate does. Each call converts the present values again: with slope 2 and intercept 10, a
// voxel of 5 becomes 20 and, on a second call, 50.
void MyFrame::OnConvertVolume(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this))
    return;
  wxBusyCursor busy;
  if (!GreyToConvert(*this))
    return;
  if (measurePanel == nullptr || measurePanel->calibrationSlopeText == nullptr ||
      measurePanel->calibrationInterceptText == nullptr)
    return;
  const double intercept = ReadDecimal(TextOf(measurePanel->calibrationInterceptText));
  const double slope = ReadDecimal(TextOf(measurePanel->calibrationSlopeText));
  // ConvertValues overwrites the voxels of the image, so the old values have to be saved before it
  // runs.
  SaveForUndo(true, false, false, false, false);
  phantom::ConvertValues(image.GetPointer(), slope, intercept);
  InstallGrey(*this, image, Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
}
