#include "MeshProcessing.h"

#include "ImageConnector.h"
#include "LabelSurface.h"
#include "LabelSurfaceSteps.h"
#include "MeshFiles.h"
#include "Messages.h"
#include "Morphometry.h"
#include "VectorCalculus.h"

#include <itkImageRegionConstIteratorWithIndex.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkDiscreteMarchingCubes.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>

// A voxel bounding box grown by one voxel, held to the image: the
// part of the mask that can hold the label's surface.
itk::ImageRegion<3> AroundBox(const MeshProcessing::MaskType* mask, const itk::ImageRegion<3>& box)
{
  const auto whole = mask->GetLargestPossibleRegion();
  itk::ImageRegion<3> region;
  if (box.GetNumberOfPixels() == 0) {
    region.SetSize({{0, 0, 0}});
    return region;
  }
  itk::Index<3> low;
  itk::Size<3> size;
  for (unsigned d = 0; d < 3; ++d) {
    const long first = whole.GetIndex(d);
    const long last = first + static_cast<long>(whole.GetSize(d)) - 1;
    low[d] = std::max<long>(first, box.GetIndex(d) - 1);
    const long high = std::min<long>(last, box.GetIndex(d) + static_cast<long>(box.GetSize(d)));
    size[d] = static_cast<itk::SizeValueType>(std::max<long>(0, high - low[d] + 1));
  }
  region.SetIndex(low);
  region.SetSize(size);
  return region;
}

itk::ImageRegion<3> LabelRegion(const MeshProcessing::MaskType* mask, int label)
{
  const unsigned char value = static_cast<unsigned char>(label & 0xff);
  if (value == 0)
    return mask->GetLargestPossibleRegion();
  return AroundBox(mask, LabelBoxes(mask)[value]);
}

namespace {

std::unique_ptr<wxStreamToRichTextRedirector> Redirect(wxRichTextCtrl* pane)
{
  if (pane == nullptr)
    return nullptr;
  return std::make_unique<wxStreamToRichTextRedirector>(pane, std::cout);
}


// A copy of `region` of the mask with `pad` voxels of background on every side,
// indexed from 0, placed so that every copied voxel keeps its world position.
MeshProcessing::MaskType::Pointer CopyRegion(const MeshProcessing::MaskType* mask,
                                             const itk::ImageRegion<3>& region, int pad)
{
  auto copy = MeshProcessing::MaskType::New();
  itk::ImageRegion<3> target;
  itk::Size<3> size;
  for (unsigned d = 0; d < 3; ++d)
    size[d] = region.GetSize(d) + 2 * pad;
  target.SetSize(size);
  copy->SetRegions(target);
  copy->SetSpacing(mask->GetSpacing());
  copy->SetDirection(mask->GetDirection());
  itk::Point<double, 3> origin;
  itk::Index<3> first = region.GetIndex();
  for (unsigned d = 0; d < 3; ++d)
    first[d] -= pad;
  mask->TransformIndexToPhysicalPoint(first, origin);
  copy->SetOrigin(origin);
  copy->Allocate(true);
  // Row by row: x is the fastest axis of both buffers.
  const auto buffered = mask->GetBufferedRegion();
  const unsigned char* from = mask->GetBufferPointer();
  unsigned char* to = copy->GetBufferPointer();
  const std::size_t length = region.GetSize(0);
  for (itk::SizeValueType z = 0; z < region.GetSize(2); ++z)
    for (itk::SizeValueType y = 0; y < region.GetSize(1); ++y) {
      const auto sy = static_cast<std::size_t>(region.GetIndex(1) - buffered.GetIndex(1)) + y;
      const auto sz = static_cast<std::size_t>(region.GetIndex(2) - buffered.GetIndex(2)) + z;
      const auto sx = static_cast<std::size_t>(region.GetIndex(0) - buffered.GetIndex(0));
      const unsigned char* row = from + (sz * buffered.GetSize(1) + sy) * buffered.GetSize(0) + sx;
      unsigned char* target = to + ((z + pad) * size[1] + y + pad) * size[0] + pad;
      std::copy(row, row + length, target);
    }
  return copy;
}

double Distance(const double* a, const double* b)
{
  return std::sqrt(vtkMath::Distance2BetweenPoints(a, b));
}

// Heron's formula over the three side lengths.
double TriangleArea(const double* p0, const double* p1, const double* p2)
{
  const double a = Distance(p0, p1), b = Distance(p0, p2), c = Distance(p1, p2);
  const double s = (a + b + c) * 0.5;
  return std::sqrt(std::max(0.0, s * (s - a) * (s - b) * (s - c)));
}

// Calls `visit(corner, share)` for every cell with three valid corners.
// Without `byColour` every share is 1; by colour it is a quarter, three
// quarters or all for one, two or three corners whose "Colors" entry equals
// `colour`, and cells of none of it are skipped.
template <typename Visit>
void ForEachTriangleCorners(vtkPolyData* mesh, bool byColour, const unsigned char* colour, Visit visit)
{
  if (mesh == nullptr || mesh->GetNumberOfCells() == 0)
    return;
  auto* colours = vtkUnsignedCharArray::SafeDownCast(mesh->GetPointData()->GetArray("Colors"));
  // Without colours nothing can match the colour.
  if (byColour && (colours == nullptr || colours->GetNumberOfComponents() < 3 || colour == nullptr))
    return;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  const vtkIdType points = mesh->GetNumberOfPoints();
  static const double shares[4] = {0.0, 0.25, 0.75, 1.0};
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() < 3)
      continue;
    const vtkIdType corner[3] = {ids->GetId(0), ids->GetId(1), ids->GetId(2)};
    if (corner[0] >= points || corner[1] >= points || corner[2] >= points)
      continue;
    double share = 1.0;
    if (byColour) {
      int matching = 0;
      for (vtkIdType id : corner)
        if (id < colours->GetNumberOfTuples() && colours->GetTypedComponent(id, 0) == colour[0] &&
            colours->GetTypedComponent(id, 1) == colour[1] && colours->GetTypedComponent(id, 2) == colour[2])
          ++matching;
      if (matching == 0)
        continue;
      share = shares[matching];
    }
    visit(corner, share);
  }
}

