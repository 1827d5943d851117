/*
 * Builds small label masks voxel by voxel, turns them into surfaces and checks geometry, colours,
 * normals, threading and cancellation. Most tests fill boxes in a mask, call Surface or the
 * builders directly, and read the resulting vtkPolyData. Two references back the comparisons:
 * one-label builds, which the all-labels builds must equal exactly, and FilterPipelineSurface, a
 * chain of VTK filters that must agree in topology exactly and in coordinates and normals within a
 * tolerance. The fixture hook that refuses thread starts is state outside the test that sets it,
 * so it has to be cleared before other work runs.
 */
#include "LabelSurface.h"
#include "MeshProcessing.h"

#include "DetachedThread.h"
#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkSphereSource.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using fixtures::Box;
using fixtures::MakeMask;
using fixtures::Mask;

namespace {

// Labels 1 and 2 get colours that survive the scaling by 204 as whole bytes: (1.0, 0.5, 0.0)
// becomes (204, 102, 0) and (0.0, 1.0, 0.25) becomes (0, 204, 51). The expected colour sets in the
// tests are these numbers, so a change here has to be carried over to them.
vtkSmartPointer<vtkLookupTable> LabelTable()
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(256);
  table->Build();
  // The loop runs after Build, so no entry of the default ramp remains. Labels other than 1 and 2
  // share one dull colour, which scales to (20, 40, 61) and cannot be mistaken for either of
  // theirs.
  for (int k = 0; k < 256; ++k)
    table->SetTableValue(k, 0.1, 0.2, 0.3, 1.0);
  table->SetTableValue(1, 1.0, 0.5, 0.0, 1.0);
  table->SetTableValue(2, 0.0, 1.0, 0.25, 1.0);
  return table;
}

// Builds with a fresh MeshProcessing each time, so no state passes from one call to the next. The
// null before the last argument means that no filters are kept. The optional second mask is for
// the merged kind, where the surface comes from one mask and the colours from another.
vtkSmartPointer<vtkPolyData> Surface(Mask* mask, int label, SurfaceKind kind, const LabelSurfaceSettings& s,
                                     Mask* labels = nullptr)
{
  MeshProcessing processing;
  auto table = LabelTable();
  return BuildLabelSurface(processing, mask, label, kind, s, table, nullptr, labels);
}

// Collapses the per-point colours to the distinct triples, so a test can state the exact palette
// of a surface whatever its vertex count. A mesh without a "Colors" array of bytes gives an empty
// set, which then fails a comparison with any expected colour.
std::set<std::array<int, 3>> ColoursOf(vtkPolyData* mesh)
{
  std::set<std::array<int, 3>> colours;
  auto* array = vtkUnsignedCharArray::SafeDownCast(mesh->GetPointData()->GetArray("Colors"));
  if (array == nullptr)
    return colours;
  for (vtkIdType i = 0; i < array->GetNumberOfTuples(); ++i)
    colours.insert({array->GetTypedComponent(i, 0), array->GetTypedComponent(i, 1), array->GetTypedComponent(i, 2)});
  return colours;
}

// Points, point data and cells of two surfaces, compared in order.
void ExpectSameSurface(vtkPolyData* expected, vtkPolyData* actual, const std::string& where)
{
  // The counts are asserted first because the loops below index both meshes by the expected mesh's
  // counts. A fatal failure leaves this helper only; the calling test goes on to its next
  // statement.
  ASSERT_EQ(actual->GetNumberOfPoints(), expected->GetNumberOfPoints()) << where;
  ASSERT_EQ(actual->GetNumberOfCells(), expected->GetNumberOfCells()) << where;
  for (vtkIdType i = 0; i < expected->GetNumberOfPoints(); ++i) {
    double a[3], e[3];
    actual->GetPoint(i, a);
    expected->GetPoint(i, e);
    // Exact equality is intended: both surfaces should come from the same arithmetic, so even a
    // difference in the last bit means that the order of work has leaked into the result.
    for (int d = 0; d < 3; ++d)
      ASSERT_EQ(a[d], e[d]) << where << " point " << i;
  }
  auto ea = vtkSmartPointer<vtkIdList>::New(), aa = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < expected->GetNumberOfCells(); ++c) {
    expected->GetCellPoints(c, ea);
    actual->GetCellPoints(c, aa);
    ASSERT_EQ(aa->GetNumberOfIds(), ea->GetNumberOfIds()) << where << " cell " << c;
    for (vtkIdType k = 0; k < ea->GetNumberOfIds(); ++k)
      ASSERT_EQ(aa->GetId(k), ea->GetId(k)) << where << " cell " << c;
  }
  EXPECT_EQ(ColoursOf(actual), ColoursOf(expected)) << where;
  vtkDataArray* en = expected->GetPointData()->GetNormals();
  vtkDataArray* an = actual->GetPointData()->GetNormals();
  // Either both surfaces have normals or neither has, which is why testing one of the pointers is
  // enough before the loop reads both.
  ASSERT_EQ(an != nullptr, en != nullptr) << where;
  if (en != nullptr)
    for (vtkIdType i = 0; i < en->GetNumberOfTuples(); ++i)
      for (int d = 0; d < 3; ++d)
        ASSERT_EQ(an->GetComponent(i, d), en->GetComponent(i, d)) << where << " normal " << i;
}

}  // namespace

TEST(LabelSurface, ColoursAndNormalsOfAStoredSurface)
{
  auto mask = MakeMask({{8, 8, 8}});
  Box(mask, {{2, 2, 2}}, {{5, 5, 5}}, 1);
  LabelSurfaceSettings s;
  auto mesh = Surface(mask, 1, SurfaceKind::Label, s);
  ASSERT_GT(mesh->GetNumberOfPoints(), 0);
  // One triple in the set shows that every vertex took the label's own colour, with the table's
  // value scaled by 204 and not by 255.
  EXPECT_EQ(ColoursOf(mesh), (std::set<std::array<int, 3>>{{{204, 102, 0}}}));
  ASSERT_NE(mesh->GetPointData()->GetNormals(), nullptr);
  EXPECT_EQ(mesh->GetPointData()->GetNormals()->GetNumberOfTuples(), mesh->GetNumberOfPoints());

  // With maskColour off the table is not used: the surface gets one fixed colour, the same that
  // the merged surface is expected to have further down.
  s.maskColour = false;
  mesh = Surface(mask, 1, SurfaceKind::Label, s);
  EXPECT_EQ(ColoursOf(mesh), (std::set<std::array<int, 3>>{{{199, 195, 184}}}));
}

