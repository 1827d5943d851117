#pragma once
// Turns one label of the mask into a triangle surface and works on such
// surfaces afterwards. The class smooths, cleans and decimates nothing; the
// mesh commands of the main window do that themselves. Every cell is read as
// a triangle by its first three point ids.

#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkMesh.h>

#include <vtkSmartPointer.h>

#include <limits>
#include <vector>

class vtkActor;
class vtkPolyData;
class vtkRenderer;
class vtkUnsignedCharArray;
class wxRichTextCtrl;

// A voxel bounding box (as LabelBoxes gives it) grown by one voxel and held
// to the mask's image: the part of the mask that can hold that label's surface,
// and on which filling and component counts come out as on the whole image.
// Empty for an empty box.
itk::ImageRegion<3> AroundBox(const itk::Image<unsigned char, 3>* mask, const itk::ImageRegion<3>& box);
// The part of the mask that can hold the surface of `label` (its low byte):
// its box grown as above, or the whole image for the background (0), which
// reaches the image's border. Empty when the mask holds no voxel of it.
itk::ImageRegion<3> LabelRegion(const itk::Image<unsigned char, 3>* mask, int label);

class MeshProcessing {
public:
  using MaskType = itk::Image<unsigned char, 3>;

  MeshProcessing();

  // Overwrites `output` with the discrete marching-cubes surface of the voxels
  // equal to `label`. With `addBoundary` the mask is first surrounded by one
  // voxel of background on every side, so a label that reaches the image
  // border gets a closed surface there; world positions are the same either way.
  void Mesh(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary);
  // The same for a label whose voxels all lie in `labelBox` (its bounding box
  // in the mask's index space, as LabelBoxes finds it), without a scan of the
  // mask for them. An empty box gives an empty surface.
  void Mesh(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary,
            const itk::ImageRegion<3>& labelBox);

  // Area in squared world units. By colour, a triangle adds a quarter, three
  // quarters or all of its area for one, two or three corners whose "Colors"
  // entry equals `colour`. The array argument is not read.
  double GetSurfaceArea(vtkPolyData* mesh, vtkUnsignedCharArray* unused, bool byColour, const unsigned char* colour);

  // Moves every point by `distance` (world units) along its point normal,
  // the normals all taken before the first point moves.
  void GrowSurface(vtkSmartPointer<vtkPolyData> mesh, double distance);

  // Removes every cell with a listed point among its first three ids; the
  // points themselves stay. The list is emptied.
  void DeletePoints(vtkPolyData* mesh, std::vector<int>* pointIds);

  // An imaging-toolkit mesh of triangles as a polygon set: the points in
  // container order, widened to double, and one polygon per cell. Cells of
  // more than three points are outside the format and are left out, with a
  // line that says how many; a mesh without a cell container has no polygons.
  using ITKMeshTraits = itk::DefaultStaticMeshTraits<double, 3, 3, float, float, double>;
  using ITKMeshType = itk::Mesh<double, 3, ITKMeshTraits>;
  vtkSmartPointer<vtkPolyData> ConvertITKMeshToVTKPolyData1(ITKMeshType::Pointer mesh);

  // How far the surface of `second` lies behind the listed vertices of
  // `first`: a ray from each listed vertex along its point normal is tested
  // against every triangle's front side, and a hit 0 < -t < 20 units behind
  // the vertex counts. Writes the mean over all hits of the vector from the
  // hit point to the vertex, (0, 0, 0) without a hit. Moves nothing.
  void collisionCorrection(vtkSmartPointer<vtkPolyData> first, vtkSmartPointer<vtkPolyData> second,
                           vtkRenderer* unused, double* correction, const std::vector<int>& pointIds);
  // The same for every vertex of `first` with the fixed direction (0, 1, 0);
  // each hit also gets a sphere of radius 3 in `renderer` (not rendered).
  void collisionCorrectionY(vtkSmartPointer<vtkPolyData> first, vtkSmartPointer<vtkPolyData> second,
                            vtkRenderer* renderer, double* correction);
  vtkSmartPointer<vtkActor> actor;  // the last hit marker

  wxRichTextCtrl* outputPane = nullptr;  // set by the creator right after construction
  // Whether Mesh gives its surface the extraction's point normals; a caller
  // that takes its own normals later leaves them out, and the extraction then
  // runs in slabs on up to `extractionThreads` threads.
  bool extractionNormals = true;
  unsigned extractionThreads = 1;

private:
  void MeshRegion(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary,
                  const itk::ImageRegion<3>& region);
};

// Surface measures of one label's share of a mesh whose vertices carry the
// label's "Colors" entry. The structure model index is 6 (dS/dr) V / S^2 of
// that share as it stands: S its area; V the volume it encloses (a surface
// cut open by the faces of the mask's box is closed by flat caps there, and
// one cut on all three axes takes the label's voxel volume instead); dS/dr the
// change of S over the distance when every point moves along its normal from
// half a growth inward to half a growth outward, the growth a thousandth of
// the smallest voxel spacing. Without a mask the mesh's bounds are the box
// and a hundredth of its size the voxel. A surface closed at the grid's border
// (the mesh command's default) is measured as the closed piece it is: the
// index is that of the structure as the grid cuts it out, its cut faces
// included, so a plate across the grid reads as a flat box, not 0. Every
// length scales with the unit, so the index does not depend on it.
struct LabelShape {
  double surface = 0;       // the label's share of the area, squared world units
  double totalSurface = 0;  // the whole mesh
  double fraction = 0;      // the label's share of the mesh's area over the whole; 0 for an empty mesh
  double grownSurface = 0;  // the label's share after half the growth outward
  double growth = 0;        // world units
  double volume = 0;        // cubed world units
  double smi = std::numeric_limits<double>::quiet_NaN();  // also without surface of the label
};
LabelShape MeasureLabelShape(vtkPolyData* mesh, const unsigned char colour[3], const MeshProcessing::MaskType* mask,
                             int label);
// The shape measures of the Measure page: the label's surface, volume and
// index as MeasureLabelShape takes them, but on the label's measuring
// surface (BuildMeasuringSurface) instead of the shown mesh, so that they do
// not change with the mesh's smoothing or decimation. The measuring surface
// is closed at the grid's border unless the mesh has rims (edges of one
// triangle), as a mesh built without "add boundary" does, and its volume is
// that enclosed by the unsmoothed extraction. The surface is the area of the
// structure's boundary, BS of BS/BV: the smoothed surface's area, but where
// it rounds a concave crease (two structures meeting) the raw triangles'
// area projected onto the directions of a lightly smoothed copy, which keeps
// the crease and adds nothing for the voxel steps. The index is taken on the
// smoothed surface alone, its area and growth from the same surface. The
// total surface and the fraction stay those of the mesh. A mesh with no
// share of the label's colour, no mask, or a mask without the label: the
// mesh itself is measured.
LabelShape MeasureLabelShapeOfMask(vtkPolyData* mesh, const unsigned char colour[3], MeshProcessing::MaskType* mask,
                                   int label);
// Whether some edge of the mesh's triangles (the first three corners of each
// cell) belongs to one of them only: a surface left open rather than closed.
bool HasRim(vtkPolyData* mesh);
