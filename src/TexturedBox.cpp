/*
 * Turns the outer faces of a volume into textured quadrilaterals and keeps the actors that show
 * them. The layout function and the voxel function apply the same rule for which volume axis each
 * texture axis follows, so picture and geometry agree only while both are changed together.
 * Building a face makes its texture, polygon and actor. Cutting clips a fresh polygon but reuses
 * the stored texture, so a build has to come first for the cut face to show the volume. Renderers
 * are passed in by the caller and not kept.
 */
#include "TexturedBox.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkClipPolyData.h>
#include <vtkFeatureEdges.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolygon.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkTexture.h>

// Corner 1 to corner 2 follows u, and corner 1 to corner 4 follows v. A volume of 4 x 3 x 2 voxels
// gives face 5 a width of 2 (along z) and a height of 3 (along y), with corners (0,0,0), (0,0,1),
// (0,2,1) and (0,2,0). Any other face number returns the default layout of zero by zero texels.
FaceLayout TexturedFaceLayout(const itk::Size<3>& size, int face)
{
  // The sizes are made signed before 1 is taken off, so an empty axis gives -1 and not a huge
  // unsigned number.
  const long X = static_cast<long>(size[0]) - 1, Y = static_cast<long>(size[1]) - 1,
             Z = static_cast<long>(size[2]) - 1;
  const int nx = static_cast<int>(size[0]), ny = static_cast<int>(size[1]), nz = static_cast<int>(size[2]);
  FaceLayout f;
  switch (face) {
  case 1: f = {nx, ny, {{{0, 0, 0}, {X, 0, 0}, {X, Y, 0}, {0, Y, 0}}}}; break;
  case 2: f = {nx, ny, {{{0, 0, Z}, {X, 0, Z}, {X, Y, Z}, {0, Y, Z}}}}; break;
  case 3: f = {nx, nz, {{{0, 0, 0}, {X, 0, 0}, {X, 0, Z}, {0, 0, Z}}}}; break;
  case 4: f = {nx, nz, {{{0, Y, 0}, {X, Y, 0}, {X, Y, Z}, {0, Y, Z}}}}; break;
  case 5: f = {nz, ny, {{{0, 0, 0}, {0, 0, Z}, {0, Y, Z}, {0, Y, 0}}}}; break;
  case 6: f = {nz, ny, {{{X, 0, 0}, {X, 0, Z}, {X, Y, Z}, {X, Y, 0}}}}; break;
  default: break;
  }
  return f;
}

// Has to walk each face as its corners do: in a 4 x 3 x 2 volume, texel (1, 2) of face 5 is voxel
// (0, 2, 1), the third corner. Neither u nor v is range-checked.
itk::Index<3> TexturedFaceVoxel(const itk::Size<3>& size, int face, int u, int v)
{
  const long X = static_cast<long>(size[0]) - 1, Y = static_cast<long>(size[1]) - 1,
             Z = static_cast<long>(size[2]) - 1;
  switch (face) {
  case 1: return {{u, v, 0}};
  case 2: return {{u, v, Z}};
  case 3: return {{u, 0, v}};
  case 4: return {{u, Y, v}};
  case 5: return {{0, v, u}};
  case 6: return {{X, v, u}};
  default: return {{0, 0, 0}};
  }
}

namespace {

// Serves colour and grey volumes alike: colourOf receives one voxel value and writes the three
// bytes of its texel.
template <typename TVolume, typename TColour>
vtkSmartPointer<vtkImageData> FaceImage(const TVolume* volume, int face, TColour colourOf)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  const FaceLayout layout = TexturedFaceLayout(size, face);
  auto texture = vtkSmartPointer<vtkImageData>::New();
  texture->SetDimensions(layout.width, layout.height, 1);
  texture->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
  if (layout.width > 0 && layout.height > 0)
    for (int u = 0; u < layout.width; ++u)
      for (int v = 0; v < layout.height; ++v) {
        auto* texel = static_cast<unsigned char*>(texture->GetScalarPointer(u, v, 0));
        colourOf(volume->GetPixel(TexturedFaceVoxel(size, face, u, v)), texel);
      }
  // Writing through raw pointers does not raise the image's modification time, so it is raised
  // here for the texture pipeline to notice the new texels.
  texture->Modified();
  return texture;
}

}  // namespace