// As ForEachTriangleCorners, calling `visit(corner, p, share, area)` with
// the corners' positions and the triangle's area.
template <typename Visit>
void ForEachTriangle(vtkPolyData* mesh, bool byColour, const unsigned char* colour, Visit visit)
{
  ForEachTriangleCorners(mesh, byColour, colour, [&](const vtkIdType* corner, double share) {
    double p[3][3];
    for (int k = 0; k < 3; ++k)
      mesh->GetPoint(corner[k], p[k]);
    visit(corner, p, share, TriangleArea(p[0], p[1], p[2]));
  });
}

}  // namespace

MeshProcessing::MeshProcessing() = default;

void MeshProcessing::Mesh(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary)
{
  if (mask == nullptr || !output)
    return;
  // Only the label's neighbourhood can carry its surface; meshing that part
  // alone gives the same surface at the same world positions.
  MeshRegion(mask, output, label, addBoundary, LabelRegion(mask, label));
}

void MeshProcessing::Mesh(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary,
                          const itk::ImageRegion<3>& labelBox)
{
  if (mask == nullptr || !output)
    return;
  MeshRegion(mask, output, label, addBoundary, label == 0 ? mask->GetLargestPossibleRegion() : AroundBox(mask, labelBox));
}

void MeshProcessing::MeshRegion(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary,
                                const itk::ImageRegion<3>& region)
{
  const auto redirect = Redirect(outputPane);
  if (region.GetNumberOfPixels() == 0) {
    output->Initialize();
    return;
  }
  const int pad = addBoundary ? 1 : 0;
  // The region holds every voxel of the label, so no voxel around it is the
  // label's, just as the background of a padded copy is not: where the padded
  // region lies inside the mask, the extraction reads it where it lies. A
  // copy of a large label's region takes nearly the mask's bytes again, for
  // every label meshed at once.
  itk::ImageRegion<3> padded = region;
  padded.PadByRadius(pad);
  // The in-place extraction refuses only a surface too large for it; a copy
  // of the same voxels would be refused alike.
  bool triedInPlace = false;
  if (!extractionNormals && label >= 1 && label <= 255 && mask->GetBufferPointer() != nullptr &&
      mask->GetBufferedRegion().IsInside(padded)) {
    triedInPlace = true;
    const auto buffered = mask->GetBufferedRegion();
    const std::size_t strides[2] = {buffered.GetSize(0), buffered.GetSize(0) * buffered.GetSize(1)};
    const auto size = padded.GetSize();
    const long dims[3] = {static_cast<long>(size[0]), static_cast<long>(size[1]), static_cast<long>(size[2])};
    itk::Point<double, 3> first;
    mask->TransformIndexToPhysicalPoint(padded.GetIndex(), first);
    const double origin[3] = {first[0], first[1], first[2]};
    const double spacing[3] = {mask->GetSpacing()[0], mask->GetSpacing()[1], mask->GetSpacing()[2]};
    const unsigned char* start = mask->GetBufferPointer() + mask->ComputeOffset(padded.GetIndex());
    if (auto surface = DiscreteLabelSurface(start, dims, origin, spacing, static_cast<unsigned char>(label),
                                            extractionThreads, strides)) {
      output->ShallowCopy(surface);
      return;
    }
  }
  const auto input = CopyRegion(mask, region, pad);
  if (!triedInPlace && !extractionNormals && label >= 0 && label <= 255) {
    const auto size = input->GetBufferedRegion().GetSize();
    const long dims[3] = {static_cast<long>(size[0]), static_cast<long>(size[1]), static_cast<long>(size[2])};
    const double origin[3] = {input->GetOrigin()[0], input->GetOrigin()[1], input->GetOrigin()[2]};
    const double spacing[3] = {input->GetSpacing()[0], input->GetSpacing()[1], input->GetSpacing()[2]};
    if (auto surface = DiscreteLabelSurface(input->GetBufferPointer(), dims, origin, spacing,
                                            static_cast<unsigned char>(label), extractionThreads)) {
      output->ShallowCopy(surface);
      return;
    }
  }
  auto image = WrapITKImage(input.GetPointer());

  auto cubes = vtkSmartPointer<vtkDiscreteMarchingCubes>::New();
  cubes->SetInputData(image);
  cubes->GenerateValues(1, label, label);
  cubes->SetComputeNormals(extractionNormals);
  cubes->Update();
  output->DeepCopy(cubes->GetOutput());
}

