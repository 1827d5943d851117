#pragma once
// A synthetic head scan in two contrasts for the rigid registration's tests
// and benchmark: nested tissue classes (scalp, skull, fluid, folded grey
// matter, white matter, ventricles, deep nuclei) with wavy borders and soft
// edges under a millimetre wide, a smooth texture of opposite sign in either
// contrast, a slow intensity bias of the scanner's own (in world space, not
// the head's), and noise, the values of a magnitude image. Each voxel holds
// the mean of the head over its box (partial volume: a 5 mm slice mixes the
// tissues across its thickness), sampled on any grid (spacing, direction,
// origin) after any rigid motion of the head, so that a moved copy is made
// exactly and the motion is the registration's truth.

#include <itkImage.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fixtures {

using Vec3 = std::array<double, 3>;

class HeadPhantom {
public:
  // The head's semi-axes in mm; its middle lies at `kCentre` in world space when unmoved.
  static constexpr Vec3 kAxes{{68, 86, 66}};
  static constexpr Vec3 kCentre{{3, -4, 2}};

  // Value of contrast 0 (bright white matter) or 1 (bright fluid) at the world point p of the unmoved head.
  double operator()(int contrast, const Vec3& p) const
  {
    const Levels& l = kLevels[contrast];
    const double x = p[0] - kCentre[0], y = p[1] - kCentre[1], z = p[2] - kCentre[2];
    const double u = x / kAxes[0], v = y / kAxes[1], w = z / kAxes[2];
    const double r = std::sqrt(u * u + v * v + w * w);
    const double around = std::atan2(v, u), up = r > 0 ? w / r : 0.0;
    // The waves about the vertical axis fade towards its poles, where `around` has no meaning.
    const double ring = 1.0 - up * up;
    const double outline = 1.0 + ring * (0.03 * std::sin(3 * around + 0.4) + 0.02 * up * std::cos(2 * around));
    double value = l.background;
    value = Mix(value, l.scalp, Inside(r, outline));
    value = Mix(value, l.skull, Inside(r, 0.93 * outline));
    value = Mix(value, l.fluid, Inside(r, 0.87 * outline));
    // Folded cortex, and the fluid of its sulci.
    const double pial = 0.84 + ring * (0.015 * std::sin(9 * around + 2 * up) + 0.01 * std::cos(6 * up + around));
    value = Mix(value, l.grey, Inside(r, pial));
    const double white = 0.69 + ring * (0.05 * std::sin(7 * around + 2.0) * std::cos(3 * std::asin(up)) +
                                        0.035 * std::cos(5 * around - 4 * up) + 0.02 * std::sin(11 * around + 3 * up));
    value = Mix(value, l.white, Inside(r, white));
    const struct {
      Vec3 at, axes;
      double turn;
      bool fluid;
    } parts[] = {{{{-9, 2, 12}}, {{5, 22, 8}}, 0.2, true},    {{{10, 4, 11}}, {{4.5, 20, 8}}, -0.25, true},
                 {{{1, -10, 2}}, {{2.5, 9, 5}}, 0.05, true},  {{{-22, 4, 0}}, {{8, 13, 9}}, 0.3, false},
                 {{{23, 7, -1}}, {{7, 12, 9}}, -0.35, false}, {{{-9, -13, 4}}, {{8, 9, 7}}, 0.1, false},
                 {{{11, -12, 5}}, {{7.5, 9, 6.5}}, -0.15, false}};
    for (const auto& part : parts) {
      const double dx = x - part.at[0], dy = y - part.at[1], dz = z - part.at[2];
      const double c = std::cos(part.turn), s = std::sin(part.turn);
      const double a = (c * dx + s * dy) / part.axes[0], b = (-s * dx + c * dy) / part.axes[1];
      const double e = dz / part.axes[2];
      const double extent = std::min({part.axes[0], part.axes[1], part.axes[2]});
      value = Mix(value, part.fluid ? l.fluid : l.nuclei, Edge((std::sqrt(a * a + b * b + e * e) - 1.0) * extent));
    }
    const double texture =
        25 * std::sin(0.11 * x + 0.07 * y - 0.05 * z) * std::cos(0.05 * x - 0.13 * y + 0.09 * z + 0.5) +
        15 * std::sin(0.23 * x - 0.17 * y + 0.12 * z + 1.3) +
        10 * std::cos(0.31 * y + 0.19 * x - 0.21 * z);
    return value + l.texture * texture * Inside(r, 0.87 * outline);
  }

private:
  struct Levels {
    double background, scalp, skull, fluid, grey, white, nuclei, texture;
  };
  static constexpr std::array<Levels, 2> kLevels{{{0, 620, 80, 160, 430, 680, 500, 1.0},
                                                  {0, 420, 60, 940, 640, 450, 520, -0.8}}};

