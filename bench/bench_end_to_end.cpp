// A large volume through the program's own routines in the order a user
// meets them, each beside a plain baseline measured in the same run:
//   - open: the 16-bit NIfTI file, stored right-anterior-superior so that it
//     must be turned, read as the main window reads it (reader process, onto
//     the identity direction) against the toolkit's plain read into float of
//     the same file, each followed by one pass over the floats;
//   - second open: the same scan gzipped, opened while the first is shown
//     (the first, of the same size, lets go before the read, as the main
//     window lets it go), against the toolkit's plain read of the gzipped file;
//   - slice step: 50 axial slices pulled through the views' colour map (each
//     view asks for its slice only) against copying those slices' floats;
//   - threshold: the grey threshold's labelling pass (its pieces over every
//     core, without the window's repaints) against the toolkit's binary
//     threshold filter;
//   - save: the program's volume save to .nii.gz as File > Save Image makes
//     it (back into the file's grid, with the type, codes and units the open
//     found in the gzipped file, through a temporary folder beside it)
//     against the toolkit's plain cast and writer of the same pixel type;
//   - one-label mesh (the trabeculae) and all-label mesh (the Segment page's
//     defaults, within the memory budget the program gives a build, what the
//     run holds counted) against one discrete flying-edges pass over the
//     labels concerned; their triangles are printed;
//   - rigid registration of a copy turned about the centre by 2.7 degrees
//     (the rotation vector (1.5, -1, 2) degrees) and shifted by (2.6, -1.8, 1.2) voxels, held as a 16-bit
//     scan in its stored type (whole numbers) and registered so (the Register page still reads its second
//     image into floats, so there the pair holds two float volumes), against the toolkit's
//     plain Mattes mutual-information registration at the same bins, samples,
//     steps and iterations; the error is the largest distance, in voxels,
//     between the found and the true mapping of the volume's corners;
//   - Level/Width Enter: a new window range shown in the three views' slices,
//     against one slice step times three;
//   - Gaussian: the program's smoothing of the volume (sigma two voxels) as
//     the command runs it, its undo step taken first and the volume smoothed
//     where it lies, against the toolkit's recursive Gaussian along the three
//     axes.
// The phantom looks like bone (EndToEndPhantom.h). Printed per step: its
// time, the baseline's, their ratio and the program's peak resident size
// over the bytes of the float volume (what the run holds counts: the volume,
// its labels and, from the registration on, the moving copy), the size it
// holds at the step's end and, for the opens, the reader process's own peak
// (its share of the shared block counted in both); at the end the largest
// peak, and apart the baselines' largest.
// Targets: open <= 1.1x the plain read, every step's peak <= 2x the float
// volume, registration error <= 0.02 voxel.
//
// The volume is 1024^3 by default; VEXALO_E2E_SIZE sets the edge (e.g. 512)
// for a machine that cannot hold the larger one beside other work, and
// VEXALO_E2E_SKIP=mesh,registration leaves out the meshes (and the labels
// they need) and the registration:
//   VEXALO_E2E_SIZE=512 build/bench/vexalo_bench --benchmark_filter=EndToEnd
// A baseline that the machine's free memory cannot hold beside the run is
// left out and said so.
#include "AllocatorSettings.h"
#include "ChildProcess.h"
#include "DataLoader.h"
#include "FileReplacement.h"
#include "FileDispatch.h"
#include "ImageProcessing.h"
#include "SystemMemory.h"
#include "EndToEndPhantom.h"
#include "ProcessStatus.h"
#include "IOFactories.h"
#include "ImageConnector.h"
#include "ImageWriters.h"
#include "LabelSurface.h"
#include "MeshProcessing.h"
#include "Orientation.h"
#include "SecondImageRegistration.h"
#include "SourceFacts.h"
#include "ThresholdTable.h"
#include "UndoStack.h"
#include "VoxelPieces.h"

#include <benchmark/benchmark.h>

#include <itkBinaryThresholdImageFilter.h>
#include <itkCastImageFilter.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkRecursiveGaussianImageFilter.h>
#include <itkResampleImageFilter.h>

