/*
 * Checks how meshes are written to and read from disk, how a triangle mesh becomes VRML text, and
 * how binary per-vertex values and vertex id lists are handled. Small meshes are built in memory,
 * written into a temporary folder that belongs to one test, and then read back or compared as raw
 * text. The damaged and odd inputs are put together byte by byte, so that the refusal itself is
 * tested. The fixture makes the folder before a test body runs and removes it afterwards, so no
 * test can depend on files left by another.
 */
#include "MeshFiles.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPLYReader.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkXMLPolyDataReader.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Cell entries are indices into `points`, which get ids 0, 1, 2... in the order given. A cell may
// have more than three corners, and an empty `cells` gives a mesh of loose points.
vtkSmartPointer<vtkPolyData> Mesh(const std::vector<std::array<double, 3>>& points,
                                  const std::vector<std::vector<vtkIdType>>& cells)
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points)
    pts->InsertNextPoint(p.data());
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& c : cells)
    polys->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
  mesh->SetPoints(pts);
  mesh->SetPolys(polys);
  return mesh;
}

// A right triangle in the plane z = 0 with x and y running from 0 to 1; the bounds expected after
// a shift are worked out from these corners.
vtkSmartPointer<vtkPolyData> Triangle()
{
  return Mesh({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}, {{0, 1, 2}});
}

class MeshFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/vexalo-mesh-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Path(const std::string& name) const { return folder + "/" + name; }

  // A mesh data file: the 256-byte header, the values, then `tail` stray bytes.
  std::string DataFile(const std::vector<double>& values, int tail = 0)
  {
    // The name is fixed, so a second call in the same test replaces the file of the first.
    const std::string path = Path("values.bin");
    std::ofstream out(path, std::ios::binary);
    const std::string header(256, 'h');
    out.write(header.data(), 256);
    for (double v : values) {
      // The bytes go out lowest first whatever the byte order of the machine. For example 2.5 has
      // the bits 0x4004000000000000 and is written as six zero bytes, then 04, then 40.
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      for (int b = 0; b < 8; ++b)
        out.put(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
    for (int i = 0; i < tail; ++i)
      out.put('\x7f');
    return path;
  }

  // Binary mode keeps line ends as they are on disk, so the comparisons see the exact bytes.
  static std::string Slurp(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder;
};

}  // namespace

TEST_F(MeshFiles, ExtensionIsTheTextAfterTheLastDot)
{
  // The dot in the folder name must not count, the case is kept, and a name without a dot comes
  // back whole.
  EXPECT_EQ(MeshFileExtension("/a.b/knee.STL"), "STL");
  EXPECT_EQ(MeshFileExtension("bone.mesh.ply"), "ply");
  EXPECT_EQ(MeshFileExtension("noextension"), "noextension");
}

TEST_F(MeshFiles, VrmlLayoutOfOneTriangle)
{
  // The whole text is compared, so spacing matters too: the last point and the last face also end
  // in a comma, and -1 closes a face.
  const std::string expected =
      "#VRML V2.0 utf8\n"
      "Transform { children [ Shape {\n"
      "appearance Appearance { material Material {\n"
      "ambientIntensity 0.2\n"
      "diffuseColor 1.000 1.000 0.000\n"
      "specularColor 0.1 0.1 0.1\n"
      "emissiveColor 0 0 0\n"
      "shininess     0.2\n"
      "transparency  0.200\n"
      "} }\n"
      "geometry IndexedFaceSet {\n"
      "coord Coordinate { point [\n"
      "0 0 0,\n"
      "1 0 0,\n"
      "0 1 0,\n"
      "] }\n"
      "coordIndex [\n"
      "0, 1, 2, -1,\n"
      "]\n"
      "}\n"
      "} ] }\n";
  EXPECT_EQ(VrmlShapeText(Triangle()), expected);
}

TEST_F(MeshFiles, VrmlNumbersUseTheDefaultStreamNotation)
{
  // Default notation keeps six significant digits: 1234567 becomes 1.23457e+06, and 0.00001 turns
  // to exponent form as 1e-05. No cells are needed, since only the point lines are searched.
  auto mesh = Mesh({{{12.5, -3.25, 100}}, {{1234567, 0.00001, 0.1}}}, {});
  const std::string text = VrmlShapeText(mesh);
  EXPECT_NE(text.find("\n12.5 -3.25 100,\n"), std::string::npos);
  EXPECT_NE(text.find("\n1.23457e+06 1e-05 0.1,\n"), std::string::npos);
}

TEST_F(MeshFiles, SavedShapesAreShiftedAndReadBack)
{
  // The shift is added to each point: corner (1, 0, 0) is expected as (2, 1, 1.5).
  const double shift[3] = {1, 1, 1.5};
  std::string error;
  ASSERT_TRUE(WriteMeshFile(Path("t.wrl"), Triangle(), shift, error)) << error;
  EXPECT_NE(Slurp(Path("t.wrl")).find("\n1 1 1.5,\n2 1 1.5,\n1 2 1.5,\n"), std::string::npos);
  for (const char* name : {"t.ply", "t.vtp", "t.stl", "t.obj"}) {
    ASSERT_TRUE(WriteMeshFile(Path(name), Triangle(), shift, error)) << name << ": " << error;
    auto read = ReadMeshFile(Path(name), error);
    ASSERT_TRUE(read) << name << ": " << error;
    ASSERT_EQ(read->GetNumberOfPoints(), 3) << name;
    EXPECT_EQ(read->GetNumberOfCells(), 1) << name;
    double bounds[6];
    read->GetBounds(bounds);
    // Bounds are ordered min x, max x, min y, max y, min z, max z. The three checked are 0 + 1, 1
    // + 1 and 0 + 1.5; the tolerance leaves room for coordinates stored in single precision.
    EXPECT_NEAR(bounds[0], 1.0, 1e-5) << name;
    EXPECT_NEAR(bounds[3], 2.0, 1e-5) << name;
    EXPECT_NEAR(bounds[4], 1.5, 1e-5) << name;
  }
  auto original = Triangle();
  ASSERT_TRUE(WriteMeshFile(Path("u.stl"), original, shift, error));
  EXPECT_EQ(original->GetPoint(1)[0], 1.0);  // the mesh itself does not move
}

// A closed surface whose faces carry their own copies of the shared corners
// (as pieces built apart do) is written with each corner once: a reader that
// does not merge points finds every edge on two faces.
TEST_F(MeshFiles, CoincidentPointsAreWrittenOnce)
{
  // A tetrahedron: 4 corners, 4 faces and 6 edges.
  const std::array<std::array<double, 3>, 4> corner = {{{{0, 0, 0}}, {{2, 0, 0}}, {{0, 3, 0}}, {{0, 0, 5}}}};
  const std::vector<std::array<int, 3>> faces = {{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}};
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<vtkIdType>> cells;
  for (const auto& f : faces) {
    std::vector<vtkIdType> cell;
    for (int k : f) {
      // The id is taken before the point is added, so each use of a corner gets a new one: 4 faces
      // give 12 points, ids 0 to 11.
      cell.push_back(static_cast<vtkIdType>(points.size()));
      points.push_back(corner[static_cast<size_t>(k)]);
    }
    cells.push_back(cell);
  }
  const auto split = Mesh(points, cells);
  const double none[3] = {0, 0, 0};
  for (const char* name : {"closed.ply", "closed.vtp"}) {
    std::string error;
    ASSERT_TRUE(WriteMeshFile(Path(name), split, none, error)) << name << ": " << error;
    vtkSmartPointer<vtkPolyData> read;
    // The toolkit's readers are used directly, so that the counts show what the file holds and not
    // what ReadMeshFile might make of it.
    if (fs::path(name).extension() == ".ply") {
      auto reader = vtkSmartPointer<vtkPLYReader>::New();
      reader->SetFileName(Path(name).c_str());
      reader->Update();
      // The smart pointer takes its own reference, which keeps the output alive when the reader
      // goes out of scope.
      read = reader->GetOutput();
    } else {
      auto reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
      reader->SetFileName(Path(name).c_str());
      reader->Update();
      read = reader->GetOutput();
    }
    EXPECT_EQ(read->GetNumberOfPoints(), 4) << name;
    ASSERT_EQ(read->GetNumberOfCells(), 4) << name;
    std::map<std::pair<vtkIdType, vtkIdType>, int> edges;
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < read->GetNumberOfCells(); ++c) {
      read->GetCellPoints(c, ids);
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
        // The modulo pairs the last corner with the first. Storing the smaller id first makes 1-2
        // and 2-1 the same edge, as neighbouring faces run along it in opposite directions.
        vtkIdType a = ids->GetId(k), b = ids->GetId((k + 1) % ids->GetNumberOfIds());
        ++edges[{std::min(a, b), std::max(a, b)}];
      }
    }
    // 4 faces x 3 sides / 2 = 6. With unmerged points there would be 12 edges, each on one face.
    EXPECT_EQ(edges.size(), 6u) << name;
    for (const auto& [edge, count] : edges)
      EXPECT_EQ(count, 2) << name << " edge " << edge.first << "-" << edge.second;
  }
}

