// The whole-volume passes that the window's commands run on a 1024 x 1024 x 512
// float volume (2 GiB) and its byte mask: a ball of 1000 in a background of
// 100 with a gentle ramp, so that the shadow plane's columns outside the ball
// read every slice. Each pass is timed once against a plain loop on one core
// that computes the same result in the same run:
// - BM_ValueRange: improc::ValueRange (Threshold, shadow plane and volume
//   rendering ranges) against a plain minimum and maximum loop.
// - BM_CountStrictlyBetween: the grey count of a click threshold.
// - BM_InfoPanelRange: itk::MinimumMaximumImageFilter, the range line of the
//   information page.
// - BM_DisplayScalarRange: vtkDataArray::GetRange on the voxels without a copy,
//   the range the display, Threshold page and Segment page read.
// - BM_HighestLabel: the highest label of the mask after a mask is opened.
// - BM_ShadowAlphas: the shadow plane's columns.
// - BM_ShadowPlaneSmoothing: the shadow plane's texture blur (no voxel pass,
//   but part of the same command), against nothing: its ratio is against the
//   plain range loop.
// - BM_OverlapTrimmingCounts: the two counts that trimming one overlapping
//   grey range makes (one on each side), the program's threaded count against
//   the plain loop on one core that the trimming used to run.
// - BM_HueAndLightness: the hue and lightness of every voxel of a colour
//   volume of 1024 x 1024 x 128 (384 MB; a 2 GB colour volume has 5.3 times
//   as many voxels) on every core, against the plain loop on one core; its
//   plain_loop_seconds is that loop's own.
// - BM_MaskCombine: an added mask combined with the mask (Overwrite), on every
//   core, against the plain loop on one core that the combination used to run.
// - BM_TimeFrameCopy: the copy of one frame of a grey series of two frames of
//   1024 x 1024 x 256 (1 GiB a frame, half the volume above), on every core,
//   against the plain one-core copy into new memory that the frame switch
//   used to make.
// The figure that matters is each pass's own time on two cores
// (taskset -c 0,1): above about 0.2 s it must not hold the window's thread.
#include "ColourHSL.h"
#include "ImageProcessing.h"
#include "LabelSurface.h"
#include "MaskImport.h"
#include "LightPlacement.h"
#include "VoxelPieces.h"

#include <benchmark/benchmark.h>

#include <itkMinimumMaximumImageFilter.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkImageGaussianSmooth.h>
#include <vtkNew.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Grey = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;
constexpr long kNx = 1024, kNy = 1024, kNz = 512;

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename T>
typename itk::Image<T, 3>::Pointer Volume(T (*value)(long, long, long))
{
  auto image = itk::Image<T, 3>::New();
  image->SetRegions(typename itk::Image<T, 3>::RegionType(
      typename itk::Image<T, 3>::SizeType{{static_cast<unsigned long>(kNx), static_cast<unsigned long>(kNy),
                                          static_cast<unsigned long>(kNz)}}));
  image->Allocate();
  T* v = image->GetBufferPointer();
  ForVoxelPieces(static_cast<std::size_t>(kNx * kNy * kNz), [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const long x = static_cast<long>(i % kNx), y = static_cast<long>((i / kNx) % kNy),
                 z = static_cast<long>(i / (kNx * kNy));
      v[i] = value(x, y, z);
    }
  });
  return image;
}

bool InBall(long x, long y, long z)
{
  const long dx = x - 512, dy = y - 512, dz = z - 380;
  return dx * dx + dy * dy + dz * dz < 200 * 200;
}

const Grey* Phantom()
{
  static const Grey::Pointer image =
      Volume<float>([](long x, long y, long z) { return InBall(x, y, z) ? 1000.0f : 100.0f + 0.01f * (x + y + z); });
  return image.GetPointer();
}

