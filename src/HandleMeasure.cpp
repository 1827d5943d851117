// Commands of the Measure page: the 3D report, the bone volume fraction,
// densities, the masked mean, the thickness and spacing maps, the slice
// anisotropy and histomorphometry, the gradient structure tensor and the
// mesh vertex values.

#include "Vexalo.h"

#include "CancelProgress.h"
#include "GuiUtils.h"

#include "ImageConnector.h"
#include "MeasurePanel.h"
#include "MeshFiles.h"
#include "MeshVertexValues.h"
#include "Morphometry.h"
#include "MyClasses.h"
#include "Settings.h"
#include "WindowYield.h"

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

int LabelIn(const wxBitmapComboBox* combo)
{
  return combo != nullptr ? morphometry::LabelFromChoice(combo->GetValue().mb_str()) : 1;
}

int ChosenLabel(const MeasurePanel* page)
{
  return page != nullptr ? LabelIn(page->labelCombo) : 1;
}

bool Checked(const wxCheckBox* box)
{
  return box != nullptr && box->GetValue();
}

double NumberIn(const wxTextCtrl* box)
{
  return box != nullptr ? std::strtod(box->GetValue().mb_str(), nullptr) : 0.0;
}

// Mesh data gives the current mesh one float value per vertex; without them
// the vertex commands refuse with a message.
bool VertexValuesReady(MyFrame& frame, const char* what)
{
  vtkPolyData* mesh = frame.shape;
  if (frame.measurePanel != nullptr && mesh != nullptr &&
      vtkFloatArray::SafeDownCast(mesh->GetPointData()->GetScalars()) != nullptr)
    return true;
  frame.Print("", "", wxString("The vertex ") + what + " a mesh with mesh data loaded.", -1);
  return false;
}

bool SameGrid(const itk::ImageBase<3>* a, const itk::ImageBase<3>* b)
{
  return a != nullptr && b != nullptr && a->GetLargestPossibleRegion().GetSize() == b->GetLargestPossibleRegion().GetSize();
}

}  // namespace

void MyFrame::OnMeasure3DParameters(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  YieldBetweenSteps(true);
  StopPaint();
  MeasurePanel* page = measurePanel;
  if (page == nullptr)
    return;
  const int label = ChosenLabel(page);
  const wxString unit = page->unitText != nullptr ? page->unitText->GetValue() : wxString("mm");
  wxString report = "<html><body>";
  report += "Label: " + wxString::Format("%i", label) + "<br>";
  const bool volumeInput = imageShown && maskPresent && mask;
  try {
    // The measures before thickness and spacing, which have a window of
    // their own, run under one progress window; a Cancel between two of them
    // or inside a watched filter leaves the report as it was.
    std::vector<std::function<void()>> measures;
    if (Checked(page->volumesCheck) && volumeInput)
      measures.emplace_back([&] { page->MeasureVolumes(mask.GetPointer(), label, report); });
    if (Checked(page->shapeCheck) && shapePresent && shape != nullptr)
      measures.emplace_back([&] {
        page->MeasureShape(maskPresent ? mask.GetPointer() : nullptr, shape, label, lookupTableMask, report);
      });
    if (Checked(page->connectivityCheck) && volumeInput)
      measures.emplace_back([&] { page->MeasureConnectivity(mask.GetPointer(), label, report); });
    // The anisotropy of the label's volume, by the mean intercept length in
    // three dimensions: the degree of anisotropy of one slice is no fabric
    // of a volume. Its line is the report's "Degree of anisotropy".
    if (Checked(page->anisotropyCheck) && volumeInput)
      measures.emplace_back([&] { page->MeasureAnisotropy(mask.GetPointer(), nullptr, label, report); });
    if (Checked(page->fractalDimensionCheck) && volumeInput)
      measures.emplace_back([&] { page->FractalDimension(mask.GetPointer(), nullptr, label, report); });
    if (Checked(page->starVolumeCheck) && volumeInput)
      measures.emplace_back([&] { page->StarVolume(mask.GetPointer(), nullptr, label, report); });
    if (!measures.empty()) {
      const int n = static_cast<int>(measures.size());
      CancelProgress window(this, "Measuring", "Measuring the label...", 100 * n);
      for (int i = 0; i < n; ++i)
        if (!window.Step(100 * i) || !window.Run(measures[static_cast<std::size_t>(i)], 100 * i, 100 * i + 99)) {
          Print("", " ", "The measurement was cancelled; nothing was changed.", -1);
          return;
        }
    }
    // The report leaves the grey image alone: the maps are kept only by the
    // thickness and spacing commands.
    // A cancelled measure leaves the report and the page's results as they were.
    if (Checked(page->thicknessCheck) && volumeInput) {
      if (!page->Thickness(mask.GetPointer(), nullptr, page->thicknessMean, page->thicknessSD, true, label))
        return;
      report += "Thickness mean: " + wxString::Format("%.3e", page->thicknessMean) + " " + unit + "<br>";
      report += "Thickness SD: " + wxString::Format("%.3e", page->thicknessSD) + " " + unit + "<br>";
    }
    if (Checked(page->spacingCheck) && volumeInput) {
      if (!page->Thickness(mask.GetPointer(), nullptr, page->spacingMean, page->spacingSD, false, label))
        return;
      report += "Spacing mean: " + wxString::Format("%.3e", page->spacingMean) + " " + unit + "<br>";
      report += "Spacing SD: " + wxString::Format("%.3e", page->spacingSD) + " " + unit + "<br>";
    }
  } catch (const std::exception& e) {
    Print("", "", wxString("The measurement failed: ") + e.what(), -1);
    return;
  }
  page->report3D = report;
  if (page->resultView3D != nullptr)
    page->resultView3D->SetPage(report);
}

