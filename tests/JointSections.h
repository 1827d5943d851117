#pragma once
// Three sections for the joint similarity registration: a reference that
// holds two band-limited textures added together, and two moving sections
// that each hold one of the textures turned and shifted by its own known
// motion about the reference's middle pixel. Every value is computed from the
// textures at a real position, so a moved copy is exact. The reference mask
// keeps a margin free, so that no sample sees the sections' border, where
// smoothing and the moved content differ between the sections.

#include "TwoContrastSlice.h"

#include <itkImage.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace fixtures {

class JointSections {
public:
  using Image = itk::Image<float, 2>;
  using Mask = itk::Image<unsigned char, 2>;
  static constexpr unsigned kSize = 96;
  static constexpr unsigned kMargin = 12;
  // The middle pixel (48, 48), about which both motions turn.
  static constexpr double kCentre = kSize / 2;

  JointSections() : first(11), second(23) {}

  static SliceMotion Motion(double degrees, double dx, double dy)
  {
    SliceMotion motion;
    motion.degrees = degrees, motion.dx = dx, motion.dy = dy;
    motion.centre = {{kCentre, kCentre}};
    return motion;
  }

  Image::Pointer Reference() const
  {
    return Sampled([this](double x, double y) { return first(x, y) + second(x, y); });
  }
  // The first or second texture as the moving section of a motion that maps
  // reference points into it: moving(Forward(x)) = texture(x).
  Image::Pointer Moving(bool firstTexture, const SliceMotion& motion) const
  {
    const Texture& t = firstTexture ? first : second;
    return Sampled([&](double x, double y) {
      const auto q = motion.Backward(x, y);
      return t(q[0], q[1]);
    });
  }
  static Mask::Pointer ReferenceMask() { return MaskOf(kMargin); }
  static Mask::Pointer WholeMask() { return MaskOf(0); }

private:
  // Eight plane waves of wavelengths 14 to 44 pixels on a level of 100.
  class Texture {
  public:
    explicit Texture(unsigned seed)
    {
      std::mt19937 random(seed);
      std::uniform_real_distribution<double> unit(0, 1);
      for (int k = 0; k < 8; ++k) {
        const double wavelength = 14 + 30 * unit(random), direction = 2 * M_PI * unit(random);
        const double phase = 2 * M_PI * unit(random), amplitude = 10 + 20 * unit(random);
        waves.push_back({{2 * M_PI / wavelength * std::cos(direction), 2 * M_PI / wavelength * std::sin(direction),
                          phase, amplitude}});
      }
    }
    double operator()(double x, double y) const
    {
      double v = 100;
      for (const auto& w : waves)
        v += w[3] * std::sin(w[0] * x + w[1] * y + w[2]);
      return v;
    }

  private:
    std::vector<std::array<double, 4>> waves;
  };

  static Image::Pointer Sampled(const std::function<double(double, double)>& at)
  {
    auto image = Image::New();
    image->SetRegions(Image::SizeType{{kSize, kSize}});
    image->Allocate();
    for (unsigned y = 0; y < kSize; ++y)
      for (unsigned x = 0; x < kSize; ++x)
        image->SetPixel({{long(x), long(y)}}, static_cast<float>(at(x, y)));
    return image;
  }
  static Mask::Pointer MaskOf(unsigned margin)
  {
    auto mask = Mask::New();
    mask->SetRegions(Mask::SizeType{{kSize, kSize}});
    mask->Allocate();
    for (unsigned y = 0; y < kSize; ++y)
      for (unsigned x = 0; x < kSize; ++x)
        mask->SetPixel({{long(x), long(y)}}, x >= margin && y >= margin && x + margin < kSize && y + margin < kSize);
    return mask;
  }

  Texture first, second;
};

}  // namespace fixtures
