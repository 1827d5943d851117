/*
 * Turns a grey volume into a 0/1 mask by comparing every voxel with a threshold of its own. Random
 * voxels are drawn first; those that are in the mask and far enough from the border each get an
 * Otsu threshold from the block around them. The accepted centres and thresholds are stored twice,
 * as ITK and as VTK points, and one of the two fits spreads them over the whole grid. The mask
 * serves as input up to the last loop, which overwrites it, so every failure has to return before
 * that loop.
 */
#include "LocalThreshold.h"

#include <itkBSplineScatteredDataPointSetToImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageRandomConstIteratorWithIndex.h>
#include <itkOtsuThresholdImageFilter.h>
#include <itkPointSet.h>
#include <itkVectorIndexSelectionCastImageFilter.h>

#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkShepardMethod.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Grey = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;
using PointSet = itk::PointSet<itk::Vector<double, 1>, 3>;
using VectorImage = itk::Image<itk::Vector<double, 1>, 3>;

// Approximates the scattered thresholds by a B-spline surface sampled on the voxel grid of the
// image. The casts to unsigned rely on the caller having refused values below 1.
Grey::Pointer FitBSpline(const Grey* grey, PointSet* points, const LocalThresholdSettings& settings)
{
  auto fit = itk::BSplineScatteredDataPointSetToImageFilter<PointSet, VectorImage>::New();
  fit->SetInput(points);
  fit->SetSplineOrder(static_cast<unsigned>(settings.splineOrder));
  itk::FixedArray<unsigned, 3> controlPoints, levels;
  // The control points describe the coarsest level, and each further level doubles the mesh: 4
  // points of order 3 make one span per axis, which three levels refine to 4 spans.
  controlPoints.Fill(static_cast<unsigned>(settings.controlPoints));
  levels.Fill(static_cast<unsigned>(settings.levels));
  fit->SetNumberOfControlPoints(controlPoints);
  fit->SetNumberOfLevels(levels);
  fit->SetOrigin(grey->GetOrigin());
  fit->SetSpacing(grey->GetSpacing());
  fit->SetSize(grey->GetLargestPossibleRegion().GetSize());
  // The fit sets up its output grid only when it runs, not when the pipeline
  // asks for its output's extent: a filter chained to it before it has run
  // would take an empty grid and leave the field without voxels.
  fit->Update();
  auto select = itk::VectorIndexSelectionCastImageFilter<VectorImage, Grey>::New();
  select->SetInput(fit->GetOutput());
  // The fit works on vectors of length one, so component 0 is the threshold itself.
  select->SetIndex(0);
  select->Update();
  Grey::Pointer field = select->GetOutput();
  // Cuts the image off from the two local filters, which are destroyed on return.
  field->DisconnectPipeline();
  return field;
}

