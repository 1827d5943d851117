/*
 * Turns a section page's colour volume into grey values and exports its sections as pictures. A
 * conversion reads the mapping choice or the vector from the page and runs the matching routine;
 * means or centres go back through a page callback, while the vector route updates the page's
 * angles. The export takes file names from the table, settles whether files may be replaced and
 * only then starts the cancellable writing. Messages go to std::cout, so the redirect to the
 * page's pane must exist before they are printed.
 */
#include "SectionPageColour.h"

#include "ColourToGrey.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SaveWithCancel.h"
#include "SectionPictures.h"
#include "SectionStackOps.h"
#include "TextNumbers.h"
#include "WorkFolder.h"

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

// The callback is optional, and a conversion that filled neither means nor centres does not call
// it, so the page is never handed empty extras.
void KeepExtras(const SectionPage& page, const GreyConversionExtras& extras)
{
  if (page.keepGreyConversionExtras && (extras.hasMean || extras.hasCentres))
    page.keepGreyConversionExtras(extras);
}

// A page without the combo box gives an empty string, which matches none of the method names
// compared in this file.
std::string ChoiceOf(const SectionPage& page)
{
  return page.greyMappingCombo != nullptr ? Utf8Of(page.greyMappingCombo->GetValue()) : std::string();
}

}  // namespace

GreyConversionResult ConvertPageToGrey(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey)
{
  const std::string method = ChoiceOf(page);
  if (method == "2-means")
    return ConvertPageToGreyByVector(page, colour, grey);
  // The PCA routine makes its own redirect and extras, so these choices leave before this function
  // creates any.
  if (method == "PCA1" || method == "PCA2" || method == "PCA3")
    return ConvertPageToGreyPCA(page, colour, grey);
  const auto redirect = RedirectOutputTo(page.logTarget);
  GreyConversionExtras extras;
  const GreyConversionResult result =
      ConvertColourToGrey(colour, grey, method, stackops::VectorOf(page), std::cout, &extras, page.traits.kmeansSeed);
  KeepExtras(page, extras);
  return result;
}

namespace {

// Runs one projection and lets the page's vector angles follow the vector used.
template <class Project>
GreyConversionResult ProjectAndKeepAngles(SectionPage& page, Project project)
{
  const std::array<double, 3> v = stackops::VectorOf(page);
  const ColourToGreyDirection direction =
      ColourToGreyDirectionOf(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
  const GreyConversionResult result = project(v);
  // A zero vector has no direction, so this result leaves the former angles in place; any other
  // result stores the angles of the vector just projected.
  if (result != GreyConversionResult::ZeroVector) {
    page.vectorPhi = direction.phi;
    page.vectorTheta = direction.theta;
  }
  return result;
}

}  // namespace

GreyConversionResult ConvertPageToGreyByVector(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey)
{
  return ProjectAndKeepAngles(page, [&](const std::array<double, 3>& v) {
    return ConvertToGreyProjection(colour, grey, v);
  });
}

GreyConversionResult ConvertPageToGreyPCA(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey)
{
  const std::string method = ChoiceOf(page);
  // A choice other than the three names becomes component 0 and is still passed on, which leaves
  // the answer to ConvertToGreyPCA.
  const int component = method == "PCA1" ? 1 : method == "PCA2" ? 2 : method == "PCA3" ? 3 : 0;
  const auto redirect = RedirectOutputTo(page.logTarget);
  GreyConversionExtras extras;
  const GreyConversionResult result = ConvertToGreyPCA(colour, grey, component, std::cout, &extras);
  KeepExtras(page, extras);
  return result;
}

// The cluster count comes from the caller and not from the combo box; the seed is the page's, the
// same one ConvertPageToGrey passes on.
GreyConversionResult ConvertPageToGreyKmeans(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey,
                                             int k)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  GreyConversionExtras extras;
  const GreyConversionResult result = ConvertToGreyKmeans(colour, grey, k, &extras, page.traits.kmeansSeed);
  KeepExtras(page, extras);
  return result;
}

void FindPageOptimalVector(SectionPage& page, GreyColourVolume* colour, int slice, double& polar, double& azimuth)
{
  const VectorAngles best = FindOptimalVectorAngles(colour, slice);
  polar = best.polar;
  azimuth = best.azimuth;
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "done" << std::endl;
}

bool WritePageSections(SectionPage& page, GreyColourVolume* colour, const wxString& folder, std::string& error,
                       const std::function<bool(const wxString& question)>& replaceExisting, wxWindow* parent)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  // cells[i] is the file name of table row i, so the export indices below can address rows
  // directly.
  std::vector<std::string> cells;
  for (int row = 0; row < page.sectionGrid->GetNumberRows(); ++row)
    cells.push_back(Utf8Of(page.sectionGrid->GetCellValue(row, 1)));
  const std::string target = Utf8Of(folder);
  if (UsableWorkFolder(target).empty()) {
    error = kWorkFolderRefusal;
    return false;
  }
  // Before the first full load there is no section to write.
  const int first = page.firstExportIndex;
  // Without sections the range is made empty: first 3 gives last 2, and SectionPicturePaths
  // returns no paths.
  const int last = page.sectionCount > 0 ? page.lastExportIndex : first - 1;
  int existing = 0;
  for (const std::string& path : SectionPicturePaths(cells, first, last, target)) {
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec))
      ++existing;
  }
  bool overwrite = false;
  if (existing > 0) {
    const wxString question = wxString::Format("%d section pictures exist in %s. Replace them?", existing, folder);
    const bool replace = replaceExisting ? replaceExisting(question)
                                         : wxMessageBox(question, "Save sections", wxYES_NO | wxICON_QUESTION, parent) ==
                                               wxYES;
    if (!replace) {
      error = "Nothing written";
      return false;
    }
    // Set only after consent. If the count found no files it stays false, and a picture that turns
    // up before the writing is refused instead of replaced.
    overwrite = true;
  }
  // A null volume or an empty range counts as success with no file written, while a nameless first
  // section fails with a message. Past this check paths.front() is a real path, which the
  // cancellable writer is given as its target.
  const std::vector<std::string> paths = SectionPicturePaths(cells, first, last, target);
  // Nothing to write, or a first section without a name: refused before any file.
  if (colour == nullptr || paths.empty() || paths.front().empty())
    return WriteSectionPictures(colour, first, last, cells, target, overwrite, std::cout, error);
  // The pictures go in through a folder of their own, so that a Cancel or a
  // failure leaves the folder as it was. The pane hears of them once the
  // writer's thread has ended.
  std::ostringstream log;
  const WriteOutcome outcome = WriteWithCancel(
      parent, paths.front(),
      [&](const std::string& temporary, std::string& e) {
        // The checks for existing and source files still look at the target folder; only the
        // output goes beside the temporary file. The size passed after this is three bytes a
        // pixel, uncompressed: 10 sections of 1000 by 800 give 24,000,000. The cast comes first so
        // that the product is formed in 64 bits.
        return WriteSectionPictures(colour, first, last, cells, target, overwrite, log, e,
                                    std::filesystem::path(temporary).parent_path().string());
      },
      static_cast<std::uint64_t>(paths.size()) * colour->GetLargestPossibleRegion().GetSize(0) *
          colour->GetLargestPossibleRegion().GetSize(1) * 3,
      error);
  // Printed whatever the outcome, so the pane also shows how far a cancelled or failed run came.
  std::cout << log.str();
  if (outcome == WriteOutcome::Cancelled)
    error = SaveCancelledText(SavedAs::Folder);
  return outcome == WriteOutcome::Written;
}
