// The Segment page's mask commands: interpolation, region size, hole filling,
// handle removal, morphology, denoising and smoothing. Each follows one frame:
// nothing without a mask; progress line; stop the tools; one undo snapshot of
// the mask; the work under the busy cursor and a progress window whose Cancel
// puts the mask back; the overlay rebuilt; "Done" unless cancelled.
#include "SegmentationState.h"

#include "CancelProgress.h"
#include "FilterAbort.h"
#include "LabelConnectivity.h"
#include "LabelFilters.h"
#include "MaskCleaning.h"
#include "MaskInterpolation.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "TextNumbers.h"
#include "UndoStack.h"
#include "WindowYield.h"

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryMorphologicalClosingImageFilter.h>
#include <itkBinaryMorphologicalOpeningImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>

#include <wx/bmpcbox.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <iostream>

using namespace segment;

namespace {

// Start of a mask command: the progress line, the tools stopped and the snapshot.
void BeginMaskCommand(MyFrame& f, const wxString& status, const wxString& line)
{
  f.Print("", status, line, -1);
  f.StopRotateAndScroll();
  f.StopPaint();
  f.SaveForUndo(false, false, true, false, false);
}

// The pane line of a command on all labels or on the chosen one.
wxString WhichLabelsLine(const MyFrame& f, const wxString& doing, int label)
{
  return AllLabels(f) ? doing + " all labels..." : wxString::Format("%s label %d...", doing, label);
}

// "Done", unless the command was cancelled: its own line has said so.
void EndMaskCommand(MyFrame& f, float gauge = -1, bool finished = true)
{
  if (finished)
    f.Print("", " ", "Done", gauge);
}

// End of a command that may have changed the mask anywhere: overlay and views redrawn, "Done".
void FinishMaskCommand(MyFrame& f, bool finished = true)
{
  RedisplayMask(f);
  f.Render();
  f.Refresh();
  EndMaskCommand(f, -1, finished);
}

wxString TextOf(const wxTextCtrl* text)
{
  return text != nullptr ? text->GetValue() : wxString();
}

float SizeField(const wxTextCtrl* text)
{
  return static_cast<float>(ReadDecimal(TextOf(text).ToStdString()));
}

// A failing toolkit filter (usually memory) ends the command with a message;
// the mask keeps what the filters wrote before, which the snapshot can undo.
template <typename Work>
bool Guarded(MyFrame& f, Work work)
{
  try {
    work();
    return true;
  } catch (const itk::ExceptionObject& e) {
    f.Print("", " ", wxString("The operation failed: ") + e.GetDescription(), -1);
  } catch (const std::bad_alloc&) {
    f.Print("", " ", "The operation failed: not enough memory", -1);
  }
  return false;
}

// Runs work(i) for the steps i = 0 .. count - 1 of a mask command under a
// progress window with Cancel, which also reaches the toolkit filters and
// loops inside a step. A Cancel puts the mask (with `series`, the mask's time
// series) back as it was before the first step, from the restore point taken
// here after the command's undo step; false then, and false before any change
// when the restore point finds no memory.
// With `beside` the steps run on a worker thread while the progress window
// answers (CancelProgress::RunBeside): a step of a large mask takes seconds.
// Such a step reads no control and writes no window.
template <typename Work, typename Text>
bool CancellableSteps(MyFrame& f, int count, const wxString& title, Text stepText, Work work, bool series = false,
                      bool beside = false)
{
  if (count < 1)
    return true;
  MyFrame::RestorePoint before(f, series ? MyFrame::InPlacePart::MaskSeries : MyFrame::InPlacePart::Mask);
  if (!before.Ready()) {
    f.Print("", " ", "The operation failed: not enough memory", -1);
    return false;
  }
  // A hundred steps of the bar for each step of the command.
  CancelProgress window(&f, title, title, 100 * count);
  bool done = true;
  for (int i = 0; i < count && done; ++i)
    done = window.Step(100 * i, stepText(i)) &&
           (beside ? window.RunBeside([&] { work(i); }, 100 * i, 100 * i + 99)
                   : window.Run([&] { work(i); }, 100 * i, 100 * i + 99));
  if (done)
    return true;
  before.Restore();
  f.Print("", " ", "Cancelled; the mask is as it was", -1);
  return false;
}

// The labels of a command: every held one with "all labels" chosen, else
// `label` (by default the list's) when the mask holds it.
std::vector<int> TargetLabels(const MyFrame& f, int label)
{
  return ::TargetLabels(f.mask, AllLabels(f), label);
}

std::vector<int> TargetLabels(const MyFrame& f)
{
  return TargetLabels(f, ListLabel(f));
}

// Runs work(label) for every label of a command, with the Cancel above.
template <typename Work>
bool EachLabel(MyFrame& f, const std::vector<int>& labels, const wxString& title, Work work, bool beside = false)
{
  const int n = static_cast<int>(labels.size());
  return CancellableSteps(
      f, n, title,
      [&](int i) { return n < 2 ? wxString(title) : wxString::Format("Label %d (%d of %d)", labels[i], i + 1, n); },
      [&](int i) { work(labels[i]); }, false, beside);
}

// A mask command of one step, with the Cancel above; `series` when it changes the mask's time series.
template <typename Work>
bool Cancellable(MyFrame& f, const wxString& title, Work work, bool series = false, bool beside = false)
{
  return CancellableSteps(f, 1, title, [&](int) { return wxString(title); }, [&](int) { work(); }, series, beside);
}

unsigned char AsLabel(int label)
{
  return static_cast<unsigned char>(std::clamp(label, 0, 255));
}

}  // namespace