// Interpolates the thresholds with VTK and copies the result into an ITK image with the size,
// origin and spacing of the grey one. Points and values are paired by position, so both lists must
// have the same order and length.
Grey::Pointer FitShepard(const Grey* grey, vtkPoints* points, vtkFloatArray* values, float maximumDistance)
{
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(points);
  cloud->GetPointData()->SetScalars(values);
  const auto size = grey->GetLargestPossibleRegion().GetSize();
  const auto origin = grey->GetOrigin();
  const auto spacing = grey->GetSpacing();
  auto shepard = vtkSmartPointer<vtkShepardMethod>::New();
  shepard->SetInputData(cloud);
  shepard->SetSampleDimensions(static_cast<int>(size[0]), static_cast<int>(size[1]), static_cast<int>(size[2]));
  // The bounds of the image as the display sees it: voxel centres from the
  // origin to the last voxel, identity direction.
  double bounds[6];
  for (unsigned d = 0; d < 3; ++d) {
    bounds[2 * d] = origin[d];
    // Size minus one, because the bounds run between voxel centres: origin 10, spacing 0.5 and 101
    // voxels give 10 to 60.
    bounds[2 * d + 1] = origin[d] + spacing[d] * (static_cast<double>(size[d]) - 1.0);
  }
  shepard->SetModelBounds(bounds);
  // A voxel that no point reaches within the maximum distance gets threshold 0, so any positive
  // grey value there counts as above it.
  shepard->SetNullValue(0.0);
  shepard->SetMaximumDistance(std::max(0.0f, std::min(1.0f, maximumDistance)));
  shepard->Update();
  vtkImageData* sampled = shepard->GetOutput();
  auto field = Grey::New();
  field->SetRegions(grey->GetLargestPossibleRegion());
  field->SetOrigin(origin);
  field->SetSpacing(spacing);
  field->Allocate();
  vtkDataArray* scalars = sampled->GetPointData()->GetScalars();
  // Both toolkits store x fastest, then y, then z, so one flat index addresses the same voxel in
  // both buffers.
  const vtkIdType count = static_cast<vtkIdType>(grey->GetLargestPossibleRegion().GetNumberOfPixels());
  float* out = field->GetBufferPointer();
  for (vtkIdType i = 0; i < count; ++i)
    out[i] = scalars != nullptr && i < scalars->GetNumberOfTuples() ? static_cast<float>(scalars->GetTuple1(i)) : 0.0f;
  return field;
}

}  // namespace

