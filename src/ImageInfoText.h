#pragma once
// The texts of the Info page: geometry, value range and time points of the
// shown volume, and the size of the current mesh. Plain functions of the
// images, so that they can be checked without a window.

#include "Orientation.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkType.h>

#include <array>
#include <string>

class vtkPolyData;

// Copies `text`, dropping the trailing zeros of every decimal number in it
// (a run of digits, a point and a run of digits): "2.500000" gives "2.5",
// "2.000000" gives "2"; "1.003906", ".000" and integers stay as they are.
std::string trim_trailing_zeros(const std::string& text);

// Image text of a grey volume: size, spacing, physical size, origin,
// direction, value range and time points, one per line, numbers trimmed.
// With a series the range covers all its time points and is written as
// found; without one it is the volume's range widened to whole numbers.
// The series may be null; a null volume gives an empty text. While the
// volume lies on the corrected grid of `grid`, the geometry lines are those
// of the file it was read from (its own axis order, origin and direction).
// `volumeRange`, when given, is the volume's range as RangeOfValues finds it,
// already worked out by the caller, and no voxel is read again for it.
std::string GreyImageInfoText(const itk::Image<float, 3>* volume, const itk::Image<float, 4>* series,
                              const SourceGrid& grid = SourceGrid(),
                              const std::array<float, 2>* volumeRange = nullptr);

// The same for a colour volume, without a value range; the time points come
// from the colour series (null: one time point).
std::string ColourImageInfoText(const itk::Image<itk::RGBPixel<unsigned char>, 3>* volume,
                                const itk::Image<itk::RGBPixel<unsigned char>, 4>* series,
                                const SourceGrid& grid = SourceGrid());

// The vertices of a mesh: the distinct positions among the points that its
// cells use. A point that no cell uses is none, and the copies of a point at
// the same place (a surface holds them where its normals were split along a
// sharp edge) are one vertex with it.
vtkIdType CountMeshVertices(vtkPolyData* mesh);

// "Number of vertices: " (CountMeshVertices) and "Number of triangles: "
// lines (polygons counted) of a mesh with at least one point and one cell;
// empty otherwise. The second form takes the vertex count already worked out.
std::string MeshInfoText(vtkPolyData* mesh);
std::string MeshInfoText(vtkPolyData* mesh, vtkIdType vertexCount);
