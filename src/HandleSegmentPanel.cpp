// The Segment page's label, tool-mode and clearing commands, the flood fill
// of the slice views and the colour-seed commands.
#include "SegmentationState.h"

#include "CancelProgress.h"
#include "DisplayHelpers.h"
#include "Identifiers.h"
#include "LabelFilters.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "TextNumbers.h"
#include "ThresholdTable.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "Utils.h"
#include "WindowYield.h"

#include <wx/bmpcbox.h>
#include <wx/clrpicker.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <cmath>
#include <functional>

// ---------------------------------------------------------------------------
// Shared steps

void MyFrame::SegmentationStateDeleter::operator()(SegmentationState* state) const
{
  // The delete stands here, where the complete type is known. Deleting through a forward
  // declaration alone would not run the destructor.
  delete state;
}

// Builds the state on first use and hands out the same object afterwards, so callers need no null
// check. The flood tool, the clear-region flag and the colour seeds therefore last from one
// command to the next.
MyFrame::SegmentationState& MyFrame::Segmentation()
{
  if (!segmentationState)
    segmentationState.reset(new SegmentationState());
  return *segmentationState;
}

namespace segment {

// Parses the text of the list's entry as a number, whereas SelectedLabel goes by the entry's
// position. The two agree as long as entry n, counted from 1, reads as n.
int ListLabel(const MyFrame& f)
{
  if (f.segmentPanel == nullptr || f.segmentPanel->labelCombo == nullptr)
    return f.currentLabel;
  return static_cast<int>(ReadInteger(f.segmentPanel->labelCombo->GetValue().ToStdString()));
}

// Turns the zero-based position into a label: the first entry gives 1. With nothing selected
// wxWidgets reports -1, so the result is 0, and callers that index a table with it must clamp.
int SelectedLabel(const MyFrame& f)
{
  if (f.segmentPanel == nullptr || f.segmentPanel->labelCombo == nullptr)
    return f.currentLabel;
  return f.segmentPanel->labelCombo->GetSelection() + 1;
}

// False when the panel or its radio button is absent, so a command then works on the single label.
bool AllLabels(const MyFrame& f)
{
  return f.segmentPanel != nullptr && f.segmentPanel->allLabelsRadio != nullptr &&
         f.segmentPanel->allLabelsRadio->GetValue();
}

// Rounds outwards to whole numbers so that the whole scalar range stays inside the bounds: -3.2 to
// 97.5 becomes -4 to 98. Without an image the result is 0 to 1.
std::array<float, 2> GreyBounds(const MyFrame& f)
{
  double r[2] = {0.0, 1.0};
  if (f.connector && f.connector->Shown() != nullptr && f.connector->GetOutput() != nullptr)
    f.connector->GetOutput()->GetScalarRange(r);
  return {{static_cast<float>(std::floor(r[0])), static_cast<float>(std::ceil(r[1]))}};
}

// The connector is pointed at the mask anew each time, because a command may have put another
// image object in f.mask.
void RedisplayMask(MyFrame& f)
{
  if (!f.mask)
    return;
  f.PointMaskConnectorAtMask();
  f.OpenImageMask();
}

// ChangeValue sends no text event, unlike SetValue, so writing a field from code does not set off
// its handler. Update paints the field at once instead of waiting for the event loop, which
// matters inside a long command.
void ShowText(wxTextCtrl* field, const wxString& text)
{
  if (field == nullptr)
    return;
  field->ChangeValue(text);
  field->Refresh();
  field->Update();
}

// Falls back to "3D" when the settings window, its segment page or the control is absent, so
// callers always have a text to turn into a plane mode.
std::string SettingsDirection(const MyFrame& f)
{
  if (f.settings == nullptr || f.settings->segPanel == nullptr || f.settings->segPanel->direction == nullptr)
    return "3D";
  return f.settings->segPanel->direction->GetValue().ToStdString();
}

}  // namespace segment

using namespace segment;

