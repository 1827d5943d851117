// Frames of a series, colour from channels or planes, and copies: image
// conversions of what was read, in this process.
#include "DataLoader.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <cmath>

template <typename TSeries, typename TVolume>
typename TVolume::Pointer FrameOfSeries(const TSeries* series, unsigned t)
{
  const auto region = series->GetBufferedRegion();
  if (t >= region.GetSize(3) || series->GetBufferPointer() == nullptr)
    return nullptr;
  typename TVolume::RegionType frameRegion;
  typename TVolume::SpacingType spacing;
  typename TVolume::PointType origin;
  typename TVolume::DirectionType direction;
  for (unsigned d = 0; d < 3; ++d) {
    frameRegion.SetIndex(d, region.GetIndex(d));
    frameRegion.SetSize(d, region.GetSize(d));
    spacing[d] = series->GetSpacing()[d];
    origin[d] = series->GetOrigin()[d];
    for (unsigned e = 0; e < 3; ++e)
      direction[d][e] = series->GetDirection()[d][e];
  }
  auto frame = TVolume::New();
  frame->SetRegions(frameRegion);
  frame->SetSpacing(spacing);
  frame->SetOrigin(origin);
  frame->SetDirection(direction);
  frame->Allocate();
  // Frames lie one after the other in the buffer.
  const size_t voxels = frameRegion.GetNumberOfPixels();
  std::copy_n(series->GetBufferPointer() + voxels * t, voxels, frame->GetBufferPointer());
  return frame;
}

template FloatVolume::Pointer FrameOfSeries<FloatSeries, FloatVolume>(const FloatSeries*, unsigned);
template ColourVolume::Pointer FrameOfSeries<ColourSeries, ColourVolume>(const ColourSeries*, unsigned);
template LabelVolume::Pointer FrameOfSeries<LabelSeries, LabelVolume>(const LabelSeries*, unsigned);
template RGBAVolume::Pointer FrameOfSeries<RGBASeries, RGBAVolume>(const RGBASeries*, unsigned);

namespace {

template <typename T4, typename ToByte>
ColourVolume::Pointer ChannelsToColour(const T4* channels, ToByte toByte)
{
  const auto region = channels->GetBufferedRegion();
  if (region.GetSize(3) < 3 || channels->GetBufferPointer() == nullptr)
    return nullptr;
  ColourVolume::SizeType size;
  ColourVolume::SpacingType spacing;
  ColourVolume::PointType origin;
  ColourVolume::DirectionType direction;
  for (unsigned d = 0; d < 3; ++d) {
    size[d] = region.GetSize(d);
    spacing[d] = channels->GetSpacing()[d];
    origin[d] = channels->GetOrigin()[d];
    for (unsigned e = 0; e < 3; ++e)
      direction[d][e] = channels->GetDirection()[d][e];
  }
  auto colour = ColourVolume::New();
  colour->SetRegions(ColourVolume::RegionType(size));
  colour->SetSpacing(spacing);
  colour->SetOrigin(origin);
  colour->SetDirection(direction);
  colour->Allocate();
  const size_t voxels = size[0] * size[1] * size[2];
  const auto* in = channels->GetBufferPointer();
  auto* out = colour->GetBufferPointer();
  for (size_t i = 0; i < voxels; ++i) {
    out[i][0] = toByte(in[i]);
    out[i][1] = toByte(in[voxels + i]);
    out[i][2] = toByte(in[2 * voxels + i]);
  }
  return colour;
}

}  // namespace

ColourVolume::Pointer ColourVolumeFromChannels(const itk::Image<unsigned char, 4>* channels)
{
  return ChannelsToColour(channels, [](unsigned char v) { return v; });
}

ColourVolume::Pointer ColourVolumeFromChannels(const itk::Image<float, 4>* channels)
{
  return ChannelsToColour(channels, [](float v) {
    // Truncation toward zero, low 8 bits kept: 300 gives 44, -1 gives 255.
    if (!std::isfinite(v))
      return static_cast<unsigned char>(0);
    const long long whole = static_cast<long long>(std::trunc(std::fmod(static_cast<double>(v), 256.0)));
    return static_cast<unsigned char>(static_cast<unsigned long long>(whole) & 0xFF);
  });
}

ColourVolume::Pointer ColourSliceFromPlanes(const LabelVolume* planes)
{
  const auto size = planes->GetBufferedRegion().GetSize();
  if (size[2] < 3 || planes->GetBufferPointer() == nullptr)
    return nullptr;
  ColourVolume::SizeType sliceSize;
  sliceSize[0] = size[0];
  sliceSize[1] = size[1];
  sliceSize[2] = 1;
  auto colour = ColourVolume::New();
  colour->SetRegions(ColourVolume::RegionType(sliceSize));
  colour->Allocate();
  const size_t plane = size[0] * size[1];
  const unsigned char* in = planes->GetBufferPointer();
  auto* out = colour->GetBufferPointer();
  for (size_t i = 0; i < plane; ++i) {
    out[i][0] = in[i];
    out[i][1] = in[plane + i];
    out[i][2] = in[2 * plane + i];
  }
  return colour;
}

template <typename TImage>
void DeepCopy(typename TImage::Pointer input, typename TImage::Pointer output)
{
  const auto region = input->GetLargestPossibleRegion();
  output->SetRegions(region);
  output->SetOrigin(input->GetOrigin());
  output->SetSpacing(input->GetSpacing());
  output->Allocate();
  itk::ImageRegionConstIterator<TImage> from(input, region);
  itk::ImageRegionIterator<TImage> to(output, region);
  for (; !from.IsAtEnd(); ++from, ++to)
    to.Set(from.Get());
}

template void DeepCopy<ShortVolume>(ShortVolume::Pointer, ShortVolume::Pointer);
