// Histogram matching of one channel of one slice of the colour stack.

#include "SectionStackOps.h"

#include "ColourNormalisation.h"
#include "Messages.h"
#include "PageControls.h"

#include <itkImageRegionIterator.h>


namespace stackops {

// Remaps one colour channel of one slice through a level table made from two histograms. The table
// stays in the page after the call. Channel numbers other than 0 and 1 mean channel 2, and a
// refused call returns false with table and voxels unchanged.
int ChannelOf(int channel)
{
  return channel == 0 ? 0 : channel == 1 ? 1 : 2;
}

bool EqualizeHistograms(SectionPage& page, ColourStack* colour, const double* source, const double* reference,
                        int slice, int channel)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr || slice < 0 ||
      static_cast<itk::SizeValueType>(slice) >= colour->GetLargestPossibleRegion().GetSize(2))
    return false;
  page.valueMap = MatchLevels(source, reference);
  const int c = ChannelOf(channel);
  auto region = colour->GetLargestPossibleRegion();
  region.SetIndex(2, slice);
  // A depth of 1 confines the iterator to the chosen slice.
  region.SetSize(2, 1);
  for (itk::ImageRegionIterator<ColourStack> it(colour, region); !it.IsAtEnd(); ++it) {
    auto pixel = it.Get();
    pixel[c] = page.valueMap[pixel[c]];
    it.Set(pixel);
  }
  colour->Modified();
  return true;
}

}  // namespace stackops