namespace {

bool ImageLoaded(const MyFrame& f)
{
  return f.imageShown || f.colorImage;
}

// SetValue on a toggle sends no event, so a command can correct its own button without starting
// itself again. A null toggle is accepted, which lets callers pass the button of an absent panel.
void SetToggle(wxToggleButtonBase* toggle, bool on)
{
  if (toggle == nullptr)
    return;
  toggle->SetValue(on);
  toggle->Refresh();
  toggle->Update();
}

// The list is shifted by one against the values: its first entry gives -1, the second 0, the third
// 1. Without the list the present setting is kept.
int PaintOverFromList(const MyFrame& f)
{
  if (f.segmentPanel == nullptr || f.segmentPanel->paintOverCombo == nullptr)
    return f.paintOver;
  return f.segmentPanel->paintOverCombo->GetSelection() - 1;
}

// Both conditions count: a mask object can exist while maskPresent is still false.
bool MaskMissing(const MyFrame& f)
{
  return !f.mask || !f.maskPresent;
}

}  // namespace

// ---------------------------------------------------------------------------
// Flood fill from the slice views

bool MyFrame::FloodFillAt(int v, const itk::Index<3>& seed, bool leftButton)
{
  // v picks an entry in the two tables of three slice fills below, so it must be 0, 1 or 2.
  if (v < 0 || v > 2)
    return false;
  // A fill may be the first thing drawn, so it makes its own mask. maskPresent is raised further
  // down, once the seed has passed the checks.
  if (MaskMissing(*this))
    MakeEmptyMask();
  // GetPixel and the fills do not check the index themselves, so a seed outside the volume has to
  // stop here.
  if (!mask || !mask->GetLargestPossibleRegion().IsInside(seed))
    return false;
  // The left button writes the current label and the other writes 0, so the same fill also erases.
  const unsigned char value = leftButton ? static_cast<unsigned char>(currentLabel) : 0;
  // The seed's region already holds the value. Leaving before the snapshot keeps a click without
  // effect from adding an undo step.
  if (mask->GetPixel(seed) == value)
    return false;

  // The fill's own snapshot; a fill of the clear-region command also has the one the command took.
  maskPresent = true;
  // Must come before the mask changes: a Cancel below restores the mask from this newest step.
  SaveForUndo(false, false, true, false, false);
  wxBusyCursor busy;
  Floodfill& tool = Segmentation().floodfill;
  const wxString text = segmentPanel != nullptr && segmentPanel->fillCombo != nullptr
                            ? segmentPanel->fillCombo->GetValue()
                            : wxString("Connected Volume");
  // The temporal fills need an allocated mask series and an image with time. If either is lacking,
  // they fall back to the matching volume fill.
  const bool series = mask4D && mask4D->GetBufferPointer() != nullptr && (is4D || isRGB4D);
  const Mask4DType::IndexType seed4 = {{seed[0], seed[1], seed[2], currentTimepoint}};
  using SliceFill = void (Floodfill::*)(Floodfill::MaskType::Pointer, Floodfill::IndexType, unsigned char);
  // The tables follow the view numbers: view 0 fills across Y, view 1 across X and view 2 across
  // Z. Keep both in this order.
  const SliceFill connectedSlice[3] = {&Floodfill::FillSliceY, &Floodfill::FillSliceX, &Floodfill::FillSliceZ};
  const SliceFill globalSlice[3] = {&Floodfill::FillGlobalSliceY, &Floodfill::FillGlobalSliceX,
                                    &Floodfill::FillGlobalSliceZ};
  // Set when the fill writes into mask4D and not into mask. It decides both how the fill is run
  // and whether the shown frame has to be fetched afterwards.
  bool temporal = false;
  // The lambdas hold the locals by reference, so the chosen fill has to finish before this
  // function returns.
  std::function<void()> fill;
  if (text == "Connected Slice")
    fill = [&] { (tool.*connectedSlice[v])(mask, seed, value); };
  else if (text == "Connected Volume")
    fill = [&] { tool.FillVolume(mask, seed, value); };
  else if (text == "Connected Temporal") {
    // Stays false without a series, so that the volume fill used instead can still be cancelled.
    temporal = series;
    if (series)
      fill = [&] { tool.FillTemporal(mask4D, seed4, value); };
    else
      fill = [&] { tool.FillVolume(mask, seed, value); };
  } else if (text == "All in Slice")
    fill = [&] { (tool.*globalSlice[v])(mask, seed, value); };
  else if (text == "All in Volume")
    fill = [&] { tool.FillGlobalVolume(mask, seed, value); };
  else if (text == "All in Temporal") {
    temporal = series;
    if (series)
      fill = [&] { tool.FillGlobalTemporal(mask4D, seed4, value); };
    else
      fill = [&] { tool.FillGlobalVolume(mask, seed, value); };
  } else
    return false;
  // A fill of a large volume takes seconds: it runs beside the window, under
  // a progress window whose Cancel puts the mask back from the fill's own
  // undo step. A fill through time, whose series that step does not hold,
  // runs beside the window without one.
  if (!temporal && NewestStepHolds(InPlacePart::Mask)) {
    CancelProgress window(this, "Fill", "Filling the region...", 100);
    // False means cancelled. The partly filled mask is put back and the overlay rebuilt from it,
    // and the return comes before SetMaskInTimepoint is reached with an abandoned fill.
    if (!window.RunBeside(fill)) {
      RestoreFromNewestStep(InPlacePart::Mask);
      RedisplayMask(*this);
      Print("", " ", "Fill cancelled; the mask is as it was", -1);
      return false;
    }
  } else {
    WorkBesideWindow(fill);
  }
  // A temporal fill has left mask untouched, so the current frame is brought over from the series
  // before the overlay is rebuilt from mask.
  if (temporal) {
    // The shown frame takes the fill in place; a mask that does not fit the series gets a new one.
    if (!CopyMaskFrame(mask4D, currentTimepoint, mask))
      SetTimepointMask(currentTimepoint);
    Render();
  }
  RedisplayMask(*this);
  SetMaskInTimepoint(currentTimepoint);
  return true;
}

