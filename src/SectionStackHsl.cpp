// The colour stack's voxels as hue, saturation and lightness bytes, and back.

#include "SectionStackOps.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"
#include "Messages.h"
#include "PageControls.h"

#include <itkImageRegionIterator.h>


#include <algorithm>
#include <iostream>

namespace stackops {

// Rewrites the whole colour volume in place, from RGB bytes to hue, saturation and lightness
// bytes, or back. Nothing here records which form the voxels are in, so the two calls must
// alternate: the same one twice would misread its own result. A null volume is left alone.
void ConvertToHslBytes(SectionPage& page, ColourStack* colour)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "Convert" << std::endl;
  if (colour != nullptr) {
    for (itk::ImageRegionIterator<ColourStack> it(colour, colour->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
      auto pixel = it.Get();
      float h = 0, s = 0, l = 0;
      RGB2HSL(pixel[0], pixel[1], pixel[2], h, s, l);
      // The casts drop the fraction: a lightness of 0.5 gives 127.5 and is stored as 127, so a
      // round trip can shift a colour slightly.
      pixel.Set(static_cast<unsigned char>(255.0f * h), static_cast<unsigned char>(255.0f * s),
                static_cast<unsigned char>(255.0f * l));
      it.Set(pixel);
    }
    colour->Modified();
  }
  std::cout << "Convert done" << std::endl;
}

void ConvertFromHslBytes(SectionPage& page, ColourStack* colour)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "Convert" << std::endl;
  if (colour != nullptr) {
    for (itk::ImageRegionIterator<ColourStack> it(colour, colour->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
      auto pixel = it.Get();
      float r = 0, g = 0, b = 0;
      HSL2RGB(static_cast<float>(pixel[0] / 255.0), static_cast<float>(pixel[1] / 255.0),
              static_cast<float>(pixel[2] / 255.0), r, g, b);
      // The clamp comes first because casting a float outside the byte range is undefined.
      auto toByte = [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f)); };
      pixel.Set(toByte(r), toByte(g), toByte(b));
      it.Set(pixel);
    }
    colour->Modified();
  }
  std::cout << "Convert done" << std::endl;
}

}  // namespace stackops
