#include "ColourNormalisation.h"

#include <algorithm>

namespace {

itk::ImageRegion<3> SliceRegion(const NormalisedVolume* volume, int slice)
{
  auto region = volume->GetLargestPossibleRegion();
  region.SetIndex(2, slice);
  region.SetSize(2, 1);
  return region;
}

bool HasSlice(const NormalisedVolume* volume, int slice)
{
  return volume != nullptr && slice >= 0 &&
         static_cast<itk::SizeValueType>(slice) < volume->GetLargestPossibleRegion().GetSize()[2];
}

}  // namespace

void SliceCumulativeHistogram(const NormalisedVolume* volume, int slice, int channel, double* histogram)
{
  std::fill(histogram, histogram + 256, 0.0);
  if (!HasSlice(volume, slice) || channel < 0 || channel > 2)
    return;
  const auto region = SliceRegion(volume, slice);
  const auto size = region.GetSize();
  const double n = static_cast<double>(size[0]) * static_cast<double>(size[1]);
  if (n <= 0)
    return;
  NormalisedVolume::IndexType idx;
  idx[2] = slice;
  for (itk::SizeValueType y = 0; y < size[1]; ++y)
    for (itk::SizeValueType x = 0; x < size[0]; ++x) {
      idx[0] = static_cast<itk::IndexValueType>(x);
      idx[1] = static_cast<itk::IndexValueType>(y);
      histogram[volume->GetPixel(idx)[channel]] += 1.0;
    }
  for (int j = 0; j < 256; ++j)
    histogram[j] /= n;
  for (int j = 1; j < 256; ++j)
    histogram[j] += histogram[j - 1];
}

std::array<unsigned char, 256> MatchLevels(const double* source, const double* reference)
{
  // Both histograms are sums of the same kind of fractions; a level whose
  // share equals the reference's within rounding is the same level.
  constexpr double kRounding = 1e-12;
  std::array<unsigned char, 256> map{};
  int k = 0;
  for (int j = 0; j < 256; ++j) {
    // S never falls, so neither does the first reference level that reaches it.
    while (k < 255 && reference[k] < source[j] - kRounding)
      ++k;
    map[j] = static_cast<unsigned char>(k);
  }
  return map;
}

void NormaliseSlice(NormalisedVolume* volume, int slice, const std::array<CumulativeHistogram, 3>& reference)
{
  if (!HasSlice(volume, slice))
    return;
  const auto region = SliceRegion(volume, slice);
  const auto size = region.GetSize();
  NormalisedVolume::IndexType idx;
  idx[2] = slice;
  for (int channel = 0; channel < 3; ++channel) {
    CumulativeHistogram source;
    SliceCumulativeHistogram(volume, slice, channel, source.data());
    const auto map = MatchLevels(source.data(), reference[channel].data());
    for (itk::SizeValueType y = 0; y < size[1]; ++y)
      for (itk::SizeValueType x = 0; x < size[0]; ++x) {
        idx[0] = static_cast<itk::IndexValueType>(x);
        idx[1] = static_cast<itk::IndexValueType>(y);
        auto p = volume->GetPixel(idx);
        p[channel] = map[p[channel]];
        volume->SetPixel(idx, p);
      }
  }
}

bool NormaliseStack(NormalisedVolume* volume, int referenceSlice, std::array<CumulativeHistogram, 3>& reference,
                    const std::function<void(int percent)>& progress, std::ostream& log)
{
  if (volume == nullptr)
    return false;
  const int nz = static_cast<int>(volume->GetLargestPossibleRegion().GetSize()[2]);
  log << "Normalizing" << std::endl;
  // A reference outside the stack would give empty histograms and black slices.
  if (referenceSlice < 0 || referenceSlice >= nz) {
    log << "Reference slice " << referenceSlice << " is outside the stack (0 to " << nz - 1
        << "); nothing was changed" << std::endl;
    return false;
  }
  for (int channel = 0; channel < 3; ++channel)
    SliceCumulativeHistogram(volume, referenceSlice, channel, reference[static_cast<size_t>(channel)].data());
  for (int i = 0; i < nz; ++i) {
    if (progress)
      progress(static_cast<int>(100.0f * static_cast<float>(i) / static_cast<float>(nz)));
    NormaliseSlice(volume, i, reference);
  }
  if (progress)
    progress(0);
  volume->Modified();
  return true;
}