void MyFrame::OnComputeBVF(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  MeasurePanel* page = measurePanel;
  if (page == nullptr || !image) {
    Print("", "", "Load an image before measuring the bone volume fraction.", -1);
    return;
  }
  morphometry::BvfModes modes;
  modes.threshold = Checked(page->bvfThresholdCheck);
  modes.calibrated = Checked(page->bvfCalibratedCheck);
  modes.mask = Checked(page->bvfMaskCheck);
  if (!modes.Any()) {
    Print("", "", "Choose threshold, calibrated or mask for the bone volume fraction.", -1);
    return;
  }
  if (!modes.threshold && !modes.calibrated && !SameGrid(mask, image)) {
    Print("", "", "The bone volume fraction by mask needs a mask of the image's size.", -1);
    return;
  }
  const auto result = morphometry::BoneVolumeFraction(
      image.GetPointer(), mask.GetPointer(), modes, static_cast<float>(NumberIn(page->bvfThresholdText)),
      static_cast<float>(NumberIn(page->calibrationSlopeText)), static_cast<float>(NumberIn(page->calibrationInterceptText)));
  if (page->bvfResultText != nullptr)
    page->bvfResultText->SetValue(wxString::Format("%f", result.fraction));
  // The result box is not on the page; the pane is where the value is seen.
  Print("", "", wxString::Format("Bone volume fraction: %f", result.fraction), -1);
  Render();
  Refresh();
}

void MyFrame::OnComputeDensities(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (measurePanel == nullptr || !image) {
    Print("", "", "Load an image before measuring densities.", -1);
    return;
  }
  if (Checked(measurePanel->maskOnlyCheck) && !SameGrid(mask, image)) {
    Print("", "", "Densities within the mask need a mask of the image's size.", -1);
    return;
  }
  measurePanel->Densities(mask.GetPointer(), image.GetPointer());
}

void MyFrame::OnComputeMaskedValues(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (measurePanel == nullptr || !SameGrid(mask, image)) {
    Print("", "", "The masked mean needs an image and a mask of the same size.", -1);
    return;
  }
  measurePanel->ComputeMaskedValues(image.GetPointer(), mask.GetPointer());
}

