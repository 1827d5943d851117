// The main window's mask operations built on the imaging toolkit: slice and
// time interpolation, cleaning, growing, the surface-to-mask conversion and
// adding a copied mask.

#include "Vexalo.h"

#include "DisplayHelpers.h"
#include "LabelFilters.h"
#include "MaskCleaning.h"
#include "MaskInterpolation.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "Settings.h"
#include "WindowYield.h"

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryDilateImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkIdentityTransform.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <vtkFeatureEdges.h>
#include <vtkImageStencil.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyDataToImageStencil.h>

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <map>

using segment::SelectedLabel;

namespace {
bool MaskReady(const MyFrame& f)
{
  return f.mask && f.mask->GetBufferPointer() != nullptr;
}

unsigned char AsLabel(int label)
{
  return static_cast<unsigned char>(std::max(0, std::min(255, label)));
}
}  // namespace

// ---------------------------------------------------------------------------
// Interpolation

void MyFrame::InterpolateMaskXY(int label)
{
  if (MaskReady(*this))
    InterpolateLabelAcrossSlices(mask, AsLabel(label), kAxialPlanes);
}

void MyFrame::InterpolateMaskXZ(int label)
{
  if (MaskReady(*this))
    InterpolateLabelAcrossSlices(mask, AsLabel(label), kCoronalPlanes);
}

void MyFrame::InterpolateMaskYZ(int label)
{
  if (MaskReady(*this))
    InterpolateLabelAcrossSlices(mask, AsLabel(label), kSagittalPlanes);
}

bool MyFrame::InterpolateMaskSlice(int label, int plane, int sliceIndex)
{
  return MaskReady(*this) && InterpolateLabelInSlice(mask, AsLabel(label), plane, sliceIndex);
}

void MyFrame::InterpolateMask4D(int t)
{
  if (!maskPresent || !mask4D)
    return;
  wxBusyCursor busy;
  InterpolateLabelInTimepoint(mask4D, AsLabel(SelectedLabel(*this)), t);
}

void MyFrame::InterpolateAllMasks4D()
{
  if (!maskPresent || !mask4D)
    return;
  wxBusyCursor busy;
  InterpolateLabelAcrossTimepoints(mask4D, AsLabel(SelectedLabel(*this)));
}

// ---------------------------------------------------------------------------
// Cleaning

void MyFrame::CleanMasks(MaskType::Pointer target, int n, float)
{
  const bool on = settings != nullptr && settings->aiPanel != nullptr && settings->aiPanel->cleanResults != nullptr &&
                  settings->aiPanel->cleanResults->GetValue();
  if (!on)
    return;
  wxBusyCursor busy;
  BusyOperation working(*this);
  Print("", "", "Cleaning mask", -1);
  ConsolidateLabels(target, n, [] { YieldBetweenSteps(); });
  Print("", " ", "Done", -1);
}

void MyFrame::KeepLargest(MaskType::Pointer target, unsigned char label)
{
  wxBusyCursor busy;
  KeepLargestRegion(target, label);
}

int MyFrame::CountPixels(itk::Image<unsigned int, 3>::Pointer labels)
{
  return static_cast<int>(CountNonZero(labels));
}

void MyFrame::GrowMask()
{
  if (!MaskReady(*this))
    return;
  using Ball = itk::BinaryBallStructuringElement<unsigned short, 3>;
  using Dilate = itk::BinaryDilateImageFilter<MaskType, MaskType, Ball>;
  Ball ball;
  ball.SetRadius(1);
  ball.CreateStructuringElement();
  auto dilate = Dilate::New();
  dilateFilter = dilate;
  dilate->SetKernel(ball);
  dilate->SetInput(mask);
  dilate->SetBackgroundValue(0);
  dilate->SetForegroundValue(1);
  dilate->Update();
  MaskType::Pointer grown = dilate->GetOutput();
  grown->DisconnectPipeline();
  mask = grown;
  PointMaskConnectorAtMask();
  OpenImageMask();
  Render();
}

void MyFrame::SetAISegmentationOptions() {}

