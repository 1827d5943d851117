#include "LabelSurface.h"

#include "FilterAbort.h"

#include "DetachedThread.h"
#include "LabelSurfaceSteps.h"
#include "MeshFiles.h"
#include "MeasureThreads.h"
#include "MeshProcessing.h"
#include "SystemMemory.h"
#include "VoxelPieces.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIterator.h>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkMarchingCubesTriangleCases.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

using MaskType = itk::Image<unsigned char, 3>;

const std::array<unsigned char, 3> kDefaultMeshColour = {{199, 195, 184}};

namespace {

// The image box: per axis from the centre of the first voxel to that of the last.
struct ImageBox {
  double lower[3];
  double upper[3];
  double spacing[3];
};

ImageBox BoxOf(const MaskType* mask)
{
  ImageBox box{};
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d) {
    box.lower[d] = mask->GetOrigin()[d];
    box.spacing[d] = mask->GetSpacing()[d];
    box.upper[d] = box.lower[d] + (static_cast<double>(size[d]) - 1.0) * box.spacing[d];
  }
  return box;
}

// Runs a toolkit filter of the pipeline so that a build given up stops it
// part way (a step of a large surface takes many seconds): see FilterAbort.h.
void UpdateWatched(vtkAlgorithm* filter)
{
  filterabort::Watch(filter);
  filter->Update();
  filterabort::Check(1.0);
}

vtkSmartPointer<vtkPolyData> Clean(vtkPolyData* mesh)
{
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(mesh);
  clean->SetTolerance(0.0);
  clean->PieceInvariantOn();
  clean->PointMergingOn();
  UpdateWatched(clean);
  return clean->GetOutput();
}

// Vertex ids that the smoothing must leave on a face of the box: per axis, those
// pinned to the lower and to the upper face.
struct FaceLists {
  std::array<std::vector<vtkIdType>, 3> low, high;
};

FaceLists PinToBox(vtkPolyData* mesh, const ImageBox& box)
{
  FaceLists lists;
  vtkPoints* points = mesh->GetPoints();
  if (points == nullptr)
    return lists;
  // Only the vertices half a voxel beyond a face are pinned, not those on
  // its plane: the points are single precision, so that whether a vertex of
  // the plane falls a hair's breadth inside or outside it would depend on
  // the unit of the spacing.
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
    double p[3];
    points->GetPoint(i, p);
    for (int d = 2; d >= 0; --d) {
      const double margin = 0.25 * box.spacing[d];
      if (p[d] < box.lower[d] - margin) {
        p[d] = box.lower[d];
        lists.low[d].push_back(i);
      } else if (p[d] > box.upper[d] + margin) {
        p[d] = box.upper[d];
        lists.high[d].push_back(i);
      }
    }
    points->SetPoint(i, p);
  }
  points->Modified();
  return lists;
}

void PutBackOnFaces(vtkPolyData* mesh, const FaceLists& lists, const ImageBox& box)
{
  vtkPoints* points = mesh->GetPoints();
  if (points == nullptr)
    return;
  const vtkIdType n = points->GetNumberOfPoints();
  for (int d = 0; d < 3; ++d) {
    for (vtkIdType id : lists.low[d]) {
      if (id >= n)
        continue;
      double p[3];
      points->GetPoint(id, p);
      p[d] = box.lower[d];
      points->SetPoint(id, p);
    }
    for (vtkIdType id : lists.high[d]) {
      if (id >= n)
        continue;
      double p[3];
      points->GetPoint(id, p);
      p[d] = box.upper[d];
      points->SetPoint(id, p);
    }
  }
  points->Modified();
}

// Laplacian smoothing of the working mesh. The filter object the window
// keeps is set up as the smoothing ran; a surface of triangles is smoothed
// without it, to the same points, in a fraction of its time.
vtkSmartPointer<vtkPolyData> SmoothLaplacian(vtkPolyData* mesh, const LaplacianSettings& settings,
                                             SurfaceFilters* filters, unsigned threads,
                                             const SmoothingCells* cells = nullptr)
{
  auto laplace = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  laplace->SetNumberOfIterations(settings.iterations);
  laplace->SetRelaxationFactor(settings.relaxation);
  laplace->SetBoundarySmoothing(settings.boundarySmoothing);
  laplace->SetFeatureEdgeSmoothing(settings.featureEdgeSmoothing);
  laplace->SetEdgeAngle(settings.edgeAngle);
  laplace->SetFeatureAngle(settings.featureAngle);
  laplace->SetInputData(mesh);
  if (filters != nullptr)
    filters->smoothing = laplace;
  if (vtkSmartPointer<vtkPolyData> smoothed = SmoothTriangles(mesh, settings, threads, cells)) {
    // The kept filter holds its output, as it would have run.
    laplace->GetOutput()->ShallowCopy(smoothed);
    return smoothed;
  }
  UpdateWatched(laplace);
  return laplace->GetOutput();
}

// One pass of the pinned smoothing; `cells` the analysis of the mesh's cells
// that the passes share, or null.
vtkSmartPointer<vtkPolyData> SmoothOnePass(vtkPolyData* mesh, const LabelSurfaceSettings& s, SurfaceFilters* filters,
                                           unsigned threads, const SmoothingCells* cells)
{
  if (s.windowedSinc) {
    auto sinc = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
    sinc->SetInputData(mesh);
    sinc->SetNumberOfIterations(1);
    sinc->FeatureEdgeSmoothingOn();
    sinc->SetBoundarySmoothing(s.smoothBoundaries);
    sinc->SetFeatureAngle(179);
    sinc->SetPassBand(s.relaxation);
    sinc->NonManifoldSmoothingOn();
    sinc->NormalizeCoordinatesOn();
    sinc->SetEdgeAngle(180);
    UpdateWatched(sinc);
    return sinc->GetOutput();
  }
  LaplacianSettings laplacian;
  laplacian.iterations = 1;
  laplacian.relaxation = s.relaxation;
  laplacian.boundarySmoothing = s.smoothBoundaries;
  laplacian.featureEdgeSmoothing = true;
  laplacian.edgeAngle = 180;
  laplacian.featureAngle = 180;
  return SmoothLaplacian(mesh, laplacian, filters, threads, cells);
}

// The unpinned smoothing, whose settings differ per command.
vtkSmartPointer<vtkPolyData> SmoothAll(vtkPolyData* mesh, SurfaceKind kind, const LabelSurfaceSettings& s,
                                       SurfaceFilters* filters, unsigned threads)
{
  const int n = s.iterations;
  if (s.windowedSinc) {
    auto sinc = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
    sinc->SetInputData(mesh);
    sinc->NonManifoldSmoothingOn();
    sinc->NormalizeCoordinatesOn();
    if (kind == SurfaceKind::Label) {
      sinc->SetNumberOfIterations(5 * n);
      sinc->SetPassBand(std::pow(10.0, -4.0 * s.relaxation));
      sinc->BoundarySmoothingOn();
      sinc->FeatureEdgeSmoothingOn();
      sinc->SetEdgeAngle(180);
      sinc->SetFeatureAngle(180);
    } else {
      sinc->SetNumberOfIterations(n);
      sinc->FeatureEdgeSmoothingOff();
      sinc->SetBoundarySmoothing(s.smoothBoundaries);
      sinc->SetPassBand(s.relaxation);
      if (kind == SurfaceKind::AllLabels) {
        sinc->SetFeatureAngle(179);
        sinc->SetEdgeAngle(180);
      }
    }
    UpdateWatched(sinc);
    return sinc->GetOutput();
  }
  LaplacianSettings laplacian;
  laplacian.iterations = n;
  laplacian.relaxation = s.relaxation;
  laplacian.boundarySmoothing = kind == SurfaceKind::Label || s.smoothBoundaries;
  laplacian.featureEdgeSmoothing = kind != SurfaceKind::Label;
  laplacian.edgeAngle = 180;
  laplacian.featureAngle = 180;
  return SmoothLaplacian(mesh, laplacian, filters, threads);
}

vtkSmartPointer<vtkUnsignedCharArray> NewColours(vtkIdType n)
{
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(n);
  return colours;
}

