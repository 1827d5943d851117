#include "LabelConnectivity.h"

#include "FilterAbort.h"
#include "ImageConnector.h"
#include "LabelSurface.h"
#include "MeasurePanel.h"
#include "MeshProcessing.h"
#include "Messages.h"

#include <itkBinaryFillholeImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkConnectedComponentImageFilter.h>
#include <itkConstantPadImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkRegionOfInterestImageFilter.h>

#include <vtkCellArray.h>
#include <vtkDiscreteMarchingCubes.h>
#include <vtkExtractEdges.h>
#include <vtkPolyData.h>

#include <wx/textctrl.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

using MaskType = itk::Image<unsigned char, 3>;

int CountComponents(MaskType* binary)
{
  using Components = itk::ConnectedComponentImageFilter<MaskType, itk::Image<unsigned int, 3>>;
  auto components = Components::New();
  components->SetInput(binary);
  filterabort::Watch(components);
  components->Update();
  return static_cast<int>(components->GetObjectCount());
}

}  // namespace

LabelConnectivityCounts CountLabelConnectivity(const MaskType* mask, int label)
{
  LabelConnectivityCounts counts;
  if (mask == nullptr)
    return counts;
  const unsigned char value = static_cast<unsigned char>(label & 0xff);
  // Filling, surface and component counts come out the same on the label's
  // region as on the whole image: everything outside it is background joined
  // to the border.
  const itk::ImageRegion<3> box = LabelRegion(mask, value);
  if (box.GetNumberOfPixels() == 0)
    return counts;

  auto roi = itk::RegionOfInterestImageFilter<MaskType, MaskType>::New();
  roi->SetInput(mask);
  roi->SetRegionOfInterest(box);

  auto threshold = itk::BinaryThresholdImageFilter<MaskType, MaskType>::New();
  threshold->SetInput(roi->GetOutput());
  threshold->SetLowerThreshold(value);
  threshold->SetUpperThreshold(value);
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  filterabort::Watch(threshold);
  threshold->Update();
  MaskType::Pointer binary = threshold->GetOutput();
  binary->DisconnectPipeline();

  auto fill = itk::BinaryFillholeImageFilter<MaskType>::New();
  fill->SetInput(binary);
  fill->SetForegroundValue(1);
  filterabort::Watch(fill);
  fill->Update();
  MaskType::Pointer filled = fill->GetOutput();
  filled->DisconnectPipeline();

  auto pad = itk::ConstantPadImageFilter<MaskType, MaskType>::New();
  pad->SetInput(filled);
  MaskType::SizeType bound;
  bound.Fill(1);
  pad->SetPadLowerBound(bound);
  pad->SetPadUpperBound(bound);
  pad->SetConstant(0);
  pad->Update();
  MaskType::Pointer padded = pad->GetOutput();

  auto cubes = vtkSmartPointer<vtkDiscreteMarchingCubes>::New();
  cubes->SetInputData(WrapITKImage(padded.GetPointer()));
  cubes->GenerateValues(1, 1, 1);
  cubes->ComputeNormalsOn();
  filterabort::Watch(cubes);
  cubes->Update();
  filterabort::Check(1.0);  // a surface cut short counts nothing
  vtkPolyData* surface = cubes->GetOutput();

  auto edges = vtkSmartPointer<vtkExtractEdges>::New();
  edges->SetInputData(surface);
  edges->Update();

  const vtkIdType v = surface->GetNumberOfPoints();
  const vtkIdType f = surface->GetPolys() != nullptr ? surface->GetNumberOfPolys() : 0;
  const vtkIdType e = edges->GetOutput()->GetNumberOfLines();
  counts.euler = static_cast<int>(v - e + f);
  counts.components = CountComponents(binary);
  // A piece inside an enclosed cavity of another has no surface of its own
  // after filling; counting pieces after filling keeps it out of the handles.
  counts.filledComponents = CountComponents(filled);
  counts.handles = static_cast<int>((counts.filledComponents - 1) - (0.5 * counts.euler - 1));
  return counts;
}

int MeasurePanel::GetConnectivity(itk::Image<unsigned char, 3>* mask, int label)
{
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (logTarget != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
  const auto counts = CountLabelConnectivity(mask, label);
  handleCount = counts.handles;
  eulerCharacteristic = counts.euler;
  return counts.handles;
}

void MeasurePanel::MeasureConnectivity(itk::Image<unsigned char, 3>* mask, int label, wxString& report)
{
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (logTarget != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
  std::cout << "Calculating Connectivity" << std::endl;
  double tv = 0.0;
  if (mask != nullptr) {
    const auto size = mask->GetLargestPossibleRegion().GetSize();
    const auto spacing = mask->GetSpacing();
    tv = static_cast<double>(size[0] * size[1] * size[2]) * (spacing[0] * spacing[1] * spacing[2]);
  }
  wholeImageVolume = tv;
  // One count serves the handles and the components.
  const auto counts = CountLabelConnectivity(mask, label);
  const int handles = counts.handles;
  handleCount = counts.handles;
  eulerCharacteristic = counts.euler;
  connectivityDensity = tv > 0 ? handles / tv : 0.0;
  const wxString unit = unitText != nullptr ? unitText->GetValue() : wxString("mm");
  report += wxString::Format("Connected components: %d", counts.components) + "<br>";
  report += wxString::Format("Handles: %d", handles) + "<br>";
  report += "Conn.D (#/" + unit + "<sup>3</sup>): " + wxString::Format("%.3e", connectivityDensity) + "<br>";
}
