// The gradient structure tensor of a 256^3 label (three solid shapes, 0 and 1)
// against the same computation done in one pass over the volume: each axial
// slice's Sobel gradient products are made once, blurred in x and y, kept in a
// ring of as many slices as the Gaussian is wide, and blurred in z as the
// output slice is reached; the anisotropy comes from the tensor's invariants,
// and an eigen-decomposition is done only where a glyph is drawn. The baseline
// is single-threaded. Both give the same anisotropy image, counts and glyphs;
// the largest anisotropy difference is reported as a check.
// Reported: the routine's time over the one-pass time.
// Target: the structure tensor takes no more than the one-pass baseline (ratio <= 1).
#include "StructureTensor.h"

#include "itkSobelOperator2.h"

#include <benchmark/benchmark.h>

#include <itkGaussianOperator.h>

#include <armadillo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int kSide = 256;
using gst::ImageType;

ImageType::Pointer NewVolume()
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::RegionType(ImageType::SizeType{{kSide, kSide, kSide}}));
  image->Allocate();
  image->FillBuffer(0.0f);
  return image;
}

// A ball, an oblique ellipsoid and a tube along y.
ImageType::Pointer MakeLabel()
{
  auto image = NewVolume();
  float* p = image->GetBufferPointer();
  for (int z = 0; z < kSide; ++z)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double bx = x - 80, by = y - 90, bz = z - 100;
        const bool ball = bx * bx + by * by + bz * bz < 45.0 * 45.0;
        const double u = (x - 170 + (z - 150)) / std::sqrt(2.0), w = (z - 150 - (x - 170)) / std::sqrt(2.0);
        const bool ellipsoid = u * u / (70.0 * 70.0) + (y - 160.0) * (y - 160.0) / (30.0 * 30.0) +
                                   w * w / (20.0 * 20.0) <
                               1;
        const double tx = x - 60, tz = z - 200;
        const bool tube = tx * tx + tz * tz < 15.0 * 15.0 && y > 20 && y < 236;
        p[(size_t(z) * kSide + y) * kSide + x] = (ball || ellipsoid || tube) ? 1.0f : 0.0f;
      }
  return image;
}

