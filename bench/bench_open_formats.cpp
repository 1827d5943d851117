// Opening a 512 x 512 x 512 volume of 16-bit unsigned voxels in each format
// the main window opens, stored on the identity direction (LPS) and stored
// right-anterior-superior (RAS: the toolkit's direction mirrors x and y), for
// a few formats also with axes exchanged (turned; a DICOM series also stored
// sagittal), the way File > Open does it (the header probed, the file read in the reader
// process and brought onto the identity direction), against the toolkit's
// plain read of the same file into floats in this process, in the same run.
// (A legacy VTK file holds no direction: its RAS row is read as LPS.)
// A DICOM series is read as a folder is read (the reader process, which turns
// the slices onto the identity direction as it reads them, then the series'
// volume laid out, and turned where the reader did not) against the toolkit's
// series reader. A multi-frame DICOM file of 1024 frames (a GiB of floats),
// stored RAS, turned and sagittal, is opened as File > Open opens a ".dcm"
// file (read in the reader process, its frames laid out as slices, turned
// onto the identity direction) against the toolkit's read of the file.
//
// Memory is sampled every millisecond while each one runs: the private
// memory of this process and of the reader process, and the shared blocks
// the reader leaves its results in, counted once. The peak above what was
// held before is reported against the bytes of the float volume
// (open_peak_over_float, plain_peak_over_float); the open's time against the
// plain read's (open_over_plain, best of three each, taking turns at going
// first). Targets: open_peak_over_float <= 1.1 (the float volume and a slab
// or two), open_over_plain <= 1.1.
#include "ChildProcess.h"
#include "DataLoader.h"
#include "DicomAssembly.h"
#include "DicomSafeRead.h"
#include "DicomSeries.h"
#include "IOFactories.h"
#include "Orientation.h"

#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageSeriesReader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kN = 512;
using Grey = itk::Image<std::uint16_t, 3>;

struct Format {
  const char* name;
  const char* file;  // the file's name in the folder; empty for a DICOM series
  bool compressed;
};

const Format kFormats[] = {
    {"nii", "v.nii", false},    {"nii.gz", "v.nii.gz", true}, {"hdr/img", "v.hdr", false},
    {"mha", "v.mha", false},    {"mha-zlib", "v.mha", true},  {"mhd/raw", "v.mhd", false},
    {"nrrd", "v.nrrd", false},  {"nrrd-gzip", "v.nrrd", true}, {"nhdr/raw", "v.nhdr", false},
    {"vtk", "v.vtk", false},    {"dicom", "", false},
};

// A "Key:" line of /proc/PID/status in bytes; 0 when absent.
long long StatusBytes(const std::string& pid, const char* key)
{
  std::ifstream status("/proc/" + pid + "/status");
  const std::string wanted = std::string(key) + ":";
  std::string word;
  while (status >> word)
    if (word == wanted) {
      long long kib = 0;
      status >> kib;
      return kib * 1024;
    }
  return 0;
}

// The bytes of the reader's result blocks this process holds open: the
// pages they hold (a block's pages are made as they are first written), not
// the size they are given.
long long SharedBlockBytes()
{
  long long bytes = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr)
    return 0;
  while (const dirent* entry = ::readdir(fds)) {
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    char target[256] = {};
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    struct stat held {};
    if (n > 0 && std::string(target, static_cast<size_t>(n)).find("vexalo-reader-result") != std::string::npos &&
        ::stat(path.c_str(), &held) == 0)
      bytes += static_cast<long long>(held.st_blocks) * 512;
  }
  ::closedir(fds);
  return bytes;
}

// What this process and the reader hold together: private memory of each,
// and the shared memory once (the blocks open here, or mapped by either).
long long HeldTogether(long reader)
{
  const std::string other = std::to_string(reader);
  const long long shared = std::max({SharedBlockBytes(), StatusBytes("self", "RssShmem"),
                                     reader > 0 ? StatusBytes(other, "RssShmem") : 0});
  return StatusBytes("self", "RssAnon") + (reader > 0 ? StatusBytes(other, "RssAnon") : 0) + shared;
}

// The most held together while it runs, above what was held when it started.
class PeakSampler {
public:
  explicit PeakSampler(long reader) : reader_(reader), base_(HeldTogether(reader)), peak_(base_)
  {
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), HeldTogether(reader_));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~PeakSampler() { Stop(); }
  long long Stop()
  {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      peak_ = std::max(peak_.load(), HeldTogether(reader_));
    }
    return peak_ - base_;
  }