vtkSmartPointer<vtkImageData> TexturedFaceImage(const BoxColourVolume* volume, int face)
{
  return FaceImage(volume, face, [](const BoxColourVolume::PixelType& p, unsigned char* texel) {
    texel[0] = p[0];
    texel[1] = p[1];
    texel[2] = p[2];
  });
}

vtkSmartPointer<vtkImageData> TexturedFaceImage(const BoxGreyVolume* volume, vtkLookupTable* table, int face)
{
  return FaceImage(volume, face, [table](float value, unsigned char* texel) {
    // The pointer leads into the lookup table's own storage, so the bytes are copied out before
    // the next value is mapped.
    const unsigned char* rgba = table->MapValue(static_cast<double>(value));
    texel[0] = rgba[0];
    texel[1] = rgba[1];
    texel[2] = rgba[2];
  });
}

vtkSmartPointer<vtkPolyData> TexturedFacePolygon(const itk::ImageBase<3>* volume, int face)
{
  const FaceLayout layout = TexturedFaceLayout(volume->GetLargestPossibleRegion().GetSize(), face);
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (const auto& corner : layout.corners) {
    itk::Index<3> index;
    for (int a = 0; a < 3; ++a)
      index[a] = corner[static_cast<size_t>(a)];
    itk::Point<double, 3> p;
    // Going through the volume's own mapping carries its origin, spacing and direction into the
    // polygon, so a tilted volume gives tilted faces.
    volume->TransformIndexToPhysicalPoint(index, p);
    points->InsertNextPoint(p[0], p[1], p[2]);
  }
  auto polygon = vtkSmartPointer<vtkPolygon>::New();
  polygon->GetPointIds()->SetNumberOfIds(4);
  for (int i = 0; i < 4; ++i)
    polygon->GetPointIds()->SetId(i, i);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->InsertNextCell(polygon);
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetPolys(cells);
  auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
  coordinates->SetNumberOfComponents(2);
  coordinates->SetNumberOfTuples(4);
  coordinates->SetName("TextureCoordinates");
  // Matched to the corners by position: the second corner, at the far end of u, gets (1, 0).
  // Reordering the corners without these pairs would mirror or turn the picture.
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i)
    coordinates->SetTuple(i, uv[i]);
  data->GetPointData()->SetTCoords(coordinates);
  return data;
}

// The plane function is positive on the side the normal points to, and only its sign matters at
// the clip value 0, so the normal need not have unit length. Clipping interpolates the texture
// coordinates at the new corners, which keeps the picture in place on the part that remains. A
// face wholly on the other side gives an empty polygon.
vtkSmartPointer<vtkPolyData> ClipTexturedFace(vtkPolyData* polygon, const double* point, const double* normal)
{
  auto plane = vtkSmartPointer<vtkPlane>::New();
  plane->SetOrigin(point[0], point[1], point[2]);
  plane->SetNormal(normal[0], normal[1], normal[2]);
  auto clip = vtkSmartPointer<vtkClipPolyData>::New();
  clip->SetInputData(polygon);
  clip->SetClipFunction(plane);
  clip->SetValue(0.0);
  clip->InsideOutOff();
  clip->Update();
  auto kept = vtkSmartPointer<vtkPolyData>::New();
  kept->ShallowCopy(clip->GetOutput());
  return kept;
}

vtkSmartPointer<vtkPolyData> TexturedFaceOutline(vtkPolyData* clipped)
{
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(clipped);
  auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
  edges->SetInputData(copy);
  // Just the boundary edges are wanted, those used by a single polygon; the other kinds are
  // switched off because some are on by default.
  edges->BoundaryEdgesOn();
  edges->FeatureEdgesOff();
  edges->ManifoldEdgesOff();
  edges->NonManifoldEdgesOff();
  edges->Update();
  auto outline = vtkSmartPointer<vtkPolyData>::New();
  outline->ShallowCopy(edges->GetOutput());
  return outline;
}

// ---------------------------------------------------------------------------
// A page's face actors

struct TexturedBox::Face {
  vtkSmartPointer<vtkImageData> texture;
  vtkSmartPointer<vtkActor> actor;
  vtkSmartPointer<vtkActor> outline;
};