bool LocalThresholdFilter(const Grey* grey, Mask* mask, const LocalThresholdSettings& settings, std::string& error,
                          const std::function<void(int)>& progress)
{
  const Grey::RegionType whole = grey->GetLargestPossibleRegion();
  if (mask->GetLargestPossibleRegion().GetSize() != whole.GetSize()) {
    error = "The mask and the image differ in size.";
    return false;
  }
  if (settings.samples < 1 || settings.histogramBins < 1) {
    error = "The sample count and the number of histogram bins must be at least 1.";
    return false;
  }
  if (settings.bspline && (settings.splineOrder < 1 || settings.controlPoints <= settings.splineOrder || settings.levels < 1)) {
    error = "The B-spline fit needs an order of at least 1, more control points than the order and at least one level.";
    return false;
  }
  // Half the block edge in voxels per axis, rounded down: radius 5 with spacing 0.7 gives 7.
  // Uneven spacing thus gives different counts per axis for about the same physical length.
  std::array<long, 3> h{};
  for (unsigned d = 0; d < 3; ++d) {
    h[d] = static_cast<long>(settings.blockRadius / grey->GetSpacing()[d]);
    if (h[d] < 1) {
      error = "The block radius is smaller than one voxel.";
      return false;
    }
  }

  auto vtkPointList = vtkSmartPointer<vtkPoints>::New();
  vtkPointList->SetDataTypeToDouble();
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("Values");
  values->SetNumberOfComponents(1);
  auto itkPoints = PointSet::New();
  auto pointData = PointSet::PointDataContainer::New();

  itk::ImageRandomConstIteratorWithIndex<Grey> random(grey, whole);
  random.SetNumberOfSamples(static_cast<itk::SizeValueType>(settings.samples));
  // The seed has to be set before GoToBegin, which already draws the first position.
  if (settings.randomSeed == 0)
    random.ReinitializeSeed();
  else
    random.ReinitializeSeed(settings.randomSeed);
  random.GoToBegin();
  long accepted = 0;
  // Counts draws, not accepted blocks, so the loop ends even if the mask is empty. Progress
  // follows the accepted ones: 50 of 200 reports 25, and a rejected draw repeats the last figure.
  for (long draw = 0; draw < settings.samples; ++draw) {
    if (progress)
      progress(static_cast<int>(100 * accepted / settings.samples));
    const Grey::IndexType i = random.GetIndex();
    // The whole block must fit in the image. With h = 7 and 100 voxels along an axis, centres 8 to
    // 92 pass.
    bool inside = true;
    for (unsigned d = 0; d < 3; ++d)
      inside = inside && i[d] - h[d] > 0 && i[d] + h[d] < static_cast<long>(whole.GetSize()[d]);
    if (inside && mask->GetPixel(i) == 1) {
      Grey::RegionType block;
      for (unsigned d = 0; d < 3; ++d) {
        // The block has an even edge and covers i - h to i + h - 1: centre 20 with h = 7 spans 13
        // to 26, 14 voxels.
        block.SetIndex(d, i[d] - h[d]);
        block.SetSize(d, static_cast<itk::SizeValueType>(2 * h[d]));
      }
      auto extract = itk::ExtractImageFilter<Grey, Grey>::New();
      extract->SetInput(grey);
      extract->SetExtractionRegion(block);
      extract->SetDirectionCollapseToSubmatrix();
      auto otsu = itk::OtsuThresholdImageFilter<Grey, Mask, Mask>::New();
      otsu->SetInput(extract->GetOutput());
      otsu->SetNumberOfHistogramBins(static_cast<itk::SizeValueType>(settings.histogramBins));
      // Declared outside the branch because an ITK image does not keep its source filter alive;
      // the filter must still exist when the Otsu update asks for the mask block.
      itk::ExtractImageFilter<Mask, Mask>::Pointer maskBlock;
      if (settings.restrictToMask) {
        maskBlock = itk::ExtractImageFilter<Mask, Mask>::New();
        maskBlock->SetInput(mask);
        maskBlock->SetExtractionRegion(block);
        maskBlock->SetDirectionCollapseToSubmatrix();
        otsu->SetMaskImage(maskBlock->GetOutput());
        otsu->SetMaskValue(1);
      }
      try {
        otsu->Update();
        const float t = static_cast<float>(otsu->GetThreshold());
        // The block centre on the grid both fits sample (origin plus spacing
        // times index, axes unturned): the field is read back voxel by voxel
        // in index order, so a turned or mirrored image keeps its thresholds
        // where their blocks were.
        std::array<double, 3> p;
        for (unsigned d = 0; d < 3; ++d)
          p[d] = grey->GetOrigin()[d] + grey->GetSpacing()[d] * static_cast<double>(i[d]);
        vtkPointList->InsertNextPoint(p[0], p[1], p[2]);
        values->InsertNextValue(t);
        PointSet::PointType q;
        for (unsigned d = 0; d < 3; ++d)
          q[d] = static_cast<float>(p[d]);
        // The running count is the identifier of both point and value, which keeps them paired.
        // Nothing is stored before the Otsu update has succeeded, so a failed block leaves no gap.
        itkPoints->SetPoint(accepted, q);
        PointSet::PixelType v;
        v[0] = t;
        pointData->InsertElement(accepted, v);
        ++accepted;
      } catch (const itk::ExceptionObject&) {
        // A block whose histogram cannot be split (one value only) gives no threshold.
      }
    }
    ++random;
  }
  if (accepted == 0) {
    error = "No block could be placed inside the mask.";
    return false;
  }
  itkPoints->SetPointData(pointData);

  Grey::Pointer field;
  try {
    field = settings.bspline ? FitBSpline(grey, itkPoints, settings)
                             : FitShepard(grey, vtkPointList, values, settings.maximumDistance);
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    return false;
  }
  if (field->GetLargestPossibleRegion().GetSize() != whole.GetSize() || field->GetBufferPointer() == nullptr) {
    error = "The threshold field does not cover the image.";
    return false;
  }
  const std::size_t count = whole.GetNumberOfPixels();
  const float* g = grey->GetBufferPointer();
  const float* f = field->GetBufferPointer();
  unsigned char* m = mask->GetBufferPointer();
  // The comparison is strict, so a voxel equal to its threshold becomes 0. Rewriting in place is
  // possible because each step reads only the old mask value of its own voxel. Without the
  // restriction, voxels outside the input mask can become 1 too.
  for (std::size_t k = 0; k < count; ++k)
    m[k] = g[k] > f[k] && (!settings.restrictToMask || m[k] == 1) ? 1 : 0;
  return true;
}