TEST(LabelSurface, PinnedBorderVerticesStayOnTheBoxFaces)
{
  // The label fills the x = 0 and y = 0 faces; the box runs from 0 to 9 * 0.5.
  auto mask = MakeMask({{10, 10, 10}}, {{0.5, 0.5, 0.5}});
  Box(mask, {{0, 0, 2}}, {{5, 5, 7}}, 1);
  LabelSurfaceSettings s;
  s.iterations = 5;
  auto mesh = Surface(mask, 1, SurfaceKind::Label, s);
  ASSERT_GT(mesh->GetNumberOfPoints(), 0);
  double bounds[6];
  mesh->GetBounds(bounds);
  // Exact comparison with zero works because a pinned coordinate is assigned the box's bound and
  // not computed. Without pinning, the surface would start half a voxel outside, at -0.25 for this
  // spacing of 0.5.
  EXPECT_DOUBLE_EQ(bounds[0], 0.0);
  EXPECT_DOUBLE_EQ(bounds[2], 0.0);
  vtkIdType onFace = 0;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    const double* p = mesh->GetPoint(i);
    EXPECT_GE(p[0], 0.0);
    EXPECT_GE(p[1], 0.0);
    // Counting the vertices on the face guards against a surface that smoothing has pulled inwards
    // as a whole, which would still pass the two checks for non-negative coordinates.
    if (p[0] == 0.0)
      ++onFace;
  }
  EXPECT_GT(onFace, 0);
}

TEST(LabelSurface, NoSmoothingStillClampsOntoTheBox)
{
  auto mask = MakeMask({{6, 6, 6}});
  Box(mask, {{0, 1, 1}}, {{3, 4, 4}}, 1);
  LabelSurfaceSettings s;
  // No smoothing passes and a decimation value of 1 leave the extracted vertices as they are apart
  // from the clamp, so the bounds can be compared with exact numbers.
  s.iterations = 0;
  s.decimate = 1.0f;
  auto mesh = Surface(mask, 1, SurfaceKind::Label, s);
  double bounds[6];
  mesh->GetBounds(bounds);
  EXPECT_DOUBLE_EQ(bounds[0], 0.0);  // not -0.5, where the closed surface runs
  // Without keepBoundary nothing is clamped, and the surface keeps its place half a voxel outside
  // the first voxel centre: 0 - 0.5 * 1.
  s.keepBoundary = false;
  mesh = Surface(mask, 1, SurfaceKind::Label, s);
  mesh->GetBounds(bounds);
  EXPECT_DOUBLE_EQ(bounds[0], -0.5);
}

TEST(LabelSurface, BorderVerticesGetAxisNormals)
{
  // A label in the corner x = 0, y = 0 of the image: vertices on that edge of the box.
  auto mask = MakeMask({{6, 6, 6}});
  Box(mask, {{0, 0, 1}}, {{2, 2, 4}}, 1);
  LabelSurfaceSettings s;
  s.iterations = 0;
  s.decimate = 1.0f;
  auto mesh = Surface(mask, 1, SurfaceKind::Label, s);
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  ASSERT_NE(normals, nullptr);
  // The square root is narrowed to float before the division, as FilterPipelineSurface does when
  // it normalises a border normal. The result is about 0.7071 for a vertex on two faces.
  const double edge = 1.0 / static_cast<float>(std::sqrt(2.0));
  int edgeVertices = 0, faceVertices = 0;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    const double* p = mesh->GetPoint(i);
    double n[3];
    normals->GetTuple(i, n);
    // The label spans z from 1 to 4, so its surface stays between 0.5 and 4.5 and never reaches
    // the box's z faces. A vertex on the edge x = 0, y = 0 therefore lies on exactly two faces,
    // and its normal has no z part.
    if (p[0] <= 0.0 && p[1] <= 0.0) {
      ++edgeVertices;
      EXPECT_NEAR(n[0], -edge, 1e-6);
      EXPECT_NEAR(n[1], -edge, 1e-6);
      EXPECT_NEAR(n[2], 0.0, 1e-6);
    } else if (p[0] <= 0.0 && p[1] > 0.0 && p[1] < 5.0) {
      ++faceVertices;
      EXPECT_NEAR(n[0], -1.0, 1e-6);
      EXPECT_NEAR(n[1], 0.0, 1e-6);
    }
  }
  EXPECT_GT(edgeVertices, 0);
  EXPECT_GT(faceVertices, 0);
}

TEST(LabelSurface, MergedSurfaceTakesTheLabelUnderEachVertex)
{
  auto mask = MakeMask({{12, 8, 8}});
  Box(mask, {{2, 2, 2}}, {{5, 5, 5}}, 1);
  Box(mask, {{6, 2, 2}}, {{9, 5, 5}}, 2);  // touches label 1
  // The union turns every label into 1, so the extraction sees one solid block. The original mask
  // is passed along as the source of the colours, since the union no longer knows which label a
  // voxel had.
  auto merged = UnionOfLabels(mask);
  LabelSurfaceSettings s;
  s.iterations = 0;
  s.decimate = 1.0f;
  auto mesh = Surface(merged, 0, SurfaceKind::Merged, s, mask);
  ASSERT_GT(mesh->GetNumberOfPoints(), 0);
  EXPECT_EQ(ColoursOf(mesh), (std::set<std::array<int, 3>>{{{204, 102, 0}}, {{0, 204, 51}}}));
  // No wall between the two labels: nothing lies inside the joint box.
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    const double* p = mesh->GetPoint(i);
    // The joint box covers voxels 2 to 9 in x and 2 to 5 in y and z, so its unsmoothed surface
    // lies at 1.5 and 9.5, and at 1.5 and 5.5. The limits are drawn in by 0.1 to leave those
    // vertices out; a wall between the labels, near x = 5.5, would be caught.
    const bool inside = p[0] > 1.6 && p[0] < 9.4 && p[1] > 1.6 && p[1] < 5.4 && p[2] > 1.6 && p[2] < 5.4;
    EXPECT_FALSE(inside) << p[0] << " " << p[1] << " " << p[2];
  }
  s.maskColour = false;
  mesh = Surface(merged, 0, SurfaceKind::Merged, s, mask);
  EXPECT_EQ(ColoursOf(mesh), (std::set<std::array<int, 3>>{{{199, 195, 184}}}));
}

