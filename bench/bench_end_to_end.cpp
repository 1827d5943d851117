// A large volume through the program's own routines in the order a user
// meets them, each beside a plain baseline measured in the same run:
//   - open: the 16-bit NIfTI file read as the main window reads it (reader
//     process, identity direction) against the toolkit's plain read into float;
//   - slice step: 50 axial slices pulled through the views' colour map (each
//     view asks for its slice only) against copying those slices' floats;
//   - threshold: the grey threshold's labelling pass against the toolkit's
//     binary threshold filter;
//   - one-label mesh and all-label mesh (the Segment page's defaults) against
//     one discrete flying-edges pass over the labels concerned;
//   - rigid registration of a copy turned about the centre by 2.7 degrees
//     (the rotation vector (1.5, -1, 2) degrees) and shifted by (2.6, -1.8, 1.2) voxels, against the toolkit's
//     plain Mattes mutual-information registration at the same bins, samples,
//     steps and iterations; the error is the largest distance, in voxels,
//     between the found and the true mapping of the volume's corners;
//   - Level/Width Enter: a new window range shown in the three views' slices,
//     against one slice step times three;
//   - save: the program's volume save against the toolkit's plain writer of
//     the same pixel type.
// Printed per step: its time, the baseline's and their ratio; at the end the
// peak resident size of the whole run over the bytes of the float volume.
// Targets: open <= 1.1x the plain read, peak <= 2.5x the float volume,
// registration error <= 0.02 voxel.
//
// The volume is 1024^3 by default; VEXALO_E2E_SIZE sets the edge (e.g. 512)
// for a machine that cannot hold the larger one beside other work:
//   VEXALO_E2E_SIZE=512 build/bench/vexalo_bench --benchmark_filter=EndToEnd
#include "DataLoader.h"
#include "ProcessStatus.h"
#include "IOFactories.h"
#include "ImageConnector.h"
#include "ImageWriters.h"
#include "LabelSurface.h"
#include "MeshProcessing.h"
#include "Orientation.h"
#include "SecondImageRegistration.h"
#include "ThresholdTable.h"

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Short = itk::Image<short, 3>;
using Float = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;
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

// Runs body(z) for every z of [0, n) over the machine's cores.
template <typename Body>
void ParallelSlices(unsigned n, Body body)
{
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      for (unsigned z = w; z < n; z += workers)
        body(z);
    });
  for (auto& t : threads)
    t.join();
}

// The phantom: around the centre three nested spherical shells (labels 1 to
// 3), 16 rods along z through the middle shell's inside (labels 4 to 19), and
// three plates across x between the outer two shells (labels 20 to 22), on a
// background of 200, with a hashed noise of +-60 on the grey values.
struct Phantom {
  Short::Pointer grey;
  Mask::Pointer labels;
};

Phantom MakePhantom(unsigned n)
{
  Phantom p;
  Short::RegionType region(Short::SizeType{{n, n, n}});
  p.grey = Short::New();
  p.grey->SetRegions(region);
  const double spacing[3] = {0.8, 0.8, 0.8};
  p.grey->SetSpacing(spacing);
  p.grey->Allocate();
  p.labels = Mask::New();
  p.labels->SetRegions(region);
  p.labels->SetSpacing(spacing);
  p.labels->Allocate();
  const double c = (n - 1) / 2.0, s = n;
  const short shellGrey[3] = {1800, 1400, 1000};
  const double shellInner[3] = {0.40, 0.30, 0.20}, shellOuter[3] = {0.43, 0.32, 0.22};
  short* g = p.grey->GetBufferPointer();
  unsigned char* m = p.labels->GetBufferPointer();
  ParallelSlices(n, [&](unsigned z) {
    for (unsigned y = 0; y < n; ++y)
      for (unsigned x = 0; x < n; ++x) {
        const double dx = x - c, dy = y - c, dz = z - c;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz) / s;
        unsigned char label = 0;
        short value = 200;
        for (int k = 0; k < 3; ++k)
          if (r >= shellInner[k] && r < shellOuter[k]) {
            label = static_cast<unsigned char>(k + 1);
            value = shellGrey[k];
          }
        if (label == 0 && r < shellInner[1]) {
          // A 4 x 4 grid of rods, 0.1 n apart, of radius 0.02 n.
          const double gx = (dx / s + 0.15) / 0.1, gy = (dy / s + 0.15) / 0.1;
          const long ix = std::lround(gx), iy = std::lround(gy);
          if (ix >= 0 && ix < 4 && iy >= 0 && iy < 4 &&
              std::hypot(gx - static_cast<double>(ix), gy - static_cast<double>(iy)) * 0.1 < 0.02) {
            label = static_cast<unsigned char>(4 + iy * 4 + ix);
            value = 2200;
          }
        }
        if (label == 0 && r > shellOuter[1] && r < shellInner[0])
          for (int k = 0; k < 3; ++k)
            if (std::fabs(dx / s - 0.05 * (k - 1)) < 0.006) {
              label = static_cast<unsigned char>(20 + k);
              value = 1200;
            }
        std::uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        const std::size_t o = (static_cast<std::size_t>(z) * n + y) * n + x;
        g[o] = static_cast<short>(value + static_cast<int>(h % 121) - 60);
        m[o] = label;
      }
  });
  return p;
}