double MeshProcessing::GetSurfaceArea(vtkPolyData* mesh, vtkUnsignedCharArray* /*unused*/, bool byColour,
                                      const unsigned char* colour)
{
  const auto redirect = Redirect(outputPane);
  // In double: a large scan has millions of triangles, and a single-precision
  // sum stops growing once it is some million times larger than one of them.
  double sum = 0.0;
  ForEachTriangle(mesh, byColour, colour,
                  [&](const vtkIdType*, const double (*)[3], double share, double area) { sum += share * area; });
  return sum;
}

void MeshProcessing::GrowSurface(vtkSmartPointer<vtkPolyData> mesh, double distance)
{
  if (!mesh || mesh->GetNumberOfPoints() == 0)
    return;
  const vtkIdType n = mesh->GetNumberOfPoints();
  vtkPoints* points = mesh->GetPoints();
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(mesh);
  // Every point moves along the mean normal of all its faces. Split at the
  // edges of a voxel surface, a point would keep the normal of one face only,
  // and the grown surface (and the structure model index) would be wrong.
  normals->SplittingOff();
  normals->Update();
  vtkDataArray* pointNormals = normals->GetOutput()->GetPointData()->GetNormals();
  if (pointNormals == nullptr || pointNormals->GetNumberOfTuples() < n)
    return;
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3], normal[3];
    points->GetPoint(i, p);
    pointNormals->GetTuple(i, normal);
    for (int d = 0; d < 3; ++d)
      p[d] += distance * normal[d];
    points->SetPoint(i, p);
  }
  points->Modified();
  mesh->Modified();
}

void MeshProcessing::DeletePoints(vtkPolyData* mesh, std::vector<int>* pointIds)
{
  const auto redirect = Redirect(outputPane);
  if (mesh != nullptr && pointIds != nullptr && !pointIds->empty() && mesh->GetNumberOfCells() > 0) {
    // A mesh fresh from a filter has no cell map, which the deletion needs;
    // one shared with another surface (a shallow copy's) is let go rather
    // than marked, and the mesh gets its own.
    mesh->DeleteCells();
    mesh->BuildCells();
    std::vector<vtkIdType> listed(pointIds->begin(), pointIds->end());
    std::sort(listed.begin(), listed.end());
    auto ids = vtkSmartPointer<vtkIdList>::New();
    bool deleted = false;
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
      mesh->GetCellPoints(c, ids);
      const vtkIdType corners = std::min<vtkIdType>(3, ids->GetNumberOfIds());
      for (vtkIdType k = 0; k < corners; ++k) {
        if (std::binary_search(listed.begin(), listed.end(), ids->GetId(k))) {
          mesh->DeleteCell(c);
          deleted = true;
          break;
        }
      }
    }
    if (deleted) {
      mesh->RemoveDeletedCells();
      mesh->Modified();
    }
  }
  if (pointIds != nullptr)
    pointIds->clear();
}