// ---------------------------------------------------------------------------
// Label and tool-mode commands

void MyFrame::OnLabelChanged(wxCommandEvent&)
{
  wxBusyCursor busy;
  if (segmentPanel == nullptr)
    return;
  if (lookupTableMask)
    segmentPanel->UpdateLabelColor(lookupTableMask);
  currentLabel = SelectedLabel(*this);
  // Labels count from 1 and the range tables from 0: label 3 reads entry 2. The clamp sends label
  // 0, from a list without a selection, to entry 0 and keeps large labels within the 256 entries.
  const int k = std::max(0, std::min(255, currentLabel - 1));
  if (thresholds != nullptr) {
    ShowText(thresholds->upperText, fix(greyUpper[k], 4));
    ShowText(thresholds->lowerText, fix(greyLower[k], 4));
  }
  MakeCursors();
  // The sliders follow the label only while thresholds are being adjusted; the grey text fields
  // above follow it in either case.
  if (adjustingThresholds) {
    const auto b = GreyBounds(*this);
    if (thresholds != nullptr && thresholds->lowerSlider != nullptr && thresholds->upperSlider != nullptr) {
      // Limits go in before values, because the sliders may still carry the limits of an earlier
      // image.
      for (wxSliderFloat* s : {thresholds->lowerSlider, thresholds->upperSlider}) {
        s->SetFloatMin(b[0]);
        s->SetFloatMax(b[1]);
      }
      thresholds->lowerSlider->SetFloatValue(greyLower[k]);
      thresholds->upperSlider->SetFloatValue(greyUpper[k]);
      ShowText(thresholds->upperText, fix(greyUpper[k], 4));
      ShowText(thresholds->lowerText, fix(greyLower[k], 4));
    }
    if (thresholdsRGB != nullptr && thresholdsRGB->lightnessLowerSlider != nullptr) {
      // Lightness and hue are fractions, so their limits are a fixed 0 to 1 and do not depend on
      // the image as the grey ones do.
      for (wxSliderFloat* s : {thresholdsRGB->lightnessLowerSlider, thresholdsRGB->lightnessUpperSlider,
                               thresholdsRGB->hueLowerSlider, thresholdsRGB->hueUpperSlider}) {
        s->SetFloatMin(0.0f);
        s->SetFloatMax(1.0f);
      }
      thresholdsRGB->lightnessLowerSlider->SetFloatValue(lightLower[k]);
      thresholdsRGB->lightnessUpperSlider->SetFloatValue(lightUpper[k]);
      thresholdsRGB->hueLowerSlider->SetFloatValue(hueLower[k]);
      thresholdsRGB->hueUpperSlider->SetFloatValue(hueUpper[k]);
      ShowText(thresholdsRGB->lightnessUpperText, fix(lightUpper[k], 4));
      ShowText(thresholdsRGB->lightnessLowerText, fix(lightLower[k], 4));
      ShowText(thresholdsRGB->hueUpperText, fix(hueUpper[k], 4));
      ShowText(thresholdsRGB->hueLowerText, fix(hueLower[k], 4));
    }
  }
}

