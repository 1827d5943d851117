#include "Morphometry.h"

#include "FilterAbort.h"
#include "MaskLineWalk.h"
#include "MeanInterceptLength.h"
#include "MeasureThreads.h"

#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morphometry {

int LabelFromChoice(const char* text)
{
  if (text == nullptr)
    return 1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text)
    return 1;
  return static_cast<int>(value);
}

LabelVolumes MeasureLabelVolumes(const MaskType* mask, int label)
{
  LabelVolumes out;
  if (mask == nullptr)
    return out;
  const auto region = mask->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  // Slice by slice, so that a Cancel of the report stops between two.
  const std::size_t plane = size[0] * size[1];
  const unsigned char* voxels = mask->GetBufferPointer();
  const bool held = label >= 0 && label <= 255;  // no voxel holds another label
  for (std::size_t z = 0; z < size[2] && held; ++z) {
    filterabort::Check(static_cast<double>(z) / static_cast<double>(size[2]));
    out.voxels += static_cast<decltype(out.voxels)>(
        std::count(voxels + z * plane, voxels + (z + 1) * plane, static_cast<unsigned char>(label)));
  }
  const auto spacing = mask->GetSpacing();
  const float voxel = static_cast<float>(spacing[0] * spacing[1] * spacing[2]);
  out.labelVolume = static_cast<float>(out.voxels) * voxel;
  out.totalVolume = static_cast<float>(static_cast<double>(size[0]) * size[1] * size[2]) * voxel;
  out.fraction = out.totalVolume > 0 ? out.labelVolume / out.totalVolume : 0.0f;
  return out;
}

BvfResult BoneVolumeFraction(const ImageType* image, const MaskType* mask, const BvfModes& modes, float threshold,
                             float slope, float intercept)
{
  BvfResult out;
  if (image == nullptr || !modes.Any())
    return out;
  const auto region = image->GetLargestPossibleRegion();
  if (modes.threshold || modes.calibrated) {
    itk::ImageRegionConstIterator<ImageType> it(image, region);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
      const float v = it.Get();
      ++out.visited;
      const float value = modes.threshold ? v : slope * v + intercept;
      if (value > threshold)
        ++out.counted;
    }
  } else {
    if (mask == nullptr || !mask->GetLargestPossibleRegion().IsInside(region))
      return out;
    itk::ImageRegionConstIterator<MaskType> it(mask, region);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
      ++out.visited;
      if (it.Get() != 0)
        ++out.counted;
    }
  }
  out.fraction = out.visited > 0 ? static_cast<float>(out.counted) / static_cast<float>(out.visited) : 0.0f;
  return out;
}

ListStatistics StatisticsOf(const std::vector<double>& values)
{
  ListStatistics out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.count = static_cast<std::int64_t>(values.size());
  const double n = static_cast<double>(out.count);
  for (double v : values)
    out.sum += v;
  out.mean = out.count > 0 ? out.sum / n : nan;
  for (double v : values)
    out.sqSum += (v - out.mean) * (v - out.mean);
  out.stdev = out.count > 0 ? std::sqrt(out.sqSum / n) : nan;
  out.minimum = out.count > 0 ? *std::min_element(values.begin(), values.end()) : nan;
  out.maximum = out.count > 0 ? *std::max_element(values.begin(), values.end()) : nan;
  return out;
}

DensityStats MeasureDensities(const ImageType* image, const MaskType* mask, bool maskOnly, double slope,
                              double intercept)
{
  DensityStats out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.mean = out.stdev = out.hu = out.vbmd = nan;
  if (image == nullptr)
    return out;
  const auto region = image->GetLargestPossibleRegion();
  if (maskOnly && (mask == nullptr || !mask->GetLargestPossibleRegion().IsInside(region)))
    return out;
  // Two passes over the image (sum, then squared deviations) instead of one
  // double per voxel: a list would take 8 bytes per voxel of the whole volume.
  auto eachValue = [&](const auto& take) {
    itk::ImageRegionConstIterator<ImageType> grey(image, region);
    if (maskOnly) {
      itk::ImageRegionConstIterator<MaskType> labels(mask, region);
      for (grey.GoToBegin(), labels.GoToBegin(); !grey.IsAtEnd(); ++grey, ++labels)
        if (labels.Get() == 1)
          take(grey.Get());
    } else {
      for (grey.GoToBegin(); !grey.IsAtEnd(); ++grey)
        take(grey.Get());
    }
  };
  auto calibrated = [slope, intercept](float g) { return static_cast<double>(static_cast<float>(g * slope + intercept)); };
  eachValue([&](float g) {
    out.rawSum += g;
    out.sum += calibrated(g);
    ++out.count;
  });
  if (out.count == 0)
    return out;
  out.mean = out.sum / static_cast<double>(out.count);
  eachValue([&](float g) {
    const double deviation = calibrated(g) - out.mean;
    out.sqSum += deviation * deviation;
  });
  out.stdev = std::sqrt(out.sqSum / static_cast<double>(out.count));
  out.hu = out.rawSum / static_cast<double>(out.count);
  out.vbmd = out.hu * slope + intercept;
  return out;
}

float MaskedMeanValue(const ImageType* image, const MaskType* mask, int label)
{
  if (image == nullptr || mask == nullptr)
    return std::numeric_limits<float>::quiet_NaN();
  const auto region = image->GetLargestPossibleRegion();
  if (!mask->GetLargestPossibleRegion().IsInside(region))
    return std::numeric_limits<float>::quiet_NaN();
  // Summed in double: a float sum stops growing on large volumes.
  double sum = 0;
  std::int64_t count = 0;
  itk::ImageRegionConstIterator<ImageType> grey(image, region);
  itk::ImageRegionConstIterator<MaskType> labels(mask, region);
  for (grey.GoToBegin(), labels.GoToBegin(); !grey.IsAtEnd(); ++grey, ++labels)
    if (labels.Get() == label) {
      sum += grey.Get();
      ++count;
    }
  if (count == 0)
    return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(sum / static_cast<double>(count));
}

double StructureModelIndex(double surface, double derivative, double volume)
{
  if (surface == 0.0)
    return std::numeric_limits<double>::quiet_NaN();
  return 6.0 * derivative * volume / (surface * surface);
}

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// The working grid of the local thickness: the mask's grid with one layer of
// voxels around it that lie outside the measured phase, so that the grid's
// border bounds a structure as its surface does. An axis of a single voxel
// (a section) gets no layer: the structure is taken to run on unchanged
// across the section, so that its thickness is that seen in the section's
// plane. Per voxel, the squared distance to the nearest voxel centre outside
// the phase (0 outside) and that voxel's index. Distances are in units of
// the finest spacing, so that the same voxels give the same map in any unit.
struct DistanceGrid {
  long n[3] = {0, 0, 0};       // padded size
  long pad[3] = {1, 1, 1};     // layers added before the mask's first voxel
  long stride[3] = {0, 0, 0};  // index steps along each axis
  double h[3] = {1, 1, 1};     // spacing over the finest spacing
  // The phase smoothed (1 = 65535), the smoothing's width in world units,
  // and the width along each axis that its fall across a face of the
  // lattice shows.
  std::vector<std::uint16_t> smooth;
  double width = 1;
  double faceWidth[3] = {1, 1, 1};
  std::vector<float> d2;
  std::unique_ptr<std::uint32_t[]> site;

  std::size_t Index(long x, long y, long z) const
  {
    return static_cast<std::size_t>(x + n[0] * (y + n[1] * z));
  }
  void Coordinates(std::size_t i, long c[3]) const
  {
    c[0] = static_cast<long>(i % static_cast<std::size_t>(n[0]));
    c[1] = static_cast<long>((i / static_cast<std::size_t>(n[0])) % static_cast<std::size_t>(n[1]));
    c[2] = static_cast<long>(i / static_cast<std::size_t>(n[0] * n[1]));
  }
  bool InPhase(std::size_t i) const { return d2[i] > 0.0f; }
  bool Section(int a) const { return pad[a] == 0; }
  // Whether voxel v lies in the phase: past the grid's border it does not,
  // across a section it is the section's own voxel.
  bool PhaseAt(const long v[3]) const
  {
    long w[3];
    for (int a = 0; a < 3; ++a) {
      w[a] = Section(a) ? 0 : v[a];
      if (w[a] < 0 || w[a] >= n[a])
        return false;
    }
    return d2[Index(w[0], w[1], w[2])] > 0.0f;
  }
};

