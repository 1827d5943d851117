// The measures of the Measure page that append report blocks or fill its
// result boxes. The arithmetic lives in Morphometry.cpp.

#include "MeasurePanel.h"

#include "MeanInterceptLength.h"
#include "MeshProcessing.h"
#include "Messages.h"
#include "Morphometry.h"
#include "MyClasses.h"

#include <vtkLookupTable.h>
#include <vtkMassProperties.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>
#include <vtkTriangleFilter.h>

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

std::unique_ptr<wxStreamToRichTextRedirector> RedirectTo(wxRichTextCtrl* pane)
{
  if (pane == nullptr)
    return nullptr;
  return std::make_unique<wxStreamToRichTextRedirector>(pane, std::cout);
}

double NumberIn(const wxTextCtrl* box)
{
  if (box == nullptr)
    return 0.0;
  return std::strtod(box->GetValue().mb_str(), nullptr);
}

wxString UnitOf(const wxTextCtrl* box)
{
  return box != nullptr ? box->GetValue() : wxString("mm");
}

void ShowIn(wxTextCtrl* box, const wxString& text)
{
  if (box != nullptr)
    box->SetValue(text);
}

}  // namespace

void MeasurePanel::MeasureVolumes(itk::Image<unsigned char, 3>* mask, int label, wxString& report)
{
  const auto redirect = RedirectTo(logTarget);
  std::cout << "Measuring volumes" << std::endl;
  const auto volumes = morphometry::MeasureLabelVolumes(mask, label);
  const wxString unit = UnitOf(unitText);
  report += "Volume: " + wxString::Format("%.3e", volumes.labelVolume) + " " + unit + "<sup>3</sup><br>";
  report += "Total volume: " + wxString::Format("%.3e", volumes.totalVolume) + " " + unit + "<sup>3</sup><br>";
  report += "Volume fraction: " + wxString::Format("%.3e", volumes.fraction) + "<br>";
}

void MeasurePanel::MeasureShape(itk::Image<unsigned char, 3>* mask, vtkPolyData* mesh, int label, vtkLookupTable* lut,
                                wxString& report)
{
  const auto redirect = RedirectTo(logTarget);
  std::cout << "Measuring shape parameters" << std::endl;
  if (mesh == nullptr)
    return;
  MeshProcessing processing;
  processing.outputPane = logTarget;
  unsigned char colour[3] = {0, 0, 0};
  if (lut != nullptr && label >= 0 && label < lut->GetNumberOfTableValues()) {
    double rgba[4];
    lut->GetTableValue(label, rgba);
    for (int c = 0; c < 3; ++c)
      colour[c] = static_cast<unsigned char>(rgba[c] * 204);
  }
  const double s0 = processing.GetSurfaceArea(mesh, nullptr, true, colour);
  const double total = processing.GetSurfaceArea(mesh, nullptr, false, colour);

  // The derivative of the surface is taken over a fraction of a voxel: a
  // growth of a whole world unit would pass through thin structures.
  double dr = 0.25;
  double volume = 0.0;
  if (mask != nullptr) {
    const auto spacing = mask->GetSpacing();
    dr = 0.25 * std::min({spacing[0], spacing[1], spacing[2]});
    volume = morphometry::MeasureLabelVolumes(mask, label).labelVolume;
  } else {
    vtkNew<vtkTriangleFilter> triangles;
    triangles->SetInputData(mesh);
    vtkNew<vtkMassProperties> mass;
    mass->SetInputConnection(triangles->GetOutputPort());
    mass->Update();
    volume = mass->GetVolume();
    dr = 1e-3 * mesh->GetLength();
  }
  auto grown = vtkSmartPointer<vtkPolyData>::New();
  grown->DeepCopy(mesh);
  processing.GrowSurface(grown, dr);
  const double s1 = processing.GetSurfaceArea(grown, nullptr, true, colour);
  smi = morphometry::StructureModelIndex(s0, s1, dr, volume);

  const wxString unit = UnitOf(unitText);
  report += "Surface: " + wxString::Format("%.3e", s0) + " " + unit + "<sup>2</sup><br>";
  report += "Total surface: " + wxString::Format("%.3e", total) + " " + unit + "<sup>2</sup><br>";
  report += "Surface fraction: " + wxString::Format("%.3e", total > 0 ? s0 / total : 0.0) + "<br>";
  report += "SMI: " + wxString::Format("%.3e", smi) + "<br>";
}

void MeasurePanel::Densities(itk::Image<unsigned char, 3>* mask, itk::Image<float, 3>* image)
{
  const auto redirect = RedirectTo(logTarget);
  std::cout << "Densities" << std::endl;
  const double slope = NumberIn(calibrationSlopeText);
  const double intercept = NumberIn(calibrationInterceptText);
  const bool maskOnly = maskOnlyCheck != nullptr && maskOnlyCheck->GetValue();
  const auto stats = morphometry::MeasureDensities(image, mask, maskOnly, slope, intercept);
  std::cout << "sum " << stats.sum << std::endl;
  std::cout << "mean " << stats.mean << std::endl;
  std::cout << "sq_sum " << stats.sqSum << std::endl;
  std::cout << "stdev " << stats.stdev << std::endl;
  std::cout << "HU " << stats.hu << std::endl;
  std::cout << "vBMD " << stats.vbmd << std::endl;
  if (stats.count == 0)
    std::cout << "No voxel was taken: the densities are not numbers." << std::endl;
  ShowIn(vbmdResultText, wxString::Format("%f", stats.vbmd));
  ShowIn(sdResultText, wxString::Format("%f", stats.stdev));
}

