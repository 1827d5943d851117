#pragma once
// The volume the end-to-end benchmarks take through a user's steps, and the
// known motion of the copy they register against it; shared by the benchmark
// of the program's routines and by the one that runs the same steps through
// the real main window.
#include "SecondImageRegistration.h"

#include <itkImage.h>
#include <itkVersor.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <thread>
#include <vector>

namespace endtoend {

using Short = itk::Image<short, 3>;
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

// The phantom: around the centre three nested spherical shells (labels 1 to
// 3), 16 rods along z through the middle shell's inside (labels 4 to 19), and
// three plates across x between the outer two shells (labels 20 to 22), on a
// background of 200, with a hashed noise of +-60 on the grey values.
struct Phantom {
  Short::Pointer grey;
  Mask::Pointer labels;
};

inline Phantom MakePhantom(unsigned n)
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

}  // namespace endtoend
