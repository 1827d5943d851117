// How soon a Cancel stops the automatic thresholds while they read the
// voxels, and what reading them in slabs costs:
// - BM_OtsuCancel/P: one Otsu threshold of a 512^3 grey volume, Cancel
//   pressed P tenths of a second in (while the voxels are read: early on,
//   in the pass for the bounds, and later, in the count); the time from the
//   press to the return, through OtsuThresholds against the toolkit's Otsu
//   filter watched by the same abort scope (what the program ran before).
// - BM_OtsuWhole: the whole search, ours against the toolkit's filter.
// Targets: otsu_cancel_s <= 0.2 (2 cores), ours_over_toolkit <= 1.1.
#include "AutomaticThresholds.h"
#include "CancelTiming.h"
#include "FilterAbort.h"

#include <benchmark/benchmark.h>

#include <itkOtsuThresholdImageFilter.h>

namespace {

using namespace cancelbench;

void Toolkit(const Grey* grey)
{
  auto otsu = itk::OtsuThresholdImageFilter<Grey, itk::Image<unsigned char, 3>>::New();
  otsu->SetInput(grey);
  otsu->SetNumberOfHistogramBins(256);
  otsu->SetReturnBinMidpoint(true);
  filterabort::Watch(otsu);
  otsu->Update();
  benchmark::DoNotOptimize(otsu->GetThreshold());
}

void BM_OtsuCancel(benchmark::State& state)
{
  const auto grey = Scattered(512);
  const double after = 0.1 * static_cast<double>(state.range(0));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double latency = CancelLatency([&] { OtsuThresholds(grey, 1); }, after);
    const double toolkitLatency = CancelLatency([&] { Toolkit(grey); }, after);
    if (latency < 0 || toolkitLatency < 0) {
      state.SkipWithError("the search ended before Cancel was pressed");
      return;
    }
    ours += latency;
    theirs += toolkitLatency;
    state.SetIterationTime(latency);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["otsu_cancel_s"] = ours / n;
  state.counters["toolkit_cancel_s"] = theirs / n;
}

void BM_OtsuWhole(benchmark::State& state)
{
  const auto grey = Scattered(512);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(OtsuThresholds(grey, 1));
    const double elapsed = Seconds(start, Clock::now());
    start = Clock::now();
    Toolkit(grey);
    theirs += Seconds(start, Clock::now());
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["ours_over_toolkit"] = ours / theirs;
}

}  // namespace

BENCHMARK(BM_OtsuCancel)->Arg(1)->Arg(20)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OtsuWhole)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