private:
  long reader_;
  long long base_;
  std::atomic<long long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One file (or series folder) at a time: each holds a quarter of a gigabyte.
struct WrittenFile {
  std::string folder, path;
  std::vector<std::string> series;
  std::string error;
  // `stored`: 0 on the identity direction (LPS), 1 RAS, 2 turned (index x
  // along -z, y along x, z along -y, as a coronal series lies), 3 sagittal
  // (x along y, y along -z, z along -x).
  WrittenFile(const Format& format, int stored)
  {
    RegisterImageAndTransformIOFactories();
    char pattern[] = "/tmp/vexalo-bench-formats-XXXXXX";
    folder = ::mkdtemp(pattern);
    Grey::DirectionType direction;
    direction.SetIdentity();
    if (stored == 1) {
      direction[0][0] = -1;
      direction[1][1] = -1;
    } else if (stored == 2) {
      direction.Fill(0);
      direction[0][1] = 1;
      direction[1][2] = -1;
      direction[2][0] = -1;
    } else if (stored == 3) {
      direction.Fill(0);
      direction[1][0] = 1;
      direction[2][1] = -1;
      direction[0][2] = -1;
    }
    const double spacing[3] = {0.02, 0.02, 0.025};
    if (*format.file == '\0') {
      auto volume = DicomVolume::New();
      volume->SetRegions(DicomVolume::RegionType(DicomVolume::SizeType{{kN, kN, kN}}));
      volume->SetSpacing(spacing);
      volume->SetDirection(direction);
      volume->Allocate();
      float* p = volume->GetBufferPointer();
      for (size_t i = 0, n = size_t(kN) * kN * kN; i < n; ++i)
        p[i] = static_cast<float>(i % 4001);
      path = folder + "/series";
      error = WriteDicomSeries(path, volume).error;
      if (error.empty()) {
        const DicomSeriesList list = FindDicomSeries(path);
        if (list.files.size() == 1)
          series = list.files[0];
        else
          error = "the written folder does not hold exactly one series";
      }
      return;
    }
    auto image = Grey::New();
    image->SetRegions(Grey::RegionType(Grey::SizeType{{kN, kN, kN}}));
    image->SetSpacing(spacing);
    image->SetDirection(direction);
    image->Allocate();
    std::uint16_t* p = image->GetBufferPointer();
    for (size_t i = 0, n = size_t(kN) * kN * kN; i < n; ++i)
      p[i] = static_cast<std::uint16_t>(i % 4001);
    path = folder + "/" + format.file;
    try {
      auto writer = itk::ImageFileWriter<Grey>::New();
      writer->SetFileName(path);
      writer->SetInput(image);
      writer->SetUseCompression(format.compressed);
      writer->Update();
    } catch (const itk::ExceptionObject& e) {
      error = e.GetDescription();
    }
  }
  ~WrittenFile() { std::filesystem::remove_all(folder); }
};

// The toolkit's own read of the file into floats, held until its figures are taken.
itk::Image<float, 3>::Pointer PlainRead(const WrittenFile& file)
{
  if (!file.series.empty()) {
    auto reader = itk::ImageSeriesReader<DicomVolume>::New();
    reader->SetImageIO(itk::GDCMImageIO::New());
    reader->SetFileNames(file.series);
    reader->Update();
    return reader->GetOutput();
  }
  auto reader = itk::ImageFileReader<itk::Image<float, 3>>::New();
  reader->SetFileName(file.path);
  reader->Update();
  return reader->GetOutput();
}

// The window's open of the file, onto the identity direction; null with the reason in `error`.
itk::Image<float, 3>::Pointer OpenLikeTheWindow(const WrittenFile& file, std::string& error)
{
  if (!file.series.empty()) {
    DicomFolderRead found;
    DicomReadFailure failure;
    if (!ReadDicomFolderSafely(file.path, [](const DicomSeriesList& list) { return list.uids.empty() ? -1 : 0; },
                               found, failure, true)) {
      error = failure.text.empty() ? "no series found" : failure.text;
      return nullptr;
    }
    DicomVolumes volumes;
    std::vector<std::string> lines;
    if (!AssembleDicomVolumes(found.read, DicomReadKind::Series, nullptr, volumes, lines)) {
      error = "the series could not be laid out";
      return nullptr;
    }
    found = DicomFolderRead();
    if (volumes.oriented)
      return volumes.volume;
    return OrientToIdentity<itk::Image<float, 3>>(std::move(volumes.volume));
  }
  ImageFileInfo info;
  if (ProbeImageFile(file.path, info, error) != ProbeResult::Ok)
    return nullptr;
  std::string extension;
  SourceFacts facts;
  SourceGrid grid;
  return DataLoader::LoadImage(wxString(file.path), extension, &error, &facts, &grid);
}

