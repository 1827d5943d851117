// Showing a volume must not copy it: wrapping a 256^3 float volume for VTK is
// compared with the deep copy that a copying connector would make.
#include "ImageConnector.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

itk::Image<float, 3>::Pointer MakeVolume(unsigned side)
{
  auto image = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{side, side, side}});
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(1.0f);
  return image;
}

void BM_WrapVolume(benchmark::State& state)
{
  auto image = MakeVolume(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    auto vtk = WrapITKImage(image.GetPointer());
    benchmark::DoNotOptimize(vtk->GetScalarPointer());
  }
}

void BM_DeepCopyBaseline(benchmark::State& state)
{
  auto image = MakeVolume(static_cast<unsigned>(state.range(0)));
  auto wrapped = WrapITKImage(image.GetPointer());
  for (auto _ : state) {
    auto copy = vtkSmartPointer<vtkImageData>::New();
    copy->DeepCopy(wrapped);
    benchmark::DoNotOptimize(copy->GetScalarPointer());
  }
}

}  // namespace

BENCHMARK(BM_WrapVolume)->Arg(256);
BENCHMARK(BM_DeepCopyBaseline)->Arg(256);
