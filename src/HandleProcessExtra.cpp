// Processing commands that no control of the Process page sends: histogram
// matching, the vesselness filter, the distance map, the fill-hole difference,
// masked value replacement, the mask from the mesh, the rotation between two
// directions and the multi-atlas label fusion. They read controls that the
// pages declare and do not create; while such a control is missing the
// command finds nothing to work with and changes nothing.

#include "Vexalo.h"

#include "HistologyPanel.h"
#include "ImageProcessing.h"
#include "Messages.h"
#include "MyClasses.h"
#include "ProcessCommandSteps.h"
#include "ProcessState.h"
#include "QCTPanel.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "TextNumbers.h"
#include "UndoStack.h"
#include "WindowYield.h"

#include <itkImageSource.h>
#include <itkMacro.h>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/richtext/richtextctrl.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>
#include <vector>

using namespace processing;

namespace {

// Only the voxel counts along the three axes are compared; origin, spacing and direction may
// differ. A null on either side counts as a different size, so the callers' "differ in size"
// message covers a missing volume too.
bool SameSize(const itk::ImageBase<3>* a, const itk::ImageBase<3>* b)
{
  return a != nullptr && b != nullptr && a->GetLargestPossibleRegion().GetSize() == b->GetLargestPossibleRegion().GetSize();
}

// The typed grey levels and reference slice of the histogram matching, with
// their limits (the matching tables hold 10000 levels).
struct MatchingSettings {
  // With no slices, ReferenceOk refuses every reference, since none is below 0. The largest
  // reference taken is slices - 1.
  long levels = 0, reference = 0, slices = 0;
  bool LevelsOk() const { return levels >= 1 && levels <= 10000; }
  bool ReferenceOk() const { return reference >= 0 && reference < slices; }
};

// Reads through f.processPanel and f.image without a check, so the caller must have tested both,
// as HistogramMatchingGreyscale does. The slice count is the volume's size along z.
MatchingSettings ReadMatchingSettings(MyFrame& f)
{
  MatchingSettings settings;
  settings.levels = ReadInteger(TextOf(f.processPanel->histogramLevelsText));
  settings.reference = ReadInteger(TextOf(f.processPanel->referenceSliceText));
  settings.slices = static_cast<long>(f.image->GetLargestPossibleRegion().GetSize()[2]);
  return settings;
}

}  // namespace

// ---------------------------------------------------------------------------
// Histogram matching

void MyFrame::OnHistogramMatching(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this) || processPanel == nullptr)
    return;
  wxBusyCursor busy;
  StopRotateAndScroll();
  // The colour case has to come before GreyTarget: it works on imageRGB and returns, and a colour
  // stack that could not be matched must not fall through to the grey path.
  if (colorImage && imageRGB && imageRGB->GetBufferPointer() != nullptr) {
    // Colour slices are matched channel by channel by the stack's colour normalisation.
    if (HistogramMatchingColor()) {
      ShowColour(*this, Rebuild::DropMask | Rebuild::DropSurfaces);
      Render();
    }
    return;
  }
  if (!GreyTarget(*this))
    return;
  // HistogramMatchingGreyscale returns nothing, so success is read from the pointer: a kept
  // matching puts a new volume into image, while a refusal or Cancel leaves the old one. Holding
  // the old volume here also keeps its address from being reused by the new one, which would make
  // the comparison fail.
  ImageType::Pointer before = image;
  HistogramMatchingGreyscale();
  if (image == before)
    return;
  ShowGrey(*this, Rebuild::Keep);
  Render();
}

