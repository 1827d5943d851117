// How soon a Cancel stops the Process page's median and mean filters, and what
// working in pieces costs them:
// - BM_MedianCancel: the median of radius 3 on a 320^3 grey volume, Cancel
//   pressed one second in; the time from the press to the filter's return,
//   through improc::Median against itk::MedianImageFilter over the whole
//   volume watched by the same abort scope (what the program ran before).
// - BM_MeanCancel: the same for the mean of radius 3.
// - BM_GaussianCancel: the same for the Gaussian of sigma 3 (the sharpen
//   filter's smoothing), which runs as it did: one toolkit pass per axis.
// - BM_MedianWhole: a full median of radius 1 on 256^3, the pieces against
//   the toolkit's single run.
// Targets: median_cancel_s, mean_cancel_s and gaussian_cancel_s <= 0.5 (2 cores), and
// pieces_over_whole <= 1.1.
#include "CancelTiming.h"
#include "FilterAbort.h"
#include "ImageProcessing.h"

#include <benchmark/benchmark.h>

#include <itkMeanImageFilter.h>
#include <itkMedianImageFilter.h>

#include <functional>
#include <string>

namespace {

using namespace cancelbench;

template <typename TFilter>
void Toolkit(const Grey* grey, unsigned radius)
{
  auto filter = TFilter::New();
  filter->SetInput(grey);
  typename TFilter::InputSizeType r;
  r.Fill(radius);
  filter->SetRadius(r);
  filterabort::Watch(filter);
  filter->Update();
  benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
}

void CancelBenchmark(benchmark::State& state, const char* name, const std::function<void(const Grey*)>& pieces,
                     const std::function<void(const Grey*)>& toolkit = {})
{
  const auto grey = Scattered(320);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double latency = CancelLatency([&] { pieces(grey); }, 1.0);
    const double toolkitLatency = toolkit ? CancelLatency([&] { toolkit(grey); }, 1.0) : 0.0;
    if (latency < 0 || toolkitLatency < 0) {
      state.SkipWithError("a filter ended before Cancel was pressed: the volume is too small for this machine");
      return;
    }
    theirs += toolkitLatency;
    ours += latency;
    state.SetIterationTime(latency);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters[std::string(name) + "_cancel_s"] = ours / n;
  if (toolkit)
    state.counters["toolkit_cancel_s"] = theirs / n;
}

void BM_MedianCancel(benchmark::State& state)
{
  CancelBenchmark(
      state, "median", [](const Grey* g) { improc::Median(g, {{3, 3, 3}}); },
      [](const Grey* g) { Toolkit<itk::MedianImageFilter<Grey, Grey>>(g, 3); });
}

void BM_MeanCancel(benchmark::State& state)
{
  CancelBenchmark(
      state, "mean", [](const Grey* g) { improc::Mean(g, 3); },
      [](const Grey* g) { Toolkit<itk::MeanImageFilter<Grey, Grey>>(g, 3); });
}

void BM_GaussianCancel(benchmark::State& state)
{
  CancelBenchmark(state, "gaussian", [](const Grey* g) { improc::GaussianSmooth(g, 3.0f, FilterMode::Volume); });
}

void BM_MedianWhole(benchmark::State& state)
{
  const auto grey = Scattered(256);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(improc::Median(grey.GetPointer(), {{1, 1, 1}})->GetBufferPointer());
    const double elapsed = Seconds(start, Clock::now());
    start = Clock::now();
    Toolkit<itk::MedianImageFilter<Grey, Grey>>(grey, 1);
    theirs += Seconds(start, Clock::now());
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["pieces_over_whole"] = ours / theirs;
}

}  // namespace

BENCHMARK(BM_MedianCancel)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanCancel)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianCancel)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianWhole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