#include <vtkDiscreteFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkImageMapToColors.h>
#include <vtkLookupTable.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using endtoend::Float;
using endtoend::Mask;
using endtoend::Grey;
namespace reg = secondimage;

unsigned Edge()
{
  const char* text = std::getenv("VEXALO_E2E_SIZE");
  const long n = text != nullptr ? std::atol(text) : 1024;
  return static_cast<unsigned>(std::clamp(n, 64L, 2048L));
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename Work>
double Timed(Work work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  return Seconds(start);
}

struct Row {
  std::string step;
  double seconds, baseline;
  std::string baselineName;
  double peak = 0;    // the program's peak resident size in the step over the float volume
  double held = 0;    // the resident size at the step's end over the float volume
  double reader = 0;  // the reader process's peak in the step over the float volume (opens only)
};

void Print(const std::vector<Row>& rows)
{
  std::printf("\n%-22s %10s %10s %8s %6s %6s %6s  %s\n", "step", "time_s", "base_s", "ratio", "peak", "held",
              "reader", "baseline");
  for (const Row& r : rows)
    std::printf("%-22s %10.3f %10.3f %8.3f %6.2f %6.2f %6.2f  %s\n", r.step.c_str(), r.seconds, r.baseline,
                r.baseline > 0 ? r.seconds / r.baseline : 0.0, r.peak, r.held, r.reader, r.baselineName.c_str());
}

// The reader process's peak resident size, and its reset to what it holds now.
long ReaderPeakKiB()
{
  const long pid = ReaderProcessId();
  if (pid <= 0)
    return 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return 0;
}

void ResetReaderPeak()
{
  const long pid = ReaderProcessId();
  if (pid > 0)
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// One pass over the floats, as a viewer makes for the value range.
float LargestOf(const Float* volume)
{
  const float* v = volume->GetBufferPointer();
  const std::size_t n = volume->GetLargestPossibleRegion().GetNumberOfPixels();
  float most = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < n; ++i)
    most = std::max(most, v[i]);
  return most;
}

// The toolkit's plain read of the file into float, and the same pass.
void PlainRead(const std::string& path)
{
  auto reader = itk::ImageFileReader<Float>::New();
  reader->SetFileName(path);
  reader->Update();
  benchmark::DoNotOptimize(LargestOf(reader->GetOutput()));
}

// The toolkit's registration with no more than its defaults: one level,
// Mattes mutual information on random samples, a regular-step descent with
// physical-shift scales, from the identity about the centre.
// The toolkit's metrics take floats only: the 16-bit moving image is cast first.
reg::Transform::Pointer PlainMattes(const Float* fixed, const Grey* stored, const reg::RigidParameters& settings)
{
  auto cast = itk::CastImageFilter<Grey, Float>::New();
  cast->SetInput(stored);
  cast->Update();
  const Float* moving = cast->GetOutput();
  using Method = itk::ImageRegistrationMethodv4<Float, Float, reg::Transform>;
  using Metric = itk::MattesMutualInformationImageToImageMetricv4<Float, Float>;
  using Optimizer = itk::RegularStepGradientDescentOptimizerv4<double>;
  auto metric = Metric::New();
  metric->SetNumberOfHistogramBins(static_cast<itk::SizeValueType>(settings.bins));
  auto optimizer = Optimizer::New();
  optimizer->SetLearningRate(settings.maximumStep);
  optimizer->SetMinimumStepLength(settings.minimumStep);
  optimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(settings.iterations));
  optimizer->SetRelaxationFactor(0.5);
  auto scales = itk::RegistrationParameterScalesFromPhysicalShift<Metric>::New();
  scales->SetMetric(metric);
  optimizer->SetScalesEstimator(scales);
  optimizer->SetDoEstimateLearningRateOnce(false);
  optimizer->SetDoEstimateLearningRateAtEachIteration(false);
  auto start = reg::Transform::New();
  start->SetCenter(endtoend::MiddleOf(fixed));
  auto method = Method::New();
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetInitialTransform(start);
  method->InPlaceOn();
  method->SetNumberOfLevels(1);
  method->SetShrinkFactorsPerLevel(Method::ShrinkFactorsArrayType(1, 1));
  method->SetSmoothingSigmasPerLevel(Method::SmoothingSigmasArrayType(1, 0.0));
  method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyEnum::RANDOM);
  method->SetMetricSamplingPercentage(std::min(
      1.0, static_cast<double>(settings.samples) / static_cast<double>(fixed->GetLargestPossibleRegion().GetNumberOfPixels())));
  method->MetricSamplingReinitializeSeed(121212);
  method->Update();
  return start;
}

