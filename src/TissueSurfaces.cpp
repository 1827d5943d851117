/*
 * Turns voxel images into triangle surfaces and reads voxel values back at the vertices.
 * LabelSurface and NonZeroSurface reduce their input to a 0/1 image with BinaryOf and mesh it
 * through SurfaceOf. MarkOsteoidVertices and SampleMapBehindVertices walk a surface's vertices
 * through ForVoxelsBehind and replace the point scalars of the surface they are given, so that
 * argument changes. Nothing is kept between calls, and a null input gives an empty result.
 */
#include "TissueSurfaces.h"

#include "MeshFiles.h"
#include "MeshProcessing.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morphometry {

namespace {

// A binary image on the grid of `image`: 1 where `inside` holds for the voxel value.
template <typename TImage, typename Inside>
TissueMask::Pointer BinaryOf(const TImage* image, Inside&& inside)
{
  auto work = TissueMask::New();
  work->SetRegions(image->GetLargestPossibleRegion());
  work->SetOrigin(image->GetOrigin());
  work->SetSpacing(image->GetSpacing());
  work->SetDirection(image->GetDirection());
  // Allocate(true) fills the image with 0, which the loop relies on: it writes only the 1s.
  work->Allocate(true);
  itk::ImageRegionConstIterator<TImage> in(image, image->GetLargestPossibleRegion());
  itk::ImageRegionIterator<TissueMask> out(work, work->GetLargestPossibleRegion());
  // Both iterators cover the same region, so stepping them together keeps them on the same voxel.
  for (; !in.IsAtEnd(); ++in, ++out)
    if (inside(in.Get()))
      out.Set(1);
  return work;
}

vtkSmartPointer<vtkPolyData> SurfaceOf(TissueMask* binary, bool closeAtBorder)
{
  MeshProcessing meshing;
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  // The 1 is the label to mesh and must match the value BinaryOf writes.
  meshing.Mesh(binary, surface, 1, closeAtBorder);
  return surface;
}

// Calls visit(i, index, inside) for every vertex i with the voxel nearest to
// the point a thousandth of the smallest spacing behind it (halves round up).
template <typename TImage, typename Visit>
void ForVoxelsBehind(vtkPolyData* surface, const TImage* image, Visit&& visit)
{
  const vtkIdType n = surface->GetNumberOfPoints();
  if (n == 0)
    return;
  // Normal i is used for vertex i, so the filter must keep the points' number and order; splitting
  // at sharp edges would add points.
  vtkSmartPointer<vtkPolyDataNormals> filter = UnsplitPointNormals(surface);
  filter->Update();
  vtkDataArray* normals = filter->GetOutput()->GetPointData()->GetNormals();
  const auto spacing = image->GetSpacing();
  const auto origin = image->GetOrigin();
  const auto region = image->GetLargestPossibleRegion();
  const auto step = static_cast<float>(std::min({spacing[0], spacing[1], spacing[2]}) / 1000.0);
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3], normal[3] = {0, 0, 0};
    surface->GetPoint(i, p);
    // A vertex without a normal keeps (0, 0, 0), so its probe is the vertex itself.
    if (normals != nullptr && i < normals->GetNumberOfTuples())
      normals->GetTuple(i, normal);
    typename TImage::IndexType index;
    for (unsigned d = 0; d < 3; ++d) {
      const double probe = p[d] - step * normal[d];
      // With origin 0 and spacing 0.5, a vertex at 1.25 lies midway between voxels 2 and 3. A
      // normal of +1 gives the probe 1.2495 and voxel 2, a normal of -1 gives 1.2505 and voxel 3.
      // floor, unlike a cast, also rounds down below 0, so a probe before the first voxel is not
      // pulled into it.
      index[d] = static_cast<itk::IndexValueType>(std::floor((probe - origin[d]) / spacing[d] + 0.5));
    }
    // The index may lie outside the image; GetPixel does not check bounds, so visitors must test
    // the flag first.
    visit(i, index, region.IsInside(index));
  }
}

}  // namespace

vtkSmartPointer<vtkPolyData> LabelSurface(TissueMask* mask, int labelA, int labelB, bool includeB)
{
  if (mask == nullptr)
    return vtkSmartPointer<vtkPolyData>::New();
  auto work = BinaryOf(mask, [&](unsigned char v) { return v == labelA || (includeB && v == labelB); });
  return SurfaceOf(work, false);
}

vtkSmartPointer<vtkFloatArray> MarkOsteoidVertices(vtkPolyData* surface, const TissueMask* mask, int osteoidLabel)
{
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("Values");
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  if (surface == nullptr || mask == nullptr)
    return values;
  values->SetNumberOfValues(surface->GetNumberOfPoints());
  colours->SetNumberOfTuples(surface->GetNumberOfPoints());
  static const unsigned char kOsteoid[3] = {145, 28, 41}, kOther[3] = {255, 242, 216};
  ForVoxelsBehind(surface, mask, [&](vtkIdType i, const TissueMask::IndexType& index, bool inside) {
    const bool osteoid = inside && mask->GetPixel(index) == osteoidLabel;
    colours->SetTypedTuple(i, osteoid ? kOsteoid : kOther);
    values->SetValue(i, osteoid ? 1.0f : 0.0f);
  });
  // Only the colours are attached to the surface; the 0/1 values reach the caller through the
  // return value alone.
  surface->GetPointData()->SetScalars(colours);
  return values;
}

vtkSmartPointer<vtkPolyData> SmoothSurface(vtkPolyData* surface, int iterations, double relaxation)
{
  auto smoothed = vtkSmartPointer<vtkPolyData>::New();
  if (surface == nullptr)
    return smoothed;
  if (surface->GetNumberOfPoints() == 0) {
    smoothed->DeepCopy(surface);
    return smoothed;
  }
  auto smoother = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  smoother->SetInputData(surface);
  smoother->SetNumberOfIterations(std::max(iterations, 0));
  smoother->SetRelaxationFactor(relaxation);
  smoother->Update();
  smoothed->DeepCopy(smoother->GetOutput());
  return smoothed;
}

vtkSmartPointer<vtkPolyData> NonZeroSurface(const ValueMap* map)
{
  if (map == nullptr)
    return vtkSmartPointer<vtkPolyData>::New();
  auto work = BinaryOf(map, [](float v) { return v != 0.0f; });  // NaN != 0 holds
  return SurfaceOf(work, true);
}

vtkSmartPointer<vtkFloatArray> SampleMapBehindVertices(vtkPolyData* surface, const ValueMap* map, float& minimum,
                                                       float& maximum)
{
  // The reversed infinities let the first value found set both ends.
  minimum = std::numeric_limits<float>::infinity();
  maximum = -std::numeric_limits<float>::infinity();
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("Colors");
  if (surface == nullptr || map == nullptr)
    return values;
  values->SetNumberOfValues(surface->GetNumberOfPoints());
  // Vertices that the visitor skips keep this 0.
  values->FillValue(0.0f);
  ForVoxelsBehind(surface, map, [&](vtkIdType i, const ValueMap::IndexType& index, bool inside) {
    if (!inside)
      return;
    const float v = map->GetPixel(index);
    values->SetValue(i, v);
    // The running limit must stay the first argument: a comparison with not-a-number is false, so
    // std::min and std::max then return the limit. Such a value is stored for its vertex but
    // leaves the range alone.
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
  });
  surface->GetPointData()->SetScalars(values);
  return values;
}

}  // namespace morphometry