namespace {

// The box a label surface may be cut open at: per axis from the centre of the
// mask's first voxel to that of its last, which is where an unpadded surface
// stops; without a mask, the mesh's own bounds.
struct CutBox {
  double lower[3], upper[3];
  double voxel;      // the smallest spacing
  double coarsest;   // the largest spacing
  double tolerance;  // how far off a face a rim point may lie: the smoothing pulls rims in
};

CutBox CutBoxOf(vtkPolyData* mesh, const MeshProcessing::MaskType* mask)
{
  CutBox box{};
  double smallest = std::numeric_limits<double>::max(), largest = 0;
  if (mask != nullptr) {
    const auto size = mask->GetLargestPossibleRegion().GetSize();
    for (unsigned d = 0; d < 3; ++d) {
      box.lower[d] = mask->GetOrigin()[d];
      box.upper[d] = box.lower[d] + (static_cast<double>(size[d]) - 1.0) * mask->GetSpacing()[d];
      smallest = std::min(smallest, mask->GetSpacing()[d]);
      largest = std::max(largest, mask->GetSpacing()[d]);
    }
  } else {
    double bounds[6];
    mesh->GetBounds(bounds);
    for (int d = 0; d < 3; ++d) {
      box.lower[d] = bounds[2 * d];
      box.upper[d] = bounds[2 * d + 1];
    }
    // Without a grid, a hundredth of the mesh's size stands for a voxel.
    smallest = largest = mesh->GetLength() > 0 ? 0.01 * mesh->GetLength() : 1.0;
  }
  box.voxel = smallest;
  box.coarsest = largest;
  box.tolerance = 0.5 * smallest;
  return box;
}

// Half the cross product of two edges: the triangle's area along its normal.
void VectorArea(const double (*p)[3], double out[3])
{
  double e1[3], e2[3];
  for (int d = 0; d < 3; ++d) {
    e1[d] = p[1][d] - p[0][d];
    e2[d] = p[2][d] - p[0][d];
  }
  vtkMath::Cross(e1, e2, out);
  for (int d = 0; d < 3; ++d)
    out[d] *= 0.5;
}

// Signed volume enclosed by the label's share of the mesh, its triangles
// weighted as in the area: the flux of (x_d - lower_d) e_d through the
// triangles, for each axis d. A surface cut open at a face of the box misses
// the flat cap there, which only the flux along that face's axis would cross;
// so the mean is taken over the axes whose faces hold no rim edge of the
// surface. `exact` is false (and the mean over all three returned) when every
// axis is cut.
struct Enclosed {
  double volume = 0;
  bool exact = false;
};

// RimEdges with ids of type Id, wide enough for the point ids and the
// number of edges.
template <typename Id>
std::vector<std::pair<vtkIdType, vtkIdType>> RimEdgesIn(vtkPolyData* mesh, bool byColour, const unsigned char* colour)
{
  std::vector<std::pair<vtkIdType, vtkIdType>> rims;
  const auto points = static_cast<std::size_t>(mesh->GetNumberOfPoints());
  std::vector<Id> first(points + 1, 0);
  auto forEachEdge = [&](auto visit) {
    ForEachTriangleCorners(mesh, byColour, colour, [&](const vtkIdType* corner, double) {
      for (int k = 0; k < 3; ++k) {
        const vtkIdType a = corner[k], b = corner[(k + 1) % 3];
        if (a != b)
          visit(static_cast<std::size_t>(std::min(a, b)), static_cast<Id>(std::max(a, b)));
      }
    });
  };
  forEachEdge([&](std::size_t low, Id) { ++first[low + 1]; });
  for (std::size_t p = 1; p <= points; ++p)
    first[p] += first[p - 1];
  if (first.back() == 0)
    return rims;
  std::vector<Id> high(static_cast<std::size_t>(first.back()));
  // Each bucket's start moves on as it fills, to where the next one starts.
  forEachEdge([&](std::size_t low, Id up) { high[static_cast<std::size_t>(first[low]++)] = up; });
  std::copy_backward(first.begin(), first.end() - 1, first.end());
  first[0] = 0;
  for (std::size_t p = 0; p < points; ++p) {
    const auto begin = high.begin() + static_cast<std::ptrdiff_t>(first[p]);
    const auto end = high.begin() + static_cast<std::ptrdiff_t>(first[p + 1]);
    std::sort(begin, end);
    for (auto run = begin; run != end;) {
      const auto next = std::find_if(run, end, [&](Id q) { return q != *run; });
      if (next - run == 1)
        rims.emplace_back(static_cast<vtkIdType>(p), static_cast<vtkIdType>(*run));
      run = next;
    }
  }
  return rims;
}

// The edges that belong to exactly one of the triangles ForEachTriangle
// visits with `byColour` and `colour`, each by its lower point id, then its
// higher. The edges are sorted into buckets by their lower point (a counting
// sort over the point ids, the triangles visited twice rather than copied)
// and each small bucket by its higher point: whatever the order of the
// triangles, a mesh of millions of them costs an id per edge and one per
// point (32-bit where they fit), and no hash table. An edge of a triangle
// with a repeated corner joins nothing.
std::vector<std::pair<vtkIdType, vtkIdType>> RimEdges(vtkPolyData* mesh, bool byColour, const unsigned char* colour)
{
  if (mesh == nullptr)
    return {};
  const auto most = static_cast<vtkIdType>(std::numeric_limits<std::uint32_t>::max());
  if (mesh->GetNumberOfPoints() < most && mesh->GetNumberOfCells() < most / 3)
    return RimEdgesIn<std::uint32_t>(mesh, byColour, colour);
  return RimEdgesIn<std::uint64_t>(mesh, byColour, colour);
}

}  // namespace

