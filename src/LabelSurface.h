#pragma once
// The label surface pipeline of the mesh commands: one label of the mask
// becomes a cleaned, smoothed, decimated and coloured triangle surface with
// point normals, ready for a label mesh slot. It also holds the small mask
// scans the commands make before they mesh.

#include <itkImage.h>

#include <vtkSmartPointer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MeshProcessing;
class vtkLookupTable;
class vtkPolyData;
class vtkQuadricDecimation;
class vtkSmoothPolyDataFilter;

// Which command's settings the pipeline runs with.
enum class SurfaceKind {
  Label,      // the surface of the selected label
  AllLabels,  // one surface per present label
  Merged,     // one surface of all labels together, coloured by the label under each vertex
};

// The settings read from the Segment page and the "Segment" settings page.
struct LabelSurfaceSettings {
  bool addBoundary = true;       // "add boundary"
  bool keepBoundary = true;      // "Keep boundary vertices on boundary"
  bool windowedSinc = false;     // "use Windowed-Sinc"
  bool smoothBoundaries = true;  // "Smooth boundaries"
  double relaxation = 1.0;       // "Smoothing relaxation factor:" (the pass band of the windowed sinc)
  int iterations = 3;            // "Smooth:"
  float decimate = 0.0f;         // "Decimate:", target reduction; 1 or more skips decimation
  bool maskColour = true;        // "mask color"
  // The memory in bytes the build may take, its surfaces included; 0 for no
  // limit. A surface that would take more when built whole (of one label, of
  // each label of the all-label build with its share, or merged) is built in
  // slabs of layers, and decimated as it is built when even the surface
  // would take more.
  std::uint64_t memoryBudget = 0;
  long slabLayers = 0;  // layers of voxels per slab, above 0 to build in slabs whatever the budget
};

// The memory in bytes a mesh build may take (LabelSurfaceSettings::memoryBudget)
// on a volume of `voxels` voxels while the process holds `resident` bytes and
// the system can still give `available`: what keeps the process within twice
// the volume taken as floats, but never less than kLeastMeshBudget (a mesh
// of a small volume is built whole, and a large one still gets a usable
// decimated mesh), and never more than the available memory less a reserve
// of kMeshBudgetReserve (at least 1). 0, for no limit, when the available
// memory is not known.
constexpr std::uint64_t kLeastMeshBudget = 256ull << 20;
constexpr std::uint64_t kMeshBudgetReserve = 512ull << 20;
std::uint64_t MeshMemoryBudget(std::uint64_t voxels, std::uint64_t resident, std::uint64_t available);
// The same with the process's resident and the system's available memory now.
std::uint64_t MeshMemoryBudget(std::uint64_t voxels);

// The filter objects of the last Laplacian smoothing pass and of the last
// decimation, which the main window keeps.
struct SurfaceFilters {
  vtkSmartPointer<vtkSmoothPolyDataFilter> smoothing;
  vtkSmartPointer<vtkQuadricDecimation> decimation;
};

extern const std::array<unsigned char, 3> kDefaultMeshColour;  // 199, 195, 184

// The colour of a label on a surface: its table entry, each component times 204, truncated.
std::array<unsigned char, 3> LabelSurfaceColour(vtkLookupTable* labelColours, int label);

// Told before each step of the pipeline: the step's number (from 0), the
// number of steps and a few words on the step.
using SurfaceProgress = std::function<void(int step, int steps, const char* what)>;

// Runs the pipeline on `meshed` for `label` (the merged kind meshes value 0
// of the union mask). `labels` is the mask whose values colour the merged
// surface; the other kinds ignore it. `filters` may be null.
// With `progress` or `keepGoing` the pipeline runs on a worker thread while
// the calling thread is told every step the pipeline reaches, in order, and
// asks `keepGoing` every few hundredths of a second; once it answers false the
// pipeline stops at its next step (or part way through a toolkit filter) and
// the result is null with `filters` untouched.
vtkSmartPointer<vtkPolyData> BuildLabelSurface(MeshProcessing& processing, itk::Image<unsigned char, 3>* meshed,
                                               int label, SurfaceKind kind, const LabelSurfaceSettings& settings,
                                               vtkLookupTable* labelColours, SurfaceFilters* filters,
                                               itk::Image<unsigned char, 3>* labels = nullptr,
                                               const SurfaceProgress& progress = {},
                                               const std::function<bool()>& keepGoing = {});

