// Colour from planes: image conversions of what was read, in this process.
#include "DataLoader.h"

#include <algorithm>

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
