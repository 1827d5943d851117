/*
 * Remaps the levels of each colour channel so that its cumulative histogram follows a reference
 * one. Slices and flat pictures take the same path: CumulativeOver measures a channel, MatchLevels
 * turns source and reference into a 256-entry map, and MatchOver writes the mapped values back in
 * place. For a stack the reference is first taken from one of its own slices, then every slice
 * goes through that path.
 */
#include "ColourNormalisation.h"

#include "FilterAbort.h"
#include "LevelMatching.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>

namespace {

itk::ImageRegion<3> SliceRegion(const NormalisedVolume* volume, int slice)
{
  // The slice number is used directly as the z index, so the volume's region has to start at z = 0
  // and HasSlice has to pass first.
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

namespace {

// Entry j: the fraction of the region's pixels whose channel value is at most j.
template <class Image>
void CumulativeOver(const Image* image, const typename Image::RegionType& region, int channel, double* histogram)
{
  std::fill(histogram, histogram + 256, 0.0);
  const double n = static_cast<double>(region.GetNumberOfPixels());
  if (n <= 0)
    return;
  for (itk::ImageRegionConstIterator<Image> it(image, region); !it.IsAtEnd(); ++it)
    histogram[it.Get()[channel]] += 1.0;
  // Counts become fractions before the running sum: four pixels of levels 0, 0, 2 and 255 give 0.5
  // at entries 0 and 1, 0.75 from 2 to 254, and 1 at 255.
  for (int j = 0; j < 256; ++j)
    histogram[j] /= n;
  for (int j = 1; j < 256; ++j)
    histogram[j] += histogram[j - 1];
}

template <class Image>
void MatchOver(Image* image, const typename Image::RegionType& region,
               const std::array<CumulativeHistogram, 3>& reference)
{
  // The source histogram is taken before its channel is rewritten, and a pass changes that one
  // channel only, so the order of the channels does not matter.
  for (int channel = 0; channel < 3; ++channel) {
    CumulativeHistogram source;
    CumulativeOver(image, region, channel, source.data());
    const auto map = MatchLevels(source.data(), reference[static_cast<size_t>(channel)].data());
    for (itk::ImageRegionIterator<Image> it(image, region); !it.IsAtEnd(); ++it) {
      auto p = it.Get();
      p[channel] = map[p[channel]];
      it.Set(p);
    }
  }
}

}  // namespace

void SliceCumulativeHistogram(const NormalisedVolume* volume, int slice, int channel, double* histogram)
{
  std::fill(histogram, histogram + 256, 0.0);
  if (!HasSlice(volume, slice) || channel < 0 || channel > 2)
    return;
  CumulativeOver(volume, SliceRegion(volume, slice), channel, histogram);
}

std::array<unsigned char, 256> MatchLevels(const double* source, const double* reference)
{
  const std::vector<std::int32_t> levels = MatchCumulativeLevels(source, reference, 256);
  std::array<unsigned char, 256> map{};
  std::copy(levels.begin(), levels.end(), map.begin());
  return map;
}

void NormaliseSlice(NormalisedVolume* volume, int slice, const std::array<CumulativeHistogram, 3>& reference)
{
  if (!HasSlice(volume, slice))
    return;
  MatchOver(volume, SliceRegion(volume, slice), reference);
}

// The last entry is a sum of rounded fractions and may miss 1 by a little, so the test asks only
// for more than half; written negated, it also turns down a NaN.
bool HoldsReference(const std::array<CumulativeHistogram, 3>& reference)
{
  // A cumulative histogram of any picture ends at 1; one never taken is all 0.
  for (const auto& channel : reference)
    if (!(channel[255] > 0.5))
      return false;
  return true;
}

void NormalisePicture(NormalisedPicture* picture, const std::array<CumulativeHistogram, 3>& reference)
{
  if (picture != nullptr)
    MatchOver(picture, picture->GetLargestPossibleRegion(), reference);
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
  // All three histograms are taken before the loop, because the loop rewrites the reference slice
  // too and later slices must still be matched to its original levels.
  for (int channel = 0; channel < 3; ++channel)
    SliceCumulativeHistogram(volume, referenceSlice, channel, reference[static_cast<size_t>(channel)].data());
  for (int i = 0; i < nz; ++i) {
    // A Cancel stops between two slices; putting back those already done is the caller's part.
    filterabort::Check(static_cast<double>(i) / nz);
    if (progress)
      progress(static_cast<int>(100.0f * static_cast<float>(i) / static_cast<float>(nz)));
    NormaliseSlice(volume, i, reference);
  }
  if (progress)
    progress(0);
  // Writing through iterators leaves the image's modification time as it was, so the change is
  // announced here, once for the whole stack.
  volume->Modified();
  return true;
}