TEST(LabelSurface, AllLabelsKindBuildsEachLabel)
{
  auto mask = MakeMask({{10, 6, 6}});
  Box(mask, {{1, 1, 1}}, {{3, 3, 3}}, 1);
  Box(mask, {{6, 1, 1}}, {{8, 3, 3}}, 2);
  LabelSurfaceSettings s;
  // Unpinned and smoothed, each surface still has to stay near its own block: label 1 ends by x =
  // 3.5 and label 2 starts from 5.5, so the limits 4.0 and 5.0 would expose a mesh that holds both
  // labels.
  s.keepBoundary = false;
  auto one = Surface(mask, 1, SurfaceKind::AllLabels, s);
  auto two = Surface(mask, 2, SurfaceKind::AllLabels, s);
  double b1[6], b2[6];
  one->GetBounds(b1);
  two->GetBounds(b2);
  EXPECT_LT(b1[1], 4.0);
  EXPECT_GT(b2[0], 5.0);
  EXPECT_EQ(ColoursOf(two), (std::set<std::array<int, 3>>{{{0, 204, 51}}}));
  // A label that no voxel carries gives a mesh with no points and not a null pointer, so it can be
  // dereferenced directly. A cancelled build is different: it returns null.
  EXPECT_EQ(Surface(mask, 3, SurfaceKind::AllLabels, s)->GetNumberOfPoints(), 0);
}

TEST(LabelSurface, MaskScans)
{
  auto mask = MakeMask({{4, 3, 2}});
  EXPECT_EQ(HighestLabel(mask), 0);
  EXPECT_FALSE(MaskHasLabel(mask, 1));
  mask->SetPixel({{3, 2, 1}}, 5);
  mask->SetPixel({{0, 0, 0}}, 2);
  EXPECT_EQ(HighestLabel(mask), 5);
  EXPECT_TRUE(MaskHasLabel(mask, 5));
  // 300 does not fit in an unsigned char. Were it narrowed to a byte before the search it would
  // become 44, so the label has to be compared or rejected at its full width.
  EXPECT_FALSE(MaskHasLabel(mask, 300));
  // The vector runs from 0 to the highest label asked for, six entries here. Entry 0 is true
  // because background voxels are present, unlike in LabelBoxes, where label 0 gets an empty box.
  EXPECT_EQ(LabelPresence(mask, 5), (std::vector<bool>{true, false, true, false, false, true}));
  auto merged = UnionOfLabels(mask);
  EXPECT_EQ(merged->GetPixel({{3, 2, 1}}), 1);
  EXPECT_EQ(merged->GetPixel({{1, 0, 0}}), 0);

  // A mask of more voxels than one piece of a pass: the highest label found
  // wherever it lies, the last voxel too, against a plain loop.
  auto large = MakeMask({{256, 256, 130}});
  unsigned char* voxels = large->GetBufferPointer();
  const std::size_t n = large->GetLargestPossibleRegion().GetNumberOfPixels();
  // Scattered low values from 1 to 40 give every stretch of the mask something to find, so a
  // result that takes one piece's maximum for the whole shows up as a number below 201.
  for (std::size_t i = 0; i < n; i += 4099)
    voxels[i] = static_cast<unsigned char>(1 + i % 40);
  // The peak is put at the last voxel, near the middle and at the first. It is set back to 0 after
  // each check, so that the next round cannot succeed by finding the previous peak.
  for (std::size_t at : {n - 1, n / 2 + 3, std::size_t{0}}) {
    voxels[at] = 201;
    int expected = 0;
    for (std::size_t i = 0; i < n; ++i)
      expected = std::max<int>(expected, voxels[i]);
    EXPECT_EQ(HighestLabel(large), expected) << at;
    voxels[at] = 0;
  }
}

TEST(LabelSurface, LabelBoxesInOnePass)
{
  auto mask = MakeMask({{7, 5, 4}});
  // Label 4 is in two separate places, so its box has to grow on both sides: the block covers (1,
  // 2, 0) to (3, 2, 1) and the lone voxel is (6, 0, 3). Together they start at (1, 0, 0) and
  // measure 6 by 3 by 4.
  Box(mask, {{1, 2, 0}}, {{3, 2, 1}}, 4);
  mask->SetPixel({{6, 0, 3}}, 4);
  mask->SetPixel({{0, 4, 2}}, 255);
  Box(mask, {{2, 1, 1}}, {{2, 3, 3}}, 1);
  const auto boxes = LabelBoxes(mask);
  struct Case {
    int label;
    itk::Index<3> index;
    itk::Size<3> size;
  };
  for (const Case c : {Case{4, {{1, 0, 0}}, {{6, 3, 4}}}, Case{255, {{0, 4, 2}}, {{1, 1, 1}}},
                       Case{1, {{2, 1, 1}}, {{1, 3, 3}}}}) {
    EXPECT_EQ(boxes[static_cast<size_t>(c.label)].GetIndex(), c.index) << c.label;
    EXPECT_EQ(boxes[static_cast<size_t>(c.label)].GetSize(), c.size) << c.label;
  }
  // Unused labels, and the background too, have a box of no voxels, so a caller can test the pixel
  // count before using the index.
  for (int label : {0, 2, 3, 5, 254})
    EXPECT_EQ(boxes[static_cast<size_t>(label)].GetNumberOfPixels(), 0u) << label;
  EXPECT_EQ(LabelBoxes(MakeMask({{3, 3, 3}}))[1].GetNumberOfPixels(), 0u);
}