void MyFrame::OnSetLabelColor(wxCommandEvent&)
{
  if (segmentPanel == nullptr || segmentPanel->labelColourPicker == nullptr || !lookupTableMask)
    return;
  const wxColour c = segmentPanel->labelColourPicker->GetColour();
  const int label = SelectedLabel(*this);
  // The picker's bytes become fractions: 255 gives 1.0 and 51 gives 0.2. Dividing by 255.0 avoids
  // integer division, which would turn everything below 255 into 0. The opacity is the one shared
  // by the mask, not the picker's.
  lookupTableMask->SetTableValue(label, c.Red() / 255.0, c.Green() / 255.0, c.Blue() / 255.0, maskOpacity);
  segmentPanel->SetLabels(lookupTableMask);
  // Read again because SetLabels has just worked on the list and its selection may have moved.
  currentLabel = SelectedLabel(*this);
  lookupTableMask->Modified();
  if (maskPresent) {
    if (painting) {
      // While painting, the views are coloured through these maps, one for each paint plane, and
      // not through maskColorMap. Entries may be null.
      for (auto& map : paintColorMap)
        if (map) {
          map->SetLookupTable(lookupTableMask);
          map->Modified();
          map->Update();
        }
      MakeSphereCursor();
    } else if (maskColorMap) {
      // The draw below colours the slices the views show; nothing needs the
      // labels coloured over the whole volume.
      maskColorMap->SetLookupTable(lookupTableMask);
      maskColorMap->Modified();
    }
  }
  if (painting) {
    PaintPlaneToMask1(false);
    MaskToPaintPlaneAll(false);
  }
  Render();
}

void MyFrame::OnAddLabel(wxCommandEvent&)
{
  NextLabel();
}

void MyFrame::OnRemoveLabel(wxCommandEvent&)
{
  PreviousLabel();
}

void MyFrame::OnChangeBrushSize(wxCommandEvent&)
{
  MakeSphereCursor();
}

void MyFrame::OnPaint(wxCommandEvent&)
{
  StopRotateAndScroll();
  wxToggleButtonBase* toggle = segmentPanel != nullptr ? segmentPanel->paintButton : nullptr;
  // The click has already flipped the button, so without an image it is put back by hand.
  if (!ImageLoaded(*this)) {
    SetToggle(toggle, false);
    Refresh();
    painting = false;
    return;
  }
  // The flag, not the look of the button, decides whether this press starts or ends painting.
  if (painting) {
    SetToggle(toggle, false);
    StopPaint();
    // The hint of painting goes with it.
    Print("", " ", "", -1);
    Render();
    return;
  }
  Print("", "Draw onto the image", "", -1);
  // Stops whatever tool was running before painting is set below, so the stop does not act on the
  // session being started.
  StopPaint();
  SetToggle(toggle, true);
  SetToggle(segmentPanel != nullptr ? segmentPanel->delineateButton : nullptr, false);
  Render();
  MakeSphereCursor();
  // Strokes need a mask to go into. The connector is pointed at the new one, and maskPresent is
  // raised so that other commands accept it.
  if (MaskMissing(*this)) {
    MakeEmptyMask();
    PointMaskConnectorAtMask();
    maskPresent = true;
    UpdateVolumeRenderingTypes();
  }
  // A stroke is a mask to save while painting goes on.
  EnableMaskSaves(*this);
  paintOver = PaintOverFromList(*this);
  PointMaskConnectorAtMask();
  MaskToPaintPlaneAll(true);
  painting = true;
  // Idle handling starts with painting. The early return taken while painting is on keeps this
  // from being bound a second time in the same session.
  Bind(wxEVT_IDLE, &MyFrame::OnIdle, this);
  currentLabel = SelectedLabel(*this);
  Render();
}