// Lower envelope of the parabolas h2 (p - q)^2 + f(q) over the sites q of one
// line whose f is finite (Felzenszwalb and Huttenlocher): the squared
// distance at every p and the site it comes from.
struct EnvelopeScratch {
  std::vector<double> f, z;
  std::vector<long> v;
  std::vector<std::uint32_t> site;
};

void LowerEnvelope(long length, double h2, EnvelopeScratch& w, float* outD2, std::uint32_t* outSite, long stride)
{
  long k = -1;
  for (long q = 0; q < length; ++q) {
    if (!std::isfinite(w.f[static_cast<std::size_t>(q)]))
      continue;
    const double fq = w.f[static_cast<std::size_t>(q)] + h2 * static_cast<double>(q) * static_cast<double>(q);
    if (k < 0) {
      k = 0;
      w.v[0] = q;
      w.z[0] = -kInfinite;
      continue;
    }
    double crossing = 0;
    for (;;) {
      const long r = w.v[static_cast<std::size_t>(k)];
      const double fr = w.f[static_cast<std::size_t>(r)] + h2 * static_cast<double>(r) * static_cast<double>(r);
      crossing = (fq - fr) / (2.0 * h2 * static_cast<double>(q - r));
      if (crossing > w.z[static_cast<std::size_t>(k)])
        break;
      --k;  // z[0] is minus infinity: the first parabola is never dropped
    }
    ++k;
    w.v[static_cast<std::size_t>(k)] = q;
    w.z[static_cast<std::size_t>(k)] = crossing;
  }
  if (k < 0) {
    for (long p = 0; p < length; ++p)
      outD2[p * stride] = std::numeric_limits<float>::infinity();
    return;
  }
  w.z[static_cast<std::size_t>(k + 1)] = kInfinite;
  long j = 0;
  for (long p = 0; p < length; ++p) {
    while (w.z[static_cast<std::size_t>(j + 1)] < static_cast<double>(p))
      ++j;
    const long r = w.v[static_cast<std::size_t>(j)];
    const double dp = static_cast<double>(p - r);
    outD2[p * stride] = static_cast<float>(h2 * dp * dp + w.f[static_cast<std::size_t>(r)]);
    outSite[p * stride] = w.site[static_cast<std::size_t>(r)];
  }
}

// Where the work of one run stands, shared by its threads. Only the calling
// thread reports progress; any thread sees a stop.
struct RunControl {
  std::thread::id caller = std::this_thread::get_id();
  const std::function<bool(int)>* progress = nullptr;
  std::atomic<bool> stopped{false};
  std::atomic<long> done{0};
  long total = 1;
  int from = 0, to = 100;  // the percentages this step spans

  // Called after each piece of work; false once the run is to stop.
  bool Step()
  {
    const long finished = ++done;
    if (stopped)
      return false;
    if (progress != nullptr && *progress && std::this_thread::get_id() == caller) {
      const int percent = from + static_cast<int>(static_cast<double>(to - from) * static_cast<double>(finished) /
                                                  static_cast<double>(std::max(1L, total)));
      if (!(*progress)(percent))
        stopped = true;
    }
    return !stopped;
  }
  // Called on the calling thread once a step's threads have stopped: the
  // step's last percentage, whichever thread did its last piece.
  bool End()
  {
    if (!stopped && progress != nullptr && *progress && !(*progress)(to))
      stopped = true;
    return !stopped;
  }
  void Begin(long pieces, int fromPercent, int toPercent)
  {
    done = 0;
    total = pieces;
    from = fromPercent;
    to = toPercent;
  }
};

// The exact Euclidean distance transform of the padded grid, one axis after
// the other, each axis's lines shared between the threads.
void DistanceTransform(DistanceGrid& g, unsigned threads, RunControl& control)
{
  for (int axis = 0; axis < 3; ++axis) {
    const int a1 = axis == 0 ? 1 : 0, a2 = axis == 2 ? 1 : 2;
    const long lines = g.n[a1] * g.n[a2], length = g.n[axis], stride = g.stride[axis];
    const double h2 = g.h[axis] * g.h[axis];
    std::atomic<long> next{0};
    control.Begin((lines + 255) / 256, 10 * axis, 10 * axis + 10);
    measurethreads::RunShared(threads, [&] {
      EnvelopeScratch w;
      w.f.resize(static_cast<std::size_t>(length));
      w.z.resize(static_cast<std::size_t>(length + 1));
      w.v.resize(static_cast<std::size_t>(length));
      w.site.resize(static_cast<std::size_t>(length));
      for (long chunk = next++; chunk * 256 < lines; chunk = next++) {
        for (long line = chunk * 256; line < std::min(lines, chunk * 256 + 256); ++line) {
          const long i1 = line % g.n[a1], i2 = line / g.n[a1];
          const std::size_t start = static_cast<std::size_t>(i1 * g.stride[a1] + i2 * g.stride[a2]);
          for (long p = 0; p < length; ++p) {
            const std::size_t i = start + static_cast<std::size_t>(p * stride);
            w.f[static_cast<std::size_t>(p)] = static_cast<double>(g.d2[i]);
            w.site[static_cast<std::size_t>(p)] = g.site[i];
          }
          LowerEnvelope(length, h2, w, &g.d2[start], &g.site[start], stride);
        }
        if (!control.Step())
          return;
      }
    });
    if (!control.End())
      return;
  }
}

double NormalQuantile(double p);

// The phase smoothed by a Gaussian of width g.width (world units) along
// each axis but a section's, one axis after the other, each axis's lines
// shared between the threads; past the grid's border lies no phase.
void SmoothPhase(DistanceGrid& g, unsigned threads)
{
  g.smooth.assign(g.d2.size(), 0);
  bool first = true;  // the first pass reads the phase itself
  for (int axis = 0; axis < 3; ++axis) {
    if (g.Section(axis))
      continue;
    const double sigma = g.width / g.h[axis];
    const long radius = std::max(1L, static_cast<long>(std::ceil(3 * sigma)));
    std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (long k = -radius; k <= radius; ++k)
      sum += weights[static_cast<std::size_t>(k + radius)] = std::exp(-0.5 * k * k / (sigma * sigma));
    double tail = 0;
    for (long k = -radius; k <= radius; ++k) {
      weights[static_cast<std::size_t>(k + radius)] /= sum;
      if (k >= 1)
        tail += weights[static_cast<std::size_t>(k + radius)];
    }
    g.faceWidth[axis] = 0.5 * g.h[axis] / -NormalQuantile(tail);
    const int a1 = axis == 0 ? 1 : 0, a2 = axis == 2 ? 1 : 2;
    const long lines = g.n[a1] * g.n[a2], length = g.n[axis], stride = g.stride[axis];
    std::atomic<long> next{0};
    measurethreads::RunShared(threads, [&] {
      std::vector<std::uint16_t> in(static_cast<std::size_t>(length));
      std::vector<long> change(static_cast<std::size_t>(length) + 1);
      for (long line = next++; line < lines; line = next++) {
        const long i1 = line % g.n[a1], i2 = line / g.n[a1];
        const std::size_t start = static_cast<std::size_t>(i1 * g.stride[a1] + i2 * g.stride[a2]);
        for (long p = 0; p < length; ++p) {
          const std::size_t i = start + static_cast<std::size_t>(p * stride);
          in[static_cast<std::size_t>(p)] = first ? (g.d2[i] > 0.0f ? 65535 : 0) : g.smooth[i];
        }
        // Where the line is level for the kernel's reach (most of it, away
        // from the boundary) the smoothing leaves it as it is. change[p]: the
        // first place from p on whose value differs from p's, or the end.
        change[static_cast<std::size_t>(length)] = length;
        change[static_cast<std::size_t>(length - 1)] = length;
        for (long p = length - 2; p >= 0; --p)
          change[static_cast<std::size_t>(p)] = in[static_cast<std::size_t>(p)] == in[static_cast<std::size_t>(p + 1)]
                                                    ? change[static_cast<std::size_t>(p + 1)]
                                                    : p + 1;
        long runStart = 0;  // where the run holding p began
        for (long p = 0; p < length; ++p) {
          if (p > 0 && in[static_cast<std::size_t>(p)] != in[static_cast<std::size_t>(p - 1)])
            runStart = p;
          const std::size_t out = start + static_cast<std::size_t>(p * stride);
          if (p - runStart >= radius && change[static_cast<std::size_t>(p)] - p > radius) {
            g.smooth[out] = in[static_cast<std::size_t>(p)];
            continue;
          }
          double v = 0;
          for (long k = std::max(-radius, -p); k <= std::min(radius, length - 1 - p); ++k)
            v += weights[static_cast<std::size_t>(k + radius)] * in[static_cast<std::size_t>(p + k)];
          g.smooth[out] = static_cast<std::uint16_t>(std::lround(std::min(65535.0, v)));
        }
      }
    });
    first = false;
  }
  if (first)
    for (std::size_t i = 0; i < g.d2.size(); ++i)
      g.smooth[i] = g.d2[i] > 0.0f ? 65535 : 0;
}