const Mask* PhantomMask()
{
  static const Mask::Pointer mask = Volume<unsigned char>([](long x, long y, long z) -> unsigned char {
    return InBall(x, y, z) ? static_cast<unsigned char>(1 + (x + y + z) % 7) : 0;
  });
  return mask.GetPointer();
}

std::size_t Voxels()
{
  return static_cast<std::size_t>(kNx * kNy * kNz);
}

// The plain loop every pass is set against: one core, the minimum and maximum.
double PlainRangeSeconds(float& low, float& high)
{
  const float* v = Phantom()->GetBufferPointer();
  const auto start = std::chrono::steady_clock::now();
  low = high = v[0];
  for (std::size_t i = 1; i < Voxels(); ++i) {
    low = std::min(low, v[i]);
    high = std::max(high, v[i]);
  }
  return Seconds(start);
}

// Times `pass` once, with the plain loop's time of the same run as the ratio's base.
template <typename Pass>
void Measure(benchmark::State& state, Pass pass)
{
  Phantom();
  PhantomMask();
  float low = 0, high = 0;
  const double plain = PlainRangeSeconds(low, high);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
  }
  state.counters["seconds"] = elapsed;
  state.counters["plain_loop_seconds"] = plain;
  state.counters["over_plain_loop"] = elapsed / plain;
}

void BM_ValueRange(benchmark::State& state)
{
  Measure(state, [] { benchmark::DoNotOptimize(improc::ValueRange(Phantom())); });
}

void BM_CountStrictlyBetween(benchmark::State& state)
{
  Measure(state, [] {
    benchmark::DoNotOptimize(CountStrictlyBetween(Phantom()->GetBufferPointer(), Voxels(), 150, 900));
  });
}

void BM_InfoPanelRange(benchmark::State& state)
{
  Measure(state, [] {
    auto calculator = itk::MinimumMaximumImageFilter<Grey>::New();
    calculator->SetInput(Phantom());
    calculator->Update();
    benchmark::DoNotOptimize(calculator->GetMaximum());
  });
}

void BM_DisplayScalarRange(benchmark::State& state)
{
  Measure(state, [] {
    vtkNew<vtkFloatArray> values;
    values->SetArray(const_cast<float*>(Phantom()->GetBufferPointer()), static_cast<vtkIdType>(Voxels()), 1);
    double range[2];
    values->GetRange(range);
    benchmark::DoNotOptimize(range[1]);
  });
}

void BM_HighestLabel(benchmark::State& state)
{
  Measure(state, [] { benchmark::DoNotOptimize(HighestLabel(PhantomMask())); });
}

void BM_ShadowAlphas(benchmark::State& state)
{
  Measure(state, [] {
    benchmark::DoNotOptimize(ShadowAlphas(Phantom()->GetBufferPointer(), {{kNx, kNy, kNz}}, kNx, kNy, kNz, 500));
  });
}

void BM_ShadowPlaneSmoothing(benchmark::State& state)
{
  Measure(state, [] {
    vtkNew<vtkImageData> texture;
    texture->SetDimensions(2 * kNx, 2 * kNy, 1);
    texture->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
    std::memset(texture->GetScalarPointer(), 0, static_cast<std::size_t>(2 * kNx * 2 * kNy * 4));
    vtkNew<vtkImageGaussianSmooth> smooth;
    smooth->SetInputData(texture);
    smooth->SetStandardDeviations(25, 25, 25);
    smooth->SetDimensionality(2);
    smooth->Update();
  });
}

void BM_OverlapTrimmingCounts(benchmark::State& state)
{
  const float* v = Phantom()->GetBufferPointer();
  const auto plainCount = [v](float a, float b) {
    long long count = 0;
    for (std::size_t i = 0; i < Voxels(); ++i)
      if (v[i] > a && v[i] < b)
        ++count;
    return count;
  };
  const auto plainStart = std::chrono::steady_clock::now();
  const long long plain = plainCount(100, 105) + plainCount(110, 900);
  const double plainSeconds = Seconds(plainStart);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t counted =
        CountStrictlyBetween(v, Voxels(), 100, 105) + CountStrictlyBetween(v, Voxels(), 110, 900);
    elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
    if (static_cast<long long>(counted) != plain)
      state.SkipWithError("the counts differ");
  }
  state.counters["seconds"] = elapsed;
  state.counters["plain_loop_seconds"] = plainSeconds;
  state.counters["over_plain_loop"] = elapsed / plainSeconds;
}