struct Row {
  std::string step;
  double seconds, baseline;
  std::string baselineName;
  double peak = 0;  // the step's peak resident size over the float volume, baseline included
};

void Print(const std::vector<Row>& rows)
{
  std::printf("\n%-22s %10s %10s %8s %6s  %s\n", "step", "time_s", "base_s", "ratio", "peak", "baseline");
  for (const Row& r : rows)
    std::printf("%-22s %10.3f %10.3f %8.3f %6.2f  %s\n", r.step.c_str(), r.seconds, r.baseline,
                r.baseline > 0 ? r.seconds / r.baseline : 0.0, r.peak, r.baselineName.c_str());
}

// The motion the moving copy is resampled through: the copy's voxel at p
// takes the volume's value at motion(p).
reg::Transform::Pointer TrueMotion(const Float* fixed)
{
  auto motion = reg::Transform::New();
  reg::Point centre;
  const auto size = fixed->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d)
    centre[d] = fixed->GetOrigin()[d] + (size[d] - 1) / 2.0 * fixed->GetSpacing()[d];
  motion->SetCenter(centre);
  const double degree = std::acos(-1.0) / 180.0;
  // A turn about the axis (1.5, -1, 2) by as many degrees as that vector is long.
  itk::Vector<double, 3> axis;
  axis[0] = 1.5;
  axis[1] = -1.0;
  axis[2] = 2.0;
  const double angle = axis.GetNorm() * degree;
  axis.Normalize();
  itk::Versor<double> versor;
  versor.Set(axis, angle);
  motion->SetRotation(versor);
  reg::Transform::OutputVectorType shift;
  const double voxels[3] = {2.6, -1.8, 1.2};
  for (unsigned d = 0; d < 3; ++d)
    shift[d] = voxels[d] * fixed->GetSpacing()[d];
  motion->SetTranslation(shift);
  return motion;
}

// The largest distance in voxels between where the two transforms send the
// volume's eight corners.
double CornerError(const Float* fixed, const itk::Transform<double, 3, 3>* found,
                   const itk::Transform<double, 3, 3>* truth)
{
  const auto size = fixed->GetLargestPossibleRegion().GetSize();
  double worst = 0;
  for (int corner = 0; corner < 8; ++corner) {
    reg::Point p;
    for (unsigned d = 0; d < 3; ++d)
      p[d] = fixed->GetOrigin()[d] + ((corner >> d) & 1 ? size[d] - 1.0 : 0.0) * fixed->GetSpacing()[d];
    const auto a = found->TransformPoint(p), b = truth->TransformPoint(p);
    double sum = 0;
    for (unsigned d = 0; d < 3; ++d)
      sum += std::pow((a[d] - b[d]) / fixed->GetSpacing()[d], 2);
    worst = std::max(worst, std::sqrt(sum));
  }
  return worst;
}