// One sphere of the fill: the largest sphere about a ridge voxel (its
// distance as radius) and the one about the point near it, on the half-voxel
// lattice, that lies deepest in the structure; both carry the local width
// found there. Index coordinates of the mask's grid.
struct Sphere {
  float c[3];
  float p[3];
  float rc2, rp2;  // squared radii
  float width;
};

// Physical offset from point p (index units of the padded grid) to the
// centre of voxel `site`.
void OffsetToSite(const DistanceGrid& g, const double p[3], std::uint32_t site, double offset[3])
{
  long s[3];
  g.Coordinates(site, s);
  for (int a = 0; a < 3; ++a)
    offset[a] = (static_cast<double>(s[a]) - p[a]) * g.h[a];
}

// The distance at voxel v of the padded grid, 0 past it.
double Distance(const DistanceGrid& g, const long v[3])
{
  for (int a = 0; a < 3; ++a)
    if (v[a] < 0 || v[a] >= g.n[a])
      return 0.0;
  return std::sqrt(static_cast<double>(g.d2[g.Index(v[0], v[1], v[2])]));
}

// Whether the distance to the nearest voxel outside keeps its value, d,
// along axis j, the radius away on at least one side (or past the grid's
// border, beyond which the structure is not known): a bar of voxels no
// wider than its sphere is no plate.
bool LevelAlong(const DistanceGrid& g, const long c[3], int j, double d)
{
  const long m = std::max(1L, std::lround(d / g.h[j]));
  for (int side = -1; side <= 1; side += 2) {
    long q[3] = {c[0], c[1], c[2]};
    q[j] += side * m;
    if (q[j] < 1 || q[j] > g.n[j] - 2)
      return true;
    const double dq = std::sqrt(static_cast<double>(g.d2[g.Index(q[0], q[1], q[2])]));
    if (std::abs(dq - d) <= 1e-4 * d)
      return true;
  }
  return false;
}

// The axis across a flat face of the lattice that the voxel's nearest outside
// voxel lies behind, straight along the axis, with the distance level along
// both other axes: the voxel lies in a plate or a slab of space. -1 otherwise.
int FlatFaceAxis(const DistanceGrid& g, const long c[3], double d)
{
  for (int a = 0; a < 3; ++a) {
    const double steps = d / g.h[a];
    const long k = std::lround(steps);
    if (k < 1 || std::abs(steps - static_cast<double>(k)) > 1e-4)
      continue;
    for (int sign = -1; sign <= 1; sign += 2) {
      long b[3] = {c[0], c[1], c[2]};
      b[a] += sign * k;
      if (b[a] < 0 || b[a] >= g.n[a] || g.InPhase(g.Index(b[0], b[1], b[2])))
        continue;
      bool level = true;
      for (int j = 0; j < 3 && level; ++j)
        level = j == a || LevelAlong(g, c, j, d);
      if (level)
        return a;
    }
  }
  return -1;
}

// The structure's boundary lies between its voxel centres and those of the
// voxels outside. Across a flat face of the lattice nothing tells where: it
// is taken half way, on the voxels' faces. Elsewhere its steps tell more:
// the phase smoothed by a Gaussian of one coarsest voxel (the same width
// along every world axis) falls through one half near the boundary, the
// closer to it the finer the steps, and its level of one half lies inside a
// curved boundary by half the squared width times the boundary's curvature
// (the sum of its two principal curvatures).

// The smoothed phase at voxel v of the padded grid: 0 past the border,
// across a section that of the section's own voxel.
double Smoothed(const DistanceGrid& g, const long v[3])
{
  if (v[0] > 0 && v[1] > 0 && v[2] > 0 && v[0] < g.n[0] - 1 && v[1] < g.n[1] - 1 && v[2] < g.n[2] - 1)
    return g.smooth[g.Index(v[0], v[1], v[2])] * (1.0 / 65535.0);
  long w[3];
  for (int a = 0; a < 3; ++a) {
    w[a] = g.Section(a) ? 0 : v[a];
    if (w[a] < 0 || w[a] >= g.n[a])
      return 0.0;
  }
  return g.smooth[g.Index(w[0], w[1], w[2])] * (1.0 / 65535.0);
}

// The normal distribution's quantile, by Newton's steps on the error function.
double QuantileBySteps(double p)
{
  p = std::min(1.0 - 1e-9, std::max(1e-9, p));
  double x = 0;
  for (int k = 0; k < 50; ++k) {
    const double cdf = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double pdf = std::exp(-0.5 * x * x) / std::sqrt(2.0 * 3.14159265358979323846);
    const double step = (cdf - p) / std::max(pdf, 1e-300);
    x -= std::max(-1.0, std::min(1.0, step));
    if (std::abs(step) < 1e-12)
      break;
  }
  return x;
}

// Unit gradient of the smoothed phase at voxel q in world directions (into
// the phase); false where it has none.
bool SmoothedGradient(const DistanceGrid& g, const long q[3], double n[3])
{
  double length2 = 0;
  for (int a = 0; a < 3; ++a) {
    n[a] = 0;
    if (g.Section(a))
      continue;
    long up[3] = {q[0], q[1], q[2]}, down[3] = {q[0], q[1], q[2]};
    ++up[a];
    --down[a];
    n[a] = (Smoothed(g, up) - Smoothed(g, down)) / g.h[a];
    length2 += n[a] * n[a];
  }
  if (!(length2 > 0))
    return false;
  const double length = std::sqrt(length2);
  for (int a = 0; a < 3; ++a)
    n[a] /= length;
  return true;
}

// How far the boundary curves round a sphere about voxel c: from 0, where
// the normals at the nearest outside voxels of c and its neighbours are
// those of one plane (a plate, or a wall wide against the sphere), to 1,
// where they turn round an axis or a point (a rod, a ball). Taken from the
// spread of the normals: one minus the difference of the two largest
// eigenvalues of their mean outer product. The direction they spread least
// along is a rod's axis.
struct Spread {
  double bulge = 0;
  double axis[3] = {0, 0, 1};
};