// The surface of one label of the "All labels" command.
struct LabelSurface {
  int label = 0;
  vtkSmartPointer<vtkPolyData> surface;
};

// One surface of the all-labels kind for every value 1 to 255 that the mask
// holds, in increasing label order, each the same as BuildLabelSurface gives.
// One pass over the mask finds every label's bounding box; the labels are
// then meshed in parallel, each inside its box. Within a memory budget each
// label's triangles are counted first, and each label gets the share of the
// budget and of the cores that its triangles take of all. `filters`, when not
// null, gets the filters that building the labels one after the other would leave.
// `progress`, when set, is told on the calling thread how many labels are
// meshed of how many, and the parts of a label built in slabs, as each ends
// and every few hundredths of a second between: the steps are the labels and the
// parts; the calling thread then leaves the meshing to the workers.
// `keepGoing`, when set, is asked on the calling thread at the same times;
// once it answers false no further label is started, the labels under way
// stop at their next step or part way through a toolkit filter, and the
// result is empty with `filters` untouched.
std::vector<LabelSurface> BuildAllLabelSurfaces(itk::Image<unsigned char, 3>* mask,
                                                const LabelSurfaceSettings& settings, vtkLookupTable* labelColours,
                                                SurfaceFilters* filters, const SurfaceProgress& progress = {},
                                                const std::function<bool()>& keepGoing = {});

// The surface of one label that the shape measures are taken on, whatever
// smoothing the shown mesh has: `raw` the extraction's own surface, which
// encloses the label's voxels with their corners cut; `smoothed` the same
// surface with the voxel steps taken off by a smoothing that keeps its size,
// so that its area and its change as it moves outward are those of the
// structure the voxels sample. Closed at the grid's border, both end on the
// faces through the border's voxel centres, as the mesh commands' surface
// does; otherwise they are cut open there. Both carry `colour` as their
// "Colors". Empty without the label. `sharp` is the same surface under a
// lighter smoothing that leaves more of the steps but keeps the creases where
// structures meet, which the smoothed one rounds off. The smoothed and sharp
// surfaces may share the raw one's cells but have their own points, point
// for point the raw one's.
struct MeasuringSurface {
  vtkSmartPointer<vtkPolyData> raw, smoothed, sharp;
};
MeasuringSurface BuildMeasuringSurface(itk::Image<unsigned char, 3>* mask, int label, bool closedAtBorder,
                                       const std::array<unsigned char, 3>& colour);

// Mask scans.
bool MaskHasLabel(const itk::Image<unsigned char, 3>* mask, int label);  // stops at the first voxel
int HighestLabel(const itk::Image<unsigned char, 3>* mask);
// Flag v set when some voxel has value v, for v = 0 to `highest`.
std::vector<bool> LabelPresence(const itk::Image<unsigned char, 3>* mask, int highest);
// The voxel bounding box of every value 1 to 255 in the mask's index space, an
// empty region for a value that no voxel holds (entry 0 is always empty).
std::array<itk::ImageRegion<3>, 256> LabelBoxes(const itk::Image<unsigned char, 3>* mask);
// 1 where the mask holds a label, 0 elsewhere, on the mask's grid.
itk::Image<unsigned char, 3>::Pointer UnionOfLabels(itk::Image<unsigned char, 3>* mask);
// Time point t of a mask series as a 3D mask with the series' spatial geometry;
// null, with the failure text in `error`, when it cannot be taken out.
itk::Image<unsigned char, 3>::Pointer ExtractMaskFrame(itk::Image<unsigned char, 4>* series, int t, std::string& error);

// The non-empty surfaces (with points and cells) appended in slot order; an
// empty mesh when there is none.
vtkSmartPointer<vtkPolyData> AppendSurfaces(const std::array<vtkSmartPointer<vtkPolyData>, 256>& slots);
