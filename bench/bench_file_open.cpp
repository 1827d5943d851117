// Opening a 512 x 512 x 400 NIfTI volume the way the main window does (its
// header probed and the file read in the reader process, then brought onto
// the identity direction) against the
// toolkit's plain reader of the same file into the same pixel type. Float and
// 16-bit files, plain and gzipped, identity and mirrored direction, and with
// 2 GB already held by the process (a volume open before) as well as without.
// Each iteration times both, taking turns at going first, so that the ratio
// is measured under the same machine load; the ratio is of the best of seven
// times of each. The peak
// resident memory of the open is reported against the bytes of the float
// volume it yields, and the bytes the reader read for the open against those
// the plain read read (reads_over_plain: 1 when the open reads the file as
// often as the plain read does).
// Target: open_over_plain <= 1.1 in every row.
#include "ChildProcess.h"
#include "DataLoader.h"
#include "ProcessStatus.h"
#include "IOFactories.h"
#include "Orientation.h"

#include <benchmark/benchmark.h>

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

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
  std::string Get(bool mirrored, bool gzipped)
  {
    const std::string path = folder + "/" + (sizeof(TPixel) == 2 ? "short" : "float") +
                             (mirrored ? "-mirrored" : "-identity") + (gzipped ? ".nii.gz" : ".nii");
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
    writer->SetUseCompression(gzipped);
    writer->Update();
    return path;
  }
};

TestFiles& Files()
{
  static TestFiles files;
  return files;
}


double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Memory the process holds and has touched, as a large volume open before would.
std::unique_ptr<char[]> HoldBytes(size_t bytes)
{
  std::unique_ptr<char[]> held(new char[bytes]);
  std::memset(held.get(), 1, bytes);
  return held;
}

template <typename TPixel>
void BM_OpenVolume(benchmark::State& state)
{
  const bool mirrored = state.range(0) != 0, gzipped = state.range(1) != 0;
  const std::string path = Files().Get<TPixel>(mirrored, gzipped);
  std::string notStarted;
  if (!StartReader(&notStarted)) {
    state.SkipWithError(("the reader did not start: " + notStarted).c_str());
    return;
  }
  const std::unique_ptr<char[]> held = state.range(2) != 0 ? HoldBytes(size_t(2) << 30) : nullptr;
  benchmark::DoNotOptimize(held.get());
  const double volumeBytes = 4.0 * kNx * kNy * kNz;
  double openBest = 1e30, plainBest = 1e30, peakRatio = 0, openBytes = 0, plainBytes = 0;
  bool plainFirst = true;
  auto plainRead = [&] {
    const long long readBefore = ProcIoBytes(::getpid(), "rchar");
    const auto start = std::chrono::steady_clock::now();
    auto reader = itk::ImageFileReader<itk::Image<float, 3>>::New();
    reader->SetFileName(path);
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
    // Letting the volume go is no part of reading it, on either side.
    plainBest = std::min(plainBest, Seconds(start));
    plainBytes = static_cast<double>(ProcIoBytes(::getpid(), "rchar") - readBefore);
  };
  for (auto _ : state) {
    // The two take turns at going first, so neither always meets the file
    // cache or the processor as the other left it.
    if (plainFirst)
      plainRead();
    {
      ResetPeakResident();
      const long before = ProcStatusKiB("VmRSS");
      const long long readBefore = ProcIoBytes(ReaderProcessId(), "rchar");
      const auto start = std::chrono::steady_clock::now();
      std::string extension, error;
      ImageFileInfo info;
      if (ProbeImageFile(path, info, error) != ProbeResult::Ok) {
        state.SkipWithError(("the probe failed: " + error).c_str());
        return;
      }
      auto volume = DataLoader::LoadImage(wxString(path), extension, &error);
      if (!volume) {
        state.SkipWithError(("the open failed: " + error).c_str());
        return;
      }
      volume = OrientToIdentity<itk::Image<float, 3>>(std::move(volume));
      const double elapsed = Seconds(start);
      openBytes = static_cast<double>(ProcIoBytes(ReaderProcessId(), "rchar") - readBefore);
      benchmark::DoNotOptimize(volume->GetBufferPointer());
      const long peak = ProcStatusKiB("VmHWM");
      peakRatio = std::max(peakRatio, 1024.0 * static_cast<double>(peak - before) / volumeBytes);
      openBest = std::min(openBest, elapsed);
      state.SetIterationTime(elapsed);
    }
    if (!plainFirst)
      plainRead();
    plainFirst = !plainFirst;
  }
  state.counters["open_over_plain"] = openBest / plainBest;
  state.counters["plain_s"] = plainBest;
  state.counters["peak_rss_over_volume"] = peakRatio;
  state.counters["reads_over_plain"] = plainBytes > 0 ? openBytes / plainBytes : 0;
}

void OpenRows(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"mirrored", "gzipped", "held_2GB"});
  for (int gzipped : {0, 1})
    for (int held : {0, 1})
      b->Args({0, gzipped, held});
  b->Args({1, 0, 0});
}

BENCHMARK_TEMPLATE(BM_OpenVolume, float)->Apply(OpenRows)->UseManualTime()->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenVolume, short)->Apply(OpenRows)->UseManualTime()->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace
