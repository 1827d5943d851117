/*
 * Runs the displacement-field work on a section stack for both the histology and the tiling page.
 * Each page member collects its controls and data in a SectionPage and calls the stackops routine
 * that does the job, so the two pages share one behaviour. A stackops routine first redirects
 * std::cout to the page's log pane, then turns text fields into settings, calls the numerical
 * function and prints its error text there. Pairwise up-sampling links its steps through the
 * page's forward and inverse fields: a registration fills them for one pair, and the interpolation
 * that follows reads the forward one, so that order must hold.
 */
#include "SectionStackFields.h"

#include "FieldRelaxation.h"
#include "HistologyPanel.h"
#include "NeighbourMerging.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionStackOps.h"
#include "Settings.h"
#include "SliceInterpolation.h"
#include "SyNImageRegistration.h"
#include "TilingPanel.h"
#include "WindowYield.h"

#include <armadillo>

#include <wx/app.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace stackops {

namespace {

// The callers pass the number of slices in the stack as `count`, not the number of table rows, so
// the list matches the stack one to one: entry 0 belongs to slice 0.
std::vector<std::string> SectionFiles(const SectionPage& page, int count)
{
  std::vector<std::string> files;
  for (int row = 0; row < count; ++row)
    files.push_back(CellOf(page, row, 1));
  return files;
}

// The fallback serves only a field that does not exist. Text that is present goes through strtod,
// which reads as far as it can: "12abc" gives 12, and an empty field gives 0, not the fallback.
double Number(const wxTextCtrl* field, double fallback)
{
  if (field == nullptr)
    return fallback;
  return std::strtod(TextOfField(field).c_str(), nullptr);
}

// The stack must not be null; callers test it first.
int SliceCount(const FieldStack* stack)
{
  return static_cast<int>(stack->GetLargestPossibleRegion().GetSize()[2]);
}

// The stored-field up-sampling of the page, with the options of its caller.
UpsamplingSettings PageUpsampling(const SectionPage& page, const FieldStack* input)
{
  UpsamplingSettings settings;
  settings.workFolder = TextOfField(page.workFolderText);
  settings.sectionFiles = SectionFiles(page, SliceCount(input));
  settings.sectionTransforms = page.transforms;
  settings.vector = VectorOf(page);
  settings.wholeGridOrigin = true;
  settings.plainPictures = true;
  // A page without these fields works with a pixel size of 1; a field that is there but empty
  // yields 0.
  settings.pixelX = Number(page.inputPixelSizeXText, 1.0);
  settings.pixelY = Number(page.inputPixelSizeYText, 1.0);
  settings.interleavedReads = true;
  return settings;
}

// Expects the caller's redirect to be active, since the error text is printed to std::cout. The
// output is marked as modified only after success, so that ITK filters and viewers fed by it
// update.
bool RunUpsampling(const FieldStack* input, FieldStack* output,
                   const UpsamplingSettings& settings)
{
  std::string error;
  const bool done = UpsampleDeformable(input, output, settings, std::cout, error, [] { YieldBetweenSteps(); });
  if (!done)
    std::cout << error << std::endl;
  else
    output->Modified();
  return done;
}

}  // namespace

bool ApplyDeformations(SectionPage& page, FieldStack* colour, int first, int last, int neighbours, bool apply,
                       bool fromFile)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr) {
    std::cout << "There is no section stack to deform" << std::endl;
    return false;
  }
  // Both pages sample the neighbour average every 8 units, every 16 beyond
  // four neighbours, and warp the slices on request.
  RelaxationWarp warp;
  // The warp settings are filled only when slices are to be warped. Without `apply` the pass
  // receives a null pointer instead and the stack is not marked as modified.
  if (apply) {
    warp.fromFile = fromFile;
    warp.sectionFiles = SectionFiles(page, SliceCount(colour));
    warp.sectionTransforms = page.transforms;
    warp.pixelX = Number(page.inputPixelSizeXText, 1.0);
    warp.pixelY = Number(page.inputPixelSizeYText, 1.0);
  }
  std::string error;
  const bool done = RelaxationPass(colour, first, last, neighbours, TextOfField(page.workFolderText),
                                   RelaxationGridRule::EightOrSixteen, apply ? &warp : nullptr, error);
  if (!done)
    std::cout << error << std::endl;
  // Tested apart from `done`: sections are warped one at a time, so a pass that stopped half-way
  // may already have changed some of them, and viewers must still refresh.
  if (apply)
    colour->Modified();
  return done;
}

