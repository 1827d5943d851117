// The Info page's texts: number trimming, the image geometry and value range
// of grey and colour volumes, and the mesh counts.
#include "ImageInfoText.h"

#include <gtest/gtest.h>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkCubeSource.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSphereSource.h>

#include <string>
#include <vector>

namespace {

using Grey3 = itk::Image<float, 3>;
using Grey4 = itk::Image<float, 4>;
using Colour3 = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using Colour4 = itk::Image<itk::RGBPixel<unsigned char>, 4>;

template <class ImageT>
typename ImageT::Pointer MakeImage(const std::vector<itk::SizeValueType>& size, typename ImageT::PixelType fill)
{
  auto image = ImageT::New();
  typename ImageT::SizeType s;
  for (unsigned d = 0; d < ImageT::ImageDimension; ++d)
    s[d] = size[d];
  image->SetRegions(typename ImageT::RegionType(s));
  image->Allocate();
  image->FillBuffer(fill);
  return image;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(ImageInfoText, TrimsTrailingZerosOfDecimalNumbersOnly)
{
  const std::pair<const char*, const char*> cases[] = {
      {"2.000000", "2"},
      {"2.500000", "2.5"},
      {"1.050000", "1.05"},
      {"0.000000", "0"},
      {"10.000000", "10"},
      {"-179.650000", "-179.65"},
      {"1.003906", "1.003906"},
      {"0.050001", "0.050001"},
      {"300", "300"},
      {"100 and 2000", "100 and 2000"},
      {".000", ".000"},  // nothing before the point
      {"2.", "2."},
      {"[1.000000,0.000000,-0.000000]", "[1,0,-0]"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(trim_trailing_zeros(input), expected) << input;
}

TEST(ImageInfoText, GreyVolumeGeometryAndRange)
{
  // The geometry of a 512 x 512 x 300 CT with fewer rows, so the test stays small.
  auto volume = MakeImage<Grey3>({512, 4, 300}, 0.0f);
  const double spacing[3] = {0.7, 0.7, 1.25};
  const double origin[3] = {-179.65, -179.65, -300};
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  volume->SetPixel({{3, 2, 1}}, -1024.0f);
  volume->SetPixel({{500, 0, 299}}, 3071.0f);

  EXPECT_EQ(GreyImageInfoText(volume, nullptr),
            "Pixels/Voxels: [512, 4, 300]\n"
            "Spacing: [0.7, 0.7, 1.25]\n"
            "Size: [358.4, 2.8, 375]\n"
            "Origin: [-179.65, -179.65, -300]\n"
            "Direction: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]\n"
            "Value range: [-1024, 3071]\n"
            "Timepoints: 1");
}

// The matrix is written row by row, as a matrix is read: each image axis's
// direction is a column, read down the three rows.
TEST(ImageInfoText, DirectionIsWrittenRowByRow)
{
  auto volume = MakeImage<Grey3>({2, 2, 2}, 1.0f);
  Grey3::DirectionType d;
  d.Fill(0.0);
  // Image axis 0 runs along world z, axis 1 along world x, axis 2 along world y.
  d[2][0] = 1.0;
  d[0][1] = 1.0;
  d[1][2] = 1.0;
  volume->SetDirection(d);
  EXPECT_EQ(Lines(GreyImageInfoText(volume, nullptr))[4], "Direction: [[0, 1, 0], [0, 0, 1], [1, 0, 0]]");
}

// A file stored in another axis order and sense than the display's is
// described as the file says: its own voxel counts, spacing, origin and
// direction, not the re-oriented grid the views show. Once the volume is on
// another grid (a crop, say), its own geometry is the one there is.
TEST(ImageInfoText, GeometryOfTheFileAVolumeWasReadFrom)
{
  // File axis 0 runs along -y, axis 1 along +z, axis 2 along -x (a tilt-free,
  // permuted and mirrored storage); 2 x 3 x 4 voxels of 0.5, 2 and 3 mm.
  auto file = MakeImage<Grey3>({2, 3, 4}, 5.0f);
  Grey3::DirectionType d;
  d.Fill(0.0);
  d[1][0] = -1.0;
  d[2][1] = 1.0;
  d[0][2] = -1.0;
  file->SetDirection(d);
  const double spacing[3] = {0.5, 2, 3};
  const double origin[3] = {12.5, -7, 40};
  file->SetSpacing(spacing);
  file->SetOrigin(origin);
  const SourceGrid grid = SourceGridOf<3>(file.GetPointer());
  ASSERT_TRUE(grid.valid);

  auto copy = MakeImage<Grey3>({2, 3, 4}, 5.0f);
  copy->SetDirection(d);
  copy->SetSpacing(spacing);
  copy->SetOrigin(origin);
  Grey3::Pointer shown = OrientToIdentity<Grey3>(copy);
  // The display's grid is another one: x, y, z in order, identity direction.
  ASSERT_EQ(shown->GetLargestPossibleRegion().GetSize()[0], 4u);

  const std::string fileGeometry = "Pixels/Voxels: [2, 3, 4]\n"
                                   "Spacing: [0.5, 2, 3]\n"
                                   "Size: [1, 6, 12]\n"
                                   "Origin: [12.5, -7, 40]\n"
                                   "Direction: [[0, 0, -1], [-1, 0, 0], [0, 1, 0]]\n";
  EXPECT_EQ(GreyImageInfoText(shown, nullptr, grid), fileGeometry + "Value range: [5, 5]\nTimepoints: 1");

  auto colourFile = MakeImage<Colour3>({2, 3, 4}, {});
  colourFile->SetDirection(d);
  colourFile->SetSpacing(spacing);
  colourFile->SetOrigin(origin);
  const SourceGrid colourGrid = SourceGridOf<3>(colourFile.GetPointer());
  Colour3::Pointer colourShown = OrientToIdentity<Colour3>(colourFile);
  EXPECT_EQ(ColourImageInfoText(colourShown, nullptr, colourGrid), fileGeometry + "Timepoints: 1");

  // Cut to 2 x 3 x 2 voxels at index 0: no longer the file's grid.
  auto cut = MakeImage<Grey3>({2, 3, 2}, 5.0f);
  cut->SetSpacing(shown->GetSpacing());
  cut->SetOrigin(shown->GetOrigin());
  const auto lines = Lines(GreyImageInfoText(cut, nullptr, grid));
  EXPECT_EQ(lines[0], "Pixels/Voxels: [2, 3, 2]");
  EXPECT_EQ(lines[4], "Direction: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]");
}

struct RangeCase {
  float low, high;
  bool withSeries;
  const char* rangeLine;
  const char* timeLine;
};

// The range is the values' own, not widened to whole numbers: a dose grid
// of 0.795 to 1.254 Gy reads so.
TEST(ImageInfoText, ValueRangeIsTheValuesOwnWithAndWithoutSeries)
{
  const RangeCase cases[] = {
      {0.2f, 254.7f, false, "Value range: [0.2, 254.7]", "Timepoints: 1"},
      {-3.5f, -0.5f, false, "Value range: [-3.5, -0.5]", "Timepoints: 1"},
      {0.795f, 1.254f, false, "Value range: [0.795, 1.254]", "Timepoints: 1"},
      {-1024.0f, 3071.0f, false, "Value range: [-1024, 3071]", "Timepoints: 1"},
      {0.25f, 17.5f, true, "Value range: [0.25, 17.5]", "Timepoints: 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rangeLine);
    auto volume = MakeImage<Grey3>({3, 2, 2}, c.low);
    volume->SetPixel({{2, 1, 1}}, c.high);
    Grey4::Pointer series;
    if (c.withSeries) {
      // The shown frame holds other values: the range covers every time point.
      volume->FillBuffer(5.0f);
      series = MakeImage<Grey4>({3, 2, 2, 3}, 5.0f);
      series->SetPixel({{0, 0, 0, 0}}, c.low);
      series->SetPixel({{1, 1, 1, 2}}, c.high);
    }
    const auto lines = Lines(GreyImageInfoText(volume, series));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], c.rangeLine);
    EXPECT_EQ(lines[6], c.timeLine);
  }
}

TEST(ImageInfoText, EmptyVolumeBeforeAnythingIsLoaded)
{
  auto volume = Grey3::New();
  EXPECT_EQ(GreyImageInfoText(volume, nullptr),
            "Pixels/Voxels: [0, 0, 0]\n"
            "Spacing: [1, 1, 1]\n"
            "Size: [0, 0, 0]\n"
            "Origin: [0, 0, 0]\n"
            "Direction: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]\n"
            "Value range: [0, 0]\n"
            "Timepoints: 1");
  EXPECT_EQ(GreyImageInfoText(nullptr, nullptr), "");
}

TEST(ImageInfoText, ColourVolumeHasNoRangeAndItsOwnTimepoints)
{
  auto volume = MakeImage<Colour3>({640, 480, 1}, itk::RGBPixel<unsigned char>());
  const double spacing[3] = {0.5, 0.25, 1.0};
  volume->SetSpacing(spacing);
  EXPECT_EQ(ColourImageInfoText(volume, nullptr),
            "Pixels/Voxels: [640, 480, 1]\n"
            "Spacing: [0.5, 0.25, 1]\n"
            "Size: [320, 120, 1]\n"
            "Origin: [0, 0, 0]\n"
            "Direction: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]\n"
            "Timepoints: 1");
  auto series = MakeImage<Colour4>({2, 2, 1, 12}, itk::RGBPixel<unsigned char>());
  EXPECT_EQ(Lines(ColourImageInfoText(volume, series)).back(), "Timepoints: 12");
}

TEST(ImageInfoText, MeshCounts)
{
  EXPECT_EQ(MeshInfoText(nullptr), "");

  vtkNew<vtkPolyData> noPoints;
  EXPECT_EQ(MeshInfoText(noPoints), "");

  vtkNew<vtkPoints> points;
  // The corners of a unit square.
  for (const double x : {0.0, 1.0})
    for (const double y : {0.0, 1.0})
      points->InsertNextPoint(x, y, 0.0);
  vtkNew<vtkPolyData> pointsOnly;
  pointsOnly->SetPoints(points);
  EXPECT_EQ(MeshInfoText(pointsOnly), "");

  vtkNew<vtkCellArray> lines;
  lines->InsertNextCell({0, 1, 3, 2, 0});
  vtkNew<vtkPolyData> wire;
  wire->SetPoints(points);
  wire->SetLines(lines);
  EXPECT_EQ(MeshInfoText(wire), "Number of vertices: 4\nNumber of triangles: 0\n");

  vtkNew<vtkCellArray> triangles;
  triangles->InsertNextCell({0, 1, 2});
  triangles->InsertNextCell({1, 2, 3});
  vtkNew<vtkPolyData> surface;
  surface->SetPoints(points);
  surface->SetPolys(triangles);
  EXPECT_EQ(MeshInfoText(surface), "Number of vertices: 4\nNumber of triangles: 2\n");
}

// A closed surface of genus 0 has V - E + F = 2; when every face is a
// triangle and every edge is shared by two, E = 3F / 2, so V = F / 2 + 2 for
// each such surface. The vertex count follows that whether the normals were
// split along sharp edges (which copies points) or not, and whatever the
// surfaces' point precision.
TEST(ImageInfoText, VerticesAreTheDistinctPlacesTheCellsUse)
{
  const auto sphere = [](double x, bool split, int precision) {
    vtkNew<vtkSphereSource> source;
    source->SetCenter(x, 0.5, -2.0);
    source->SetThetaResolution(12);
    source->SetPhiResolution(7);
    source->SetOutputPointsPrecision(precision);
    vtkNew<vtkPolyDataNormals> normals;
    normals->SetInputConnection(source->GetOutputPort());
    normals->SetSplitting(split);
    normals->SetFeatureAngle(10.0);
    normals->SetOutputPointsPrecision(precision);
    normals->Update();
    vtkSmartPointer<vtkPolyData> mesh = normals->GetOutput();
    return mesh;
  };
  for (const bool split : {false, true})
    for (const int precision : {vtkAlgorithm::SINGLE_PRECISION, vtkAlgorithm::DOUBLE_PRECISION}) {
      SCOPED_TRACE(::testing::Message() << "split " << split << " precision " << precision);
      auto one = sphere(0.0, split, precision);
      const vtkIdType triangles = one->GetNumberOfPolys();
      ASSERT_EQ(triangles, 12 * 2 * (7 - 2));
      if (split)
        ASSERT_GT(one->GetNumberOfPoints(), triangles / 2 + 2);  // the fixture holds copies
      EXPECT_EQ(CountMeshVertices(one), triangles / 2 + 2);

      vtkNew<vtkAppendPolyData> append;
      append->AddInputData(one);
      append->AddInputData(sphere(3.0, split, precision));
      append->Update();
      vtkPolyData* two = append->GetOutput();
      EXPECT_EQ(CountMeshVertices(two), 2 * (triangles / 2 + 2));
      EXPECT_EQ(MeshInfoText(two), "Number of vertices: " + std::to_string(triangles + 4) +
                                       "\nNumber of triangles: " + std::to_string(2 * triangles) + "\n");
    }

  // A cube source has four points at each corner, one per face: eight
  // vertices. A point no cell uses is no vertex, and -0 is at 0.
  vtkNew<vtkCubeSource> cube;
  cube->Update();
  vtkNew<vtkPolyData> box;
  box->DeepCopy(cube->GetOutput());
  ASSERT_EQ(box->GetNumberOfPoints(), 24);
  box->GetPoints()->InsertNextPoint(7.0, 7.0, 7.0);
  EXPECT_EQ(CountMeshVertices(box), 8);
  EXPECT_EQ(MeshInfoText(box), "Number of vertices: 8\nNumber of triangles: 6\n");

  vtkNew<vtkPoints> points;
  points->InsertNextPoint(0.0, 1.0, 0.0);
  points->InsertNextPoint(-0.0, 1.0, 0.0);
  points->InsertNextPoint(1.0, 0.0, 0.0);
  vtkNew<vtkCellArray> lines;
  lines->InsertNextCell({0, 2});
  lines->InsertNextCell({1, 2});
  vtkNew<vtkPolyData> wire;
  wire->SetPoints(points);
  wire->SetLines(lines);
  EXPECT_EQ(CountMeshVertices(wire), 2);

  // A mesh of many points, whose places are counted in parts on several
  // threads: the same fine sphere twice over, one copy on the other, has the
  // vertices of one.
  vtkNew<vtkSphereSource> fine;
  fine->SetThetaResolution(400);
  fine->SetPhiResolution(300);
  fine->Update();
  const vtkIdType fineTriangles = fine->GetOutput()->GetNumberOfPolys();
  ASSERT_EQ(fineTriangles, 400 * 2 * (300 - 2));
  vtkNew<vtkAppendPolyData> twice;
  twice->AddInputData(fine->GetOutput());
  twice->AddInputData(fine->GetOutput());
  twice->Update();
  ASSERT_GT(twice->GetOutput()->GetNumberOfPoints(), 200000);
  EXPECT_EQ(CountMeshVertices(twice->GetOutput()), fineTriangles / 2 + 2);
}

}  // namespace