// Only switches menu entries on, so it can be called repeatedly. Does nothing before the menu
// exists.
void EnableMaskSaves(MyFrame& f)
{
  if (f.fileMenu == nullptr)
    return;
  for (int id : {ID_SAVE_MASK, ID_SAVE_CONTOUR_MASK, ID_SAVE_DICOM_MASK})
    f.fileMenu->Enable(id, true);
  // A series' masks can be exported once there is a mask.
  if (f.image4D || f.imageRGB4D)
    f.fileMenu->Enable(ID_SAVE_TIME_SEQUENCE_MASK, true);
}

void MyFrame::OnDelineate(wxCommandEvent&)
{
  StopRotateAndScroll();
  wxToggleButtonBase* toggle = segmentPanel != nullptr ? segmentPanel->delineateButton : nullptr;
  if (!ImageLoaded(*this)) {
    SetToggle(toggle, false);
    Refresh();
    delineating = false;
    return;
  }
  // A second press ends the tool, as it does for painting.
  if (delineating) {
    SetToggle(toggle, false);
    Refresh();
    Print("", " ", "", -1);
    StopPaint();
    Render();
    delineating = false;
    Render();
    return;
  }
  Print("", "Outline regions on the image", "", -1);
  StopPaint();
  SetToggle(toggle, true);
  // Painting and outlining release each other's button, so the two never show as pressed together
  // after a start.
  SetToggle(segmentPanel != nullptr ? segmentPanel->paintButton : nullptr, false);
  Render();
  delineating = true;
  paintOver = PaintOverFromList(*this);
  if (MaskMissing(*this)) {
    MakeEmptyMask();
    PointMaskConnectorAtMask();
  }
  currentLabel = SelectedLabel(*this);
  Render();
}

// Only arms or disarms the tool. The mask and the undo step are made in FloodFillAt once a
// position is picked, so arming and leaving again costs nothing.
void MyFrame::OnFloodfill(wxCommandEvent&)
{
  StopRotateAndScroll();
  wxToggleButtonBase* toggle = segmentPanel != nullptr ? segmentPanel->floodFillButton : nullptr;
  if (!ImageLoaded(*this)) {
    SetToggle(toggle, false);
    floodFilling = false;
    return;
  }
  if (floodFilling) {
    Print("", " ", "", -1);
    StopPaint();
    SetToggle(toggle, false);
    floodFilling = false;
    return;
  }
  Print("", "Select a position for floodfill", "", -1);
  StopPaint();
  SetToggle(toggle, true);
  floodFilling = true;
}

void MyFrame::OnClearRegion(wxCommandEvent&)
{
  // No control carries this command, so there is no button to relabel.
  StopPaint();
  SegmentationState& state = Segmentation();
  wxToggleButtonBase* toggle = segmentPanel != nullptr ? segmentPanel->floodFillButton : nullptr;
  // clearRegion and floodFilling are raised and lowered together here, so a second call takes the
  // command back completely.
  if (state.clearRegion) {
    floodFilling = false;
    state.clearRegion = false;
    SetToggle(toggle, false);
    return;
  }
  floodFilling = true;
  state.clearRegion = true;
  SetToggle(toggle, true);
  SaveForUndo(false, false, true, false, false);
}

void MyFrame::OnPaintValueChanged(wxCommandEvent&)
{
  // Label and paint-over rule are taken over even when painting is off, so the next stroke starts
  // with them.
  currentLabel = SelectedLabel(*this);
  paintOver = PaintOverFromList(*this);
  if (!painting || !mask || !image)
    return;
  PaintAt(wxGetMousePosition());
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  if (volume == nullptr)
    return;
  // Only views touched by a stroke are committed, and this happens before the planes are filled
  // from the mask again below; the other order would drop the stroke.
  for (int v = 0; v < 3; ++v)
    if (strokeView[v])
      CommitPaintPlane(v);
  MaskToPaintPlaneAll(false);
}

// ---------------------------------------------------------------------------
// Clearing