float SingleLength(const double* v)
{
  return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// The value of the voxel nearest to a world point (rounded half up per axis), or -1 outside the mask.
int ValueNear(const MaskType* mask, const double* p)
{
  const auto region = mask->GetLargestPossibleRegion();
  itk::Index<3> index;
  for (unsigned d = 0; d < 3; ++d) {
    const double continuous = (p[d] - mask->GetOrigin()[d]) / mask->GetSpacing()[d];
    index[d] = static_cast<itk::IndexValueType>(std::floor(continuous + 0.5));
  }
  if (!region.IsInside(index))
    return -1;
  return mask->GetPixel(index);
}

// The label under each vertex of the merged surface: searched along the
// vertex normal, then against it, in steps of half the smallest spacing.
// On a surface whose triangles agree in orientation (`agreeing`) the normals
// are taken without the toolkit's filter, which has nothing to turn there.
void ColourByLabelProbe(vtkPolyData* mesh, const MaskType* labels, const LabelSurfaceSettings& s,
                        vtkLookupTable* labelColours, bool agreeing)
{
  vtkSmartPointer<vtkPolyData> withNormals = agreeing ? UnsplitTriangleNormals(mesh) : nullptr;
  if (!withNormals) {
    vtkSmartPointer<vtkPolyDataNormals> normals = UnsplitPointNormals(mesh);
    UpdateWatched(normals);
    withNormals = normals->GetOutput();
  }
  vtkDataArray* probe = withNormals->GetPointData()->GetNormals();

  const vtkIdType n = mesh->GetNumberOfPoints();
  auto colours = NewColours(n);
  const ImageBox box = BoxOf(labels);
  const auto spacing = labels->GetSpacing();
  const float ds = static_cast<float>(std::min({spacing[0], spacing[1], spacing[2]}));
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    mesh->GetPoint(i, p);
    double u[3] = {0, 0, 0};
    if (probe != nullptr && i < probe->GetNumberOfTuples())
      probe->GetTuple(i, u);
    if (s.addBoundary) {
      double border[3] = {0, 0, 0};
      bool onBorder = false;
      for (int d = 0; d < 3; ++d) {
        const double margin = box.spacing[d] / 10.0;
        if (p[d] < box.lower[d] + margin) {
          border[d] = -1;
          onBorder = true;
        }
        if (p[d] > box.upper[d] - margin) {
          border[d] = 1;
          onBorder = true;
        }
      }
      if (onBorder) {
        const float length = SingleLength(border);
        for (int d = 0; d < 3; ++d)
          u[d] = border[d] / length;
      }
    }
    const float length = SingleLength(u);
    if (length > 0)
      for (double& c : u)
        c /= length;
    int label = 0;
    for (int k = 0; k < 100 && label == 0; ++k) {
      const double d = k * 0.5 * ds;
      const double ahead[3] = {p[0] + d * u[0], p[1] + d * u[1], p[2] + d * u[2]};
      const int front = ValueNear(labels, ahead);
      if (front > 0) {
        label = front;
        break;
      }
      const double behind[3] = {p[0] - d * u[0], p[1] - d * u[1], p[2] - d * u[2]};
      const int back = ValueNear(labels, behind);
      if (back > 0)
        label = back;
    }
    const auto colour = LabelSurfaceColour(labelColours, label);
    colours->SetTypedTuple(i, colour.data());
  }
  withNormals = nullptr;
  mesh->GetPointData()->SetScalars(colours);
}

// Vertices on or beyond a face of the box get the face's axis directions as normal.
void SetBorderNormals(vtkPolyData* mesh, const ImageBox& box)
{
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  if (normals == nullptr)
    return;
  const vtkIdType n = std::min(mesh->GetNumberOfPoints(), normals->GetNumberOfTuples());
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    mesh->GetPoint(i, p);
    double normal[3] = {0, 0, 0};
    bool onBorder = false;
    for (int d = 0; d < 3; ++d) {
      if (p[d] <= box.lower[d]) {
        normal[d] = -1;
        onBorder = true;
      }
      if (p[d] >= box.upper[d]) {
        normal[d] = 1;
        onBorder = true;
      }
    }
    if (!onBorder)
      continue;
    const float length = SingleLength(normal);
    for (double& c : normal)
      c /= length;
    normals->SetTuple(i, normal);
  }
  normals->Modified();
}

}  // namespace

std::uint64_t MeshMemoryBudget(std::uint64_t voxels, std::uint64_t resident, std::uint64_t available)
{
  if (available == 0)
    return 0;
  const std::uint64_t twice = 2 * sizeof(float) * voxels;
  const std::uint64_t share = std::max(twice > resident ? twice - resident : 0, kLeastMeshBudget);
  const std::uint64_t usable = available > kMeshBudgetReserve ? available - kMeshBudgetReserve : 1;
  return std::max<std::uint64_t>(1, std::min(usable, share));
}

std::uint64_t MeshMemoryBudget(std::uint64_t voxels)
{
  return MeshMemoryBudget(voxels, ResidentMemoryBytes(), AvailableMemoryBytes());
}

std::array<unsigned char, 3> LabelSurfaceColour(vtkLookupTable* labelColours, int label)
{
  if (labelColours == nullptr)
    return kDefaultMeshColour;
  double rgba[4] = {0, 0, 0, 1};
  const vtkIdType entries = labelColours->GetNumberOfTableValues();
  if (label >= 0 && label < entries)
    labelColours->GetTableValue(label, rgba);
  std::array<unsigned char, 3> colour{};
  for (int c = 0; c < 3; ++c)
    colour[c] = static_cast<unsigned char>(std::clamp(rgba[c], 0.0, 1.0) * 204);
  return colour;
}

