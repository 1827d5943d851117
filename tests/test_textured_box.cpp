// The six textured faces of a volume and their cut by the oblique plane.

#include "TexturedBox.h"

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <cmath>

namespace {

// The index is stored in unsigned chars, so each size must stay at 256 or below for the colours to
// be unique. Spacing and origin are ITK's defaults, which makes positions equal to indices.
BoxColourVolume::Pointer ColourVolume(int nx, int ny, int nz)
{
  auto v = BoxColourVolume::New();
  BoxColourVolume::RegionType region;
  region.SetSize(0, nx);
  region.SetSize(1, ny);
  region.SetSize(2, nz);
  v->SetRegions(region);
  v->Allocate();
  // Each voxel's colour names its index.
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        itk::RGBPixel<unsigned char> p;
        p[0] = static_cast<unsigned char>(x);
        p[1] = static_cast<unsigned char>(y);
        p[2] = static_cast<unsigned char>(z);
        v->SetPixel({{x, y, z}}, p);
      }
  return v;
}

TEST(TexturedBox, TexelsShowTheFaceVoxels)
{
  auto v = ColourVolume(4, 3, 2);
  struct Case {
    int face, width, height;
    int u, v;
    int x, y, z;
  };
  // Each row gives the face, its texture size, one texel (u, v) and the voxel it must show. Faces
  // 1 and 2 are the lowest and highest z, 3 and 4 the same for y, 5 and 6 for x. On faces 5 and 6,
  // u follows z and v follows y, so texel (1, 2) of face 5 is voxel (0, 2, 1).
  const Case cases[] = {
      {1, 4, 3, 2, 1, 2, 1, 0}, {2, 4, 3, 3, 2, 3, 2, 1}, {3, 4, 2, 1, 1, 1, 0, 1},
      {4, 4, 2, 2, 0, 2, 2, 0}, {5, 2, 3, 1, 2, 0, 2, 1}, {6, 2, 3, 0, 1, 3, 1, 0},
  };
  for (const Case& c : cases) {
    auto texture = TexturedFaceImage(v, c.face);
    int dims[3];
    texture->GetDimensions(dims);
    EXPECT_EQ(dims[0], c.width) << "face " << c.face;
    EXPECT_EQ(dims[1], c.height) << "face " << c.face;
    EXPECT_EQ(texture->GetNumberOfScalarComponents(), 3);
    const auto* texel = static_cast<unsigned char*>(texture->GetScalarPointer(c.u, c.v, 0));
    EXPECT_EQ(texel[0], c.x) << "face " << c.face;
    EXPECT_EQ(texel[1], c.y) << "face " << c.face;
    EXPECT_EQ(texel[2], c.z) << "face " << c.face;
  }
}

TEST(TexturedBox, GreyFacesTakeTheTableColours)
{
  auto v = BoxGreyVolume::New();
  BoxGreyVolume::RegionType region;
  region.SetSize(0, 2);
  region.SetSize(1, 2);
  region.SetSize(2, 1);
  v->SetRegions(region);
  v->Allocate();
  v->FillBuffer(0.0f);
  v->SetPixel({{1, 0, 0}}, 100.0f);
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  // Zero hue and saturation leave a grey ramp from black at 0 to white at 100.
  table->SetTableRange(0, 100);
  table->SetHueRange(0, 0);
  table->SetSaturationRange(0, 0);
  table->SetValueRange(0, 1);
  // The table's opacity must not darken the texture: the bright texel stays 255 rather than 0.2 x
  // 255 = 51.
  table->SetAlphaRange(0.2, 0.2);
  // The table is built after its ranges are set, since the colours are computed from them.
  table->Build();
  auto texture = TexturedFaceImage(v, table, 1);
  const auto* dark = static_cast<unsigned char*>(texture->GetScalarPointer(0, 0, 0));
  const auto* bright = static_cast<unsigned char*>(texture->GetScalarPointer(1, 0, 0));
  EXPECT_EQ(dark[0], 0);
  EXPECT_EQ(bright[0], 255);
  EXPECT_EQ(bright[2], 255);
}

