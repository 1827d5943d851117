// A range found beside the window and handed to VTK's range cache.
#include "KnownScalarRange.h"

#include <gtest/gtest.h>

#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>
#include <vtkSignedCharArray.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnsignedShortArray.h>

#include <array>
#include <cmath>
#include <initializer_list>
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

  const ScalarRangePass pass(data);
  ASSERT_TRUE(pass.Applies());
  std::array<float, 2> found{{0.0f, 0.0f}};
  ASSERT_TRUE(pass(found));
  EXPECT_EQ(found, (std::array<float, 2>{{-2.5f, 7.0f}}));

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

template <typename TArray>
vtkSmartPointer<vtkImageData> ScalarsOf(std::initializer_list<double> values, int components = 1)
{
  auto data = vtkSmartPointer<vtkImageData>::New();
  auto scalars = vtkSmartPointer<TArray>::New();
  scalars->SetNumberOfComponents(components);
  scalars->SetNumberOfTuples(static_cast<vtkIdType>(values.size()) / components);
  data->SetDimensions(static_cast<int>(values.size()) / components, 1, 1);
  vtkIdType i = 0;
  for (double v : values)
    scalars->SetValue(i++, static_cast<typename TArray::ValueType>(v));
  data->GetPointData()->SetScalars(scalars);
  return data;
}

// The range pass reads one component of floats or of 8- or 16-bit integers,
// a scan kept in the type its file stores, as the floats they stand for; no
// other scalars, nor an image without any.
TEST(KnownScalarRange, TheRangePassReadsFloatsAndEightOrSixteenBitIntegers)
{
  const struct {
    const char* name;
    vtkSmartPointer<vtkImageData> data;
    bool applies;
    std::array<float, 2> range;
  } cases[] = {
      {"unsigned 8-bit", ScalarsOf<vtkUnsignedCharArray>({17, 3, 250, 40}), true, {{3, 250}}},
      {"signed 8-bit", ScalarsOf<vtkSignedCharArray>({-100, 5, -128, 127}), true, {{-128, 127}}},
      {"unsigned 16-bit", ScalarsOf<vtkUnsignedShortArray>({65535, 0, 1234}), true, {{0, 65535}}},
      {"signed 16-bit", ScalarsOf<vtkShortArray>({12, -32768, 300}), true, {{-32768, 300}}},
      {"floats", ScalarsOf<vtkFloatArray>({0.5, -7.25, 3}), true, {{-7.25f, 3}}},
      {"32-bit integers", ScalarsOf<vtkIntArray>({1, 2}), false, {}},
      {"doubles", ScalarsOf<vtkDoubleArray>({1, 2}), false, {}},
      {"pairs of floats", ScalarsOf<vtkFloatArray>({1, 2, 3, 4}, 2), false, {}},
      {"no scalars", vtkSmartPointer<vtkImageData>::New(), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScalarRangePass pass(c.data);
    ASSERT_EQ(pass.Applies(), c.applies);
    std::array<float, 2> found{{0.0f, 0.0f}};
    EXPECT_EQ(pass(found), c.applies);
    if (c.applies)
      EXPECT_EQ(found, c.range);
  }
}

}  // namespace
