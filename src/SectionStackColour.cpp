// Histology page side of the stack's grey conversion, deformable up-sampling
// and section pictures: the page's controls are read here, the work is done
// by the plain functions they call.

#include "HistologyPanel.h"

#include "DeformableUpsampling.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionPageColour.h"
#include "TextNumbers.h"
#include "WindowYield.h"

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <iostream>

namespace {

// The components are in red, green, blue order, the order of a pixel's channels. The three fields
// must exist: they are read without a null test, unlike the pixel size fields in
// SectionStackFields.cpp.
std::array<double, 3> VectorOfFields(const HistologyPanel& page)
{
  return {{ReadDecimal(Utf8Of(page.vectorRedText->GetValue())), ReadDecimal(Utf8Of(page.vectorGreenText->GetValue())),
           ReadDecimal(Utf8Of(page.vectorBlueText->GetValue()))}};
}

// Takes one entry per grid row, empty cells included, so that an entry's index stays equal to its
// row number and lines up with sectionTransforms.
std::vector<std::string> FilenameCells(const MyGrid* grid)
{
  std::vector<std::string> cells;
  for (int row = 0; row < grid->GetNumberRows(); ++row)
    cells.push_back(Utf8Of(grid->GetCellValue(row, 1)));
  return cells;
}

}  // namespace

GreyConversionResult HistologyPanel::ConvertToGray(RGBVolumeType* colour, itk::Image<float, 3>* grey)
{
  SectionPage page = Page();
  return ConvertPageToGrey(page, colour, grey);
}

GreyConversionResult HistologyPanel::ConvertToGrayAngle(RGBVolumeType* colour, itk::Image<float, 3>* grey)
{
  SectionPage page = Page();
  return ConvertPageToGreyByVector(page, colour, grey);
}

GreyConversionResult HistologyPanel::ConvertToGrayPCA(RGBVolumeType* colour, itk::Image<float, 3>* grey)
{
  SectionPage page = Page();
  return ConvertPageToGreyPCA(page, colour, grey);
}

GreyConversionResult HistologyPanel::ConvertToGrayKmeans(RGBVolumeType* colour, itk::Image<float, 3>* grey, int k)
{
  // Needs no page state: the result depends on the stack, the grey image and k alone.
  return ConvertToGreyKmeans(colour, grey, k);
}

void HistologyPanel::FindOptimalVector(RGBVolumeType* colour, int slice, double& polar, double& azimuth)
{
  SectionPage page = Page();
  // The two angles come back through the reference arguments, so the caller must supply variables
  // for them.
  FindPageOptimalVector(page, colour, slice, polar, azimuth);
}

bool HistologyPanel::UpSampleDeformable(RGBVolumeType* input, RGBVolumeType* output, std::string& error)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // The controls are read once, before the work starts. The yields during the run can let the user
  // edit a field, but such an edit no longer reaches this run.
  UpsamplingSettings settings;
  settings.workFolder = Utf8Of(workFolderText->GetValue());
  settings.sectionFiles = FilenameCells(sectionGrid);
  settings.sectionTransforms = sectionTransforms;
  settings.outerNeighbours = upsampleOuterNeighbours;
  settings.measure = Utf8Of(upsamplingMeasureCombo->GetValue());
  settings.vector = VectorOfFields(*this);
  // A failure's reason is left in `error` for the caller and is not printed here, unlike in the
  // tiling page's up-sampling. The callback lets the window handle events between steps.
  return ::UpsampleDeformable(input, output, settings, std::cout, error, [] { YieldBetweenSteps(true); });
}

bool HistologyPanel::WriteSections(RGBVolumeType* colour, wxString folder, std::string& error,
                                   const std::function<bool(const wxString& question)>& replaceExisting)
{
  SectionPage page = Page();
  // Both the reason for a failure and the question about existing files go through the caller, who
  // decides how the user is asked.
  return WritePageSections(page, colour, folder, error, replaceExisting, this);
}
