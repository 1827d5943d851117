#pragma once
// The six outer faces of a volume as textured quadrilaterals, cut open by a
// plane: the geometry and textures of the 3D view's oblique display. Free of
// any window; each section page keeps one box of actors.
//
// Faces: 1 the first slice (z = 0), 2 the last slice, 3 y = 0, 4 the last y,
// 5 x = 0, 6 the last x. Corners run between the centres of the outermost
// voxels, through the volume's index-to-physical mapping.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkSmartPointer.h>

#include <array>
#include <memory>

class vtkActor;
class vtkImageData;
class vtkLookupTable;
class vtkPolyData;
class vtkRenderer;

using BoxColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using BoxGreyVolume = itk::Image<float, 3>;

struct FaceLayout {
  int width = 0;   // texels along u, from corner 1 to corner 2
  int height = 0;  // texels along v, from corner 1 to corner 4
  std::array<std::array<long, 3>, 4> corners{};  // voxel indices, in insertion order
};

// Layout of face 1 to 6 of a volume of this size.
FaceLayout TexturedFaceLayout(const itk::Size<3>& size, int face);

// The voxel that texel (u, v) of the face shows.
itk::Index<3> TexturedFaceVoxel(const itk::Size<3>& size, int face, int u, int v);

// Three unsigned bytes per texel: the voxel's colour, or the table's colour
// for the grey value (alpha dropped).
vtkSmartPointer<vtkImageData> TexturedFaceImage(const BoxColourVolume* volume, int face);
vtkSmartPointer<vtkImageData> TexturedFaceImage(const BoxGreyVolume* volume, vtkLookupTable* table, int face);

// The face's quadrilateral with the point array "TextureCoordinates".
vtkSmartPointer<vtkPolyData> TexturedFacePolygon(const itk::ImageBase<3>* volume, int face);

// The part of the polygon where (x - point) . normal > 0.
vtkSmartPointer<vtkPolyData> ClipTexturedFace(vtkPolyData* polygon, const double* point, const double* normal);

// The perimeter of a clipped face as lines, detached from the clip filter.
vtkSmartPointer<vtkPolyData> TexturedFaceOutline(vtkPolyData* clipped);

// The actors of a page's box, face by face (1 to 6). A face is built whole
// from a volume, which makes its texture and adds its actor to the renderer
// in place of the face's last one; a cut rebuilds its geometry clipped at a
// plane with the last built texture, and its outline, and adds neither. A
// built face is unshaded, except faces 4 and 5 of a box with lit sides; a
// cut face always is. A face number outside 1 to 6 changes nothing and has
// no actors. Copies share the faces' actors.
class TexturedBox
{
public:
  explicit TexturedBox(bool litSides = false) : litSides(litSides) {}

  void Build(int face, const BoxColourVolume* volume, vtkRenderer* renderer);
  void Build(int face, const BoxGreyVolume* volume, vtkLookupTable* table, vtkRenderer* renderer);
  // Only the volume's grid is read, so a colour and a grey volume cut alike.
  void Cut(int face, const itk::ImageBase<3>* volume, vtkRenderer* renderer, const double* point,
           const double* normal);

  // Stored for the outlines cuts make later, and given at once to those there are.
  void SetOutlineColor(double r, double g, double b);
  const std::array<double, 3>& OutlineColor() const { return outlineColor; }

  vtkActor* FaceActor(int face) const;
  vtkActor* OutlineActor(int face) const;
  vtkImageData* FaceTexture(int face) const;

  // Forgets every face; actors already added stay in their renderers.
  void Clear() { faces = {}; }

private:
  struct Face;
  Face* Slot(int face) const;
  Face* MadeSlot(int face);

  bool litSides = false;
  std::array<double, 3> outlineColor{{0.0, 0.0, 0.0}};
  std::array<std::shared_ptr<Face>, 6> faces;
};