// ---------------------------------------------------------------------------
// Interpolation

namespace {

// Start of an interpolation: the tools stopped, the snapshot; gives the axis
// chosen on the page.
wxString BeginInterpolation(MyFrame& f)
{
  f.StopRotateAndScroll();
  f.StopPaint();
  f.SaveForUndo(false, false, true, false, false);
  return f.segmentPanel != nullptr && f.segmentPanel->interpolationAxisCombo != nullptr
             ? f.segmentPanel->interpolationAxisCombo->GetValue()
             : wxString("Z-axis");
}

}  // namespace

// The interpolations read the page (axis, label, slice) on the window's
// thread; the work on the mask or its series then runs beside the window.
void MyFrame::OnInterpolateMaskSlice(wxCommandEvent&)
{
  if (!maskPresent || !mask)
    return;
  wxBusyCursor busy;
  const wxString axis = BeginInterpolation(*this);
  const int label = ListLabel(*this);
  const bool known = axis == "Z-axis" || axis == "Y-axis" || axis == "X-axis" || axis == "Time";
  if (known)
    Print("", "Generating interpolation...", "Generating interpolated mask...", -1);
  if (axis == "Time") {
    Mask4DType* series = mask4D;
    const unsigned char chosen = AsLabel(SelectedLabel(*this));
    const int t = currentTimepoint;
    if (!Cancellable(
            *this, "Interpolating",
            [=] {
              if (series != nullptr)
                InterpolateLabelInTimepoint(series, chosen, t);
            },
            true, true))
      return RedisplayMask(*this);
    SetTimepointMask(currentTimepoint);
  } else if (known) {
    const int plane = axis == "Z-axis" ? 0 : (axis == "Y-axis" ? 1 : 2);
    const int index = axis == "Z-axis" ? slice[2] : (axis == "Y-axis" ? slice[0] : slice[1]);
    bool interpolated = false;
    MaskType* target = mask;
    if (!Cancellable(
            *this, "Interpolating",
            [&] { interpolated = InterpolateLabelInSlice(target, AsLabel(label), plane, index); }, false, true))
      return RedisplayMask(*this);
    if (!interpolated)
      return;  // no labelled slice on one side: nothing to interpolate
  }
  RedisplayMask(*this);
  Print("", " ", "Done", -1);
}