bool HasRim(vtkPolyData* mesh)
{
  return !RimEdges(mesh, false, nullptr).empty();
}

namespace {

Enclosed EnclosedVolume(vtkPolyData* mesh, const unsigned char colour[3], const CutBox& box)
{
  double flux[3] = {0, 0, 0};
  ForEachTriangle(mesh, true, colour, [&](const vtkIdType*, const double (*p)[3], double share, double) {
    double n[3];
    VectorArea(p, n);
    for (int d = 0; d < 3; ++d) {
      const double centroid = (p[0][d] + p[1][d] + p[2][d]) / 3.0 - box.lower[d];
      flux[d] += share * centroid * n[d];
    }
  });
  bool cut[3] = {false, false, false};
  auto onFace = [&box](double x, int d) {
    return std::abs(x - box.lower[d]) <= box.tolerance || std::abs(x - box.upper[d]) <= box.tolerance;
  };
  for (const auto& edge : RimEdges(mesh, true, colour)) {
    double a[3], b[3];
    mesh->GetPoint(edge.first, a);
    mesh->GetPoint(edge.second, b);
    for (int d = 0; d < 3; ++d)
      if (onFace(a[d], d) && onFace(b[d], d) && std::abs(a[d] - b[d]) <= box.tolerance)
        cut[d] = true;
  }
  Enclosed out;
  int axes = 0;
  for (int d = 0; d < 3; ++d)
    if (!cut[d]) {
      out.volume += flux[d];
      ++axes;
    }
  out.exact = axes > 0;
  out.volume = out.exact ? out.volume / axes : (flux[0] + flux[1] + flux[2]) / 3.0;
  return out;
}

// The label's share of the area, in double, after every point has moved by
// `distance` along its normal, the sum of the vector areas of the triangles
// around it. A point whose triangles' vector areas cancel (a fold left by
// smoothing) has no outward direction and stays.
double GrownArea(vtkPolyData* mesh, const unsigned char colour[3], double distance)
{
  const vtkIdType n = mesh->GetNumberOfPoints();
  std::vector<double> normal(3 * static_cast<std::size_t>(n), 0.0), weight(static_cast<std::size_t>(n), 0.0);
  ForEachTriangle(mesh, false, nullptr, [&](const vtkIdType* corner, const double (*p)[3], double, double area) {
    double v[3];
    VectorArea(p, v);
    for (int k = 0; k < 3; ++k) {
      const auto i = static_cast<std::size_t>(corner[k]);
      for (int d = 0; d < 3; ++d)
        normal[3 * i + d] += v[d];
      weight[i] += area;
    }
  });
  std::vector<double> moved(3 * static_cast<std::size_t>(n));
  for (vtkIdType id = 0; id < n; ++id) {
    const auto i = static_cast<std::size_t>(id);
    double p[3];
    mesh->GetPoint(id, p);
    double* u = &normal[3 * i];
    const double length = vtkMath::Norm(u);
    const double step = length > 0.01 * weight[i] && length > 0 ? distance / length : 0.0;
    for (int d = 0; d < 3; ++d)
      moved[3 * i + d] = p[d] + step * u[d];
  }
  double sum = 0;
  ForEachTriangle(mesh, true, colour, [&](const vtkIdType* corner, const double (*)[3], double share, double) {
    auto at = [&](int k) { return &moved[3 * static_cast<std::size_t>(corner[k])]; };
    sum += share * TriangleArea(at(0), at(1), at(2));
  });
  return sum;
}

}  // namespace