namespace {

// P5 and P6: the smoothing, with border vertices held on the faces of the
// image box when pinning is on. `tell` is told before each pass.
vtkSmartPointer<vtkPolyData> SmoothSurface(vtkSmartPointer<vtkPolyData> mesh, SurfaceKind kind,
                                           const LabelSurfaceSettings& s, const ImageBox& box,
                                           SurfaceFilters* filters, unsigned threads,
                                           const std::function<void(const char*)>& tell)
{
  if (s.keepBoundary) {
    // The filters replace their input's points; pin a copy we own.
    auto pinned = vtkSmartPointer<vtkPolyData>::New();
    pinned->DeepCopy(mesh);
    mesh = pinned;
    const FaceLists lists = PinToBox(mesh, box);
    // Every pass moves the points of the same cells: they are analysed once.
    const auto cells = s.windowedSinc || s.iterations < 2 ? nullptr : AnalyseSmoothingCells(mesh, threads);
    for (int pass = 0; pass < s.iterations; ++pass) {
      tell("Smoothing the surface...");
      mesh = SmoothOnePass(mesh, s, filters, threads, cells.get());
      PutBackOnFaces(mesh, lists, box);
    }
  } else if (s.iterations > 0) {
    tell("Smoothing the surface...");
    mesh = SmoothAll(mesh, kind, s, filters, threads);
  }
  return mesh;
}

// The grid a label's surface is extracted on: the part of the mask that can
// hold it, grown by the added boundary; voxels outside the mask read as
// background.
struct SurfaceGrid {
  const MaskType* mask = nullptr;
  itk::ImageRegion<3> region;  // in the mask's index space; may reach one voxel past it
  long dims[3] = {0, 0, 0};
  double origin[3] = {0, 0, 0};  // world position of the region's first voxel
  double spacing[3] = {1, 1, 1};
  long Layers() const { return dims[2] - 1; }  // layers of cubes
};

SurfaceGrid GridOf(const MaskType* mask, const itk::ImageRegion<3>& labelRegion, bool addBoundary)
{
  SurfaceGrid g;
  g.mask = mask;
  g.region = labelRegion;
  g.region.PadByRadius(addBoundary ? 1 : 0);
  itk::Point<double, 3> first;
  mask->TransformIndexToPhysicalPoint(g.region.GetIndex(), first);
  for (unsigned d = 0; d < 3; ++d) {
    g.dims[d] = static_cast<long>(g.region.GetSize(d));
    g.origin[d] = first[d];
    g.spacing[d] = mask->GetSpacing()[d];
  }
  return g;
}

// Voxel planes [from, to) of the grid into `out`, x fastest.
void CopyPlanes(const SurfaceGrid& g, long from, long to, unsigned char* out)
{
  const long nx = g.dims[0], ny = g.dims[1];
  std::fill(out, out + static_cast<std::size_t>((to - from) * nx * ny), static_cast<unsigned char>(0));
  const auto buffered = g.mask->GetBufferedRegion();
  const unsigned char* voxels = g.mask->GetBufferPointer();
  if (voxels == nullptr)
    return;
  long low[3], high[3];
  for (unsigned d = 0; d < 3; ++d) {
    low[d] = buffered.GetIndex(d);
    high[d] = low[d] + static_cast<long>(buffered.GetSize(d));
  }
  const long gx = g.region.GetIndex(0), gy = g.region.GetIndex(1), gz = g.region.GetIndex(2);
  const long x0 = std::max(gx, low[0]), x1 = std::min(gx + nx, high[0]);
  if (x0 >= x1)
    return;
  const std::size_t rowLength = static_cast<std::size_t>(high[0] - low[0]);
  const std::size_t sliceLength = rowLength * static_cast<std::size_t>(high[1] - low[1]);
  for (long k = from; k < to; ++k) {
    const long z = gz + k;
    if (z < low[2] || z >= high[2])
      continue;
    for (long j = 0; j < ny; ++j) {
      const long y = gy + j;
      if (y < low[1] || y >= high[1])
        continue;
      const unsigned char* row = voxels + static_cast<std::size_t>(z - low[2]) * sliceLength +
                                 static_cast<std::size_t>(y - low[1]) * rowLength + static_cast<std::size_t>(x0 - low[0]);
      std::copy(row, row + (x1 - x0), out + static_cast<std::size_t>(((k - from) * ny + j) * nx + (x0 - gx)));
    }
  }
}

// The triangles the extraction makes in each layer of cubes of the grid.
std::vector<std::int64_t> TrianglesPerLayer(const SurfaceGrid& g, unsigned char label, unsigned threads)
{
  static const std::array<int, 256> perCase = [] {
    std::array<int, 256> count{};
    vtkMarchingCubesTriangleCases* cases = vtkMarchingCubesTriangleCases::GetCases();
    for (int c = 0; c < 256; ++c)
      for (const int* e = cases[c].edges; e[0] > -1; e += 3)
        ++count[static_cast<std::size_t>(c)];
    return count;
  }();
  const long layers = std::max(0L, g.Layers()), nx = g.dims[0], ny = g.dims[1];
  std::vector<std::int64_t> counts(static_cast<std::size_t>(layers), 0);
  if (layers == 0 || nx < 2 || ny < 2)
    return counts;
  const long chunk = 16;
  const auto chunks = static_cast<std::size_t>((layers + chunk - 1) / chunk);
  ForEachOnThreads(chunks, std::max(1u, threads), [&](std::size_t c) {
    const long k0 = static_cast<long>(c) * chunk, k1 = std::min(layers, k0 + chunk);
    std::vector<unsigned char> planes(static_cast<std::size_t>((k1 - k0 + 1) * nx * ny));
    CopyPlanes(g, k0, k1 + 1, planes.data());
    const std::size_t slice = static_cast<std::size_t>(nx * ny);
    for (long k = k0; k < k1; ++k) {
      std::int64_t sum = 0;
      const unsigned char* layer = planes.data() + static_cast<std::size_t>(k - k0) * slice;
      for (long j = 0; j + 1 < ny; ++j) {
        const unsigned char* a = layer + j * nx;
        const unsigned char* b = a + nx;
        const unsigned char* c2 = a + slice;
        const unsigned char* d = b + slice;
        for (long i = 0; i + 1 < nx; ++i) {
          const int index = (a[i] == label ? 1 : 0) | (a[i + 1] == label ? 2 : 0) | (b[i + 1] == label ? 4 : 0) |
                            (b[i] == label ? 8 : 0) | (c2[i] == label ? 16 : 0) | (c2[i + 1] == label ? 32 : 0) |
                            (d[i + 1] == label ? 64 : 0) | (d[i] == label ? 128 : 0);
          sum += perCase[static_cast<std::size_t>(index)];
        }
      }
      counts[static_cast<std::size_t>(k)] = sum;
    }
  });
  return counts;
}

// Bytes per triangle: of the whole-surface build at its peak, the surface
// it leaves (points, cells, normals, colours), and a slab's build at its peak.
constexpr double kWholeBuildBytes = 200.0;
constexpr double kKeptBytes = 60.0;
constexpr double kSlabBuildBytes = 300.0;

// The whole build's peak per triangle by kind, as measured on a lattice of
// rods: the merged surface is also cleaned and turned before its smoothing,
// and the toolkit's normals take the finished surface's links.
double WholeBuildBytes(SurfaceKind kind)
{
  return kind == SurfaceKind::Label ? kWholeBuildBytes : kind == SurfaceKind::AllLabels ? 230.0 : 250.0;
}

// The peak per triangle of the surface a slab build joins, while it is
// finished: the surface itself and what its colouring and normals take. The
// all-label kind's normals split at its edges, which takes the point
// links and the copies of the points; the merged kind's turning of its
// pieces takes the links first and the pieces' numbers.
double FinishedBytes(SurfaceKind kind)
{
  return kind == SurfaceKind::Label ? kKeptBytes : kind == SurfaceKind::AllLabels ? 80.0 : 70.0;
}

// What the system is left at the least while a slab is built.
constexpr std::uint64_t kMemoryReserve = 256ull << 20;

// How a label too large to be meshed whole within the memory budget is
// meshed: its layers of cubes in slabs, each with `halo` layers either side,
// and each slab's share of the surface decimated by `reduction`.
struct SlabPlan {
  std::vector<std::pair<long, long>> slabs;  // own layers [first, end)
  long halo = 0;
  double reduction = 0;
};

// Empty (no slabs) when the label is meshed whole.
SlabPlan PlanSlabs(const std::vector<std::int64_t>& counts, const LabelSurfaceSettings& s, SurfaceKind kind)
{
  SlabPlan plan;
  const long layers = static_cast<long>(counts.size());
  double total = 0;
  for (const std::int64_t c : counts)
    total += static_cast<double>(c);
  const double budget = static_cast<double>(s.memoryBudget);
  // The windowed sinc normalises its coordinates over the whole surface and
  // fits its filter to it: a slab would come out otherwise. It builds whole.
  if (layers == 0 || total == 0 || s.windowedSinc ||
      (s.slabLayers <= 0 && (budget <= 0 || total * WholeBuildBytes(kind) <= budget)))
    return plan;
  // A pass moves each point by what its neighbours did in the same pass
  // below it and in the last pass above it, so that the effect of the
  // slab's cut reaches up through the whole slab, fading layer by layer: two
  // layers per pass and eight more bring it below a hundred-thousandth of a
  // voxel. Unpinned, the all-label and merged kinds smooth the slab's cut
  // as a border, along itself, which reaches a few layers further.
  const int passes = (s.windowedSinc && !s.keepBoundary ? 5 : 1) * std::max(0, s.iterations);
  plan.halo = 8 + 2 * passes + (kind != SurfaceKind::Label && !s.keepBoundary ? 4 : 0);
  // Where the layers are so full that a slab with that halo would not fit
  // its share of the budget, the halo is cut down to a layer per pass and a
  // few more, which leaves the seams' neighbourhood off by about a
  // thousandth of a voxel.
  if (budget > 0 && s.slabLayers <= 0) {
    const double fullest = static_cast<double>(*std::max_element(counts.begin(), counts.end()));
    auto fits = [&](long halo) { return (2.5 * static_cast<double>(halo)) * fullest * kSlabBuildBytes <= 0.3 * budget; };
    while (plan.halo > 3 + passes && !fits(plan.halo))
      --plan.halo;
  }
  double keep = 1.0;
  if (budget > 0)
    keep = std::min(1.0, 0.7 * budget / (FinishedBytes(kind) * total));
  if (s.decimate > 0.0f && s.decimate < 1.0f)
    keep = std::min(keep, 1.0 - static_cast<double>(s.decimate));
  plan.reduction = keep < 0.99 ? 1.0 - keep : 0.0;
  if (s.slabLayers > 0) {
    for (long k = 0; k < layers; k += s.slabLayers)
      plan.slabs.emplace_back(k, std::min(layers, k + s.slabLayers));
    return plan;
  }
  // A slab, halo included, holds about a quarter of the budget while it is
  // built; its own layers are at least half the halo, so that the halo
  // does not more than quintuple the work.
  const double slabTriangles = std::clamp(0.25 * budget / kSlabBuildBytes, 1.0e5, 8.0e6);
  auto layerCount = [&](long k) { return k >= 0 && k < layers ? static_cast<double>(counts[static_cast<std::size_t>(k)]) : 0.0; };
  long first = 0;
  double block = 0;
  for (long k = 0; k < layers; ++k) {
    // The triangles of the block from first - halo to k + halo.
    block = 0;
    for (long j = first - plan.halo; j <= k + plan.halo; ++j)
      block += layerCount(j);
    if (2 * (k + 1 - first) >= plan.halo && block >= slabTriangles) {
      plan.slabs.emplace_back(first, k + 1);
      first = k + 1;
    }
  }
  if (first < layers) {
    // A short last slab joins the one before.
    if (!plan.slabs.empty() && 2 * (layers - first) < plan.halo)
      plan.slabs.back().second = layers;
    else
      plan.slabs.emplace_back(first, layers);
  }
  return plan;
}

// The corner ids of a surface of triangles, three per triangle.
std::vector<vtkIdType> CornersOf(vtkPolyData* mesh)
{
  std::vector<vtkIdType> corners;
  vtkCellArray* polys = mesh->GetPolys();
  if (polys == nullptr)
    return corners;
  corners.reserve(static_cast<std::size_t>(3 * polys->GetNumberOfCells()));
  const vtkIdType* ids = nullptr;
  vtkIdType n = 0;
  for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c) {
    polys->GetCellAtId(c, n, ids);
    if (n == 3)
      corners.insert(corners.end(), ids, ids + 3);
  }
  return corners;
}

// A surface of float points and 64-bit triangles from plain arrays, which it takes.
vtkSmartPointer<vtkPolyData> SurfaceFrom(std::vector<float>& points, std::vector<vtkTypeInt64>& corners)
{
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
  coordinates->SetNumberOfComponents(3);
  coordinates->SetNumberOfTuples(static_cast<vtkIdType>(points.size() / 3));
  std::copy(points.begin(), points.end(), coordinates->GetPointer(0));
  std::vector<float>().swap(points);
  auto pointSet = vtkSmartPointer<vtkPoints>::New();
  pointSet->SetData(coordinates);
  const auto triangles = static_cast<vtkIdType>(corners.size() / 3);
  auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
  connectivity->SetNumberOfValues(3 * triangles);
  std::copy(corners.begin(), corners.end(), connectivity->GetPointer(0));
  std::vector<vtkTypeInt64>().swap(corners);
  auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
  offsets->SetNumberOfValues(triangles + 1);
  for (vtkIdType t = 0; t <= triangles; ++t)
    offsets->SetValue(t, 3 * t);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  polys->SetData(offsets, connectivity);
  surface->SetPoints(pointSet);
  surface->SetPolys(polys);
  return surface;
}

// Throws when the system has less memory left than `bytes` and a reserve.
void NeedMemory(double bytes)
{
  const std::uint64_t available = AvailableMemoryBytes();
  if (available != 0 && static_cast<double>(available) < bytes + static_cast<double>(kMemoryReserve))
    throw std::runtime_error("not enough memory to mesh the label (" + std::to_string(available >> 20) +
                             " MB available)");
}

