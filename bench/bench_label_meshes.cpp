// The "All labels" mesh command on a mask of 100 labelled blobs of 317 x 317 x
// 835 voxels, against one discrete flying-edges pass over all labels followed
// by the same Laplacian smoothing. The command itself is a main-window method;
// this runs the routine it calls (BuildAllLabelSurfaces: one scan for the
// labels' boxes, then every present label's pipeline inside its box, labels
// in parallel; each label smoothed, checked and given its normals on its
// triangle arrays), with the Segment page's default settings.
// Target: all_labels_over_flying_edges <= 0.5.
// The argument is the size in percent of the full mask per axis, so that a
// quick run can use a smaller one, e.g.
//   build/bench/vexalo_bench --benchmark_filter='BM_AllLabelMeshes/percent:25'
#include "ImageConnector.h"
#include "LabelSurface.h"
#include "MeshProcessing.h"

#include <benchmark/benchmark.h>

#include <vtkDiscreteFlyingEdges3D.h>
#include <vtkPolyData.h>
#include <vtkSmoothPolyDataFilter.h>

#include <array>
#include <chrono>
#include <cmath>

namespace {

using Mask = itk::Image<unsigned char, 3>;

constexpr unsigned kFull[3] = {317, 317, 835};
// 4 x 5 x 5 cells of one blob each: labels 1 to 100.
constexpr unsigned kCells[3] = {4, 5, 5};

// One wavy ellipsoid per cell, filling about 80% of the cell's extent, so
// that each label has its own closed, curved surface.
Mask::Pointer MakeBlobs(int percent)
{
  unsigned size[3];
  for (unsigned d = 0; d < 3; ++d)
    size[d] = std::max(kCells[d] * 4, kFull[d] * static_cast<unsigned>(percent) / 100);
  auto mask = Mask::New();
  mask->SetRegions(Mask::RegionType(Mask::SizeType{{size[0], size[1], size[2]}}));
  mask->SetSpacing(0.5);
  mask->Allocate(true);
  double cell[3];
  for (unsigned d = 0; d < 3; ++d)
    cell[d] = static_cast<double>(size[d]) / kCells[d];
  unsigned char* p = mask->GetBufferPointer();
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x, ++p) {
        const unsigned c[3] = {static_cast<unsigned>(x / cell[0]), static_cast<unsigned>(y / cell[1]),
                               static_cast<unsigned>(z / cell[2])};
        double r2 = 0;
        double u[3];
        for (unsigned d = 0; d < 3; ++d) {
          const double centre = (c[d] + 0.5) * cell[d];
          u[d] = ((d == 0 ? x : d == 1 ? y : z) - centre) / (0.4 * cell[d]);
          r2 += u[d] * u[d];
        }
        if (r2 >= 1.08 * 1.08)
          continue;
        const double wave = 0.08 * std::sin(6.0 * u[0]) * std::cos(5.0 * u[1]) * std::sin(4.0 * u[2]);
        if (r2 < (1.0 + wave) * (1.0 + wave))
          *p = static_cast<unsigned char>(1 + c[0] + kCells[0] * (c[1] + kCells[1] * c[2]));
      }
  return mask;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What MyFrame::AllMesh computes, without storing the surfaces in the window.
size_t AllLabelSurfaces(Mask* mask, const LabelSurfaceSettings& settings)
{
  SurfaceFilters filters;
  size_t points = 0;
  for (const auto& built : BuildAllLabelSurfaces(mask, settings, nullptr, &filters))
    points += static_cast<size_t>(built.surface->GetNumberOfPoints());
  return points;
}

// One surface pass over every label, then the command's smoothing (one
// Laplacian pass per iteration with the same filter settings).
size_t FlyingEdgesSurfaces(Mask* mask, int labels, const LabelSurfaceSettings& settings)
{
  auto image = WrapITKImage(mask);
  auto edges = vtkSmartPointer<vtkDiscreteFlyingEdges3D>::New();
  edges->SetInputData(image);
  edges->GenerateValues(labels, 1, labels);
  edges->ComputeNormalsOff();
  edges->ComputeGradientsOff();
  edges->Update();
  vtkSmartPointer<vtkPolyData> mesh = edges->GetOutput();
  for (int pass = 0; pass < settings.iterations; ++pass) {
    auto laplace = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
    laplace->SetInputData(mesh);
    laplace->SetNumberOfIterations(1);
    laplace->SetRelaxationFactor(settings.relaxation);
    laplace->SetBoundarySmoothing(settings.smoothBoundaries);
    laplace->FeatureEdgeSmoothingOn();
    laplace->SetEdgeAngle(180);
    laplace->SetFeatureAngle(180);
    laplace->Update();
    mesh = laplace->GetOutput();
  }
  return static_cast<size_t>(mesh->GetNumberOfPoints());
}

void BM_AllLabelMeshes(benchmark::State& state)
{
  auto mask = MakeBlobs(static_cast<int>(state.range(0)));
  const int labels = HighestLabel(mask);
  const LabelSurfaceSettings settings;  // the Segment page's defaults
  double commandTotal = 0, baselineTotal = 0;
  size_t commandPoints = 0, baselinePoints = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    baselinePoints = FlyingEdgesSurfaces(mask, labels, settings);
    baselineTotal += Seconds(start);
    start = std::chrono::steady_clock::now();
    commandPoints = AllLabelSurfaces(mask, settings);
    const double elapsed = Seconds(start);
    commandTotal += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["all_labels_over_flying_edges"] = commandTotal / baselineTotal;
  state.counters["flying_edges_s"] = baselineTotal / static_cast<double>(state.iterations());
  state.counters["labels"] = labels;
  state.counters["points_over_baseline"] =
      static_cast<double>(commandPoints) / static_cast<double>(std::max<size_t>(1, baselinePoints));
}

BENCHMARK(BM_AllLabelMeshes)->ArgName("percent")->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AllLabelMeshes)->ArgName("percent")->Arg(25)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
