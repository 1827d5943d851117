// Colour from planes: image conversions of what was read, in this process.
#include "DataLoader.h"
#include "ImageProcessing.h"

#include <algorithm>
#include <cmath>

namespace {

// Red, green and blue of `count` pixels from three planes that follow one
// another in `in`, each `count` values long.
template <typename T, typename ToByte>
void InterleavePlanes(const T* in, size_t count, ColourVolume::PixelType* out, ToByte toByte)
{
  for (size_t i = 0; i < count; ++i) {
    out[i][0] = toByte(in[i]);
    out[i][1] = toByte(in[count + i]);
    out[i][2] = toByte(in[2 * count + i]);
  }
}

unsigned char SameByte(unsigned char v)
{
  return v;
}

template <typename TSeries, typename ToByte>
ColourVolume::Pointer ChannelsToColour(const TSeries* channels, ToByte toByte)
{
  if (channels->GetBufferedRegion().GetSize(3) < 3 || channels->GetBufferPointer() == nullptr)
    return nullptr;
  auto colour = improc::FrameOnSeriesGrid<ColourVolume>(channels);
  InterleavePlanes(channels->GetBufferPointer(), colour->GetBufferedRegion().GetNumberOfPixels(),
                   colour->GetBufferPointer(), toByte);
  return colour;
}

}  // namespace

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
  InterleavePlanes(planes->GetBufferPointer(), size[0] * size[1], colour->GetBufferPointer(), SameByte);
  return colour;
}

ColourVolume::Pointer ColourVolumeFromChannels(const LabelSeries* channels)
{
  return ChannelsToColour(channels, SameByte);
}

ColourVolume::Pointer ColourVolumeFromChannels(const FloatSeries* channels)
{
  return ChannelsToColour(channels, [](float v) {
    if (!std::isfinite(v))
      return static_cast<unsigned char>(0);
    // fmod keeps the sign and the integer part below 256 in magnitude, so the
    // truncated value fits and its two's-complement low byte is the wrapped one.
    const long long whole = static_cast<long long>(std::trunc(std::fmod(static_cast<double>(v), 256.0)));
    return static_cast<unsigned char>(static_cast<unsigned long long>(whole) & 0xFF);
  });
}
