// The pages' side of section denoising: each page reads its own controls and
// lists through its SectionPage and keeps its own field transform; the work is
// done by the routine of SectionDenoising.

#include "SectionDenoising.h"

#include "HistologyPanel.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "TextNumbers.h"
#include "TilingPanel.h"
#include "WindowYield.h"

#include <itkDisplacementFieldTransform.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <iostream>

namespace {

// Lines to the log pane (standard output is redirected there while the
// routine runs), a repaint between neighbour reads, and the page's gauge.
DenoiseLog PageLog(const SectionPage& page)
{
  // The callbacks print to std::cout and do not know the pane, so they reach it only while the
  // caller's redirect is alive.
  DenoiseLog log;
  log.line = [](const std::string& text) { std::cout << text << std::endl; };
  log.yield = [] { YieldBetweenSteps(); };
  // The gauge callback captures this pointer and not the page, so it does not depend on how long
  // the SectionPage object lives.
  MyStatusBar* bar = page.statusBar;
  // Percentages outside the gauge's range are pulled to its ends, 104 to 100 and -1 to 0; a page
  // without a status bar ignores them.
  log.gauge = [bar](int percent) {
    if (bar != nullptr)
      bar->SetGaugeValue(std::clamp(percent, 0, 100));
  };
  return log;
}

// Prints its message itself, so callers redirect the output before they ask.
bool HasWorkFolder(const DenoiseInputs& inputs)
{
  if (!inputs.workFolder.empty())
    return true;
  std::cout << "Set the work folder before denoising" << std::endl;
  return false;
}

// A run with three pairs leaves the page's field transform as it was, and so does a run that
// produced no inverse; otherwise the new one replaces it.
void Keep(SectionPage& page, DenoisePairs pairs, const itk::SmartPointer<SectionFieldTransform>& inverse)
{
  if (pairs != DenoisePairs::Three && inverse)
    page.fieldTransform = inverse;
}

// Denoises one target section from the listed neighbours. The order matters: redirect first, so
// that the refusal and the error text reach the pane, then read the controls, then stop before any
// work if the folder is empty.
bool DenoisePageSection(SectionPage& page, DenoisePairs pairs, DenoiseVolume* output, DenoiseVolume* source,
                        int target, const std::vector<int>& neighbours)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  const DenoiseInputs inputs = DenoiseInputsOf(page);
  if (!HasWorkFolder(inputs))
    return false;
  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  const bool done = DenoiseSection(pairs, output, source, target, neighbours, inputs, page.quickSort,
                                   PageLog(page), inverse, error);
  // Runs before the result is looked at, so an inverse that was set is kept even when the
  // denoising then failed.
  Keep(page, pairs, inverse);
  if (!done)
    std::cout << error << std::endl;
  return done;
}

// The counterpart for a whole stack: one volume goes in and no target or neighbours are named.
// Refusal, error text and the keeping of the inverse follow the same order as for a single
// section.
bool DenoisePageStack(SectionPage& page, DenoisePairs pairs, DenoiseVolume* stack)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  const DenoiseInputs inputs = DenoiseInputsOf(page);
  if (!HasWorkFolder(inputs))
    return false;
  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  const bool done = DenoiseStack(pairs, stack, inputs, page.quickSort, PageLog(page), inverse, error);
  Keep(page, pairs, inverse);
  if (!done)
    std::cout << error << std::endl;
  return done;
}

}  // namespace

// Collects what the denoising needs from the page's controls. A control the page lacks is skipped
// and its field keeps the value DenoiseInputs starts with; for the work folder, the callers above
// turn an empty text into a refusal.
DenoiseInputs DenoiseInputsOf(const SectionPage& page)
{
  DenoiseInputs inputs;
  if (page.workFolderText != nullptr)
    inputs.workFolder = Utf8Of(page.workFolderText->GetValue());
  // One entry is added per row, blank cells included, so that entry k stays the file of row k.
  if (page.sectionGrid != nullptr)
    for (int row = 0; row < page.sectionGrid->GetNumberRows(); ++row)
      inputs.sectionFiles.push_back(Utf8Of(page.sectionGrid->GetCellValue(row, 1)));
  // Taken over whole, without comparing its length with the number of table rows.
  inputs.sectionTransforms = page.transforms;
  if (page.measureCombo != nullptr)
    inputs.measure = Utf8Of(page.measureCombo->GetValue());
  // X and Y are read independently, so a page may supply one without the other.
  if (page.inputPixelSizeXText != nullptr)
    inputs.inputPixelSizeX = ReadDecimal(Utf8Of(page.inputPixelSizeXText->GetValue()));
  if (page.inputPixelSizeYText != nullptr)
    inputs.inputPixelSizeY = ReadDecimal(Utf8Of(page.inputPixelSizeYText->GetValue()));
  return inputs;
}

