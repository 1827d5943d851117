// The threshold windows and their commands: opening and closing the windows,
// connecting the labels' ranges, the text and slider edits of the current
// label's range, seed selection and automatic thresholding.
#include "SegmentationState.h"

#include "AutomaticThresholds.h"
#include "CancelProgress.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "TextNumbers.h"
#include "ThresholdTable.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "Utils.h"

#include <wx/bmpcbox.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>

using namespace segment;

namespace {

// Either flag is enough here. Handlers that serve both grey and colour volumes test this first and
// return without touching the mask or the ranges.
bool ImageLoaded(const MyFrame& f)
{
  return f.imageShown || f.colorImage;
}

// A colour volume fails this test even when imageShown is set, so the grey edits cannot write grey
// ranges while colour data is shown. The image pointer is tested too.
bool GreyLoaded(const MyFrame& f)
{
  return f.imageShown && !f.colorImage && f.image;
}

// Accepts null so that callers can pass a button whose panel does not exist. SetValue sends no
// toggle event, so setting a button here does not run its handler again.
void SetToggle(wxToggleButtonBase* toggle, bool on)
{
  if (toggle != nullptr)
    toggle->SetValue(on);
}

// Index of the selected label in the range arrays: label 1 uses entry 0 and label 255 uses entry
// 254. Label 0 would give -1 and is held at entry 0. Callers turn the index back into a label with
// k + 1.
int Entry(const MyFrame& f)
{
  return std::max(0, std::min(254, SelectedLabel(f) - 1));
}

wxString Number(float value)
{
  return wxString::Format("%f", static_cast<double>(value));
}

float TextValue(const wxTextCtrl* text)
{
  return text != nullptr ? static_cast<float>(ReadDecimal(text->GetValue().ToStdString())) : 0.0f;
}

// One of the image's slice planes holds more than 1024 x 1024 voxels: slider
// drags then apply once, at thumb release.
bool LargeImage(const MyFrame& f)
{
  // The sizes are widened to double so that their products cannot overflow an integer. The
  // comparison is strict: a plane of exactly 1024 x 1024 = 1048576 voxels does not count as large.
  const double sx = f.dimensions[0], sy = f.dimensions[1], sz = f.dimensions[2];
  return sx * sy > 1048576.0 || sy * sz > 1048576.0 || sx * sz > 1048576.0;
}

// A hue or lightness bound as its field shows it: four decimals at most, so
// that the narrow field shows it whole (a slider's 0.199999 shows as 0.2,
// not as a cut 0.1999).
wxString ColourBoundText(float value)
{
  // Rounding happens before the text is made: 0.199999 * 1e4 = 1999.99 rounds to 2000, and 2000 /
  // 1e4 gives 0.2.
  return fix(static_cast<float>(std::round(static_cast<double>(value) * 1e4) / 1e4), 4);
}

// Reads the stored bounds of entry k, not the sliders, so a caller that has just changed a bound
// must store it before calling this.
void ShowColourBounds(MyFrame& f, int k)
{
  if (f.thresholdsRGB == nullptr)
    return;
  ShowText(f.thresholdsRGB->lightnessUpperText, ColourBoundText(f.lightUpper[k]));
  ShowText(f.thresholdsRGB->lightnessLowerText, ColourBoundText(f.lightLower[k]));
  ShowText(f.thresholdsRGB->hueUpperText, ColourBoundText(f.hueUpper[k]));
  ShowText(f.thresholdsRGB->hueLowerText, ColourBoundText(f.hueLower[k]));
}

void BringUp(wxFrame* window)
{
  // De-iconizing a hidden frame would map it again later, after it was hidden.
  if (!window->IsShown())
    window->Show();
  if (window->IsIconized())
    window->Iconize(false);
  window->SetFocus();
  window->Raise();
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing the windows

void MyFrame::OnAdjustThresholds(wxCommandEvent&)
{
  // The command works as a switch: while adjustingThresholds is set, a press hides the window and
  // leaves the tool; otherwise it fills the window from the stored ranges, shows it and enters the
  // tool.
  wxToggleButtonBase* toggle = segmentPanel != nullptr ? segmentPanel->thresholdControlsButton : nullptr;
  if (!ImageLoaded(*this) || thresholds == nullptr || thresholdsRGB == nullptr) {
    // The click has already pressed the button, so it is released again when no window can open.
    SetToggle(toggle, false);
    return;
  }
  StopRotateAndScroll();
  if (adjustingThresholds) {
    Print("", " ", "", -1);
    if (colorImage)
      thresholdsRGB->Hide();
    else
      thresholds->Hide();
    StopPaint();
    Render();
    return;
  }

  const int k = Entry(*this);
  if (colorImage) {
    wxSliderFloat* sliders[4] = {thresholdsRGB->lightnessLowerSlider, thresholdsRGB->lightnessUpperSlider,
                                 thresholdsRGB->hueLowerSlider, thresholdsRGB->hueUpperSlider};
    // The values must stay in the order of the slider array above, because the loop pairs them by
    // index.
    const float values[4] = {lightLower[k], lightUpper[k], hueLower[k], hueUpper[k]};
    for (int i = 0; i < 4; ++i) {
      sliders[i]->SetFloatMin(0.0f);
      sliders[i]->SetFloatMax(1.0f);
      sliders[i]->SetFloatValue(values[i]);
    }
    // The texts show the bounds in force, as the sliders do.
    ShowColourBounds(*this, k);
    BringUp(thresholdsRGB);
  } else {
    // The limits of the grey scale, b[0] lowest and b[1] highest. Typed bounds are clamped to the
    // same pair, so a field and its slider cover the same range.
    const auto b = GreyBounds(*this);
    for (wxSliderFloat* s : {thresholds->lowerSlider, thresholds->upperSlider}) {
      s->SetFloatMin(b[0]);
      s->SetFloatMax(b[1]);
    }
    thresholds->lowerSlider->SetFloatValue(greyLower[k]);
    thresholds->upperSlider->SetFloatValue(greyUpper[k]);
    ShowText(thresholds->upperText, fix(greyUpper[k], 4));
    ShowText(thresholds->lowerText, fix(greyLower[k], 4));
    BringUp(thresholds);
  }
  // StopPaint releases the tool toggles, so it must come before this window's own toggle is
  // pressed and before adjustingThresholds is set below.
  StopPaint();
  MakeSphereCursor();
  SetToggle(segmentPanel != nullptr ? segmentPanel->paintButton : nullptr, false);
  SetToggle(segmentPanel != nullptr ? segmentPanel->delineateButton : nullptr, false);
  delineating = false;
  // Leaving the other tools released every toggle; this one stays pressed while its window is open.
  SetToggle(toggle, true);
  // Thresholds are painted into the mask, so an empty one is made when there is none or when it is
  // not marked present.
  if (!mask || !maskPresent) {
    MakeEmptyMask();
    maskPresent = true;
    UpdateVolumeRenderingTypes();
  }
  // The combo's position is shifted by one: its first entry, index 0, gives -1, the second gives
  // 0, the third 1.
  if (segmentPanel != nullptr && segmentPanel->paintOverCombo != nullptr)
    paintOver = segmentPanel->paintOverCombo->GetSelection() - 1;
  PointMaskConnectorAtMask();
  painting = false;
  // From here on the next press of the button takes the closing branch at the top.
  adjustingThresholds = true;
  MaskToPaintPlaneAll(true);
  Render();
  currentLabel = SelectedLabel(*this);
  SaveForUndo(false, false, true, false, false);
}

void MyFrame::OnCloseThresholds(wxCommandEvent&)
{
  if (!ImageLoaded(*this))
    return;
  StopPaint();
  Render();
}

void MyFrame::OnConnectThresholds(wxCommandEvent&)
{
  if (!ImageLoaded(*this) || !maskPresent || !mask)
    return;
  Print("", "", "Connecting thresholds", -1);
  StopRotateAndScroll();
  StopPaint();
  Render();
  // Saved before the ranges and the mask change, so that undo can return to the state before
  // connecting.
  SaveForUndo(false, false, true, false, false);
  // Connecting settles the ranges and applying then labels the mask by them. In the opposite order
  // the mask would still follow the old ranges.
  if (colorImage) {
    ConnectThresholdsRGB();
    ApplyThresholdsRGB();
  } else {
    ConnectThresholds();
    ApplyThresholds();
  }
  RedisplayMask(*this);
  Print("", " ", "Done", -1);
}

void MyFrame::OnApplyThresholds(wxCommandEvent&)
{
  ApplyThresholds();
  Print("", " ", "", -1);
}

void MyFrame::OnApplyThresholdsRGB(wxCommandEvent&)
{
  ApplyThresholdsRGB();
  Print("", " ", "", -1);
}

void MyFrame::OnInvertThresholds(wxCommandEvent&)
{
  ApplyThresholds();
}

void MyFrame::OnThresholding(wxCommandEvent&)
{
  if (!ImageLoaded(*this))
    return;
  StopPaint();
  // Takes the bounds as they stand in the text fields, not from the stored ranges. On a colour
  // volume the command does no more than leave the current tool.
  if (GreyLoaded(*this) && thresholds != nullptr)
    Thresholding(TextValue(thresholds->lowerText), TextValue(thresholds->upperText), true, true, true);
}

// ---------------------------------------------------------------------------
// Seed selection

void MyFrame::OnSelectSeed(wxCommandEvent&)
{
  wxToggleButtonBase* toggle = segmentPanel != nullptr ? segmentPanel->selectSeedButton : nullptr;
  if (!ImageLoaded(*this) || segmentPanel == nullptr) {
    SetToggle(toggle, false);
    return;
  }
  StopRotateAndScroll();
  // The panel's flag, not the button's state, decides whether this press starts or ends seed
  // selection.
  if (segmentPanel->seedSelectionActive) {
    StopPaint();
    Render();
    SetToggle(toggle, false);
    segmentPanel->seedSelectionActive = false;
    Print("", " ", "", -1);
    return;
  }
  Print("", "Select pixels", "", -1);
  StopPaint();
  Render();
  // Pressed only after StopPaint, which would release it again.
  SetToggle(toggle, true);
  segmentPanel->seedSelectionActive = true;
  if (!mask || !maskPresent)
    MakeEmptyMask();
  ColourSeeds& seeds = Segmentation().colourSeeds;
  // The count is tested first because back() needs a non-empty list. Earlier seeds are redone only
  // if the latest one is a threshold seed.
  if (seeds.SeedCount() > 0 && seeds.seedModes.back() == ColourSeeds::seedThreshold)
    seeds.Redo(imageRGB, mask, slice[1], slice[0], slice[2]);
  RedisplayMask(*this);
  Render();
  Refresh();
}

// ---------------------------------------------------------------------------
// Grey window edits

namespace {

// The current label's grey range becomes [lower, upper], set and on top; the mask is repainted.
void StoreGreyRange(MyFrame& f, float lower, float upper)
{
  // The bounds are stored before PaintThreshold so that the repaint sees them. With label 5
  // selected, entry 4 is written and k + 1 gives label 5 again for the top position. Callers pass
  // lower <= upper.
  const int k = Entry(f);
  f.greyLower[k] = lower;
  f.greyUpper[k] = upper;
  f.thresholdSet[k] = 1;
  f.SetLabelOnTop(static_cast<unsigned char>(k + 1));
  f.PaintThreshold();
}

// Both fields are read whichever one was sent, so a pending edit in the other field takes effect
// as well. The results go back to the texts and sliders before they are stored.
void GreyTextEdit(MyFrame& f, bool lowerSent)
{
  if (!GreyLoaded(f) || f.thresholds == nullptr)
    return;
  const auto b = GreyBounds(f);
  // With limits 0 and 100, a typed 150 becomes 100 and a typed -5 becomes 0.
  float lower = std::max(b[0], std::min(b[1], TextValue(f.thresholds->lowerText)));
  float upper = std::max(b[0], std::min(b[1], TextValue(f.thresholds->upperText)));
  // The bound just sent wins and pulls the other along. Lower 80 sent against upper 50 gives 80 to
  // 80; upper 30 sent against lower 50 gives 30 to 30.
  if (lower > upper) {
    if (lowerSent)
      upper = lower;
    else
      lower = upper;
  }
  ShowText(f.thresholds->lowerText, Number(lower));
  ShowText(f.thresholds->upperText, Number(upper));
  f.thresholds->upperSlider->SetFloatValue(upper);
  f.thresholds->lowerSlider->SetFloatValue(lower);
  StoreGreyRange(f, lower, upper);
}

void GreySliderEdit(MyFrame& f, wxScrollEvent& event, bool lowerMoved)
{
  if (!GreyLoaded(f) || f.thresholds == nullptr)
    return;
  // On a large image a drag in progress returns before anything changes, texts included. The
  // release comes as another event type and passes, so the whole edit happens once.
  if (LargeImage(f) && event.GetEventType() == wxEVT_SCROLL_THUMBTRACK)
    return;
  float lower = f.thresholds->lowerSlider->GetFloatValue();
  float upper = f.thresholds->upperSlider->GetFloatValue();
  ShowText(lowerMoved ? f.thresholds->lowerText : f.thresholds->upperText, Number(lowerMoved ? lower : upper));
  // The moved slider pushes the other: dragging the lower one to 70 past an upper bound of 60 sets
  // both to 70. The pushed slider and its text must follow, or the window would show a range that
  // is not the stored one.
  if (lower > upper) {
    if (lowerMoved) {
      upper = lower;
      ShowText(f.thresholds->upperText, Number(upper));
      f.thresholds->upperSlider->SetFloatValue(upper);
    } else {
      lower = upper;
      ShowText(f.thresholds->lowerText, Number(lower));
      f.thresholds->lowerSlider->SetFloatValue(lower);
    }
  }
  StoreGreyRange(f, lower, upper);
}

}  // namespace

void MyFrame::OnSetLower(wxCommandEvent&)
{
  GreyTextEdit(*this, true);
}

void MyFrame::OnSetUpper(wxCommandEvent&)
{
  GreyTextEdit(*this, false);
}

void MyFrame::OnScrollLower(wxScrollEvent& event)
{
  GreySliderEdit(*this, event, true);
}

void MyFrame::OnScrollUpper(wxScrollEvent& event)
{
  GreySliderEdit(*this, event, false);
}

// ---------------------------------------------------------------------------
// Colour window edits

namespace {

// A typed hue or lightness bound: both bounds of the pair clamped to [0, 1]
// and written back, and the current label's pair set. No order is forced: a
// hue range whose lower bound lies above the upper one is an arc through 1.
void ColourTextEdit(MyFrame& f, bool huePair)
{
  if (!ImageLoaded(f) || f.thresholdsRGB == nullptr)
    return;
  ThresholdsRGB* w = f.thresholdsRGB;
  wxTextCtrl* lowText = huePair ? w->hueLowerText : w->lightnessLowerText;
  wxTextCtrl* highText = huePair ? w->hueUpperText : w->lightnessUpperText;
  // Clamping works on each bound alone. Hues 0.9 and 0.1 stay in that order and cover 0.9 to 1 and
  // 0 to 0.1.
  const float lower = std::max(0.0f, std::min(1.0f, TextValue(lowText)));
  const float upper = std::max(0.0f, std::min(1.0f, TextValue(highText)));
  // The text shows four decimals, while the slider and the stored range get the unrounded value.
  ShowText(lowText, ColourBoundText(lower));
  ShowText(highText, ColourBoundText(upper));
  (huePair ? w->hueLowerSlider : w->lightnessLowerSlider)->SetFloatValue(lower);
  (huePair ? w->hueUpperSlider : w->lightnessUpperSlider)->SetFloatValue(upper);
  const int k = Entry(f);
  (huePair ? f.hueLower : f.lightLower)[k] = lower;
  (huePair ? f.hueUpper : f.lightUpper)[k] = upper;
  f.thresholdSet[k] = 1;
  f.SetLabelOnTop(static_cast<unsigned char>(k + 1));
  // Runs after the new pair is stored and refreshes all four fields, so the lightness texts show
  // the stored bounds too.
  if (huePair)
    ShowColourBounds(f, k);
  f.PaintThresholdRGB();
}

}  // namespace

// Both hue fields can share one handler: the edit reads the pair together and no crossing rule
// depends on which field was sent.
void MyFrame::OnSetHueLower(wxCommandEvent& event)
{
  OnSetHueUpper(event);
}

void MyFrame::OnSetHueUpper(wxCommandEvent&)
{
  ColourTextEdit(*this, true);
}

void MyFrame::OnSetLightnessLower(wxCommandEvent& event)
{
  OnSetLightnessUpper(event);
}

void MyFrame::OnSetLightnessUpper(wxCommandEvent&)
{
  ColourTextEdit(*this, false);
}

namespace {

void ColourSliderEdit(MyFrame& f, wxScrollEvent& event, bool huePair, bool lowerMoved)
{
  if (!ImageLoaded(f) || f.thresholdsRGB == nullptr)
    return;
  ThresholdsRGB* w = f.thresholdsRGB;
  wxSliderFloat* lowSlider = huePair ? w->hueLowerSlider : w->lightnessLowerSlider;
  wxSliderFloat* highSlider = huePair ? w->hueUpperSlider : w->lightnessUpperSlider;
  wxTextCtrl* lowText = huePair ? w->hueLowerText : w->lightnessLowerText;
  wxTextCtrl* highText = huePair ? w->hueUpperText : w->lightnessUpperText;
  float lower = lowSlider->GetFloatValue();
  float upper = highSlider->GetFloatValue();
  ShowText(lowerMoved ? lowText : highText, ColourBoundText(lowerMoved ? lower : upper));
  // Only lightness bounds push each other. Hue bounds may cross, since a crossed pair is a valid
  // arc.
  if (!huePair && lower > upper) {
    if (lowerMoved) {
      upper = lower;
      ShowText(highText, ColourBoundText(upper));
      highSlider->SetFloatValue(upper);
    } else {
      lower = upper;
      ShowText(lowText, ColourBoundText(lower));
      lowSlider->SetFloatValue(lower);
    }
  }
  const int k = Entry(f);
  // The dragged pair comes from its sliders and the other pair from its text fields, at the
  // precision shown there. A value typed there but not yet sent is therefore stored as well.
  if (huePair) {
    f.hueLower[k] = lower;
    f.hueUpper[k] = upper;
    f.lightLower[k] = TextValue(w->lightnessLowerText);
    f.lightUpper[k] = TextValue(w->lightnessUpperText);
  } else {
    f.lightLower[k] = lower;
    f.lightUpper[k] = upper;
    f.hueLower[k] = TextValue(w->hueLowerText);
    f.hueUpper[k] = TextValue(w->hueUpperText);
  }
  f.thresholdSet[k] = 1;
  // Only this label's box changes; the others keep theirs, so that where
  // they overlap it this label (on top) takes the voxels and every other
  // voxel of theirs stays theirs when the ranges are applied.
  f.SetLabelOnTop(static_cast<unsigned char>(k + 1));
  // Unlike the grey sliders, a drag on a large image still updates the texts and the stored range;
  // only the repaint waits for the release.
  if (!(LargeImage(f) && event.GetEventType() == wxEVT_SCROLL_THUMBTRACK))
    f.PaintThresholdRGB();
}

}  // namespace

void MyFrame::OnScroll_hue_Lower(wxScrollEvent& event)
{
  ColourSliderEdit(*this, event, true, true);
}

void MyFrame::OnScroll_hue_Upper(wxScrollEvent& event)
{
  ColourSliderEdit(*this, event, true, false);
}

void MyFrame::OnScroll_lightness_Lower(wxScrollEvent& event)
{
  ColourSliderEdit(*this, event, false, true);
}

void MyFrame::OnScroll_lightness_Upper(wxScrollEvent& event)
{
  ColourSliderEdit(*this, event, false, false);
}

// ---------------------------------------------------------------------------
// Automatic thresholding

void MyFrame::OnOtsuMultiThreshold(wxCommandEvent&)
{
  if (!ImageLoaded(*this) || segmentPanel == nullptr)
    return;
  Print("", "Calculating thresholds...", "Applying Otsu thresholding...", -1);
  StopRotateAndScroll();
  StopPaint();
  // Shows the busy cursor until the method ends, on the early returns too.
  wxBusyCursor busy;
  // Read once, before the long search, so that the ranges, the undo step and the texts below all
  // concern the same label.
  const int label = SelectedLabel(*this);
  long n = segmentPanel->thresholdCountText != nullptr
               ? ReadInteger(segmentPanel->thresholdCountText->GetValue().ToStdString())
               : 1;
  // The table ends at label 255 and the histogram has 256 bins.
  if (n > kMaxOtsuThresholds) {
    Print("", "", wxString::Format("At most %d thresholds can be found; using %d.", kMaxOtsuThresholds,
                                   kMaxOtsuThresholds),
          -1);
    n = kMaxOtsuThresholds;
  }
  // The search reads every voxel twice, which on a large volume takes
  // seconds: beside the window, with Cancel, before anything is changed; on a
  // colour volume so is the pass that makes the lightness it searches.
  std::vector<float> t;
  try {
    CancelProgress window(this, "Thresholds", "Finding the Otsu thresholds...", 100);
    // Declared outside the lambda because it must keep the lightness volume alive: source below is
    // a plain pointer into it during the search.
    ImageType::Pointer lightness;
    // A grey volume needs no such pass and counts as made at once. On a colour volume this pass
    // fills the progress from 0 to 30 and the search takes 30 to 100.
    const bool made = !colorImage || window.RunBeside([&] { lightness = MakeLightnessImage(); }, 0, 30);
    const ImageType* source = colorImage ? lightness.GetPointer() : image.GetPointer();
    // A cancelled pass also leaves source null, so made is tested as well; that case goes on to
    // the cancel message below.
    if (made && source == nullptr)
      return;
    const int searchFrom = colorImage ? 30 : 0;
    if (!made || !window.RunBeside([&] { t = OtsuThresholds(source, static_cast<int>(n)); }, searchFrom, 100)) {
      Print("", " ", "Thresholds cancelled; nothing was changed.", -1);
      return;
    }
  } catch (const itk::ExceptionObject& e) {
    Print("", " ", wxString("Thresholds could not be found: ") + e.GetDescription(), -1);
    return;
  }
  if (t.empty()) {
    Print("", " ", "Thresholds could not be found: no voxel of the image holds a finite value.", -1);
    return;
  }
  // The first change to the mask or the ranges. Cancel, an ITK error and an empty result have all
  // returned by now.
  if (!mask || !maskPresent) {
    MakeEmptyMask();
    maskPresent = true;
    UpdateVolumeRenderingTypes();
  }
  SaveForUndo(false, false, true, false, false);
  // The same clamp as Entry, but from the label read at the start.
  const int k = std::max(0, std::min(254, label - 1));
  if (!colorImage) {
    const auto b = GreyBounds(*this);
    // Passes the top and the middle of the grey scale: limits 0 and 200 give 200 and 100. The
    // colour branch passes 1 and 0.5, the same points on its scale from 0 to 1.
    StoreOtsuRanges(RangeTable{greyLower, greyUpper, thresholdSet, labelOrder}, t, label, b[1], (b[0] + b[1]) * 0.5f);
    if (thresholds != nullptr) {
      ShowText(thresholds->upperText, fix(greyUpper[k], 4));
      ShowText(thresholds->lowerText, fix(greyLower[k], 4));
    }
    ApplyThresholds();
  } else {
    // Lightness classes with every hue.
    if (t.size() > 1) {
      // With several thresholds each label's hue range first shrinks to the single value 0.5; the
      // loop below then opens the ranged entries to 0 to 1. For three thresholds, entries 0 to 2
      // are opened and the rest stay at 0.5.
      hueLower.fill(0.5f);
      hueUpper.fill(0.5f);
    }
    StoreOtsuRanges(RangeTable{lightLower, lightUpper, thresholdSet, labelOrder}, t, label, 1.0f, 0.5f);
    // Zero for a single threshold, so the loop is skipped and only the selected label's hue range
    // is opened, leaving the other labels' hues as they were.
    const int ranged = t.size() > 1 ? static_cast<int>(t.size()) : 0;
    for (int i = 0; i < ranged; ++i) {
      hueLower[i] = 0.0f;
      hueUpper[i] = 1.0f;
    }
    if (t.size() == 1) {
      hueLower[k] = 0.0f;
      hueUpper[k] = 1.0f;
    }
    if (thresholdsRGB != nullptr) {
      ShowText(thresholdsRGB->lightnessUpperText, fix(lightUpper[k], 4));
      ShowText(thresholdsRGB->lightnessLowerText, fix(lightLower[k], 4));
      if (t.size() == 1) {
        ShowText(thresholdsRGB->hueLowerText, "0");
        ShowText(thresholdsRGB->hueUpperText, "1");
      }
    }
    // Comes after both the lightness and the hue bounds are stored, because a voxel's label
    // depends on the two together.
    ApplyThresholdsRGB();
  }
  RedisplayMask(*this);
  Print("", " ", "Done", -1);
}

void MyFrame::OnOtsuFilterHistology(wxCommandEvent&)
{
  StopPaint();
}

void MyFrame::OnOtsuThreshold(wxCommandEvent&)
{
  // No control carries this command and it has no work of its own beyond
  // leaving the tools.
  StopPaint();
  wxBusyCursor busy;
}
