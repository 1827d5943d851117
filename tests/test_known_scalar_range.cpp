// A range found beside the window and handed to VTK's range cache.
#include "KnownScalarRange.h"

#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <limits>

namespace {

// The noted range is what VTK's own readers get, without a pass of their own
// (a range no voxel has shows that none was made), until the values change;
// then VTK reads them again, NaN skipped.
TEST(KnownScalarRange, VTKGivesTheNotedRangeUntilTheValuesChange)
{
  vtkNew<vtkImageData> data;
  data->SetDimensions(3, 2, 1);
  vtkNew<vtkFloatArray> scalars;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float v : {nan, 4.0f, -2.5f, 7.0f, nan, 1.0f})
    scalars->InsertNextValue(v);
  data->GetPointData()->SetScalars(scalars);

  std::size_t count = 0;
  const float* values = FloatScalarsOf(data, count);
  ASSERT_EQ(count, 6u);
  EXPECT_EQ(values, scalars->GetPointer(0));

  NoteScalarRange(data, {{-100.0f, 200.0f}});
  double range[2];
  data->GetScalarRange(range);
  EXPECT_EQ(range[0], -100.0);
  EXPECT_EQ(range[1], 200.0);
  scalars->GetRange(range, 0);
  EXPECT_EQ(range[0], -100.0);
  EXPECT_EQ(range[1], 200.0);

  scalars->SetValue(1, 9.0f);
  scalars->Modified();
  data->GetScalarRange(range);
  EXPECT_EQ(range[0], -2.5);
  EXPECT_EQ(range[1], 9.0);
}

// Scalars of another type or with more components are not read as floats.
TEST(KnownScalarRange, OnlySingleFloatsAreOffered)
{
  vtkNew<vtkImageData> bytes;
  bytes->SetDimensions(2, 1, 1);
  vtkNew<vtkUnsignedCharArray> labels;
  labels->SetNumberOfValues(2);
  bytes->GetPointData()->SetScalars(labels);
  vtkNew<vtkImageData> vectors;
  vectors->SetDimensions(2, 1, 1);
  vtkNew<vtkFloatArray> pairs;
  pairs->SetNumberOfComponents(2);
  pairs->SetNumberOfTuples(2);
  vectors->GetPointData()->SetScalars(pairs);
  vtkNew<vtkImageData> empty;
  for (vtkImageData* data : {bytes.GetPointer(), vectors.GetPointer(), empty.GetPointer()}) {
    std::size_t count = 99;
    EXPECT_EQ(FloatScalarsOf(data, count), nullptr);
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
