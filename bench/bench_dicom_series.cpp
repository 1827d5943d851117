// Loading a DICOM series of 181 and of 1000 slices of 512 x 512 (16-bit CT
// files written once per run into a temp folder by the program's own series
// writer) the way the main window reads a folder: the series found and read
// in one pass over the files in the reader process (ReadDicomFolderSafely),
// onto the identity direction as the window asks (these files lie on it).
// The window's own step after that (laying the read out as volumes) needs the
// window and is left out.
// Baselines, measured in the same run and alternating with the load:
// - itk::ImageSeriesReader with the GDCM image IO alone on the same file list.
//   Target: load_over_reader <= 1.1.
// - dcm2niix converting the same folder, when it is on PATH (the row is
//   skipped without it). Target: load_over_dcm2niix <= 1.
// Each iteration times both, taking turns at going first; ratios are of the
// best of seven times of each.
#include "DicomSafeRead.h"
#include "DicomSeries.h"

#include <benchmark/benchmark.h>

#include <itkGDCMImageIO.h>
#include <itkImageSeriesReader.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr unsigned kNx = 512, kNy = 512;

struct SeriesFolder {
  std::string root, folder, error;
  std::vector<std::string> files;
  unsigned count;
  explicit SeriesFolder(unsigned slices) : count(slices)
  {
    char pattern[] = "/tmp/vexalo-bench-dicom-XXXXXX";
    root = mkdtemp(pattern);
    folder = root + "/series";
    auto volume = DicomVolume::New();
    volume->SetRegions(DicomVolume::RegionType(DicomVolume::SizeType{{kNx, kNy, count}}));
    const double spacing[3] = {0.6, 0.6, 1.25};
    volume->SetSpacing(spacing);
    volume->Allocate();
    float* p = volume->GetBufferPointer();
    const size_t n = size_t(kNx) * kNy * count;
    for (size_t i = 0; i < n; ++i)
      p[i] = static_cast<float>(static_cast<long>((i * 7) % 4001) - 1000);
    const DicomWriteReport report = WriteDicomSeries(folder, volume);
    error = report.error;
    if (error.empty()) {
      const DicomSeriesList list = FindDicomSeries(folder);
      if (list.files.size() == 1)
        files = list.files[0];
      else
        error = "the written folder does not hold exactly one series";
    }
  }
  ~SeriesFolder() { std::filesystem::remove_all(root); }
};

// One folder at a time: the 1000-slice one takes half a gigabyte.
SeriesFolder& Series(unsigned slices)
{
  static std::unique_ptr<SeriesFolder> series;
  if (!series || series->count != slices) {
    series.reset();
    series = std::make_unique<SeriesFolder>(slices);
  }
  return *series;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The window's read of a folder; false with the reason in `error`.
bool LoadLikeTheWindow(const std::string& folder, unsigned slices, DicomRead& read, std::string& error)
{
  DicomFolderRead found;
  DicomReadFailure failure;
  if (!ReadDicomFolderSafely(folder, [](const DicomSeriesList& list) { return list.uids.empty() ? -1 : 0; }, found,
                             failure, true)) {
    error = failure.text.empty() ? "no series found" : failure.text;
    return false;
  }
  read = std::move(found.read);
  const auto size = read.volume->GetLargestPossibleRegion().GetSize();
  if (size[0] != kNx || size[1] != kNy || size[2] != slices) {
    error = "the volume read is not 512 x 512 x " + std::to_string(slices);
    return false;
  }
  return true;
}

// Runs `baseline` and `load` once each, the first of them as `baselineFirst`
// says, and keeps the best seconds of each; false when the load failed.
template <typename TBaseline>
bool TimeBoth(bool baselineFirst, TBaseline baseline, const SeriesFolder& series, double& baselineBest,
              double& loadBest, std::string& error)
{
  auto timeBaseline = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto kept = baseline();
    baselineBest = std::min(baselineBest, Seconds(start));
    benchmark::DoNotOptimize(kept);
  };
  if (baselineFirst)
    timeBaseline();
  const auto start = std::chrono::steady_clock::now();
  DicomRead read;
  const bool loaded = LoadLikeTheWindow(series.folder, series.count, read, error);
  loadBest = std::min(loadBest, Seconds(start));
  if (!baselineFirst)
    timeBaseline();
  return loaded;
}

// The series reader's volume, kept by the caller until its time is taken:
// letting a volume go is no part of reading it, on either side.
DicomVolume::Pointer PlainRead(const std::vector<std::string>& files)
{
  auto reader = itk::ImageSeriesReader<DicomVolume>::New();
  reader->SetImageIO(itk::GDCMImageIO::New());
  reader->SetFileNames(files);
  reader->Update();
  DicomVolume::Pointer volume = reader->GetOutput();
  benchmark::DoNotOptimize(volume->GetBufferPointer());
  return volume;
}

bool Dcm2niixOnPath()
{
  return std::system("command -v dcm2niix >/dev/null 2>&1") == 0;
}

void BM_DicomSeriesLoad(benchmark::State& state)
{
  const unsigned slices = static_cast<unsigned>(state.range(0));
  SeriesFolder& series = Series(slices);
  if (!series.error.empty()) {
    state.SkipWithError(("writing the series failed: " + series.error).c_str());
    return;
  }
  double loadBest = 1e30, plainBest = 1e30;
  bool plainFirst = true;
  for (auto _ : state) {
    std::string error;
    if (!TimeBoth(plainFirst, [&] { return PlainRead(series.files); }, series, plainBest, loadBest, error)) {
      state.SkipWithError(("the load failed: " + error).c_str());
      return;
    }
    plainFirst = !plainFirst;
    state.SetIterationTime(loadBest);
  }
  state.counters["load_over_reader"] = loadBest / plainBest;
  state.counters["reader_s"] = plainBest;
}

void BM_DicomSeriesLoadVsDcm2niix(benchmark::State& state)
{
  const unsigned slices = static_cast<unsigned>(state.range(0));
  SeriesFolder& series = Series(slices);
  if (!series.error.empty()) {
    state.SkipWithError(("writing the series failed: " + series.error).c_str());
    return;
  }
  if (!Dcm2niixOnPath()) {
    state.SkipWithError("dcm2niix is not on PATH");
    return;
  }
  const std::string out = series.root + "/nifti";
  std::filesystem::create_directories(out);
  const std::string command =
      "dcm2niix -z n -b n -f volume -o '" + out + "' '" + series.folder + "' >/dev/null 2>&1";
  double loadBest = 1e30, convertBest = 1e30;
  bool convertFirst = true;
  int status = 0;
  auto convert = [&] { return status = std::system(command.c_str()); };
  for (auto _ : state) {
    std::string error;
    if (!TimeBoth(convertFirst, convert, series, convertBest, loadBest, error)) {
      state.SkipWithError(("the load failed: " + error).c_str());
      return;
    }
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    if (status != 0) {
      state.SkipWithError("dcm2niix failed on the series");
      return;
    }
    convertFirst = !convertFirst;
    state.SetIterationTime(loadBest);
  }
  state.counters["load_over_dcm2niix"] = loadBest / convertBest;
  state.counters["dcm2niix_s"] = convertBest;
}

BENCHMARK(BM_DicomSeriesLoad)->ArgName("slices")->Arg(181)->Arg(1000)->Iterations(7)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DicomSeriesLoadVsDcm2niix)->ArgName("slices")->Arg(181)->Arg(1000)->Iterations(7)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
