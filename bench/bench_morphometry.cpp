// The Measure page's volume measures on a 256^3 trabecular phantom (plates 4
// voxels thick every 40 slices, rods of radius 3 along z every 24 voxels and
// of radius 2.5 along x between the plates), each against the plain
// toolkit distance map (itk::SignedMaurerDistanceMapImageFilter) of the same
// label in the same run:
// - local thickness and spacing (morphometry::LocalThickness),
// - the label's surface mesh as the mesh command builds it,
// - the shape block's measures of that mesh (MeasureLabelShapeOfMask: the
//   label's measuring surface built from the mask, its area, volume and
//   index),
// - the mean intercept length fabric (mil::Anisotropy3D), also on a pack of
//   overlapping balls (radii 4-8 voxels, a third of the volume),
// - the connectivity counts (CountLabelConnectivity).
// Each prints its seconds and its ratio to the distance map. Target: every
// measure within 10 s on 2 cores (run with taskset -c 0,1). The thickness
// and the fabric also print their peak memory per voxel of the mask; the
// fabric the bytes its boundary normals hold per voxel, and its degree of
// anisotropy, the same on any number of threads.
#include "LabelConnectivity.h"
#include "LabelSurface.h"
#include "MeanInterceptLength.h"
#include "MeshProcessing.h"
#include "Morphometry.h"
#include "ProcessStatus.h"

#include <benchmark/benchmark.h>

#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