void MyFrame::FillAllHoles(MaskType::Pointer target, int n)
{
  wxBusyCursor busy;
  if (!target || target->GetBufferPointer() == nullptr)
    return;
  for (int label = 1; label <= std::min(n, 255); ++label)
    FillHoles(target, static_cast<unsigned char>(label));
}

void MyFrame::AddBorder(MaskType::Pointer target)
{
  SetOuterFaces<MaskType>(target, 0);
}

void MyFrame::AddBorder(float value)
{
  SetOuterFaces<ImageType>(image, value);
}

void MyFrame::RemoveSmallRegions(MaskType::Pointer target, int n)
{
  const bool on = settings != nullptr && settings->aiPanel != nullptr &&
                  settings->aiPanel->removeSmallRegions != nullptr && settings->aiPanel->removeSmallRegions->GetValue();
  if (!on || !target || target->GetBufferPointer() == nullptr)
    return;
  wxBusyCursor busy;
  Print("", "", "Removing small regions", -1);
  const auto sp = target->GetSpacing();
  const auto size = target->GetLargestPossibleRegion().GetSize();
  const double voxelVolume = sp[0] * sp[1] * sp[2];
  const float maxSize = static_cast<float>(size[0] * size[1] * size[2]);
  const float minSize = voxelVolume > 0 ? static_cast<float>(5000.0 / voxelVolume) : 0.0f;
  for (int label = 1; label <= std::min(n, 255); ++label)
    ApplySizeConstraint(target, static_cast<unsigned char>(label), maxSize, minSize);
}

void MyFrame::CleanMasksKidney(MaskType::Pointer target, int)
{
  wxBusyCursor busy;
  KeepTwoLargestObjects(target);
}

void MyFrame::getROI(ImageType::Pointer volume)
{
  if (!volume || volume->GetBufferPointer() == nullptr)
    return;
  wxBusyCursor busy;
  auto threshold = itk::BinaryThresholdImageFilter<ImageType, MaskType>::New();
  threshold->SetInput(volume);
  threshold->SetUpperThreshold(200);
  threshold->SetInsideValue(0);
  threshold->SetOutsideValue(1);
  using Ball = itk::BinaryBallStructuringElement<unsigned short, 3>;
  Ball ball;
  ball.SetRadius(20);
  ball.CreateStructuringElement();
  auto dilate = itk::BinaryDilateImageFilter<MaskType, MaskType, Ball>::New();
  dilateFilter = dilate;
  dilate->SetKernel(ball);
  dilate->SetInput(threshold->GetOutput());
  dilate->SetBackgroundValue(0);
  dilate->SetForegroundValue(1);
  dilate->Update();
}

// ---------------------------------------------------------------------------
// Surface to mask, and adding a copied mask