// One pass: the same products, smoothing, anisotropy, counts and glyphs as
// gst::StructureTensor.
gst::TensorResult OnePass(const ImageType* input, ImageType* output, int glyphStep)
{
  const long nx = kSide, ny = kSide, nz = kSide;
  std::array<itk::SobelOperator2<float, 3>, 3> sobel;
  struct Tap {
    long dx, dy, dz;
    double w[3];
  };
  std::vector<Tap> taps;
  for (unsigned long d = 0; d < 3; ++d) {
    sobel[d].SetDirection(d);
    sobel[d].CreateToRadius(2);
  }
  for (unsigned i = 0; i < 125; ++i) {
    const Tap t{long(i % 5) - 2, long(i / 5 % 5) - 2, long(i / 25) - 2,
                {double(sobel[0][i]), double(sobel[1][i]), double(sobel[2][i])}};
    if (t.w[0] != 0 || t.w[1] != 0 || t.w[2] != 0)
      taps.push_back(t);
  }
  itk::GaussianOperator<double, 3> gaussian;
  gaussian.SetDirection(0);
  gaussian.SetVariance(10.0);
  gaussian.SetMaximumError(0.01);
  gaussian.SetMaximumKernelWidth(32);
  gaussian.CreateDirectional();
  const long radius = static_cast<long>(gaussian.GetRadius(0));
  std::vector<double> kernel(2 * radius + 1);
  for (long k = -radius; k <= radius; ++k)
    kernel[k + radius] = gaussian[k + radius];

  auto clampTo = [](long i, long n) { return std::clamp(i, 0L, n - 1); };
  const float* in = input->GetBufferPointer();
  const size_t plane = size_t(nx) * ny;
  const long ringSize = 2 * radius + 1;
  // Ring of xy-blurred product slices, six values per voxel.
  std::vector<double> ring(size_t(ringSize) * plane * 6);
  std::vector<double> line(std::max(nx, ny) * 6), products(plane * 6);
  long made = -1;  // the last slice put into the ring
  auto makeSlice = [&](long z) {
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        double g[3] = {0, 0, 0};
        for (const Tap& t : taps) {
          const double v = in[(clampTo(z + t.dz, nz) * ny + clampTo(y + t.dy, ny)) * nx + clampTo(x + t.dx, nx)];
          for (int d = 0; d < 3; ++d)
            g[d] += t.w[d] * v;
        }
        const float gx = float(g[0]), gy = float(g[1]), gz = float(g[2]);
        double* q = &products[(size_t(y) * nx + x) * 6];
        q[0] = gx * gx, q[1] = gy * gy, q[2] = gz * gz, q[3] = gx * gy, q[4] = gx * gz, q[5] = gy * gz;
      }
    double* target = &ring[size_t(z % ringSize) * plane * 6];
    // Along x into a row buffer, then along y from it into the ring.
    for (long y = 0; y < ny; ++y) {
      for (long x = 0; x < nx; ++x)
        for (int c = 0; c < 6; ++c) {
          double s = 0;
          for (long k = -radius; k <= radius; ++k)
            s += kernel[k + radius] * products[(size_t(y) * nx + clampTo(x + k, nx)) * 6 + c];
          line[x * 6 + c] = s;
        }
      std::copy(line.begin(), line.begin() + nx * 6, products.begin() + size_t(y) * nx * 6);
    }
    for (long x = 0; x < nx; ++x) {
      for (long y = 0; y < ny; ++y)
        for (int c = 0; c < 6; ++c) {
          double s = 0;
          for (long k = -radius; k <= radius; ++k)
            s += kernel[k + radius] * products[(size_t(clampTo(y + k, ny)) * nx + x) * 6 + c];
          line[y * 6 + c] = s;
        }
      for (long y = 0; y < ny; ++y)
        for (int c = 0; c < 6; ++c)
          target[(size_t(y) * nx + x) * 6 + c] = line[y * 6 + c];
    }
  };

  gst::TensorResult result;
  const int step = std::max(1, glyphStep);
  const auto spacing = input->GetSpacing();
  const double glyphLength = 0.5 * step * std::min({spacing[0], spacing[1], spacing[2]});
  float* out = output->GetBufferPointer();
  double mean[6] = {0, 0, 0, 0, 0, 0};
  for (long z = 0; z < nz; ++z) {
    for (; made < std::min(nz - 1, z + radius);)
      makeSlice(++made);
    const double* slices[64];
    for (long k = -radius; k <= radius; ++k)
      slices[k + radius] = &ring[size_t(clampTo(z + k, nz) % ringSize) * plane * 6];
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        const size_t at = size_t(y) * nx + x;
        double t[6] = {0, 0, 0, 0, 0, 0};
        for (long k = 0; k < ringSize; ++k)
          for (int c = 0; c < 6; ++c)
            t[c] += kernel[k] * slices[k][at * 6 + c];
        float& o = out[size_t(z) * plane + at];
        o = 0;
        // The routine keeps the smoothed components as floats.
        for (double& c : t)
          c = static_cast<float>(c);
        const double trace = t[0] + t[1] + t[2];
        if (!(trace > 0))
          continue;
        for (int c = 0; c < 6; ++c) {
          t[c] /= trace;
          mean[c] += t[c];
        }
        ++result.voxels;
        // With a unit trace the eigenvalues' spread and norm come from the tensor itself.
        const double norm = t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + 2 * (t[3] * t[3] + t[4] * t[4] + t[5] * t[5]);
        const double fa = norm > 0 ? std::sqrt(std::max(0.0, 0.5 * (3 * norm - 1) / norm)) : 0.0;
        o = static_cast<float>(fa);
        if (x % step != 0 || y % step != 0 || z % step != 0 || fa <= 0)
          continue;
        arma::mat33 m = {{t[0], t[3], t[4]}, {t[3], t[1], t[5]}, {t[4], t[5], t[2]}};
        arma::vec3 values;
        arma::mat33 vectors;
        if (!arma::eig_sym(values, vectors, m))
          continue;
        // Identity direction and unit spacing: the index direction is the world direction.
        gst::Glyph glyph;
        ImageType::PointType centre;
        output->TransformIndexToPhysicalPoint(ImageType::IndexType{{x, y, z}}, centre);
        for (int c = 0; c < 3; ++c) {
          const double u = vectors(c, 2);
          glyph.from[c] = centre[c] - glyphLength * fa * u;
          glyph.to[c] = centre[c] + glyphLength * fa * u;
          glyph.colour[c] = static_cast<unsigned char>(std::min(255.0, std::abs(u) * 255.0));
        }
        result.glyphs.push_back(glyph);
      }
  }
  if (result.voxels > 0) {
    const double n = static_cast<double>(result.voxels);
    arma::mat33 m = {{mean[0] / n, mean[3] / n, mean[4] / n},
                     {mean[3] / n, mean[1] / n, mean[5] / n},
                     {mean[4] / n, mean[5] / n, mean[2] / n}};
    arma::vec3 values;
    if (arma::eig_sym(values, m)) {
      result.eigenvalues = {values[2], values[1], values[0]};
      result.anisotropy = gst::FractionalAnisotropy(result.eigenvalues);
    }
  }
  return result;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_StructureTensor(benchmark::State& state)
{
  const auto label = MakeLabel();
  const int step = gst::DefaultGlyphStep(label);
  auto routineOut = NewVolume(), onePassOut = NewVolume();
  double routineTotal = 0, onePassTotal = 0, difference = 0;
  long long countDifference = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const auto routine = gst::StructureTensor(label, routineOut, step);
    const double routineSeconds = Seconds(start);
    start = std::chrono::steady_clock::now();
    const auto baseline = OnePass(label, onePassOut, step);
    onePassTotal += Seconds(start);
    routineTotal += routineSeconds;
    state.SetIterationTime(routineSeconds);
    const float* a = routineOut->GetBufferPointer();
    const float* b = onePassOut->GetBufferPointer();
    for (size_t i = 0, n = size_t(kSide) * kSide * kSide; i < n; ++i)
      difference = std::max(difference, double(std::abs(a[i] - b[i])));
    countDifference = std::abs(routine.voxels - baseline.voxels) +
                      std::abs(static_cast<long long>(routine.glyphs.size()) -
                               static_cast<long long>(baseline.glyphs.size()));
  }
  state.counters["tensor_over_one_pass"] = routineTotal / onePassTotal;
  state.counters["one_pass_s"] = onePassTotal / static_cast<double>(state.iterations());
  state.counters["max_fa_difference"] = difference;
  state.counters["count_difference"] = static_cast<double>(countDifference);
}

BENCHMARK(BM_StructureTensor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
