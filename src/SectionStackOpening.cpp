// The opening of a label by the count of its voxels in each 3 x 3 x 3
// neighbourhood.

#include "SectionStackOps.h"

#include "ColourHSL.h"
#include "ColourSeeds.h"
#include "Messages.h"
#include "PageControls.h"


#include <iostream>

namespace stackops {

long NeighbourCountOpening(SectionPage& page, const ColourStack* colour, MaskStack* mask, int label, int maxCount)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "Opening" << std::endl;
  if (mask == nullptr || (label == 2 && colour == nullptr))
    return 0;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  // Label 2 reads the colour of every voxel it clears.
  if (label == 2 && !colour->GetBufferedRegion().IsInside(mask->GetLargestPossibleRegion())) {
    std::cout << "The colour stack does not cover the mask; nothing was opened" << std::endl;
    return 0;
  }
  // A range of its own from the seeds, each label's starting from its own
  // first seed; the page's ranges stay as they are.
  ColourSeeds local = page.colourSeeds;
  if (label == 2)
    local.UpdateColorRangeFull();
  const long sx = static_cast<long>(size[0]), sy = static_cast<long>(size[1]), sz = static_cast<long>(size[2]);
  long changed = 0;
  for (long z = 1; z < sz - 1; ++z)
    for (long y = 1; y < sy - 1; ++y)
      for (long x = 1; x < sx - 1; ++x) {
        if (mask->GetPixel({{x, y, z}}) != label)
          continue;
        int count = 0;
        for (long k = -1; k <= 1; ++k)
          for (long j = -1; j <= 1; ++j)
            for (long i = -1; i <= 1; ++i)
              count += mask->GetPixel({{x + i, y + j, z + k}}) == label ? 1 : 0;
        if (count > maxCount)
          continue;
        unsigned char value = 0;
        if (label == 2) {
          const auto p = colour->GetPixel({{x, y, z}});
          float h = 0, s = 0, l = 0;
          RGB2HSL(p[0], p[1], p[2], h, s, l);
          if (local.InRange(1, h, s, l))
            value = 4;
        }
        mask->SetPixel({{x, y, z}}, value);
        ++changed;
      }
  mask->Modified();
  return changed;
}

}  // namespace stackops