void MyFrame::OnComputeThickness(wxCommandEvent& /*event*/)
{
  ComputeThicknessMap(true);
}

void MyFrame::OnComputeSeparation(wxCommandEvent& /*event*/)
{
  ComputeThicknessMap(false);
}

void MyFrame::ComputeThicknessMap(bool thickness)
{
  wxBusyCursor busy;
  StopPaint();
  MeasurePanel* page = measurePanel;
  if (page == nullptr || !SameGrid(mask, image) || colorImage) {
    Print("", "", "The thickness map needs a grey image and a mask of the same size.", -1);
    return;
  }
  const int label = ChosenLabel(page);
  morphometry::ThicknessResult result;
  try {
    result = page->RunThickness(mask.GetPointer(), thickness, label);
  } catch (const std::exception& e) {
    Print("", "", wxString("The thickness map failed: ") + e.what(), -1);
    return;
  }
  // A cancelled run leaves the image, the results and the undo list as they were.
  if (result.cancelled || !result.map)
    return;
  // The map replaces the grey image; undo brings the image back.
  SaveForUndo(true, false, false, false, false);
  std::copy_n(result.map->GetBufferPointer(), result.map->GetLargestPossibleRegion().GetNumberOfPixels(),
              image->GetBufferPointer());
  image->Modified();
  double& mean = thickness ? page->thicknessMean : page->spacingMean;
  double& sd = thickness ? page->thicknessSD : page->spacingSD;
  mean = result.mean;
  sd = result.sd;
  wxTextCtrl* meanBox = thickness ? page->thicknessMeanText : page->spacingMeanText;
  wxTextCtrl* sdBox = thickness ? page->thicknessSDText : page->spacingSDText;
  if (meanBox != nullptr)
    meanBox->SetValue(wxString::Format("%f", mean));
  if (sdBox != nullptr)
    sdBox->SetValue(wxString::Format("%f", sd));
  // The trabecular number needs both means; before that it is not known.
  const bool known = page->thicknessMean > 0 && page->spacingMean > 0 && std::isfinite(page->thicknessMean) &&
                     std::isfinite(page->spacingMean);
  page->trabecularNumber = known ? 1.0 / (page->thicknessMean + page->spacingMean) : -1.0;
  if (page->trabecularNumberText != nullptr)
    page->trabecularNumberText->SetValue(known ? wxString::Format("%f", page->trabecularNumber) : wxString("n/a"));
  Print("", "",
        wxString::Format("%s mean: %f, SD: %f; trabecular number: ", thickness ? "Thickness" : "Spacing", mean, sd) +
            (known ? wxString::Format("%f", page->trabecularNumber) : wxString("n/a")),
        -1);
  connector.reset();
  PointGreyConnectorAt(image);
  OpenImage(Rebuild::NewViews | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
  if (maskPresent) {
    connectorMask.reset();
    PointMaskConnectorAtMask();
    OpenImageMask();
  }
  Render();
}

void MyFrame::OnComputeMIL(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  // The label is read as the other commands read it, but this command measures nothing.
  ChosenLabel(measurePanel);
  Render();
}

void MyFrame::OnComputeMIL2D(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (measurePanel == nullptr || !maskPresent || !mask) {
    Print("", "", "The anisotropy needs a mask.", -1);
    return;
  }
  measurePanel->MeasureAnisotropy2D(mask.GetPointer(), renderer[3], ChosenLabel(measurePanel), slice[2]);
  Render();
}

void MyFrame::OnFractalDimension2D(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (measurePanel == nullptr || !maskPresent || !mask) {
    Print("", "", "The fractal dimension needs a mask.", -1);
    return;
  }
  measurePanel->FractalDimension2D(mask.GetPointer(), renderer[3], slice[2], ChosenLabel(measurePanel));
}

void MyFrame::OnStarVolume2D(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (measurePanel == nullptr || !maskPresent || !mask) {
    Print("", "", "The star volume needs a mask.", -1);
    return;
  }
  const int label = ChosenLabel(measurePanel);
  measurePanel->MarrowStarVolume2D(mask.GetPointer(), renderer[3], slice[2], label);
  measurePanel->BoneStarVolume2D(mask.GetPointer(), renderer[3], slice[2], label);
  PointMaskConnectorAtMask();
  OpenImageMask();
  Render();
}

void MyFrame::OnComputeGST(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (measurePanel == nullptr || !image || colorImage || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    Print("", "", "The gradient structure tensor needs a grey image.", -1);
    return;
  }
  // Every voxel of the result is written, so it needs the grid only, not the values.
  ImageType::Pointer result = ImageType::New();
  result->CopyInformation(image);
  result->SetRegions(image->GetLargestPossibleRegion());
  result->Allocate();
  try {
    measurePanel->GST(image, result, renderer[3]);
  } catch (const std::exception& e) {
    Print("", "", wxString("The gradient structure tensor failed: ") + e.what(), -1);
    return;
  }
  imageResampled = result;
  checkerBoardReady = differenceReady = mergedReady = false;
  if (imageNotebook == nullptr)
    return;
  if (PageIndexOf(imageNotebook, "Resampled") == wxNOT_FOUND)
    imageNotebook->AddPage(new wxPanel(imageNotebook), "Resampled", false);
  PointGreyConnectorAt(imageResampled);
  if (ResampledPageShown()) {
    OpenImage(Rebuild::HideMask | Rebuild::DropSurfaces);
    Render();
  } else {
    double range[2] = {0, 1};
    connector->GetOutput()->GetScalarRange(range);
    windowBounds = {{static_cast<float>(range[0]), static_cast<float>(range[1])}};
    displayRangeSecondary = displayRangeResampled = windowBounds;
    // Selecting the page shows the result through the page-change handler,
    // which draws the views in turns.
    imageNotebook->SetSelection(PageIndexOf(imageNotebook, "Resampled"));
  }
  Refresh();
}

void MyFrame::OnCalculateVertexData(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (!VertexValuesReady(*this, "statistics need"))
    return;
  measurePanel->CalculateVertexData(shape);
  Render();
}

void MyFrame::OnConvertVertexData(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  if (!VertexValuesReady(*this, "conversion needs"))
    return;
  measurePanel->ConvertVertexData(shape);
  const double slope = 0, intercept = 0;  // the values are already converted: only the samples are wanted
  const auto samples = vertexvalues::CollectSamples(shape->GetPointData()->GetScalars(), VerticesUsedByCells(shape),
                                                    slope, intercept);
  if (samples.raw.empty()) {
    Print("", "", "No vertex value is left after the conversion; the colour range stays as it was.", -1);
  } else if (settings != nullptr && settings->volPanel != nullptr) {
    const auto stats = morphometry::StatisticsOf(samples.raw);
    if (settings->volPanel->rangeMin != nullptr)
      settings->volPanel->rangeMin->SetValue(wxString::Format("%f", stats.minimum));
    if (settings->volPanel->rangeMax != nullptr)
      settings->volPanel->rangeMax->SetValue(wxString::Format("%f", stats.maximum));
  }
  UpdateShape(shape);
  Render();
}

void MyFrame::OnComputeAreaData(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopPaint();
  MeasurePanel* page = measurePanel;
  if (page == nullptr || !maskPresent || !mask) {
    Print("", "", "The slice histomorphometry needs a mask.", -1);
    return;
  }
  try {
    page->Measure2DParameters(mask.GetPointer(), renderer[2], slice[2], LabelIn(page->labelCombo),
                              LabelIn(page->labelCombo2), LabelIn(page->labelCombo3), LabelIn(page->labelCombo4));
  } catch (const std::exception& e) {
    Print("", "", wxString("The slice histomorphometry failed: ") + e.what(), -1);
    return;
  }
  connectorMask.reset();
  PointMaskConnectorAtMask();
  OpenImageMask();
  Render();
}
