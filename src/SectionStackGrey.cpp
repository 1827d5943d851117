// The grey projection of the colour stack onto the page's "Vector:" direction:
// on the three planes through a voxel, and per section into files.

#include "SectionStackOps.h"

#include "Messages.h"
#include "PageControls.h"
#include "SectionExport.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace stackops {

// Text that is no number counts as 0. The up-sampling settings and the SyN weights take their
// vector from here too.
std::array<double, 3> VectorOf(const SectionPage& page)
{
  auto number = [](const wxTextCtrl* field) { return std::strtod(TextOfField(field).c_str(), nullptr); };
  return {{number(page.vectorRedText), number(page.vectorGreenText), number(page.vectorBlueText)}};
}

bool ConvertToGreyOnPlanes(SectionPage& page, const ColourStack* colour, itk::Image<float, 3>* grey, int x, int y,
                           int z)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr || grey == nullptr)
    return false;
  const auto w = VectorOf(page);
  // This is the squared length, and the grey value is the dot product divided by it, so the
  // vector's length matters: (2, 0, 0) turns a red of 100 into 200 / 4 = 50, while (1, 1, 1) turns
  // white into 765 / 3 = 255.
  const double n2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  // Both angles are in radians and are stored before the size and position checks, so they change
  // even when the call then returns false. (1, 1, 0) gives phi 0.785 and theta 1.571.
  page.vectorPhi = std::atan(w[1] / w[0]);
  page.vectorTheta = std::acos(w[2] / static_cast<float>(std::sqrt(n2)));
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  if (grey->GetLargestPossibleRegion().GetSize() != size || x < 0 || y < 0 || z < 0 ||
      static_cast<itk::SizeValueType>(x) >= size[0] || static_cast<itk::SizeValueType>(y) >= size[1] ||
      static_cast<itk::SizeValueType>(z) >= size[2])
    return false;
  // Fills a slab one voxel thick. Both iterators walk the same region in step, which is why the
  // two images must have equal sizes.
  auto plane = [&](int axis, int at) {
    auto region = colour->GetLargestPossibleRegion();
    region.SetIndex(axis, at);
    region.SetSize(axis, 1);
    itk::ImageRegionConstIterator<ColourStack> from(colour, region);
    itk::ImageRegionIterator<itk::Image<float, 3>> to(grey, region);
    for (; !from.IsAtEnd(); ++from, ++to) {
      const auto p = from.Get();
      to.Set(static_cast<float>((p[0] * w[0] + p[1] * w[1] + p[2] * w[2]) / n2));
    }
  };
  // Voxels off the three planes keep their old values. Where planes cross, a voxel is written
  // again with the same value, so the order is free.
  plane(2, z);
  plane(1, y);
  plane(0, x);
  grey->Modified();
  return true;
}

bool WriteGreySections(SectionPage& page, const std::string& folder, const ColourStack* colour,
                       const MaskStack* mask)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  return WriteGreySectionFiles(folder, colour, mask, page.transforms, VectorOf(page), std::cout);
}

}  // namespace stackops
