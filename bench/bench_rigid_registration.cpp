// Rigid mutual-information registration of the second-image tool on a pair
// made here: a 220 x 260 picture (smooth shapes plus texture) and a copy
// shifted by a known sub-pixel amount whose intensities are remapped
// non-linearly (inverted and squared), so that a mean-squares match would
// fail and only mutual information finds the shift. The copy is sampled from
// the same analytic picture, so the shift is exact and no interpolation blurs it.
// Reported per histogram bin count (10, 20, 30): the worst error in pixels (the
// largest distance between the found and the true mapping of the picture's
// corners; shift_error_px: at the central pixel, the rotation centre) and
// the time, and the same for elastix on the same pair when `elastix` is on
// PATH (that row is skipped otherwise; it runs first, so that each
// registration row also gives its time over elastix's).
// Target: error at most 0.02 px at every bin count, and time no more than elastix's.
#include "IOFactories.h"
#include "SecondImageRegistration.h"

#include <benchmark/benchmark.h>

#include <itkImageFileWriter.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kWidth = 220, kHeight = 260;
// The moving copy is the picture shifted by this much, in pixels.
constexpr double kShiftX = 2.37, kShiftY = -1.62;

// Smooth shapes with soft edges, plus a band-limited texture of sinusoids;
// values 0..1000, defined at any real position.
class Picture {
public:
  Picture()
  {
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 7; ++k)
      blobs.push_back({30 + unit(random) * (kWidth - 60), 30 + unit(random) * (kHeight - 60), 15 + 35 * unit(random),
                       10 + 30 * unit(random), unit(random) * M_PI, 150 + 450 * unit(random)});
    for (int k = 0; k < 40; ++k) {
      const double frequency = 0.03 + 0.22 * unit(random), angle = unit(random) * 2 * M_PI;
      waves.push_back({frequency * std::cos(angle), frequency * std::sin(angle), unit(random) * 2 * M_PI,
                       8 + 12 * unit(random)});
    }
  }

  double operator()(double x, double y) const
  {
    double v = 120 + 80 * std::sin(x / 60.0) * std::cos(y / 75.0);
    for (const Blob& b : blobs) {
      const double dx = x - b.x, dy = y - b.y;
      const double u = (dx * std::cos(b.angle) + dy * std::sin(b.angle)) / b.a;
      const double w = (-dx * std::sin(b.angle) + dy * std::cos(b.angle)) / b.b;
      // A soft edge about two pixels wide.
      const double edge = (std::sqrt(u * u + w * w) - 1.0) * std::min(b.a, b.b) / 1.5;
      v += b.level / (1.0 + std::exp(edge));
    }
    for (const Wave& t : waves)
      v += t.amplitude * std::sin(t.fx * x + t.fy * y + t.phase);
    return std::clamp(v, 0.0, 1000.0);
  }

private:
  struct Blob {
    double x, y, a, b, angle, level;
  };
  struct Wave {
    double fx, fy, phase, amplitude;
  };
  std::vector<Blob> blobs;
  std::vector<Wave> waves;
};

// The remapping of the moving copy: inverted and squared.
double Remapped(double v)
{
  const double r = 1.0 - v / 1000.0;
  return 1000.0 * r * r;
}

secondimage::Image::Pointer MakeImage(bool moving)
{
  static const Picture picture;
  auto image = secondimage::Image::New();
  image->SetRegions(secondimage::Image::RegionType(secondimage::Image::SizeType{{kWidth, kHeight, 1}}));
  image->Allocate();
  float* p = image->GetBufferPointer();
  for (unsigned y = 0; y < kHeight; ++y)
    for (unsigned x = 0; x < kWidth; ++x) {
      // moving(x + d) = remap(fixed(x)): the fixed-to-moving mapping is x + d.
      const double v = moving ? Remapped(picture(x - kShiftX, y - kShiftY)) : picture(x, y);
      p[size_t(y) * kWidth + x] = static_cast<float>(v);
    }
  return image;
}

const secondimage::Image* Fixed()
{
  static const auto image = MakeImage(false);
  return image;
}
const secondimage::Image* Moving()
{
  static const auto image = MakeImage(true);
  return image;
}

// Largest distance over the picture's corners between a found in-plane
// mapping and the true shift.
template <typename TMap>
double CornerError(const TMap& map)
{
  double worst = 0;
  for (double x : {0.0, double(kWidth - 1)})
    for (double y : {0.0, double(kHeight - 1)}) {
      const std::array<double, 2> q = map(x, y);
      worst = std::max(worst, std::hypot(q[0] - (x + kShiftX), q[1] - (y + kShiftY)));
    }
  return worst;
}

// Elastix's time per bin count, measured first in the same run.
std::map<long, double>& ElastixSeconds()
{
  static std::map<long, double> seconds;
  return seconds;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ---- elastix on the same pair, as the reference time and accuracy ----

bool ElastixOnPath()
{
  return std::system("command -v elastix > /dev/null 2>&1") == 0;
}

using Image2D = itk::Image<float, 2>;

void WriteAs2D(const secondimage::Image* image, const std::string& path)
{
  auto flat = Image2D::New();
  flat->SetRegions(Image2D::RegionType(Image2D::SizeType{{kWidth, kHeight}}));
  flat->Allocate();
  std::copy(image->GetBufferPointer(), image->GetBufferPointer() + size_t(kWidth) * kHeight,
            flat->GetBufferPointer());
  auto writer = itk::ImageFileWriter<Image2D>::New();
  writer->SetFileName(path);
  writer->SetInput(flat);
  writer->Update();
}

// The numbers after `(key` on its line of an elastix parameter file.
std::vector<double> ParameterValues(const std::string& file, const std::string& key)
{
  std::ifstream in(file);
  std::string line;
  const std::string prefix = "(" + key + " ";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) {
      std::istringstream values(line.substr(prefix.size()));
      std::vector<double> out;
      double v;
      while (values >> v)
        out.push_back(v);
      return out;
    }
  return {};
}

