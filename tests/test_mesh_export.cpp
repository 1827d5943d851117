// Meshes as other programs take them from the files the program writes:
// every edge the seam of exactly two faces, every surface wound outward (the
// volume the faces enclose is the solid's, cavities subtracted), and each
// face's label kept. The files are read back with a plain PLY parser written
// here and with the toolkit's own XML reader.
#include "FilterAbort.h"
#include "LabelSurface.h"
#include "MeshExport.h"
#include "MeshFiles.h"

#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkXMLPolyDataReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Point = std::array<double, 3>;
using Face = std::array<long, 3>;

// A mesh as a file gives it: points, triangles and, when it has them, a label per triangle.
struct PlainMesh {
  std::vector<Point> points;
  std::vector<Face> faces;
  std::vector<int> labels;
};

// An ASCII PLY file read by its header: the vertex element's first three
// properties are x, y, z; the face element holds the corner list and,
// when named so, an int "label".
PlainMesh ReadPly(const std::string& path)
{
  std::ifstream in(path);
  PlainMesh mesh;
  std::string line, element;
  long vertices = 0, faces = 0;
  std::vector<std::string> vertexProperties, faceProperties;
  while (std::getline(in, line) && line != "end_header") {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "element") {
      long count = 0;
      words >> element >> count;
      (element == "vertex" ? vertices : faces) = count;
    } else if (word == "property") {
      std::string type, name;
      words >> type;
      if (type == "list") {
        std::string countType, itemType;
        words >> countType >> itemType;
      }
      words >> name;
      (element == "vertex" ? vertexProperties : faceProperties).push_back(name);
    }
  }
  EXPECT_GE(vertexProperties.size(), 3u);
  EXPECT_EQ(vertexProperties[0], "x");
  for (long i = 0; i < vertices && std::getline(in, line); ++i) {
    std::istringstream words(line);
    Point p{};
    words >> p[0] >> p[1] >> p[2];
    mesh.points.push_back(p);
  }
  const bool labelled = faceProperties.size() == 2 && faceProperties[1] == "label";
  for (long i = 0; i < faces && std::getline(in, line); ++i) {
    std::istringstream words(line);
    int n = 0;
    words >> n;
    EXPECT_EQ(n, 3);
    Face f{};
    words >> f[0] >> f[1] >> f[2];
    mesh.faces.push_back(f);
    if (labelled) {
      int label = -1;
      words >> label;
      mesh.labels.push_back(label);
    }
  }
  return mesh;
}

PlainMesh FromVtk(vtkPolyData* poly, const char* labelArray = nullptr)
{
  PlainMesh mesh;
  for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); ++i) {
    Point p;
    poly->GetPoint(i, p.data());
    mesh.points.push_back(p);
  }
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkDataArray* labels = labelArray != nullptr ? poly->GetCellData()->GetArray(labelArray) : nullptr;
  for (vtkIdType c = 0; c < poly->GetNumberOfCells(); ++c) {
    poly->GetCellPoints(c, ids);
    EXPECT_EQ(ids->GetNumberOfIds(), 3);
    mesh.faces.push_back({{ids->GetId(0), ids->GetId(1), ids->GetId(2)}});
    if (labels != nullptr)
      mesh.labels.push_back(static_cast<int>(labels->GetTuple1(c)));
  }
  return mesh;
}

// Of the faces with `label` (all when the mesh has no labels): the number of
// edges not shared by exactly two faces, the number of edges two faces run
// the same way along (a winding that flips across them), and the signed volume.
struct Closure {
  size_t badEdges = 0, clashingEdges = 0;
  double volume = 0;
};

Closure Check(const PlainMesh& mesh, int label = -1)
{
  std::map<std::pair<long, long>, int> directed, undirected;
  Closure c;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    if (label >= 0 && mesh.labels.at(f) != label)
      continue;
    const Face& t = mesh.faces[f];
    for (int k = 0; k < 3; ++k) {
      const long a = t[k], b = t[(k + 1) % 3];
      ++directed[{a, b}];
      ++undirected[{std::min(a, b), std::max(a, b)}];
    }
    const Point &p = mesh.points[t[0]], &q = mesh.points[t[1]], &r = mesh.points[t[2]];
    c.volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                 p[2] * (q[0] * r[1] - q[1] * r[0])) /
                6.0;
  }
  for (const auto& [edge, count] : undirected)
    c.badEdges += count != 2;
  for (const auto& [edge, count] : directed)
    c.clashingEdges += count > 1;
  return c;
}