// Decimates a slab's share of the surface by about `reduction`: its points
// are gathered in boxes of the grid, as many voxels wide as keep the share,
// each box's points becoming the one nearest their mean, and the triangles that no
// longer have three points are dropped. The points on the seams (`seam`
// at or above 0) stay as they are, each on its own, so that the shares still
// meet there. Linear in the share, where a decimation that weighs each
// collapse takes minutes on the surface of a large label.
void ClusterShare(std::vector<float>& points, std::vector<vtkTypeInt64>& corners, std::vector<vtkTypeInt64>& seam,
                  const SurfaceGrid& g, double reduction)
{
  // A box b voxels wide takes about b squared of the surface's triangles into one point pair.
  const double width = std::sqrt(1.0 / std::max(1e-3, 1.0 - reduction));
  const std::size_t n = seam.size();
  std::vector<vtkTypeInt64> cluster(n, -1);
  std::unordered_map<std::uint64_t, vtkTypeInt64> boxes;
  boxes.reserve(n / 2);
  std::vector<double> sums;
  std::vector<std::uint32_t> members;
  std::vector<vtkTypeInt64> codes;
  for (std::size_t p = 0; p < n; ++p) {
    const float* x = &points[3 * p];
    vtkTypeInt64 id = -1;
    if (seam[p] < 0) {
      std::uint64_t key = 0;
      for (int d = 0; d < 3; ++d) {
        const double u = (static_cast<double>(x[d]) - g.origin[d]) / g.spacing[d] / width + 4.0;
        key = (key << 21) | (static_cast<std::uint64_t>(std::max(0.0, std::floor(u))) & 0x1fffff);
      }
      const auto found = boxes.find(key);
      if (found != boxes.end())
        id = found->second;
      else
        boxes.emplace(key, id = static_cast<vtkTypeInt64>(codes.size()));
    }
    if (id < 0 || id == static_cast<vtkTypeInt64>(codes.size())) {
      id = static_cast<vtkTypeInt64>(codes.size());
      codes.push_back(seam[p]);
      sums.insert(sums.end(), {0.0, 0.0, 0.0});
      members.push_back(0);
    }
    cluster[p] = id;
    for (int d = 0; d < 3; ++d)
      sums[static_cast<std::size_t>(3 * id + d)] += static_cast<double>(x[d]);
    ++members[static_cast<std::size_t>(id)];
  }
  std::unordered_map<std::uint64_t, vtkTypeInt64>().swap(boxes);
  // Each box's point is the one of its points nearest their mean: the
  // surface's points are all apart, and so stay the box's.
  std::vector<double> nearest(codes.size(), std::numeric_limits<double>::max());
  std::vector<std::size_t> chosen(codes.size(), 0);
  for (std::size_t p = 0; p < n; ++p) {
    const auto c = static_cast<std::size_t>(cluster[p]);
    double distance = 0;
    for (int d = 0; d < 3; ++d) {
      const double offset = static_cast<double>(points[3 * p + static_cast<std::size_t>(d)]) -
                            sums[3 * c + static_cast<std::size_t>(d)] / members[c];
      distance += offset * offset;
    }
    if (distance < nearest[c]) {
      nearest[c] = distance;
      chosen[c] = p;
    }
  }
  std::vector<float> kept(3 * codes.size());
  for (std::size_t c = 0; c < codes.size(); ++c)
    for (int d = 0; d < 3; ++d)
      kept[3 * c + static_cast<std::size_t>(d)] = points[3 * chosen[c] + static_cast<std::size_t>(d)];
  points.swap(kept);
  std::size_t triangles = 0;
  for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
    const vtkTypeInt64 a = cluster[static_cast<std::size_t>(corners[t])], b = cluster[static_cast<std::size_t>(corners[t + 1])],
                       c = cluster[static_cast<std::size_t>(corners[t + 2])];
    if (a == b || b == c || a == c)
      continue;
    corners[triangles++] = a;
    corners[triangles++] = b;
    corners[triangles++] = c;
  }
  corners.resize(triangles);
  seam.swap(codes);
}

// Points at the same place become the first of them, triangles left with
// fewer than three points go, and the points are numbered again in the order
// the triangles first use them: what the clean of the finishing step would
// do, without its copies of the surface, so that the clean then has nothing
// to do. (The pinning and the smoothing may lay two points of a flat rim onto
// one place.)
void MergeCoincidentPoints(std::vector<float>& points, std::vector<vtkTypeInt64>& corners)
{
  const std::size_t n = points.size() / 3;
  std::vector<std::uint32_t> order(n);
  for (std::size_t p = 0; p < n; ++p)
    order[p] = static_cast<std::uint32_t>(p);
  auto at = [&](std::uint32_t p) { return &points[3 * static_cast<std::size_t>(p)]; };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const float *x = at(a), *y = at(b);
    return std::lexicographical_compare(x, x + 3, y, y + 3);
  });
  std::vector<vtkTypeInt64> same(n);
  bool merged = false;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t p = order[k];
    if (k > 0 && std::equal(at(p), at(p) + 3, at(order[k - 1]))) {
      same[p] = same[order[k - 1]];
      merged = true;
    } else {
      same[p] = p;
    }
  }
  std::vector<std::uint32_t>().swap(order);
  if (!merged)
    return;
  std::vector<vtkTypeInt64> renumbered(n, -1);
  std::vector<float> kept;
  kept.reserve(points.size());
  std::size_t triangles = 0;
  for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
    const vtkTypeInt64 a = same[static_cast<std::size_t>(corners[t])], b = same[static_cast<std::size_t>(corners[t + 1])],
                       c = same[static_cast<std::size_t>(corners[t + 2])];
    if (a == b || b == c || a == c)
      continue;
    for (const vtkTypeInt64 p : {a, b, c}) {
      vtkTypeInt64& id = renumbered[static_cast<std::size_t>(p)];
      if (id < 0) {
        id = static_cast<vtkTypeInt64>(kept.size() / 3);
        kept.insert(kept.end(), at(static_cast<std::uint32_t>(p)), at(static_cast<std::uint32_t>(p)) + 3);
      }
      corners[triangles++] = id;
    }
  }
  corners.resize(triangles);
  points.swap(kept);
}

