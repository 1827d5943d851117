#include "MeshPieces.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace {

// One corner of a triangle as drawn: its position, normal and colour.
struct Corner {
  std::array<float, 3> position, normal;
  std::array<int, 3> colour;
  bool operator==(const Corner& o) const { return position == o.position && normal == o.normal && colour == o.colour; }
};

// A strip of 2 x 5 quads cut into triangles whose corners are numbered out of
// the order the triangles use them, so that neighbouring triangles (and
// pieces) share points; every point has its own normal and colour, every
// triangle its own cell value.
vtkSmartPointer<vtkPolyData> Strip()
{
  const int columns = 6, rows = 3;
  auto number = [&](int x, int y) { return static_cast<vtkIdType>((x * 7 + y * 5) % (columns * rows)); };
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(columns * rows);
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetName("Normals");
  normals->SetNumberOfComponents(3);
  normals->SetNumberOfTuples(columns * rows);
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(columns * rows);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const vtkIdType id = number(x, y);
      points->SetPoint(id, 1.5 * x, 0.25 * y, 0.1 * x * y);
      normals->SetTuple3(id, 0, -0.1 * x, 1);
      colours->SetTuple3(id, 10 * x, 20 * y, 30 + x + y);
    }
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto values = vtkSmartPointer<vtkIntArray>::New();
  values->SetName("Region");
  for (int y = 0; y + 1 < rows; ++y)
    for (int x = 0; x + 1 < columns; ++x) {
      const vtkIdType a[3] = {number(x, y), number(x + 1, y), number(x + 1, y + 1)};
      const vtkIdType b[3] = {number(x, y), number(x + 1, y + 1), number(x, y + 1)};
      polys->InsertNextCell(3, a);
      values->InsertNextValue(100 + 2 * (y * columns + x));
      polys->InsertNextCell(3, b);
      values->InsertNextValue(101 + 2 * (y * columns + x));
    }
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  mesh->GetPointData()->SetNormals(normals);
  mesh->GetPointData()->SetScalars(colours);
  mesh->GetCellData()->AddArray(values);
  return mesh;
}

// The corners of every triangle of the meshes, in order, and the cell value of each.
void Triangles(const std::vector<vtkPolyData*>& meshes, std::vector<Corner>& corners, std::vector<int>& values)
{
  for (vtkPolyData* mesh : meshes) {
    auto* normals = mesh->GetPointData()->GetArray("Normals");
    auto* colours = mesh->GetPointData()->GetArray("Colors");
    auto* region = mesh->GetCellData()->GetArray("Region");
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(colours, nullptr);
    ASSERT_NE(region, nullptr);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < mesh->GetPolys()->GetNumberOfCells(); ++c) {
      mesh->GetPolys()->GetCellAtId(c, ids);
      for (vtkIdType j = 0; j < ids->GetNumberOfIds(); ++j) {
        const vtkIdType id = ids->GetId(j);
        Corner corner{};
        for (int d = 0; d < 3; ++d) {
          corner.position[d] = static_cast<float>(mesh->GetPoint(id)[d]);
          corner.normal[d] = static_cast<float>(normals->GetComponent(id, d));
          corner.colour[d] = static_cast<int>(colours->GetComponent(id, d));
        }
        corners.push_back(corner);
      }
      values.push_back(static_cast<int>(region->GetComponent(c, 0)));
    }
  }
}

