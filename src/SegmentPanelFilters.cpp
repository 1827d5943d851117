// The Segment page's label filters: each reads the page's own values (radius,
// denoise radius, label list) and runs the filter of LabelFilters,
// LocalThreshold or PhantomRegion on the mask it is given.
#include "SegmentPanel.h"

#include "LabelFilters.h"
#include "Messages.h"
#include "MyClasses.h"
#include "TextNumbers.h"

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

// Standard output goes to the page's output pane while one filter runs.
std::unique_ptr<wxStreamToRichTextRedirector> RedirectTo(wxRichTextCtrl* pane)
{
  // Without a pane the caller holds a null pointer, nothing is redirected and the filter's text
  // stays on the ordinary standard output.
  if (pane == nullptr)
    return nullptr;
  return std::make_unique<wxStreamToRichTextRedirector>(pane, std::cout);
}

// The "Radius:" text as a whole number of voxels: no digits give 0, a
// negative entry counts as 0, and a ball wider than the mask is cut to it.
unsigned MorphologyRadius(const wxTextCtrl* text, const itk::Image<unsigned char, 3>* mask)
{
  // This test comes before the mask is touched; once there is a text field, the mask must not be
  // null.
  if (text == nullptr)
    return 0;
  const long r = ReadInteger(text->GetValue().ToStdString());
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  // Signed, because r may be negative and both must have one type for std::min.
  const long widest = static_cast<long>(std::max({size[0], size[1], size[2]}));
  // Both limits apply before the cast. With a 512 x 512 x 200 mask, "600" gives 512 and "-3" gives
  // 0; cast directly, -3 would become a huge unsigned radius.
  return static_cast<unsigned>(std::max(0L, std::min(r, widest)));
}

// Goes by the list's text, not by the position of its selection. A page without a list yields
// label 0.
int ListLabel(const wxBitmapComboBox* list)
{
  return list == nullptr ? 0 : static_cast<int>(ReadInteger(list->GetValue().ToStdString()));
}

}  // namespace

// Gives callers the same clamped radius that Dilate uses, so the two cannot differ for one mask.
unsigned SegmentPanel::MorphologyRadiusFor(const LabelMaskType* mask) const
{
  return MorphologyRadius(morphologyRadiusText, mask);
}

// The caller chooses the label here, while ClearLabel takes it from the page's list; the radius
// comes from the page in either case.
void SegmentPanel::Dilate(LabelMaskType* mask, int label, wxString mode)
{
  // Must be a named local: it lives until the method returns, so it covers the whole filter call.
  auto redirect = RedirectTo(outputPane);
  MorphologyOfLabel(mask, label, MorphologyRadius(morphologyRadiusText, mask), PlaneModeFromText(mode.ToStdString()),
                    MorphologyOperation::Dilate, Growth::OverOtherLabels);
}

void SegmentPanel::ClearLabel(LabelMaskType* mask)
{
  auto redirect = RedirectTo(outputPane);
  ClearLabelValue(mask, ListLabel(labelCombo));
}

void SegmentPanel::ClearLabel4D(LabelMask4DType* mask)
{
  auto redirect = RedirectTo(outputPane);
  ClearLabelValue4D(mask, ListLabel(labelCombo));
}

void SegmentPanel::MajorityFilterSingle(LabelMaskType* mask, int label, wxString mode)
{
  // A page without the spin control filters with radius 1.
  const int r = denoiseRadiusSpin != nullptr ? denoiseRadiusSpin->GetValue() : 1;
  MajorityFilterOfLabel(mask, label, r, PlaneModeFromText(mode.ToStdString()));
}

void SegmentPanel::MajorityFilter(LabelMaskType* mask, wxString mode)
{
  const int r = denoiseRadiusSpin != nullptr ? denoiseRadiusSpin->GetValue() : 1;
  MajorityFilterOfAllLabels(mask, r, PlaneModeFromText(mode.ToStdString()));
}

int SegmentPanel::getMostFrequentElement(std::vector<unsigned char>& values)
{
  return GetMostFrequentElement(values);
}

// This and the three plane variants differ only in the fixed PlaneMode; no mode text is parsed.
void SegmentPanel::SmoothMaskSingle(LabelMaskType* mask, int label, float amount)
{
  SmoothLabel(mask, label, amount, PlaneMode::Volume);
}

void SegmentPanel::SmoothMaskSingleXY(LabelMaskType* mask, int label, float amount)
{
  SmoothLabel(mask, label, amount, PlaneMode::XY);
}

void SegmentPanel::SmoothMaskSingleXZ(LabelMaskType* mask, int label, float amount)
{
  SmoothLabel(mask, label, amount, PlaneMode::XZ);
}

void SegmentPanel::SmoothMaskSingleYZ(LabelMaskType* mask, int label, float amount)
{
  SmoothLabel(mask, label, amount, PlaneMode::YZ);
}

bool SegmentPanel::LocalThresholdFilter(itk::Image<float, 3>* grey, LabelMaskType* mask)
{
  auto redirect = RedirectTo(outputPane);
  std::string error;
  const auto showProgress = [this](int percent) {
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(percent);
  };
  // The leading :: is needed: inside the class the plain name finds this two-argument member and
  // hides the free function.
  const bool done = ::LocalThresholdFilter(grey, mask, localThresholdSettings, error, showProgress);
  // Printed while redirect is still alive, so the reason lands in the output pane too.
  if (!done)
    std::cout << "Local thresholding not done: " << error << std::endl;
  return done;
}

void SegmentPanel::AddPhantomRegion(itk::Index<3> seed, itk::Image<float, 3>* grey, LabelMaskType* mask)
{
  auto redirect = RedirectTo(outputPane);
  // Works on a copy, so the list's label applies to this call only and phantomSettings keeps its
  // own.
  PhantomRegionSettings settings = phantomSettings;
  settings.label = ListLabel(labelCombo);
  ::AddPhantomRegion(seed, grey, mask, settings);
}

void SegmentPanel::OnDefinePhantom(wxCommandEvent&)
{
  if (definePhantomButton == nullptr)
    return;
  // The caption itself holds the state: the next one is computed from the text now shown, so
  // changing that text elsewhere changes the step that follows.
  definePhantomButton->SetLabel(NextDefinePhantomLabel(definePhantomButton->GetLabel().ToStdString()));
}
