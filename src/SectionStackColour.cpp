// Histology page side of the stack's grey conversion, deformable up-sampling
// and section pictures: the page's controls are read here, the work is done
// by the plain functions they call.

#include "HistologyPanel.h"

#include "DeformableUpsampling.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionPictures.h"
#include "TextNumbers.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <filesystem>
#include <iostream>

namespace {

std::string Narrow(const wxString& text) { return std::string(text.mb_str()); }

std::array<double, 3> VectorOfFields(const HistologyPanel& page)
{
  return {{ReadDecimal(Narrow(page.vectorRedText->GetValue())), ReadDecimal(Narrow(page.vectorGreenText->GetValue())),
           ReadDecimal(Narrow(page.vectorBlueText->GetValue()))}};
}

std::vector<std::string> FilenameCells(const MyGrid* grid)
{
  std::vector<std::string> cells;
  for (int row = 0; row < grid->GetNumberRows(); ++row)
    cells.push_back(Narrow(grid->GetCellValue(row, 1)));
  return cells;
}

}  // namespace

GreyConversionResult HistologyPanel::ConvertToGray(RGBVolumeType* colour, itk::Image<float, 3>* grey)
{
  const std::string method = Narrow(grayConversionCombo->GetValue());
  if (method == "2-means")
    return ConvertToGrayAngle(colour, grey);
  if (method == "PCA1" || method == "PCA2" || method == "PCA3")
    return ConvertToGrayPCA(colour, grey);
  const auto redirect = RedirectOutputTo(logTarget);
  return ConvertColourToGrey(colour, grey, method, VectorOfFields(*this), std::cout);
}

GreyConversionResult HistologyPanel::ConvertToGrayAngle(RGBVolumeType* colour, itk::Image<float, 3>* grey)
{
  const std::array<double, 3> v = VectorOfFields(*this);
  const ColourToGreyDirection direction =
      ColourToGreyDirectionOf(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
  const GreyConversionResult result = ConvertToGreyProjection(colour, grey, v);
  if (result != GreyConversionResult::ZeroVector) {
    vectorPhi = direction.phi;
    vectorTheta = direction.theta;
  }
  return result;
}

GreyConversionResult HistologyPanel::ConvertToGrayPCA(RGBVolumeType* colour, itk::Image<float, 3>* grey)
{
  const std::string method = Narrow(grayConversionCombo->GetValue());
  const int component = method == "PCA1" ? 1 : method == "PCA2" ? 2 : method == "PCA3" ? 3 : 0;
  const auto redirect = RedirectOutputTo(logTarget);
  return ConvertToGreyPCA(colour, grey, component, std::cout);
}

GreyConversionResult HistologyPanel::ConvertToGrayKmeans(RGBVolumeType* colour, itk::Image<float, 3>* grey, int k)
{
  return ConvertToGreyKmeans(colour, grey, k);
}

void HistologyPanel::FindOptimalVector(RGBVolumeType* colour, int slice, double& polar, double& azimuth)
{
  const VectorAngles best = FindOptimalVectorAngles(colour, slice);
  polar = best.polar;
  azimuth = best.azimuth;
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "done" << std::endl;
}

bool HistologyPanel::UpSampleDeformable(RGBVolumeType* input, RGBVolumeType* output, std::string& error)
{
  const auto redirect = RedirectOutputTo(logTarget);
  UpsamplingSettings settings;
  settings.workFolder = Narrow(workFolderText->GetValue());
  settings.sectionFiles = FilenameCells(sectionGrid);
  settings.sectionTransforms = sectionTransforms;
  settings.outerNeighbours = upsampleOuterNeighbours;
  settings.measure = Narrow(upsamplingMeasureCombo->GetValue());
  settings.vector = VectorOfFields(*this);
  return ::UpsampleDeformable(input, output, settings, std::cout, error, [] { wxSafeYield(nullptr, true); });
}

bool HistologyPanel::WriteSections(RGBVolumeType* colour, wxString folder, std::string& error,
                                   const std::function<bool(const wxString& question)>& replaceExisting)
{
  const auto redirect = RedirectOutputTo(logTarget);
  const std::vector<std::string> cells = FilenameCells(sectionGrid);
  const std::string target = Narrow(folder);
  // Before the first full load there is no section to write.
  const int last = sectionCount > 0 ? lastSectionIndex : firstSectionIndex - 1;
  int existing = 0;
  for (const std::string& path : SectionPicturePaths(cells, firstSectionIndex, last, target)) {
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec))
      ++existing;
  }
  bool overwrite = false;
  if (existing > 0) {
    const wxString question = wxString::Format("%d section pictures exist in %s. Replace them?", existing, folder);
    const bool replace = replaceExisting ? replaceExisting(question)
                                         : wxMessageBox(question, "Save sections", wxYES_NO | wxICON_QUESTION, this) == wxYES;
    if (!replace) {
      error = "Nothing written";
      return false;
    }
    overwrite = true;
  }
  return WriteSectionPictures(colour, firstSectionIndex, last, cells, target, overwrite, std::cout, error);
}