TEST(LabelSurface, AllLabelsInParallelGiveTheOneByOneSurfaces)
{
  // Labels of several sizes, two that touch, one on the image border, one
  // inside another's box, and the highest value; not every value is used.
  auto mask = MakeMask({{24, 20, 18}}, {{0.5, 0.75, 1.25}}, {{-3, 2, 7}});
  Box(mask, {{0, 0, 0}}, {{9, 8, 6}}, 1);
  Box(mask, {{3, 3, 2}}, {{5, 5, 4}}, 3);
  Box(mask, {{10, 0, 0}}, {{15, 8, 6}}, 2);
  Box(mask, {{4, 12, 9}}, {{20, 17, 16}}, 7);
  // Setting voxels to 0 hollows out label 7, and the single voxel of label 9 is then placed within
  // the hollow. The order matters, since a later write replaces an earlier one.
  Box(mask, {{8, 14, 11}}, {{12, 15, 13}}, 0);
  Box(mask, {{19, 2, 10}}, {{23, 6, 17}}, 255);
  mask->SetPixel({{10, 14, 12}}, 9);
  auto table = LabelTable();

  struct Case {
    const char* name;
    LabelSurfaceSettings settings;
  };
  std::vector<Case> cases(4);
  cases[0].name = "defaults";
  cases[1].name = "no pinning, no boundary";
  cases[1].settings.keepBoundary = false;
  cases[1].settings.addBoundary = false;
  cases[2].name = "windowed sinc, decimation";
  cases[2].settings.windowedSinc = true;
  cases[2].settings.decimate = 0.5f;
  cases[2].settings.iterations = 2;
  cases[3].name = "no decimation, plain colour";
  cases[3].settings.decimate = 1.0f;
  cases[3].settings.maskColour = false;
  for (const Case& c : cases) {
    // Every other case is told the labels meshed, on this thread, which then
    // leaves the meshing to the workers: the surfaces stay the same.
    const bool told = (&c - cases.data()) % 2 == 1;
    std::vector<int> counts;
    const auto caller = std::this_thread::get_id();
    // The list is appended to without a lock, which holds only as long as the calls come on the
    // calling thread; the first check enforces that. The total is the number of labels present,
    // six.
    const SurfaceProgress progress = [&](int step, int steps, const char*) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_EQ(steps, 6);
      counts.push_back(step);
    };
    SurfaceFilters parallelFilters;
    const auto all = BuildAllLabelSurfaces(mask, c.settings, table, &parallelFilters, told ? progress : SurfaceProgress());
    std::vector<int> labels;
    for (const auto& built : all)
      labels.push_back(built.label);
    // The labels come back in ascending order without gaps for unused values, whichever worker
    // finishes first.
    EXPECT_EQ(labels, (std::vector<int>{1, 2, 3, 7, 9, 255})) << c.name;
    if (told) {
      ASSERT_FALSE(counts.empty()) << c.name;
      // A count may repeat but not go back, and the last one reported equals the total, so a
      // progress display ends full.
      EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << c.name;
      EXPECT_EQ(counts.back(), 6) << c.name;
    }

    // One set of filters is shared by the sequential builds and overwritten by each. After the
    // loop it holds those of label 255, the last in the list, which is what the parallel build
    // must have kept as well.
    SurfaceFilters sequentialFilters;
    for (const auto& built : all) {
      MeshProcessing processing;
      const auto expected =
          BuildLabelSurface(processing, mask, built.label, SurfaceKind::AllLabels, c.settings, table, &sequentialFilters);
      ASSERT_GT(expected->GetNumberOfPoints(), 0) << c.name << " label " << built.label;
      ExpectSameSurface(expected, built.surface, std::string(c.name) + " label " + std::to_string(built.label));
    }
    // The filters kept are those of the last label.
    ASSERT_EQ(parallelFilters.smoothing != nullptr, sequentialFilters.smoothing != nullptr) << c.name;
    if (sequentialFilters.smoothing)
      EXPECT_EQ(parallelFilters.smoothing->GetOutput()->GetNumberOfPoints(),
                sequentialFilters.smoothing->GetOutput()->GetNumberOfPoints())
          << c.name;
    // Whether a decimation filter exists depends on the settings, so its presence is compared
    // first and the output is read only when there is one.
    ASSERT_EQ(parallelFilters.decimation != nullptr, sequentialFilters.decimation != nullptr) << c.name;
    if (sequentialFilters.decimation)
      EXPECT_EQ(parallelFilters.decimation->GetOutput()->GetNumberOfPoints(),
                sequentialFilters.decimation->GetOutput()->GetNumberOfPoints())
          << c.name;
  }
  EXPECT_TRUE(BuildAllLabelSurfaces(MakeMask({{4, 4, 4}}), LabelSurfaceSettings(), table, nullptr).empty());
}

