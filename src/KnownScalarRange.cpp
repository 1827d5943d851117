/*
 * Splits finding a scalar range from publishing it: ScalarRangePass captures the raw array when
 * constructed and scans it when called, and NoteScalarRange stores a result in VTK's own cache.
 * Both go through SingleScalars, so data without one-component scalars is left alone.
 */
#include "KnownScalarRange.h"

#include "VoxelPieces.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationDoubleVectorKey.h>
#include <vtkInformationInformationVectorKey.h>
#include <vtkInformationVector.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkType.h>

namespace {

vtkDataArray* SingleScalars(vtkImageData* data)
{
  if (data == nullptr || data->GetPointData() == nullptr)
    return nullptr;
  vtkDataArray* scalars = data->GetPointData()->GetScalars();
  return scalars != nullptr && scalars->GetNumberOfComponents() == 1 ? scalars : nullptr;
}

}  // namespace

ScalarRangePass::ScalarRangePass(vtkImageData* data)
{
  vtkDataArray* scalars = SingleScalars(data);
  if (scalars == nullptr)
    return;
  // Other types leave `values` null and `type` 0, so Applies is false and the call returns false.
  switch (scalars->GetDataType()) {
  case VTK_FLOAT:
  case VTK_UNSIGNED_CHAR:
  case VTK_SIGNED_CHAR:
  case VTK_UNSIGNED_SHORT:
  case VTK_SHORT:
    type = scalars->GetDataType();
    count = static_cast<std::size_t>(scalars->GetNumberOfTuples());
    // No reference is taken with the pointer: the array must stay alive and unresized until the
    // pass has run.
    values = scalars->GetVoidPointer(0);
    break;
  default: break;
  }
}

bool ScalarRangePass::operator()(std::array<float, 2>& range) const
{
  // The cases must match the constructor's, since `type` alone decides how the untyped pointer is
  // read.
  switch (type) {
  case VTK_FLOAT: return RangeOfNumbers(static_cast<const float*>(values), count, range);
  case VTK_UNSIGNED_CHAR: return RangeOfNumbers(static_cast<const unsigned char*>(values), count, range);
  case VTK_SIGNED_CHAR: return RangeOfNumbers(static_cast<const signed char*>(values), count, range);
  case VTK_UNSIGNED_SHORT: return RangeOfNumbers(static_cast<const unsigned short*>(values), count, range);
  case VTK_SHORT: return RangeOfNumbers(static_cast<const short*>(values), count, range);
  default: return false;
  }
}

void NoteScalarRange(vtkImageData* data, const std::array<float, 2>& range)
{
  vtkDataArray* scalars = SingleScalars(data);
  if (scalars == nullptr)
    return;
  // The layout VTK itself caches a range in: one information object per
  // component under PER_COMPONENT, each with its COMPONENT_RANGE.
  vtkNew<vtkInformationVector> components;
  components->SetNumberOfInformationObjects(1);
  const double bounds[2] = {range[0], range[1]};
  components->GetInformationObject(0)->Set(vtkDataArray::COMPONENT_RANGE(), bounds, 2);
  scalars->GetInformation()->Set(vtkAbstractArray::PER_COMPONENT(), components);
}