// The 12 triangles of the box [lo, hi], wound outward unless `inward`.
void AddBox(std::vector<Point>& points, std::vector<Face>& faces, const Point& lo, const Point& hi, bool inward)
{
  const long base = static_cast<long>(points.size());
  for (int i = 0; i < 8; ++i)
    points.push_back({{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]}});
  // Outward quads of the corner numbering above (bit 0 x, bit 1 y, bit 2 z).
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    Face a{{base + q[0], base + q[1], base + q[2]}}, b{{base + q[0], base + q[2], base + q[3]}};
    if (inward) {
      std::swap(a[1], a[2]);
      std::swap(b[1], b[2]);
    }
    faces.push_back(a);
    faces.push_back(b);
  }
}

vtkSmartPointer<vtkPolyData> Poly(const std::vector<Point>& points, const std::vector<Face>& faces,
                                  const std::vector<int>& labels = {})
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points)
    pts->InsertNextPoint(p.data());
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& f : faces) {
    const vtkIdType ids[3] = {f[0], f[1], f[2]};
    polys->InsertNextCell(3, ids);
  }
  mesh->SetPoints(pts);
  mesh->SetPolys(polys);
  if (!labels.empty()) {
    auto array = vtkSmartPointer<vtkIntArray>::New();
    array->SetName(kMeshLabelArray);
    for (int l : labels)
      array->InsertNextValue(l);
    mesh->GetCellData()->AddArray(array);
  }
  return mesh;
}

class MeshExport : public ::testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/vexalo-mesh-export-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};

}  // namespace

// Hand-made surfaces whose faults the files must not keep: two boxes that
// share one edge (four faces on it), a box with two faces wound inward, a
// box with a box-shaped cavity whose walls are both wound outward, and a
// grain in such a cavity. Written and read back, every edge joins two faces
// wound against each other and the enclosed volume is the solid's: 2 + 2, 8,
// 64 - 8 and 80 - 27 plus the grain.
TEST_F(MeshExport, SurfacesAreClosedManifoldAndOutward)
{
  struct Case {
    const char* name;
    std::vector<Point> points;
    std::vector<Face> faces;
    double volume;
  };
  std::vector<Case> cases(4);
  cases[0].name = "edge-sharing boxes";
  AddBox(cases[0].points, cases[0].faces, {{0, 0, 0}}, {{1, 1, 2}}, false);
  AddBox(cases[0].points, cases[0].faces, {{1, 1, 0}}, {{2, 2, 2}}, false);
  cases[0].volume = 4;
  cases[1].name = "box with inward patch";
  AddBox(cases[1].points, cases[1].faces, {{0, 0, 0}}, {{2, 2, 2}}, false);
  std::swap(cases[1].faces[4][1], cases[1].faces[4][2]);
  std::swap(cases[1].faces[5][1], cases[1].faces[5][2]);
  cases[1].volume = 8;
  cases[2].name = "hollow box";
  AddBox(cases[2].points, cases[2].faces, {{0, 0, 0}}, {{4, 4, 4}}, true);
  AddBox(cases[2].points, cases[2].faces, {{1, 1.5, 1}}, {{3, 3.5, 3}}, false);
  cases[2].volume = 56;
  // A grain in a cavity, every wall wound the wrong way. The ray along x from
  // the grain's first face passes exactly through the diagonal that splits
  // the cavity's face x = 3.5 into two triangles: one crossing, not two or none.
  cases[3].name = "grain in a cavity";
  AddBox(cases[3].points, cases[3].faces, {{0, 0, 0}}, {{4, 5, 4}}, true);
  AddBox(cases[3].points, cases[3].faces, {{0.5, 0.5, 0.5}}, {{3.5, 3.5, 3.5}}, false);
  AddBox(cases[3].points, cases[3].faces, {{1.5, 0.75, 1.5}}, {{2.5, 1.875, 2.25}}, true);
  cases[3].volume = 80 - 27 + 1 * 1.125 * 0.75;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = Poly(c.points, c.faces);
    const double none[3] = {0, 0, 0};
    std::string error;
    for (const char* name : {"m.ply", "m.vtp", "m.stl"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(WriteMeshFile(Path(name), mesh, none, error)) << error;
      PlainMesh read;
      if (fs::path(name).extension() == ".ply") {
        read = ReadPly(Path(name));
      } else if (fs::path(name).extension() == ".vtp") {
        auto reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
        reader->SetFileName(Path(name).c_str());
        reader->Update();
        read = FromVtk(reader->GetOutput());
      } else {
        // STL keeps no shared corners: only the volume and the face count are checked.
        auto reader = vtkSmartPointer<vtkSTLReader>::New();
        reader->SetFileName(Path(name).c_str());
        reader->MergingOff();
        reader->Update();
        read = FromVtk(reader->GetOutput());
        EXPECT_EQ(read.faces.size(), c.faces.size());
        EXPECT_NEAR(Check(read).volume, c.volume, 1e-4);
        continue;
      }
      ASSERT_EQ(read.faces.size(), c.faces.size());
      const Closure closure = Check(read);
      EXPECT_EQ(closure.badEdges, 0u);
      EXPECT_EQ(closure.clashingEdges, 0u);
      EXPECT_NEAR(closure.volume, c.volume, 1e-6);
    }
  }
}