// A system that refuses new threads, all of them or all after the first,
// leaves the work to the threads that did start and the caller: every label
// is still meshed as it is alone.
TEST(LabelSurface, AllLabelsAreMeshedWhenTheSystemRefusesThreads)
{
  auto mask = MakeMask({{16, 12, 10}}, {{0.5, 1, 2}}, {{4, -1, 3}});
  Box(mask, {{0, 0, 0}}, {{5, 5, 4}}, 1);
  Box(mask, {{8, 2, 1}}, {{14, 9, 8}}, 2);
  Box(mask, {{2, 7, 5}}, {{6, 11, 9}}, 7);
  auto table = LabelTable();
  // With 0 allowed every start is refused; with 1 the first succeeds and the rest fail. Both are
  // run with and without a progress callback, because the callback changes which thread does the
  // meshing.
  for (const int allowed : {0, 1}) {
    for (const bool told : {false, true}) {
      int asked = 0;
      // Returning true refuses the start. The callable holds a reference to a counter that lives
      // for one round of the loop, so it must not outlast that round.
      ThreadStartRefusal() = [&] { return ++asked > allowed; };
      const auto all = BuildAllLabelSurfaces(mask, LabelSurfaceSettings(), table, nullptr,
                                             told ? SurfaceProgress([](int, int, const char*) {}) : SurfaceProgress());
      // Cleared before the reference surfaces are built, so that they are made under normal
      // conditions and the hook does not keep a reference to a dead counter.
      ThreadStartRefusal() = nullptr;
      const std::string what = "starts allowed " + std::to_string(allowed) + (told ? ", told" : "");
      EXPECT_GT(asked, 0) << what;  // the pool asked the program's start routine
      ASSERT_EQ(all.size(), 3u) << what;
      for (const auto& built : all) {
        MeshProcessing processing;
        const auto expected =
            BuildLabelSurface(processing, mask, built.label, SurfaceKind::AllLabels, LabelSurfaceSettings(), table, nullptr);
        ExpectSameSurface(expected, built.surface, what + " label " + std::to_string(built.label));
      }
    }
  }
}

TEST(LabelSurface, AllLabelsCancelledGiveNothingAndLeaveTheFiltersAlone)
{
  // Forty labels, so that the workers are still busy when the first answer
  // comes; the answer is asked on the calling thread.
  auto mask = MakeMask({{40, 40, 20}});
  // Eight columns five voxels apart and five rows eight apart, with blocks of 4 by 7 voxels in
  // that plane, leave a gap of one voxel between neighbours. The last block, k = 39, ends at (38,
  // 38) and so stays inside the 40 by 40 slice.
  for (long k = 0; k < 40; ++k) {
    const long x = (k % 8) * 5, y = (k / 8) * 8;
    Box(mask, {{x, y, 2}}, {{x + 3, y + 6, 17}}, static_cast<unsigned char>(k + 1));
  }
  auto table = LabelTable();
  SurfaceFilters kept;
  // A filter placed there beforehand makes "left alone" testable: after the cancelled build the
  // pointer must be the same object, and the empty decimation slot must still be empty.
  kept.smoothing = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  const auto before = kept.smoothing;
  const auto caller = std::this_thread::get_id();
  int asked = 0;
  const auto stopAtOnce = [&] {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    ++asked;
    return false;
  };
  EXPECT_TRUE(BuildAllLabelSurfaces(mask, LabelSurfaceSettings(), table, &kept, {}, stopAtOnce).empty());
  EXPECT_GE(asked, 1);
  EXPECT_EQ(kept.smoothing, before);
  EXPECT_FALSE(kept.decimation);
  // Answered yes throughout, the build is whole.
  EXPECT_EQ(BuildAllLabelSurfaces(mask, LabelSurfaceSettings(), table, &kept, {}, [] { return true; }).size(), 40u);
  EXPECT_NE(kept.smoothing, before);
}

// Many small labels meshed at once hand their filters on to the one kept set
// in quick turns; the workers' holds on the filters are let go without
// meeting one another (a race here crashed in the toolkit's garbage
// collector). Run a few times, as a user meshes again.
TEST(LabelSurface, ManyLabelsAtOnceHandOnTheirFiltersWithoutARace)
{
  auto mask = MakeMask({{60, 60, 8}});
  int labels = 0;
  // Blocks of 3 voxels a side every 4 voxels give 15 by 15 places, 225 in all. The limit of 200
  // keeps the label within a byte and stops the filling early.
  for (long y = 0; y + 3 <= 60; y += 4)
    for (long x = 0; x + 3 <= 60; x += 4)
      if (labels < 200)
        Box(mask, {{x, y, 2}}, {{x + 2, y + 2, 4}}, static_cast<unsigned char>(++labels));
  auto table = LabelTable();
  for (int run = 0; run < 4; ++run) {
    SurfaceFilters kept;
    const auto all = BuildAllLabelSurfaces(mask, LabelSurfaceSettings(), table, &kept, {}, [] { return true; });
    ASSERT_EQ(all.size(), static_cast<std::size_t>(labels)) << "run " << run;
    EXPECT_TRUE(kept.smoothing) << "run " << run;
  }
}

// Told steps or asked to go on, one label's pipeline runs on a worker: the
// caller hears every step once and in order, and an answer "stop" leaves no
// surface and the filters as they were.
TEST(LabelSurface, OneLabelBuildToldStepByStepAndCancelled)
{
  auto mask = MakeMask({{16, 14, 12}}, {{0.5, 1, 1.5}}, {{2, -1, 3}});
  Box(mask, {{3, 2, 2}}, {{11, 9, 8}}, 4);
  Box(mask, {{6, 5, 4}}, {{8, 6, 6}}, 0);  // a cavity
  auto table = LabelTable();
  LabelSurfaceSettings s;
  s.iterations = 2;
  s.decimate = 0.5f;
  MeshProcessing plainProcessing;
  // The reference is built with neither callback. The build with both must give the same numbers
  // of points and polygons, so reporting and asking may not change the result.
  const auto plain = BuildLabelSurface(plainProcessing, mask, 4, SurfaceKind::Label, s, table, nullptr);
  ASSERT_GT(plain->GetNumberOfPoints(), 0);

  const auto caller = std::this_thread::get_id();
  std::vector<int> steps;
  int stepCount = 0;
  auto told = [&](int step, int count, const char*) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    steps.push_back(step);
    stepCount = count;
  };
  SurfaceFilters kept;
  MeshProcessing processing;
  const auto surface =
      BuildLabelSurface(processing, mask, 4, SurfaceKind::Label, s, table, &kept, nullptr, told, [] { return true; });
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->GetNumberOfPoints(), plain->GetNumberOfPoints());
  EXPECT_EQ(surface->GetNumberOfPolys(), plain->GetNumberOfPolys());
  // Meshing, two smoothing passes, decimating, colouring, finishing.
  ASSERT_EQ(stepCount, 6);
  std::vector<int> expected(6);
  for (int i = 0; i < 6; ++i)
    expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(kept.smoothing);
  EXPECT_TRUE(kept.decimation);

  SurfaceFilters untouched;
  untouched.smoothing = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  const auto before = untouched.smoothing;
  int asked = 0;
  // A stopped build returns a null pointer, not an empty mesh, so callers have to test the pointer
  // before using it. The lambda's comma expression counts the question and then answers no.
  EXPECT_FALSE(BuildLabelSurface(processing, mask, 4, SurfaceKind::Label, s, table, &untouched, nullptr, {},
                                 [&] { return ++asked, false; }));
  EXPECT_GE(asked, 1);
  EXPECT_EQ(untouched.smoothing, before);
  EXPECT_FALSE(untouched.decimation);
}