Spread Bulge(const DistanceGrid& g, const long c[3])
{
  Spread out;
  std::uint32_t seen[27];
  int count = 0;
  double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const long v[3] = {c[0] + dx, c[1] + dy, c[2] + dz};
        bool inside = true;
        for (int a = 0; a < 3; ++a)
          inside = inside && v[a] >= 0 && v[a] < g.n[a];
        if (!inside)
          continue;
        // An outside voxel is its own nearest.
        const std::size_t j = g.Index(v[0], v[1], v[2]);
        const std::uint32_t site = g.InPhase(j) ? g.site[j] : static_cast<std::uint32_t>(j);
        if (std::find(seen, seen + count, site) != seen + count)
          continue;
        seen[count++] = site;
        long q[3];
        g.Coordinates(site, q);
        double n[3];
        if (!SmoothedGradient(g, q, n))
          continue;
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b)
            m[a][b] += n[a] * n[b];
      }
  const double trace = m[0][0] + m[1][1] + m[2][2];
  if (!(trace > 0))
    return out;
  for (auto& row : m)
    for (double& v : row)
      v /= trace;
  // Eigenvalues of the symmetric matrix, largest first, in closed form.
  const double q = (m[0][0] + m[1][1] + m[2][2]) / 3;
  const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
  const double p2 = (m[0][0] - q) * (m[0][0] - q) + (m[1][1] - q) * (m[1][1] - q) + (m[2][2] - q) * (m[2][2] - q) + 2 * off;
  const double p = std::sqrt(p2 / 6);
  if (!(p > 1e-12)) {
    out.bulge = 1.0;
    return out;
  }
  double b[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      b[i][j] = (m[i][j] - (i == j ? q : 0.0)) / p;
  const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                     b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
  const double phi = std::acos(std::max(-1.0, std::min(1.0, det / 2))) / 3;
  const double first = q + 2 * p * std::cos(phi);
  const double third = q + 2 * p * std::cos(phi + 2.0943951023931957);
  const double second = 3 * q - first - third;
  out.bulge = std::max(0.0, std::min(1.0, 1.0 - (first - second)));
  // The least eigenvalue's vector: the longest cross product of two rows of
  // the matrix less that eigenvalue.
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    double r[2][3];
    for (int k = 0; k < 3; ++k) {
      r[0][k] = m[i][k] - (i == k ? third : 0.0);
      r[1][k] = m[j][k] - (j == k ? third : 0.0);
    }
    const double x[3] = {r[0][1] * r[1][2] - r[0][2] * r[1][1], r[0][2] * r[1][0] - r[0][0] * r[1][2],
                         r[0][0] * r[1][1] - r[0][1] * r[1][0]};
    const double length2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    if (length2 > best) {
      best = length2;
      for (int k = 0; k < 3; ++k)
        out.axis[k] = x[k] / std::sqrt(length2);
    }
  }
  return out;
}

// The boundary beside one outside voxel: its outward normal, and how far
// it lies before the voxel's centre along that normal (world units). Without
// a normal (or where the smoothed phase says nothing) the boundary is taken
// half a voxel before the centre, across the direction it is seen from.
// `level` is that distance for a flat boundary; `gap` what is taken of it
// where the boundary curves round the sphere that meets it.
struct SiteBoundary {
  std::uint32_t site = 0;
  bool normal = false;
  double n[3] = {0, 0, 0};
  double level = 0;
  double gap = 0;
};

SiteBoundary BoundaryAt(const DistanceGrid& g, std::uint32_t site)
{
  SiteBoundary out;
  out.site = site;
  long q[3];
  g.Coordinates(site, q);
  // Derivatives of the smoothed phase at q in world units.
  const double f0 = Smoothed(g, q);
  double grad[3] = {0, 0, 0}, hess[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int a = 0; a < 3; ++a) {
    if (g.Section(a))
      continue;
    long up[3] = {q[0], q[1], q[2]}, down[3] = {q[0], q[1], q[2]};
    ++up[a];
    --down[a];
    const double fu = Smoothed(g, up), fd = Smoothed(g, down);
    grad[a] = (fu - fd) / (2 * g.h[a]);
    hess[a][a] = (fu - 2 * f0 + fd) / (g.h[a] * g.h[a]);
    for (int b = a + 1; b < 3; ++b) {
      if (g.Section(b))
        continue;
      double corner[4];
      for (int k = 0; k < 4; ++k) {
        long v[3] = {q[0], q[1], q[2]};
        v[a] += (k & 1) ? 1 : -1;
        v[b] += (k & 2) ? 1 : -1;
        corner[k] = Smoothed(g, v);
      }
      hess[a][b] = hess[b][a] = (corner[3] - corner[1] - corner[2] + corner[0]) / (4 * g.h[a] * g.h[b]);
    }
  }
  const double slope2 = grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2];
  if (!(slope2 > 0) || f0 <= 0.0 || f0 >= 0.5)
    return out;
  out.normal = true;
  for (int a = 0; a < 3; ++a)
    out.n[a] = -grad[a] / std::sqrt(slope2);
  // The smoothed phase across a flat boundary falls as the normal
  // distribution's tail of the smoothing's width along the normal; the width
  // along each axis is the one that puts a face of the lattice half a voxel
  // beyond the last voxel centre inside, as it lies.
  double width2 = 0;
  for (int a = 0; a < 3; ++a)
    width2 += out.n[a] * out.n[a] * g.faceWidth[a] * g.faceWidth[a];
  const double beyond = -std::sqrt(width2) * NormalQuantile(f0);
  // Curvature of the smoothed phase's level through q, positive where the
  // structure bulges out.
  double hgg = 0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      hgg += grad[a] * hess[a][b] * grad[b];
  const double laplacian = hess[0][0] + hess[1][1] + hess[2][2];
  const double curvature = -(laplacian * slope2 - hgg) / (slope2 * std::sqrt(slope2));
  const double shift = 0.5 * g.width * g.width * curvature;
  out.level = out.gap = std::max(0.0, beyond - shift);
  return out;
}

// The boundaries met by one thread's spheres, each found once: most outside
// voxels are the nearest of many voxels inside, whose spheres lie close
// together. A slot holds the last outside voxel whose index falls in it.
class BoundaryCache {
public:
  BoundaryCache() : keys_(kSlots, std::numeric_limits<std::uint32_t>::max()), entries_(kSlots) {}
  // The boundary beside outside voxel `site` seen from a sphere that the
  // boundary curves round by `bulge`.
  SiteBoundary At(const DistanceGrid& g, std::uint32_t site, double bulge)
  {
    const std::size_t slot = site & (kSlots - 1);
    if (keys_[slot] != site) {
      entries_[slot] = BoundaryAt(g, site);
      keys_[slot] = site;
    }
    SiteBoundary b = entries_[slot];
    // Seen from within a rod or a ball, the outside voxel centres nearest to
    // a point lie around it at every side, so that the nearest of all lies
    // close to the boundary; across a plate they lie in rows.
    b.gap = (1.0 - bulge) * b.level;
    return b;
  }

private:
  static constexpr std::size_t kSlots = 4096;
  std::vector<std::uint32_t> keys_;
  std::vector<SiteBoundary> entries_;
};

// The quantile at p, read from a table over the 65536 steps of the smoothed
// phase for the values it takes.
double NormalQuantile(double p)
{
  static const std::vector<double> table = [] {
    std::vector<double> t(65536);
    for (std::size_t k = 0; k < t.size(); ++k)
      t[k] = QuantileBySteps(static_cast<double>(k) / 65535.0);
    return t;
  }();
  const double k = p * 65535.0;
  const double nearest = std::round(k);
  if (std::abs(k - nearest) < 1e-6 && nearest >= 0 && nearest <= 65535)
    return table[static_cast<std::size_t>(nearest)];
  return QuantileBySteps(p);
}