// P1 to P7 slab by slab. Each slab is extracted and smoothed with the halo
// layers on either side, so that the triangles of its own layers come out
// as those of the whole surface: the same triangles, in the same order,
// their points in the order they are first used, and placed to far below a
// voxel's thousandth. A point on the plane between two slabs is taken from
// the slab below. With a reduction, each slab's share is decimated keeping
// the points on those planes, where the shares meet, and the surface stays
// closed across them.
vtkSmartPointer<vtkPolyData> SlabSurface(const SurfaceGrid& g, unsigned char label, SurfaceKind kind,
                                         const LabelSurfaceSettings& s, const ImageBox& box, const SlabPlan& plan,
                                         const std::vector<std::int64_t>& counts, SurfaceFilters* filters,
                                         unsigned threads, const std::function<void(const char*)>& tell)
{
  const long nx = g.dims[0], ny = g.dims[1], layers = g.Layers();
  const long keyRow = 2 * nx + 1;
  const std::size_t keys = static_cast<std::size_t>(keyRow * (2 * ny + 1));
  std::vector<vtkTypeInt64> below(keys, -1), above;  // global ids of the points on a seam, by position
  std::vector<float> points;
  std::vector<vtkTypeInt64> corners;
  double expected = 0;
  for (const std::int64_t c : counts)
    expected += static_cast<double>(c);
  expected *= 1.0 - plan.reduction;
  corners.reserve(static_cast<std::size_t>(3.05 * expected));
  points.reserve(static_cast<std::size_t>(1.6 * expected));
  auto half = [](double x, double o, double step) { return std::lround(2.0 * (x - o) / step); };
  const auto count = plan.slabs.size();
  for (std::size_t n = 0; n < count; ++n) {
    const long k0 = plan.slabs[n].first, k1 = plan.slabs[n].second;
    const std::string what = "Meshing the label (part " + std::to_string(n + 1) + " of " + std::to_string(count) + ")...";
    tell(what.c_str());
    const long e0 = std::max(0L, k0 - plan.halo), e1 = std::min(layers, k1 + plan.halo);
    double slabTriangles = 0;
    for (long k = e0; k < e1; ++k)
      slabTriangles += static_cast<double>(counts[static_cast<std::size_t>(k)]);
    NeedMemory(slabTriangles * kSlabBuildBytes);
    vtkSmartPointer<vtkPolyData> mesh;
    {
      std::vector<unsigned char> block(static_cast<std::size_t>((e1 + 1 - e0) * nx * ny));
      CopyPlanes(g, e0, e1 + 1, block.data());
      const long dims[3] = {nx, ny, e1 + 1 - e0};
      const double origin[3] = {g.origin[0], g.origin[1], g.origin[2] + static_cast<double>(e0) * g.spacing[2]};
      mesh = DiscreteLabelSurface(block.data(), dims, origin, g.spacing, label, threads);
    }
    if (!mesh)
      throw std::runtime_error("the label's surface is too large to mesh");
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    if (pointCount == 0)
      continue;
    // Per point, before the smoothing moves it: its height in half layers,
    // and on a seam its place there (twice the key, plus one on the upper seam).
    std::vector<std::int32_t> height(static_cast<std::size_t>(pointCount));
    std::vector<vtkTypeInt64> seam(static_cast<std::size_t>(pointCount), -1);
    for (vtkIdType p = 0; p < pointCount; ++p) {
      double x[3];
      mesh->GetPoint(p, x);
      const long h = half(x[2], g.origin[2], g.spacing[2]);
      height[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(h);
      const bool lower = n > 0 && h == 2 * k0, upper = n + 1 < count && h == 2 * k1;
      if (lower || upper)
        seam[static_cast<std::size_t>(p)] =
            2 * (half(x[1], g.origin[1], g.spacing[1]) * keyRow + half(x[0], g.origin[0], g.spacing[0])) +
            (upper ? 1 : 0);
    }
    mesh = SmoothSurface(mesh, kind, s, box, filters, threads, [](const char*) {});
    // The slab's own share: the triangles of its layers.
    std::vector<vtkIdType> all = CornersOf(mesh);
    std::vector<float> ownPoints;
    std::vector<vtkTypeInt64> ownCorners, ownSeam;
    {
      std::vector<vtkTypeInt64> local(static_cast<std::size_t>(pointCount), -1);
      vtkDataArray* moved = mesh->GetPoints()->GetData();
      for (std::size_t t = 0; t + 2 < all.size(); t += 3) {
        const long sum = static_cast<long>(height[static_cast<std::size_t>(all[t])]) +
                         height[static_cast<std::size_t>(all[t + 1])] + height[static_cast<std::size_t>(all[t + 2])];
        const long layer = sum / 6;
        if (layer < k0 || layer >= k1)
          continue;
        for (int c = 0; c < 3; ++c) {
          const auto p = static_cast<std::size_t>(all[t + static_cast<std::size_t>(c)]);
          if (local[p] < 0) {
            local[p] = static_cast<vtkTypeInt64>(ownSeam.size());
            for (int d = 0; d < 3; ++d)
              ownPoints.push_back(static_cast<float>(moved->GetComponent(static_cast<vtkIdType>(p), d)));
            ownSeam.push_back(seam[p]);
          }
          ownCorners.push_back(local[p]);
        }
      }
    }
    std::vector<vtkIdType>().swap(all);
    mesh = nullptr;
    if (plan.reduction > 0 && !ownCorners.empty()) {
      const double target = (1.0 - plan.reduction) * static_cast<double>(ownCorners.size() / 3);
      ClusterShare(ownPoints, ownCorners, ownSeam, g, plan.reduction);
      // Thin parts (rods a few voxels across) keep more triangles than the
      // boxes' width promises: the share is gathered again in boxes as much
      // wider as it kept too many, until it keeps about what was planned
      // (the surface's memory counts on it).
      double area = 1.0 / (1.0 - plan.reduction);  // of a box, in voxel faces
      for (int again = 0; again < 4; ++again) {
        const double kept = static_cast<double>(ownCorners.size() / 3);
        if (kept <= 1.1 * target || target <= 0)
          break;
        area *= kept / target;
        ClusterShare(ownPoints, ownCorners, ownSeam, g, 1.0 - 1.0 / area);
      }
    }
    // Joined to what the slabs below made, the points numbered as first used.
    above.assign(keys, -1);
    std::vector<vtkTypeInt64> global(ownSeam.size(), -1);
    for (const vtkTypeInt64 corner : ownCorners) {
      const auto p = static_cast<std::size_t>(corner);
      if (global[p] < 0) {
        const vtkTypeInt64 code = ownSeam[p];
        if (code >= 0 && code % 2 == 0 && below[static_cast<std::size_t>(code / 2)] >= 0) {
          global[p] = below[static_cast<std::size_t>(code / 2)];
        } else {
          global[p] = static_cast<vtkTypeInt64>(points.size() / 3);
          points.insert(points.end(), ownPoints.begin() + static_cast<std::ptrdiff_t>(3 * p),
                        ownPoints.begin() + static_cast<std::ptrdiff_t>(3 * p + 3));
          if (code >= 0 && code % 2 == 1)
            above[static_cast<std::size_t>(code / 2)] = global[p];
        }
      }
      corners.push_back(global[p]);
    }
    below.swap(above);
  }
  MergeCoincidentPoints(points, corners);
  auto surface = SurfaceFrom(points, corners);
  auto labels = vtkSmartPointer<vtkFloatArray>::New();
  labels->SetNumberOfValues(surface->GetNumberOfCells());
  std::fill(labels->GetPointer(0), labels->GetPointer(0) + surface->GetNumberOfCells(), static_cast<float>(label));
  surface->GetCellData()->SetScalars(labels);
  return surface;
}

// P8 to P11: colour, clean and normals. With `ownCells` the caller gives up
// the mesh's cells, which the finished surface may then take rewritten
// rather than copied. A surface `clustered` (decimated by gathering its
// points) may fold onto itself here and there: its normals split at the
// folds and its pieces join across the rest, rather than the toolkit's
// filter taking the whole surface (and three times its memory) for them.
vtkSmartPointer<vtkPolyData> FinishSurface(vtkSmartPointer<vtkPolyData> mesh, SurfaceKind kind,
                                           const LabelSurfaceSettings& s, const std::array<unsigned char, 3>& colour,
                                           vtkLookupTable* labelColours, MaskType* labels, const ImageBox& box,
                                           bool decimating, unsigned threads,
                                           const std::function<void(const char*)>& tell, bool ownCells = false,
                                           bool clustered = false)
{
  // P8: colour.
  tell("Colouring the surface...");
  const vtkIdType n = mesh->GetNumberOfPoints();
  // The merged surface's closed pieces, when its triangles agree: they are
  // then turned and given their normals without the toolkit's filter, which
  // takes about three times the surface's own memory.
  std::vector<std::int32_t> pieces;
  if (kind == SurfaceKind::Merged)
    pieces = ClosedPieces(mesh, threads, clustered);
  if (kind == SurfaceKind::Merged && s.maskColour && labels != nullptr) {
    ColourByLabelProbe(mesh, labels, s, labelColours, !pieces.empty());
  } else {
    auto colours = NewColours(n);
    for (vtkIdType i = 0; i < n; ++i)
      colours->SetTypedTuple(i, colour.data());
    mesh->GetPointData()->SetScalars(colours);
  }

  // P9, P10: clean again and take the final point normals. The label's
  // surface comes out of the marching cubes facing out of the label on every
  // piece, the walls of a closed cavity facing into the cavity; orienting each
  // piece on its own would turn a cavity's wall to face out of the cavity and
  // count its volume as the label's. The merged surface bounds the space
  // around the labels, so its pieces are each turned to face out of their
  // labels.
  tell("Finishing the surface...");
  if (!CleanLeavesUnchanged(mesh)) {
    mesh = Clean(mesh);
    ownCells = true;  // the clean's own
    if (!pieces.empty())
      pieces = ClosedPieces(mesh, threads, clustered);
  }
  if (kind == SurfaceKind::Merged && !pieces.empty()) {
    const vtkSmartPointer<vtkPolyData> finished = OutwardTriangleNormals(mesh, pieces, ownCells, threads);
    std::vector<std::int32_t>().swap(pieces);
    if (finished)
      return finished;
  }
  if (kind == SurfaceKind::Label && !decimating) {
    if (vtkSmartPointer<vtkPolyData> finished = UnsplitTriangleNormals(mesh)) {
      if (s.addBoundary)
        SetBorderNormals(finished, box);
      return finished;
    }
  }
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  if (kind == SurfaceKind::AllLabels)
    if (vtkSmartPointer<vtkPolyData> finished =
            SplitTriangleNormals(mesh, normals->GetFeatureAngle(), threads, ownCells, clustered))
      return finished;
  normals->SetInputData(mesh);
  // A label's surface keeps the extraction's orientation through the
  // smoothing; the decimation may turn a triangle over.
  normals->SetConsistency(kind != SurfaceKind::Label || decimating);
  normals->SetAutoOrientNormals(kind == SurfaceKind::Merged);
  normals->ComputePointNormalsOn();
  normals->ComputeCellNormalsOff();
  normals->NonManifoldTraversalOn();
  if (kind == SurfaceKind::AllLabels) {
    normals->SplittingOn();
  } else {
    normals->SplittingOff();
    normals->SetFeatureAngle(180);
  }
  UpdateWatched(normals);
  mesh = normals->GetOutput();

  // P11: vertices on the image border get the border's normals.
  if (kind == SurfaceKind::Label && s.addBoundary)
    SetBorderNormals(mesh, box);
  return mesh;
}

// Whether the budget decides how the surface of `label` is built: the
// one-label and the all-label kinds take slabs of a label's voxels, the
// merged kind of the background around all labels.
bool BudgetDecides(SurfaceKind kind, int label, const LabelSurfaceSettings& s)
{
  if (s.memoryBudget == 0 && s.slabLayers <= 0)
    return false;
  return kind == SurfaceKind::Merged ? label == 0 : label >= 1 && label <= 255;
}

// The box of every voxel that holds a label (1 to 255), empty without one.
itk::ImageRegion<3> LabelledBox(const MaskType* mask)
{
  const auto boxes = LabelBoxes(mask);
  itk::ImageRegion<3> all;
  all.SetSize({{0, 0, 0}});
  for (int v = 1; v < 256; ++v) {
    const auto& box = boxes[static_cast<std::size_t>(v)];
    if (box.GetNumberOfPixels() == 0)
      continue;
    if (all.GetNumberOfPixels() == 0) {
      all = box;
      continue;
    }
    itk::Index<3> low;
    itk::Size<3> size;
    for (unsigned d = 0; d < 3; ++d) {
      low[d] = std::min(all.GetIndex(d), box.GetIndex(d));
      const long high = std::max(all.GetIndex(d) + static_cast<long>(all.GetSize(d)),
                                 box.GetIndex(d) + static_cast<long>(box.GetSize(d)));
      size[d] = static_cast<itk::SizeValueType>(high - low[d]);
    }
    all.SetIndex(low);
    all.SetSize(size);
  }
  return all;
}

// How a surface is built within the memory budget: the grid it is extracted
// on, the triangles each layer of cubes makes there, and the slabs (none for
// a build of the whole).
struct SurfacePlan {
  bool empty = false;  // no voxel can carry the surface
  SurfaceGrid grid;
  std::vector<std::int64_t> counts;
  double triangles = 0;
  SlabPlan slabs;
};

// For a surface the budget decides (BudgetDecides). With `labelBox` the
// label's voxels are known to lie in it.
SurfacePlan PlanSurface(const MaskType* meshed, int label, SurfaceKind kind, const LabelSurfaceSettings& s,
                        const itk::ImageRegion<3>* labelBox, unsigned threads)
{
  SurfacePlan plan;
  // The background's surface lies around the labelled voxels: the cubes
  // further out are all background.
  const itk::ImageRegion<3> region = kind == SurfaceKind::Merged ? AroundBox(meshed, LabelledBox(meshed))
                                     : labelBox != nullptr       ? AroundBox(meshed, *labelBox)
                                                                 : LabelRegion(meshed, label);
  if (region.GetNumberOfPixels() == 0) {
    plan.empty = true;
    return plan;
  }
  plan.grid = GridOf(meshed, region, s.addBoundary);
  plan.counts = TrianglesPerLayer(plan.grid, static_cast<unsigned char>(label), threads);
  for (const std::int64_t c : plan.counts)
    plan.triangles += static_cast<double>(c);
  plan.slabs = PlanSlabs(plan.counts, s, kind);
  return plan;
}

// The pipeline itself. `colour` is the one colour of a surface that is not
// coloured by the label probe; `labelColours` is read by the probe only.
// With `labelBox` the label's voxels are known to lie in it; with `plan` the
// budget's plan for the surface is made already. `threads` 0 takes the
// cores the process may use.
vtkSmartPointer<vtkPolyData> BuildSurface(MeshProcessing& processing, MaskType* meshed, int label, SurfaceKind kind,
                                          const LabelSurfaceSettings& s, const std::array<unsigned char, 3>& colour,
                                          vtkLookupTable* labelColours, SurfaceFilters* filters, MaskType* labels,
                                          const itk::ImageRegion<3>* labelBox, const SurfaceProgress& progress = {},
                                          unsigned threads = 0, const SurfacePlan* plan = nullptr)
{
  const int smoothingSteps = s.keepBoundary ? std::max(s.iterations, 0) : (s.iterations > 0 ? 1 : 0);
  const bool decimating = s.decimate > 0.0f && s.decimate < 1.0f;
  int steps = 3 + (kind == SurfaceKind::Merged ? 1 : 0) + smoothingSteps + (decimating ? 1 : 0);
  int step = 0;
  auto tell = [&](const char* what) {
    if (progress)
      progress(step++, steps, what);
  };
  // P1: the raw surface.
  tell("Meshing the label...");
  if (threads == 0)
    threads = measurethreads::ThreadsFor(64);
  if (meshed == nullptr)
    return vtkSmartPointer<vtkPolyData>::New();
  const ImageBox box = BoxOf(meshed);

  // A surface that would take more than the memory budget whole is built in
  // slabs (decimated as they go when even the surface would not fit). Its
  // extraction is clean and consistently turned already, as the whole
  // build's clean and first normals leave it.
  if (BudgetDecides(kind, label, s)) {
    SurfacePlan own;
    if (plan == nullptr) {
      own = PlanSurface(meshed, label, kind, s, labelBox, threads);
      plan = &own;
    }
    if (plan->empty)
      return vtkSmartPointer<vtkPolyData>::New();
    if (!plan->slabs.slabs.empty()) {
      steps = step + static_cast<int>(plan->slabs.slabs.size()) + 2;
      vtkSmartPointer<vtkPolyData> mesh = SlabSurface(plan->grid, static_cast<unsigned char>(label), kind, s, box,
                                                      plan->slabs, plan->counts, filters, threads, tell);
      if (mesh->GetNumberOfPoints() == 0)
        return mesh;
      NeedMemory(static_cast<double>(mesh->GetNumberOfCells()) * (FinishedBytes(kind) - kKeptBytes + 20.0));
      // The slabs' surface is this build's alone: the finishing may take its cells.
      return FinishSurface(std::move(mesh), kind, s, colour, labelColours, labels, box, false, threads, tell, true,
                           plan->slabs.reduction > 0);
    }
    NeedMemory(plan->triangles * WholeBuildBytes(kind));
  }

  vtkSmartPointer<vtkPolyData> mesh = vtkSmartPointer<vtkPolyData>::New();
  // The last step takes the surface's normals: the extraction's would only
  // be carried through the smoothing.
  const bool withNormals = std::exchange(processing.extractionNormals, false);
  const unsigned extractionThreads = std::exchange(processing.extractionThreads, threads);
  if (labelBox != nullptr)
    processing.Mesh(meshed, mesh, label, s.addBoundary, *labelBox);
  else
    processing.Mesh(meshed, mesh, label, s.addBoundary);
  processing.extractionNormals = withNormals;
  processing.extractionThreads = extractionThreads;
  if (mesh->GetNumberOfPoints() == 0)
    return mesh;

  // P2, P3: clean and orient the cells consistently. The extraction gives
  // every triangle of a label's surface facing out of the label already, with
  // no point twice; only the union of the merged kind is turned piece by piece.
  if (kind == SurfaceKind::Merged) {
    tell("Orienting the surface...");
    mesh = Clean(mesh);
    auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
    normals->SetInputData(mesh);
    normals->ConsistencyOn();
    normals->SplittingOff();
    normals->AutoOrientNormalsOff();
    normals->ComputeCellNormalsOn();
    normals->ComputePointNormalsOn();
    normals->NonManifoldTraversalOn();
    normals->SetFeatureAngle(180);
    UpdateWatched(normals);
    mesh = normals->GetOutput();
  }

  // P4 to P6: smoothing, with border vertices held on the faces of the image box.
  mesh = SmoothSurface(mesh, kind, s, box, filters, threads, tell);

  // P7: decimation. A target of 0 removes no triangle, so the pass is left out.
  if (decimating) {
    tell("Decimating the surface...");
    auto decimation = vtkSmartPointer<vtkQuadricDecimation>::New();
    decimation->SetInputData(mesh);
    decimation->SetTargetReduction(s.decimate);
    decimation->VolumePreservationOn();
    UpdateWatched(decimation);
    if (filters != nullptr)
      filters->decimation = decimation;
    mesh = decimation->GetOutput();
  }

  return FinishSurface(mesh, kind, s, colour, labelColours, labels, box, decimating, threads, tell);
}

}  // namespace

