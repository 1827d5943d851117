#include "PhantomRegion.h"

#include "FaceConnectedGrowth.h"

#include <itkExtractImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <vector>

namespace {

using Grey = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;

// One bit per voxel of the stretch of a buffer from `first` to `last`
// (linear offsets), so that a small box in a large volume costs only its own
// slices, not an image of the volume's size.
class VisitMarks {
public:
  VisitMarks(std::size_t first, std::size_t last) : first_(first), words_((last - first) / 64 + 1, 0) {}
  bool Marked(std::size_t offset) const
  {
    const std::size_t i = offset - first_;
    return (words_[i / 64] & (std::uint64_t{1} << (i % 64))) != 0;
  }
  void Mark(std::size_t offset)
  {
    const std::size_t i = offset - first_;
    words_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  template <typename Visit>
  void ForEach(Visit visit) const
  {
    for (std::size_t w = 0; w < words_.size(); ++w)
      for (std::uint64_t word = words_[w]; word != 0; word &= word - 1)
        visit(first_ + w * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
  }

private:
  std::size_t first_;
  std::vector<std::uint64_t> words_;
};

bool SameGrid(const Grey* grey, const Mask* mask)
{
  return mask->GetBufferedRegion() == grey->GetBufferedRegion() &&
         mask->GetLargestPossibleRegion() == grey->GetLargestPossibleRegion() &&
         mask->GetSpacing() == grey->GetSpacing() && mask->GetOrigin() == grey->GetOrigin() &&
         mask->GetDirection() == grey->GetDirection();
}

}  // namespace

bool AddPhantomRegion(const itk::Index<3>& seed, const itk::Image<float, 3>* grey, itk::Image<unsigned char, 3>* mask,
                      const PhantomRegionSettings& settings, const std::function<bool()>& keepGoing)
{
  std::cout << "AddPhantomRegion" << std::endl;
  const Grey::RegionType whole = grey->GetLargestPossibleRegion();
  if (!whole.IsInside(seed) || !grey->GetBufferedRegion().IsInside(seed))
    return false;
  // The box holds the seed and u voxels on each side of it, cut back to the
  // volume, so the seed is always inside it.
  const long u = std::max(0L, settings.boxSize / 2);
  Grey::RegionType box;
  for (unsigned d = 0; d < 3; ++d) {
    const long lo = std::max<long>(whole.GetIndex()[d], seed[d] - u);
    const long hi = std::min<long>(whole.GetIndex()[d] + static_cast<long>(whole.GetSize()[d]) - 1, seed[d] + u);
    box.SetIndex(d, lo);
    box.SetSize(d, static_cast<itk::SizeValueType>(hi - lo + 1));
  }
  box.Crop(grey->GetBufferedRegion());
  std::cout << seed[0] << " " << seed[1] << " " << seed[2] << std::endl;
  // Without smoothing the region grows in the volume itself; only a smoothed
  // box needs an image of its own.
  Grey::ConstPointer source = grey;
  if (settings.sigma != 0.0f) {
    auto extract = itk::ExtractImageFilter<Grey, Grey>::New();
    extract->SetInput(grey);
    extract->SetExtractionRegion(box);
    extract->SetDirectionCollapseToSubmatrix();
    auto smooth = itk::SmoothingRecursiveGaussianImageFilter<Grey, Grey>::New();
    smooth->SetInput(extract->GetOutput());
    smooth->SetSigma(settings.sigma);
    smooth->Update();
    Grey::Pointer smoothed = smooth->GetOutput();
    smoothed->DisconnectPipeline();
    source = smoothed;
  }
  const float v = source->GetPixel(seed);
  const float lower = v - settings.tolerance, upper = v + settings.tolerance;
  const unsigned char label = static_cast<unsigned char>(std::max(0, std::min(255, settings.label)));

  // Face-connected growth through the voxels of the box whose values lie in
  // [lower, upper]; the marks record the voxels taken.
  const Grey::RegionType buffered = source->GetBufferedRegion();
  std::array<long, 3> size{}, lo{}, hi{};
  for (unsigned d = 0; d < 3; ++d) {
    size[d] = static_cast<long>(buffered.GetSize(d));
    lo[d] = static_cast<long>(box.GetIndex(d) - buffered.GetIndex(d));
    hi[d] = lo[d] + static_cast<long>(box.GetSize(d)) - 1;
  }
  Grey::IndexType boxEnd = box.GetUpperIndex();
  VisitMarks marks(static_cast<std::size_t>(source->ComputeOffset(box.GetIndex())),
                   static_cast<std::size_t>(source->ComputeOffset(boxEnd)));
  const float* values = source->GetBufferPointer();
  // The marks alone record the region while it grows, so that a growth
  // given up leaves the mask untouched; the mask is written at the end.
  std::size_t taken = 0, asked = 0;
  bool givenUp = false;
  constexpr std::size_t kAskEvery = std::size_t{1} << 22;
  GrowFaceConnected<3>(
      size, lo, hi, static_cast<std::size_t>(source->ComputeOffset(seed)),
      [&](std::size_t o) {
        // The mark first: most voxels offered again are taken already, and
        // the marks are denser in memory than the values.
        if (marks.Marked(o))
          return false;
        const float value = values[o];
        if (!(lower <= value && value <= upper))
          return false;
        marks.Mark(o);
        ++taken;
        return true;
      },
      [&] {
        if (!keepGoing || taken < asked + kAskEvery)
          return false;
        asked = taken;
        givenUp = !keepGoing();
        return givenUp;
      });
  if (givenUp)
    return false;
  if (source.GetPointer() == grey && SameGrid(grey, mask)) {
    unsigned char* direct = mask->GetBufferPointer();
    marks.ForEach([&](std::size_t o) { direct[o] = label; });
    mask->Modified();
    return true;
  }
  marks.ForEach([&](std::size_t o) {
    Grey::PointType point;
    source->TransformIndexToPhysicalPoint(source->ComputeIndex(static_cast<Grey::OffsetValueType>(o)), point);
    Mask::IndexType target;
    if (mask->TransformPhysicalPointToIndex(point, target))
      mask->SetPixel(target, label);
  });
  return true;
}

std::string NextDefinePhantomLabel(const std::string& label)
{
  if (label == "Select seed")
    return "Cancel";
  if (label == "Cancel")
    return "Select seed";
  return label;
}