namespace {

// The shape of the label's share of `mesh`, its volume that of `enclosed`.
LabelShape ShapeOf(vtkPolyData* mesh, const unsigned char colour[3], const CutBox& box, const Enclosed& enclosed,
                   const MeshProcessing::MaskType* mask, int label)
{
  LabelShape shape;
  MeshProcessing processing;
  shape.surface = processing.GetSurfaceArea(mesh, nullptr, true, colour);
  shape.totalSurface = processing.GetSurfaceArea(mesh, nullptr, false, colour);
  shape.fraction = shape.totalSurface > 0 ? shape.surface / shape.totalSurface : 0.0;
  // dS/dr as a difference quotient over a growth far below the voxel size,
  // so that it is the derivative whatever the unit of length.
  shape.growth = 1e-3 * box.voxel;
  const double volume = enclosed.volume;
  shape.volume = std::abs(volume);
  // Cut open on every side, the surface encloses nothing by itself; the
  // label's voxels are the volume it would close around.
  if (!enclosed.exact && mask != nullptr)
    shape.volume = morphometry::MeasureLabelVolumes(mask, label).labelVolume;
  // The growth goes outward: against the triangles' normals when they point
  // in. The difference is centred, from half the growth inward to half
  // outward, so that the tilt of slivers, the same either way, drops out.
  const double outward = volume < 0 ? -shape.growth : shape.growth;
  shape.grownSurface = GrownArea(mesh, colour, 0.5 * outward);
  const double shrunk = GrownArea(mesh, colour, -0.5 * outward);
  shape.smi = morphometry::StructureModelIndex(shape.surface, (shape.grownSurface - shrunk) / shape.growth, shape.volume);
  return shape;
}

// How much each point of `smoothed` lies in a concave crease, 0 to 1: where
// two structures meet, the smoothing that takes the voxel steps off also
// rounds the crease and loses its area. A point's concavity is the height of
// the mean of its neighbours above it along the outward normal, per largest
// voxel spacing (the steps of voxels deeper than wide leave corners of their
// depth): 0 or less on a convex or flat surface, a tenth or more at a crease. Weights rise from 0 at 0.02 to 1 at 0.04 (above what the steps
// left on rods and balls reach) and then spread over the twelve rings of
// triangles around, as far as the smoothing's rounding reaches; points on a rim
// (a surface cut open at the grid's border) have no neighbours beyond and
// weigh nothing.
std::vector<double> CreaseWeights(vtkPolyData* smoothed, const CutBox& box)
{
  const vtkIdType n = smoothed->GetNumberOfPoints();
  const auto points = static_cast<std::size_t>(n);
  std::vector<double> around(3 * points, 0.0), normal(3 * points, 0.0), weights(points, 0.0);
  std::vector<int> neighbours(points, 0);
  // The triangles are walked a dozen times: their corners once listed are
  // read far faster than from the cells.
  std::vector<vtkIdType> corners;
  corners.reserve(3 * static_cast<std::size_t>(smoothed->GetNumberOfCells()));
  ForEachTriangleCorners(smoothed, false, nullptr,
                         [&](const vtkIdType* corner, double) { corners.insert(corners.end(), corner, corner + 3); });
  // The flux of the position through every triangle, summed over the three
  // axes: its sign tells whether the triangles face outward, also for a
  // surface cut open along an axis.
  double flux = 0;
  for (std::size_t t = 0; t < corners.size(); t += 3) {
    const vtkIdType* corner = &corners[t];
    double p[3][3], v[3];
    for (int k = 0; k < 3; ++k)
      smoothed->GetPoint(corner[k], p[k]);
    VectorArea(p, v);
    for (int d = 0; d < 3; ++d)
      flux += ((p[0][d] + p[1][d] + p[2][d]) / 3.0 - box.lower[d]) * v[d];
    for (int k = 0; k < 3; ++k) {
      const auto i = static_cast<std::size_t>(corner[k]);
      for (int d = 0; d < 3; ++d) {
        normal[3 * i + d] += v[d];
        around[3 * i + d] += p[(k + 1) % 3][d] + p[(k + 2) % 3][d];
      }
      neighbours[i] += 2;
    }
  }
  const double outward = flux < 0 ? -1.0 : 1.0;
  for (vtkIdType id = 0; id < n; ++id) {
    const auto i = static_cast<std::size_t>(id);
    const double length = vtkMath::Norm(&normal[3 * i]);
    if (neighbours[i] == 0 || !(length > 0))
      continue;
    double p[3];
    smoothed->GetPoint(id, p);
    double height = 0;
    for (int d = 0; d < 3; ++d)
      height += (around[3 * i + d] / neighbours[i] - p[d]) * normal[3 * i + d];
    const double concavity = outward * height / (length * box.coarsest);
    weights[i] = std::min(1.0, std::max(0.0, (concavity - 0.02) / 0.02));
  }
  // A large surface's sums take more than its points: let them go first.
  std::vector<double>().swap(around);
  std::vector<double>().swap(normal);
  for (const auto& edge : RimEdges(smoothed, false, nullptr))
    weights[static_cast<std::size_t>(edge.first)] = weights[static_cast<std::size_t>(edge.second)] = 0.0;
  // A convex surface has nothing to spread.
  if (std::none_of(weights.begin(), weights.end(), [](double w) { return w > 0; }))
    return weights;
  std::vector<double> spread;
  for (int ring = 0; ring < 12; ++ring) {
    spread = weights;
    for (std::size_t t = 0; t < corners.size(); t += 3) {
      const auto a = static_cast<std::size_t>(corners[t]), b = static_cast<std::size_t>(corners[t + 1]),
                 c = static_cast<std::size_t>(corners[t + 2]);
      const double most = std::max({weights[a], weights[b], weights[c]});
      spread[a] = std::max(spread[a], most);
      spread[b] = std::max(spread[b], most);
      spread[c] = std::max(spread[c], most);
    }
    weights.swap(spread);
  }
  return weights;
}

// The label's share of the area of the measuring surface, creases kept. Away
// from creases it is the smoothed surface's area. At a crease each raw
// triangle counts its vector area projected onto the direction of the
// sharp surface's triangle: the raw surface keeps the crease, and a
// staircase projected onto the plane it steps along has that plane's area,
// so the steps add nothing. Between the two the weights blend per triangle.
// Surfaces whose points do not match point for point give the smoothed area.
double CreaseKeepingArea(const MeasuringSurface& surface, const unsigned char colour[3], const CutBox& box)
{
  vtkPolyData* raw = surface.raw;
  vtkPolyData* smoothed = surface.smoothed;
  vtkPolyData* sharp = surface.sharp;
  MeshProcessing processing;
  if (raw == nullptr || sharp == nullptr || raw->GetNumberOfPoints() != smoothed->GetNumberOfPoints() ||
      raw->GetNumberOfPoints() != sharp->GetNumberOfPoints())
    return processing.GetSurfaceArea(smoothed, nullptr, true, colour);
  const std::vector<double> weights = CreaseWeights(smoothed, box);
  double sum = 0;
  ForEachTriangle(raw, true, colour, [&](const vtkIdType* corner, const double (*p)[3], double share, double) {
    double q[3][3], s[3][3];
    for (int k = 0; k < 3; ++k) {
      smoothed->GetPoint(corner[k], q[k]);
      sharp->GetPoint(corner[k], s[k]);
    }
    const double w = (weights[static_cast<std::size_t>(corner[0])] + weights[static_cast<std::size_t>(corner[1])] +
                      weights[static_cast<std::size_t>(corner[2])]) /
                     3.0;
    double area = TriangleArea(q[0], q[1], q[2]);
    if (w > 0) {
      double v[3], direction[3];
      VectorArea(p, v);
      VectorArea(s, direction);
      const double length = vtkMath::Norm(direction);
      const double projected = length > 0 ? vtkMath::Dot(v, direction) / length : 0.0;
      area = (1 - w) * area + w * projected;
    }
    sum += share * area;
  });
  return sum;
}

}  // namespace