void MeasurePanel::ComputeMaskedValues(itk::Image<float, 3>* image, itk::Image<unsigned char, 3>* mask)
{
  const auto redirect = RedirectTo(logTarget);
  const long label =
      maskedMeanLabelText != nullptr ? std::strtol(maskedMeanLabelText->GetValue().mb_str(), nullptr, 10) : 0;
  const float mean = morphometry::MaskedMeanValue(image, mask, static_cast<int>(label));
  ShowIn(maskedMeanResultText, wxString::Format("%f", mean));
}

void MeasurePanel::Thickness(itk::Image<unsigned char, 3>* mask, itk::Image<float, 3>* map, double& mean, double& sd,
                             bool thickness, int label)
{
  const auto redirect = RedirectTo(logTarget);
  std::cout << (thickness ? "Thickness" : "Spacing") << std::endl;
  auto gauge = [this](int percent) {
    if (statusBar == nullptr)
      return;
    statusBar->SetGaugeValue(percent);
    statusBar->Update();
    wxSafeYield(nullptr, true);
  };
  const auto result = morphometry::LocalThickness(mask, label, thickness, gauge);
  std::cout << "count " << result.count << std::endl;
  std::cout << "total " << result.total << std::endl;
  mean = result.mean;
  sd = result.sd;
  if (map != nullptr && result.map &&
      map->GetLargestPossibleRegion().GetNumberOfPixels() == result.map->GetLargestPossibleRegion().GetNumberOfPixels()) {
    std::copy_n(result.map->GetBufferPointer(), result.map->GetLargestPossibleRegion().GetNumberOfPixels(),
                map->GetBufferPointer());
    map->Modified();
  }
  if (statusBar != nullptr) {
    statusBar->SetGaugeValue(0);
    statusBar->Update();
  }
}

double MeasurePanel::getslope(const std::vector<double>& x, const std::vector<double>& y)
{
  return morphometry::LeastSquaresSlope(x, y);
}

double MeasurePanel::FractalDimension(itk::Image<unsigned char, 3>* mask, vtkRenderer* /*unused*/, int label,
                                      wxString& report)
{
  const auto redirect = RedirectTo(logTarget);
  const double dimension = morphometry::FractalDimension(mask, label);
  report += "Fractal dimension: " + wxString::Format("%.3e", static_cast<float>(dimension)) + "<BR>";
  return dimension;
}

double MeasurePanel::StarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int label, wxString& report)
{
  labelStarVolume = StarVolume(mask, unused, true, label);
  otherStarVolume = StarVolume(mask, unused, false, label);
  const wxString unit = UnitOf(unitText);
  report += "Label V*: " + wxString::Format("%.3e", labelStarVolume) + " " + unit + "<sup>3</sup><br>";
  report += "Other V*: " + wxString::Format("%.3e", otherStarVolume) + " " + unit + "<sup>3</sup>" + "<br>";
  return labelStarVolume;
}

double MeasurePanel::StarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* /*unused*/, bool inside, int label)
{
  const auto redirect = RedirectTo(logTarget);
  std::cout << "StarVolume" << std::endl;
  if (mask != nullptr) {
    const auto size = mask->GetLargestPossibleRegion().GetSize();
    if (size[0] < 3 || size[1] < 3 || size[2] < 3)
      std::cout << "The star volume needs at least 3 voxels along every axis." << std::endl;
  }
  const auto result = morphometry::StarVolume(mask, inside, label);
  std::cout << "actual number of samples = " << result.samples << std::endl;
  std::cout << "length " << result.meanCube << std::endl;
  std::cout << "V_star " << result.volume << std::endl;
  return result.volume;
}

double MeasurePanel::MeasureAnisotropy2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int label, int slice)
{
  const auto redirect = RedirectTo(logTarget);
  const auto fit = mil::Anisotropy2D(mask, label, slice);
  const double minAxis = std::min(fit.a, fit.b), maxAxis = std::max(fit.a, fit.b);
  std::cout << "a = " << fit.a << std::endl;
  std::cout << "b = " << fit.b << std::endl;
  std::cout << "minAxis = " << minAxis << std::endl;
  std::cout << "maxAxis = " << maxAxis << std::endl;
  std::cout << "DA = " << fit.anisotropy << std::endl;
  ShowIn(daResultText, wxString::Format("%f", fit.anisotropy));
  if (renderer != nullptr)
    renderer->Render();
  return fit.anisotropy;
}