void MyFrame::OnInterpolateMaskAll(wxCommandEvent&)
{
  if (!maskPresent || !mask)
    return;
  wxBusyCursor busy;
  const wxString axis = BeginInterpolation(*this);
  const int label = ListLabel(*this);
  if (axis == "Z-axis" || axis == "Y-axis" || axis == "X-axis")
    Print("", "Generating interpolations...", "Generating interpolated mask...", -1);
  else if (axis == "Time")
    Print("", "Generating interpolations...", "Generating interpolated masks...", -1);
  bool finished = true;
  if (axis == "Z-axis" || axis == "Y-axis" || axis == "X-axis") {
    const int planes = axis == "Z-axis" ? kAxialPlanes : (axis == "Y-axis" ? kCoronalPlanes : kSagittalPlanes);
    MaskType* target = mask;
    finished = Cancellable(
        *this, "Interpolating", [=] { InterpolateLabelAcrossSlices(target, AsLabel(label), planes); }, false, true);
  } else if (axis == "Time") {
    Mask4DType* series = mask4D;
    const unsigned char chosen = AsLabel(SelectedLabel(*this));
    finished = Cancellable(
        *this, "Interpolating",
        [=] {
          if (series != nullptr)
            InterpolateLabelAcrossTimepoints(series, chosen);
        },
        true, true);
    if (finished)
      SetTimepointMask(currentTimepoint);
  }
  RedisplayMask(*this);
  EndMaskCommand(*this, -1, finished);
}

// ---------------------------------------------------------------------------
// Region size and connectivity

namespace {

// The remove commands: every region of the label (or of every held label)
// outside [minSize, maxSize] is cleared.
bool RemoveRegions(MyFrame& f, float maxSize, float minSize)
{
  MyFrame::MaskType* mask = f.mask;
  return EachLabel(
      f, TargetLabels(f), "Removing regions",
      [&](int label) { ApplySizeConstraint(mask, static_cast<unsigned char>(label), maxSize, minSize); }, true);
}

}  // namespace

void MyFrame::OnRemoveSmallerThan(wxCommandEvent&)
{
  if (!maskPresent || !mask || segmentPanel == nullptr)
    return;
  BeginMaskCommand(*this, "Removing small regions...", "Removing regions smaller than defined size...");
  wxBusyCursor busy;
  const float voxels = static_cast<float>(mask->GetLargestPossibleRegion().GetNumberOfPixels());
  FinishMaskCommand(*this, RemoveRegions(*this, voxels, SizeField(segmentPanel->minSizeText)));
}

void MyFrame::OnRemoveGreaterThan(wxCommandEvent&)
{
  if (!maskPresent || !mask || segmentPanel == nullptr)
    return;
  BeginMaskCommand(*this, "Removing large regions...", "Removing regions greater than defined size...");
  wxBusyCursor busy;
  FinishMaskCommand(*this, RemoveRegions(*this, SizeField(segmentPanel->maxSizeText), 0.0f));
}

void MyFrame::OnRemoveSmallerAndGreater(wxCommandEvent&)
{
  if (!maskPresent || !mask || segmentPanel == nullptr)
    return;
  BeginMaskCommand(*this, "Removing large and small regions...",
                   "Removing regions smaller and greater than defined size...");
  wxBusyCursor busy;
  FinishMaskCommand(*this,
                    RemoveRegions(*this, SizeField(segmentPanel->maxSizeText), SizeField(segmentPanel->minSizeText)));
}

void MyFrame::OnKeepSmallerAndGreater(wxCommandEvent&)
{
  if (!maskPresent || !mask || segmentPanel == nullptr)
    return;
  BeginMaskCommand(*this, "Keeping large and small regions...",
                   "Keeping regions smaller and greater than defined size...");
  wxBusyCursor busy;
  const float minSize = SizeField(segmentPanel->minSizeText), maxSize = SizeField(segmentPanel->maxSizeText);
  MaskType* kept = mask;
  FinishMaskCommand(*this, EachLabel(
                               *this, TargetLabels(*this), "Keeping regions",
                               [&](int label) { KeepSmallerAndGreater(kept, label, minSize, maxSize); }, true));
}