// ---- histology page ----

bool HistologyPanel::Denoising1(RGBVolumeType* colour, int section, int first, int second)
{
  // DenoisePageSection takes a non-const reference, hence the named page object.
  SectionPage page = Page();
  // The same volume is output and source, so the section is denoised in place. The neighbour list
  // holds two entries per pair: two here, four for Two and six for Three.
  return DenoisePageSection(page, DenoisePairs::One, colour, colour, section, {first, second});
}

bool HistologyPanel::DenoisingOnePlace(RGBVolumeType* colour)
{
  SectionPage page = Page();
  return DenoisePageStack(page, DenoisePairs::One, colour);
}

bool HistologyPanel::Denoising2(RGBVolumeType* output, RGBVolumeType* source, int target, int k1, int k2, int k3,
                                int k4)
{
  SectionPage page = Page();
  // Output and source are passed separately here, so the caller decides whether the source is
  // overwritten.
  return DenoisePageSection(page, DenoisePairs::Two, output, source, target, {k1, k2, k3, k4});
}

bool HistologyPanel::DenoisingTwoPlaces(RGBVolumeType* colour)
{
  SectionPage page = Page();
  return DenoisePageStack(page, DenoisePairs::Two, colour);
}

bool HistologyPanel::Denoising3(RGBVolumeType* output, RGBVolumeType* source, int target, int k1, int k2, int k3,
                                int k4, int k5, int k6)
{
  SectionPage page = Page();
  // With Three the page's field transform is not replaced, unlike in the one- and two-pair runs.
  return DenoisePageSection(page, DenoisePairs::Three, output, source, target, {k1, k2, k3, k4, k5, k6});
}

bool HistologyPanel::DenoisingThreePlaces(RGBVolumeType* colour)
{
  SectionPage page = Page();
  return DenoisePageStack(page, DenoisePairs::Three, colour);
}

// ---- tiling page ----

bool TilingPanel::Denoising1(RGBVolumeType* colour, int section, int first, int second)
{
  // The tiling page differs from the histology page only in the SectionPage its own Page()
  // supplies; the shared routines are the same, so a change in them affects both.
  SectionPage page = Page();
  return DenoisePageSection(page, DenoisePairs::One, colour, colour, section, {first, second});
}

bool TilingPanel::DenoisingOnePlace(RGBVolumeType* colour)
{
  SectionPage page = Page();
  return DenoisePageStack(page, DenoisePairs::One, colour);
}

bool TilingPanel::Denoising2(RGBVolumeType* output, RGBVolumeType* source, int target, int k1, int k2, int k3,
                             int k4)
{
  SectionPage page = Page();
  return DenoisePageSection(page, DenoisePairs::Two, output, source, target, {k1, k2, k3, k4});
}

bool TilingPanel::DenoisingTwoPlaces(RGBVolumeType* colour)
{
  SectionPage page = Page();
  return DenoisePageStack(page, DenoisePairs::Two, colour);
}

bool TilingPanel::Denoising3(RGBVolumeType* output, RGBVolumeType* source, int target, int k1, int k2, int k3,
                             int k4, int k5, int k6)
{
  SectionPage page = Page();
  return DenoisePageSection(page, DenoisePairs::Three, output, source, target, {k1, k2, k3, k4, k5, k6});
}

bool TilingPanel::DenoisingThreePlaces(RGBVolumeType* colour)
{
  SectionPage page = Page();
  // The result is false for an empty work folder as well as for a failed run; the pane tells
  // which.
  return DenoisePageStack(page, DenoisePairs::Three, colour);
}
