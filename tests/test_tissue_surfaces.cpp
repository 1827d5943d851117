/*
 * Builds small voxel masks and value maps and checks the meshes made from them by extent, open
 * edges and per-vertex values. Label surfaces are cut from a mask, then either marked where they
 * cover osteoid or smoothed; surfaces of non-zero values are coloured from the map they came from.
 * Marking and sampling both return an array with one value per vertex and also set the mesh's
 * point scalars, so they run after the surface exists. Expected positions follow from the voxel
 * grid, with faces half a voxel outside the outermost voxel centres.
 */
#include "TissueSurfaces.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <vtkFeatureEdges.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <limits>

using fixtures::Box;
using fixtures::MakeMask;

namespace {

// A boundary edge belongs to a single polygon, so a count of 0 means a closed surface. The other
// edge kinds are switched off because their lines would land in the same output and be counted
// too.
vtkIdType OpenEdges(vtkPolyData* mesh)
{
  auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
  edges->SetInputData(mesh);
  edges->BoundaryEdgesOn();
  edges->FeatureEdgesOff();
  edges->ManifoldEdgesOff();
  edges->NonManifoldEdgesOff();
  edges->Update();
  return edges->GetOutput()->GetNumberOfLines();
}

// Bounds of the surface along x: {min, max}.
std::array<double, 2> XRange(vtkPolyData* mesh)
{
  // VTK orders the bounds as x min, x max, y min, y max, z min, z max.
  double b[6];
  mesh->GetBounds(b);
  return {b[0], b[1]};
}

long Marked(vtkFloatArray* values)
{
  long n = 0;
  for (vtkIdType i = 0; i < values->GetNumberOfTuples(); ++i)
    n += values->GetValue(i) == 1.0f ? 1 : 0;
  return n;
}

// Bone (label 1) in x 2..4 with osteoid (label 2) on top of it in x 5..6.
fixtures::Mask::Pointer BoneWithOsteoid()
{
  // Both boxes include their end corners and keep at least one empty voxel to each face of the
  // grid, so their surfaces can close without padding.
  auto mask = MakeMask({10, 6, 6}, {{0.5, 0.5, 0.5}}, {{-3, 1, 2}});
  Box(mask, {2, 1, 1}, {4, 4, 4}, 1);
  Box(mask, {5, 1, 1}, {6, 4, 4}, 2);
  return mask;
}

TEST(TissueSurfaces, TwoLabelsFormOneObjectOnlyWhenAskedTo)
{
  auto mask = BoneWithOsteoid();
  const auto alone = morphometry::LabelSurface(mask, 1, 2, false);
  const auto both = morphometry::LabelSurface(mask, 1, 2, true);
  ASSERT_GT(alone->GetNumberOfPoints(), 0);
  // World x of voxel i is -3 + 0.5 i; the faces lie half a voxel outside.
  EXPECT_NEAR(XRange(alone)[0], -3 + 0.5 * 1.5, 1e-6);
  // Bone alone ends at -3 + 2.25 = -0.75, the plane it shares with the osteoid; the joint surface
  // runs on to 0.25.
  EXPECT_NEAR(XRange(alone)[1], -3 + 0.5 * 4.5, 1e-6);
  EXPECT_NEAR(XRange(both)[1], -3 + 0.5 * 6.5, 1e-6);
  EXPECT_EQ(OpenEdges(both), 0);  // no face between bone and osteoid: one closed object

  // The osteoid part of the joint surface is marked, nothing of the bone part.
  const auto values = morphometry::MarkOsteoidVertices(both, mask, 2);
  // The cast gives null when the scalars are missing or of another type, so it is asserted before
  // use.
  auto* colours = vtkUnsignedCharArray::SafeDownCast(both->GetPointData()->GetScalars());
  ASSERT_NE(colours, nullptr);
  EXPECT_STREQ(colours->GetName(), "Colors");
  ASSERT_EQ(values->GetNumberOfTuples(), both->GetNumberOfPoints());
  EXPECT_STREQ(values->GetName(), "Values");
  for (vtkIdType i = 0; i < both->GetNumberOfPoints(); ++i) {
    const double x = both->GetPoint(i)[0];
    // Vertices on the shared plane x = -0.75 touch both tissues and are left unchecked; the small
    // margin keeps rounding from putting them on either side.
    const bool overOsteoid = x > -3 + 0.5 * 4.5 + 1e-6;
    const bool overBone = x < -3 + 0.5 * 4.5 - 1e-6;
    if (overOsteoid) {
      EXPECT_EQ(values->GetValue(i), 1.0f) << i;
      EXPECT_EQ(colours->GetTypedComponent(i, 0), 145) << i;
      EXPECT_EQ(colours->GetTypedComponent(i, 2), 41) << i;
    } else if (overBone) {
      EXPECT_EQ(values->GetValue(i), 0.0f) << i;
      EXPECT_EQ(colours->GetTypedComponent(i, 1), 242) << i;
    }
  }
  EXPECT_GT(Marked(values), 0);
}

TEST(TissueSurfaces, BorderLabelStaysOpenAndZeroSmoothingKeepsTheVertices)
{
  auto mask = MakeMask({6, 6, 6});
  Box(mask, {0, 1, 1}, {2, 4, 4}, 3);  // touches the x = 0 face of the grid
  const auto surface = morphometry::LabelSurface(mask, 3, 0, false);
  EXPECT_GT(OpenEdges(surface), 0);
  // A label that does not occur gives a mesh without points, not a null pointer.
  EXPECT_EQ(morphometry::LabelSurface(mask, 7, 0, false)->GetNumberOfPoints(), 0);

  // No iterations, no relaxation or a negative count must each leave the vertices exactly in
  // place, hence the comparison without tolerance.
  for (auto [iterations, relaxation] : {std::pair<int, double>{0, 0.5}, {20, 0.0}, {-3, 0.5}}) {
    const auto same = morphometry::SmoothSurface(surface, iterations, relaxation);
    ASSERT_EQ(same->GetNumberOfPoints(), surface->GetNumberOfPoints());
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
      for (int d = 0; d < 3; ++d)
        ASSERT_EQ(same->GetPoint(i)[d], surface->GetPoint(i)[d]) << iterations << " " << relaxation;
  }
  const auto smoothed = morphometry::SmoothSurface(surface, 20, 0.5);
  // One vertex with a changed y is enough, so the loop ends at the first.
  bool moved = false;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints() && !moved; ++i)
    moved = smoothed->GetPoint(i)[1] != surface->GetPoint(i)[1];
  EXPECT_TRUE(moved);
}