void MyFrame::HistogramMatchingGreyscale()
{
  if (!AnyImage(*this) || !GreyTarget(*this) || processPanel == nullptr)
    return;
  const ImageType* grey = image.GetPointer();
  // The minimum and maximum before matching serve twice: they set the scale down to grey levels
  // and, at the end, the scale back to the original value range.
  const auto former = ResultBesideWindow([grey] { return improc::ValueRange(grey); });
  Print("", "", former[0], -1);
  Print("", "", former[1], -1);
  const MatchingSettings settings = ReadMatchingSettings(*this);
  const long levels = settings.levels, reference = settings.reference;
  // Both settings are tested before any voxel is touched. A volume of 40 slices takes references 0
  // to 39, and the message names that upper limit.
  if (!settings.LevelsOk()) {
    Print("", "", "The number of grey levels must lie between 1 and 10000.", -1);
    return;
  }
  if (!settings.ReferenceOk()) {
    Print("", "", wxString::Format("The reference slice must lie between 0 and %ld.", settings.slices - 1), -1);
    return;
  }
  // The guarded step writes only these two locals. When it fails or is cancelled the method
  // returns with image and the panel's reference histogram as they were.
  ImageType::Pointer result;
  std::vector<double> referenceHistogram;
  if (!GuardedWithCancel(*this, "Histogram matching failed", "Histogram matching", [&] {
        // Values are spread over the level numbers first. With a range of -1000 to 3000 and 256
        // levels, -1000 goes to 0 and 3000 to 255; the last level is levels - 1 because counting
        // starts at 0.
        const LinearMap toLevels = RescaleMap(former[0], former[1], 0.0, static_cast<double>(levels - 1));
        auto matched = improc::ApplyLinearMap(image.GetPointer(), toLevels);
        referenceHistogram =
            improc::MatchSlicesToReference(matched, static_cast<int>(reference), static_cast<int>(levels));
        // Matching can move the extremes, so the range is measured again. Scaling from the
        // measured range, not from 0 to levels - 1, brings the result's ends back to the former
        // minimum and maximum.
        const auto range = improc::ValueRange(matched.GetPointer());
        result = improc::ApplyLinearMap(matched.GetPointer(), RescaleMap(range[0], range[1], former[0], former[1]));
      }, StepRuns::BesideTheWindow))
    return;
  // Only a matching that is kept takes a snapshot: a refused or cancelled one would restore nothing.
  SaveForUndo(true, false, false, false, false);
  // Replaced only after SaveForUndo, which has to see the old volume. The caller notices the
  // change by this new pointer.
  image = result;
  // Kept for matching single slices to the same reference afterwards.
  processPanel->referenceHistogram = referenceHistogram;
}

// Returns true only when the run was not cancelled and NormalizeColors reported a change; the
// caller redraws on true alone.
bool MyFrame::HistogramMatchingColor()
{
  if (!imageRGB || imageRGB->GetBufferPointer() == nullptr || processPanel == nullptr || histologyPanel == nullptr)
    return false;
  const long reference = ReadInteger(TextOf(processPanel->referenceSliceText));
  const long slices = static_cast<long>(imageRGB->GetLargestPossibleRegion().GetSize()[2]);
  if (reference < 0 || reference >= slices) {
    Print("", "", wxString::Format("The reference slice must lie between 0 and %ld.", slices - 1), -1);
    return false;
  }
  // The slices are matched in place: a Cancel puts them back from the undo
  // step, or from a copy of their own when no step could be kept.
  SaveForUndo(false, true, false, false, false);
  RestorePoint before(*this, InPlacePart::Colour);
  if (!before.Ready()) {
    Print("", "", "Histogram matching failed: not enough memory", -1);
    return false;
  }
  // Taken before the run so that a Cancel can put the histograms back together with the voxels.
  // Otherwise the panel could hold histograms that belong to a matching which was undone.
  const auto histograms = histologyPanel->referenceHistograms;
  CancelProgress window(this, "Histogram matching", "Histogram matching", 100);
  bool changed = false;
  if (window.Run([&] { changed = histologyPanel->NormalizeColors(imageRGB, static_cast<int>(reference)); }))
    return changed;
  before.Restore();
  histologyPanel->referenceHistograms = histograms;
  Print("", " ", "Histogram matching cancelled; nothing was changed.", -1);
  return false;
}

// Changes no voxels: it puts the matching button's label back to "Normalize" and disables the
// apply button. Each button is tested on its own, so one may be absent.
void MyFrame::OnHistogramMatchingApply(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this) || processPanel == nullptr)
    return;
  if (processPanel->matchingButton != nullptr)
    processPanel->matchingButton->SetLabel("Normalize");
  if (processPanel->matchingApplyButton != nullptr)
    processPanel->matchingApplyButton->Disable();
}