namespace {

// The filters a build used, handed on to the caller's `filters` (when not
// null) where the build set them.
void HandOn(const SurfaceFilters& used, SurfaceFilters* filters)
{
  if (filters == nullptr)
    return;
  if (used.smoothing)
    filters->smoothing = used.smoothing;
  if (used.decimation)
    filters->decimation = used.decimation;
}

// Calls work(i) for i = 0 to count - 1 on at most as many threads as the
// process may run on cores (a worker more than that only takes the window's
// share while it waits); the first exception a call throws is thrown again here
// once every thread has stopped. With `waiting`, the calling thread does none
// of the work but calls waiting(done), with the number of calls finished, as
// each one ends and every few hundredths of a second between: it can show
// progress, and the window, which yields once a tenth of a second has passed
// since it last did, is not held much past that.
constexpr auto kWaitingCallEvery = std::chrono::milliseconds(30);

template <typename Work>
void OnWorkerThreads(std::size_t count, Work work, const std::function<void(std::size_t done)>& waiting = {})
{
  const std::size_t threads = std::min<std::size_t>(count, measurethreads::ThreadsFor(~0u));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex lock;
  std::condition_variable changed;
  std::size_t done = 0, running = 0;
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!failure)
          failure = std::current_exception();
        next = count;
      }
      {
        const std::lock_guard<std::mutex> hold(lock);
        ++done;
      }
      changed.notify_one();
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      --running;
    }
    changed.notify_one();
  };
  std::vector<std::thread> pool;
  const JoinAllOnExit joinAll{pool};
  const std::size_t helpers = waiting ? threads : (threads > 0 ? threads - 1 : 0);
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    // Held, so that a worker cannot count itself out before it is counted in.
    const std::lock_guard<std::mutex> hold(lock);
    pool.emplace_back();
    if (!StartThread(run, &pool.back())) {
      pool.pop_back();
      break;  // fewer threads: those started and this one do the work
    }
    ++running;
  }
  if (!waiting || pool.empty()) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      ++running;
    }
    run();
  } else {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      // The last call, once every worker has stopped, tells the final count.
      const bool over = running == 0;
      const std::size_t finished = done;
      hold.unlock();
      waiting(finished);
      hold.lock();
      if (over)
        break;
      changed.wait_for(hold, kWaitingCallEvery);
    }
  }
  for (auto& thread : pool)
    thread.join();
  if (failure)
    std::rethrow_exception(failure);
}

}  // namespace