bool Resample(SectionPage& page, FieldStack* colour, bool fromFile, const std::function<void()>& beforeSection)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr)
    return false;
  std::string error;
  const bool done = ResampleSections(colour, TextOfField(page.workFolderText), fromFile,
                                     SectionFiles(page, SliceCount(colour)), page.transforms, std::cout, error,
                                     beforeSection);
  if (!done)
    std::cout << error << std::endl;
  // Marked as modified even after a failure, because the sections before the failing one may
  // already have been rebuilt in place.
  colour->Modified();
  return done;
}

bool UpSampleDeformableDenoised(SectionPage& page, const FieldStack* input, FieldStack* output)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (input == nullptr || output == nullptr)
    return false;
  UpsamplingSettings settings = PageUpsampling(page, input);
  settings.measure.clear();  // no merge measure: nothing to announce
  return RunUpsampling(input, output, settings);
}

bool UpSampleDeformableWithMeasure(SectionPage& page, const FieldStack* input, FieldStack* output)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (input == nullptr || output == nullptr)
    return false;
  UpsamplingSettings settings = PageUpsampling(page, input);
  settings.outerNeighbours = UsesFourSections(page);
  // utf8_str returns a temporary buffer, so the text is copied into a std::string at once. A page
  // without the combo box gets an empty measure, the same as the denoised variant.
  settings.measure = page.measureCombo != nullptr ? std::string(page.measureCombo->GetValue().utf8_str()) : "";
  return RunUpsampling(input, output, settings);
}

bool UpSampleSimple(SectionPage& page, const FieldStack* input, FieldStack* output)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (input == nullptr || output == nullptr)
    return false;
  std::string error;
  if (!::UpsampleSimple(input, output, error)) {
    std::cout << error << std::endl;
    return false;
  }
  output->Modified();
  return true;
}

bool InterpolatingSlice(SectionPage& page, FieldStack* colour, int s)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr)
    return false;
  std::string error;
  // Uses whatever forward field the page holds at this moment; it must belong to the pair s and s
  // + 1, as nothing is registered here.
  if (!InterpolateSlice(colour, s, page.forwardField.GetPointer(), error)) {
    std::cout << error << std::endl;
    return false;
  }
  return true;
}

bool UpSample(SectionPage& page, FieldStack* colour, const std::function<bool(int fixed, int moving)>& registerPair)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  int skipped = 0;
  if (colour != nullptr)
    skipped = UpsampleThroughPairs(
        SliceCount(colour), registerPair,
        [&](int slice, std::string& error) {
          // The forward field is fetched from the page anew for each slice, because registering a
          // pair may replace the object the smart pointer holds. A raw pointer taken before the
          // loop could refer to the field of an earlier pair, or to a deleted one.
          return InterpolateSlice(colour, slice, page.forwardField.GetPointer(), error);
        },
        std::cout, [] { YieldBetweenSteps(); });
  if (page.statusBar != nullptr)
    page.statusBar->SetGaugeValue(0);
  // Two tests are needed: a null stack leaves `skipped` at 0 although nothing was done, and a
  // single skipped slice makes the whole run count as incomplete.
  return colour != nullptr && skipped == 0;
}