void MyFrame::GetMask()
{
  if (!shape || shape->GetNumberOfPoints() == 0)
    return;
  if (!MaskReady(*this) || !maskPresent)
    MakeEmptyMask();
  if (!MaskReady(*this))
    return;
  PointMaskConnectorAtMask();
  vtkImageData* reference = connectorMask->GetOutput();

  auto work = vtkSmartPointer<vtkPolyData>::New();
  work->DeepCopy(shape);
  auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
  edges->SetInputData(work);
  edges->BoundaryEdgesOn();
  edges->FeatureEdgesOff();
  edges->ManifoldEdgesOff();
  edges->NonManifoldEdgesOff();
  edges->Update();

  // Lower the open rim by one slice: a point equal to a rim point moves down,
  // and keeps being compared with the rim points that follow in order.
  const double dz = image && image->GetBufferPointer() != nullptr ? image->GetSpacing()[2] : mask->GetSpacing()[2];
  vtkPoints* rim = edges->GetOutput()->GetPoints();
  std::map<std::array<double, 3>, std::vector<vtkIdType>> rimOrder;
  if (rim != nullptr)
    for (vtkIdType q = 0; q < rim->GetNumberOfPoints(); ++q) {
      double x[3];
      rim->GetPoint(q, x);
      rimOrder[{{x[0], x[1], x[2]}}].push_back(q);
    }
  vtkPoints* points = work->GetPoints();
  if (points != nullptr && !rimOrder.empty()) {
    for (vtkIdType p = 0; p < points->GetNumberOfPoints(); ++p) {
      double x[3];
      points->GetPoint(p, x);
      vtkIdType after = -1;
      bool lowered = false;
      for (;;) {
        auto it = rimOrder.find({{x[0], x[1], x[2]}});
        if (it == rimOrder.end())
          break;
        auto next = std::upper_bound(it->second.begin(), it->second.end(), after);
        if (next == it->second.end())
          break;
        after = *next;
        x[2] -= dz;
        lowered = true;
      }
      if (lowered)
        points->SetPoint(p, x);
    }
    points->Modified();
  }

  auto toStencil = vtkSmartPointer<vtkPolyDataToImageStencil>::New();
  toStencil->SetInputData(work);
  toStencil->SetOutputOrigin(reference->GetOrigin());
  toStencil->SetOutputSpacing(reference->GetSpacing());
  toStencil->SetOutputWholeExtent(reference->GetExtent());
  toStencil->Update();

  long label = 0;
  if (segmentPanel != nullptr && segmentPanel->labelCombo != nullptr &&
      !segmentPanel->labelCombo->GetValue().ToLong(&label, 10))
    label = 0;
  auto stencil = vtkSmartPointer<vtkImageStencil>::New();
  stencil->SetInputData(reference);
  stencil->SetStencilConnection(toStencil->GetOutputPort());
  stencil->ReverseStencilOn();
  stencil->SetBackgroundValue(static_cast<double>(std::max(0L, std::min(255L, label))));
  stencil->Update();

  vtkImageData* out = stencil->GetOutput();
  auto result = MaskType::New();
  result->CopyInformation(mask);
  result->SetRegions(mask->GetLargestPossibleRegion());
  result->Allocate();
  const size_t n = mask->GetLargestPossibleRegion().GetNumberOfPixels();
  if (out != nullptr && out->GetScalarType() == VTK_UNSIGNED_CHAR &&
      static_cast<size_t>(out->GetNumberOfPoints()) == n)
    std::memcpy(result->GetBufferPointer(), out->GetScalarPointer(), n);
  else
    std::memcpy(result->GetBufferPointer(), mask->GetBufferPointer(), n);
  mask = result;
  PointMaskConnectorAtMask();
  OpenImageMask();
  Render();
  Refresh();
}

void MyFrame::AddImageMask()
{
  if (!imageShown)
    return;
  wxBusyCursor busy;
  if (!MaskReady(*this) || !maskPresent)
    MakeEmptyMask();
  if (!MaskReady(*this) || !maskDuplicator || maskDuplicator->GetOutput() == nullptr ||
      maskDuplicator->GetOutput()->GetBufferPointer() == nullptr)
    return;
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  MaskType::Pointer added = maskDuplicator->GetOutput();
  if (added->GetLargestPossibleRegion().GetSize() != volume->GetLargestPossibleRegion().GetSize()) {
    auto resample = itk::ResampleImageFilter<MaskType, MaskType>::New();
    resample->SetInput(added);
    resample->SetSize(volume->GetLargestPossibleRegion().GetSize());
    resample->SetOutputOrigin(volume->GetOrigin());
    resample->SetOutputSpacing(volume->GetSpacing());
    resample->SetOutputDirection(volume->GetDirection());
    resample->SetTransform(itk::IdentityTransform<double, 3>::New());
    resample->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<MaskType, double>::New());
    resample->SetDefaultPixelValue(0);
    resample->Update();
    added = resample->GetOutput();
  }
  if (added->GetLargestPossibleRegion().GetSize() != mask->GetLargestPossibleRegion().GetSize())
    return;
  const unsigned char* a = added->GetBufferPointer();
  unsigned char* m = mask->GetBufferPointer();
  const size_t n = mask->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != 0)
      m[i] = a[i];
  unsavedMask = true;
  mask->SetSpacing(volume->GetSpacing());
  mask->SetOrigin(volume->GetOrigin());
  mask->Modified();
  const bool wasPresent = maskPresent;
  PointMaskConnectorAtMask();
  OpenImageMask();
  if (!wasPresent) {
    maskPresent = true;
    UpdateVolumeRenderingTypes();
  }
  if (planes)
    SetPlanes();
  else
    ClearPlanes();
  Render();
}