// Label surfaces as the mesh commands build them from a mask (marching cubes,
// with and without smoothing): label 1 a ball shell of radii 7 and 4 on
// anisotropic voxels, label 2 a solid ball of radius 6 beside it. Joined as
// the shown mesh is and saved, each label's faces in the PLY and VTP files
// carry the label and form closed, consistently wound surfaces. The volume
// they enclose is that of the solid with its surfaces moved inward by at most
// the shrink: half the largest voxel step for the cut corners, one step more
// with smoothing. A cavity wall wound outward would add the cavity instead.
// STL gets one more closed file per label.
TEST_F(MeshExport, LabelMeshesKeepTheirLabelAndVolume)
{
  using Mask = itk::Image<unsigned char, 3>;
  auto mask = Mask::New();
  Mask::SizeType size = {{22, 48, 20}};
  mask->SetRegions(size);
  const double spacing[3] = {1.0, 0.8, 1.25};
  mask->SetSpacing(spacing);
  mask->Allocate(true);
  const Point shellCentre{{10.3, 10.1, 12.4}}, ballCentre{{10.7, 27.6, 12.2}};
  const double outer = 7, inner = 4, ball = 6;
  itk::ImageRegionIteratorWithIndex<Mask> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    Mask::PointType p;
    mask->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    auto distance = [&](const Point& c) {
      return std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]));
    };
    const double d = distance(shellCentre);
    if (d <= outer && d > inner)
      it.Set(1);
    else if (distance(ballCentre) <= ball)
      it.Set(2);
  }
  // The solid's volume with its surfaces moved inward by `shrink`.
  auto solid = [&](int label, double shrink) {
    auto cube = [](double x) { return x * x * x; };
    return label == 1 ? 4.0 / 3 * M_PI * (cube(outer - shrink) - cube(inner + shrink))
                      : 4.0 / 3 * M_PI * cube(ball - shrink);
  };
  LabelSurfaceSettings unsmoothed;
  unsmoothed.iterations = 0;
  const struct {
    const char* name;
    LabelSurfaceSettings settings;
    double shrink;
  } cases[] = {{"unsmoothed", unsmoothed, 0.5 * 1.25}, {"smoothed", LabelSurfaceSettings(), 1.5 * 1.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto surfaces = BuildAllLabelSurfaces(mask, c.settings, nullptr, nullptr);
    ASSERT_EQ(surfaces.size(), 2u);
    std::array<vtkSmartPointer<vtkPolyData>, 256> slots;
    for (const auto& s : surfaces)
      slots[static_cast<size_t>(s.label)] = s.surface;
    vtkSmartPointer<vtkPolyData> joined = AppendSurfaces(slots);
    std::vector<vtkPolyData*> raw;
    for (const auto& s : slots)
      raw.push_back(s.GetPointer());
    ASSERT_TRUE(LabelCellsBySlot(joined, raw));
    auto expectVolume = [&](double volume, int label) {
      EXPECT_GE(volume, solid(label, c.shrink)) << "label " << label;
      EXPECT_LE(volume, 1.03 * solid(label, 0)) << "label " << label;
    };

    const double none[3] = {0, 0, 0};
    std::string error;
    for (const char* name : {"labels.ply", "labels.vtp"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(WriteMeshFile(Path(name), joined, none, error)) << error;
      PlainMesh read;
      if (fs::path(name).extension() == ".ply") {
        read = ReadPly(Path(name));
      } else {
        auto reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
        reader->SetFileName(Path(name).c_str());
        reader->Update();
        read = FromVtk(reader->GetOutput(), kMeshLabelArray);
      }
      ASSERT_EQ(read.labels.size(), read.faces.size()) << "faces without their label";
      for (int label : {1, 2}) {
        const Closure closure = Check(read, label);
        EXPECT_EQ(closure.badEdges, 0u) << "label " << label;
        EXPECT_EQ(closure.clashingEdges, 0u) << "label " << label;
        expectVolume(closure.volume, label);
      }
    }

    std::vector<std::string> labelFiles;
    ASSERT_TRUE(WriteMeshFile(Path("labels.stl"), joined, none, error, &labelFiles)) << error;
    ASSERT_EQ(labelFiles.size(), 2u);
    for (int label : {1, 2}) {
      const std::string name = Path("labels_label" + std::to_string(label) + ".stl");
      EXPECT_EQ(labelFiles[static_cast<size_t>(label - 1)], name);
      auto reader = vtkSmartPointer<vtkSTLReader>::New();
      reader->SetFileName(name.c_str());
      reader->Update();
      const Closure closure = Check(FromVtk(reader->GetOutput()));
      EXPECT_EQ(closure.badEdges, 0u) << name;
      expectVolume(closure.volume, label);
    }
  }
}

// The name typed in the save dialog over the proposed one: a mesh extension
// typed before the one the dialog's filter appended is the one kept.
TEST(MeshSaveName, TheTypedMeshExtensionIsKept)
{
  const struct {
    const char* chosen;
    const char* saved;
  } cases[] = {
      {"/d/mesh1.stl.ply", "/d/mesh1.stl"},
      {"/d/mesh1.ply.stl", "/d/mesh1.ply"},
      {"/d/mesh1.vtp.obj", "/d/mesh1.vtp"},
      {"/d/mesh1.obj.wrl", "/d/mesh1.obj"},
      {"/d/mesh1.wrl.vtp", "/d/mesh1.wrl"},
      {"/d/mesh1.ply", "/d/mesh1.ply"},
      {"/d/mesh1.stl", "/d/mesh1.stl"},
      {"/d/ch2.nii.ply", "/d/ch2.nii.ply"},  // not a mesh format: the filter's extension stands
      {"/d/brain.v2.ply", "/d/brain.v2.ply"},
      {"/d.stl/mesh1.ply", "/d.stl/mesh1.ply"},  // a folder's dots are no extension
      {"/d/.stl.ply", "/d/.stl.ply"},
      {"mesh1.stl.ply", "mesh1.stl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MeshNameAsTyped(c.chosen), c.saved) << c.chosen;
  EXPECT_EQ(LabelMeshFileName("/d/mesh1.stl", 3), "/d/mesh1_label3.stl");
  EXPECT_EQ(LabelMeshFileName("/d.x/mesh1", 12), "/d.x/mesh1_label12");
}

// A save is told of how far it has come all through its work, the orienting
// of nested surfaces included (which on a large mesh takes most of it), and a
// Cancel at any of those points stops it there: no file is written and the
// mesh is as it was. The fixture holds two labels: a box with a cavity and a
// grain in it, wound every way, and a box beside it.
TEST_F(MeshExport, CancelledAtAnyPointTheSaveWritesNothing)
{
  std::vector<Point> points;
  std::vector<Face> faces;
  AddBox(points, faces, {{0, 0, 0}}, {{4, 5, 4}}, true);
  AddBox(points, faces, {{0.5, 0.5, 0.5}}, {{3.5, 3.5, 3.5}}, false);
  AddBox(points, faces, {{1.5, 0.75, 1.5}}, {{2.5, 1.875, 2.25}}, true);
  AddBox(points, faces, {{6, 0, 0}}, {{8, 2, 2}}, false);
  std::vector<int> labels(faces.size(), 1);
  std::fill(labels.end() - 12, labels.end(), 2);
  const auto mesh = Poly(points, faces, labels);
  const PlainMesh before = FromVtk(mesh, kMeshLabelArray);
  const auto unchanged = [&] {
    const PlainMesh now = FromVtk(mesh, kMeshLabelArray);
    return now.points == before.points && now.faces == before.faces && now.labels == before.labels;
  };
  const double none[3] = {0, 0, 0};
  std::string error;

  std::vector<double> told;
  {
    const filterabort::Scope watching([&told](double share) {
      told.push_back(share);
      return true;
    });
    ASSERT_TRUE(WriteMeshFile(Path("whole.ply"), mesh, none, error)) << error;
  }
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << ::testing::PrintToString(told);
  // The merging is told up to 0.3 and the writing from 0.6 on; the orienting lies between.
  const auto orienting = std::count_if(told.begin(), told.end(), [](double s) { return s > 0.3 && s < 0.6; });
  EXPECT_GE(orienting, 10);

  for (size_t k = 0; k < told.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "cancelled at " << told[k]);
    const std::string path = Path("cut.ply");
    size_t asked = 0;
    bool stopped = false;
    try {
      const filterabort::Scope cancelling([&asked, k](double) { return asked++ < k; });
      WriteMeshFile(path, mesh, none, error);
    } catch (const itk::ProcessAborted&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(asked, k + 1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(unchanged());
  }
}