// Distance from point p (index coordinates of the padded grid) to the
// boundary beside outside voxel b.site: to the plane of the boundary there,
// across its normal, so that on a plate it is the distance to the face
// wherever the site lies along it. `flat`: the boundary is a face of the
// lattice, half a voxel beyond the last voxels inside, as is the grid's
// border whatever the structure's shape there.
double ToBoundary(const DistanceGrid& g, const double p[3], const SiteBoundary& b, bool flat)
{
  long q[3];
  g.Coordinates(b.site, q);
  for (int a = 0; a < 3; ++a)
    flat = flat || (!g.Section(a) && (q[a] == 0 || q[a] == g.n[a] - 1));
  double delta[3], dist2 = 0, f2 = 0;
  for (int a = 0; a < 3; ++a) {
    delta[a] = (static_cast<double>(q[a]) - p[a]) * g.h[a];
    dist2 += delta[a] * delta[a];
    const double beyond = std::max(0.0, std::abs(delta[a]) - 0.5 * g.h[a]);
    f2 += beyond * beyond;
  }
  if (flat)
    return std::sqrt(f2);  // the distance to the outside voxel's cube
  const double dist = std::sqrt(dist2);
  if (!(dist > 0))
    return 0.0;
  const double across = b.n[0] * delta[0] + b.n[1] * delta[1] + b.n[2] * delta[2];
  if (b.normal && across >= 0.5 * dist)
    return std::max(0.0, across - std::min(across, b.gap));
  double halfVoxel = 0;
  for (int a = 0; a < 3; ++a)
    halfVoxel += 0.5 * std::abs(delta[a]) / dist * g.h[a];
  return std::max(0.0, dist - halfVoxel);
}

// The coarsest spacing along the axes the structure is seen across (all but
// a section's).
double CoarsestAcross(const DistanceGrid& g)
{
  double h = 0;
  for (int a = 0; a < 3; ++a)
    if (!g.Section(a))
      h = std::max(h, g.h[a]);
  return h > 0 ? h : 1.0;
}

// The width of a rod or a ball about point p (index coordinates of the
// padded grid) from the volume its voxels fill, which the voxels tell to
// within a fraction of a voxel wherever its axis lies between their centres,
// where the distances to the nearest outside voxels can be up to half a voxel
// long or short all round. A rod's cross-section about the line through p
// along the unit world direction s.axis is the volume of its voxels within
// `radius` of the line, weighted along it by a cubic B-spline of one
// coarsest voxel (whose weights at any row of voxel centres along the line
// sum to its integral), over that integral; the rod's width is the diameter
// of the disc of that area. A ball, which ends along the line within the
// radius on either side, is as wide as the ball of its voxels' volume
// within `radius` of p. `closed` tells how far the structure ends within
// the radius: from 1, where the ring beyond it, a voxel and a half wide,
// holds no voxel of the phase, to 0 where a tenth of the ring does (a plate
// or a wall runs on through it).
double CountedWidth(const DistanceGrid& g, const double p[3], const Spread& s, double radius, double& closed)
{
  const double hmax = CoarsestAcross(g);
  // Across a section the structure runs on unchanged: it is a rod along the
  // section's axis, each voxel of the section standing for its length.
  int section = -1;
  for (int a = 0; a < 3; ++a)
    if (g.Section(a))
      section = a;
  Spread along = s;
  if (section >= 0) {
    for (int a = 0; a < 3; ++a)
      along.axis[a] = a == section ? 1.0 : 0.0;
  }
  // A rod runs on along its axis past the radius on both sides; a ball ends
  // within it.
  bool runsOn = true;
  for (int side = -1; side <= 1 && runsOn; side += 2) {
    long v[3];
    for (int a = 0; a < 3; ++a)
      v[a] = std::lround(p[a] + side * radius * along.axis[a] / g.h[a]);
    runsOn = g.PhaseAt(v);
  }
  const bool ball = section < 0 && !runsOn;
  const double ring = radius + 1.5 * hmax, ring2 = ring * ring, radius2 = radius * radius;
  const double length = ball ? ring : 2 * hmax;
  long lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    const double t = ball ? 0.0 : std::abs(along.axis[a]);
    const double half = ball ? ring : length * t + ring * std::sqrt(std::max(0.0, 1 - t * t));
    lo[a] = g.Section(a) ? 0 : std::max(0L, static_cast<long>(std::floor(p[a] - half / g.h[a])));
    hi[a] = g.Section(a) ? 0 : std::min(g.n[a] - 1, static_cast<long>(std::ceil(p[a] + half / g.h[a])));
  }
  double in = 0, ringIn = 0, ringAll = 0;
  for (long z = lo[2]; z <= hi[2]; ++z)
    for (long y = lo[1]; y <= hi[1]; ++y)
      for (long x = lo[0]; x <= hi[0]; ++x) {
        const double o[3] = {(x - p[0]) * g.h[0], (y - p[1]) * g.h[1], (z - p[2]) * g.h[2]};
        const double o2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
        const double on = ball ? 0.0 : o[0] * along.axis[0] + o[1] * along.axis[1] + o[2] * along.axis[2];
        const double across2 = ball ? o2 : o2 - on * on;
        if (across2 > ring2 || std::abs(on) >= length)
          continue;
        double weight = 1.0;
        if (!ball && section < 0) {
          const double t = std::abs(on) / hmax;
          weight = t < 1 ? 2.0 / 3.0 - t * t + 0.5 * t * t * t : (2 - t) * (2 - t) * (2 - t) / 6.0;
        }
        const bool phase = g.InPhase(g.Index(x, y, z));
        if (across2 <= radius2) {
          if (phase)
            in += weight;
        } else {
          ringAll += weight;
          if (phase)
            ringIn += weight;
        }
      }
  closed = ringAll > 0 ? std::max(0.0, 1.0 - 10.0 * ringIn / ringAll) : 1.0;
  const double volume = in * g.h[0] * g.h[1] * g.h[2];
  if (ball)
    return 2.0 * std::cbrt(3.0 * volume / (4.0 * 3.14159265358979323846));
  return 2.0 * std::sqrt(volume / (section >= 0 ? g.h[section] : hmax) / 3.14159265358979323846);
}