TEST_F(MeshFiles, UnknownExtensionsAreRefused)
{
  const double none[3] = {0, 0, 0};
  std::string error;
  EXPECT_FALSE(WriteMeshFile(Path("t.xyz"), Triangle(), none, error));
  EXPECT_FALSE(error.empty());
  // A refused write must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(Path("t.xyz")));
  ASSERT_TRUE(WriteMeshFile(Path("knee.stl"), Triangle(), none, error));
  // The content is that of a file just written successfully, so only the upper-case extension can
  // cause the refusal.
  fs::copy_file(Path("knee.stl"), Path("knee.STL"));
  EXPECT_FALSE(ReadMeshFile(Path("knee.STL"), error));
  EXPECT_FALSE(ReadMeshFile(Path("missing.ply"), error));
  EXPECT_FALSE(error.empty());
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(Path("empty.obj")) << "# nothing\n";
  EXPECT_FALSE(ReadMeshFile(Path("empty.obj"), error));
  EXPECT_FALSE(WriteMeshFile(Path("none.ply"), nullptr, none, error));
}

// Files the toolkit's readers choke on: a binary STL file whose triangle count
// claims gigabytes (the reader would allocate them first) and a PLY file with a
// misspelt face list (the reader frees a list it never read). Each is refused with a message
// and the program goes on.
TEST_F(MeshFiles, DamagedFilesAreRefusedWithoutEndingTheProgram)
{
  // Binary STL layout: an 80-byte header, a 4-byte count with the lowest byte first, then 50 bytes
  // per triangle. One record follows here, so the file has 80 + 4 + 50 = 134 bytes, the size
  // quoted in the expected message.
  std::string stl(80, '\0');
  const unsigned char count[4] = {0x00, 0x00, 0x00, 0x40};  // 2^30 triangles
  stl.append(reinterpret_cast<const char*>(count), 4);
  stl.append(50, '\0');
  std::ofstream(Path("huge.stl"), std::ios::binary) << stl;
  std::ofstream(Path("misspelt.ply"), std::ios::binary)
      << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vert;ex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  struct Case {
    const char* name;
    const char* message;
  };
  // Two files a fuzzer found: the face list's count type damaged, and one face of the two promised.
  const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\n";
  std::ofstream(Path("damaged-type.ply"), std::ios::binary)
      << header << "element face 1\nproperty list ucha\xf4 int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
      << "3 0 1 2\n";
  std::ofstream(Path("face-missing.ply"), std::ios::binary)
      << header << "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
      << "3 0 1 2\n";
  for (const Case& c : {Case{"huge.stl", "promises 1073741824 triangles in 134 bytes"},
                        Case{"misspelt.ply", "The mesh reader failed on "},
                        Case{"damaged-type.ply", "The mesh reader failed on "},
                        Case{"face-missing.ply", "The mesh reader failed on "}}) {
    // Declared inside the loop so that a message from the previous file cannot satisfy this check.
    std::string error;
    EXPECT_FALSE(ReadMeshFile(Path(c.name), error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
  // A sound file read in the copy comes back whole, with its point data.
  const double none[3] = {0, 0, 0};
  std::string error;
  // The tiny coordinate 1e-7 would be lost if the values passed through text with few decimals.
  ASSERT_TRUE(WriteMeshFile(Path("sound.ply"), Mesh({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0.25, 1e-7, 3}}},
                                                    {{0, 1, 2}, {1, 3, 2}}), none, error));
  auto read = ReadMeshFile(Path("sound.ply"), error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->GetNumberOfPoints(), 4);
  EXPECT_EQ(read->GetNumberOfCells(), 2);
  EXPECT_FLOAT_EQ(static_cast<float>(read->GetPoint(3)[1]), 1e-7f);
}

TEST_F(MeshFiles, MeshDataValuesAndRange)
{
  // `used` has one entry per vertex and sets the length of `expected`; `tail` is the number of
  // stray bytes after the last whole value. The limits are compared only when `hasRange` is true.
  struct Case {
    const char* name;
    std::vector<double> values;
    int tail;
    std::vector<bool> used;
    std::vector<float> expected;
    bool hasRange;
    double minimum, maximum;
  };
  // Zeros and vertices outside the cells keep their values but do not enter the range: with {0.5,
  // 2, 7, 1} and vertex 2 unused, the maximum is 2, not 7. Missing values become 0. Surplus ones
  // are dropped from values and range, yet still count in `valuesInFile`.
  const std::vector<Case> cases = {
    {"header only", {}, 0, {true, true, true}, {0, 0, 0}, false, 0, 0},
    {"all zero", {0, 0, 0}, 0, {true, true, true}, {0, 0, 0}, false, 0, 0},
    {"zero not counted", {0, 2.5, -1}, 0, {true, true, true}, {0, 2.5f, -1}, true, -1, 2.5},
    {"short last piece", {0, 2.5, -1}, 5, {true, true, true}, {0, 2.5f, -1}, true, -1, 2.5},
    {"vertex outside every cell", {0.5, 2, 7, 1}, 0, {true, true, false, true}, {0.5f, 2, 7, 1}, true, 0.5, 2},
    {"fewer values than vertices", {3}, 0, {true, true}, {3, 0}, true, 3, 3},
    {"more values than vertices", {1, 2, 9}, 0, {true, true}, {1, 2}, true, 1, 2},
  };
  for (const auto& c : cases) {
    MeshDataValues data;
    std::string error;
    ASSERT_TRUE(ReadMeshData(DataFile(c.values, c.tail), c.used, data, error)) << c.name << error;
    // Exact comparison works because the values chosen, such as 2.5 and 0.5, have exact
    // single-precision forms.
    EXPECT_EQ(data.values, c.expected) << c.name;
    EXPECT_EQ(data.valuesInFile, c.values.size()) << c.name;
    EXPECT_EQ(data.hasRange, c.hasRange) << c.name;
    if (c.hasRange) {
      EXPECT_DOUBLE_EQ(data.minimum, c.minimum) << c.name;
      EXPECT_DOUBLE_EQ(data.maximum, c.maximum) << c.name;
    }
  }
}

TEST_F(MeshFiles, MeshDataFailures)
{
  MeshDataValues data;
  std::string error;
  EXPECT_FALSE(ReadMeshData(Path("missing.bin"), {true}, data, error));
  // Nine bytes, less than the 256-byte header.
  std::ofstream(Path("short.bin")) << "too short";
  EXPECT_FALSE(ReadMeshData(Path("short.bin"), {true}, data, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(MeshFiles, VerticesUsedByCellsCountsTheFirstThreeCorners)
{
  // Of the quad 0, 1, 2, 3 the fourth corner stays unmarked, and vertex 4 belongs to no cell. The
  // result still has an entry for each of the five points.
  auto mesh = Mesh({{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}, {{5, 5, 5}}}, {{0, 1, 2, 3}});
  EXPECT_EQ(VerticesUsedByCells(mesh), (std::vector<bool>{true, true, true, false, false}));
}

TEST_F(MeshFiles, SelectedVerticesList)
{
  // Order, duplicates and negative ids are kept as given, one per line.
  ASSERT_TRUE(WriteSelectedVertices(Path("v.txt"), {12, 7, 12, -3}));
  EXPECT_EQ(Slurp(Path("v.txt")), "12\n7\n12\n-3\n");
  // Writing an empty list to the same path must clear the earlier content and still succeed.
  ASSERT_TRUE(WriteSelectedVertices(Path("v.txt"), {}));
  EXPECT_EQ(Slurp(Path("v.txt")), "");
  EXPECT_FALSE(WriteSelectedVertices(Path("no/such/folder/v.txt"), {1}));
}