TEST(MeshPieces, PiecesTogetherHoldTheMeshsTrianglesInOrderWithOnlyThePointsTheyUse)
{
  const vtkSmartPointer<vtkPolyData> mesh = Strip();
  std::vector<Corner> expectedCorners;
  std::vector<int> expectedValues;
  Triangles({mesh}, expectedCorners, expectedValues);
  ASSERT_EQ(expectedValues.size(), 20u);

  const struct {
    vtkIdType perPiece;
    size_t pieces;
  } cases[] = {{1, 20}, {3, 7}, {7, 3}, {10, 2}, {20, 1}, {50, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perPiece);
    const auto pieces = SplitMeshIntoPieces(mesh, c.perPiece);
    ASSERT_EQ(pieces.size(), c.pieces);
    std::vector<vtkPolyData*> raw;
    for (size_t k = 0; k < pieces.size(); ++k) {
      vtkPolyData* piece = pieces[k];
      raw.push_back(piece);
      EXPECT_EQ(piece->GetNumberOfPolys(), std::min<vtkIdType>(c.perPiece, 20 - static_cast<vtkIdType>(k) * c.perPiece));
      EXPECT_EQ(piece->GetPoints()->GetDataType(), VTK_FLOAT);
      // The attribute roles are kept: the mapper finds the normals and colours as the mesh's.
      ASSERT_NE(piece->GetPointData()->GetNormals(), nullptr);
      ASSERT_NE(piece->GetPointData()->GetScalars(), nullptr);
      EXPECT_STREQ(piece->GetPointData()->GetScalars()->GetName(), "Colors");
      EXPECT_EQ(piece->GetPointData()->GetScalars()->GetDataType(), VTK_UNSIGNED_CHAR);
      // Every point of a piece is a corner of one of its triangles.
      std::set<vtkIdType> used;
      auto ids = vtkSmartPointer<vtkIdList>::New();
      for (vtkIdType i = 0; i < piece->GetPolys()->GetNumberOfCells(); ++i) {
        piece->GetPolys()->GetCellAtId(i, ids);
        for (vtkIdType j = 0; j < ids->GetNumberOfIds(); ++j)
          used.insert(ids->GetId(j));
      }
      EXPECT_EQ(static_cast<vtkIdType>(used.size()), piece->GetNumberOfPoints());
      // A point that several of its triangles share is held once.
      std::set<vtkIdType> shared;
      for (vtkIdType i = static_cast<vtkIdType>(k) * c.perPiece;
           i < std::min<vtkIdType>(20, static_cast<vtkIdType>(k + 1) * c.perPiece); ++i) {
        mesh->GetPolys()->GetCellAtId(i, ids);
        for (vtkIdType j = 0; j < ids->GetNumberOfIds(); ++j)
          shared.insert(ids->GetId(j));
      }
      EXPECT_EQ(piece->GetNumberOfPoints(), static_cast<vtkIdType>(shared.size()));
    }
    std::vector<Corner> corners;
    std::vector<int> values;
    Triangles(raw, corners, values);
    EXPECT_TRUE(corners == expectedCorners);
    EXPECT_EQ(values, expectedValues);
  }
}

// A view cuts a piece just before it draws it, and cuts a piece again when it
// has let go of it: a cut in any order, and a second cut of one piece, give
// the piece that holds those triangles of the mesh, whatever was cut before.
TEST(MeshPieces, APieceCutInAnyOrderOrAgainHoldsItsOwnTriangles)
{
  const vtkSmartPointer<vtkPolyData> mesh = Strip();
  std::vector<Corner> expectedCorners;
  std::vector<int> expectedValues;
  Triangles({mesh}, expectedCorners, expectedValues);
  ASSERT_EQ(expectedValues.size(), 20u);
  const vtkIdType perPiece = 3;
  MeshPieceCutter cutter(mesh, perPiece);
  ASSERT_EQ(cutter.Count(), 7u);
  for (size_t k : {6u, 0u, 3u, 3u, 1u, 5u, 0u, 2u, 4u, 6u}) {
    SCOPED_TRACE(k);
    const vtkSmartPointer<vtkPolyData> piece = cutter.Cut(k);
    ASSERT_NE(piece, nullptr);
    std::vector<Corner> corners;
    std::vector<int> values;
    Triangles({piece}, corners, values);
    const size_t first = k * perPiece, last = std::min<size_t>(20, first + perPiece);
    const std::vector<Corner> own(expectedCorners.begin() + 3 * first, expectedCorners.begin() + 3 * last);
    EXPECT_TRUE(corners == own);
    EXPECT_EQ(values, std::vector<int>(expectedValues.begin() + first, expectedValues.begin() + last));
    EXPECT_LE(piece->GetNumberOfPoints(), 3 * static_cast<vtkIdType>(last - first));
  }
  EXPECT_EQ(cutter.Cut(7), nullptr);
}

TEST(MeshPieces, MeshesOtherThanPolygonsAreNotCut)
{
  auto withCell = [](int type) {
    vtkSmartPointer<vtkPolyData> mesh = Strip();
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType ids[3] = {0, 1, 2};
    cells->InsertNextCell(type == 1 ? 1 : (type == 2 ? 2 : 3), ids);
    if (type == 1)
      mesh->SetVerts(cells);
    else if (type == 2)
      mesh->SetLines(cells);
    else
      mesh->SetStrips(cells);
    return mesh;
  };
  auto withoutPolys = Strip();
  withoutPolys->SetPolys(vtkSmartPointer<vtkCellArray>::New());
  const struct {
    const char* what;
    vtkSmartPointer<vtkPolyData> mesh;
    vtkIdType perPiece;
  } cases[] = {{"a vertex", withCell(1), 4}, {"a line", withCell(2), 4},     {"a strip", withCell(3), 4},
               {"no polygon", withoutPolys, 4}, {"no count", Strip(), 0},      {"no mesh", nullptr, 4}};
  for (const auto& c : cases)
    EXPECT_TRUE(SplitMeshIntoPieces(c.mesh, c.perPiece).empty()) << c.what;
}

}  // namespace