// The sphere of ridge voxel c (padded index), or none when a neighbour's
// sphere holds it.
bool RidgeSphere(const DistanceGrid& g, long x, long y, long z, BoundaryCache& cache, Sphere& out)
{
  const std::size_t i = g.Index(x, y, z);
  const double d = std::sqrt(static_cast<double>(g.d2[i]));
  const long c[3] = {x, y, z};
  // The ridge runs along the medial surfaces and axes: a voxel on it stands
  // above one of its neighbours along some axis and below neither. (On the
  // slopes between, every axis climbs one way; along a plate or a rod it is
  // level.) The voxels beside the ridge lie in its spheres.
  // Compared squared: the squares of distances order as the distances do.
  const float d2 = g.d2[i], below2 = d2 * (1 - 2e-6f), above2 = d2 * (1 + 2e-6f);
  bool crest = false;
  for (int a = 0; a < 3 && !crest; ++a) {
    if (g.Section(a))
      continue;
    const float before = g.d2[i - static_cast<std::size_t>(g.stride[a])];
    const float after = g.d2[i + static_cast<std::size_t>(g.stride[a])];
    crest = (before < below2 && after <= above2) || (after < below2 && before <= above2);
  }
  if (!crest)
    return false;
  // A neighbour whose sphere holds this one covers every voxel this one
  // covers with a larger diameter.
  bool peak = true;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0 && dz == 0) || (dx != 0 && g.Section(0)) || (dy != 0 && g.Section(1)) ||
            (dz != 0 && g.Section(2)))
          continue;
        const std::size_t j = i + static_cast<std::size_t>(dx * g.stride[0] + dy * g.stride[1] + dz * g.stride[2]);
        const double step = std::sqrt(dx * dx * g.h[0] * g.h[0] + dy * dy * g.h[1] * g.h[1] + dz * dz * g.h[2] * g.h[2]);
        const double holds = d + step - 1e-6 * d;
        const double dj2 = static_cast<double>(g.d2[j]);
        if (dj2 >= holds * holds)
          return false;
        peak = peak && dj2 <= static_cast<double>(above2);
      }
  // Across a flat face of the lattice a point moved along the face keeps
  // its width, so the test below that the distance falls on both sides does
  // not apply.
  const bool flat = FlatFaceAxis(g, c, d) >= 0;
  const Spread spread = flat ? Spread{} : Bulge(g, c);
  const double bulge = spread.bulge;
  // The boundary beside each outside voxel met, once: the corners of the
  // points tried are c and its neighbours.
  SiteBoundary boundaries[27];
  int known = 0;
  // The medial plane or axis lies between voxel centres as often as on them:
  // at a peak of the distance the points of the half-voxel lattice around c
  // are tried too, those between two voxels beyond which the distance falls
  // on both sides (a point moved along a plate or a rod lies no deeper in
  // it). A point's distances come from the nearest outside voxels of the
  // voxels around it.
  double bestWidth = 0, bestReach = d, at[3] = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int delta[3] = {dx, dy, dz};
        if (!peak && (dx != 0 || dy != 0 || dz != 0))
          continue;
        if ((dx != 0 && g.Section(0)) || (dy != 0 && g.Section(1)) || (dz != 0 && g.Section(2)))
          continue;
        const double p[3] = {x + 0.5 * dx, y + 0.5 * dy, z + 0.5 * dz};
        // The voxels around p: corner bit a set means one step along delta[a].
        double offsets[8][3];
        std::uint32_t sites[8];
        bool used[8] = {false, false, false, false, false, false, false, false};
        for (int corner = 0; corner < 8; ++corner) {
          long v[3];
          bool repeated = false;
          for (int a = 0; a < 3; ++a) {
            const bool step = ((corner >> a) & 1) != 0;
            repeated = repeated || (step && delta[a] == 0);
            v[a] = c[a] + (step ? delta[a] : 0);
          }
          if (repeated)
            continue;
          used[corner] = true;
          sites[corner] = g.site[g.Index(v[0], v[1], v[2])];
          OffsetToSite(g, p, sites[corner], offsets[corner]);
        }
        // Along each axis p moves, the distance must fall on both sides of
        // the pair of voxels it lies between. (Across a flat face the width
        // is the distance to the face, which a move along it does not change.)
        bool between = true;
        for (int a = 0; a < 3 && between && !flat; ++a) {
          if (delta[a] == 0)
            continue;
          long before[3] = {x, y, z}, first[3] = {x, y, z}, beyond[3] = {x, y, z};
          before[a] -= delta[a];
          first[a] += delta[a];
          beyond[a] += 2 * delta[a];
          const double tolerance = 1e-6 * d;
          between = Distance(g, before) < d - tolerance && Distance(g, beyond) < Distance(g, first) - tolerance;
        }
        if (!between)
          continue;
        // The sphere reaches the nearest outside voxel centre; its width is
        // that of the largest sphere about p inside the structure's boundary.
        double reach = kInfinite, half = kInfinite;
        for (int u = 0; u < 8; ++u) {
          if (!used[u])
            continue;
          double r2 = 0;
          for (int a = 0; a < 3; ++a)
            r2 += offsets[u][a] * offsets[u][a];
          reach = std::min(reach, std::sqrt(r2));
          const SiteBoundary* b = nullptr;
          for (int k = 0; k < known && b == nullptr; ++k)
            if (boundaries[k].site == sites[u])
              b = &boundaries[k];
          if (b == nullptr) {
            boundaries[known] = flat ? SiteBoundary{} : cache.At(g, sites[u], bulge);
            boundaries[known].site = sites[u];
            b = &boundaries[known++];
          }
          half = std::min(half, ToBoundary(g, p, *b, flat));
        }
        const double width = 2.0 * half;
        if (width > bestWidth + 1e-9 * d) {
          bestWidth = width;
          bestReach = reach;
          for (int a = 0; a < 3; ++a)
            at[a] = p[a];
        }
      }
  // A sphere off the medial plane or axis meets the boundary beside the
  // nearest outside voxels of its neighbours too: where the boundary steps
  // between its voxels, the normal beside one outside voxel can be tilted
  // from the boundary's by much of a step, and the sphere kept inside that
  // one reading alone reaches past the boundary.
  if (!peak && !flat && bestWidth > 0) {
    const double p[3] = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
    double half = 0.5 * bestWidth;
    // The neighbours across its faces are enough.
    for (int a = 0; a < 3; ++a)
      for (int side = -1; side <= 1 && !g.Section(a); side += 2) {
        const std::size_t j = i + static_cast<std::size_t>(side * g.stride[a]);
        const std::uint32_t site = g.InPhase(j) ? g.site[j] : static_cast<std::uint32_t>(j);
        const SiteBoundary* b = nullptr;
        for (int k = 0; k < known && b == nullptr; ++k)
          if (boundaries[k].site == site)
            b = &boundaries[k];
        if (b == nullptr) {
          boundaries[known] = cache.At(g, site, bulge);
          b = &boundaries[known++];
        }
        half = std::min(half, ToBoundary(g, p, *b, false));
      }
    bestWidth = 2.0 * half;
  }
  // Within a thin rod or a small ball the outside voxels nearest to its
  // axis or centre tell its width only to about a voxel: where the structure
  // curves round the sphere and ends within reach of it, the width is that
  // of the volume its voxels fill. Wider ones (a radius over 6 coarsest
  // voxels) read within a few per cent from their boundary.
  const double hmax = CoarsestAcross(g);
  if (peak && bulge > 0.5 && bestWidth > 0 && bestReach <= 6 * hmax) {
    double closed = 0;
    const double counted = CountedWidth(g, at, spread, bestReach + 0.5 * hmax, closed);
    const double weight = closed * std::min(1.0, (bulge - 0.5) / 0.2);
    bestWidth += weight * (counted - bestWidth);
    // The voxels counted are the rod's or the ball's: the sphere holds them.
    if (weight > 0.5)
      bestReach += 0.5 * hmax;
  }
  for (int a = 0; a < 3; ++a) {
    out.c[a] = static_cast<float>(c[a] - g.pad[a]);
    out.p[a] = static_cast<float>(at[a] - static_cast<double>(g.pad[a]));
  }
  out.rc2 = g.d2[i];
  out.rp2 = static_cast<float>(bestReach * bestReach);
  out.width = static_cast<float>(bestWidth);
  return true;
}

// Whole part of v rounded down, without the library's call.
inline long Floor(double v)
{
  const long f = static_cast<long>(v);
  return static_cast<double>(f) > v ? f - 1 : f;
}

// Inclusive range of whole x with ((x - centre) h)^2 < room, clipped to
// 0..n-1; empty (lo > hi) when there is none.
inline void Span(double centre, double room, double h, long n, long& lo, long& hi)
{
  lo = 1;
  hi = 0;
  if (room <= 0)
    return;
  const double half = std::sqrt(room) / h;
  lo = std::max(0L, Floor(centre - half) + 1);
  // The last x below centre + half: one less than its ceiling.
  const double top = centre + half;
  const long ceiling = -Floor(-top);
  hi = std::min(n - 1, ceiling - 1);
}

}  // namespace