void MyFrame::OnKeepLargest(wxCommandEvent&)
{
  if (!maskPresent || !mask)
    return;
  BeginMaskCommand(*this, "Keeping largest...", "Keeping only the largest region...");
  wxBusyCursor busy;
  const std::vector<int> labels = TargetLabels(*this);
  MaskType* target = mask;
  bool finished = true;
  Guarded(*this, [&] {
    finished = EachLabel(
        *this, labels, "Keeping the largest region",
        [target](int label) { KeepLargestRegion(target, AsLabel(label)); }, true);
  });
  FinishMaskCommand(*this, finished);
}

void MyFrame::OnConsolidate(wxCommandEvent&)
{
  if (!maskPresent || !mask || !(imageShown || colorImage))
    return;
  BeginMaskCommand(*this, "Consolidate mask", "Consolidate mask");
  wxBusyCursor busy;
  const std::vector<int> labels = HeldLabels(mask);
  const bool finished =
      Cancellable(*this, "Consolidating", [&] { CleanMasks(mask, labels.empty() ? 0 : labels.back(), 0); });
  RedisplayMask(*this);
  EndMaskCommand(*this, 0, finished);
}

void MyFrame::OnPrune(wxCommandEvent&)
{
  if (!maskPresent || !mask || !(imageShown || colorImage))
    return;
  BeginMaskCommand(*this, "Pruning mask...", "Pruning mask");
  wxBusyCursor busy;
  const std::vector<int> labels = HeldLabels(mask);
  MaskType* target = mask;
  bool finished = true;
  Guarded(*this, [&] {
    finished = EachLabel(
        *this, labels, "Pruning", [target](int label) { KeepLargestRegion(target, AsLabel(label)); }, true);
  });
  RedisplayMask(*this);
  EndMaskCommand(*this, -1, finished);
}

void MyFrame::OnGrowMask(wxCommandEvent&)
{
  StopRotateAndScroll();
  StopPaint();
  GrowMask();
}

// ---------------------------------------------------------------------------
// Hole filling

void MyFrame::OnFillHoles(wxCommandEvent&)
{
  if (!maskPresent || !mask)
    return;
  BeginMaskCommand(*this, "Filling holes...", "Filling holes...");
  wxBusyCursor busy;
  const wxString mode = segmentPanel != nullptr && segmentPanel->morphologyModeCombo != nullptr
                            ? segmentPanel->morphologyModeCombo->GetValue()
                            : wxString("3D");
  const std::vector<int> labels = TargetLabels(*this, SelectedLabel(*this));
  const PlaneMode way = PlaneModeForSize(mask, PlaneModeFromText(mode.ToStdString()));
  bool finished = true;
  Guarded(*this, [&] {
    MaskType* filled = mask;
    finished = EachLabel(
        *this, labels, "Filling holes", [&](int m) { FillHolesInPlanes(filled, static_cast<unsigned char>(m), way); },
        true);
  });
  FinishMaskCommand(*this, finished);
}

// ---------------------------------------------------------------------------
// Handle removal and closing