LabelShape MeasureLabelShape(vtkPolyData* mesh, const unsigned char colour[3], const MeshProcessing::MaskType* mask,
                             int label)
{
  if (mesh == nullptr || mesh->GetNumberOfPoints() == 0)
    return LabelShape{};
  const CutBox box = CutBoxOf(mesh, mask);
  return ShapeOf(mesh, colour, box, EnclosedVolume(mesh, colour, box), mask, label);
}

LabelShape MeasureLabelShapeOfMask(vtkPolyData* mesh, const unsigned char colour[3], MeshProcessing::MaskType* mask,
                                   int label)
{
  if (mesh == nullptr || mesh->GetNumberOfPoints() == 0 || mask == nullptr)
    return MeasureLabelShape(mesh, colour, mask, label);
  MeshProcessing processing;
  const double share = processing.GetSurfaceArea(mesh, nullptr, true, colour);
  if (!(share > 0))
    return MeasureLabelShape(mesh, colour, mask, label);
  // Only a label at the grid's border has a surface that the border may close
  // or cut; the mesh commands close it there unless told not to, which leaves
  // the mesh with rims, wherever its smoothing has moved them.
  const std::array<unsigned char, 3> own = {{colour[0], colour[1], colour[2]}};
  const MeasuringSurface measuring = BuildMeasuringSurface(mask, label, !HasRim(mesh), own);
  // A mesh of a label the mask does not hold (read from a file) can only be
  // measured as it is.
  if (measuring.smoothed->GetNumberOfPoints() == 0)
    return MeasureLabelShape(mesh, colour, mask, label);
  // The extraction's surface encloses the voxels to within a per cent or two
  // at any size; the smoothing's own enclosed volume would add its error.
  const CutBox box = CutBoxOf(mesh, mask);
  LabelShape shape =
      ShapeOf(measuring.smoothed, colour, box, EnclosedVolume(measuring.raw, colour, box), mask, label);
  // The index keeps the smoothed surface's own area, the one its growth is
  // taken on; the surface reported keeps the creases.
  shape.surface = CreaseKeepingArea(measuring, colour, box);
  shape.totalSurface = processing.GetSurfaceArea(mesh, nullptr, false, colour);
  shape.fraction = shape.totalSurface > 0 ? share / shape.totalSurface : 0.0;
  return shape;
}