  static double Mix(double outside, double inside, double share) { return outside + (inside - outside) * share; }
  // Share inside a border at `distance` mm from it (negative inside), the edge about 0.6 mm wide.
  static double Edge(double distance) { return 1.0 / (1.0 + std::exp(distance / 0.15)); }
  // Share inside the normalised radius `border`, the radius measured in mm along the head's mean semi-axis.
  static double Inside(double r, double border) { return Edge((r - border) * 73.0); }
};

// The rigid motion of the head between the scans: p -> R (p - centre) + centre + shift,
// R a turn by `degrees` about `axis`.
struct HeadMotion {
  Vec3 axis{{0, 0, 1}};
  double degrees = 0;
  Vec3 shift{{0, 0, 0}};
  Vec3 centre = HeadPhantom::kCentre;

  // The turn's matrix, row by row.
  std::array<Vec3, 3> Matrix() const
  {
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double a = axis[0] / n, b = axis[1] / n, c = axis[2] / n;
    const double t = degrees * M_PI / 180.0, co = std::cos(t), si = std::sin(t), k = 1 - co;
    return {{{{co + a * a * k, a * b * k - c * si, a * c * k + b * si}},
             {{a * b * k + c * si, co + b * b * k, b * c * k - a * si}},
             {{a * c * k - b * si, b * c * k + a * si, co + c * c * k}}}};
  }
  Vec3 Forward(const Vec3& p) const
  {
    const auto m = Matrix();
    Vec3 q;
    for (int r = 0; r < 3; ++r)
      q[r] = centre[r] + shift[r] + m[r][0] * (p[0] - centre[0]) + m[r][1] * (p[1] - centre[1]) +
             m[r][2] * (p[2] - centre[2]);
    return q;
  }
  Vec3 Backward(const Vec3& q) const
  {
    const auto m = Matrix();
    Vec3 p;
    for (int c = 0; c < 3; ++c)
      p[c] = centre[c] + m[0][c] * (q[0] - centre[0] - shift[0]) + m[1][c] * (q[1] - centre[1] - shift[1]) +
             m[2][c] * (q[2] - centre[2] - shift[2]);
    return p;
  }
};

// A scan's grid: voxel i lies at origin + D (spacing * i), the columns of D the voxel axes.
struct ScanGrid {
  std::array<unsigned, 3> size{{1, 1, 1}};
  Vec3 spacing{{1, 1, 1}};
  std::array<Vec3, 3> direction{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}};
  Vec3 origin{{0, 0, 0}};

  Vec3 At(double i, double j, double k) const
  {
    const double s[3] = {i * spacing[0], j * spacing[1], k * spacing[2]};
    Vec3 p;
    for (int r = 0; r < 3; ++r)
      p[r] = origin[r] + direction[r][0] * s[0] + direction[r][1] * s[1] + direction[r][2] * s[2];
    return p;
  }

  // A grid of `size` voxels of `spacing` whose axes are the world's turned by
  // `tilt` degrees about x and then `spin` about z, its middle at `middle`.
  static ScanGrid Oblique(const std::array<unsigned, 3>& size, const Vec3& spacing, double tilt, double spin,
                          const Vec3& middle)
  {
    ScanGrid grid;
    grid.size = size;
    grid.spacing = spacing;
    const double a = tilt * M_PI / 180, b = spin * M_PI / 180;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // Rz(spin) Rx(tilt).
    grid.direction = {{{{cb, -sb * ca, sb * sa}}, {{sb, cb * ca, -cb * sa}}, {{0, sa, ca}}}};
    grid.origin = {{0, 0, 0}};
    const Vec3 half = grid.At((size[0] - 1) / 2.0, (size[1] - 1) / 2.0, (size[2] - 1) / 2.0);
    for (int d = 0; d < 3; ++d)
      grid.origin[d] = middle[d] - half[d];
    return grid;
  }
};

// Hashed noise of one voxel: about `sd` standard deviation (a sum of four
// uniform draws), independent between voxels and seeds, the same on every call.
inline double ScanNoise(std::uint64_t seed, unsigned i, unsigned j, unsigned k, double sd)
{
  std::uint64_t h = (seed << 48) ^ (static_cast<std::uint64_t>(k) << 32) ^ (static_cast<std::uint64_t>(j) << 16) ^ i;
  double sum = 0;
  for (int n = 0; n < 4; ++n) {
    h += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = h;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    sum += static_cast<double>(z >> 11) / 9007199254740992.0 - 0.5;
  }
  // Four uniforms on [-0.5, 0.5) have variance 4 / 12.
  return sd * sum * std::sqrt(3.0);
}

