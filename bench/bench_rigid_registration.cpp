// Rigid mutual-information registration of the second-image tool on two
// pairs made here, each reported beside elastix on the same pair:
// - pair 0, sub-pixel: a 220 x 260 picture (smooth shapes plus texture) and a
//   copy shifted by a known sub-pixel amount whose intensities are remapped
//   non-linearly (inverted and squared), so that a mean-squares match would
//   fail and only mutual information finds the shift;
// - pair 1, large motion between contrasts: a 221 x 257 head slice in one
//   contrast and the same slice in another contrast (tissue classes in a
//   different order of brightness), shifted by (13, 17) pixels and turned by
//   6 degrees about its centre;
// - pairs 2 and 3, whole-pixel motion between noisy contrasts: the head
//   slice with scanner noise in both contrasts, shifted by (21, -13) pixels
//   (pair 2) and turned by 6 degrees as well (pair 3), scored over the whole
//   slice.
// Each copy is sampled from the same analytic picture, so the motion is exact
// and no interpolation blurs it. Reported per pair and histogram bin count
// (10, 20, 30): the worst error in pixels (the largest distance between the
// found and the true mapping of the picture's corners; shift_error_px: at the
// central pixel, the rotation centre) and the time, and the same for elastix
// when `elastix` is on PATH (that row is skipped otherwise; it runs first, so
// that each registration row also gives its time over elastix's).
// Target: error at most 0.02 px at every bin count on both pairs, and time no
// more than elastix's.
// A third row registers a volume: the head slice stacked into 40 slices of
// 3 pixels' thickness (the head narrowing towards either end), in the two
// contrasts with noise, shifted by (13, 17, 4.5); reported are the worst error
// at the volume's corners, the time, that time over pair 1's at 20 bins, and
// the number of trials of the start search.
// The head-scan rows register two scans of a head made here (tests/
// HeadScanPhantom.h: tissue classes with partial volume, bias and noise, on
// an oblique grid) between two contrasts, the head moved by 6 degrees about
// an oblique axis and 9 mm: scan 0 of 2 x 2 x 2 mm voxels (96 x 112 x 80),
// scan 1 of ten 5 mm slices of 2 x 2 mm voxels. Reported per scan and bin
// count: the worst error in mm over the fixed grid's corners (centre_mm: at
// its middle), ours and elastix's (its row skipped when it is not on PATH).
// Target: ours no larger than elastix's.
#include "IOFactories.h"
#include "SecondImageRegistration.h"
#include "../tests/HeadScanPhantom.h"
#include "../tests/TwoContrastSlice.h"

#include <benchmark/benchmark.h>

#include <itkImageFileWriter.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Pair 0: the picture and its copy shifted by this much, in pixels.
constexpr unsigned kWidth = 220, kHeight = 260;
constexpr double kShiftX = 2.37, kShiftY = -1.62;
// Pair 1: the head slice's motion.
constexpr double kHeadShiftX = 13, kHeadShiftY = 17, kHeadTurn = 6;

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

// A pair to register and the true mapping from the fixed image to the moving one.
struct Pair {
  secondimage::Image::Pointer fixed, moving;
  std::function<std::array<double, 2>(double, double)> truth;
};

secondimage::Image::Pointer Sampled(unsigned width, unsigned height, const std::function<double(double, double)>& at)
{
  auto image = secondimage::Image::New();
  image->SetRegions(secondimage::Image::RegionType(secondimage::Image::SizeType{{width, height, 1}}));
  image->Allocate();
  float* p = image->GetBufferPointer();
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      p[size_t(y) * width + x] = static_cast<float>(at(x, y));
  return image;
}