namespace {

// Lighting is off unless asked for, so texels appear in their own colours whatever the lights are.
vtkSmartPointer<vtkActor> TexturedActor(vtkPolyData* geometry, vtkImageData* image, bool lit = false)
{
  auto texture = vtkSmartPointer<vtkTexture>::New();
  texture->SetInputData(image);
  texture->InterpolateOn();
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(geometry);
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  actor->SetTexture(texture);
  actor->GetProperty()->SetLighting(lit);
  return actor;
}

bool IsFace(int face)
{
  return face >= 1 && face <= 6;
}

}  // namespace

// Null both for a number outside 1 to 6 and for a face not yet built or cut; the actor and texture
// getters pass that null on.
TexturedBox::Face* TexturedBox::Slot(int face) const
{
  return IsFace(face) ? faces[static_cast<size_t>(face - 1)].get() : nullptr;
}

TexturedBox::Face* TexturedBox::MadeSlot(int face)
{
  if (!IsFace(face))
    return nullptr;
  auto& slot = faces[static_cast<size_t>(face - 1)];
  if (!slot)
    slot = std::make_shared<Face>();
  return slot.get();
}

namespace {

// A template because the face type is private to the class and cannot be named here, though it can
// be deduced. With a null renderer the actor is made but not added, and the old one is not removed
// from anywhere.
template <typename TFace>
void BuildFace(TFace& f, vtkSmartPointer<vtkImageData> texture, const itk::ImageBase<3>* volume, int face,
               vtkRenderer* renderer, bool lit)
{
  if (f.actor && renderer != nullptr)
    renderer->RemoveActor(f.actor);
  f.texture = texture;
  f.actor = TexturedActor(TexturedFacePolygon(volume, face), f.texture, lit);
  if (renderer != nullptr)
    renderer->AddActor(f.actor);
}

}  // namespace

void TexturedBox::Build(int face, const BoxColourVolume* volume, vtkRenderer* renderer)
{
  if (Face* f = MadeSlot(face))
    BuildFace(*f, TexturedFaceImage(volume, face), volume, face, renderer, litSides && (face == 4 || face == 5));
}

void TexturedBox::Build(int face, const BoxGreyVolume* volume, vtkLookupTable* table, vtkRenderer* renderer)
{
  if (Face* f = MadeSlot(face))
    BuildFace(*f, TexturedFaceImage(volume, table, face), volume, face, renderer,
              litSides && (face == 4 || face == 5));
}

// Both old actors leave the renderer before their pointers are replaced, since afterwards the box
// could no longer reach them. The caller adds the new ones, found through FaceActor and
// OutlineActor.
void TexturedBox::Cut(int face, const itk::ImageBase<3>* volume, vtkRenderer* renderer, const double* point,
                      const double* normal)
{
  Face* f = MadeSlot(face);
  if (f == nullptr)
    return;
  if (renderer != nullptr) {
    if (f->actor)
      renderer->RemoveActor(f->actor);
    if (f->outline)
      renderer->RemoveActor(f->outline);
  }
  // A face cut before it was ever built gets an empty image, so the texture still has an input.
  if (!f->texture)
    f->texture = vtkSmartPointer<vtkImageData>::New();
  auto kept = ClipTexturedFace(TexturedFacePolygon(volume, face), point, normal);
  f->actor = TexturedActor(kept, f->texture);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(TexturedFaceOutline(kept));
  // The edge filter colours its lines with scalars by default; with these ignored, the outline
  // colour of the property shows.
  mapper->ScalarVisibilityOff();
  f->outline = vtkSmartPointer<vtkActor>::New();
  f->outline->SetMapper(mapper);
  f->outline->GetProperty()->SetColor(outlineColor[0], outlineColor[1], outlineColor[2]);
  f->outline->GetProperty()->SetRepresentationToWireframe();
  f->outline->GetProperty()->SetOpacity(1.0);
}

void TexturedBox::SetOutlineColor(double r, double g, double b)
{
  outlineColor = {{r, g, b}};
  for (auto& face : faces)
    if (face && face->outline)
      face->outline->GetProperty()->SetColor(r, g, b);
}

vtkActor* TexturedBox::FaceActor(int face) const
{
  const Face* f = Slot(face);
  return f != nullptr ? f->actor.GetPointer() : nullptr;
}

vtkActor* TexturedBox::OutlineActor(int face) const
{
  const Face* f = Slot(face);
  return f != nullptr ? f->outline.GetPointer() : nullptr;
}

vtkImageData* TexturedBox::FaceTexture(int face) const
{
  const Face* f = Slot(face);
  return f != nullptr ? f->texture.GetPointer() : nullptr;
}