// A frame is one index along the fourth axis. It has to keep the first three values of spacing and
// origin, since the surface is placed in space by them.
TEST(LabelSurface, FramesOfAMaskSeries)
{
  using Series = itk::Image<unsigned char, 4>;
  auto series = Series::New();
  Series::RegionType region;
  region.SetSize({{4, 3, 2, 3}});
  series->SetRegions(region);
  const double spacing[4] = {0.5, 2, 3, 1};
  const double origin[4] = {1, 2, 3, 0};
  series->SetSpacing(spacing);
  series->SetOrigin(origin);
  // Passing true fills the buffer with zeros. Only then is frame 0 known to be empty, and its
  // highest label 0.
  series->Allocate(true);
  series->SetPixel({{1, 2, 1, 2}}, 7);
  std::string error;
  auto frame = ExtractMaskFrame(series, 2, error);
  ASSERT_TRUE(frame) << error;
  EXPECT_EQ(frame->GetPixel({{1, 2, 1}}), 7);
  EXPECT_DOUBLE_EQ(frame->GetSpacing()[1], 2.0);
  EXPECT_DOUBLE_EQ(frame->GetOrigin()[2], 3.0);
  EXPECT_EQ(HighestLabel(ExtractMaskFrame(series, 0, error)), 0);
  // Three frames have the indices 0 to 2, so 3 is the first one past the end. The failure is
  // reported as a null image together with a message in the string.
  EXPECT_FALSE(ExtractMaskFrame(series, 3, error));
  EXPECT_FALSE(error.empty());
}

TEST(LabelSurface, AppendSkipsEmptySlotsAndKeepsSlotOrder)
{
  // Smart pointers start out null, so the first call covers 256 unused slots: the result is a mesh
  // without points, not a null pointer.
  std::array<vtkSmartPointer<vtkPolyData>, 256> slots;
  EXPECT_EQ(AppendSurfaces(slots)->GetNumberOfPoints(), 0);
  auto sphere = [](double x) {
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetCenter(x, 0, 0);
    source->Update();
    // The returned smart pointer holds its own reference, which keeps the mesh alive after the
    // source that made it is gone.
    vtkSmartPointer<vtkPolyData> mesh = source->GetOutput();
    return mesh;
  };
  // Slot 3 is filled before slot 1, to show that the output follows the slot index and not the
  // order of assignment. Slot 2 holds a mesh without points, the other kind of empty slot besides
  // null.
  slots[3] = sphere(30);
  slots[1] = sphere(10);
  slots[2] = vtkSmartPointer<vtkPolyData>::New();
  auto shape = AppendSurfaces(slots);
  ASSERT_EQ(shape->GetNumberOfPoints(), slots[1]->GetNumberOfPoints() + slots[3]->GetNumberOfPoints());
  EXPECT_NEAR(shape->GetPoint(0)[0], slots[1]->GetPoint(0)[0], 1e-9);
  // The last point belongs to the sphere from slot 3. A default sphere has radius 0.5, so its x
  // lies between 29.5 and 30.5, far from the sphere at 10.
  EXPECT_NEAR(shape->GetPoint(shape->GetNumberOfPoints() - 1)[0], 30, 1.0);
}

