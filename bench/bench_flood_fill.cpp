// The Segment page's connected fills on a 400 x 400 x 1500 volume, 20 seeds,
// each in its own region of about 11 million voxels (20 slabs along z, pierced
// by background pillars so that the growth front is not a plain box):
// - BM_FloodFillVolume: Floodfill::FillVolume ("Connected Volume") per seed,
//   against itk::ConnectedThresholdImageFilter on the same mask with that
//   seed and the seed's label as the range.
// - BM_SeededRegionGrowing: AddPhantomRegion (the seeded growing of the
//   define-phantom tool) per seed, its box set to take in the whole volume,
//   against itk::ConnectedThresholdImageFilter on the grey volume with the
//   same seed and the same range (the seed's value plus or minus the tolerance).
// Like the program, both sides run one seed at a time; the baseline's time
// ends with its output image, the program's with the mask written.
// Target: fill_over_connected_threshold <= 1 and grow_over_connected_threshold <= 1.
#include "Floodfill.h"
#include "PhantomRegion.h"

#include <benchmark/benchmark.h>

#include <itkConnectedThresholdImageFilter.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

using Mask = itk::Image<unsigned char, 3>;
using Grey = itk::Image<float, 3>;

constexpr unsigned kNx = 400, kNy = 400, kNz = 1500, kSeeds = 20;
constexpr unsigned kSlab = kNz / kSeeds;  // the last slice of each slab is background

bool InRegion(unsigned x, unsigned y, unsigned z)
{
  return z % kSlab != kSlab - 1 && !(x % 16 < 4 && y % 16 < 4);
}

std::vector<Mask::IndexType> Seeds()
{
  std::vector<Mask::IndexType> seeds;
  for (unsigned k = 0; k < kSeeds; ++k)
    seeds.push_back({{205, 205, static_cast<long>(k * kSlab + kSlab / 2)}});
  return seeds;
}

template <typename TImage>
typename TImage::Pointer Allocate()
{
  auto image = TImage::New();
  image->SetRegions(typename TImage::RegionType(typename TImage::SizeType{{kNx, kNy, kNz}}));
  image->Allocate();
  return image;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename TImage>
double ConnectedThreshold(TImage* image, const Mask::IndexType& seed, typename TImage::PixelType lower,
                          typename TImage::PixelType upper)
{
  const auto start = std::chrono::steady_clock::now();
  auto grow = itk::ConnectedThresholdImageFilter<TImage, Mask>::New();
  grow->SetInput(image);
  grow->SetLower(lower);
  grow->SetUpper(upper);
  grow->SetReplaceValue(1);
  grow->AddSeed(seed);
  grow->Update();
  benchmark::DoNotOptimize(grow->GetOutput()->GetBufferPointer());
  return Seconds(start);
}

void BM_FloodFillVolume(benchmark::State& state)
{
  auto mask = Allocate<Mask>();
  unsigned char* p = mask->GetBufferPointer();
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        *p++ = InRegion(x, y, z) ? 1 : 0;
  const auto seeds = Seeds();
  Floodfill tool;
  double fillTotal = 0, plainTotal = 0;
  unsigned char label = 1;
  for (auto _ : state) {
    // Each round turns every region from one label into the other.
    const unsigned char value = label == 1 ? 2 : 1;
    double elapsed = 0;
    for (const auto& seed : seeds) {
      plainTotal += ConnectedThreshold<Mask>(mask, seed, label, label);
      const auto start = std::chrono::steady_clock::now();
      tool.FillVolume(mask, seed, value);
      elapsed += Seconds(start);
      if (mask->GetPixel(seed) != value) {
        state.SkipWithError("the fill left its seed unchanged");
        return;
      }
    }
    label = value;
    fillTotal += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["fill_over_connected_threshold"] = fillTotal / plainTotal;
  state.counters["connected_threshold_s"] = plainTotal / static_cast<double>(state.iterations());
}

void BM_SeededRegionGrowing(benchmark::State& state)
{
  auto grey = Allocate<Grey>();
  float* g = grey->GetBufferPointer();
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        *g++ = InRegion(x, y, z) ? static_cast<float>(100 + (x * 7 + y * 13 + z * 3) % 11) : 0.0f;
  auto mask = Allocate<Mask>();
  mask->FillBuffer(0);
  const auto seeds = Seeds();
  PhantomRegionSettings settings;
  settings.boxSize = 2 * kNz + 1;
  settings.tolerance = 20.0f;
  settings.label = 3;
  // The routine reports on standard output; keep that out of the benchmark's report.
  std::ostringstream discarded;
  double growTotal = 0, plainTotal = 0;
  for (auto _ : state) {
    double elapsed = 0;
    for (const auto& seed : seeds) {
      const float v = grey->GetPixel(seed);
      plainTotal += ConnectedThreshold<Grey>(grey, seed, v - settings.tolerance, v + settings.tolerance);
      std::streambuf* out = std::cout.rdbuf(discarded.rdbuf());
      const auto start = std::chrono::steady_clock::now();
      AddPhantomRegion(seed, grey, mask, settings);
      elapsed += Seconds(start);
      std::cout.rdbuf(out);
      discarded.str("");
      if (mask->GetPixel(seed) != settings.label) {
        state.SkipWithError("the grown region left out its seed");
        return;
      }
    }
    growTotal += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["grow_over_connected_threshold"] = growTotal / plainTotal;
  state.counters["connected_threshold_s"] = plainTotal / static_cast<double>(state.iterations());
}

BENCHMARK(BM_FloodFillVolume)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeededRegionGrowing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
