#pragma once
// Triangle surfaces of tissue labels and of the support of a value map, with
// a value for every vertex read from the voxel just behind it (against the
// vertex normal). Vertex positions come from the image's origin and spacing;
// the voxel behind a vertex is found through the same two, so the lookup
// agrees with the surface for any image direction.

#include <itkImage.h>

#include <vtkSmartPointer.h>

class vtkFloatArray;
class vtkPolyData;

namespace morphometry {

using TissueMask = itk::Image<unsigned char, 3>;
using ValueMap = itk::Image<float, 3>;

// Discrete marching-cubes surface of the voxels holding label a (and label b
// with includeB), unpadded: a label at the image border is open there.
vtkSmartPointer<vtkPolyData> LabelSurface(TissueMask* mask, int labelA, int labelB, bool includeB);

// Gives each vertex whose voxel behind it holds the osteoid label the colour
// (145, 28, 41), every other vertex (255, 242, 216), as the point scalars
// "Colors"; returns "Values", 1 or 0 per vertex. A vertex whose voxel lies
// outside the mask counts as other.
vtkSmartPointer<vtkFloatArray> MarkOsteoidVertices(vtkPolyData* surface, const TissueMask* mask, int osteoidLabel);

// Laplacian smoothing; 0 iterations (a negative count counts as 0) or a
// relaxation factor of 0 leave every vertex where it is. Point data travel along.
vtkSmartPointer<vtkPolyData> SmoothSurface(vtkPolyData* surface, int iterations, double relaxation);

// Closed surface around the voxels whose value is not 0 (not-a-number counts
// as not 0): the map is padded with one layer of 0 first.
vtkSmartPointer<vtkPolyData> NonZeroSurface(const ValueMap* map);

// The map value behind each vertex as the point scalars "Colors" (returned),
// with the smallest and largest of them. A vertex whose voxel lies outside the
// map gets 0 and stays out of the range; with no vertex inside the map the
// range is empty (minimum +infinity, maximum -infinity).
vtkSmartPointer<vtkFloatArray> SampleMapBehindVertices(vtkPolyData* surface, const ValueMap* map, float& minimum,
                                                       float& maximum);

}  // namespace morphometry