namespace {

// The label surface as the toolkit's filters build it, one filter per step,
// for the single-label and all-labels kinds without decimation: the routine
// the pipeline's own steps must agree with.
vtkSmartPointer<vtkPolyData> FilterPipelineSurface(Mask* mask, int label, SurfaceKind kind, const LabelSurfaceSettings& s,
                                                   vtkLookupTable* table)
{
  MeshProcessing processing;
  processing.extractionNormals = false;
  vtkSmartPointer<vtkPolyData> mesh = vtkSmartPointer<vtkPolyData>::New();
  processing.Mesh(mask, mesh, label, s.addBoundary);
  double lower[3], upper[3];
  // The box runs between the centres of the first and last voxels, not their outer sides. With 16
  // voxels, spacing 0.5 and origin -3, the upper bound is -3 + 15 * 0.5 = 4.5.
  for (unsigned d = 0; d < 3; ++d) {
    lower[d] = mask->GetOrigin()[d];
    upper[d] = lower[d] + (mask->GetLargestPossibleRegion().GetSize(d) - 1.0) * mask->GetSpacing()[d];
  }
  // Each call makes a new filter. That matters for the pinned passes, where points are moved with
  // SetPoint, which does not mark the data as modified: a reused filter could take its old output
  // as still current.
  auto laplace = [&](vtkPolyData* input, int iterations, bool boundary, bool feature) {
    auto filter = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
    filter->SetInputData(input);
    filter->SetNumberOfIterations(iterations);
    filter->SetRelaxationFactor(s.relaxation);
    filter->SetBoundarySmoothing(boundary);
    filter->SetFeatureEdgeSmoothing(feature);
    filter->SetEdgeAngle(180);
    filter->SetFeatureAngle(180);
    filter->Update();
    vtkSmartPointer<vtkPolyData> out = filter->GetOutput();
    return out;
  };
  if (s.keepBoundary) {
    auto pinned = vtkSmartPointer<vtkPolyData>::New();
    pinned->DeepCopy(mesh);
    mesh = pinned;
    // A vertex beyond several faces is listed once per axis. The comparison is strict, so a vertex
    // exactly on a bound is not listed and is free to move. Smoothing keeps point ids, which is
    // why the lists stay valid through all passes.
    std::vector<std::pair<vtkIdType, int>> low, high;  // vertex, axis
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
      double p[3];
      mesh->GetPoint(i, p);
      for (int d = 2; d >= 0; --d) {
        if (p[d] < lower[d]) {
          p[d] = lower[d];
          low.emplace_back(i, d);
        } else if (p[d] > upper[d]) {
          p[d] = upper[d];
          high.emplace_back(i, d);
        }
      }
      mesh->GetPoints()->SetPoint(i, p);
    }
    // The smoother runs one iteration at a time so that the listed coordinates can be put back
    // after each. Just that one axis is reset, so a vertex can still slide within its face. Run in
    // one go, the border would drift and drag its neighbours along. With zero iterations the clamp
    // alone remains.
    for (int pass = 0; pass < s.iterations; ++pass) {
      mesh = laplace(mesh, 1, s.smoothBoundaries, true);
      for (const auto& [id, d] : low) {
        double p[3];
        mesh->GetPoint(id, p);
        p[d] = lower[d];
        mesh->GetPoints()->SetPoint(id, p);
      }
      for (const auto& [id, d] : high) {
        double p[3];
        mesh->GetPoint(id, p);
        p[d] = upper[d];
        mesh->GetPoints()->SetPoint(id, p);
      }
    }
  } else if (s.iterations > 0) {
    // The single-label kind fixes its own choices and does not read smoothBoundaries; the
    // all-labels kind follows the setting. The two kinds can therefore differ here for the same
    // settings.
    mesh = kind == SurfaceKind::Label ? laplace(mesh, s.iterations, true, false)
                                      : laplace(mesh, s.iterations, s.smoothBoundaries, true);
  }
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(mesh->GetNumberOfPoints());
  double rgba[4];
  table->GetTableValue(label, rgba);
  // The conversion to a byte truncates, so 0.3 * 204 = 61.2 becomes 61.
  const unsigned char colour[3] = {static_cast<unsigned char>(rgba[0] * 204), static_cast<unsigned char>(rgba[1] * 204),
                                   static_cast<unsigned char>(rgba[2] * 204)};
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    colours->SetTypedTuple(i, colour);
  mesh->GetPointData()->SetScalars(colours);
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(mesh);
  // Zero tolerance merges points that coincide exactly and no others. Clamping can create such
  // points: with unit spacing and origin 0, (-0.5, 0, z) and (0, -0.5, z) both land on (0, 0, z).
  // Merging them comes before the normals, so that the faces around such a point share one.
  clean->SetTolerance(0.0);
  clean->PieceInvariantOn();
  clean->PointMergingOn();
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputConnection(clean->GetOutputPort());
  normals->SetConsistency(kind != SurfaceKind::Label);
  // Turning orientation off leaves each normal to the winding of its triangles, which is what lets
  // the walls of a cavity face into the cavity.
  normals->AutoOrientNormalsOff();
  normals->ComputePointNormalsOn();
  normals->ComputeCellNormalsOff();
  normals->NonManifoldTraversalOn();
  // Splitting duplicates points along sharp edges, so the all-labels kind can have more points
  // than the cleaned mesh. The single-label kind keeps one normal per point.
  if (kind == SurfaceKind::AllLabels) {
    normals->SplittingOn();
  } else {
    normals->SplittingOff();
    normals->SetFeatureAngle(180);
  }
  normals->Update();
  mesh = normals->GetOutput();
  // Runs after the normals filter because it overwrites the result at border vertices. The tests
  // use <= and >= because without pinning the vertices lie beyond the bounds and not on them. A
  // vertex on three faces gets components of about 0.577 each.
  if (kind == SurfaceKind::Label && s.addBoundary) {
    vtkDataArray* n = mesh->GetPointData()->GetNormals();
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
      const double* p = mesh->GetPoint(i);
      double v[3] = {0, 0, 0};
      bool border = false;
      for (int d = 0; d < 3; ++d) {
        if (p[d] <= lower[d])
          v[d] = -1, border = true;
        if (p[d] >= upper[d])
          v[d] = 1, border = true;
      }
      if (!border)
        continue;
      const float length = static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
      for (double& c : v)
        c /= length;
      n->SetTuple(i, v);
    }
  }
  return mesh;
}

// The volume a closed surface encloses, by the divergence theorem: positive
// when its triangles face out of what they enclose.
double SignedVolume(vtkPolyData* mesh)
{
  double volume = 0;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    double p[3][3];
    for (int k = 0; k < 3; ++k)
      mesh->GetPoint(ids->GetId(k), p[k]);
    volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
              6.0;
  }
  return volume;
}

// Each undirected edge and how many triangles use it.
std::map<std::pair<vtkIdType, vtkIdType>, int> EdgeUses(vtkPolyData* mesh)
{
  std::map<std::pair<vtkIdType, vtkIdType>, int> uses;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
      const vtkIdType a = ids->GetId(k), b = ids->GetId((k + 1) % ids->GetNumberOfIds());
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  return uses;
}

}  // namespace