namespace {

// entry is the label minus 1 and must lie in 0 to 255. Setting lower and upper to the same value
// leaves a range of no width, and thresholdSet 0 marks the entry as not set.
void ResetLabelRanges(MyFrame& f, int entry, float midpoint)
{
  f.greyLower[entry] = f.greyUpper[entry] = midpoint;
  f.thresholdSet[entry] = 0;
  f.lightLower[entry] = f.lightUpper[entry] = 0.5f;
  f.hueLower[entry] = f.hueUpper[entry] = 0.5f;
}

// Call after ResetLabelRanges: the grey fields are read from the tables, while the colour fields
// get the fixed text that matches the reset value of 0.5.
void ShowClearedRanges(MyFrame& f, int entry)
{
  if (f.thresholds != nullptr) {
    ShowText(f.thresholds->upperText, fix(f.greyUpper[entry], 4));
    ShowText(f.thresholds->lowerText, fix(f.greyLower[entry], 4));
  }
  if (f.thresholdsRGB != nullptr) {
    ShowText(f.thresholdsRGB->lightnessUpperText, "0.5");
    ShowText(f.thresholdsRGB->lightnessLowerText, "0.5");
    ShowText(f.thresholdsRGB->hueUpperText, "0.5");
    ShowText(f.thresholdsRGB->hueLowerText, "0.5");
  }
}

// Yes, No or Cancel about the other time points; No is the default.
int AskAllTimepoints(MyFrame& f, const wxString& question)
{
  // A handler set in the state answers in place of the dialog. It must return wxID_YES or wxID_NO;
  // the callers take anything else as Cancel.
  if (f.Segmentation().timepointQuestion)
    return f.Segmentation().timepointQuestion(question);
  wxMessageDialog box(nullptr, question, "Vexalo", wxYES_NO | wxCANCEL | wxNO_DEFAULT | wxICON_QUESTION);
  return box.ShowModal();
}

// The middle of the rounded bounds: -1000 to 3000 gives 1000, and without an image the result is
// 0.5.
float GreyMidpoint(const MyFrame& f)
{
  const auto b = GreyBounds(f);
  return (b[0] + b[1]) * 0.5f;
}

}  // namespace

void MyFrame::OnClearLabel(wxCommandEvent&)
{
  if (!maskPresent || !mask || segmentPanel == nullptr)
    return;
  Print("", "Clearing label...", "Clearing label...", -1);
  StopPaint();
  SaveForUndo(false, false, true, false, false);
  if (mask4D && mask4D->GetBufferPointer() != nullptr) {
    const int answer = AskAllTimepoints(*this, "Do you want to clear the selected label in all timepoints?");
    if (answer == wxID_YES) {
      // The shown mask is a separate image from the series, so it has to be cleared as well or the
      // views would keep the label.
      segmentPanel->ClearLabel4D(mask4D);
      segmentPanel->ClearLabel(mask);
    } else if (answer == wxID_NO) {
      segmentPanel->ClearLabel(mask);
    } else {
      // Leaving here also skips the reset of the label's threshold ranges.
      Print("", " ", "Cancelled", -1);
      return;
    }
  } else {
    segmentPanel->ClearLabel(mask);
  }
  RedisplayMask(*this);
  // The list position is already the zero-based table entry, one less than the label. No
  // selection, reported as -1, becomes entry 0.
  const int entry = segmentPanel->labelCombo != nullptr ? std::max(0, segmentPanel->labelCombo->GetSelection()) : 0;
  ResetLabelRanges(*this, std::min(255, entry), GreyMidpoint(*this));
  ShowClearedRanges(*this, std::min(255, entry));
  Print("", " ", "Done", -1);
}