vtkSmartPointer<vtkLookupTable> GreyTable(double lower, double upper)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetTableRange(lower, upper);
  table->SetSaturationRange(0, 0);
  table->SetHueRange(0, 0);
  table->SetValueRange(0, 1);
  table->SetRampToLinear();
  table->Build();
  return table;
}

vtkSmartPointer<vtkLookupTable> LabelTable()
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(256);
  table->SetTableRange(0, 255);
  table->Build();
  return table;
}

// Flying edges over the given label values of the mask, as one plain pass.
double FlyingEdges(Mask* mask, int firstLabel, int lastLabel)
{
  return Timed([&] {
    auto data = WrapITKImage(mask);
    auto edges = vtkSmartPointer<vtkDiscreteFlyingEdges3D>::New();
    edges->SetInputData(data);
    edges->GenerateValues(lastLabel - firstLabel + 1, firstLabel, lastLabel);
    edges->ComputeNormalsOff();
    edges->ComputeGradientsOff();
    edges->ComputeScalarsOn();
    edges->Update();
    benchmark::DoNotOptimize(edges->GetOutput()->GetNumberOfPoints());
  });
}

void BM_EndToEnd(benchmark::State& state)
{
  // The program's allocator, or the peaks below would be another program's.
  UseProgramAllocatorSettings();
  RegisterImageAndTransformIOFactories();
  const unsigned n = Edge();
  char pattern[] = "/tmp/vexalo-bench-e2e-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string path = folder + "/volume.nii", gzipped = folder + "/second.nii.gz",
                    saved = folder + "/saved.nii.gz", plainSaved = folder + "/plain.nii.gz";
  // VEXALO_E2E_SKIP names steps to leave out: "mesh", "registration" (both: "mesh,registration").
  const std::string skip = std::getenv("VEXALO_E2E_SKIP") != nullptr ? std::getenv("VEXALO_E2E_SKIP") : "";
  const bool meshes = skip.find("mesh") == std::string::npos;
  const bool registration = skip.find("registration") == std::string::npos;
  const double floatBytes = 4.0 * n * n * n;
  std::vector<Row> rows;
  double registrationError = 0, plainError = 0, peakRatio = 0;
  long startKiB = 0;
  // Each row gets the program's peak since the row before; the kernel's peak
  // then starts again from the size held now. A baseline, or the making of
  // the moving copy, runs with its own peak, kept apart.
  long rowPeakKiB = 0;
  double baselinePeak = 0;
  const auto resetPeak = [] { std::ofstream("/proc/self/clear_refs") << "5"; };
  const auto apart = [&](auto work) {
    rowPeakKiB = std::max(rowPeakKiB, ProcStatusKiB("VmHWM"));
    resetPeak();
    const auto keepApart = [&] {
      baselinePeak =
          std::max(baselinePeak, 1024.0 * static_cast<double>(ProcStatusKiB("VmHWM") - startKiB) / floatBytes);
      resetPeak();
    };
    // A baseline that fails (the toolkit's registration without memory for
    // its gradient image) keeps what it took apart as well.
    double seconds = 0;
    try {
      seconds = Timed(work);
    } catch (...) {
      keepApart();
      throw;
    }
    keepApart();
    return seconds;
  };
  auto add = [&](Row row) {
    const long peak = std::max(rowPeakKiB, ProcStatusKiB("VmHWM"));
    row.peak = 1024.0 * static_cast<double>(peak - startKiB) / floatBytes;
    row.held = 1024.0 * static_cast<double>(ProcStatusKiB("VmRSS") - startKiB) / floatBytes;
    peakRatio = std::max(peakRatio, row.peak);
    rows.push_back(row);
    // Each step as it ends, so that a run stopped short still tells what it did.
    std::printf("done: ");
    Print({row});
    std::fflush(stdout);
    rowPeakKiB = 0;
    resetPeak();
  };
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    startKiB = ProcStatusKiB("VmRSS");
    Mask::Pointer labels;
    {
      endtoend::Phantom phantom = endtoend::MakePhantom(n);
      labels = phantom.labels;
      for (const std::string& file : {path, gzipped}) {
        auto writer = itk::ImageFileWriter<Grey>::New();
        writer->SetFileName(file);
        writer->SetInput(phantom.grey);
        writer->SetUseCompression(file == gzipped);
        writer->Update();
      }
    }
    if (!meshes)
      labels = nullptr;
    // The reader runs before the first open, so that its own peak can be told.
    StartReader();
    // The plain reads (each let go at once, as a viewer holds one copy), both
    // before anything is held, so that the toolkit's copies fit.
    resetPeak();
    Float::Pointer volume;
    const double plainRead = apart([&] { PlainRead(path); });
    const double plainGzipped = apart([&] { PlainRead(gzipped); });
    std::string extension, error;
    SourceGrid grid;
    SourceFacts facts;
    const auto openStep = [&](const std::string& file, const char* name, double baseline, const char* baselineName) {
      ResetReaderPeak();
      const long readerBefore = ReaderPeakKiB();
      const double seconds = Timed([&] {
        // A second scan opens beside the first only when the two stay small
        // together, else after it has gone, as the main window decides (the
        // labels stand for the mask shown beside the volume; they stay here
        // for the meshes).
        ImageFileInfo info;
        std::string probeError;
        if (volume && ProbeImageFile(file, info, probeError) == ProbeResult::Ok) {
          const std::uint64_t kept = 4 * info.sizes[0] * info.sizes[1] * info.sizes[2];
          const std::uint64_t needed = kept + (std::uint64_t(64) << 20);
          const std::uint64_t voxels = volume->GetLargestPossibleRegion().GetNumberOfPixels();
          const std::uint64_t held = 4 * voxels + (labels ? voxels : 0);
          if (RoomToOpen(needed, kept, held, AvailableMemoryBytes()) == OpenRoom::AfterShownGo)
            volume = nullptr;
        }
        Float::Pointer opened = DataLoader::LoadImage(wxString(file), extension, &error, &facts, &grid);
        volume = opened;
        if (volume)
          benchmark::DoNotOptimize(LargestOf(volume));
      });
      Row row{name, seconds, baseline, baselineName};
      row.reader = 1024.0 * static_cast<double>(ReaderPeakKiB() - std::min(readerBefore, ReaderPeakKiB())) / floatBytes;
      return std::make_pair(row, volume != nullptr);
    };
    {
      auto [row, ok] = openStep(path, "open", plainRead, "toolkit read into float, one pass");
      if (!ok) {
        state.SkipWithError(("the open failed: " + error).c_str());
        break;
      }
      add(row);
    }
    {
      auto [row, ok] = openStep(gzipped, "second open (.nii.gz)", plainGzipped, "toolkit read of .nii.gz, one pass");
      if (!ok) {
        state.SkipWithError(("the second open failed: " + error).c_str());
        break;
      }
      add(row);
    }

    // Slice steps through the views' colour map.
    auto data = WrapITKImage(volume.GetPointer());
    auto table = GreyTable(0, 2400);
    auto colours = vtkSmartPointer<vtkImageMapToColors>::New();
    colours->SetInputData(data);
    colours->SetLookupTable(table);
    colours->SetOutputFormatToRGBA();
    const int last = static_cast<int>(n) - 1;
    const int steps = 50;
    const double stepTime = Timed([&] {
      for (int k = 0; k < steps; ++k) {
        const int z = k * last / (steps - 1);
        int extent[6] = {0, last, 0, last, z, z};
        colours->UpdateExtent(extent);
        benchmark::DoNotOptimize(colours->GetOutput()->GetScalarPointer());
      }
    });
    std::vector<float> copied(static_cast<std::size_t>(n) * n);
    const double copyTime = apart([&] {
      for (int k = 0; k < steps; ++k) {
        const std::size_t z = static_cast<std::size_t>(k * last / (steps - 1));
        std::memcpy(copied.data(), volume->GetBufferPointer() + z * n * n, copied.size() * sizeof(float));
        benchmark::DoNotOptimize(copied.data());
      }
    });
    add({"slice step (50)", stepTime, copyTime, "copying the slices' floats"});

    // Threshold: the labelling pass of the grey threshold window.
    {
      const std::vector<RangedLabel> ranked = {{1, 1800.0f, 4000.0f, 0, 0, 0, 0}};
      auto result = Mask::New();
      result->CopyInformation(volume);
      result->SetRegions(volume->GetLargestPossibleRegion());
      const double ours = Timed([&] {
        result->Allocate();
        const float* v = volume->GetBufferPointer();
        unsigned char* m = result->GetBufferPointer();
        ForVoxelPieces(volume->GetLargestPossibleRegion().GetNumberOfPixels(), [&](std::size_t from, std::size_t to) {
          for (std::size_t i = from; i < to; ++i)
            m[i] = GreyLabelOf(v[i], ranked);
        });
      });
      const double plain = apart([&] {
        auto threshold = itk::BinaryThresholdImageFilter<Float, Mask>::New();
        threshold->SetInput(volume);
        threshold->SetLowerThreshold(1800.0f);
        threshold->SetUpperThreshold(4000.0f);
        threshold->SetInsideValue(1);
        threshold->SetOutsideValue(0);
        threshold->Update();
        benchmark::DoNotOptimize(threshold->GetOutput()->GetBufferPointer());
      });
      add({"threshold", ours, plain, "toolkit binary threshold"});
    }

    // Save, back into the file's grid, gzipped, as the main window's save
    // writes it: the writer on a worker thread, asked how far it is twenty
    // times a second, the file moved into place at the end.
    {
      WriteOutcome outcome = WriteOutcome::Failed;
      const double ours = Timed([&] {
        outcome = WriteThroughTemporary(
            saved, [&](const std::string& p, std::string& e) { return WriteVolumeFile(volume, grid, p, facts, e); },
            [](double) { return true; }, 0, error);
      });
      if (outcome != WriteOutcome::Written) {
        state.SkipWithError(("the save failed: " + error).c_str());
        break;
      }
      const StoredType type =
          WrittenType(facts, volume->GetBufferPointer(), volume->GetLargestPossibleRegion().GetNumberOfPixels());
      const auto castAndWrite = [&](auto zero) {
        using Out = itk::Image<decltype(zero), 3>;
        auto cast = itk::CastImageFilter<Float, Out>::New();
        cast->SetInput(volume);
        auto writer = itk::ImageFileWriter<Out>::New();
        writer->SetFileName(plainSaved);
        writer->SetInput(cast->GetOutput());
        writer->UseCompressionOn();
        writer->Update();
      };
      const double plain = apart([&] {
        if (type == StoredType::UInt16) {
          castAndWrite(std::uint16_t{});
        } else if (type == StoredType::Int16) {
          castAndWrite(short{});
        } else {
          auto writer = itk::ImageFileWriter<Float>::New();
          writer->SetFileName(plainSaved);
          writer->SetInput(volume);
          writer->UseCompressionOn();
          writer->Update();
        }
      });
      add({"save (.nii.gz)", ours, plain,
           type == StoredType::UInt16  ? "toolkit cast and write, unsigned 16 bits"
           : type == StoredType::Int16 ? "toolkit cast and write, 16 bits"
                                       : "toolkit write, float"});
    }

    // Meshes with the Segment page's defaults, within the memory budget the
    // program gives them (what the run holds at the step counted).
    if (meshes) {
      LabelSurfaceSettings settings;
      const std::uint64_t voxels = labels->GetLargestPossibleRegion().GetNumberOfPixels();
      auto labelColours = LabelTable();
      vtkIdType points = 0, triangles = 0;
      settings.memoryBudget = MeshMemoryBudget(voxels);
      const std::uint64_t oneBudget = settings.memoryBudget;
      const double one = Timed([&] {
        MeshProcessing processing;
        auto surface = BuildLabelSurface(processing, labels, 2, SurfaceKind::Label, settings, labelColours, nullptr);
        points = surface ? surface->GetNumberOfPoints() : 0;
        triangles = surface ? surface->GetNumberOfCells() : 0;
      });
      if (points == 0) {
        state.SkipWithError("the one-label mesh is empty");
        break;
      }
      add({"mesh of label 2", one, apart([&] { FlyingEdges(labels, 2, 2); }), "one flying-edges pass"});
      std::printf("mesh of label 2: budget %.0f MB, %lld triangles\n", static_cast<double>(oneBudget) / (1 << 20),
                  static_cast<long long>(triangles));
      std::size_t built = 0;
      settings.memoryBudget = MeshMemoryBudget(voxels);
      const std::uint64_t allBudget = settings.memoryBudget;
      std::string perLabel;
      const double all = Timed([&] {
        const auto surfaces = BuildAllLabelSurfaces(labels, settings, labelColours, nullptr);
        built = surfaces.size();
        for (const auto& s : surfaces)
          perLabel += " " + std::to_string(s.label) + ":" + std::to_string(s.surface->GetNumberOfCells());
      });
      if (built != static_cast<std::size_t>(endtoend::kPhantomLabels)) {
        state.SkipWithError("the all-label mesh missed labels");
        break;
      }
      std::printf("all-label mesh: budget %.0f MB, triangles per label%s\n", static_cast<double>(allBudget) / (1 << 20),
                  perLabel.c_str());
      add({"all-label mesh", all, apart([&] { FlyingEdges(labels, 1, endtoend::kPhantomLabels); }),
           "one flying-edges pass"});
    }

    // Rigid registration against a moved copy.
    if (registration) {
      const auto truth = endtoend::TrueMotion(volume);
      // The moved copy as a second 16-bit scan is held: in its stored type
      // (the interpolated values cut to whole numbers).
      Grey::Pointer moving;
      apart([&] {
        auto resample = itk::ResampleImageFilter<Float, Grey>::New();
        resample->SetInput(volume);
        resample->SetTransform(truth);
        resample->SetOutputParametersFromImage(volume);
        resample->SetDefaultPixelValue(200);
        resample->Update();
        moving = resample->GetOutput();
        moving->DisconnectPipeline();
      });
      reg::RigidParameters settings;
      auto found = reg::Transform::New();
      found->SetCenter(truth->GetCenter());
      std::ostringstream log;
      std::string failure;
      bool registered = false;
      const double ours = Timed([&] {
        registered = reg::RegisterRigid(volume, moving, nullptr, false, settings, found, log, failure);
      });
      if (!registered) {
        state.SkipWithError(("the registration failed: " + failure).c_str());
        break;
      }
      // The copy holds at p what the volume holds at truth(p), so the
      // registration, mapping the volume's points into the copy, should find
      // the inverse motion.
      auto expected = reg::Transform::New();
      truth->GetInverse(expected);
      registrationError = endtoend::CornerError(volume, found, expected);
      std::printf("done: rigid registration %.3f s, error %.4f voxel\n", ours, registrationError);
      std::fflush(stdout);
      // The toolkit's metric keeps a gradient image of the moving copy, three
      // doubles a voxel, beside its smoothing's own buffers: on a large volume
      // the machine may not hold it. Where the memory available says so the
      // baseline is left out before it starts, since an allocation the kernel
      // grants past the memory would end the run; one that fails is caught.
      reg::Transform::Pointer plainFound;
      double plain = 0;
      std::string plainName = "toolkit Mattes, one level";
      const double gradientBytes = 24.0 * volume->GetLargestPossibleRegion().GetNumberOfPixels();
      const double availableBytes = static_cast<double>(AvailableMemoryBytes());
      // Beside the gradient image, the float cast of the moving copy.
      if (availableBytes > 0 &&
          availableBytes < gradientBytes + floatBytes * 1.25 + double(std::uint64_t(1) << 30)) {
        std::printf("done: the toolkit's registration left out: its gradient image needs %.1f GB, %.1f GB are "
                    "available\n", gradientBytes / 1e9, availableBytes / 1e9);
        std::fflush(stdout);
        plainError = -1;
        plainName = "toolkit Mattes left out: too little memory";
      } else {
        try {
          plain = apart([&] { plainFound = PlainMattes(volume, moving, settings); });
          plainError = endtoend::CornerError(volume, plainFound, expected);
        } catch (const std::exception& e) {
          std::printf("done: the toolkit's registration failed: %s\n", e.what());
          std::fflush(stdout);
          plain = 0;
          plainError = -1;
          plainName = "toolkit Mattes failed";
        }
      }
      add({"rigid registration", ours, plain, plainName});
    }

    // Level/Width Enter: the views pull their three slices with the new range.
    {
      const double enter = Timed([&] {
        table->SetTableRange(500, 1500);
        colours->Modified();
        const int middle = last / 2;
        const int extents[3][6] = {
            {0, last, middle, middle, 0, last}, {middle, middle, 0, last, 0, last}, {0, last, 0, last, middle, middle}};
        for (const auto& e : extents) {
          int extent[6];
          std::copy(e, e + 6, extent);
          colours->UpdateExtent(extent);
          benchmark::DoNotOptimize(colours->GetOutput()->GetScalarPointer());
        }
      });
      add({"level/width enter", enter, 3 * stepTime / steps, "three slice steps"});
    }
    colours = nullptr;
    data = nullptr;

    // Gaussian of sigma two voxels as the command runs it: the undo step of
    // the volume first (packed, spilled to the undo folder), then the volume
    // smoothed where it lies; without room for the step, a new volume in its
    // place. The step is held to the row's end, as the window holds it.
    {
      const float sigma = static_cast<float>(2 * volume->GetSpacing()[0]);
      UndoStack undo;
      bool inPlace = false;
      const double ours = Timed([&] {
        UndoSnapshot& step = undo.Prepare();
        inPlace = PackImage(volume.GetPointer(), step.grey, undo.ImageOptions(nullptr)) && !step.grey.Empty();
        if (inPlace) {
          step.greySaved = true;
          undo.Commit();
          improc::GaussianSmoothInPlace(volume, sigma, FilterMode::Volume);
        } else {
          undo.Discard();
          volume = improc::GaussianSmooth(volume.GetPointer(), sigma, FilterMode::Volume);
        }
      });
      std::printf("gaussian: %s, undo step %zu of %zu chunks spilled\n", inPlace ? "in place" : "made new",
                  undo.Count() > 0 ? undo.Newest().grey.SpilledChunks() : 0,
                  undo.Count() > 0 ? undo.Newest().grey.chunks.size() : 0);
      // The toolkit's passes hold the volume and two results at once.
      const bool room = AvailableMemoryBytes() > 2 * floatBytes + (std::uint64_t(1) << 30);
      const double plain = !room ? 0.0 : apart([&] {
        Float::Pointer current = volume;
        for (unsigned d = 0; d < 3; ++d) {
          auto filter = itk::RecursiveGaussianImageFilter<Float, Float>::New();
          filter->SetInput(current);
          filter->SetDirection(d);
          filter->SetSigma(sigma);
          filter->SetZeroOrder();
          filter->SetNormalizeAcrossScale(false);
          filter->Update();
          current = filter->GetOutput();
          current->DisconnectPipeline();
        }
        benchmark::DoNotOptimize(current->GetBufferPointer());
      });
      add({"gaussian", ours, plain,
           room ? "toolkit recursive Gaussian, three axes" : "toolkit Gaussian left out: too little memory"});
      undo.Clear();
    }

    state.SetIterationTime(1);
  }
  std::filesystem::remove_all(folder);
  std::printf("\nEnd to end on %u^3 voxels (float volume %.2f GB)", n, floatBytes / 1e9);
  Print(rows);
  std::printf("registration error %.4f voxel (toolkit %.4f); peak resident over float volume %.2f "
              "(baselines %.2f)\n",
              registrationError, plainError, peakRatio, baselinePeak);
  for (const Row& r : rows) {
    std::string key;
    for (char ch : r.step)
      key += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    state.counters[key + "_s"] = r.seconds;
    state.counters[key + "_ratio"] = r.baseline > 0 ? r.seconds / r.baseline : 0.0;
  }
  state.counters["registration_error_voxel"] = registrationError;
  state.counters["plain_registration_error_voxel"] = plainError;
  state.counters["peak_rss_over_float"] = peakRatio;
  state.counters["baseline_peak_rss_over_float"] = baselinePeak;
}

BENCHMARK(BM_EndToEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
