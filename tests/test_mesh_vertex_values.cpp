/*
 * Checks how values on mesh vertices are sampled, calibrated and summed up, using five vertices of
 * which one triangle uses the first three. The set of vertices used by cells decides which array
 * entries become samples, kept both raw and as slope times value plus intercept. Statistics are
 * taken from either list, while calibration rewrites the array in place and needs no mesh.
 */
#include "MeshFiles.h"
#include "MeshVertexValues.h"
#include "Morphometry.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Five vertices, one triangle over the first three; vertices 3 and 4 belong to no cell.
vtkSmartPointer<vtkPolyData> Triangle()
{
  vtkNew<vtkPoints> points;
  for (int i = 0; i < 5; ++i)
    points->InsertNextPoint(i, i % 2, 0);
  vtkNew<vtkCellArray> cells;
  const vtkIdType corners[3] = {0, 1, 2};
  cells->InsertNextCell(3, corners);
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(cells);
  return mesh;
}

vtkSmartPointer<vtkFloatArray> Values(std::initializer_list<float> values)
{
  auto array = vtkSmartPointer<vtkFloatArray>::New();
  array->SetName("Colors");
  for (float v : values)
    array->InsertNextValue(v);
  return array;
}

TEST(MeshVertexValues, StatisticsOfTheCellVertices)
{
  auto mesh = Triangle();
  auto values = Values({1, 2, 3, 9, 0});
  const auto used = VerticesUsedByCells(mesh);
  // Slope 2 and intercept 1 turn 1, 2, 3 into 3, 5, 7: sum 15, mean 5, squared deviations 4 + 0 +
  // 4 = 8. The standard deviation is sqrt(8 / 3), so the divisor is the count, not the count less
  // one.
  const auto samples = vertexvalues::CollectSamples(values, used, 2, 1);
  ASSERT_EQ(samples.raw.size(), 3u) << "vertex 3 is used by no cell";
  const auto bmd = morphometry::StatisticsOf(samples.calibrated);
  EXPECT_DOUBLE_EQ(bmd.sum, 15);
  EXPECT_DOUBLE_EQ(bmd.mean, 5);
  EXPECT_DOUBLE_EQ(bmd.sqSum, 8);
  EXPECT_NEAR(bmd.stdev, 1.632993, 1e-6);
  const auto raw = morphometry::StatisticsOf(samples.raw);
  EXPECT_DOUBLE_EQ(raw.sum, 6);
  EXPECT_DOUBLE_EQ(raw.mean, 2);
  EXPECT_DOUBLE_EQ(raw.sqSum, 2);
  EXPECT_NEAR(raw.stdev, 0.816497, 1e-6);

  // A zero is no sample; a value that is no number is one.
  auto withNan = Values({0, std::numeric_limits<float>::quiet_NaN(), 4, 0, 0});
  EXPECT_EQ(vertexvalues::CollectSamples(withNan, used, 1, 0).raw.size(), 2u);
  const auto none = morphometry::StatisticsOf({});
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.sum, 0.0);
  EXPECT_TRUE(std::isnan(none.mean));
}

TEST(MeshVertexValues, CalibrationKeepsZerosAndReachesEveryVertex)
{
  auto values = Values({1, 0, 3, 9, -0.5f});
  const auto converted = vertexvalues::CalibrateValues(values, 2, 1);
  // The 0 of vertex 1 is skipped, so five vertices give four entries. The last one is a real
  // result, 2 * -0.5 + 1 = 0, and is listed.
  EXPECT_EQ(converted, (std::vector<double>{3, 7, 19, 0}));
  EXPECT_EQ(values->GetValue(0), 3.0f);
  EXPECT_EQ(values->GetValue(1), 0.0f) << "0 stays 0 whatever the intercept";
  EXPECT_EQ(values->GetValue(3), 19.0f) << "a vertex outside the cells is converted too";
  EXPECT_EQ(values->GetValue(4), 0.0f);
  // The value turned into 0 is no sample any more.
  EXPECT_EQ(vertexvalues::CollectSamples(values, VerticesUsedByCells(Triangle()), 1, 0).raw.size(), 2u);
}

}  // namespace
