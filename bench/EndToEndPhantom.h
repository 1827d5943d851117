#pragma once
// The volume the end-to-end benchmarks take through a user's steps, and the
// known motion of the copy they register against it; shared by the benchmark
// of the program's routines and by the one that runs the same steps through
// the real main window.
#include "SecondImageRegistration.h"

#include <itkImage.h>
#include <itkVersor.h>

#include <algorithm>
#include <random>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <thread>
#include <vector>

namespace endtoend {

using Float = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;
namespace reg = secondimage;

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

// The phantom looks like a micro-CT scan of bone: a cortical tube along z
// around a marrow cavity crossed by trabeculae, rods and plates 2 to 9
// voxels across on a jittered lattice at random sub-voxel places, every
// edge a partial-volume ramp one voxel wide, with hashed noise on top. The
// grey values are 16-bit unsigned (soft tissue 800, marrow 1000, trabecular
// bone 2600, cortex 3000, noise within +-150); the labels are what a
// threshold at the half-way value gives: 1 cortex, 2 trabeculae. Spacing
// 0.02 x 0.02 x 0.025 mm, stored right-anterior-superior, so that the
// toolkit's direction is diag(-1, -1, 1) and an open has to turn it.
using Grey = itk::Image<std::uint16_t, 3>;
constexpr int kPhantomLabels = 2;

struct Phantom {
  Grey::Pointer grey;
  Mask::Pointer labels;
};

namespace detail {

struct Vec {
  double x, y, z;
};
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A rod (a capsule from a to b) or a plate (a disc about a with normal n).
struct Strut {
  bool plate = false;
  Vec a{}, b{}, n{};
  double radius = 0, halfThickness = 0;
  long lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // the voxels it may touch