Pair MakePair(long which)
{
  Pair pair;
  if (which == 0) {
    static const Picture picture;
    pair.fixed = Sampled(kWidth, kHeight, [](double x, double y) { return picture(x, y); });
    // moving(x + d) = remap(fixed(x)): the fixed-to-moving mapping is x + d.
    pair.moving = Sampled(kWidth, kHeight, [](double x, double y) { return Remapped(picture(x - kShiftX, y - kShiftY)); });
    pair.truth = [](double x, double y) { return std::array<double, 2>{{x + kShiftX, y + kShiftY}}; };
    return pair;
  }
  static const fixtures::TwoContrastSlice slice;
  fixtures::SliceMotion motion;
  motion.dx = kHeadShiftX, motion.dy = kHeadShiftY, motion.degrees = kHeadTurn;
  const bool noisy = which >= 2;
  if (noisy)
    motion.dx = 21, motion.dy = -13, motion.degrees = which == 3 ? 6 : 0;
  pair.fixed = Sampled(slice.kWidth, slice.kHeight, [noisy](double x, double y) {
    return slice(0, x, y) + (noisy ? slice.Noise(0, unsigned(x), unsigned(y)) : 0.0);
  });
  pair.moving = Sampled(slice.kWidth, slice.kHeight, [motion, noisy](double x, double y) {
    const auto q = motion.Backward(x, y);
    return slice(1, q[0], q[1]) + (noisy ? slice.Noise(1, unsigned(x), unsigned(y)) : 0.0);
  });
  pair.truth = [motion](double x, double y) { return motion.Forward(x, y); };
  return pair;
}

// Pair 1's time at 20 bins, the volume row's baseline.
double& SliceSeconds()
{
  static double seconds = 0;
  return seconds;
}

const Pair& PairOf(long which)
{
  static const Pair pairs[4] = {MakePair(0), MakePair(1), MakePair(2), MakePair(3)};
  return pairs[which];
}

// Largest distance over the fixed image's corners between a found in-plane
// mapping and the true one.
template <typename TMap>
double CornerError(const Pair& pair, const TMap& map)
{
  const auto size = pair.fixed->GetBufferedRegion().GetSize();
  double worst = 0;
  for (double x : {0.0, double(size[0] - 1)})
    for (double y : {0.0, double(size[1] - 1)}) {
      const std::array<double, 2> q = map(x, y), t = pair.truth(x, y);
      worst = std::max(worst, std::hypot(q[0] - t[0], q[1] - t[1]));
    }
  return worst;
}

