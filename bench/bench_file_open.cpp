// Opening a 512 x 512 x 400 volume the way the main window does (read, then
// bring onto the identity direction) against a plain reader of the same file
// into the same pixel type. Float and 16-bit files, identity and mirrored
// direction. Each iteration times both, alternately, so that the ratio is
// measured under the same machine load; the peak resident memory of the open
// is reported against the bytes of the float volume it yields.
#include "DataLoader.h"
#include "IOFactories.h"
#include "Orientation.h"

#include <benchmark/benchmark.h>

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr unsigned kNx = 512, kNy = 512, kNz = 400;

// Files written once per run into a temp folder, removed at exit.
struct TestFiles {
  std::string folder;
  TestFiles()
  {
    RegisterImageAndTransformIOFactories();
    char pattern[] = "/tmp/vexalo-bench-open-XXXXXX";
    folder = mkdtemp(pattern);
  }
  ~TestFiles() { std::filesystem::remove_all(folder); }

  template <typename TPixel>
  std::string Get(bool mirrored)
  {
    const std::string path =
        folder + "/" + (sizeof(TPixel) == 2 ? "short" : "float") + (mirrored ? "-mirrored" : "-identity") + ".mha";
    if (std::filesystem::exists(path))
      return path;
    using Image = itk::Image<TPixel, 3>;
    auto image = Image::New();
    image->SetRegions(typename Image::RegionType(typename Image::SizeType{{kNx, kNy, kNz}}));
    typename Image::DirectionType direction;
    direction.SetIdentity();
    if (mirrored) {
      direction[0][0] = -1;
      direction[1][1] = -1;
    }
    image->SetDirection(direction);
    image->Allocate();
    TPixel* p = image->GetBufferPointer();
    const size_t n = size_t(kNx) * kNy * kNz;
    for (size_t i = 0; i < n; ++i)
      p[i] = static_cast<TPixel>(i % 4001) - 1000;
    auto writer = itk::ImageFileWriter<Image>::New();
    writer->SetFileName(path);
    writer->SetInput(image);
    writer->Update();
    return path;
  }
};

TestFiles& Files()
{
  static TestFiles files;
  return files;
}

long ProcStatusKiB(const char* key)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0)
      return std::atol(line.c_str() + prefix.size());
  return 0;
}

// Lets the kernel's peak resident size (VmHWM) start again from the current size.
void ResetPeakResident()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename TPixel>
void BM_OpenVolume(benchmark::State& state)
{
  const bool mirrored = state.range(0) != 0;
  const std::string path = Files().Get<TPixel>(mirrored);
  const double volumeBytes = 4.0 * kNx * kNy * kNz;
  double openTotal = 0, plainTotal = 0, peakRatio = 0;
  for (auto _ : state) {
    {
      const auto start = std::chrono::steady_clock::now();
      auto reader = itk::ImageFileReader<itk::Image<float, 3>>::New();
      reader->SetFileName(path);
      reader->Update();
      benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
      plainTotal += Seconds(start);
    }
    {
      ResetPeakResident();
      const long before = ProcStatusKiB("VmRSS");
      const auto start = std::chrono::steady_clock::now();
      std::string extension;
      auto volume = DataLoader::LoadImage(wxString(path), extension);
      volume = OrientToIdentity<itk::Image<float, 3>>(std::move(volume));
      const double elapsed = Seconds(start);
      benchmark::DoNotOptimize(volume->GetBufferPointer());
      const long peak = ProcStatusKiB("VmHWM");
      peakRatio = std::max(peakRatio, 1024.0 * static_cast<double>(peak - before) / volumeBytes);
      openTotal += elapsed;
      state.SetIterationTime(elapsed);
    }
  }
  state.counters["open_over_plain"] = openTotal / plainTotal;
  state.counters["plain_s"] = plainTotal / static_cast<double>(state.iterations());
  state.counters["peak_rss_over_volume"] = peakRatio;
}

BENCHMARK_TEMPLATE(BM_OpenVolume, float)->Arg(0)->Arg(1)->ArgName("mirrored")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenVolume, short)->Arg(0)->Arg(1)->ArgName("mirrored")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