  // Signed distance in voxels from p to the surface (negative inside).
  double Distance(Vec p) const
  {
    if (!plate) {
      const Vec ab = b - a;
      const double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
      const Vec q = p - (a + t * ab);
      return std::sqrt(Dot(q, q)) - radius;
    }
    const Vec q = p - a;
    const double h = Dot(q, n);
    const Vec inPlane = q - h * n;
    return std::max(std::fabs(h) - halfThickness, std::sqrt(Dot(inPlane, inPlane)) - radius);
  }
};

// Coverage of a voxel by a surface at signed distance d: a ramp one voxel wide.
inline double Coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

}  // namespace detail

inline Phantom MakePhantom(unsigned n)
{
  using detail::Strut;
  using detail::Vec;
  Phantom p;
  Grey::RegionType region(Grey::SizeType{{n, n, n}});
  const double spacing[3] = {0.02, 0.02, 0.025};
  Grey::DirectionType ras;
  ras.SetIdentity();
  ras[0][0] = ras[1][1] = -1;
  const double origin[3] = {0.5 * n * spacing[0], 0.5 * n * spacing[1], 3.0};
  p.grey = Grey::New();
  p.grey->SetRegions(region);
  p.grey->SetSpacing(spacing);
  p.grey->SetOrigin(origin);
  p.grey->SetDirection(ras);
  p.grey->Allocate();
  p.labels = Mask::New();
  p.labels->SetRegions(region);
  p.labels->SetSpacing(spacing);
  p.labels->SetOrigin(origin);
  p.labels->SetDirection(ras);
  p.labels->Allocate();

  // The tube's axis lies between voxel centres.
  const double cx = (n - 1) / 2.0 + 0.37, cy = (n - 1) / 2.0 - 0.21;
  const double outer = 0.46 * n, inner = 0.40 * n;
  // The lattice: a node per cell, jittered, inside the cavity with room for its struts.
  const unsigned cells = 16;
  const double cell = static_cast<double>(n) / cells;
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
  std::vector<Vec> node(cells * cells * cells);
  std::vector<bool> inside(node.size());
  for (unsigned k = 0; k < cells; ++k)
    for (unsigned j = 0; j < cells; ++j)
      for (unsigned i = 0; i < cells; ++i) {
        const std::size_t at = (k * cells + j) * cells + i;
        node[at] = {(i + 0.5) * cell + between(-0.2, 0.2) * cell, (j + 0.5) * cell + between(-0.2, 0.2) * cell,
                    (k + 0.5) * cell + between(-0.2, 0.2) * cell};
        inside[at] = std::hypot(node[at].x - cx, node[at].y - cy) < inner - 0.6 * cell;
      }
  std::vector<Strut> struts;
  for (unsigned k = 0; k < cells; ++k)
    for (unsigned j = 0; j < cells; ++j)
      for (unsigned i = 0; i < cells; ++i) {
        const std::size_t at = (k * cells + j) * cells + i;
        if (!inside[at])
          continue;
        const unsigned next[3][3] = {{i + 1, j, k}, {i, j + 1, k}, {i, j, k + 1}};
        for (const auto& m : next) {
          if (m[0] >= cells || m[1] >= cells || m[2] >= cells)
            continue;
          const std::size_t to = (m[2] * cells + m[1]) * cells + m[0];
          if (!inside[to] || unit(random) > 0.75)
            continue;
          Strut rod;
          rod.a = node[at];
          rod.b = node[to];
          rod.radius = between(1.0, 4.5);
          struts.push_back(rod);
        }
        if (unit(random) < 0.15) {
          Strut plate;
          plate.plate = true;
          plate.a = node[at];
          Vec normal{between(-1, 1), between(-1, 1), between(-1, 1)};
          const double length = std::sqrt(detail::Dot(normal, normal));
          plate.n = length > 1e-3 ? (1.0 / length) * normal : Vec{0, 0, 1};
          plate.radius = between(0.3, 0.5) * cell;
          plate.halfThickness = between(1.0, 4.5);
          struts.push_back(plate);
        }
      }
  for (Strut& s : struts) {
    const double reach = s.plate ? s.radius + s.halfThickness + 1 : s.radius + 1;
    const double lo[3] = {std::min(s.a.x, s.plate ? s.a.x : s.b.x), std::min(s.a.y, s.plate ? s.a.y : s.b.y),
                          std::min(s.a.z, s.plate ? s.a.z : s.b.z)};
    const double hi[3] = {std::max(s.a.x, s.plate ? s.a.x : s.b.x), std::max(s.a.y, s.plate ? s.a.y : s.b.y),
                          std::max(s.a.z, s.plate ? s.a.z : s.b.z)};
    for (int d = 0; d < 3; ++d) {
      s.lo[d] = std::max(0L, static_cast<long>(std::floor(lo[d] - reach)));
      s.hi[d] = std::min(static_cast<long>(n) - 1, static_cast<long>(std::ceil(hi[d] + reach)));
    }
  }

  std::uint16_t* g = p.grey->GetBufferPointer();
  unsigned char* m = p.labels->GetBufferPointer();
  const std::size_t plane = static_cast<std::size_t>(n) * n;
  // Each worker takes whole planes, so the planes' coverage needs no locks.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::vector<float>> coverage(workers, std::vector<float>(plane));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      std::vector<float>& cover = coverage[w];
      for (unsigned z = w; z < n; z += workers) {
        std::fill(cover.begin(), cover.end(), 0.0f);
        for (const Strut& s : struts) {
          if (static_cast<long>(z) < s.lo[2] || static_cast<long>(z) > s.hi[2])
            continue;
          for (long y = s.lo[1]; y <= s.hi[1]; ++y)
            for (long x = s.lo[0]; x <= s.hi[0]; ++x) {
              const float c = static_cast<float>(detail::Coverage(s.Distance({double(x), double(y), double(z)})));
              float& at = cover[static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)];
              at = std::max(at, c);
            }
        }
        for (unsigned y = 0; y < n; ++y)
          for (unsigned x = 0; x < n; ++x) {
            const double r = std::hypot(x - cx, y - cy);
            const double cortex = detail::Coverage(std::max(inner - r, r - outer));
            const double cavity = detail::Coverage(r - inner);
            const double bone = cover[static_cast<std::size_t>(y) * n + x];
            // Soft tissue outside, marrow in the cavity, then the trabeculae and the cortex over them.
            double value = 800 + 200 * cavity;
            value += (2600 - value) * bone * cavity;
            value += (3000 - value) * cortex;
            std::uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u);
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            const double noise = static_cast<double>(h % 151) + static_cast<double>((h >> 12) % 151) - 150.0;
            const std::size_t o = z * plane + static_cast<std::size_t>(y) * n + x;
            g[o] = static_cast<std::uint16_t>(std::lround(value + noise));
            m[o] = cortex >= 0.5 ? 1 : bone * cavity >= 0.5 ? 2 : 0;
          }
      }
    });
  for (auto& t : threads)
    t.join();
  return p;
}

// The point halfway between the first and the last voxel (axes not turned).
inline reg::Point MiddleOf(const Float* image)
{
  reg::Point middle;
  const auto size = image->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d)
    middle[d] = image->GetOrigin()[d] + (size[d] - 1) / 2.0 * image->GetSpacing()[d];
  return middle;
}

// The motion the moving copy is resampled through: the copy's voxel at p
// takes the volume's value at motion(p).
inline reg::Transform::Pointer TrueMotion(const Float* fixed)
{
  auto motion = reg::Transform::New();
  motion->SetCenter(MiddleOf(fixed));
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
// volume's eight corners (axes not turned).
inline double CornerError(const Float* fixed, const itk::Transform<double, 3, 3>* found,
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

}  // namespace endtoend