// The scan of contrast `contrast` of the head moved by `motion` on `grid`:
// each voxel the mean of the head over `sub` points along each voxel axis
// spread evenly over its box, times the scanner's bias, plus noise of
// `noise` standard deviation from `seed`, as a magnitude.
inline itk::Image<float, 3>::Pointer HeadScan(int contrast, const ScanGrid& grid, const HeadMotion& motion,
                                             const std::array<unsigned, 3>& sub, double noise, std::uint64_t seed)
{
  using Image = itk::Image<float, 3>;
  auto image = Image::New();
  Image::RegionType region;
  region.SetSize({{grid.size[0], grid.size[1], grid.size[2]}});
  image->SetRegions(region);
  image->SetSpacing(grid.spacing.data());
  Image::DirectionType direction;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      direction[r][c] = grid.direction[r][c];
  image->SetDirection(direction);
  image->SetOrigin(grid.origin.data());
  image->Allocate();
  static const HeadPhantom head;
  float* buffer = image->GetBufferPointer();
  const auto slice = [&](itk::SizeValueType k) {
    for (unsigned j = 0; j < grid.size[1]; ++j)
      for (unsigned i = 0; i < grid.size[0]; ++i) {
        double sum = 0;
        for (unsigned c = 0; c < sub[2]; ++c)
          for (unsigned b = 0; b < sub[1]; ++b)
            for (unsigned a = 0; a < sub[0]; ++a) {
              const Vec3 q = grid.At(i + (a + 0.5) / sub[0] - 0.5, j + (b + 0.5) / sub[1] - 0.5,
                                     static_cast<double>(k) + (c + 0.5) / sub[2] - 0.5);
              sum += head(contrast, motion.Backward(q));
            }
        const Vec3 q = grid.At(i, j, static_cast<double>(k));
        // The receive coil's slow bias, different in either scan.
        const double bias = contrast == 0 ? 1.0 + 0.0006 * q[0] - 0.0004 * q[2] : 1.0 - 0.0005 * q[1] + 0.0003 * q[0];
        const double value = bias * sum / (sub[0] * sub[1] * sub[2]) +
                             ScanNoise(seed, i, j, static_cast<unsigned>(k), noise);
        buffer[(k * grid.size[1] + j) * grid.size[0] + i] = static_cast<float>(std::fabs(value));
      }
  };
  itk::MultiThreaderBase::New()->ParallelizeArray(0, grid.size[2], slice, nullptr);
  return image;
}

// Two scans of one head between the contrasts, on one oblique grid (turned
// by 12 or 15 degrees about x and a few about z): the main one of the head
// unmoved, the second of the head turned by 6 degrees about an oblique axis
// and shifted by 9 mm, each with noise of its own (20 units). Thin: 96 x 112
// x 80 voxels of 2 x 2 x 2 mm; thick: ten slices of 5 mm of 96 x 112 voxels
// of 2 x 2 mm across the ventricles, each the mean over its thickness.
struct MovedHeadScans {
  ScanGrid grid;
  HeadMotion motion;
  itk::Image<float, 3>::Pointer fixed, moving;

  explicit MovedHeadScans(bool thickSlices)
  {
    grid = thickSlices ? ScanGrid::Oblique({{96, 112, 10}}, {{2, 2, 5}}, 15, -4, {{2, -6, 14}})
                       : ScanGrid::Oblique({{96, 112, 80}}, {{2, 2, 2}}, 12, 5, {{0, -2, 6}});
    const std::array<unsigned, 3> sub{{2, 2, thickSlices ? 5u : 2u}};
    motion.axis = {{0.36, -0.48, 0.8}};
    motion.degrees = 6;
    const double norm = std::sqrt(0.55 * 0.55 + 0.62 * 0.62 + 0.56 * 0.56);
    motion.shift = {{9 * 0.55 / norm, -9 * 0.62 / norm, 9 * 0.56 / norm}};
    fixed = HeadScan(0, grid, HeadMotion(), sub, 20, 1);
    moving = HeadScan(1, grid, motion, sub, 20, 2);
  }

  // The grid's eight corners, then its middle.
  std::vector<Vec3> CornersAndMiddle() const
  {
    std::vector<Vec3> points;
    for (int corner = 0; corner < 8; ++corner)
      points.push_back(grid.At(corner & 1 ? grid.size[0] - 1.0 : 0.0, corner & 2 ? grid.size[1] - 1.0 : 0.0,
                               corner & 4 ? grid.size[2] - 1.0 : 0.0));
    points.push_back(grid.At((grid.size[0] - 1) / 2.0, (grid.size[1] - 1) / 2.0, (grid.size[2] - 1) / 2.0));
    return points;
  }
};

}  // namespace fixtures