vtkSmartPointer<vtkPolyData> BuildLabelSurface(MeshProcessing& processing, MaskType* meshed, int label,
                                               SurfaceKind kind, const LabelSurfaceSettings& s,
                                               vtkLookupTable* labelColours, SurfaceFilters* filters,
                                               MaskType* labels, const SurfaceProgress& progress,
                                               const std::function<bool()>& keepGoing)
{
  const auto colour = s.maskColour ? LabelSurfaceColour(labelColours, label) : kDefaultMeshColour;
  if (!progress && !keepGoing)
    return BuildSurface(processing, meshed, label, kind, s, colour, labelColours, filters, labels, nullptr);
  // One step of a large label takes many seconds: the pipeline runs on a
  // worker, and this thread tells each step it reached and asks whether to go
  // on every few hundredths of a second meanwhile. The worker stops at its next step
  // once told to; the filters it used are handed on only when it finished.
  struct Told {
    int step, steps;
    std::string what;  // kept: a step's text may be made for it
  };
  struct GivenUp {};
  std::mutex lock;
  std::vector<Told> told;
  std::size_t shown = 0;
  std::atomic<bool> givenUp{false};
  auto tell = [&](int step, int steps, const char* what) {
    if (givenUp)
      throw GivenUp{};
    const std::lock_guard<std::mutex> hold(lock);
    told.push_back(Told{step, steps, what != nullptr ? std::string(what) : std::string()});
  };
  auto waiting = [&](std::size_t) {
    std::vector<Told> pending;
    {
      const std::lock_guard<std::mutex> hold(lock);
      pending.assign(told.begin() + static_cast<std::ptrdiff_t>(shown), told.end());
      shown = told.size();
    }
    for (const Told& t : pending)
      if (progress)
        progress(t.step, t.steps, t.what.c_str());
    if (keepGoing && !givenUp && !keepGoing())
      givenUp = true;
  };
  SurfaceFilters used;
  vtkSmartPointer<vtkPolyData> surface;
  // The output pane belongs to the window's thread; the worker writes nowhere.
  const auto pane = std::exchange(processing.outputPane, nullptr);
  try {
    OnWorkerThreads(1, [&](std::size_t) {
      // The toolkit filters stop part way once the build is given up.
      const filterabort::Scope scope([&](double) { return !givenUp; });
      surface = BuildSurface(processing, meshed, label, kind, s, colour, labelColours, filters ? &used : nullptr,
                             labels, nullptr, tell);
    }, waiting);
  } catch (const GivenUp&) {
  } catch (const itk::ProcessAborted&) {
    if (!givenUp) {
      processing.outputPane = pane;
      throw;
    }
  } catch (...) {
    processing.outputPane = pane;
    throw;
  }
  processing.outputPane = pane;
  if (givenUp)
    return nullptr;
  HandOn(used, filters);
  return surface;
}

std::vector<LabelSurface> BuildAllLabelSurfaces(MaskType* mask, const LabelSurfaceSettings& s,
                                                vtkLookupTable* labelColours, SurfaceFilters* filters,
                                                const SurfaceProgress& progress, const std::function<bool()>& keepGoing)
{
  std::vector<LabelSurface> surfaces;
  if (mask == nullptr)
    return surfaces;
  const bool asking = progress || keepGoing;
  std::atomic<bool> givenUp{false};
  auto ask = [&] {
    if (keepGoing && !givenUp && !keepGoing())
      givenUp = true;
  };
  // The pass for the boxes reads the whole mask: with a caller that waits,
  // it too runs on a worker while the caller is asked on.
  std::array<itk::ImageRegion<3>, 256> boxes;
  if (asking) {
    OnWorkerThreads(1, [&](std::size_t) { boxes = LabelBoxes(mask); }, [&](std::size_t) { ask(); });
    if (givenUp)
      return {};
  } else {
    boxes = LabelBoxes(mask);
  }
  // The colours are read here, so that no worker touches the table.
  std::vector<std::array<unsigned char, 3>> colours;
  for (int label = 1; label < 256; ++label)
    if (boxes[static_cast<std::size_t>(label)].GetNumberOfPixels() > 0) {
      surfaces.push_back(LabelSurface{label, nullptr});
      colours.push_back(s.maskColour ? LabelSurfaceColour(labelColours, label) : kDefaultMeshColour);
    }
  const std::size_t count = surfaces.size();
  auto boxOf = [&](std::size_t i) { return &boxes[static_cast<std::size_t>(surfaces[i].label)]; };
  // The biggest boxes first, so that no long label is left for the end.
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return boxOf(a)->GetNumberOfPixels() > boxOf(b)->GetNumberOfPixels(); });

  // Within a memory budget every label's triangles are counted first: each
  // label then gets the share of the budget and of the cores that its
  // triangles take of all, so that the labels built at once hold no more
  // than the budget together, and a label that takes most of them (the bone
  // of a scan) is built in slabs on most of the cores.
  const bool budgeted = BudgetDecides(SurfaceKind::AllLabels, 1, s);
  std::vector<SurfacePlan> plans(budgeted ? count : 0);
  std::vector<unsigned> threads(count, 1);
  std::vector<int> parts(count, 0);
  if (budgeted) {
    const unsigned cores = std::max(1u, measurethreads::ThreadsFor(64));
    const unsigned each = std::max<unsigned>(1, cores / static_cast<unsigned>(std::max<std::size_t>(1, count)));
    auto plan = [&](std::size_t k) {
      if (givenUp)
        return;
      const std::size_t i = order[k];
      plans[i] = PlanSurface(mask, surfaces[i].label, SurfaceKind::AllLabels, s, boxOf(i), each);
    };
    if (asking)
      OnWorkerThreads(count, plan, [&](std::size_t) { ask(); });
    else
      OnWorkerThreads(count, plan);
    if (givenUp)
      return {};
    double total = 0;
    for (const SurfacePlan& p : plans)
      total += p.triangles;
    for (std::size_t i = 0; i < count && total > 0; ++i) {
      const double share = plans[i].triangles / total;
      LabelSurfaceSettings own = s;
      if (s.memoryBudget > 0)
        own.memoryBudget = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(s.memoryBudget) * share));
      plans[i].slabs = PlanSlabs(plans[i].counts, own, SurfaceKind::AllLabels);
      parts[i] = static_cast<int>(plans[i].slabs.slabs.size());
      threads[i] = static_cast<unsigned>(std::clamp<long>(std::lround(cores * share), 1, cores));
    }
  }
  // The filters that one label after the other would have left behind: those
  // of the highest label that set them. Lower labels' filters are let go at
  // once, so they do not hold their meshes.
  SurfaceFilters last;
  std::size_t lastSmoothing = 0, lastDecimation = 0;
  std::mutex lastLock;
  // Told by the labels' pipelines: each part a label built in slabs starts
  // and each label's end, in the order they come. A label in slabs counts its
  // parts in the progress, the others one step each.
  struct GivenUp {};
  struct Told {
    std::size_t label;
    int step;  // the pipeline's step; below 0 for the label's end
  };
  std::mutex toldLock;
  std::vector<Told> told;
  std::size_t shown = 0;
  std::vector<int> reached(count, 0);
  std::vector<char> ended(count, 0);
  int steps = static_cast<int>(count);
  for (const int p : parts)
    steps += p;
  // Tells `progress` the state after the events so far; `latest` the label
  // whose part was told last, or count.
  auto report = [&](std::size_t latest) {
    int done = 0, step = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (ended[i]) {
        ++done;
        step += 1 + parts[i];
      } else if (parts[i] > 0) {
        step += std::clamp(reached[i] - 1, 0, parts[i]);
      }
    }
    std::string text = std::to_string(done) + " of " + std::to_string(count) + " labels meshed";
    if (latest < count && !ended[latest] && parts[latest] > 0 && reached[latest] >= 1)
      text += "; label " + std::to_string(surfaces[latest].label) + ": part " +
              std::to_string(std::min(parts[latest], reached[latest])) + " of " + std::to_string(parts[latest]);
    if (progress)
      progress(step, steps, text.c_str());
  };
  std::function<void(std::size_t)> waiting;
  if (asking)
    waiting = [&](std::size_t) {
      std::vector<Told> pending;
      {
        const std::lock_guard<std::mutex> hold(toldLock);
        pending.assign(told.begin() + static_cast<std::ptrdiff_t>(shown), told.end());
        shown = told.size();
      }
      for (const Told& t : pending) {
        if (t.step < 0)
          ended[t.label] = 1;
        else
          reached[t.label] = t.step;
        report(t.label);
      }
      if (pending.empty())
        report(count);
      ask();
    };
  // Each label runs its own pipeline: the filters share no object and the
  // mask is only read.
  try {
    OnWorkerThreads(order.size(), [&](std::size_t k) {
      if (givenUp)
        return;
      const std::size_t i = order[k];
      LabelSurface& surface = surfaces[i];
      MeshProcessing processing;
      SurfaceFilters used;
      SurfaceProgress tell;
      if (asking)
        tell = [&, i](int step, int, const char*) {
          if (givenUp)
            throw GivenUp{};
          if (parts[i] == 0)
            return;
          const std::lock_guard<std::mutex> hold(toldLock);
          told.push_back(Told{i, step});
        };
      const filterabort::Scope scope([&](double) { return !givenUp; });
      surface.surface = BuildSurface(processing, mask, surface.label, SurfaceKind::AllLabels, s, colours[i], nullptr,
                                     &used, nullptr, boxOf(i), tell, threads[i], budgeted ? &plans[i] : nullptr);
      {
        const std::lock_guard<std::mutex> hold(toldLock);
        told.push_back(Told{i, -1});
      }
      // This worker's holds on its filters go under the lock too: letting go
      // of a pipeline object that another hold keeps runs the toolkit's
      // garbage collector over its links, which must not meet another worker
      // replacing `last`, and so letting go of, the same filter.
      const std::lock_guard<std::mutex> lock(lastLock);
      if (used.smoothing && i + 1 > lastSmoothing) {
        last.smoothing = used.smoothing;
        lastSmoothing = i + 1;
      }
      if (used.decimation && i + 1 > lastDecimation) {
        last.decimation = used.decimation;
        lastDecimation = i + 1;
      }
      used = SurfaceFilters();
    }, waiting);
  } catch (const GivenUp&) {
    return {};
  } catch (const itk::ProcessAborted&) {
    if (!givenUp)
      throw;
    return {};
  }
  if (givenUp)
    return {};
  HandOn(last, filters);
  return surfaces;
}

