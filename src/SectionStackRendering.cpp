// The volume-rendering presets' grey volume made from the page's stacks.

#include "SectionStackOps.h"

#include "Messages.h"
#include "PageControls.h"
#include "VolumeRenderingPresets.h"
#include "WindowYield.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <iostream>

namespace stackops {

namespace {

// Gathers what all four conversions hand to the presets. The name becomes UTF-8 and the prefix
// comes from the page's traits, so each page labels its own output.
volumepresets::Request PresetRequest(const SectionPage& page, const wxString& name, float sigma, float lower,
                                     float upper)
{
  volumepresets::Request request;
  request.name = std::string(name.utf8_str());
  request.sigma = sigma;
  request.lowerLightness = lower;
  request.upperLightness = upper;
  request.prefix = page.traits.printPrefix;
  return request;
}

// One body for the float and the byte grey volume; the voxel type is deduced from `grey`. `member`
// appears only in the line printed when there is no colour stack.
template <typename TGrey>
void ConvertColourForRendering(SectionPage& page, const ColourStack* colour, TGrey* grey, const MaskStack* mask,
                               const wxString& name, float sigma, float lower, float upper, const char* member)
{
  // Held in a named variable so that it lasts until the function returns and covers the lines the
  // presets print to std::cout as well.
  const auto redirect = RedirectOutputTo(page.logTarget);
  // This test cannot be left to the presets: the grey forms below pass a null colour stack on
  // purpose, to have the grey volume rewritten from itself. A null let through here would ask for
  // that instead of leaving the volume unchanged.
  if (colour == nullptr) {
    std::cout << member << ": no colour stack; the grey volume is unchanged" << std::endl;
    return;
  }
  volumepresets::Convert(colour, grey, mask, PresetRequest(page, name, sigma, lower, upper), std::cout);
}

}  // namespace

// Overload resolution on the grey pointer's type picks this form or the byte one below; they
// differ only in voxel type and in the name printed.
void ConvertColourForVolumeRendering(SectionPage& page, const ColourStack* colour, itk::Image<float, 3>* grey,
                                     const MaskStack* mask, const wxString& name, float sigma, float lowerLightness,
                                     float upperLightness)
{
  ConvertColourForRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness,
                            "ConvertForVolumeRendering");
}

void ConvertColourForVolumeRendering(SectionPage& page, const ColourStack* colour, MaskStack* grey,
                                     const MaskStack* mask, const wxString& name, float sigma, float lowerLightness,
                                     float upperLightness)
{
  ConvertColourForRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness,
                            "ConvertForVolumeRenderingChar");
}

void ConvertGreyForVolumeRendering(SectionPage& page, itk::Image<float, 3>* grey, const MaskStack* mask,
                                   const wxString& name, float sigma)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  // Window events are handled here, before the grey volume is read, so their handlers can run
  // ahead of the conversion. The byte form has no such step.
  YieldBetweenSteps(true);
  // The null first argument selects the grey volume as its own source. The lightness bounds are
  // fixed at 0 and 1, the full range, since this form takes none from its caller.
  volumepresets::Convert(nullptr, grey, mask, PresetRequest(page, name, sigma, 0.0f, 1.0f), std::cout);
}

void ConvertGreyForVolumeRendering(SectionPage& page, MaskStack* grey, const MaskStack* mask, const wxString& name,
                                   float sigma)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  volumepresets::Convert(nullptr, grey, mask, PresetRequest(page, name, sigma, 0.0f, 1.0f), std::cout);
}

}  // namespace stackops