namespace {

using Mask = itk::Image<unsigned char, 3>;
constexpr unsigned kSize = 256;

Mask::Pointer Phantom()
{
  auto mask = Mask::New();
  mask->SetRegions(Mask::RegionType(Mask::SizeType{{kSize, kSize, kSize}}));
  mask->Allocate();
  unsigned char* v = mask->GetBufferPointer();
  for (unsigned z = 0; z < kSize; ++z)
    for (unsigned y = 0; y < kSize; ++y)
      for (unsigned x = 0; x < kSize; ++x) {
        const double dx = std::fmod(x + 0.3, 24.0) - 12, dy = std::fmod(y + 0.7, 24.0) - 12;
        const double dz = std::fmod(z + 20.0, 40.0) - 20;
        const bool in = z % 40 < 4 || dx * dx + dy * dy < 9 || dy * dy + dz * dz < 6.25;
        *v++ = in ? 1 : 0;
      }
  return mask;
}

// Balls of label 1 with radii of 4 to 8 voxels at random places (fixed
// seed) until a third of the grid is theirs, the rest label 2.
Mask::Pointer BallPack()
{
  auto mask = Mask::New();
  mask->SetRegions(Mask::RegionType(Mask::SizeType{{kSize, kSize, kSize}}));
  mask->Allocate();
  mask->FillBuffer(2);
  unsigned char* v = mask->GetBufferPointer();
  std::mt19937 random(220);
  std::uniform_real_distribution<double> place(0.0, kSize), radius(4.0, 8.0);
  const long n = kSize;
  std::size_t inside = 0;
  while (inside < static_cast<std::size_t>(n * n * n / 3)) {
    const double cx = place(random), cy = place(random), cz = place(random), r = radius(random);
    for (long z = std::max(0L, static_cast<long>(cz - r)); z <= std::min(n - 1, static_cast<long>(cz + r) + 1); ++z)
      for (long y = std::max(0L, static_cast<long>(cy - r)); y <= std::min(n - 1, static_cast<long>(cy + r) + 1); ++y)
        for (long x = std::max(0L, static_cast<long>(cx - r)); x <= std::min(n - 1, static_cast<long>(cx + r) + 1);
             ++x) {
          unsigned char& at = v[(z * n + y) * n + x];
          if (at == 2 && (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r) {
            at = 1;
            ++inside;
          }
        }
  }
  return mask;
}

double Seconds(const std::function<void()>& work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double DistanceMapSeconds(Mask* mask)
{
  return Seconds([mask] {
    auto distance = itk::SignedMaurerDistanceMapImageFilter<Mask, itk::Image<float, 3>>::New();
    distance->SetInput(mask);
    distance->SquaredDistanceOff();
    distance->UseImageSpacingOn();
    distance->Update();
    benchmark::DoNotOptimize(distance->GetOutput()->GetBufferPointer());
  });
}

// Runs one measure per iteration and reports it against the distance map.
void RunMeasure(benchmark::State& state, const std::function<void(Mask*)>& measure, Mask* given = nullptr)
{
  static Mask::Pointer phantom = Phantom();
  Mask* mask = given != nullptr ? given : phantom.GetPointer();
  double measured = 0, plain = 0;
  std::ostringstream discarded;
  for (auto _ : state) {
    plain += DistanceMapSeconds(mask);
    std::streambuf* out = std::cout.rdbuf(discarded.rdbuf());
    const double elapsed = Seconds([&] { measure(mask); });
    std::cout.rdbuf(out);
    discarded.str("");
    measured += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = measured / n;
  state.counters["over_distance_map"] = measured / plain;
  state.counters["distance_map_s"] = plain / n;
}

// The thickness map's memory: its peak resident size above the size before
// the run, in bytes per voxel of the mask (the map itself holds 4, the mask 1).
void BM_Thickness(benchmark::State& state)
{
  double perVoxel = 0;
  RunMeasure(state, [&perVoxel](Mask* mask) {
    const long before = ProcStatusKiB("VmRSS");
    ResetPeakResident();
    const auto t = morphometry::LocalThickness(mask, 1, true);
    benchmark::DoNotOptimize(t.mean);
    perVoxel = 1024.0 * static_cast<double>(ProcStatusKiB("VmHWM") - before) /
               static_cast<double>(mask->GetLargestPossibleRegion().GetNumberOfPixels());
  });
  state.counters["peak_bytes_per_voxel"] = perVoxel;
}

void BM_Spacing(benchmark::State& state)
{
  RunMeasure(state, [](Mask* mask) {
    const auto t = morphometry::LocalThickness(mask, 1, false);
    benchmark::DoNotOptimize(t.mean);
  });
}

void BM_LabelMesh(benchmark::State& state)
{
  RunMeasure(state, [](Mask* mask) {
    MeshProcessing processing;
    const auto mesh = BuildLabelSurface(processing, mask, 1, SurfaceKind::Label, LabelSurfaceSettings{}, nullptr, nullptr);
    benchmark::DoNotOptimize(mesh->GetNumberOfPoints());
  });
}

void BM_LabelShape(benchmark::State& state)
{
  // The shown mesh is built before the clock starts.
  const auto phantom = Phantom();
  MeshProcessing processing;
  const auto shown = BuildLabelSurface(processing, phantom, 1, SurfaceKind::Label, LabelSurfaceSettings{}, nullptr, nullptr);
  RunMeasure(state, [&shown](Mask* mask) {
    const unsigned char colour[3] = {kDefaultMeshColour[0], kDefaultMeshColour[1], kDefaultMeshColour[2]};
    const auto shape = MeasureLabelShapeOfMask(shown, colour, mask, 1);
    benchmark::DoNotOptimize(shape.smi);
  });
}

// The intercepts are changes between the label and another non-zero
// label: here the phantom's other voxels are label 2, on cubic voxels
// (argument 10) and on voxels 2.5 times as deep (argument 25).
void BM_MeanInterceptLength(benchmark::State& state)
{
  static Mask::Pointer twoLabels = [] {
    auto mask = Phantom();
    unsigned char* v = mask->GetBufferPointer();
    for (std::size_t i = 0; i < mask->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
      v[i] = v[i] == 1 ? 1 : 2;
    return mask;
  }();
  static Mask::Pointer balls = BallPack();
  Mask* mask = state.range(1) == 0 ? twoLabels.GetPointer() : balls.GetPointer();
  const double spacing[3] = {1, 1, static_cast<double>(state.range(0)) / 10};
  mask->SetSpacing(spacing);
  double perVoxel = 0, anisotropy = 0;
  RunMeasure(
      state,
      [&](Mask* measured) {
        const long before = ProcStatusKiB("VmRSS");
        ResetPeakResident();
        const auto fit = mil::Anisotropy3D(measured, 1);
        anisotropy = fit.anisotropy;
        perVoxel = 1024.0 * static_cast<double>(ProcStatusKiB("VmHWM") - before) /
                   static_cast<double>(measured->GetLargestPossibleRegion().GetNumberOfPixels());
      },
      mask);
  state.counters["peak_bytes_per_voxel"] = perVoxel;
  state.counters["DA"] = anisotropy;
  // What the boundary's normals hold, counted by the lists themselves.
  state.counters["normal_bytes_per_voxel"] = static_cast<double>(mil::InterceptLines(mask, 1).Bytes()) /
                                             static_cast<double>(mask->GetLargestPossibleRegion().GetNumberOfPixels());
}

void BM_Connectivity(benchmark::State& state)
{
  RunMeasure(state, [](Mask* mask) {
    const auto counts = CountLabelConnectivity(mask, 1);
    benchmark::DoNotOptimize(&counts);
  });
}

BENCHMARK(BM_Thickness)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spacing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelMesh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelShape)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Arguments: the voxels' depth in tenths, then 0 for the plates and rods, 1 for the balls.
BENCHMARK(BM_MeanInterceptLength)
    ->Args({10, 0})
    ->Args({25, 0})
    ->Args({10, 1})
    ->Args({25, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Connectivity)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