namespace {

// The surface under a windowed sinc smoothing of the given pass band, which
// moves its points but keeps its cells and its size; watched for Cancel.
vtkSmartPointer<vtkPolyData> SizeKeepingSmoothing(vtkPolyData* surface, double passBand)
{
  auto sinc = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
  sinc->SetInputData(surface);
  sinc->SetNumberOfIterations(40);
  sinc->SetPassBand(passBand);
  sinc->BoundarySmoothingOff();
  sinc->FeatureEdgeSmoothingOff();
  sinc->NonManifoldSmoothingOn();
  sinc->NormalizeCoordinatesOn();
  filterabort::Watch(sinc);
  sinc->Update();
  filterabort::Check(1.0);
  return sinc->GetOutput();
}

}  // namespace

MeasuringSurface BuildMeasuringSurface(MaskType* mask, int label, bool closedAtBorder,
                                       const std::array<unsigned char, 3>& colour)
{
  MeasuringSurface out;
  out.raw = vtkSmartPointer<vtkPolyData>::New();
  out.smoothed = out.sharp = out.raw;
  if (mask == nullptr)
    return out;
  MeshProcessing processing;
  processing.extractionNormals = false;
  processing.Mesh(mask, out.raw, label, closedAtBorder);
  if (out.raw->GetNumberOfPoints() == 0)
    return out;
  // The padded extraction closes the surface half a voxel beyond the border;
  // on the border's voxel centres instead, as on the mesh commands' surface,
  // it ends where an open surface is cut.
  const ImageBox box = BoxOf(mask);
  const FaceLists lists = closedAtBorder ? PinToBox(out.raw, box) : FaceLists{};
  // A windowed sinc of low pass band takes the voxel steps off (the bare
  // steps are 7 to 9 per cent too large in area on a curved surface) while
  // leaving the shape's size alone, where Laplacian smoothing takes a
  // quarter of a small ball's volume. This band keeps a rod 4 voxels across
  // and still smooths the coarser steps of voxels 1.7 times as deep as wide;
  // a lower one starts to shrink the thinnest rods. It also rounds the
  // creases where structures meet, which a pass band eight times as wide
  // keeps: that lighter smoothing gives the directions of the faces there.
  // Rims on the grid's faces stay where they are.
  out.smoothed = SizeKeepingSmoothing(out.raw, 0.05);
  out.sharp = SizeKeepingSmoothing(out.raw, 0.4);
  if (closedAtBorder) {
    PutBackOnFaces(out.smoothed, lists, box);
    PutBackOnFaces(out.sharp, lists, box);
  }
  for (vtkPolyData* surface : {out.raw.GetPointer(), out.smoothed.GetPointer(), out.sharp.GetPointer()}) {
    const vtkIdType n = surface->GetNumberOfPoints();
    auto colours = NewColours(n);
    for (vtkIdType i = 0; i < n; ++i)
      colours->SetTypedTuple(i, colour.data());
    surface->GetPointData()->SetScalars(colours);
  }
  return out;
}

bool MaskHasLabel(const MaskType* mask, int label)
{
  if (mask == nullptr || label < 0 || label > 255)
    return false;
  const auto value = static_cast<unsigned char>(label);
  itk::ImageRegionConstIterator<MaskType> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() == value)
      return true;
  return false;
}

int HighestLabel(const MaskType* mask)
{
  if (mask == nullptr || mask->GetBufferPointer() == nullptr)
    return 0;
  const unsigned char* voxels = mask->GetBufferPointer();
  std::atomic<int> highest{0};
  ForVoxelPieces(mask->GetBufferedRegion().GetNumberOfPixels(), [&](std::size_t from, std::size_t to) {
    const int found = *std::max_element(voxels + from, voxels + to);
    int seen = highest.load();
    while (found > seen && !highest.compare_exchange_weak(seen, found)) {
    }
  });
  return highest.load();
}

std::vector<bool> LabelPresence(const MaskType* mask, int highest)
{
  std::vector<bool> present(static_cast<size_t>(std::max(0, highest) + 1), false);
  if (mask == nullptr)
    return present;
  itk::ImageRegionConstIterator<MaskType> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() <= highest)
      present[it.Get()] = true;
  return present;
}

std::array<itk::ImageRegion<3>, 256> LabelBoxes(const MaskType* mask)
{
  std::array<itk::ImageRegion<3>, 256> boxes;
  for (auto& box : boxes)
    box.SetSize({{0, 0, 0}});
  if (mask == nullptr)
    return boxes;
  const auto region = mask->GetBufferedRegion();
  const long nx = static_cast<long>(region.GetSize(0)), ny = static_cast<long>(region.GetSize(1)),
             nz = static_cast<long>(region.GetSize(2));
  if (nx == 0 || ny == 0 || nz == 0 || mask->GetBufferPointer() == nullptr)
    return boxes;
  // Per value the lowest and highest x, y and z; a low above the high marks a value not seen.
  struct Bounds {
    long low[256][3];
    long high[256][3];
  };
  const std::size_t slabs = std::min<std::size_t>(static_cast<std::size_t>(nz), measurethreads::ThreadsFor(~0u));
  std::vector<Bounds> found(slabs);
  OnWorkerThreads(slabs, [&](std::size_t slab) {
    Bounds& b = found[slab];
    for (int v = 0; v < 256; ++v)
      for (int d = 0; d < 3; ++d) {
        b.low[v][d] = std::numeric_limits<long>::max();
        b.high[v][d] = std::numeric_limits<long>::min();
      }
    const long z0 = nz * static_cast<long>(slab) / static_cast<long>(slabs);
    const long z1 = nz * static_cast<long>(slab + 1) / static_cast<long>(slabs);
    for (long z = z0; z < z1; ++z)
      for (long y = 0; y < ny; ++y) {
        const unsigned char* row = mask->GetBufferPointer() + (static_cast<std::size_t>(z) * ny + y) * nx;
        for (long x = 0; x < nx; ++x) {
          const unsigned char v = row[x];
          if (v == 0)
            continue;
          long* low = b.low[v];
          long* high = b.high[v];
          low[0] = std::min(low[0], x);
          high[0] = std::max(high[0], x);
          low[1] = std::min(low[1], y);
          high[1] = std::max(high[1], y);
          low[2] = std::min(low[2], z);
          high[2] = std::max(high[2], z);
        }
      }
  });
  for (int v = 1; v < 256; ++v) {
    long low[3], high[3];
    for (int d = 0; d < 3; ++d) {
      low[d] = std::numeric_limits<long>::max();
      high[d] = std::numeric_limits<long>::min();
      for (const Bounds& b : found) {
        low[d] = std::min(low[d], b.low[v][d]);
        high[d] = std::max(high[d], b.high[v][d]);
      }
    }
    if (low[0] > high[0])
      continue;
    itk::ImageRegion<3> box;
    for (unsigned d = 0; d < 3; ++d) {
      box.SetIndex(d, region.GetIndex(d) + low[d]);
      box.SetSize(d, static_cast<itk::SizeValueType>(high[d] - low[d] + 1));
    }
    boxes[static_cast<std::size_t>(v)] = box;
  }
  return boxes;
}

MaskType::Pointer UnionOfLabels(MaskType* mask)
{
  auto threshold = itk::BinaryThresholdImageFilter<MaskType, MaskType>::New();
  threshold->SetInput(mask);
  threshold->SetLowerThreshold(1);
  threshold->SetUpperThreshold(255);
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  threshold->Update();
  MaskType::Pointer result = threshold->GetOutput();
  result->DisconnectPipeline();
  return result;
}

MaskType::Pointer ExtractMaskFrame(itk::Image<unsigned char, 4>* series, int t, std::string& error)
{
  using Series = itk::Image<unsigned char, 4>;
  error.clear();
  if (series == nullptr) {
    error = "no mask series";
    return nullptr;
  }
  auto extract = itk::ExtractImageFilter<Series, MaskType>::New();
  extract->SetInput(series);
  extract->SetDirectionCollapseToSubmatrix();
  Series::RegionType region = series->GetLargestPossibleRegion();
  Series::IndexType index = region.GetIndex();
  Series::SizeType size = region.GetSize();
  index[3] = t;
  size[3] = 0;
  region.SetIndex(index);
  region.SetSize(size);
  try {
    extract->SetExtractionRegion(region);
    extract->Update();
  } catch (const itk::ExceptionObject& e) {
    std::ostringstream text;
    text << e;
    error = text.str();
    return nullptr;
  }
  MaskType::Pointer frame = extract->GetOutput();
  frame->DisconnectPipeline();
  return frame;
}

vtkSmartPointer<vtkPolyData> AppendSurfaces(const std::array<vtkSmartPointer<vtkPolyData>, 256>& slots)
{
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  int inputs = 0;
  vtkPolyData* only = nullptr;
  for (const auto& slot : slots) {
    if (!slot || slot->GetNumberOfPoints() == 0 || slot->GetNumberOfCells() == 0)
      continue;
    append->AddInputData(slot);
    only = slot;
    ++inputs;
  }
  auto shape = vtkSmartPointer<vtkPolyData>::New();
  if (inputs == 0)
    return shape;
  // One surface is the shape as it stands: its arrays are shared, not
  // copied twice over (a large label's surface takes gigabytes). What works
  // on the shape replaces its arrays rather than writing into them.
  if (inputs == 1) {
    shape->ShallowCopy(only);
    return shape;
  }
  // The appended surface is new and the filter's alone: the shape takes its
  // arrays, where a copy would hold a second shape's bytes at the peak.
  append->Update();
  shape->ShallowCopy(append->GetOutput());
  return shape;
}