vtkSmartPointer<vtkPolyData> MeshProcessing::ConvertITKMeshToVTKPolyData1(ITKMeshType::Pointer mesh)
{
  auto polygons = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  if (mesh) {
    const auto* container = mesh->GetPoints();
    for (auto it = container->Begin(); it != container->End(); ++it) {
      const auto& p = it.Value();
      points->InsertNextPoint(static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]));
    }
    long skipped = 0;
    if (const auto* meshCells = mesh->GetCells()) {
      for (auto it = meshCells->Begin(); it != meshCells->End(); ++it) {
        const auto* cell = it.Value();
        const auto count = cell->GetNumberOfPoints();
        if (count > 3) {
          ++skipped;
          continue;
        }
        std::vector<vtkIdType> ids;
        for (auto id = cell->PointIdsBegin(); id != cell->PointIdsEnd(); ++id)
          ids.push_back(static_cast<vtkIdType>(static_cast<std::uint32_t>(*id)));
        cells->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
      }
    }
    if (skipped > 0) {
      const auto redirect = Redirect(outputPane);
      std::cout << skipped << " cells of more than three points were left out of the mesh." << std::endl;
    }
  }
  polygons->SetPoints(points);
  polygons->SetPolys(cells);
  return polygons;
}

namespace {

// Every front-side hit of the ray from `origin` along `direction` on a
// triangle of `surface` that lies behind the origin by less than 20 units;
// `hit` is called with the ray parameter t (negative).
template <typename OnHit>
void HitsBehind(vtkPolyData* surface, const double origin[3], const double direction[3], OnHit&& hit)
{
  const VectorCalculus geometry;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  const vtkIdType points = surface->GetNumberOfPoints();
  for (vtkIdType c = 0; c < surface->GetNumberOfCells(); ++c) {
    surface->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() < 3 || ids->GetId(0) >= points || ids->GetId(1) >= points || ids->GetId(2) >= points)
      continue;
    double c0[3], c1[3], c2[3], t = 0, u = 0, v = 0;
    surface->GetPoint(ids->GetId(0), c0);
    surface->GetPoint(ids->GetId(1), c1);
    surface->GetPoint(ids->GetId(2), c2);
    if (geometry.intersect_triangel(origin, direction, c0, c1, c2, &t, &u, &v) == 1 && std::fabs(t) < 20.0 &&
        t < 0.0)
      hit(t);
  }
}

}  // namespace

void MeshProcessing::collisionCorrection(vtkSmartPointer<vtkPolyData> first, vtkSmartPointer<vtkPolyData> second,
                                         vtkRenderer* /*unused*/, double* correction,
                                         const std::vector<int>& pointIds)
{
  const auto redirect = Redirect(outputPane);
  correction[0] = correction[1] = correction[2] = 0.0;
  if (!first || !second || pointIds.empty())
    return;
  vtkSmartPointer<vtkPolyDataNormals> normals = UnsplitPointNormals(first);
  normals->Update();
  vtkDataArray* pointNormals = normals->GetOutput()->GetPointData()->GetNormals();
  if (pointNormals == nullptr)
    return;
  long hits = 0;
  double sum[3] = {0, 0, 0};
  for (int k : pointIds) {
    if (k < 0 || k >= first->GetNumberOfPoints())
      continue;
    double p[3], n[3];
    first->GetPoint(k, p);
    pointNormals->GetTuple(k, n);
    HitsBehind(second, p, n, [&](double t) {
      ++hits;
      for (int d = 0; d < 3; ++d)
        sum[d] += t * n[d];
    });
  }
  if (hits > 0)
    for (int d = 0; d < 3; ++d)
      correction[d] = -sum[d] / static_cast<double>(hits);
}

void MeshProcessing::collisionCorrectionY(vtkSmartPointer<vtkPolyData> first, vtkSmartPointer<vtkPolyData> second,
                                          vtkRenderer* renderer, double* correction)
{
  const auto redirect = Redirect(outputPane);
  correction[0] = correction[1] = correction[2] = 0.0;
  if (!first || !second)
    return;
  const double direction[3] = {0, 1, 0};
  long hits = 0;
  double sum = 0;
  for (vtkIdType k = 0; k < first->GetNumberOfPoints(); ++k) {
    double p[3];
    first->GetPoint(k, p);
    HitsBehind(second, p, direction, [&](double t) {
      ++hits;
      sum += t;
      auto sphere = vtkSmartPointer<vtkSphereSource>::New();
      sphere->SetCenter(p[0], p[1] + t, p[2]);
      sphere->SetRadius(3.0);
      sphere->SetThetaResolution(32);
      sphere->SetPhiResolution(32);
      auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      mapper->SetInputConnection(sphere->GetOutputPort());
      actor = vtkSmartPointer<vtkActor>::New();
      actor->SetMapper(mapper);
      if (renderer != nullptr)
        renderer->AddActor(actor);
    });
  }
  if (hits > 0)
    correction[1] = -sum / static_cast<double>(hits);
}