// ---------------------------------------------------------------------------
// Vesselness

void MyFrame::OnVesselnessFilter(wxCommandEvent& /*event*/)
{
  if (imageShown && !colorImage) {
    RunFilterCommand(*this, "Applying vessel enhancement filter...", "Applying vessel enhancement filter...",
                     &MyFrame::VesselnessFilter);
  } else if (colorImage) {
    Print("", ".", "Vessel enhancement filter not implemented for color images.", -1);
  }
}

// Returns true only once a new volume is installed. Every refusal, failure or Cancel returns false
// before the undo step is taken, so image and undo history stay as they were.
bool MyFrame::VesselnessFilter()
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (colorImage || !GreyTarget(*this) || processPanel == nullptr)
    return false;
  std::vector<double> sigmas;
  {
    // The inner block limits the redirection of std::cerr to the parsing, so what the parser
    // reports there reaches the output pane and the stream is back to normal before the filter
    // starts.
    wxStreamToRichTextRedirector redirect(outputPane, std::cerr);
    const wxString scales = processPanel->sigmaListText != nullptr ? processPanel->sigmaListText->GetValue() : "";
    sigmas = parseSigmaValues(scales.ToStdWstring());
  }
  if (sigmas.empty()) {
    Print("", "", "The scale list holds no sigma; the image is unchanged.", -1);
    return false;
  }
  // The value 10 holds only while the settings page or its field does not exist; an existing field
  // replaces it.
  long magnitude = 10;
  if (settings != nullptr && settings->qctPanel != nullptr && settings->qctPanel->vesselnessMagnitude != nullptr)
    magnitude = ReadInteger(settings->qctPanel->vesselnessMagnitude->GetValue().ToStdString());
  ImageType::Pointer result;
  if (!GuardedWithCancel(*this, "Vessel enhancement failed", "Vessel enhancement", [&] {
        result = improc::VesselnessEnhance(image.GetPointer(), sigmas, static_cast<float>(magnitude));
      }, StepRuns::BesideTheWindow))
    return false;
  SaveForUndo(true, false, false, false, false);
  InstallGrey(*this, result, Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
  return true;
}

// ---------------------------------------------------------------------------
// Distance map and fill-hole difference

void MyFrame::OnDistanceMap(wxCommandEvent& /*event*/)
{
  StopPaint();
  DistanceMap();
}

void MyFrame::DistanceMap()
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (!ValidMask(*this) || !GreyTarget(*this) || colorImage)
    return;
  const long label =
      ReadInteger(segmentPanel != nullptr ? TextOf(segmentPanel->distanceLabelText) : std::string());
  // The map is computed on the mask's grid but takes the place of the grey volume, so the two
  // grids must have equal voxel counts.
  if (!SameSize(mask, image)) {
    Print("", "", "The mask and the image differ in size; no distance map was made.", -1);
    return;
  }
  YieldBetweenSteps(true);
  // The distance map works on a copy of the label, so the mask keeps the
  // segmentation; the grey volume can be brought back by undo.
  ImageType::Pointer distance;
  const auto measure = [&] { distance = improc::SquaredDistanceInLabel(mask.GetPointer(), static_cast<int>(label)); };
  if (!GuardedWithCancel(*this, "The distance map failed", "Distance map", measure, StepRuns::BesideTheWindow))
    return;
  // The map was made from the mask, so it is given the image's position and voxel size before it
  // is installed; the rebuilt views then place it where the grey volume was.
  distance->SetOrigin(image->GetOrigin());
  distance->SetSpacing(image->GetSpacing());
  SaveForUndo(true, false, false, false, false);
  InstallGrey(*this, distance, Rebuild::NewViews | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
}

void MyFrame::OnAnisotropicFilter(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this))
    return;
  StopRotateAndScroll();
  StopPaint();
  AnisotropicFilter();
}