using FloatVolume = itk::Image<float, 3>;

// Times `open` (the window's way: null, with the reason in its argument, when
// it fails) against `plain` (the toolkit's own read), best of each over the
// state's iterations, taking turns at going first, with the memory each
// holds at its peak over what was held before (the open's with the reader
// process's), and sets the counters: the open's time over the plain read's,
// and each peak over `floatBytes`, the bytes of the float volume.
void CompareWithPlainRead(benchmark::State& state, double floatBytes,
                          const std::function<FloatVolume::Pointer(std::string& error)>& open,
                          const std::function<FloatVolume::Pointer()>& plain)
{
  double openBest = 1e30, plainBest = 1e30, openPeak = 0, plainPeak = 0;
  bool plainFirst = true;
  auto timedPlain = [&] {
    PeakSampler sampler(-1);
    const auto start = std::chrono::steady_clock::now();
    FloatVolume::Pointer volume = plain();
    plainBest = std::min(plainBest, Seconds(start));
    plainPeak = std::max(plainPeak, static_cast<double>(sampler.Stop()));
    benchmark::DoNotOptimize(volume->GetBufferPointer());
  };
  for (auto _ : state) {
    if (plainFirst)
      timedPlain();
    {
      PeakSampler sampler(ReaderProcessId());
      const auto start = std::chrono::steady_clock::now();
      std::string error;
      FloatVolume::Pointer volume = open(error);
      const double elapsed = Seconds(start);
      openPeak = std::max(openPeak, static_cast<double>(sampler.Stop()));
      if (!volume) {
        state.SkipWithError(error.c_str());
        return;
      }
      benchmark::DoNotOptimize(volume->GetBufferPointer());
      openBest = std::min(openBest, elapsed);
      state.SetIterationTime(elapsed);
    }
    if (!plainFirst)
      timedPlain();
    plainFirst = !plainFirst;
  }
  state.counters["open_over_plain"] = openBest / plainBest;
  state.counters["plain_s"] = plainBest;
  state.counters["open_peak_over_float"] = openPeak / floatBytes;
  state.counters["plain_peak_over_float"] = plainPeak / floatBytes;
}

void BM_OpenFormat(benchmark::State& state)
{
  const Format& format = kFormats[state.range(0)];
  const int stored = static_cast<int>(state.range(1));
  static const char* const storedNames[] = {" LPS", " RAS", " turned", " sagittal"};
  state.SetLabel(std::string(format.name) + storedNames[stored]);
  std::string notStarted;
  if (!StartReader(&notStarted)) {
    state.SkipWithError(("the reader did not start: " + notStarted).c_str());
    return;
  }
  const WrittenFile file(format, stored);
  if (!file.error.empty()) {
    state.SkipWithError(("the file could not be written: " + file.error).c_str());
    return;
  }
  CompareWithPlainRead(
      state, 4.0 * kN * kN * kN,
      [&](std::string& error) {
        FloatVolume::Pointer volume = OpenLikeTheWindow(file, error);
        if (!volume)
          error = "the open failed: " + error;
        return volume;
      },
      [&] { return PlainRead(file); });
}

void FormatRows(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"format", "stored"});
  for (int f = 0; f < static_cast<int>(std::size(kFormats)); ++f)
    for (int stored : {0, 1})
      b->Args({f, stored});
  // Axes exchanged as well as mirrored: a NIfTI file, a MetaImage file and a
  // DICOM series, which is also stored sagittal.
  for (int f : {0, 3, 10})
    b->Args({f, 2});
  b->Args({10, 3});
}