namespace {

// Openings (or closings) of growing radius until the label has no handle
// left or the iterations are spent; the result is written only on success.
// A result that kept less than half of the label counts as a failure: the
// pass took the object itself apart (a thin ring vanishes whole under a ball
// thicker than it, leaving at most a fragment), not just its handles.
constexpr double kLeastKeptFraction = 0.5;

std::size_t CountOf(const MyFrame::MaskType* mask, unsigned char value)
{
  const unsigned char* p = mask->GetBufferPointer();
  return static_cast<std::size_t>(std::count(p, p + mask->GetBufferedRegion().GetNumberOfPixels(), value));
}

void TreatHandles(MyFrame& f, bool closing)
{
  using Mask = MyFrame::MaskType;
  BeginMaskCommand(f, "Removing handles in masks...", "Removing handles in masks");
  wxBusyCursor busy;
  int N = 5, K = 1;
  if (f.settings != nullptr && f.settings->segPanel != nullptr) {
    if (f.settings->segPanel->handleIterations != nullptr)
      N = f.settings->segPanel->handleIterations->GetValue();
    if (f.settings->segPanel->kernelIncrement != nullptr)
      K = f.settings->segPanel->kernelIncrement->GetValue();
  }
  K = std::max(1, K);
  const std::vector<int> labels = TargetLabels(f);
  // Each label's passes run beside the window; they touch no control.
  Mask* mask = f.mask;
  bool failed = false, finished = true;
  Guarded(f, [&] {
    finished = EachLabel(f, labels, "Removing handles", [&](int L) {
      if (CountLabelConnectivity(mask, L).handles <= 0)
        return;
      auto threshold = itk::BinaryThresholdImageFilter<Mask, Mask>::New();
      threshold->SetInput(mask);
      threshold->SetLowerThreshold(static_cast<unsigned char>(L));
      threshold->SetUpperThreshold(static_cast<unsigned char>(L));
      threshold->SetInsideValue(1);
      threshold->SetOutsideValue(0);
      filterabort::Watch(threshold);
      threshold->Update();
      Mask::Pointer binary = threshold->GetOutput();
      if (N < 1) {
        failed = true;
        return;
      }
      using Ball = itk::BinaryBallStructuringElement<unsigned char, 3>;
      Mask::Pointer result;
      int h = 1;
      for (int r = K, s = 0;;) {
        s += K;
        Ball ball;
        ball.SetRadius(static_cast<itk::SizeValueType>(r));
        ball.CreateStructuringElement();
        if (closing) {
          auto filter = itk::BinaryMorphologicalClosingImageFilter<Mask, Mask, Ball>::New();
          filter->SetInput(binary);
          filter->SetKernel(ball);
          filter->SetForegroundValue(1);
          filterabort::Watch(filter);
          filter->Update();
          result = filter->GetOutput();
        } else {
          auto filter = itk::BinaryMorphologicalOpeningImageFilter<Mask, Mask, Ball>::New();
          filter->SetInput(binary);
          filter->SetKernel(ball);
          filter->SetBackgroundValue(0);
          filter->SetForegroundValue(1);
          filterabort::Watch(filter);
          filter->Update();
          result = filter->GetOutput();
        }
        result->DisconnectPipeline();
        h = CountLabelConnectivity(result, 1).handles;
        r += K;
        if (h <= 0 || s >= N)
          break;
      }
      const std::size_t before = CountOf(binary, 1), kept = CountOf(result, 1);
      if (h != 0 || kept == 0 || static_cast<double>(kept) < kLeastKeptFraction * static_cast<double>(before)) {
        failed = true;
        return;
      }
      unsigned char* m = mask->GetBufferPointer();
      const unsigned char* b = result->GetBufferPointer();
      const std::size_t count = mask->GetBufferedRegion().GetNumberOfPixels();
      for (std::size_t i = 0; i < count; ++i) {
        if (m[i] == 0 && b[i] == 1)
          m[i] = static_cast<unsigned char>(L);
        else if (m[i] == L && b[i] == 0)
          m[i] = 0;
      }
    }, true);
  });
  RedisplayMask(f);
  EndMaskCommand(f, -1, finished);
  wxSetCursor(wxNullCursor);
  if (failed && finished) {
    const wxString text = closing ? "Unable to close all the handles.\nTry to remove the handles or increase the "
                                    "number of iterations in the settings."
                                  : "Unable to remove all the handles.\nTry to close the handles or increase the "
                                    "number of iterations in the settings.";
    if (f.fileQuestions.notify)
      f.fileQuestions.notify("Notification", text);
    else
      wxMessageBox(text, "Notification", wxOK | wxICON_INFORMATION);
  }
}

}  // namespace

void MyFrame::OnRemoveHandles(wxCommandEvent&)
{
  if (!(imageShown || colorImage) || !maskPresent || !mask)
    return;
  TreatHandles(*this, false);
}

void MyFrame::OnCloseHandles(wxCommandEvent&)
{
  if (!(imageShown || colorImage) || !maskPresent || !mask)
    return;
  TreatHandles(*this, true);
}

// ---------------------------------------------------------------------------
// Morphology, denoising and smoothing