void BM_HueAndLightness(benchmark::State& state)
{
  const std::size_t n = std::size_t{1024} * 1024 * 128;
  std::vector<unsigned char> rgb(3 * n);
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
  std::vector<float> hue(n), lightness(n);
  const auto plainStart = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    float s;
    RGB2HSL(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], hue[i], s, lightness[i]);
  }
  const double plainSeconds = Seconds(plainStart);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ForVoxelPieces(n, [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        float s;
        RGB2HSL(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], hue[i], s, lightness[i]);
      }
    });
    elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
  }
  state.counters["seconds"] = elapsed;
  state.counters["plain_loop_seconds"] = plainSeconds;
  state.counters["over_plain_loop"] = elapsed / plainSeconds;
}

void BM_MaskCombine(benchmark::State& state)
{
  const Mask* current = PhantomMask();
  const unsigned char* old = current->GetBufferPointer();
  auto incoming = Volume<unsigned char>([](long x, long, long) -> unsigned char { return x % 3 == 0 ? 9 : 0; });
  std::vector<unsigned char> added(incoming->GetBufferPointer(), incoming->GetBufferPointer() + Voxels());
  std::vector<unsigned char> plain(added);
  const auto plainStart = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < Voxels(); ++i)
    plain[i] = plain[i] != 0 ? plain[i] : old[i];
  const double plainSeconds = Seconds(plainStart);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CombineMasks(current, incoming, MaskCombine::Overwrite);
    elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
    if (std::memcmp(incoming->GetBufferPointer(), plain.data(), Voxels()) != 0)
      state.SkipWithError("the combinations differ");
  }
  state.counters["seconds"] = elapsed;
  state.counters["plain_loop_seconds"] = plainSeconds;
  state.counters["over_plain_loop"] = elapsed / plainSeconds;
}

void BM_TimeFrameCopy(benchmark::State& state)
{
  using Series = itk::Image<float, 4>;
  const std::size_t frame = static_cast<std::size_t>(kNx * kNy * (kNz / 2));
  auto series = Series::New();
  series->SetRegions(Series::RegionType(Series::SizeType{{static_cast<unsigned long>(kNx),
                                                          static_cast<unsigned long>(kNy),
                                                          static_cast<unsigned long>(kNz / 2), 2}}));
  series->Allocate();
  float* v = series->GetBufferPointer();
  ForVoxelPieces(2 * frame, [v](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      v[i] = static_cast<float>(i % 4093);
  });
  // Into new memory, as the frame is: its pages are touched first by the copy.
  const auto plainStart = std::chrono::steady_clock::now();
  const std::unique_ptr<float[]> plain(new float[frame]);
  std::copy_n(v + frame, frame, plain.get());
  const double plainSeconds = Seconds(plainStart);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const Grey::Pointer copied = improc::ExtractFrame<Series, Grey>(series, 1);
    elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
    if (!copied || std::memcmp(copied->GetBufferPointer(), plain.get(), frame * sizeof(float)) != 0)
      state.SkipWithError("the frames differ");
  }
  state.counters["seconds"] = elapsed;
  state.counters["plain_loop_seconds"] = plainSeconds;
  state.counters["over_plain_loop"] = elapsed / plainSeconds;
}

}  // namespace

BENCHMARK(BM_ValueRange)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountStrictlyBetween)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoPanelRange)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayScalarRange)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighestLabel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowAlphas)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowPlaneSmoothing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlapTrimmingCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HueAndLightness)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskCombine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeFrameCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