bool UpSampleRegistered(SectionPage& page, FieldStack* colour, const SectionPairRegistration& registration)
{
  // C library readings of the settings fields: text that is no number gives 0.
  auto text = [](wxTextCtrl* field, const char* fallback) {
    return field != nullptr ? TextOfField(field) : std::string(fallback);
  };
  // The settings page or one of its fields may be missing; each value then takes its own fallback
  // text, so radius becomes 10 and sigma 0. An existing but empty field gives 0 instead.
  HisPanel* settings = page.histologySettings;
  const bool have = settings != nullptr;
  // strtol stops at the first character that is no digit, so "12.7" gives 12.
  const int radius = static_cast<int>(std::strtol(text(have ? settings->radius : nullptr, "10").c_str(), nullptr, 10));
  const int levels =
      static_cast<int>(std::strtol(text(have ? settings->deformableLevels : nullptr, "22").c_str(), nullptr, 10));
  const float sigma =
      static_cast<float>(std::strtod(text(have ? settings->deformableSmoothing : nullptr, "0").c_str(), nullptr));
  const int iterations =
      static_cast<int>(std::strtol(text(have ? settings->deformableIterations : nullptr, "10").c_str(), nullptr, 10));
  // Read through strtod and then truncated, unlike the total variance below: "1e1" gives 10 here,
  // where strtol would give 1.
  const int updateVariance =
      static_cast<int>(std::strtod(text(have ? settings->updateFieldVariance : nullptr, "5").c_str(), nullptr));
  const int totalVariance =
      static_cast<int>(std::strtol(text(have ? settings->totalFieldVariance : nullptr, "5").c_str(), nullptr, 10));
  const std::array<double, 3> vector = VectorOf(page);
  arma::Col<double> weights(3);
  for (int c = 0; c < 3; ++c)
    weights[c] = vector[static_cast<size_t>(c)];

  // Declared before the callback that captures it by reference, and kept until UpSample has
  // returned, so it outlives every call. One object serves all pairs.
  SyNImageRegistration syn;
  syn.logTarget = page.logTarget;
  // A copy, since the parameter is const and an empty one has to be replaced by the SyN default.
  SectionPairRegistration registerPair = registration;
  if (!registerPair)
    registerPair = [&syn](const FieldStack* stack, int fixed, int moving, SectionField::Pointer& forward,
                          SectionField::Pointer& inverse, int r, int l, float s, int i, int u, int t,
                          const arma::Col<double>& w) {
      return syn.registerSyN(stack, fixed, moving, forward, inverse, r, l, s, i, u, t, w);
    };
  return UpSample(page, colour, [&](int fixed, int moving) {
    try {
      // The page's two smart pointers go in by reference, so the registration can put new fields
      // into them. UpSample's interpolation then reads the forward one from the same page object.
      return registerPair(colour, fixed, moving, page.forwardField, page.inverseField, radius, levels, sigma,
                          iterations, updateVariance, totalVariance, weights);
    } catch (const std::exception& e) {
      // An exception is turned into a failed pair, so that it does not end the whole run. The text
      // reaches the log pane because UpSample has set up the redirect by the time a pair is
      // registered. Exceptions not derived from std::exception still pass through.
      std::cout << e.what() << std::endl;
      return false;
    }
  });
}

}  // namespace stackops

// ---- the pages' members ----

namespace {

// Checks the length before indexing, with the error type and wording of Armadillo's own dot
// product: two weights throw here, before weights[2] is read.
float ColourValueOf(arma::Col<double>& weights, const itk::RGBPixel<unsigned char>* pixel)
{
  if (weights.n_elem != 3)
    throw std::logic_error("dot(): objects must have the same number of elements");
  return ColourValueAlong({weights[0], weights[1], weights[2]}, *pixel);
}

}  // namespace

bool HistologyPanel::ApplyDeformations(RGBVolumeType* colour, int first, int last, int neighbours, bool apply,
                                       bool fromFile)
{
  // Page() returns a temporary, which cannot bind to the non-const SectionPage& of the stackops
  // routines, hence the local variable here and in the members below.
  SectionPage page = Page();
  return stackops::ApplyDeformations(page, colour, first, last, neighbours, apply, fromFile);
}