BENCHMARK(BM_OpenFormat)->Apply(FormatRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One multi-frame DICOM file of 1024 frames of 512 x 512 16-bit voxels (its
// floats a GiB), its frames placed by the per-frame functional groups,
// stored as `stored` says (as WrittenFile takes it: 1 RAS, 2 turned, 3
// sagittal), opened as File > Open opens a ".dcm" file: read in the reader
// process, its frames laid out as slices and turned onto the identity
// direction.
struct MultiFrameFile {
  static constexpr unsigned kFrames = 1024;
  std::string folder, path, error;
  explicit MultiFrameFile(int stored)
  {
    char pattern[] = "/tmp/vexalo-bench-frames-XXXXXX";
    folder = ::mkdtemp(pattern);
    path = folder + "/frames.dcm";
    // Rows and columns of each frame, and the normal they give.
    std::array<double, 3> row{{-1, 0, 0}}, column{{0, -1, 0}};
    if (stored == 2) {
      row = {{0, 0, -1}};
      column = {{1, 0, 0}};
    } else if (stored == 3) {
      row = {{0, 1, 0}};
      column = {{0, 0, -1}};
    }
    const std::array<double, 3> normal{{row[1] * column[2] - row[2] * column[1],
                                        row[2] * column[0] - row[0] * column[2],
                                        row[0] * column[1] - row[1] * column[0]}};
    auto text = [](const std::array<double, 3>& v) {
      char t[96];
      std::snprintf(t, sizeof t, "%.6f\\%.6f\\%.6f", v[0], v[1], v[2]);
      return std::string(t);
    };
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    char uid[100];
    d->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    d->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    d->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    d->putAndInsertString(DCM_Modality, "CT");
    d->putAndInsertUint16(DCM_Rows, kN);
    d->putAndInsertUint16(DCM_Columns, kN);
    d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d->putAndInsertUint16(DCM_BitsAllocated, 16);
    d->putAndInsertUint16(DCM_BitsStored, 16);
    d->putAndInsertUint16(DCM_HighBit, 15);
    d->putAndInsertUint16(DCM_PixelRepresentation, 0);
    d->putAndInsertString(DCM_NumberOfFrames, std::to_string(kFrames).c_str());
    d->putAndInsertString(DCM_PixelSpacing, "0.02\\0.02");
    d->putAndInsertString(DCM_ImageOrientationPatient, (text(row) + "\\" + text(column)).c_str());
    d->putAndInsertString(DCM_ImagePositionPatient, "0\\0\\0");
    for (unsigned f = 0; f < kFrames; ++f) {
      DcmItem* frame = nullptr;
      DcmItem* plane = nullptr;
      std::array<double, 3> p;
      for (unsigned a = 0; a < 3; ++a)
        p[a] = 0.025 * f * normal[a];
      if (d->findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, static_cast<signed long>(f))
              .good() &&
          frame->findOrCreateSequenceItem(DCM_PlanePositionSequence, plane, 0).good())
        plane->putAndInsertString(DCM_ImagePositionPatient, text(p).c_str());
    }
    {
      std::vector<Uint16> voxels(size_t(kN) * kN * kFrames);
      for (size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = static_cast<Uint16>(i % 4001);
      d->putAndInsertUint16Array(DCM_PixelData, voxels.data(), static_cast<unsigned long>(voxels.size()));
    }
    const OFCondition saved = file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    if (saved.bad())
      error = saved.text();
  }
  ~MultiFrameFile() { std::filesystem::remove_all(folder); }
};

void BM_OpenMultiFrameDicom(benchmark::State& state)
{
  const int stored = static_cast<int>(state.range(0));
  static const char* const storedNames[] = {"LPS", "RAS", "turned", "sagittal"};
  state.SetLabel(std::string("multi-frame dicom ") + storedNames[stored]);
  std::string notStarted;
  if (!StartReader(&notStarted)) {
    state.SkipWithError(("the reader did not start: " + notStarted).c_str());
    return;
  }
  std::unique_ptr<MultiFrameFile> file = std::make_unique<MultiFrameFile>(stored);
  if (!file->error.empty()) {
    state.SkipWithError(("the file could not be written: " + file->error).c_str());
    return;
  }
  CompareWithPlainRead(
      state, 4.0 * kN * kN * MultiFrameFile::kFrames,
      [&](std::string& error) -> FloatVolume::Pointer {
        DicomRead read;
        DicomReadFailure failure;
        if (!ReadDicomSingleFileSafely(file->path, read, failure)) {
          error = "the open failed: " + failure.text;
          return nullptr;
        }
        DicomVolumes volumes;
        std::vector<std::string> lines;
        const DicomFrameGeometry frames = read.frames;
        if (!AssembleDicomVolumes(read, DicomReadKind::File, &frames, volumes, lines)) {
          error = "the frames could not be laid out";
          return nullptr;
        }
        read = DicomRead();
        return OrientToIdentity<FloatVolume>(std::move(volumes.volume));
      },
      [&] {
        auto reader = itk::ImageFileReader<FloatVolume>::New();
        reader->SetImageIO(itk::GDCMImageIO::New());
        reader->SetFileName(file->path);
        reader->Update();
        return FloatVolume::Pointer(reader->GetOutput());
      });
}

BENCHMARK(BM_OpenMultiFrameDicom)
    ->ArgName("stored")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
