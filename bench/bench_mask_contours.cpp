// The GeoJSON export's outline tracing and ring nesting on one slice holding
// n x n one-pixel nuclei inside the hole of a tissue frame, the shape of a
// segmented slide. BM_MaskContours reports the time per nucleus and fits the
// growth over n^2 = 10^4 ... 1.1 * 10^5 nuclei.
// Target: the fitted complexity is O(N) (near-linear), not O(N^2).
#include "MaskContours.h"

#include <benchmark/benchmark.h>

#include <itkImage.h>

namespace {

using Mask = itk::Image<unsigned char, 3>;

Mask::Pointer Slide(long nuclei)
{
  const long side = 3 * nuclei + 12;
  auto mask = Mask::New();
  Mask::RegionType region;
  region.SetSize({{static_cast<unsigned long>(side), static_cast<unsigned long>(side), 1}});
  mask->SetRegions(region);
  mask->Allocate();
  mask->FillBuffer(0);
  for (long y = 1; y < side - 1; ++y)
    for (long x = 1; x < side - 1; ++x)
      mask->SetPixel({{x, y, 0}}, (x < 4 || y < 4 || x >= side - 4 || y >= side - 4) ? 1 : 0);
  for (long j = 0; j < nuclei; ++j)
    for (long i = 0; i < nuclei; ++i)
      mask->SetPixel({{6 + 3 * i, 6 + 3 * j, 0}}, 2);
  return mask;
}

void BM_MaskContours(benchmark::State& state)
{
  const long nuclei = state.range(0);
  const auto mask = Slide(nuclei);
  std::size_t polygons = 0;
  for (auto _ : state) {
    const MaskContours contours = TraceMaskContours(mask, 0, 0, 0);
    polygons = contours.polygons.size();
    benchmark::DoNotOptimize(polygons);
  }
  state.SetComplexityN(nuclei * nuclei);
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["per_nucleus"] =
      benchmark::Counter(static_cast<double>(nuclei * nuclei), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_MaskContours)->Arg(100)->Arg(200)->Arg(333)->Unit(benchmark::kMillisecond)->Complexity();
