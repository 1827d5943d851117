// Regional minima of a grey volume, slice by slice (declared in LabelFilters.h).
#include "LabelFilters.h"

#include "ImageProcessing.h"

#include <itkGrayscaleFillholeImageFilter.h>
#include <itkSubtractImageFilter.h>

// Fills the pits of each z plane separately and subtracts the filled plane from the original. The
// result is 0 where nothing was filled and minus the depth elsewhere: a 2 ringed by 5s gives 2 - 5
// = -3. A pit open to the plane's edge is not filled.
itk::Image<float, 3>::Pointer RegionalMinimaBySlice(const itk::Image<float, 3>* grey, bool maxima)
{
  using Grey = itk::Image<float, 3>;
  using Slice = itk::Image<float, 2>;
  auto out = improc::NewLike<Grey>(grey);
  const auto size = grey->GetLargestPossibleRegion().GetSize();
  const std::size_t plane = size[0] * size[1];
  auto slice = Slice::New();
  Slice::RegionType region;
  region.SetSize(0, size[0]);
  region.SetSize(1, size[1]);
  slice->SetRegions(region);
  Slice::SpacingType spacing;
  spacing[0] = grey->GetSpacing()[0];
  spacing[1] = grey->GetSpacing()[1];
  slice->SetSpacing(spacing);
  slice->Allocate();
  for (std::size_t z = 0; z < size[2]; ++z) {
    const float* from = grey->GetBufferPointer() + z * plane;
    float* s = slice->GetBufferPointer();
    // Negating turns peaks into pits: a 9 among 4s becomes -9, is filled to -4 and gives -5, again
    // negative.
    for (std::size_t i = 0; i < plane; ++i)
      s[i] = maxima ? -from[i] : from[i];
    // Writes through the raw pointer do not update the image's modification time, so it is marked
    // by hand.
    slice->Modified();
    auto fill = itk::GrayscaleFillholeImageFilter<Slice, Slice>::New();
    fill->SetInput(slice);
    auto subtract = itk::SubtractImageFilter<Slice, Slice, Slice>::New();
    subtract->SetInput1(slice);
    subtract->SetInput2(fill->GetOutput());
    subtract->Update();
    const float* d = subtract->GetOutput()->GetBufferPointer();
    float* to = out->GetBufferPointer() + z * plane;
    for (std::size_t i = 0; i < plane; ++i)
      to[i] = d[i];
  }
  return out;
}