// Despite its name, this replaces the grey volume by its fill-hole difference. The result is built
// in a separate volume and installed only when the guarded step succeeds.
void MyFrame::AnisotropicFilter()
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (colorImage || !GreyTarget(*this))
    return;
  ImageType::Pointer difference;
  const auto fill = [&] { difference = improc::FillHoleDifference(image.GetPointer()); };
  if (!GuardedWithCancel(*this, "The fill-hole difference failed", "Fill-hole difference", fill,
                         StepRuns::BesideTheWindow))
    return;
  InstallGrey(*this, difference, Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
}

// ---------------------------------------------------------------------------
// Masked value replacement and mask from mesh

void MyFrame::OnReplaceMasked(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this) || !ValidMask(*this))
    return;
  StopRotateAndScroll();
  // The label is 0 when there is no label combo to read.
  const long label = segmentPanel != nullptr && segmentPanel->labelCombo != nullptr
                         ? ReadInteger(segmentPanel->labelCombo->GetValue().ToStdString())
                         : 0;
  const QCTPanelSettings* page = settings != nullptr ? settings->qctPanel : nullptr;
  if (colorImage && imageRGB && imageRGB->GetBufferPointer() != nullptr) {
    Print("", "", "Replacing colors in mask...", -1);
    // Tested before SaveForUndo, so a refusal leaves no step in the undo history. The grey branch
    // keeps the same order.
    if (!SameSize(mask, imageRGB)) {
      Print("", "", "The mask and the image differ in size; nothing was replaced.", -1);
      return;
    }
    // ReplaceUnderLabel writes into the existing voxels, so the undo step must be saved before it
    // runs. Saved afterwards, it would hold the replaced colours.
    SaveForUndo(false, true, false, false, false);
    wxColour colour = page != nullptr && page->replacementColour != nullptr ? page->replacementColour->GetColour()
                                                                            : *wxWHITE;
    RGBPixelType value;
    value[0] = colour.Red();
    value[1] = colour.Green();
    value[2] = colour.Blue();
    improc::ReplaceUnderLabel(imageRGB.GetPointer(), mask.GetPointer(), static_cast<int>(label), value);
    ShowColour(*this, Rebuild::DropMask | Rebuild::DropSurfaces);
  } else if (GreyTarget(*this)) {
    Print("", "", "Replacing values in mask...", -1);
    if (!SameSize(mask, image)) {
      Print("", "", "The mask and the image differ in size; nothing was replaced.", -1);
      return;
    }
    SaveForUndo(true, false, false, false, false);
    // Without the settings page the replacement is 0, while the colour branch falls back to white.
    const float value =
        static_cast<float>(ReadDecimal(page != nullptr ? TextOf(page->replacementValue) : std::string("0")));
    improc::ReplaceUnderLabel(image.GetPointer(), mask.GetPointer(), static_cast<int>(label), value);
    ShowGrey(*this, Rebuild::Keep);
  } else {
    return;
  }
  // Redrawing the colour image drops the mask from the views, so the mask is shown again before
  // the final render.
  ReshowMask(*this);
  Render();
  Print("", " ", "Done", -1);
}

void MyFrame::OnGetMask(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this) || !shapePresent || !shape)
    return;
  // An empty mask is made first when there is no valid one, so that both the undo step and GetMask
  // have a mask volume to work on.
  if (!ValidMask(*this))
    MakeEmptyMask();
  Print("", "Generating mask...", "Generating mask of selected label from mesh...", -1);
  StopRotateAndScroll();
  StopPaint();
  SaveForUndo(false, false, true, false, false);
  {
    wxBusyCursor busy;
    GetMask();
  }
  Print("", " ", "Done", -1);
}

// ---------------------------------------------------------------------------
// Rotation between two directions

void MyFrame::GetTransformFromVectors(const double from[3], const double to[3], itk::Matrix<double, 3, 3>& result)
{
  wxBusyCursor busy;
  // The nine values come row by row: row r, column c is m[3 * r + c], so row 1, column 2 is m[5].
  // OnAlignAxis passes the chosen axis as the first direction and end minus start as the second, a
  // vector of whatever length the landmarks give.
  const auto m = RotationBetween({{from[0], from[1], from[2]}}, {{to[0], to[1], to[2]}});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      result[r][c] = m[3 * r + c];
}