TEST(TissueSurfaces, DistanceSurfaceIsClosedAndReportsTheTrueRange)
{
  auto map = morphometry::ValueMap::New();
  map->SetRegions(itk::Size<3>{{6, 5, 5}});
  map->Allocate(true);
  // A block at the x = 0 border whose values are all negative: -4 and -1.5.
  for (unsigned z = 1; z <= 3; ++z)
    for (unsigned y = 1; y <= 3; ++y)
      for (unsigned x = 0; x <= 2; ++x)
        map->SetPixel({{x, y, z}}, x == 0 ? -4.0f : -1.5f);
  // What counts is being non-zero, not positive: a threshold above 0 would find nothing in this
  // block.
  const auto surface = morphometry::NonZeroSurface(map);
  ASSERT_GT(surface->GetNumberOfPoints(), 0);
  EXPECT_EQ(OpenEdges(surface), 0);  // closed by the padding at the border
  EXPECT_NEAR(XRange(surface)[0], -0.5, 1e-6);

  // Both start at 0, above every value in the block. A high of -1.5 therefore shows that neither
  // this start value nor the zero background enters the range.
  float low = 0, high = 0;
  const auto values = morphometry::SampleMapBehindVertices(surface, map, low, high);
  EXPECT_EQ(low, -4.0f);
  EXPECT_EQ(high, -1.5f);
  EXPECT_STREQ(values->GetName(), "Colors");
  EXPECT_EQ(surface->GetPointData()->GetScalars(), values.GetPointer());

  auto empty = morphometry::ValueMap::New();
  empty->SetRegions(itk::Size<3>{{3, 3, 3}});
  empty->Allocate(true);
  const auto none = morphometry::NonZeroSurface(empty);
  EXPECT_EQ(none->GetNumberOfPoints(), 0);
  // low and high still hold -4 and -1.5 here, so low > high can only come from this call resetting
  // them; callers can test for that before using the range.
  morphometry::SampleMapBehindVertices(none, empty, low, high);
  EXPECT_GT(low, high);  // an empty range
}

}  // namespace