// Elastix's time per pair and bin count, measured first in the same run.
std::map<std::pair<long, long>, double>& ElastixSeconds()
{
  static std::map<std::pair<long, long>, double> seconds;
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
  const auto size = image->GetBufferedRegion().GetSize();
  auto flat = Image2D::New();
  flat->SetRegions(Image2D::RegionType(Image2D::SizeType{{size[0], size[1]}}));
  flat->Allocate();
  std::copy(image->GetBufferPointer(), image->GetBufferPointer() + size_t(size[0]) * size[1],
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

// One registration from the identity about the central voxel, its time set
// as the iteration's and added to `total`; null, the benchmark marked
// failed, when it failed.
secondimage::Transform::Pointer TimedRegistration(benchmark::State& state, const secondimage::Image* fixed,
                                                  const secondimage::Image* moving,
                                                  const secondimage::RigidParameters& parameters, double& total,
                                                  const std::function<void()>& afterTrial = {})
{
  auto transform = secondimage::Transform::New();
  transform->SetIdentity();
  transform->SetCenter(secondimage::CentralVoxelPoint(fixed));
  std::ostringstream log;
  std::string problem;
  const auto start = std::chrono::steady_clock::now();
  const bool done =
      secondimage::RegisterRigid(fixed, moving, nullptr, false, parameters, transform, log, problem, afterTrial);
  const double elapsed = Seconds(start);
  state.SetIterationTime(elapsed);
  total += elapsed;
  if (done)
    return transform;
  state.SkipWithError(("registration failed: " + problem).c_str());
  return nullptr;
}

// The parameter file of elastix's rigid (Euler) registration by Mattes
// mutual information with `bins` bins, as both reference rows run it.
void WriteElastixRigidParameters(const std::string& path, int dimension, long bins, int iterations)
{
  std::ofstream p(path);
  p << "(FixedImageDimension " << dimension << ")\n(MovingImageDimension " << dimension
    << ")\n(FixedInternalImagePixelType \"float\")\n"
       "(MovingInternalImagePixelType \"float\")\n(Registration \"MultiResolutionRegistration\")\n"
       "(Metric \"AdvancedMattesMutualInformation\")\n(NumberOfHistogramBins "
    << bins
    << ")\n(Transform \"EulerTransform\")\n(AutomaticScalesEstimation \"true\")\n"
       "(AutomaticTransformInitialization \"false\")\n(Optimizer \"AdaptiveStochasticGradientDescent\")\n"
       "(MaximumNumberOfIterations "
    << iterations
    << ")\n(NumberOfResolutions 3)\n"
       "(FixedImagePyramid \"FixedSmoothingImagePyramid\")\n(MovingImagePyramid \"MovingSmoothingImagePyramid\")\n"
       "(ImageSampler \"RandomCoordinate\")\n(NumberOfSpatialSamples 4096)\n(NewSamplesEveryIteration \"true\")\n"
       "(Interpolator \"LinearInterpolator\")\n(ResampleInterpolator \"FinalBSplineInterpolator\")\n"
       "(FinalBSplineInterpolationOrder 1)\n"
       "(Resampler \"DefaultResampler\")\n(WriteResultImage \"false\")\n(HowToCombineTransforms \"Compose\")\n";
}

void BM_ElastixReference(benchmark::State& state)
{
  if (!ElastixOnPath()) {
    state.SkipWithError("elastix is not on PATH");
    return;
  }
  const Pair& pair = PairOf(state.range(1));
  RegisterImageAndTransformIOFactories();
  char pattern[] = "/tmp/vexalo-bench-elastix-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  WriteAs2D(pair.fixed, folder + "/fixed.mha");
  WriteAs2D(pair.moving, folder + "/moving.mha");
  WriteElastixRigidParameters(folder + "/rigid.txt", 2, state.range(0), 500);
  const std::string command = "elastix -f " + folder + "/fixed.mha -m " + folder + "/moving.mha -p " + folder +
                              "/rigid.txt -out " + folder + " > " + folder + "/run.log 2>&1";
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
    error = CornerError(pair, [&](double x, double y) {
      const double cs = std::cos(p[0]), sn = std::sin(p[0]);
      const double dx = x - c[0], dy = y - c[1];
      return std::array<double, 2>{{c[0] + cs * dx - sn * dy + p[1], c[1] + sn * dx + cs * dy + p[2]}};
    });
  }
  std::filesystem::remove_all(folder);
  state.counters["error_px"] = error;
  state.counters["seconds"] = total;
  if (error > 0 || total > 0)
    ElastixSeconds()[{state.range(1), state.range(0)}] = total;
}

BENCHMARK(BM_ElastixReference)
    ->ArgsProduct({{10, 20, 30}, {0, 1, 2, 3}})
    ->ArgNames({"bins", "pair"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_RigidMutualInformation(benchmark::State& state)
{
  const Pair& pair = PairOf(state.range(1));
  secondimage::RigidParameters parameters;
  parameters.bins = state.range(0);
  double error = 0, shiftError = 0, total = 0;
  for (auto _ : state) {
    const auto transform = TimedRegistration(state, pair.fixed, pair.moving, parameters, total);
    if (!transform)
      return;
    auto map = [&](double x, double y) {
      const auto q = transform->TransformPoint(secondimage::Point(std::array<double, 3>{{x, y, 0}}.data()));
      return std::array<double, 2>{{q[0], q[1]}};
    };
    error = std::max(error, CornerError(pair, map));
    // The rotation centre is the central pixel: its error is the shift's alone.
    const auto centre = transform->GetCenter();
    const auto c = map(centre[0], centre[1]);
    const auto t = pair.truth(centre[0], centre[1]);
    shiftError = std::max(shiftError, std::hypot(c[0] - t[0], c[1] - t[1]));
  }
  state.counters["error_px"] = error;
  state.counters["shift_error_px"] = shiftError;
  total /= static_cast<double>(state.iterations());
  state.counters["seconds"] = total;
  if (state.range(1) == 1 && state.range(0) == 20)
    SliceSeconds() = total;
  const auto elastix = ElastixSeconds().find({state.range(1), state.range(0)});
  if (elastix != ElastixSeconds().end() && elastix->second > 0)
    state.counters["time_over_elastix"] = total / elastix->second;
}

// Three runs, the worst error counts (the runs should agree exactly: the
// samples are fixed and their sums do not depend on the threads).
BENCHMARK(BM_RigidMutualInformation)
    ->ArgsProduct({{10, 20, 30}, {0, 1, 2, 3}})
    ->ArgNames({"bins", "pair"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The head volume of one contrast, its copy moved by `shift` (in world units).
secondimage::Image::Pointer HeadVolume(int contrast, const std::array<double, 3>& shift)
{
  static const fixtures::TwoContrastSlice slice;
  constexpr unsigned kSlices = 40;
  constexpr double kThickness = 3;
  auto image = secondimage::Image::New();
  image->SetRegions(secondimage::Image::RegionType(
      secondimage::Image::SizeType{{fixtures::TwoContrastSlice::kWidth, fixtures::TwoContrastSlice::kHeight, kSlices}}));
  const double spacing[3] = {1, 1, kThickness};
  image->SetSpacing(spacing);
  image->Allocate();
  const double middle = 0.5 * (kSlices - 1) * kThickness;
  for (unsigned z = 0; z < kSlices; ++z)
    for (unsigned y = 0; y < fixtures::TwoContrastSlice::kHeight; ++y)
      for (unsigned x = 0; x < fixtures::TwoContrastSlice::kWidth; ++x) {
        // Noise of its own in every slice and contrast.
        const double noise = slice.Noise(static_cast<int>(2 * z) + contrast, x, y);
        const double value = slice.InVolume(contrast, x - shift[0], y - shift[1], z * kThickness - shift[2] - middle,
                                            1.2 * kSlices * kThickness);
        image->SetPixel({{x, y, z}}, static_cast<float>(value + noise));
      }
  return image;
}

void BM_RigidMutualInformationVolume(benchmark::State& state)
{
  const std::array<double, 3> shift{{13, 17, 4.5}};
  const auto fixed = HeadVolume(0, {{0, 0, 0}}), moving = HeadVolume(1, shift);
  secondimage::RigidParameters parameters;
  parameters.bins = 20;
  double error = 0, total = 0;
  unsigned long trials = 0;
  for (auto _ : state) {
    trials = 0;
    const auto transform = TimedRegistration(state, fixed, moving, parameters, total, [&] { ++trials; });
    if (!transform)
      return;
    for (double x : {0.0, 220.0})
      for (double y : {0.0, 256.0})
        for (double z : {0.0, 117.0}) {
          const auto q = transform->TransformPoint(secondimage::Point(std::array<double, 3>{{x, y, z}}.data()));
          error = std::max(error, std::hypot(q[0] - x - shift[0], q[1] - y - shift[1], q[2] - z - shift[2]));
        }
  }
  total /= static_cast<double>(state.iterations());
  state.counters["error_px"] = error;
  state.counters["seconds"] = total;
  state.counters["search_trials"] = static_cast<double>(trials);
  if (SliceSeconds() > 0)
    state.counters["time_over_slice"] = total / SliceSeconds();
}

BENCHMARK(BM_RigidMutualInformationVolume)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- two contrasts of a head scan moved by 6 degrees and 9 mm ----

using HeadScanPair = fixtures::MovedHeadScans;

const HeadScanPair& HeadScanPairOf(long scan)
{
  static const HeadScanPair pairs[2] = {HeadScanPair(false), HeadScanPair(true)};
  return pairs[scan];
}

// The worst miss over the corners and the miss at the middle of the found
// mapping of the points of CornersAndMiddle against the motion.
void ReportMisses(benchmark::State& state, const HeadScanPair& pair, const std::vector<fixtures::Vec3>& found)
{
  const auto points = pair.CornersAndMiddle();
  double worst = 0, middle = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const auto truth = pair.motion.Forward(points[k]);
    const double miss = std::hypot(found[k][0] - truth[0], found[k][1] - truth[1], found[k][2] - truth[2]);
    (k + 1 < points.size() ? worst : middle) = std::max(k + 1 < points.size() ? worst : middle, miss);
  }
  state.counters["error_mm"] = worst;
  state.counters["centre_mm"] = middle;
}

void BM_ElastixHeadScan(benchmark::State& state)
{
  if (!ElastixOnPath()) {
    state.SkipWithError("elastix is not on PATH");
    return;
  }
  const HeadScanPair& pair = HeadScanPairOf(state.range(1));
  RegisterImageAndTransformIOFactories();
  char pattern[] = "/tmp/vexalo-bench-elastix-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  for (const auto& [image, name] : {std::make_pair(pair.fixed, "fixed"), std::make_pair(pair.moving, "moving")}) {
    auto writer = itk::ImageFileWriter<secondimage::Image>::New();
    writer->SetFileName(folder + "/" + name + ".mha");
    writer->SetInput(image);
    writer->Update();
  }
  WriteElastixRigidParameters(folder + "/rigid.txt", 3, state.range(0), 1000);
  const auto points = pair.CornersAndMiddle();
  {
    std::ofstream p(folder + "/points.txt");
    p << "point\n" << points.size() << "\n";
    p.precision(12);
    for (const auto& q : points)
      p << q[0] << " " << q[1] << " " << q[2] << "\n";
  }
  const std::string command = "elastix -f " + folder + "/fixed.mha -m " + folder + "/moving.mha -p " + folder +
                              "/rigid.txt -out " + folder + " > " + folder + "/run.log 2>&1 && transformix -def " +
                              folder + "/points.txt -tp " + folder + "/TransformParameters.0.txt -out " + folder +
                              " > " + folder + "/points.log 2>&1";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
    total += elapsed;
    // Each line of the points' file ends "OutputPoint = [ x y z ] ; ...".
    std::ifstream in(folder + "/outputpoints.txt");
    std::vector<fixtures::Vec3> found;
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("OutputPoint = [");
      if (at == std::string::npos)
        continue;
      std::istringstream values(line.substr(at + 15));
      fixtures::Vec3 q;
      values >> q[0] >> q[1] >> q[2];
      found.push_back(q);
    }
    if (status != 0 || found.size() != points.size()) {
      state.SkipWithError("elastix or transformix gave no mapped points");
      break;
    }
    ReportMisses(state, pair, found);
  }
  std::filesystem::remove_all(folder);
  state.counters["seconds"] = total;
}

BENCHMARK(BM_ElastixHeadScan)
    ->ArgsProduct({{10, 20, 30}, {0, 1}})
    ->ArgNames({"bins", "scan"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_RigidMutualInformationHeadScan(benchmark::State& state)
{
  const HeadScanPair& pair = HeadScanPairOf(state.range(1));
  secondimage::RigidParameters parameters;
  parameters.bins = state.range(0);
  double total = 0;
  for (auto _ : state) {
    const auto transform = TimedRegistration(state, pair.fixed, pair.moving, parameters, total);
    if (!transform)
      return;
    std::vector<fixtures::Vec3> found;
    for (const auto& p : pair.CornersAndMiddle()) {
      const auto q = transform->TransformPoint(secondimage::Point(p.data()));
      found.push_back({{q[0], q[1], q[2]}});
    }
    ReportMisses(state, pair, found);
  }
  state.counters["seconds"] = total;
}

BENCHMARK(BM_RigidMutualInformationHeadScan)
    ->ArgsProduct({{10, 20, 30}, {0, 1}})
    ->ArgNames({"bins", "scan"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