ThicknessResult LocalThickness(const MaskType* mask, int label, bool thickness, const std::function<bool(int)>& progress,
                               const std::function<void(const char*)>& stage)
{
  const auto begin = [&stage](const char* name) {
    if (stage)
      stage(name);
  };
  ThicknessResult out;
  out.mean = out.sd = std::numeric_limits<double>::quiet_NaN();
  if (mask == nullptr)
    return out;
  const auto region = mask->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  const std::size_t total = static_cast<std::size_t>(nx) * ny * nz;

  DistanceGrid g;
  const auto spacing = mask->GetSpacing();
  const double unit = std::min({spacing[0], spacing[1], spacing[2]});
  for (int a = 0; a < 3; ++a) {
    g.pad[a] = size[a] == 1 ? 0 : 1;
    g.n[a] = static_cast<long>(size[a]) + 2 * g.pad[a];
    // Rounded, so that a spacing given in another unit gives the same ratios.
    g.h[a] = std::ldexp(std::round(std::ldexp(spacing[a] / unit, 30)), -30);
  }
  g.stride[0] = 1;
  g.stride[1] = g.n[0];
  g.stride[2] = g.n[0] * g.n[1];
  const double padded = static_cast<double>(g.n[0]) * g.n[1] * g.n[2];
  if (padded >= 4294967295.0)
    throw std::length_error("The grid is too large for the thickness map (more than 4 billion voxels).");
  g.d2.assign(static_cast<std::size_t>(padded), 0.0f);
  g.site.reset(new std::uint32_t[static_cast<std::size_t>(padded)]);
  std::size_t inside = 0;
  {
    const unsigned char* voxels = mask->GetBufferPointer();
    const float far = std::numeric_limits<float>::infinity();
    for (long z = 0; z < nz; ++z)
      for (long y = 0; y < ny; ++y) {
        const unsigned char* in = voxels + static_cast<std::size_t>(nx) * static_cast<std::size_t>(y + ny * z);
        float* out = &g.d2[g.Index(g.pad[0], y + g.pad[1], z + g.pad[2])];
        for (long x = 0; x < nx; ++x)
          if ((in[x] == label) == thickness) {
            out[x] = far;
            ++inside;
          }
      }
    // Only the voxels outside are sites; the others get theirs from the transform.
    for (std::size_t i = 0; i < g.d2.size(); ++i)
      if (g.d2[i] == 0.0f)
        g.site[i] = static_cast<std::uint32_t>(i);
  }

  // The map is made once the distances are let go: the two are never held together.
  const auto newMap = [&out, mask, &region] {
    out.map = ImageType::New();
    out.map->CopyInformation(mask);
    out.map->SetRegions(region);
    out.map->Allocate();
    out.map->FillBuffer(0.0f);
  };
  if (inside == 0) {
    newMap();
    return out;
  }

  RunControl control;
  control.progress = &progress;
  const unsigned threads = measurethreads::ThreadsFor(16);
  auto cancelled = [&out, &control] {
    if (!control.stopped)
      return false;
    out.cancelled = true;
    out.map = nullptr;
    return true;
  };

  // One coarsest voxel: enough to smooth the steps across every axis.
  g.width = std::max({g.h[0], g.h[1], g.h[2]});
  SmoothPhase(g, threads);

  begin("Distance map");
  DistanceTransform(g, threads, control);
  if (cancelled())
    return out;

  // The ridge: the voxels whose largest sphere no neighbour's sphere holds.
  begin("Distance ridge");
  std::vector<std::vector<Sphere>> slabs(static_cast<std::size_t>(nz));
  {
    std::atomic<long> next{0};
    control.Begin(nz, 30, 40);
    measurethreads::RunShared(threads, [&] {
      BoundaryCache cache;
      for (long z = next++; z < nz; z = next++) {
        auto& spheres = slabs[static_cast<std::size_t>(z)];
        for (long y = 0; y < ny; ++y)
          for (long x = 0; x < nx; ++x) {
            Sphere s;
            const long px = x + g.pad[0], py = y + g.pad[1], pz = z + g.pad[2];
            if (g.InPhase(g.Index(px, py, pz)) && RidgeSphere(g, px, py, pz, cache, s))
              spheres.push_back(s);
          }
        spheres.shrink_to_fit();  // a slab is kept to the end of the fill
        if (!control.Step())
          return;
      }
    });
    control.End();
  }
  if (cancelled())
    return out;
  // The reach of the largest sphere in slices; each slice's spheres stay in
  // their slab, so that they are never held twice.
  double largest = 0;
  for (const auto& slab : slabs)
    for (const Sphere& s : slab)
      largest = std::max({largest, static_cast<double>(s.rc2), static_cast<double>(s.rp2)});
  const long reach = static_cast<long>(std::ceil(std::sqrt(largest) / g.h[2])) + 1;

  // The fill needs the spheres only.
  std::vector<float>().swap(g.d2);
  std::vector<std::uint16_t>().swap(g.smooth);
  g.site.reset();
  newMap();

  // The fill, slice by slice: each slice is painted by one thread with every
  // sphere that reaches it, so no two threads write one voxel.
  begin("Draw spheres");
  float* map = out.map->GetBufferPointer();
  {
    std::atomic<long> next{0};
    control.Begin(nz, 40, 100);
    const double* h = g.h;
    measurethreads::RunShared(threads, [&] {
      for (long z = next++; z < nz; z = next++) {
        for (long slab = std::max(0L, z - reach); slab < std::min(nz, z + reach + 1); ++slab) {
          for (const Sphere& s : slabs[static_cast<std::size_t>(slab)]) {
            const double rc2 = s.rc2, rp2 = s.rp2;
            const double ec = (static_cast<double>(z) - s.c[2]) * h[2], ep = (static_cast<double>(z) - s.p[2]) * h[2];
            const double roomC = rc2 - ec * ec, roomP = rp2 - ep * ep;
            if (roomC <= 0 && roomP <= 0)
              continue;
            const bool moved = s.p[0] != s.c[0] || s.p[1] != s.c[1] || s.p[2] != s.c[2];
            long yLo, yHi, yLo2 = 1, yHi2 = 0;
            Span(s.c[1], roomC, h[1], ny, yLo, yHi);
            if (moved)
              Span(s.p[1], roomP, h[1], ny, yLo2, yHi2);
            const long y0 = yLo2 > yHi2 ? yLo : std::min(yLo, yLo2), y1 = std::max(yHi, yHi2);
            const float width = s.width;
            for (long y = y0; y <= y1; ++y) {
              float* row = map + static_cast<std::size_t>(nx) * static_cast<std::size_t>(y + ny * z);
              const auto paint = [row, width](long lo, long hi) {
                for (long x = lo; x <= hi; ++x)
                  row[x] = std::max(row[x], width);
              };
              const double fc = (static_cast<double>(y) - s.c[1]) * h[1];
              long a0, a1, b0 = 1, b1 = 0;
              Span(s.c[0], roomC - fc * fc, h[0], nx, a0, a1);
              if (!moved) {
                paint(a0, a1);
                continue;
              }
              const double fp = (static_cast<double>(y) - s.p[1]) * h[1];
              Span(s.p[0], roomP - fp * fp, h[0], nx, b0, b1);
              if (a0 > a1 || b0 > b1 || a1 + 1 < b0 || b1 + 1 < a0) {
                paint(a0, a1);
                paint(b0, b1);
              } else {
                paint(std::min(a0, b0), std::max(a1, b1));
              }
            }
          }
        }
        if (!control.Step())
          return;
      }
    });
    control.End();
  }
  if (cancelled())
    return out;

  // The sphere about a point between voxel centres may reach past the
  // structure's outside voxel centres: the map holds the structure only.
  // The widths were found in units of the finest spacing.
  {
    const unsigned char* voxels = mask->GetBufferPointer();
    const float scale = static_cast<float>(unit);
    for (std::size_t i = 0; i < total; ++i)
      map[i] = (voxels[i] == label) != thickness ? 0.0f : map[i] * scale;
  }

  for (std::size_t i = 0; i < total; ++i)
    if (map[i] > 0) {
      ++out.count;
      out.total += map[i];
    }
  if (out.count == 0)
    return out;
  out.mean = out.total / static_cast<double>(out.count);
  double squares = 0;
  for (std::size_t i = 0; i < total; ++i)
    if (map[i] > 0)
      squares += (map[i] - out.mean) * (map[i] - out.mean);
  out.sd = std::sqrt(squares / static_cast<double>(out.count));
  return out;
}