bool HistologyPanel::Resample(RGBVolumeType* colour, bool fromFile)
{
  SectionPage page = Page();
  return stackops::Resample(page, colour, fromFile, [] { YieldBetweenSteps(); });
}

void HistologyPanel::AverageDisplacementFields(float w, std::vector<FieldPointer>* a, std::vector<FieldPointer>* b,
                                               int countA, int countB, FieldPointer output)
{
  TrimmedFieldAverage(w, a, b, countA, countB, output);
}

// Despite the shared name, this overload averages no list: it passes one field and the factor w to
// ScaledField.
void HistologyPanel::AverageDisplacementFields(float w, SectionField* source, SectionField* target)
{
  ScaledField(w, source, target);
}

bool HistologyPanel::UpSampleDeformableDenoised(RGBVolumeType* input, RGBVolumeType* output)
{
  SectionPage page = Page();
  return stackops::UpSampleDeformableDenoised(page, input, output);
}

bool HistologyPanel::UpSampleSimple(RGBVolumeType* input, RGBVolumeType* output)
{
  SectionPage page = Page();
  return stackops::UpSampleSimple(page, input, output);
}

bool HistologyPanel::InterpolatingSlice(RGBVolumeType* colour, int s)
{
  SectionPage page = Page();
  return stackops::InterpolatingSlice(page, colour, s);
}

float HistologyPanel::GetColorValue(arma::Col<double>& weights, itk::RGBPixel<unsigned char>* pixel)
{
  return ColourValueOf(weights, pixel);
}

bool TilingPanel::ApplyDeformations(MosaicVolume* colour, int first, int last, int neighbours, bool apply,
                                    bool fromFile)
{
  SectionPage page = Page();
  return stackops::ApplyDeformations(page, colour, first, last, neighbours, apply, fromFile);
}

bool TilingPanel::Resample(MosaicVolume* colour, bool fromFile)
{
  SectionPage page = Page();
  return stackops::Resample(page, colour, fromFile, [] { YieldBetweenSteps(); });
}

void TilingPanel::AverageDisplacementFields(float w, std::vector<FieldPointer>* a, std::vector<FieldPointer>* b,
                                            int countA, int countB, FieldPointer output)
{
  TrimmedFieldAverage(w, a, b, countA, countB, output);
}

void TilingPanel::AverageDisplacementFields(float w, SectionField* source, SectionField* target)
{
  ScaledField(w, source, target);
}

bool TilingPanel::UpSampleDeformableDenoised(MosaicVolume* input, MosaicVolume* output)
{
  SectionPage page = Page();
  return stackops::UpSampleDeformableDenoised(page, input, output);
}

// Prints its failure text in the log pane, whereas the histology page's member of this name fills
// its own settings and returns the text to its caller.
bool TilingPanel::UpSampleDeformable(MosaicVolume* input, MosaicVolume* output)
{
  SectionPage page = Page();
  return stackops::UpSampleDeformableWithMeasure(page, input, output);
}

bool TilingPanel::UpSampleSimple(MosaicVolume* input, MosaicVolume* output)
{
  SectionPage page = Page();
  return stackops::UpSampleSimple(page, input, output);
}

bool TilingPanel::InterpolatingSlice(MosaicVolume* colour, int s)
{
  SectionPage page = Page();
  return stackops::InterpolatingSlice(page, colour, s);
}

// The mask is accepted but has no effect. No registration is passed either, so each pair goes
// through SyN.
bool HistologyPanel::UpSample(RGBVolumeType* colour, MaskVolumeType* /*mask*/)
{
  SectionPage page = Page();
  return stackops::UpSampleRegistered(page, colour);
}

bool TilingPanel::UpSample(MosaicVolume* colour, MosaicMask* /*mask*/)
{
  SectionPage page = Page();
  return stackops::UpSampleRegistered(page, colour);
}