TEST(TexturedBox, CornersRunBetweenVoxelCentres)
{
  auto v = ColourVolume(2, 2, 2);
  auto polygon = TexturedFacePolygon(v, 6);
  ASSERT_EQ(polygon->GetNumberOfPoints(), 4);
  ASSERT_EQ(polygon->GetNumberOfPolys(), 1);
  // With two voxels per axis the corners lie at 0 and 1, not half a voxel further out. They run
  // round the face: along z, then y, then back.
  const double expected[4][3] = {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    double p[3];
    polygon->GetPoint(i, p);
    for (int a = 0; a < 3; ++a)
      EXPECT_DOUBLE_EQ(p[a], expected[i][a]);
  }
  auto* tcoords = polygon->GetPointData()->GetTCoords();
  ASSERT_NE(tcoords, nullptr);
  EXPECT_STREQ(tcoords->GetName(), "TextureCoordinates");
  // Corner 2 lies at the far end of both texture axes, corner 3 at the far end of v only.
  EXPECT_DOUBLE_EQ(tcoords->GetComponent(2, 0), 1.0);
  EXPECT_DOUBLE_EQ(tcoords->GetComponent(3, 1), 1.0);
  // A single slice: the side faces have no area and one-texel textures.
  auto flat = ColourVolume(3, 2, 1);
  int dims[3];
  // The temporary image lives until the end of this statement, long enough for its size to be
  // copied into dims.
  TexturedFaceImage(flat, 3)->GetDimensions(dims);
  EXPECT_EQ(dims[1], 1);
}

// Adds up all cells, so the result does not depend on how many pieces a clip leaves. No cells give
// 0.
double Area(vtkPolyData* clipped)
{
  double area = 0;
  for (vtkIdType c = 0; c < clipped->GetNumberOfCells(); ++c) {
    vtkIdType n;
    const vtkIdType* ids;
    clipped->GetCellPoints(c, n, ids);
    // Fan triangulation of a planar convex cell, area by the cross product.
    double p0[3];
    clipped->GetPoint(ids[0], p0);
    // A cell of n points gives n - 2 triangles around its first point. A 4 x 4 square is two
    // triangles of area 8.
    for (vtkIdType k = 1; k + 1 < n; ++k) {
      double a[3], b[3];
      clipped->GetPoint(ids[k], a);
      clipped->GetPoint(ids[k + 1], b);
      const double u[3] = {a[0] - p0[0], a[1] - p0[1], a[2] - p0[2]};
      const double w[3] = {b[0] - p0[0], b[1] - p0[1], b[2] - p0[2]};
      const double cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2], cz = u[0] * w[1] - u[1] * w[0];
      area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
  }
  return area;
}