void MyFrame::OnClearAll(wxCommandEvent&)
{
  if (!maskPresent || !mask)
    return;
  const bool series = mask4D && mask4D->GetBufferPointer() != nullptr;
  // A series asks below, with a Cancel; a volume asks here before it loses every label.
  if (!series) {
    // A mask without labels has nothing to lose, so there is neither a question nor an undo step.
    const size_t held = HeldLabels(mask).size();
    if (held == 0)
      return;
    const wxString question = held == 1 ? wxString("Clear the one label of the mask?")
                                        : wxString::Format("Clear all %zu labels of the mask?", held);
    if (!AskConfirm("Vexalo", question, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION)) {
      Print("", " ", "Cancelled", -1);
      return;
    }
  }
  Print("", "Clearing mask...", "Clearing all labels...", -1);
  StopPaint();
  SaveForUndo(false, false, true, false, false);
  if (series) {
    const int answer = AskAllTimepoints(*this, "Do you want to clear the mask in all timepoints?");
    if (answer == wxID_YES) {
      // Series and shown mask have separate buffers; both are zeroed so that they agree.
      mask4D->FillBuffer(0);
      mask->FillBuffer(0);
    } else if (answer == wxID_NO) {
      mask->FillBuffer(0);
    } else {
      Print("", " ", "Cancelled", -1);
      return;
    }
  } else {
    mask->FillBuffer(0);
  }
  RedisplayMask(*this);
  const float midpoint = GreyMidpoint(*this);
  for (int i = 0; i < 256; ++i) {
    ResetLabelRanges(*this, i, midpoint);
    // Puts the order back to 1, 2, up to 255, then 0: entry 0 gets 1, entry 254 gets 255, and
    // entry 255 wraps through 256 % 256 to 0.
    labelOrder[i] = static_cast<unsigned char>((i + 1) % 256);
  }
  // The fields show one label, so the current one is converted to its entry; a current label of 0
  // is clamped to entry 0.
  ShowClearedRanges(*this, std::max(0, std::min(255, currentLabel - 1)));
  Print("", " ", "Done", -1);
}

void MyFrame::OnClearSegment(wxCommandEvent&)
{
  StopRotateAndScroll();
  StopPaint();
  if (!maskPresent || !mask)
    return;
  // The undo step holds the mask as it was; the copy of the cleared mask is
  // no undo step but the target the thresholding tools write into, made
  // beside the window (the shown mask is only read).
  SaveForUndo(false, false, true, false, false);
  mask->FillBuffer(0);
  // The duplicator makes a deep copy, so writing into its output leaves the shown mask alone.
  auto duplicator = itk::ImageDuplicator<MaskType>::New();
  duplicator->SetInputImage(mask);
  // The lambda copies the smart pointer and so keeps the duplicator alive while it runs.
  WorkBesideWindow([duplicator] { duplicator->Update(); });
  // Stored after Update has finished, so the member does not refer to a copy still being made.
  maskDuplicator = duplicator;
  RedisplayMask(*this);
}

// ---------------------------------------------------------------------------
// Colour seeds

void MyFrame::OnUndoSeed(wxCommandEvent&)
{
  SegmentationState& state = Segmentation();
  // The seed goes even when there is no mask to redraw.
  state.colourSeeds.RemoveLastSeed();
  if (!mask)
    return;
  // The mask does not record which seed set which voxel, so one seed cannot be subtracted. The
  // mask is emptied and the remaining seeds are replayed with the counter back at 0.
  mask->FillBuffer(0);
  state.colourSeeds.replayCounter = 0;
  // The slices go in as X, Y, Z, and slice keeps the Y position at 0 and the X position at 1,
  // hence the swapped first two.
  state.colourSeeds.Redo(imageRGB, mask, slice[1], slice[0], slice[2]);
  RedisplayMask(*this);
  Render();
  Refresh();
}

void MyFrame::OnClearSeeds(wxCommandEvent&)
{
  SegmentationState& state = Segmentation();
  state.colourSeeds.ClearSeeds();
  // Runs after the seeds are gone, so the colour range is worked out without them.
  state.colourSeeds.UpdateColorRangeFull();
  if (maskPresent && mask) {
    mask->FillBuffer(0);
    RedisplayMask(*this);
  }
}

void MyFrame::OnApplyThroughout(wxCommandEvent&)
{
  wxBusyCursor busy;
  StopPaint();
  if (!mask)
    return;  // nothing to replay into
  SegmentationState& state = Segmentation();
  mask->FillBuffer(0);
  state.colourSeeds.replayCounter = 0;
  // The same replay as after undoing a seed, but with -1 in place of each shown slice position.
  state.colourSeeds.Redo(imageRGB, mask, -1, -1, -1);
  RedisplayMask(*this);
  Render();
  Refresh();
}
