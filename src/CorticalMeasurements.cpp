/*
 * Gives each mesh vertex one number taken from an image and attaches the numbers as the active
 * point scalars. One method searches inwards along the vertex normal for the highest value, the
 * other reads the value at the vertex itself and then blanks flat triangles. Both start from a
 * filled array and attach it even when the mode is not 1 or the image is null, so earlier scalars
 * are replaced in any case. Mesh points are used directly as physical image points, so both must
 * share one coordinate system.
 */
#include "CrossSection.h"

#include <itkLinearInterpolateImageFunction.h>

#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <algorithm>

namespace {

using ImageType = CorticalMeasurements::ImageType;
using Interpolator = itk::LinearInterpolateImageFunction<ImageType, double>;

// The value marking a vertex without a measure in the distance variant.
constexpr float kNoDistance = 300.0f;

Interpolator::Pointer InterpolatorOn(ImageType* image)
{
  // The image must not be null and must already hold its pixels, as SetInputImage records the
  // buffer bounds used by the inside test.
  auto interpolator = Interpolator::New();
  interpolator->SetInputImage(image);
  return interpolator;
}

// The image value at p (rounded to single precision, as mesh points are
// stored), or false when p lies outside the image buffer.
bool Sample(const Interpolator* interpolator, const double p[3], double& value)
{
  Interpolator::PointType q;
  for (unsigned d = 0; d < 3; ++d)
    q[d] = static_cast<float>(p[d]);
  // Evaluate does no bounds check of its own, so this test must come first. On false, value stays
  // unchanged.
  if (!interpolator->IsInsideBuffer(q))
    return false;
  value = interpolator->Evaluate(q);
  return true;
}

vtkSmartPointer<vtkFloatArray> NewValues(vtkIdType count, float fill)
{
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("Colors");
  values->SetNumberOfComponents(1);
  values->SetNumberOfTuples(count);
  values->FillValue(fill);
  return values;
}

}  // namespace

void CorticalMeasurements::SetCorticalMeasurements(vtkSmartPointer<vtkPolyData> mesh, ImageType* image, int mode)
{
  if (!mesh)
    return;
  const vtkIdType n = mesh->GetNumberOfPoints();
  auto values = NewValues(n, 0.0f);
  if (mode == 1 && image != nullptr && n > 0) {
    vtkDataArray* normals = mesh->GetPointData()->GetNormals();
    // Declared outside the if because it owns the array that normals may point to; it must live
    // until the loop ends.
    vtkSmartPointer<vtkPolyDataNormals> computed;
    if (normals == nullptr || normals->GetNumberOfTuples() < n) {
      computed = vtkSmartPointer<vtkPolyDataNormals>::New();
      computed->SetInputData(mesh);
      // Splitting would duplicate points at sharp edges, and normal i would no longer belong to
      // mesh point i.
      computed->SplittingOff();
      computed->Update();
      normals = computed->GetOutput()->GetPointData()->GetNormals();
    }
    const auto interpolator = InterpolatorOn(image);
    for (vtkIdType i = 0; normals != nullptr && i < n; ++i) {
      double p[3], normal[3];
      mesh->GetPoint(i, p);
      normals->GetTuple(i, normal);
      double highest = 0.0;  // never negative; no sample inside gives 0
      for (int j = 0; j < 10; ++j) {
        // Ten samples at depths 0 to 4.5. For a point at z = 10 with normal (0, 0, 1) they run
        // from z = 10 down to 5.5. This relies on unit normals that point outwards.
        const double depth = 0.5 * j;
        const double q[3] = {p[0] - normal[0] * depth, p[1] - normal[1] * depth, p[2] - normal[2] * depth};
        double v = 0;
        if (Sample(interpolator, q, v))
          highest = std::max(highest, v);
      }
      values->SetValue(i, static_cast<float>(highest));
    }
  }
  mesh->GetPointData()->SetScalars(values);
}

void CorticalMeasurements::SetDistanceMeasurements(vtkSmartPointer<vtkPolyData> mesh, ImageType* image, int mode)
{
  if (!mesh)
    return;
  const vtkIdType n = mesh->GetNumberOfPoints();
  auto values = NewValues(n, kNoDistance);
  if (mode == 1 && image != nullptr) {
    const auto interpolator = InterpolatorOn(image);
    for (vtkIdType i = 0; i < n; ++i) {
      double p[3], v = 0;
      mesh->GetPoint(i, p);
      if (Sample(interpolator, p, v))
        values->SetValue(i, static_cast<float>(v));
    }
    auto ids = vtkSmartPointer<vtkIdList>::New();
    // Must follow the sampling loop, which would otherwise overwrite the marks.
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
      mesh->GetCellPoints(c, ids);
      if (ids->GetNumberOfIds() != 3)
        continue;
      double p0[3], p1[3], p2[3];
      mesh->GetPoint(ids->GetId(0), p0);
      mesh->GetPoint(ids->GetId(1), p1);
      mesh->GetPoint(ids->GetId(2), p2);
      // Three equal coordinates on one axis, say z = 12 at each corner, put the triangle in a
      // plane across that axis. The comparison is exact, so a slightly tilted triangle keeps its
      // values.
      for (int d = 0; d < 3; ++d)
        if (p0[d] == p1[d] && p1[d] == p2[d]) {
          // Vertices are shared, so neighbouring triangles lose their value at these corners too.
          for (vtkIdType k = 0; k < 3; ++k)
            values->SetValue(ids->GetId(k), kNoDistance);
          break;
        }
    }
  }
  mesh->GetPointData()->SetScalars(values);
}
