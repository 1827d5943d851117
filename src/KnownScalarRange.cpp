#include "KnownScalarRange.h"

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

const float* FloatScalarsOf(vtkImageData* data, std::size_t& count)
{
  vtkDataArray* scalars = SingleScalars(data);
  count = 0;
  if (scalars == nullptr || scalars->GetDataType() != VTK_FLOAT)
    return nullptr;
  count = static_cast<std::size_t>(scalars->GetNumberOfTuples());
  return static_cast<const float*>(scalars->GetVoidPointer(0));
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