void MyFrame::GetTransformFromVectors(const double from[3], const double to[3], vtkSmartPointer<vtkMatrix4x4> result)
{
  if (!result)
    return;
  const auto m = RotationBetween({{from[0], from[1], from[2]}}, {{to[0], to[1], to[2]}});
  // The rotation fills the upper left 3 by 3 block, with no translation and a last row of 0 0 0 1.
  // VTK reads the 16 values row by row too, so m[5] lands at index 6, which is 4 * 1 + 2.
  double elements[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
  result->DeepCopy(elements);
  result->Modified();
}

// ---------------------------------------------------------------------------
// Multi-atlas label fusion

void MyFrame::Merge(int count)
{
  StopRotateAndScroll();
  ProcessState& state = Process();
  // The cast gives null both when there is no dilate filter and when the filter does not produce a
  // mask image, so the single null test below covers both cases.
  const auto* region = dynamic_cast<itk::ImageSource<MaskType>*>(dilateFilter.GetPointer());
  // OnMerge passes mergeCounter + 1, so a counter of 0 fuses one atlas. The limit also bounds the
  // loop below, which reads entries 0 to count - 1, at most 29.
  if (count < 1 || count > 30 || !GreyTarget(*this) || region == nullptr) {
    Print("", "", "Label fusion needs the grown mask region and 1 to 30 atlases.", -1);
    return;
  }
  // These are plain pointers that own nothing: the volumes stay alive through the process state,
  // whose atlas entries must not be released while the fusion runs.
  std::vector<improc::Atlas> atlases;
  for (int k = 0; k < count; ++k)
    atlases.push_back({state.atlasImages[k].GetPointer(), state.atlasLabels[k].GetPointer()});
  auto* regionSource = const_cast<itk::ImageSource<MaskType>*>(region);
  // Taking the field as a pointer to member lets both combos share one set of null checks. A
  // missing page or combo gives an empty string, which selects the defaults below.
  const auto readCombo = [this](MyComboBox* SegPanel::*field) -> std::string {
    if (settings == nullptr || settings->segPanel == nullptr || settings->segPanel->*field == nullptr)
      return std::string();
    return (settings->segPanel->*field)->GetValue().ToStdString();
  };
  const std::string patch = readCombo(&SegPanel::fusionPatchCombo);
  const std::string power = readCombo(&SegPanel::fusionPowerCombo);
  // An odd patch width w becomes the radius (w - 1) / 2: 3 gives 1, 5 gives 2, 7 gives 3. Any
  // other text gives 0, a single voxel. The power falls back to -1 in the same way.
  const int r = patch == "3" ? 1 : patch == "5" ? 2 : patch == "7" ? 3 : 0;
  const int p = power == "-2" ? -2 : power == "-3" ? -3 : power == "-4" ? -4 : -1;
  MaskType::Pointer fused;
  // The votes are kept only with the mask they made: a Cancel leaves both.
  improc::FusionVotes votes;
  // The region's image is taken here, on the window's thread; the worker reads only images.
  const MaskType* regionMask = regionSource->GetOutput();
  const auto fuse = [&] { fused = improc::FuseLabels(image.GetPointer(), atlases, regionMask, r, p, &votes); };
  if (!GuardedWithCancel(*this, "Label fusion failed", "Label fusion", fuse, StepRuns::BesideTheWindow))
    return;
  // A null result after a run that was neither cancelled nor failed means the inputs were refused.
  // Nothing has been stored yet, so the old mask and votes remain.
  if (!fused) {
    Print("", "", "Label fusion needs atlases and a region of the grey volume's size.", -1);
    return;
  }
  // The fusion replaces the mask: one undo step brings the old one back.
  SaveForUndo(false, false, true, false, false);
  state.votes = votes;
  // The mask is now a different volume, not the old one rewritten, so OnMerge points the mask
  // connector at it again before it redraws.
  mask = fused;
  unsavedMask = true;
}