// The pipeline smooths, cleans and takes normals on the triangle arrays; the
// surfaces are those of the toolkit's filters run one after the other: on a
// label around a closed cavity that reaches the grid's border, a second label
// on the opposite corner, an anisotropic grid away from the origin.
TEST(LabelSurface, StepsGiveTheFiltersSurface)
{
  auto mask = MakeMask({{16, 13, 12}}, {{0.5, 0.75, 1.25}}, {{-3, 2, 7}});
  Box(mask, {{0, 2, 1}}, {{10, 10, 9}}, 1);
  Box(mask, {{3, 4, 3}}, {{7, 7, 6}}, 0);  // the cavity
  // Label 2 ends at voxel (15, 12, 11), the last on each axis of this grid, so the upper bounds
  // are tested as the lower x bound is by label 1.
  Box(mask, {{12, 9, 8}}, {{15, 12, 11}}, 2);
  auto table = LabelTable();
  struct Case {
    const char* name;
    LabelSurfaceSettings settings;
  };
  std::vector<Case> cases(5);
  cases[0].name = "defaults";
  cases[1].name = "no pinning";
  cases[1].settings.keepBoundary = false;
  cases[2].name = "open at the border, borders not smoothed";
  cases[2].settings.addBoundary = false;
  cases[2].settings.smoothBoundaries = false;
  cases[3].name = "six passes, relaxation 0.4";
  cases[3].settings.iterations = 6;
  cases[3].settings.relaxation = 0.4;
  cases[4].name = "no pinning, no boundary, decimation off";
  cases[4].settings.keepBoundary = false;
  cases[4].settings.addBoundary = false;
  cases[4].settings.decimate = 1.0f;
  // Five settings, two kinds and two labels make 20 comparisons. The name of the combination goes
  // into each message, since the first fatal failure ends the whole test.
  for (const Case& c : cases)
    for (const SurfaceKind kind : {SurfaceKind::Label, SurfaceKind::AllLabels})
      for (const int label : {1, 2}) {
        const std::string where = std::string(c.name) + (kind == SurfaceKind::Label ? ", one label " : ", all labels ") +
                                  std::to_string(label);
        const auto expected = FilterPipelineSurface(mask, label, kind, c.settings, table);
        MeshProcessing processing;
        const auto actual = BuildLabelSurface(processing, mask, label, kind, c.settings, table, nullptr);
        ASSERT_GT(expected->GetNumberOfPolys(), 0) << where;
        ASSERT_EQ(actual->GetNumberOfPoints(), expected->GetNumberOfPoints()) << where;
        ASSERT_EQ(actual->GetNumberOfCells(), expected->GetNumberOfCells()) << where;
        auto ea = vtkSmartPointer<vtkIdList>::New(), aa = vtkSmartPointer<vtkIdList>::New();
        for (vtkIdType cell = 0; cell < expected->GetNumberOfCells(); ++cell) {
          expected->GetCellPoints(cell, ea);
          actual->GetCellPoints(cell, aa);
          // Cells must match id for id, so the points have to come out in the same order too, not
          // just at the same places.
          ASSERT_EQ(aa->GetNumberOfIds(), ea->GetNumberOfIds()) << where;
          for (vtkIdType k = 0; k < ea->GetNumberOfIds(); ++k)
            ASSERT_EQ(aa->GetId(k), ea->GetId(k)) << where << " cell " << cell;
        }
        vtkDataArray* en = expected->GetPointData()->GetNormals();
        vtkDataArray* an = actual->GetPointData()->GetNormals();
        ASSERT_TRUE(en != nullptr && an != nullptr) << where;
        for (vtkIdType i = 0; i < expected->GetNumberOfPoints(); ++i) {
          double e[3], a[3];
          expected->GetPoint(i, e);
          actual->GetPoint(i, a);
          for (int d = 0; d < 3; ++d) {
            // Positions and normals get a small tolerance because the two sides compute them by
            // different routes and rounding may differ. Normals get the wider one, as they are
            // derived from the positions and add to their error.
            ASSERT_NEAR(a[d], e[d], 1e-5) << where << " point " << i;
            ASSERT_NEAR(an->GetComponent(i, d), en->GetComponent(i, d), 1e-4) << where << " normal " << i;
          }
        }
        EXPECT_EQ(ColoursOf(actual), ColoursOf(expected)) << where;
      }
}

// The surface of a label around a closed cavity encloses the label's volume
// only: its walls round the cavity face into the cavity. Closed at the
// border, every edge has two triangles and no point is written twice.
TEST(LabelSurface, HollowLabelEnclosesOuterLessInnerVolume)
{
  const std::array<double, 3> spacing = {{0.5, 0.75, 1.25}}, origin = {{-3, 2, 7}};
  auto hollow = MakeMask({{14, 12, 11}}, spacing, origin);
  Box(hollow, {{0, 2, 1}}, {{10, 9, 8}}, 1);
  auto solid = MakeMask({{14, 12, 11}}, spacing, origin);
  Box(solid, {{0, 2, 1}}, {{10, 9, 8}}, 1);
  auto inner = MakeMask({{14, 12, 11}}, spacing, origin);
  // The same voxels are emptied in one mask and filled in another, so the cavity has a solid
  // counterpart whose volume can be measured by itself.
  Box(hollow, {{3, 4, 3}}, {{7, 6, 5}}, 0);
  Box(inner, {{3, 4, 3}}, {{7, 6, 5}}, 1);
  auto table = LabelTable();
  const LabelSurfaceSettings s;
  MeshProcessing processing;
  const auto surface = BuildLabelSurface(processing, hollow, 1, SurfaceKind::Label, s, table, nullptr);
  const double outer = SignedVolume(FilterPipelineSurface(solid, 1, SurfaceKind::Label, s, table));
  const double cavity = SignedVolume(FilterPipelineSurface(inner, 1, SurfaceKind::Label, s, table));
  // The tolerance below is a share of this volume, so a cavity near zero would make the comparison
  // meaningless. Before smoothing the block measures roughly 2.5 * 2.25 * 3.75 = 21, well above
  // the limit.
  ASSERT_GT(cavity, 2.0);
  // The cavity's wall is smoothed vertex by vertex in another order than the
  // inner block's surface, which moves it by far less than a hundredth.
  EXPECT_NEAR(SignedVolume(surface), outer - cavity, 0.01 * cavity);

  for (const auto& [edge, uses] : EdgeUses(surface))
    ASSERT_EQ(uses, 2) << edge.first << "-" << edge.second;
  // The set compares coordinates exactly, so it has fewer entries than the mesh has points as soon
  // as two points share a position.
  std::set<std::array<double, 3>> positions;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i) {
    const double* p = surface->GetPoint(i);
    positions.insert({{p[0], p[1], p[2]}});
  }
  EXPECT_EQ(positions.size(), static_cast<std::size_t>(surface->GetNumberOfPoints()));
}