void BM_ElastixReference(benchmark::State& state)
{
  if (!ElastixOnPath()) {
    state.SkipWithError("elastix is not on PATH");
    return;
  }
  RegisterImageAndTransformIOFactories();
  char pattern[] = "/tmp/vexalo-bench-elastix-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  WriteAs2D(Fixed(), folder + "/fixed.mha");
  WriteAs2D(Moving(), folder + "/moving.mha");
  {
    std::ofstream p(folder + "/rigid.txt");
    p << "(FixedImageDimension 2)\n(MovingImageDimension 2)\n(FixedInternalImagePixelType \"float\")\n"
         "(MovingInternalImagePixelType \"float\")\n(Registration \"MultiResolutionRegistration\")\n"
         "(Metric \"AdvancedMattesMutualInformation\")\n(NumberOfHistogramBins "
      << state.range(0)
      << ")\n(Transform \"EulerTransform\")\n(AutomaticScalesEstimation \"true\")\n"
         "(AutomaticTransformInitialization \"false\")\n(Optimizer \"AdaptiveStochasticGradientDescent\")\n"
         "(MaximumNumberOfIterations 500)\n(NumberOfResolutions 3)\n"
         "(FixedImagePyramid \"FixedSmoothingImagePyramid\")\n(MovingImagePyramid \"MovingSmoothingImagePyramid\")\n"
         "(ImageSampler \"RandomCoordinate\")\n(NumberOfSpatialSamples 4096)\n(NewSamplesEveryIteration \"true\")\n"
         "(Interpolator \"LinearInterpolator\")\n(ResampleInterpolator \"FinalLinearInterpolator\")\n"
         "(Resampler \"DefaultResampler\")\n(WriteResultImage \"false\")\n(HowToCombineTransforms \"Compose\")\n";
  }
  const std::string command = "elastix -f " + folder + "/fixed.mha -m " + folder + "/moving.mha -p " + folder +
                              "/rigid.txt -out " + folder + " > /dev/null 2>&1";
  double error = 0, total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
    total += elapsed;
    const std::string result = folder + "/TransformParameters.0.txt";
    const auto p = ParameterValues(result, "TransformParameters");
    const auto c = ParameterValues(result, "CenterOfRotationPoint");
    if (status != 0 || p.size() != 3 || c.size() != 2) {
      state.SkipWithError("elastix did not give a 2D Euler transform");
      break;
    }
    // Euler 2D: angle, translation; about the centre of rotation.
    error = CornerError([&](double x, double y) {
      const double cs = std::cos(p[0]), sn = std::sin(p[0]);
      const double dx = x - c[0], dy = y - c[1];
      return std::array<double, 2>{{c[0] + cs * dx - sn * dy + p[1], c[1] + sn * dx + cs * dy + p[2]}};
    });
  }
  std::filesystem::remove_all(folder);
  state.counters["error_px"] = error;
  state.counters["seconds"] = total;
  if (error > 0 || total > 0)
    ElastixSeconds()[state.range(0)] = total;
}

BENCHMARK(BM_ElastixReference)->Arg(10)->Arg(20)->Arg(30)->ArgName("bins")->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_RigidMutualInformation(benchmark::State& state)
{
  secondimage::RigidParameters parameters;
  parameters.bins = state.range(0);
  double error = 0, shiftError = 0, total = 0;
  for (auto _ : state) {
    auto transform = secondimage::Transform::New();
    transform->SetIdentity();
    transform->SetCenter(secondimage::CentralVoxelPoint(Fixed()));
    std::ostringstream log;
    std::string problem;
    const auto start = std::chrono::steady_clock::now();
    const bool done = secondimage::RegisterRigid(Fixed(), Moving(), nullptr, false, parameters, transform, log,
                                                 problem);
    const double elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
    total += elapsed;
    if (!done) {
      state.SkipWithError(("registration failed: " + problem).c_str());
      return;
    }
    auto map = [&](double x, double y) {
      const auto q = transform->TransformPoint(secondimage::Point(std::array<double, 3>{{x, y, 0}}.data()));
      return std::array<double, 2>{{q[0], q[1]}};
    };
    error = std::max(error, CornerError(map));
    // The rotation centre is the central pixel: its error is the shift's alone.
    const double cx = (kWidth / 2), cy = (kHeight / 2);
    const auto c = map(cx, cy);
    shiftError = std::max(shiftError, std::hypot(c[0] - (cx + kShiftX), c[1] - (cy + kShiftY)));
  }
  state.counters["error_px"] = error;
  state.counters["shift_error_px"] = shiftError;
  total /= static_cast<double>(state.iterations());
  state.counters["seconds"] = total;
  const auto elastix = ElastixSeconds().find(state.range(0));
  if (elastix != ElastixSeconds().end() && elastix->second > 0)
    state.counters["time_over_elastix"] = total / elastix->second;
}

// Three runs, the worst error counts (the runs should agree exactly: the
// samples are fixed and their sums do not depend on the threads).
BENCHMARK(BM_RigidMutualInformation)->Arg(10)->Arg(20)->Arg(30)->ArgName("bins")->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
