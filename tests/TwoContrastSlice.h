#pragma once
// One synthetic head slice seen with two contrasts, for the rigid
// mutual-information tests and benchmark. Tissue classes (background, scalp,
// fluid, grey matter, white matter, fluid-filled cavities, deep nuclei) lie in
// nested soft-edged regions with wavy borders, so that the slice has no
// symmetry a turn of a few degrees could match. Each contrast gives each class
// its own value, in a different order (the second contrast is no monotonic
// function of the first), and adds a smooth texture with opposite signs.
// Defined at any real position, so a moved copy is sampled exactly; Noise
// adds scanner noise to a pixel of either.

#include <algorithm>
#include <array>
#include <cmath>

namespace fixtures {

class TwoContrastSlice {
public:
  static constexpr unsigned kWidth = 221, kHeight = 257;
  static constexpr double kHeadScale = 0.65;

  // Inside the head and a margin of a tenth of its size around it: every
  // point of it stays inside the slice under shifts up to 25 pixels and turns
  // up to 10 degrees, so a measure over these points never loses some of
  // them at the slice's border (a loss that depends on the motion, and so
  // pulls a measure's optimum off the truth).
  static bool HeadMask(double x, double y)
  {
    return std::hypot((x - 110) / (95 * kHeadScale), (y - 128) / (115 * kHeadScale)) <= 1.1;
  }

  // Value of contrast 0 or 1 at (x, y), in pixels.
  double operator()(int contrast, double x, double y) const
  {
    const Levels& l = kLevels[contrast];
    // The head at 0.65 of the slice's size, so that a moved copy stays
    // inside the slice (see HeadMask).
    const double cx = 110, cy = 128;
    x = cx + (x - cx) / kHeadScale, y = cy + (y - cy) / kHeadScale;
    const double dx = x - cx, dy = y - cy;
    const double angle = std::atan2(dy / 115.0, dx / 95.0);
    // Elliptic radius: 1 on the head's outline.
    const double r = std::hypot(dx / 95.0, dy / 115.0);
    const double outline = 1.0 + 0.03 * std::sin(3 * angle + 0.4);
    double v = l.background;
    v = Mix(v, l.scalp, Inside(r, outline, 95));
    v = Mix(v, l.fluid, Inside(r, 0.9 * outline, 95));
    // Folded grey matter.
    v = Mix(v, l.grey, Inside(r, 0.84 + 0.02 * std::sin(9 * angle) + 0.015 * std::sin(14 * angle + 1.0), 95));
    v = Mix(v, l.white, Inside(r, 0.66 + 0.04 * std::sin(7 * angle + 2.0) + 0.03 * std::cos(5 * angle), 95));
    const struct {
      double x, y, a, b, turn;
      bool fluid;
    } spots[] = {{95, 112, 9, 26, 0.25, true},  {128, 110, 8, 22, -0.3, true}, {112, 168, 6, 6, 0, true},
                 {82, 150, 12, 8, 0.8, false},  {142, 146, 10, 7, -0.6, false}, {110, 72, 14, 5, 0.1, false}};
    for (const auto& s : spots) {
      const double u = ((x - s.x) * std::cos(s.turn) + (y - s.y) * std::sin(s.turn)) / s.a;
      const double w = (-(x - s.x) * std::sin(s.turn) + (y - s.y) * std::cos(s.turn)) / s.b;
      v = Mix(v, s.fluid ? l.fluid : l.nuclei, Inside(std::hypot(u, w), 1.0, std::min(s.a, s.b)));
    }
    const double texture = 30 * std::sin(0.11 * x + 0.07 * y) * std::cos(0.05 * x - 0.13 * y + 0.5) +
                           18 * std::sin(0.23 * x - 0.17 * y + 1.3) + 12 * std::cos(0.31 * y + 0.19 * x) +
                           // Fine folds a few pixels across, as in cortex.
                           40 * std::sin(0.61 * x + 0.37 * y) * std::cos(0.43 * x - 0.71 * y + 0.8);
    return v + l.texture * texture * Inside(r, outline, 95);
  }

  // Value of contrast 0 or 1 of the head seen as a volume at (x, y, z), in
  // pixels: an ellipsoid `height` pixels high about z = 0 whose section at z
  // is the slice made smaller about its middle.
  double InVolume(int contrast, double x, double y, double z, double height) const
  {
    const double w = 2 * z / height, scale = std::sqrt(std::max(0.05, 1.0 - w * w));
    return (*this)(contrast, 110 + (x - 110) / scale, 128 + (y - 128) / scale);
  }

  // Scanner noise of pixel (x, y) of an image of the given contrast: about
  // 45 units standard deviation, independent between pixels and contrasts,
  // the same on every call.
  static double Noise(int contrast, unsigned x, unsigned y)
  {
    unsigned long long h = (static_cast<unsigned long long>(contrast + 1) << 40) ^
                           (static_cast<unsigned long long>(y) << 20) ^ x;
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      h ^= h >> 33;
      h *= 0xff51afd7ed558ccdULL;
      h ^= h >> 33;
      h *= 0xc4ceb9fe1a85ec53ULL;
      h ^= h >> 33;
      sum += static_cast<double>(h >> 11) / 9007199254740992.0 - 0.5;
    }
    return 90.0 * sum;
  }

private:
  struct Levels {
    double background, scalp, fluid, grey, white, nuclei, texture;
  };
  // Rank of the classes, contrast 0: fluid < grey < nuclei < scalp < white;
  // contrast 1: scalp < white < nuclei < grey < fluid.
  static constexpr std::array<Levels, 2> kLevels{{{10, 700, 120, 450, 800, 560, 1.0},
                                                  {30, 380, 900, 780, 560, 690, -0.8}}};

  static double Mix(double outside, double inside, double share) { return outside + (inside - outside) * share; }
  // Share of a region whose border lies at `border` of the normalised radius
  // r, with a soft edge about 1.5 pixels wide for a region `scale` pixels across
  // before the head's scaling.
  static double Inside(double r, double border, double scale)
  {
    return 1.0 / (1.0 + std::exp((r - border) * scale * kHeadScale / 0.75));
  }
};

// The rigid mapping from the fixed slice to its moved copy: a turn by
// `degrees` about `centre`, then the shift (dx, dy).
struct SliceMotion {
  double dx = 0, dy = 0, degrees = 0;
  std::array<double, 2> centre{{110, 128}};

  std::array<double, 2> Forward(double x, double y) const
  {
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double u = x - centre[0], v = y - centre[1];
    return {{centre[0] + c * u - s * v + dx, centre[1] + s * u + c * v + dy}};
  }
  std::array<double, 2> Backward(double x, double y) const
  {
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double u = x - centre[0] - dx, v = y - centre[1] - dy;
    return {{centre[0] + c * u + s * v, centre[1] - s * u + c * v}};
  }
};

}  // namespace fixtures