// Adds up the segments between consecutive points. The closing side counts only if a line ends on
// its first point again.
double OutlineLength(vtkPolyData* outline)
{
  double length = 0;
  for (vtkIdType c = 0; c < outline->GetNumberOfCells(); ++c) {
    vtkIdType n;
    const vtkIdType* ids;
    outline->GetCellPoints(c, n, ids);
    for (vtkIdType k = 0; k + 1 < n; ++k) {
      double a[3], b[3];
      outline->GetPoint(ids[k], a);
      outline->GetPoint(ids[k + 1], b);
      length += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
  }
  return length;
}

TEST(TexturedBox, CutAtTheCentreKeepsTheFarHalf)
{
  // Unit spacing, 5 x 5 x 5: the faces run from 0 to 4; the plane z = 2.
  auto v = ColourVolume(5, 5, 5);
  const double point[3] = {2, 2, 2}, normal[3] = {0, 0, 1};
  struct Case {
    int face;
    double area, outline;
  };
  // The kept side is the one the normal points to, z > 2. Face 1 at z = 0 goes, face 2 at z = 4
  // stays whole with area and outline 16, and each side face keeps 4 x 2 = 8 with an outline of 2
  // x (4 + 2) = 12.
  const Case cases[] = {{1, 0, 0}, {2, 16, 16}, {3, 8, 12}, {4, 8, 12}, {5, 8, 12}, {6, 8, 12}};
  for (const Case& c : cases) {
    auto kept = ClipTexturedFace(TexturedFacePolygon(v, c.face), point, normal);
    EXPECT_NEAR(Area(kept), c.area, 1e-9) << "face " << c.face;
    EXPECT_NEAR(OutlineLength(TexturedFaceOutline(kept)), c.outline, 1e-9) << "face " << c.face;
  }
  // A zero normal keeps nothing.
  const double none[3] = {0, 0, 0};
  // Without a direction no side can be kept, so even face 2, whole in the case above, yields no
  // cells.
  EXPECT_EQ(ClipTexturedFace(TexturedFacePolygon(v, 2), point, none)->GetNumberOfCells(), 0);
}

// A box is addressed by face number: a build puts that face's actor in the
// renderer in place of its last one and leaves the other faces alone; a cut
// keeps the built texture, clips the face and makes its outline in the stored
// colour, adding neither; numbers outside 1 to 6 change nothing.
TEST(TexturedBox, ABoxBuildsAndCutsEachFaceByItsNumber)
{
  // The sizes differ on each axis, so a texture with swapped axes would have the wrong dimensions.
  auto v = ColourVolume(5, 4, 3);
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  TexturedBox box;
  for (int face : {0, 7, -1}) {
    box.Build(face, v, renderer);
    // The temporary arrays last until the end of the call, so their data pointers are valid while
    // Cut runs.
    box.Cut(face, v, renderer, std::array<double, 3>{{2, 2, 1}}.data(), std::array<double, 3>{{0, 0, 1}}.data());
    EXPECT_EQ(box.FaceActor(face), nullptr) << face;
    EXPECT_EQ(box.OutlineActor(face), nullptr) << face;
    EXPECT_EQ(box.FaceTexture(face), nullptr) << face;
  }
  EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 0);

  box.Build(2, v, renderer);
  box.Build(5, v, renderer);
  // Kept only to compare identity: rebuilding face 2 must leave this very actor in place.
  vtkActor* fifth = box.FaceActor(5);
  box.Build(2, v, renderer);
  // Three builds leave two actors, because the second build of face 2 takes the place of the
  // first.
  EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 2);
  EXPECT_TRUE(renderer->HasViewProp(box.FaceActor(2)));
  EXPECT_EQ(box.FaceActor(5), fifth);
  EXPECT_EQ(box.FaceActor(1), nullptr);
  int dims[3];
  box.FaceTexture(5)->GetDimensions(dims);
  EXPECT_EQ(dims[0], 3);  // face 5 runs along z, then y
  EXPECT_EQ(dims[1], 4);

  // Set before the cut, which is when the outline gets its colour.
  box.SetOutlineColor(0.25, 0.5, 1.0);
  vtkImageData* texture = box.FaceTexture(2);
  // The plane x = 2 crosses face 2, which spans x from 0 to 4, so the cut leaves a real piece with
  // an outline.
  const double point[3] = {2, 1.5, 1}, normal[3] = {1, 0, 0};
  box.Cut(2, v, renderer, point, normal);
  EXPECT_EQ(box.FaceTexture(2), texture);
  // After a cut the caller has to add the face and outline actors to the renderer itself.
  EXPECT_FALSE(renderer->HasViewProp(box.FaceActor(2)));
  ASSERT_NE(box.OutlineActor(2), nullptr);
  EXPECT_FALSE(renderer->HasViewProp(box.OutlineActor(2)));
  double rgb[3];
  box.OutlineActor(2)->GetProperty()->GetColor(rgb);
  // 0.5 has an exact binary form, so plain equality is enough here.
  EXPECT_EQ(rgb[1], 0.5);
  // Cutting face 2 creates no outline for face 5, which was built but not cut.
  EXPECT_EQ(box.OutlineActor(5), nullptr);
  EXPECT_EQ(box.OutlineColor(), (std::array<double, 3>{{0.25, 0.5, 1.0}}));
}

}  // namespace