namespace {

// The page's radius and mode are read here; each label's filters then run
// beside the window.
void RunMorphology(MyFrame& f, MorphologyOperation operation, const wxString& status, const wxString& line)
{
  if (!f.maskPresent || !f.mask || f.segmentPanel == nullptr)
    return;
  BeginMaskCommand(f, status, line);
  wxBusyCursor busy;
  const wxString mode = f.segmentPanel->morphologyModeCombo != nullptr ? f.segmentPanel->morphologyModeCombo->GetValue()
                                                                       : wxString("3D");
  MyFrame::MaskType* mask = f.mask;
  const unsigned radius = f.segmentPanel->MorphologyRadiusFor(mask);
  const PlaneMode way = PlaneModeFromText(mode.ToStdString());
  bool finished = true;
  Guarded(f, [&] {
    // Over every label, each grows into background only: in turn, a higher
    // label would otherwise take the voxels of the lower ones it touches.
    const Growth growth = AllLabels(f) ? Growth::IntoBackground : Growth::OverOtherLabels;
    finished = EachLabel(
        f, TargetLabels(f), status,
        [&](int label) { MorphologyOfLabel(mask, label, radius, way, operation, growth); }, true);
  });
  RedisplayMask(f);
  EndMaskCommand(f, -1, finished);
}

}  // namespace

void MyFrame::OnMorphologicalDilate(wxCommandEvent&)
{
  RunMorphology(*this, MorphologyOperation::Dilate, "Dilating...", "Applying morphological dilation...");
}

void MyFrame::OnMorphologicalErode(wxCommandEvent&)
{
  RunMorphology(*this, MorphologyOperation::Erode, "Eroding...", "Applying morphological erosion...");
}

void MyFrame::OnMorphologicalOpen(wxCommandEvent&)
{
  RunMorphology(*this, MorphologyOperation::Open, "Opening...", "Applying morphological opening...");
}

void MyFrame::OnMorphologicalClose(wxCommandEvent&)
{
  RunMorphology(*this, MorphologyOperation::Close, "Closing...", "Applying morphological closing...");
}

void MyFrame::OnDenoiseMask(wxCommandEvent&)
{
  if (!maskPresent || !mask || segmentPanel == nullptr)
    return;
  BeginMaskCommand(*this, "Denoising...", WhichLabelsLine(*this, "Denoising", SelectedLabel(*this)));
  wxBusyCursor busy;
  Print("", "", "", 50);
  // The page is read here; the filter runs beside the window.
  const int radius = segmentPanel->denoiseRadiusSpin != nullptr ? segmentPanel->denoiseRadiusSpin->GetValue() : 1;
  const PlaneMode way = PlaneModeFromText(SettingsDirection(*this));
  const bool all = AllLabels(*this);
  const int label = SelectedLabel(*this);
  MaskType* target = mask;
  bool finished = true;
  Guarded(*this, [&] {
    finished = Cancellable(
        *this, "Denoising",
        [=] {
          if (all)
            MajorityFilterOfAllLabels(target, radius, way);
          else
            MajorityFilterOfLabel(target, label, radius, way);
        },
        false, true);
  });
  RedisplayMask(*this);
  Render();
  Refresh();
  EndMaskCommand(*this, 0, finished);
}

void MyFrame::OnSmoothMask(wxCommandEvent&)
{
  if (!maskPresent || !mask || segmentPanel == nullptr)
    return;
  BeginMaskCommand(*this, "Smoothing...", WhichLabelsLine(*this, "Smoothing", ListLabel(*this)));
  wxBusyCursor busy;
  // The amount and the direction are read here; each label is smoothed beside the window.
  const float amount = static_cast<float>(ReadDecimal(TextOf(segmentPanel->smoothAmountText).ToStdString()));
  const PlaneMode way = PlaneModeForSize(mask, PlaneModeFromText(SettingsDirection(*this)));
  const std::vector<int> labels = TargetLabels(*this);
  MaskType* target = mask;
  bool finished = true;
  Guarded(*this, [&] {
    finished = EachLabel(
        *this, labels, "Smoothing", [=](int label) { SmoothLabel(target, label, amount, way); }, true);
  });
  FinishMaskCommand(*this, finished);
}