// The toolkit's registration with no more than its defaults: one level,
// Mattes mutual information on random samples, a regular-step descent with
// physical-shift scales, from the identity about the centre.
reg::Transform::Pointer PlainMattes(const Float* fixed, const Float* moving, const reg::RigidParameters& settings)
{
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
  reg::Point centre;
  const auto size = fixed->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d)
    centre[d] = fixed->GetOrigin()[d] + (size[d] - 1) / 2.0 * fixed->GetSpacing()[d];
  start->SetCenter(centre);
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
  RegisterImageAndTransformIOFactories();
  const unsigned n = Edge();
  char pattern[] = "/tmp/vexalo-bench-e2e-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string path = folder + "/volume.nii", saved = folder + "/saved.nii", plainSaved = folder + "/plain.nii";
  const double floatBytes = 4.0 * n * n * n;
  std::vector<Row> rows;
  double registrationError = 0, plainError = 0, peakRatio = 0;
  long startKiB = 0;
  // Each row gets the peak since the row before; the kernel's peak then
  // starts again from the size held now.
  auto add = [&](Row row) {
    const long peak = ProcStatusKiB("VmHWM");
    row.peak = 1024.0 * static_cast<double>(peak - startKiB) / floatBytes;
    peakRatio = std::max(peakRatio, row.peak);
    rows.push_back(row);
    std::ofstream("/proc/self/clear_refs") << "5";
  };
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    startKiB = ProcStatusKiB("VmRSS");
    Mask::Pointer labels;
    {
      Phantom phantom = MakePhantom(n);
      labels = phantom.labels;
      auto writer = itk::ImageFileWriter<Short>::New();
      writer->SetFileName(path);
      writer->SetInput(phantom.grey);
      writer->Update();
    }
    // Open, and the plain read (let go at once, as a viewer holds one copy).
    Float::Pointer volume;
    const double plainRead = Timed([&] {
      auto reader = itk::ImageFileReader<Float>::New();
      reader->SetFileName(path);
      reader->Update();
      benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
    });
    std::string extension, error;
    SourceGrid grid;
    const double open = Timed([&] {
      volume = DataLoader::LoadImage(wxString(path), extension, &error);
      if (volume) {
        grid = SourceGridOf<3>(volume.GetPointer());
        volume = OrientToIdentity<Float>(std::move(volume));
      }
    });
    if (!volume) {
      state.SkipWithError(("the open failed: " + error).c_str());
      break;
    }
    add({"open", open, plainRead, "toolkit read into float"});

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
    const double copyTime = Timed([&] {
      for (int k = 0; k < steps; ++k) {
        const std::size_t z = static_cast<std::size_t>(k * last / (steps - 1));
        std::memcpy(copied.data(), volume->GetBufferPointer() + z * n * n, copied.size() * sizeof(float));
        benchmark::DoNotOptimize(copied.data());
      }
    });
    add({"slice step (50)", stepTime, copyTime, "copying the slices' floats"});

    // Threshold: the labelling pass of the grey threshold window.
    {
      const std::vector<RangedLabel> ranked = {{1, 1300.0f, 2000.0f, 0, 0, 0, 0}};
      auto result = Mask::New();
      result->CopyInformation(volume);
      result->SetRegions(volume->GetLargestPossibleRegion());
      const double ours = Timed([&] {
        result->Allocate();
        const float* v = volume->GetBufferPointer();
        unsigned char* m = result->GetBufferPointer();
        const std::size_t voxels = volume->GetLargestPossibleRegion().GetNumberOfPixels();
        for (std::size_t i = 0; i < voxels; ++i)
          m[i] = GreyLabelOf(v[i], ranked);
      });
      const double plain = Timed([&] {
        auto threshold = itk::BinaryThresholdImageFilter<Float, Mask>::New();
        threshold->SetInput(volume);
        threshold->SetLowerThreshold(1300.0f);
        threshold->SetUpperThreshold(2000.0f);
        threshold->SetInsideValue(1);
        threshold->SetOutsideValue(0);
        threshold->Update();
        benchmark::DoNotOptimize(threshold->GetOutput()->GetBufferPointer());
      });
      add({"threshold", ours, plain, "toolkit binary threshold"});
    }

    // Meshes with the Segment page's defaults.
    {
      const LabelSurfaceSettings settings;
      auto labelColours = LabelTable();
      vtkIdType points = 0;
      const double one = Timed([&] {
        MeshProcessing processing;
        auto surface = BuildLabelSurface(processing, labels, 2, SurfaceKind::Label, settings, labelColours, nullptr);
        points = surface ? surface->GetNumberOfPoints() : 0;
      });
      if (points == 0) {
        state.SkipWithError("the one-label mesh is empty");
        break;
      }
      add({"mesh of label 2", one, FlyingEdges(labels, 2, 2), "one flying-edges pass"});
      std::size_t built = 0;
      const double all = Timed([&] {
        built = BuildAllLabelSurfaces(labels, settings, labelColours, nullptr).size();
      });
      if (built != 22) {
        state.SkipWithError("the all-label mesh missed labels");
        break;
      }
      add({"all-label mesh (22)", all, FlyingEdges(labels, 1, 22), "one flying-edges pass"});
    }

    // Rigid registration against a moved copy.
    {
      const auto truth = TrueMotion(volume);
      Float::Pointer moving;
      {
        auto resample = itk::ResampleImageFilter<Float, Float>::New();
        resample->SetInput(volume);
        resample->SetTransform(truth);
        resample->SetOutputParametersFromImage(volume);
        resample->SetDefaultPixelValue(200);
        resample->Update();
        moving = resample->GetOutput();
        moving->DisconnectPipeline();
      }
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
      registrationError = CornerError(volume, found, expected);
      reg::Transform::Pointer plainFound;
      const double plain = Timed([&] { plainFound = PlainMattes(volume, moving, settings); });
      plainError = CornerError(volume, plainFound, expected);
      add({"rigid registration", ours, plain, "toolkit Mattes, one level"});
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

    // Save.
    {
      bool written = false;
      const double ours = Timed([&] { written = WriteVolumeFile(InSourceGrid(volume.GetPointer(), grid), saved, error); });
      if (!written) {
        state.SkipWithError(("the save failed: " + error).c_str());
        break;
      }
      const double plain = Timed([&] {
        auto cast = itk::CastImageFilter<Float, Short>::New();
        cast->SetInput(volume);
        auto writer = itk::ImageFileWriter<Short>::New();
        writer->SetFileName(plainSaved);
        writer->SetInput(cast->GetOutput());
        writer->Update();
      });
      add({"save", ours, plain, "toolkit cast and write, 16 bits"});
    }
    state.SetIterationTime(1);
  }
  std::filesystem::remove_all(folder);
  std::printf("\nEnd to end on %u^3 voxels (float volume %.2f GB)", n, floatBytes / 1e9);
  Print(rows);
  std::printf("registration error %.4f voxel (toolkit %.4f); peak resident over float volume %.2f\n",
              registrationError, plainError, peakRatio);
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
}

BENCHMARK(BM_EndToEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
