#include "PhantomRegion.h"

#include "FaceConnectedGrowth.h"
#include "VisitMarks.h"

#include <itkExtractImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

namespace {

using Grey = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;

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
  const std::uintptr_t sliceBytes = sizeof(float) * static_cast<std::uintptr_t>(size[0] * size[1]);
  // The marks alone record the region while it grows, so that a growth
  // given up leaves the mask untouched; the mask is written at the end.
  std::size_t taken = 0, asked = 0;
  bool givenUp = false;
  constexpr std::size_t kAskEvery = std::size_t{1} << 22;
  GrowFaceConnected<3>(
      size, lo, hi, static_cast<std::size_t>(source->ComputeOffset(seed)),
      [&](std::size_t o) {
        // No voxel marked is offered again: the rows beside a run are
        // offered only where the marks leave them free.
        const float value = values[o];
        if (!(lower <= value && value <= upper))
          return false;
        // The rows beside this one along z, a slice away in memory, are
        // looked at soon; asking for them once per cache line now saves
        // waiting for them then. Addresses past the buffer's ends are only
        // hints, hence integers rather than pointers.
        if (o % 16 == 0) {
          const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(values + o);
          __builtin_prefetch(reinterpret_cast<const void*>(at + sliceBytes));
          __builtin_prefetch(reinterpret_cast<const void*>(at - sliceBytes));
        }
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
      },
      [&](std::size_t from, std::size_t last) { return marks.FirstUnmarked(from, last); });
  if (givenUp)
    return false;
  if (source.GetPointer() == grey && SameGrid(grey, mask)) {
    unsigned char* direct = mask->GetBufferPointer();
    marks.ForEachStretch([&](std::size_t o, unsigned count) { std::fill_n(direct + o, count, label); });
    mask->Modified();
    return true;
  }
  marks.ForEachStretch([&](std::size_t first, unsigned count) {
    for (std::size_t o = first; o < first + count; ++o) {
      Grey::PointType point;
      source->TransformIndexToPhysicalPoint(source->ComputeIndex(static_cast<Grey::OffsetValueType>(o)), point);
      Mask::IndexType target;
      if (mask->TransformPhysicalPointToIndex(point, target))
        mask->SetPixel(target, label);
    }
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