double LeastSquaresSlope(const std::vector<double>& x, const std::vector<double>& y)
{
  const std::size_t n = std::min(x.size(), y.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double denominator = static_cast<double>(n) * sxx - sx * sx;
  if (n < 2 || denominator == 0.0)
    return std::numeric_limits<double>::quiet_NaN();
  return (static_cast<double>(n) * sxy - sy * sx) / denominator;
}

double FractalDimension(const MaskType* mask, int label)
{
  if (mask == nullptr)
    return std::numeric_limits<double>::quiet_NaN();
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const long sizeX = static_cast<long>(size[0]), sizeY = static_cast<long>(size[1]), sizeZ = static_cast<long>(size[2]);
  const unsigned char* voxels = mask->GetBufferPointer();
  std::vector<double> xs, ys;
  for (int i = 1; i <= 100 && i < 31; ++i) {
    const long e = 1L << i;
    const long nx = sizeX / e, ny = sizeY / e, nz = sizeZ / e;
    if (nx < 1 || ny == 0 || nz == 0)
      break;
    long count = 0;
    for (long c = 0; c < nz; ++c) {
      // The finest boxes take the longest: a Cancel is asked at each layer of boxes.
      filterabort::Check((static_cast<double>(i - 1) + static_cast<double>(c) / static_cast<double>(nz)) / 30.0);
      for (long b = 0; b < ny; ++b)
        for (long a = 0; a < nx; ++a) {
          bool in = false, out = false;
          for (long z = c * e; z < c * e + e && !(in && out); ++z)
            for (long y = b * e; y < b * e + e && !(in && out); ++y) {
              const unsigned char* rowStart = voxels + (z * sizeY + y) * sizeX + a * e;
              for (long x = 0; x < e; ++x) {
                if (rowStart[x] == label)
                  in = true;
                else
                  out = true;
              }
            }
          if (in && out)
            ++count;
        }
    }
    if (count == nx * ny * nz)
      break;
    if (count > 1) {
      xs.push_back(std::log(1.0 / static_cast<double>(e)));
      ys.push_back(std::log(static_cast<double>(count)));
    }
  }
  return LeastSquaresSlope(xs, ys);
}

double InterceptLength(const MaskType* mask, const double start[3], const double direction[3], bool inside, int label)
{
  const double diagonal = masklines::GridDiagonal(mask);
  double far[3];
  for (int c = 0; c < 3; ++c)
    far[c] = start[c] + diagonal * direction[c];

  // Exit voxel: the nearest crossing of the grid's bounding planes ahead of the start.
  double bestT = std::numeric_limits<double>::infinity();
  MaskType::IndexType exit{};
  for (const auto& crossing : masklines::CrossingsWithGrid(mask, start, far))
    if (crossing.t > 0.0 && crossing.t < bestT) {
      bestT = crossing.t;
      exit = crossing.index;
    }
  MaskType::PointType p;
  for (int c = 0; c < 3; ++c)
    p[c] = start[c];
  MaskType::IndexType from;
  if (!std::isfinite(bestT) || !mask->TransformPhysicalPointToIndex(p, from))
    return -1.0;

  MaskType::IndexType lastInside = from;
  bool left = false;
  masklines::WalkLine(mask, from, exit, [&](int value, const MaskType::IndexType& index) {
    const bool inPhase = inside ? value == label : value != label;
    if (!inPhase) {
      left = true;
      return false;
    }
    lastInside = index;
    return true;
  });
  // The walk includes the exit voxel: a ray that never leaves the phase leaves the image.
  if (!left)
    return -1.0;
  const auto spacing = mask->GetSpacing();
  double length = 0;
  for (int c = 0; c < 3; ++c) {
    const double d = static_cast<double>(lastInside[c] - from[c]) * spacing[c];
    length += d * d;
  }
  return std::sqrt(length);
}

namespace {

// The rays start inside the phase, so each sees a radius, not a chord: the
// volume seen from a point is 4 pi / 3 times the mean cubed radius.
double StarVolumeOfMeanCube(double meanCube)
{
  return 4.0 * 3.14159265358979323846 / 3.0 * meanCube;
}

}  // namespace

StarVolumeResult StarVolume(const MaskType* mask, bool inside, int label)
{
  StarVolumeResult out;
  out.meanCube = out.volume = std::numeric_limits<double>::quiet_NaN();
  if (mask == nullptr)
    return out;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (size[0] < 3 || size[1] < 3 || size[2] < 3)
    return out;
  std::srand(23435235);
  double sum = 0;
  for (int candidate = 0; candidate < 100; ++candidate) {
    filterabort::Check(candidate / 100.0);
    MaskType::IndexType index;
    for (int c = 0; c < 3; ++c)
      index[c] = std::rand() % static_cast<long>(size[c] - 2) + 1;
    MaskType::PointType p;
    mask->TransformIndexToPhysicalPoint(index, p);
    const bool inPhase = inside ? mask->GetPixel(index) == label : mask->GetPixel(index) != label;
    if (!inPhase)
      continue;
    ++out.samples;
    const double start[3] = {p[0], p[1], p[2]};
    for (int ray = 0; ray < 36; ++ray) {
      double direction[3];
      mil::RandomDirection(direction);
      const double length = InterceptLength(mask, start, direction, inside, label);
      if (length != -1.0) {
        ++out.intercepts;
        sum += length * length * length;
      }
    }
  }
  if (out.intercepts == 0)
    return out;
  out.meanCube = sum / out.intercepts;
  out.volume = StarVolumeOfMeanCube(out.meanCube);
  return out;
}

StarVolumeResult StarVolume2D(const MaskType* mask, bool inside, int slice, int label)
{
  StarVolumeResult out;
  out.meanCube = out.volume = std::numeric_limits<double>::quiet_NaN();
  if (mask == nullptr)
    return out;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (size[0] < 3 || size[1] < 3 || slice < 0 || static_cast<std::size_t>(slice) >= size[2])
    return out;
  std::srand(23435235);
  double sum = 0;
  for (int drawn = 0; drawn < 1000000 && out.samples < 3000; ++drawn) {
    MaskType::IndexType index;
    index[0] = std::rand() % static_cast<long>(size[0] - 2) + 1;
    index[1] = std::rand() % static_cast<long>(size[1] - 2) + 1;
    index[2] = slice;
    const bool inPhase = inside ? mask->GetPixel(index) == label : mask->GetPixel(index) != label;
    if (!inPhase)
      continue;
    MaskType::PointType p;
    mask->TransformIndexToPhysicalPoint(index, p);
    const double start[3] = {p[0], p[1], p[2]};
    for (int ray = 0; ray < 36; ++ray) {
      double a = 0, b = 0, rho = 0;
      do {
        a = 2.0 * static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0) - 1.0;
        b = 2.0 * static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0) - 1.0;
        rho = std::sqrt(a * a + b * b);
      } while (rho > 1.0 || rho == 0.0);
      const double direction[3] = {a / rho, b / rho, 0.0};
      const double length = InterceptLength(mask, start, direction, inside, label);
      if (length != -1.0) {
        ++out.intercepts;
        sum += length * length * length;
      }
    }
    ++out.samples;
  }
  if (out.intercepts == 0)
    return out;
  // The same measure as the three-dimensional one, from rays of the slice's
  // plane: world units cubed.
  out.meanCube = sum / out.intercepts;
  out.volume = StarVolumeOfMeanCube(out.meanCube);
  return out;
}

double FractalDimension2D(const MaskType* mask, int slice, std::ostream& trace)
{
  if (mask == nullptr)
    return std::numeric_limits<double>::quiet_NaN();
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (slice < 0 || static_cast<std::size_t>(slice) >= size[2])
    return std::numeric_limits<double>::quiet_NaN();
  const long sizeX = static_cast<long>(size[0]), sizeY = static_cast<long>(size[1]);
  const unsigned char* plane = mask->GetBufferPointer() + static_cast<std::size_t>(slice) * sizeX * sizeY;
  std::vector<double> xs, ys;
  for (int i = 1; i <= 100 && i < 31; ++i) {
    const long s = 1L << i;
    trace << "b " << s << std::endl;
    const long nx = sizeX / s, ny = sizeY / s;
    if (nx == 0 || ny == 0)
      break;
    long count = 0;
    for (long by = 0; by < ny; ++by)
      for (long bx = 0; bx < nx; ++bx) {
        bool zero = false, nonZero = false;
        for (long y = by * s; y < by * s + s && !(zero && nonZero); ++y)
          for (long x = bx * s; x < bx * s + s; ++x)
            (plane[y * sizeX + x] == 0 ? zero : nonZero) = true;
        if (zero && nonZero)
          ++count;
      }
    // log 0 has no place in the fit: a size without boundary boxes is left out.
    if (count > 0) {
      const double logCount = std::log(static_cast<double>(count));
      const double logInverse = std::log(1.0 / static_cast<double>(s));
      trace << logCount << "," << logInverse << std::endl;
      ys.push_back(logCount);
      xs.push_back(logInverse);
    }
    if (count == nx * ny)
      break;
  }
  return LeastSquaresSlope(xs, ys);
}

}  // namespace morphometry
