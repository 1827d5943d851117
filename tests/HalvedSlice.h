#pragma once
// A head slice cut in two along the column x = kCut, each half moved by its
// own rigid motion into a section of its own, the rest of which is empty:
// the joint similarity registration must bring both motions back from the
// whole slice as reference. Every value comes from the slice at a real
// position, so the halves of a moved copy fit together exactly.

#include "TwoContrastSlice.h"

#include <itkImage.h>

namespace fixtures {

class HalvedSlice {
public:
  using Image = itk::Image<float, 2>;
  using Mask = itk::Image<unsigned char, 2>;
  static constexpr unsigned kWidth = TwoContrastSlice::kWidth, kHeight = TwoContrastSlice::kHeight;
  // Through the head's middle, about which the motions turn.
  static constexpr double kCut = 110;

  struct Options {
    // Scanner noise on the reference.
    bool noise = false;
    // The reference mask holds the head (TwoContrastSlice::HeadMask) instead
    // of the whole slice.
    bool headMask = false;
    // Each pixel is the mean of 4 x 4 points across it, so that the cut's
    // step is anti-aliased as a scanned section's edge is; otherwise the
    // pixel's centre alone.
    bool averaged = false;
  };

  HalvedSlice(const SliceMotion& left, const SliceMotion& right, const Options& options)
  {
    reference = Blank<Image>(), moving1 = Blank<Image>(), moving2 = Blank<Image>();
    referenceMask = Blank<Mask>(), movingMask = Blank<Mask>();
    const int points = options.averaged ? 4 : 1;
    for (unsigned y = 0; y < kHeight; ++y)
      for (unsigned x = 0; x < kWidth; ++x) {
        double r = 0, v1 = 0, v2 = 0;
        for (int j = 0; j < points; ++j)
          for (int i = 0; i < points; ++i) {
            const double px = x + (i + 0.5) / points - 0.5, py = y + (j + 0.5) / points - 0.5;
            r += slice(0, px, py);
            auto q = left.Backward(px, py);
            v1 += q[0] < kCut ? slice(0, q[0], q[1]) : 0;
            q = right.Backward(px, py);
            v2 += q[0] >= kCut ? slice(0, q[0], q[1]) : 0;
          }
        const Image::IndexType at = {{long(x), long(y)}};
        const double n = points * points;
        reference->SetPixel(at, static_cast<float>(r / n + (options.noise ? TwoContrastSlice::Noise(0, x, y) : 0)));
        moving1->SetPixel(at, static_cast<float>(v1 / n));
        moving2->SetPixel(at, static_cast<float>(v2 / n));
        referenceMask->SetPixel(at, options.headMask ? TwoContrastSlice::HeadMask(x, y) : 1);
        movingMask->SetPixel(at, 1);
      }
  }

  Image::Pointer reference, moving1, moving2;
  Mask::Pointer referenceMask, movingMask;

private:
  template <class I>
  static typename I::Pointer Blank()
  {
    auto image = I::New();
    image->SetRegions(typename I::SizeType{{kWidth, kHeight}});
    image->Allocate();
    image->FillBuffer(0);
    return image;
  }

  TwoContrastSlice slice;
};

}  // namespace fixtures
