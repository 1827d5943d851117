// Section-stack operations of the histology page: colour conversions, the
// table's transform cells and the composition of pair registrations.

#include "HistologyPanel.h"

#include "SectionStackOps.h"

#include "ColourHSL.h"
#include "ColourNormalisation.h"
#include "ColourSpaces.h"
#include "IOFactories.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "PairTransforms.h"
#include "SectionComposition.h"
#include "SectionExport.h"
#include "SectionTableRows.h"
#include "WindowYield.h"

#include <itkTransformFileReader.h>

#include <wx/app.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <iostream>
#include <memory>

// The leading :: picks the free function. Without it the name would resolve to this member, which
// would call itself without end; the same holds for the three conversions below.
void HistologyPanel::RGB2HSL(float r, float g, float b, float& h, float& s, float& l)
{
  ::RGB2HSL(r, g, b, h, s, l);
}

void HistologyPanel::HSL2RGB(float h, float s, float l, float& r, float& g, float& b)
{
  ::HSL2RGB(h, s, l, r, g, b);
}

void HistologyPanel::RGBtoHSV2(float& r, float& g, float& b, float& h, float& s, float& v)
{
  ::RGBtoHSV2(r, g, b, h, s, v);
}

void HistologyPanel::HSVtoRGB2(float& r, float& g, float& b, float& h, float& s, float& v)
{
  ::HSVtoRGB2(r, g, b, h, s, v);
}

float HistologyPanel::GetLightness(const itk::RGBPixel<unsigned char>* pixel)
{
  return LightnessOfBytes((*pixel)[0], (*pixel)[1], (*pixel)[2]);
}

void HistologyPanel::SetTransformation(int row)
{
  // A row is written only if it exists in both the transform list and the grid and has a
  // transform; otherwise nothing happens. With 5 transforms and 4 grid rows, row 4 passes the list
  // test and stops at the grid test. The element is looked up last because the index must be
  // checked first.
  if (row < 0 || row >= static_cast<int>(sectionTransforms.size()) || row >= sectionGrid->GetNumberRows() ||
      !sectionTransforms[row])
    return;
  WriteTransformCells(sectionGrid, row, *sectionTransforms[row]);
}

void HistologyPanel::SetAllTransformations()
{
  // sectionCount may exceed the list or the grid, since SetTransformation skips rows that are
  // missing in either.
  for (int row = 0; row < sectionCount; ++row)
    SetTransformation(row);
}

void HistologyPanel::ClearAllTransforms()
{
  {
    // The inner block ends the redirect before the cells are cleared, so only the count goes to
    // the pane. Without a log pane it goes to the ordinary std::cout.
    std::unique_ptr<wxStreamToRichTextRedirector> redirect;
    if (logTarget != nullptr)
      redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
    std::cout << sectionCount << std::endl;
  }
  // Only the grid is passed: sectionTransforms keeps its entries, and SetAllTransformations can
  // write them back into the cells.
  ClearTransformCells(sectionGrid);
}

bool HistologyPanel::GetTransform(TransformType::Pointer target, int i, int j)
{
  return ReadPagePairTransform(Page(), target, i, j);
}

int HistologyPanel::CalcTransformsAll(RGBVolumeType* colour, int levels)
{
  std::cout << "CalcTransformsAll" << std::endl;
  SectionPage page = Page();
  return ComposePageTransforms(page, colour, CompositionPlanKind::All, levels);
}

bool HistologyPanel::WriteSlicesRGB(wxString folder, RGBVolumeType* colour, itk::Image<unsigned char, 3>* mask)
{
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (logTarget != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
  std::cout << "WriteSlicesRGB" << std::endl;
  // Yields after the line is printed, so that the pane can show it before the writing starts.
  YieldBetweenSteps(true);
  return WriteSectionFiles(Utf8Of(folder), colour, mask, sectionTransforms, std::cout);
}

void HistologyPanel::GetCumulativeHistogram(RGBVolumeType* colour, double* histogram, int slice, int channel)
{
  // Any channel number past green reads blue, as the equalisation remaps it.
  SliceCumulativeHistogram(colour, slice, stackops::ChannelOf(channel), histogram);
}

void HistologyPanel::NormalizeColorsSlice(RGBVolumeType* colour, int slice)
{
  // Depends on what referenceHistograms holds at the call; it is the same member that
  // NormalizeColors passes on together with its reference slice.
  NormaliseSlice(colour, slice, referenceHistograms);
}

bool HistologyPanel::NormalizeColors(RGBVolumeType* colour, int referenceSlice)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // Progress arrives as a percentage; without a status bar it is dropped and the run goes on.
  return NormaliseStack(colour, referenceSlice, referenceHistograms, [this](int percent) {
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(percent);
  }, std::cout);
}
