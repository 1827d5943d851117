// Before the "All labels" meshes of a mask of 100 labelled blobs (as the label
// meshes bench builds them) are saved, every label's surfaces are split at
// shared edges and wound outward; this times that repair against the merging
// and normals the writer makes around it.
// Target: repair_over_merge_and_normals <= 3.
//   build/bench/vexalo_bench --benchmark_filter='BM_LabelMeshExport/percent:25'
#include "LabelSurface.h"
#include "MeshExport.h"
#include "MeshFiles.h"

#include <benchmark/benchmark.h>

#include <vtkCleanPolyData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <chrono>
#include <cmath>

namespace {

using Mask = itk::Image<unsigned char, 3>;

// 4 x 5 x 5 cells of one ellipsoid each, labels 1 to 100, at `percent` of 317 x 317 x 835 voxels.
Mask::Pointer Blobs(int percent)
{
  const unsigned full[3] = {317, 317, 835}, cells[3] = {4, 5, 5};
  unsigned size[3];
  for (unsigned d = 0; d < 3; ++d)
    size[d] = std::max(cells[d] * 4, full[d] * static_cast<unsigned>(percent) / 100);
  auto mask = Mask::New();
  mask->SetRegions(Mask::RegionType(Mask::SizeType{{size[0], size[1], size[2]}}));
  mask->SetSpacing(0.5);
  mask->Allocate(true);
  unsigned char* p = mask->GetBufferPointer();
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x, ++p) {
        const unsigned at[3] = {x, y, z};
        unsigned c[3];
        double r2 = 0;
        for (unsigned d = 0; d < 3; ++d) {
          const double cell = static_cast<double>(size[d]) / cells[d];
          c[d] = static_cast<unsigned>(at[d] / cell);
          const double u = (at[d] - (c[d] + 0.5) * cell) / (0.4 * cell);
          r2 += u * u;
        }
        if (r2 < 1)
          *p = static_cast<unsigned char>(1 + c[0] + cells[0] * (c[1] + cells[1] * c[2]));
      }
  return mask;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LabelMeshExport(benchmark::State& state)
{
  const auto mask = Blobs(static_cast<int>(state.range(0)));
  std::array<vtkSmartPointer<vtkPolyData>, 256> slots;
  for (const auto& built : BuildAllLabelSurfaces(mask, LabelSurfaceSettings(), nullptr, nullptr))
    slots[static_cast<size_t>(built.label)] = built.surface;
  vtkSmartPointer<vtkPolyData> joined = AppendSurfaces(slots);
  std::vector<vtkPolyData*> raw;
  for (const auto& s : slots)
    raw.push_back(s.GetPointer());
  LabelCellsBySlot(joined, raw);
  double repairTime = 0, baseTime = 0;
  for (auto _ : state) {
    // What the writer did before: merge the points and make point normals.
    auto start = std::chrono::steady_clock::now();
    auto merged = vtkSmartPointer<vtkCleanPolyData>::New();
    merged->SetInputData(joined);
    merged->PointMergingOn();
    merged->ToleranceIsAbsoluteOn();
    merged->SetAbsoluteTolerance(0.0);
    merged->Update();
    auto normals = UnsplitPointNormals(merged->GetOutput());
    normals->Update();
    baseTime += Seconds(start);
    // What it does now between the two.
    start = std::chrono::steady_clock::now();
    MeshRepair repair;
    vtkSmartPointer<vtkPolyData> oriented = OrientedLabelSurfaces(merged->GetOutput(), &repair);
    repairTime += Seconds(start);
    state.counters["split_edges"] = static_cast<double>(repair.splitEdges);
    state.counters["surfaces"] = static_cast<double>(repair.surfaces);
    benchmark::DoNotOptimize(oriented.GetPointer());
  }
  state.counters["triangles"] = static_cast<double>(joined->GetNumberOfCells());
  state.counters["repair_over_merge_and_normals"] = repairTime / baseTime;
}

BENCHMARK(BM_LabelMeshExport)->ArgName("percent")->Arg(25)->Arg(50)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
