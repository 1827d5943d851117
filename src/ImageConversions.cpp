// Frames of a series and colour from planes: image conversions of what was
// read, in this process.
#include "DataLoader.h"

#include <algorithm>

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
