// The Segment page's commands in the real main window, on a small grey volume
// set by the test: tool toggles, flood fill, clearing, the mask filters, the
// threshold window and automatic thresholding. Every test leaves the image
// set empty, the tools off and the page's fields as start-up left them.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "FilterAbort.h"
#include "HandleMouse.h"
#include "Identifiers.h"
#include "MaskInterpolation.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "UndoStack.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>
#include <wx/radiobut.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>
#include <vtkImageBlend.h>
#include <vtkImageData.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using Volume = MyFrame::ImageType;
using Mask = MyFrame::MaskType;

constexpr unsigned kNx = 12, kNy = 10, kNz = 8;

class SegmentCommands : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    page = frame->segmentPanel;
    ASSERT_NE(page, nullptr);
    saved = {page->minSizeText->GetValue(), page->maxSizeText->GetValue(), page->morphologyRadiusText->GetValue(),
             page->thresholdCountText->GetValue(), page->fillCombo->GetValue()};
    savedSelection = page->labelCombo->GetSelection();
    frame->ClearUndo();
  }

  void TearDown() override
  {
    frame->StopPaint();
    frame->Segmentation().timepointQuestion = nullptr;
    frame->fileQuestions.notify = nullptr;
    frame->fileQuestions.confirm = nullptr;
    page->minSizeText->ChangeValue(saved[0]);
    page->maxSizeText->ChangeValue(saved[1]);
    page->morphologyRadiusText->ChangeValue(saved[2]);
    page->thresholdCountText->ChangeValue(saved[3]);
    page->fillCombo->SetValue(saved[4]);
    page->selectedLabelRadio->SetValue(true);
    SelectLabel(savedSelection + 1);
    if (frame->lookupTableMask)
      page->UpdateLabelColor(frame->lookupTableMask);
    frame->thresholds->Hide();
    frame->thresholdsRGB->Hide();
    frame->Minimalclear();
    frame->ClearUndo();
    gui::ClearImageSet();
    gui::Pump(30);
  }

  // Shows a grey volume whose voxel (x, y, z) holds `value(x, y, z)`.
  void ShowVolume(const std::function<float(unsigned, unsigned, unsigned)>& value)
  {
    gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, value), 30);
  }

  // A shown mask on the volume's grid with the boxes of `paint` set.
  void ShowMask(const std::function<void(Mask*)>& paint)
  {
    frame->MakeEmptyMask();
    paint(frame->mask);
    frame->PointMaskConnectorAtMask();
    frame->OpenImageMask();
    frame->maskPresent = true;
    gui::Pump(20);
  }

  void SelectLabel(int label)
  {
    page->labelCombo->SetSelection(label - 1);
    frame->currentLabel = label;
  }

  void Run(int id, wxEventType type = wxEVT_BUTTON)
  {
    wxCommandEvent event(type, id);
    frame->GetEventHandler()->ProcessEvent(event);
  }

  long Count(unsigned char v)
  {
    long n = 0;
    const auto count = frame->mask->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < count; ++i)
      n += frame->mask->GetBufferPointer()[i] == v;
    return n;
  }

  wxString PaneText() { return frame->outputPane->GetValue(); }

  static void Box(Mask* m, long x0, long x1, long y0, long y1, long z0, long z1, unsigned char v)
  {
    for (long z = z0; z <= z1; ++z)
      for (long y = y0; y <= y1; ++y)
        for (long x = x0; x <= x1; ++x)
          m->SetPixel({{x, y, z}}, v);
  }

  MyFrame* frame = nullptr;
  SegmentPanel* page = nullptr;
  std::vector<wxString> saved;
  int savedSelection = 0;
};

TEST_F(SegmentCommands, MaskCommandsDoNothingWithoutAMask)
{
  ShowVolume([](unsigned x, unsigned, unsigned) { return static_cast<float>(x); });
  const wxString before = PaneText();
  const int ids[] = {ID_CLEAR_LABEL,      ID_CLEAR_ALL_LABELS,           ID_REMOVE_SMALLER, ID_REMOVE_GREATER,
                     ID_REMOVE_SMALLER_AND_GREATER, ID_KEEP_SMALLER_AND_GREATER, ID_KEEP_LARGEST,
                     ID_CONSOLIDATE,      ID_FILL_HOLES,                 ID_REMOVE_HANDLES, ID_CLOSE_HANDLES,
                     ID_MORPH_DILATE,     ID_MORPH_ERODE,                ID_MORPH_OPEN,     ID_MORPH_CLOSE,
                     ID_DENOISE_MASK,     ID_SMOOTH_MASK,                ID_INTERPOLATE_MASK_SLICE,
                     ID_INTERPOLATE_MASK_ALL, ID_CONNECT_THRESHOLDS};
  for (int id : ids)
    Run(id);
  EXPECT_EQ(frame->UndoCount(), 0);
  EXPECT_FALSE(frame->maskPresent);
  EXPECT_EQ(PaneText(), before);
}

TEST_F(SegmentCommands, PaintToggleNeedsAnImageAndMakesTheMask)
{
  page->paintButton->SetValue(true);
  Run(ID_PAINT, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(page->paintButton->GetValue());
  EXPECT_FALSE(frame->painting);

  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  Run(ID_PAINT, wxEVT_TOGGLEBUTTON);
  EXPECT_TRUE(frame->painting);
  EXPECT_TRUE(frame->maskPresent);
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(Count(0), static_cast<long>(kNx * kNy * kNz));
  EXPECT_EQ(frame->statusBar->GetStatusText(1), "Draw onto the image");
  // Switched off, painting takes its hint along.
  Run(ID_PAINT, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(frame->painting);
  EXPECT_EQ(frame->statusBar->GetStatusText(1).Trim(), "");
  Run(ID_PAINT, wxEVT_TOGGLEBUTTON);
  ASSERT_TRUE(frame->painting);

  // Delineation ends painting; pressing it again ends delineation and clears the status field.
  Run(ID_DELINEATE, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(frame->painting);
  EXPECT_TRUE(frame->delineating);
  EXPECT_FALSE(page->paintButton->GetValue());
  Run(ID_DELINEATE, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(frame->delineating);
  EXPECT_EQ(frame->statusBar->GetStatusText(1), " ");
}

TEST_F(SegmentCommands, FloodFillToggleAndFills)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  Run(ID_FLOODFILL, wxEVT_TOGGLEBUTTON);
  EXPECT_TRUE(frame->floodFilling);
  EXPECT_EQ(frame->statusBar->GetStatusText(1), "Select a position for floodfill");

  // Without a mask the first click makes one and fills the background region.
  SelectLabel(3);
  page->fillCombo->SetValue("Connected Slice");
  EXPECT_TRUE(frame->FloodFillAt(0, {{2, 4, 3}}, true));
  EXPECT_EQ(Count(3), static_cast<long>(kNx * kNz));  // one coronal slice (y = 4)
  EXPECT_EQ(frame->mask->GetPixel({{2, 5, 3}}), 0);
  const int undo = frame->UndoCount();
  EXPECT_GE(undo, 1);

  // A click on a voxel that already holds the value: nothing, no snapshot.
  EXPECT_FALSE(frame->FloodFillAt(0, {{0, 4, 0}}, true));
  EXPECT_EQ(frame->UndoCount(), undo);
  EXPECT_FALSE(frame->FloodFillAt(0, {{0, 0, 0}}, false));

  // Erasing in "All in Volume" mode clears every voxel of the clicked label.
  page->fillCombo->SetValue("All in Volume");
  EXPECT_TRUE(frame->FloodFillAt(2, {{1, 4, 1}}, false));
  EXPECT_EQ(Count(3), 0);

  // "Connected Temporal" without a time series fills the connected volume.
  page->fillCombo->SetValue("Connected Temporal");
  EXPECT_TRUE(frame->FloodFillAt(1, {{1, 1, 1}}, true));
  EXPECT_EQ(Count(3), static_cast<long>(kNx * kNy * kNz));

  Run(ID_FLOODFILL, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(frame->floodFilling);
  EXPECT_EQ(frame->statusBar->GetStatusText(1), " ");
}

// A fill runs beside the window under a progress window with Cancel: a
// press leaves the mask bit for bit as it was, the fill's undo step gone,
// and says so; without it the fill fills. Each fill the Cancel reaches.
TEST_F(SegmentCommands, FloodFillCancelledLeavesTheMaskAsItWas)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  auto paint = [](Mask* m) {
    Box(m, 1, 6, 1, 6, 1, 5, 2);
    m->SetPixel({{3, 3, 3}}, 0);
  };
  SelectLabel(3);
  for (const char* mode : {"Connected Volume", "All in Volume", "Connected Slice", "All in Slice"}) {
    SCOPED_TRACE(mode);
    ShowMask(paint);
    page->fillCombo->SetValue(mode);
    const auto* voxels = frame->mask->GetBufferPointer();
    const std::vector<unsigned char> before(voxels, voxels + kNx * kNy * kNz);
    const int undos = frame->UndoCount();
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    frame->outputPane->Clear();
    EXPECT_FALSE(frame->FloodFillAt(2, {{2, 2, 2}}, true));
    CancelProgress::pressed = nullptr;
    EXPECT_GE(asked, 1);
    const auto* after = frame->mask->GetBufferPointer();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after));
    EXPECT_EQ(frame->UndoCount(), undos);
    EXPECT_NE(PaneText().Find("Fill cancelled; the mask is as it was"), wxNOT_FOUND);
    EXPECT_TRUE(frame->FloodFillAt(2, {{2, 2, 2}}, true));
    EXPECT_EQ(frame->mask->GetPixel({{2, 2, 2}}), 3);
    EXPECT_EQ(frame->mask->GetPixel({{3, 3, 3}}), 0);
    EXPECT_EQ(frame->UndoCount(), undos + 1);
  }
}

// Undoing every change since the mask was last saved leaves no unsaved
// change; undoing a change that a save came after leaves one, as does
// undoing only some of the changes.
TEST_F(SegmentCommands, UndoingEveryChangeLeavesNothingUnsaved)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) { Box(m, 1, 6, 1, 6, 1, 5, 2); });
  page->fillCombo->SetValue("All in Volume");
  auto undo = [&] {
    wxCommandEvent event(wxEVT_MENU, ID_UNDO);
    frame->OnUndo(event);
  };
  struct Case {
    const char* name;
    bool saveAfterFirst;  // a save (which clears the flag) after the first of two changes
    int undos;
    bool unsaved;
  };
  for (const Case c : {Case{"both undone", false, 2, false}, Case{"one of two undone", false, 1, true},
                       Case{"saved after the first, both undone", true, 2, true},
                       Case{"saved after the first, the second undone", true, 1, false}}) {
    SCOPED_TRACE(c.name);
    frame->ClearUndo();
    frame->unsavedImage = frame->unsavedMask = false;  // as after an open or a save
    SelectLabel(3);
    ASSERT_TRUE(frame->FloodFillAt(2, {{2, 2, 2}}, true));
    EXPECT_TRUE(frame->UnsavedChanges());
    if (c.saveAfterFirst)
      frame->unsavedMask = false;
    SelectLabel(4);
    ASSERT_TRUE(frame->FloodFillAt(2, {{2, 2, 2}}, true));
    EXPECT_TRUE(frame->UnsavedChanges());
    for (int k = 0; k < c.undos; ++k)
      undo();
    EXPECT_EQ(frame->UnsavedChanges(), c.unsaved);
    // Back to the painted mask for the next case.
    while (frame->UndoCount() > 0)
      undo();
  }
}

// Clearing the segment keeps one undo step that gives the mask back as it
// was, and leaves the thresholding tools a cleared copy of their own on the
// mask's anisotropic grid of more than one block of voxels.
TEST_F(SegmentCommands, ClearSegmentKeepsTheOldMaskForUndoAndAClearedCopy)
{
  auto volume = gui::GreyVolume(70, 40, 30, [](unsigned x, unsigned, unsigned) { return float(x); });
  const double spacing[3] = {0.4, 0.9, 2.2};
  volume->SetSpacing(spacing);
  gui::ShowGreyVolume(volume, 30);
  ShowMask([](Mask* m) {
    const std::size_t n = m->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < n; ++i)
      m->GetBufferPointer()[i] = static_cast<unsigned char>(i % 4 == 1 ? 1 + i % 5 : 0);
  });
  const std::size_t n = frame->mask->GetLargestPossibleRegion().GetNumberOfPixels();
  const std::vector<unsigned char> old(frame->mask->GetBufferPointer(), frame->mask->GetBufferPointer() + n);
  frame->ClearUndo();
  Run(ID_CLEAR_SEGMENT);
  EXPECT_EQ(Count(0), static_cast<long>(n));
  ASSERT_TRUE(frame->maskDuplicator);
  const Mask* copy = frame->maskDuplicator->GetOutput();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetLargestPossibleRegion().GetNumberOfPixels(), n);
  EXPECT_NE(copy->GetBufferPointer(), frame->mask->GetBufferPointer());
  EXPECT_EQ(std::count(copy->GetBufferPointer(), copy->GetBufferPointer() + n, 0), static_cast<long>(n));
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_DOUBLE_EQ(copy->GetSpacing()[d], spacing[d]);
  ASSERT_EQ(frame->UndoCount(), 1);
  wxCommandEvent undo(wxEVT_MENU, ID_UNDO);
  frame->OnUndo(undo);
  EXPECT_TRUE(std::equal(old.begin(), old.end(), frame->mask->GetBufferPointer()));
}

TEST_F(SegmentCommands, ClearingResetsRangesToTheMidpoint)
{
  ShowVolume([](unsigned x, unsigned, unsigned) { return x == 0 ? -1024.4f : (x == 1 ? 3071.2f : 0.0f); });
  ShowMask([](Mask* m) {
    Box(m, 0, 2, 0, 2, 0, 2, 1);
    Box(m, 4, 6, 0, 2, 0, 2, 2);
    Box(m, 8, 10, 0, 2, 0, 2, 3);
  });
  frame->greyLower[2] = 5;
  frame->greyUpper[2] = 9;
  frame->thresholdSet[2] = 1;
  SelectLabel(3);
  Run(ID_CLEAR_LABEL);
  EXPECT_EQ(Count(3), 0);
  EXPECT_EQ(Count(1), 27);
  EXPECT_EQ(Count(2), 27);
  EXPECT_FLOAT_EQ(frame->greyLower[2], 1023.5f);
  EXPECT_FLOAT_EQ(frame->greyUpper[2], 1023.5f);
  EXPECT_EQ(frame->thresholdSet[2], 0);
  EXPECT_EQ(frame->thresholds->upperText->GetValue(), "1023.5");
  EXPECT_TRUE(PaneText().Contains("Clearing label... done"));

  frame->labelOrder[0] = 200;
  frame->labelOrder[199] = 1;
  // Every label goes only after a Yes to a question that says how many.
  std::vector<wxString> asked;
  bool yes = false;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString& message) {
    asked.push_back(message);
    return yes;
  };
  Run(ID_CLEAR_ALL_LABELS);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Clear all 2 labels of the mask?");
  EXPECT_EQ(Count(1), 27);
  EXPECT_EQ(Count(2), 27);
  EXPECT_EQ(frame->labelOrder[0], 200);
  yes = true;
  Run(ID_CLEAR_ALL_LABELS);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Count(0), static_cast<long>(kNx * kNy * kNz));
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(frame->labelOrder[i], (i + 1) % 256);
  EXPECT_FLOAT_EQ(frame->greyLower[0], 1023.5f);

  // Undo brings the cleared labels back.
  wxCommandEvent undo(wxEVT_MENU, ID_UNDO);
  frame->OnUndo(undo);
  EXPECT_EQ(Count(1), 27);
}

// A label whose grey range holds the current label's range on both sides
// keeps the side with more grey voxels strictly inside it; the counts behind
// that choice, made beside the window, agree with a plain loop. The volume
// has anisotropic voxels, more than one block of them and not-a-number
// voxels, which lie between no bounds.
TEST_F(SegmentCommands, OverlapTrimmingKeepsTheSideWithMoreGreyVoxels)
{
  const auto savedLower = frame->greyLower, savedUpper = frame->greyUpper;
  const auto savedSet = frame->thresholdSet;
  constexpr unsigned nx = 50, ny = 40, nz = 35;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::function<float(unsigned, unsigned, unsigned)> value;
    float keptLower, keptUpper;  // label 1's range after the trimming, from the counts on paper
  } cases[] = {
      // 6 to 14 below label 4's 15 to 25, nothing in 26 to 34 above it.
      {"more below", [](unsigned x, unsigned y, unsigned) { return float((x + y) % 16); }, 5.0f, 15.0f},
      // Nothing below, 26 to 34 above.
      {"more above", [](unsigned x, unsigned, unsigned z) { return float(20 + (x + z) % 16); }, 25.0f, 35.0f},
      // Half the voxels 10, half 30: a tie keeps the upper side.
      {"as many on each side", [](unsigned x, unsigned, unsigned) { return x % 2 == 0 ? 10.0f : 30.0f; }, 25.0f,
       35.0f},
      // Half the voxels not a number, the rest below.
      {"not-a-number voxels",
       [nan](unsigned x, unsigned y, unsigned) { return x % 2 == 0 ? nan : float(6 + (x + y) % 9); }, 5.0f, 15.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto volume = gui::GreyVolume(nx, ny, nz, c.value);
    const double spacing[3] = {0.4, 1.0, 2.5};
    volume->SetSpacing(spacing);
    gui::ShowGreyVolume(volume, 20);
    frame->greyLower.fill(0);
    frame->greyUpper.fill(0);
    frame->thresholdSet.fill(0);
    frame->greyLower[0] = 5;
    frame->greyUpper[0] = 35;
    frame->thresholdSet[0] = 1;
    frame->greyLower[3] = 15;
    frame->greyUpper[3] = 25;
    frame->thresholdSet[3] = 1;
    SelectLabel(4);
    frame->OverwriteThresholds();
    EXPECT_EQ(frame->greyLower[0], c.keptLower);
    EXPECT_EQ(frame->greyUpper[0], c.keptUpper);

    const struct {
      float lower, upper;
    } bounds[] = {{5, 15}, {25, 35}, {6, 14}, {-1e9f, 1e9f}, {14.5f, 14.75f}, {30, 20}};
    const float* v = frame->image->GetBufferPointer();
    for (const auto& b : bounds) {
      long long expected = 0;
      for (std::size_t i = 0; i < std::size_t{nx} * ny * nz; ++i)
        expected += b.lower < v[i] && v[i] < b.upper ? 1 : 0;
      EXPECT_EQ(CountGreyBetween(frame->image, b.lower, b.upper), expected) << b.lower << " " << b.upper;
    }
  }
  EXPECT_EQ(CountGreyBetween(nullptr, -1e9f, 1e9f), 0);
  frame->greyLower = savedLower;
  frame->greyUpper = savedUpper;
  frame->thresholdSet = savedSet;
}

// The pane names the labels a smoothing or denoising works on: the chosen
// one, or all of them.
TEST_F(SegmentCommands, SmoothingAndDenoisingSayWhichLabelsTheyWorkOn)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) {
    Box(m, 2, 6, 2, 6, 2, 5, 1);
    Box(m, 7, 10, 2, 6, 2, 5, 2);
  });
  SelectLabel(2);
  const struct {
    bool all;
    int command;
    const char* line;
  } cases[] = {
      {false, ID_SMOOTH_MASK, "Smoothing label 2..."},
      {false, ID_DENOISE_MASK, "Denoising label 2..."},
      {true, ID_SMOOTH_MASK, "Smoothing all labels..."},
      {true, ID_DENOISE_MASK, "Denoising all labels..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    (c.all ? page->allLabelsRadio : page->selectedLabelRadio)->SetValue(true);
    const wxString before = PaneText();
    Run(c.command);
    const wxString added = PaneText().Mid(before.length());
    EXPECT_TRUE(added.Contains(c.line)) << added;
    EXPECT_EQ(added.Contains("all labels"), c.all) << added;
  }
}

TEST_F(SegmentCommands, SizeCommandsKeepRegionsAtTheLimits)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) {
    Box(m, 0, 7, 0, 0, 0, 0, 1);  // 8 voxels
    Box(m, 0, 8, 2, 2, 0, 0, 1);  // 9 voxels
    Box(m, 0, 3, 4, 4, 0, 0, 255);
  });
  SelectLabel(1);
  page->minSizeText->ChangeValue("9");
  Run(ID_REMOVE_SMALLER);
  EXPECT_EQ(frame->mask->GetPixel({{0, 0, 0}}), 0);
  EXPECT_EQ(frame->mask->GetPixel({{0, 2, 0}}), 1);
  EXPECT_EQ(Count(255), 4);
  EXPECT_EQ(frame->UndoCount(), 1);

  // Remove larger with an empty Max size clears every region of the label.
  page->maxSizeText->ChangeValue("");
  page->allLabelsRadio->SetValue(true);
  Run(ID_REMOVE_GREATER);
  EXPECT_EQ(Count(1), 0);
  EXPECT_EQ(Count(255), 4);  // label 255 is never treated in all-labels mode
}

TEST_F(SegmentCommands, MorphologyReadsRadiusAndLabel)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) { m->SetPixel({{5, 5, 4}}, 2); });
  SelectLabel(2);
  page->morphologyRadiusText->ChangeValue("1");
  page->morphologyModeCombo->SetValue("X-Y");
  Run(ID_MORPH_DILATE);
  EXPECT_EQ(Count(2), 9);
  page->morphologyModeCombo->SetValue("3D");
  Run(ID_MORPH_ERODE);
  EXPECT_EQ(Count(2), 0);
  EXPECT_EQ(frame->UndoCount(), 2);
}

// A command over every label shows a progress window with Cancel; a Cancel
// after the first label has been treated puts the mask back as it was.
TEST_F(SegmentCommands, CommandsOverEveryLabelCancelledLeaveTheMaskAsItWas)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  auto paint = [](Mask* m) {
    Box(m, 1, 4, 1, 4, 1, 4, 1);
    m->SetPixel({{2, 2, 2}}, 0);  // a hole in label 1
    Box(m, 7, 10, 5, 8, 3, 6, 2);
    m->SetPixel({{8, 6, 4}}, 0);  // and in label 2
    m->SetPixel({{5, 8, 1}}, 3);
  };
  page->morphologyRadiusText->ChangeValue("1");
  page->morphologyModeCombo->SetValue("3D");
  for (const int command : {ID_MORPH_DILATE, ID_FILL_HOLES}) {
    SCOPED_TRACE(command);
    ShowMask(paint);
    page->allLabelsRadio->SetValue(true);
    const auto* voxels = frame->mask->GetBufferPointer();
    const std::vector<unsigned char> before(voxels, voxels + kNx * kNy * kNz);
    int steps = 0;
    CancelProgress::pressed = [&steps] { return ++steps == 2; };
    frame->outputPane->Clear();
    Run(command);
    CancelProgress::pressed = nullptr;
    EXPECT_EQ(steps, 2);
    const auto* after = frame->mask->GetBufferPointer();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after));
    EXPECT_NE(PaneText().Find("Cancelled; the mask is as it was"), wxNOT_FOUND);
    // Not cancelled, the command changes both labels.
    Run(command);
    const auto* done = frame->mask->GetBufferPointer();
    EXPECT_NE(done[(2 * kNy + 2) * kNx + 2], 0);
    EXPECT_NE(done[(4 * kNy + 6) * kNx + 8], 0);
  }
}

// A command on one label has the same Cancel, which reaches into its
// filters and loops; the mask is put back even after a command has written
// some planes (the hole filling in planes, stopped once it has filled the hole).
TEST_F(SegmentCommands, CommandsOnOneLabelCancelledLeaveTheMaskAsItWas)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  // Label 1: a box with a hole and a small patch apart on the last slice.
  auto paint = [](Mask* m) {
    Box(m, 1, 4, 1, 4, 1, 4, 1);
    m->SetPixel({{2, 2, 2}}, 0);
    Box(m, 2, 3, 2, 3, 7, 7, 1);
    Box(m, 7, 10, 5, 8, 3, 6, 2);
  };
  struct Case {
    int command;
    const char* mode;  // the morphology mode
    int stopAt;        // the press of Cancel that counts; 0: the first after the voxel has changed
    itk::Index<3> voxel;
    unsigned char after;  // the voxel once the command has run
  };
  const std::vector<Case> cases = {
      {ID_MORPH_DILATE, "3D", 2, {{0, 2, 2}}, 1},   {ID_FILL_HOLES, "3D", 2, {{2, 2, 2}}, 1},
      {ID_FILL_HOLES, "X-Y", 0, {{2, 2, 2}}, 1},    {ID_KEEP_LARGEST, "3D", 2, {{2, 2, 7}}, 0},
      {ID_REMOVE_SMALLER, "3D", 2, {{2, 2, 7}}, 0}, {ID_DENOISE_MASK, "3D", 2, {{2, 2, 7}}, 0},
      {ID_INTERPOLATE_MASK_ALL, "3D", 2, {{2, 2, 6}}, 1},
  };
  page->morphologyRadiusText->ChangeValue("1");
  page->minSizeText->ChangeValue("9");
  page->interpolationAxisCombo->SetValue("Z-axis");
  for (const Case& c : cases) {
    SCOPED_TRACE(wxString::Format("command %d, %s", c.command, c.mode).ToStdString());
    ShowMask(paint);
    SelectLabel(1);
    page->morphologyModeCombo->SetValue(c.mode);
    const auto* voxels = frame->mask->GetBufferPointer();
    const std::vector<unsigned char> before(voxels, voxels + kNx * kNy * kNz);
    ASSERT_NE(frame->mask->GetPixel(c.voxel), c.after);
    const int undos = frame->UndoCount();
    int asked = 0;
    bool changed = false;
    CancelProgress::pressed = [&] {
      changed = changed || frame->mask->GetPixel(c.voxel) == c.after;
      return ++asked == c.stopAt || (c.stopAt == 0 && changed);
    };
    frame->outputPane->Clear();
    Run(c.command);
    CancelProgress::pressed = nullptr;
    if (c.stopAt > 0)
      EXPECT_EQ(asked, c.stopAt);
    else
      EXPECT_TRUE(changed) << "the Cancel came before the command wrote";
    const auto* after = frame->mask->GetBufferPointer();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after));
    // The mask came back from the command's undo step, which went with the Cancel.
    EXPECT_EQ(frame->UndoCount(), undos);
    EXPECT_NE(PaneText().Find("Cancelled; the mask is as it was"), wxNOT_FOUND);
    // "Done" ends a line of its own, or " done" the command's line.
    EXPECT_EQ(PaneText().Lower().Find("done"), wxNOT_FOUND) << "a Cancel is no success";
    Run(c.command);
    EXPECT_EQ(frame->mask->GetPixel(c.voxel), c.after);
    EXPECT_NE(PaneText().Lower().Find("done"), wxNOT_FOUND);
  }
  page->morphologyModeCombo->SetValue("3D");
}

// When the undo list has no room for the command's step, a Cancel still
// puts the mask back, from a copy of its own.
TEST_F(SegmentCommands, CommandsCancelledWithoutAnUndoStepLeaveTheMaskAsItWas)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  auto paint = [](Mask* m) {
    Box(m, 1, 4, 1, 4, 1, 4, 1);
    m->SetPixel({{2, 2, 2}}, 0);
    Box(m, 7, 10, 5, 8, 3, 6, 2);
  };
  const auto kept = frame->undoStack;
  page->morphologyRadiusText->ChangeValue("1");
  const struct {
    int command;
    const char* mode;  // the morphology mode
    bool written;      // Cancel once the hole is filled in the mask itself, else at the second press
  } cases[] = {{ID_MORPH_DILATE, "3D", false}, {ID_FILL_HOLES, "3D", false}, {ID_FILL_HOLES, "X-Y", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wxString::Format("command %d, %s", c.command, c.mode).ToStdString());
    ShowMask(paint);
    SelectLabel(1);
    page->morphologyModeCombo->SetValue(c.mode);
    frame->undoStack = std::make_shared<UndoStack>(16);  // too small for any step of this mask
    const auto* voxels = frame->mask->GetBufferPointer();
    const std::vector<unsigned char> before(voxels, voxels + kNx * kNy * kNz);
    int asked = 0;
    bool filled = false;
    CancelProgress::pressed = [&] {
      filled = filled || frame->mask->GetPixel({{2, 2, 2}}) != 0;
      return c.written ? filled : ++asked == 2;
    };
    frame->outputPane->Clear();
    Run(c.command);
    CancelProgress::pressed = nullptr;
    if (c.written)
      EXPECT_TRUE(filled) << "the Cancel came before the command wrote";
    else
      EXPECT_EQ(asked, 2);
    EXPECT_EQ(frame->UndoCount(), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame->mask->GetBufferPointer()));
    EXPECT_NE(PaneText().Find("Cancelled; the mask is as it was"), wxNOT_FOUND);
    Run(c.command);
    EXPECT_FALSE(std::equal(before.begin(), before.end(), frame->mask->GetBufferPointer()));
  }
  page->morphologyModeCombo->SetValue("3D");
  frame->undoStack = kept;
}

// The interpolation across time points has the same Cancel, also once it has
// rebuilt a time point: the mask's series comes back whole from the undo
// step, which goes with it. Without the Cancel the series is the one the
// interpolation gives when run alone.
TEST_F(SegmentCommands, TimeInterpolationCancelledLeavesTheMaskSeriesAsItWas)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask*) {});
  SelectLabel(1);
  auto series = MyFrame::Mask4DType::New();
  series->SetRegions(MyFrame::Mask4DType::RegionType(MyFrame::Mask4DType::SizeType{{kNx, kNy, kNz, 5}}));
  series->Allocate(true);
  // A box in the first time point and a moved, larger one in the last.
  for (long z = 2; z <= 4; ++z)
    for (long y = 2; y <= 4; ++y)
      for (long x = 1; x <= 3; ++x) {
        series->SetPixel({{x, y, z, 0}}, 1);
        series->SetPixel({{x + 5, y + 2, z + 1, 4}}, 1);
        series->SetPixel({{x + 6, y + 2, z + 1, 4}}, 1);
      }
  frame->mask4D = series;
  const size_t frameVoxels = kNx * kNy * kNz;
  const std::vector<unsigned char> before(series->GetBufferPointer(), series->GetBufferPointer() + 5 * frameVoxels);
  auto expected = MyFrame::Mask4DType::New();
  expected->SetRegions(series->GetLargestPossibleRegion());
  expected->Allocate();
  std::copy(before.begin(), before.end(), expected->GetBufferPointer());
  InterpolateLabelAcrossTimepoints(expected, 1);
  page->interpolationAxisCombo->SetValue("Time");
  const int undos = frame->UndoCount();
  bool rebuilt = false;
  CancelProgress::pressed = [&] {
    const unsigned char* second = frame->mask4D->GetBufferPointer() + frameVoxels;
    rebuilt = rebuilt || std::count(second, second + frameVoxels, 1) > 0;
    return rebuilt;
  };
  frame->outputPane->Clear();
  Run(ID_INTERPOLATE_MASK_ALL);
  CancelProgress::pressed = nullptr;
  EXPECT_TRUE(rebuilt) << "the Cancel came before a time point was rebuilt";
  EXPECT_EQ(frame->mask4D.GetPointer(), series.GetPointer());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), frame->mask4D->GetBufferPointer()));
  EXPECT_EQ(frame->UndoCount(), undos);
  EXPECT_NE(PaneText().Find("Cancelled; the mask is as it was"), wxNOT_FOUND);
  EXPECT_EQ(PaneText().Lower().Find("done"), wxNOT_FOUND);

  Run(ID_INTERPOLATE_MASK_ALL);
  EXPECT_TRUE(std::equal(expected->GetBufferPointer(), expected->GetBufferPointer() + 5 * frameVoxels,
                         frame->mask4D->GetBufferPointer()));
  EXPECT_FALSE(std::equal(before.begin(), before.end(), frame->mask4D->GetBufferPointer()));
  page->interpolationAxisCombo->SetValue("Z-axis");
  frame->mask4D = nullptr;
}

TEST_F(SegmentCommands, HandleCommandLeavesASolidLabelAlone)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) { Box(m, 2, 6, 2, 6, 2, 5, 4); });
  SelectLabel(4);
  bool notified = false;
  frame->fileQuestions.notify = [&](const wxString&, const wxString&) { notified = true; };
  Run(ID_REMOVE_HANDLES);
  EXPECT_FALSE(notified);
  EXPECT_EQ(Count(4), 5 * 5 * 4);
  EXPECT_EQ(frame->UndoCount(), 1);
}

TEST_F(SegmentCommands, HandleRemovalThatLeavesOnlyAFragmentKeepsTheMask)
{
  // A square ring two voxels thick with a solid block on one corner: the
  // opening that cuts the ring's handle also wipes out the whole ring, and
  // only the block's core survives.
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) {
    Box(m, 1, 10, 1, 8, 3, 4, 4);
    Box(m, 3, 8, 3, 6, 3, 4, 0);
    Box(m, 7, 10, 5, 8, 2, 5, 4);
  });
  SelectLabel(4);
  const long before = Count(4);
  bool notified = false;
  frame->fileQuestions.notify = [&](const wxString&, const wxString&) { notified = true; };
  Run(ID_REMOVE_HANDLES);
  EXPECT_TRUE(notified);
  EXPECT_EQ(Count(4), before);
  EXPECT_EQ(frame->mask->GetPixel({{1, 1, 3}}), 4);
}

TEST_F(SegmentCommands, RemovingHandlesCutsAThinLoopOffASolidBlock)
{
  // A solid block with a staple one voxel thick on its +x face: one handle.
  // An opening of radius 1 cannot hold the staple, and the block keeps its core.
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) {
    Box(m, 1, 6, 1, 6, 1, 6, 4);
    Box(m, 7, 9, 2, 2, 3, 3, 4);
    Box(m, 9, 9, 3, 4, 3, 3, 4);
    Box(m, 7, 9, 5, 5, 3, 3, 4);
  });
  SelectLabel(4);
  ASSERT_EQ(frame->measurePanel->GetConnectivity(frame->mask, 4), 1);
  bool notified = false;
  frame->fileQuestions.notify = [&](const wxString&, const wxString&) { notified = true; };
  Run(ID_REMOVE_HANDLES);
  EXPECT_FALSE(notified);
  long staple = 0, core = 0;
  for (long z = 0; z < static_cast<long>(kNz); ++z)
    for (long y = 0; y < static_cast<long>(kNy); ++y)
      for (long x = 0; x < static_cast<long>(kNx); ++x) {
        const bool label = frame->mask->GetPixel({{x, y, z}}) == 4;
        staple += label && x > 6;
        core += label && x >= 2 && x <= 5 && y >= 2 && y <= 5 && z >= 2 && z <= 5;
      }
  EXPECT_EQ(staple, 0);
  EXPECT_EQ(core, 4 * 4 * 4);
  EXPECT_EQ(frame->measurePanel->GetConnectivity(frame->mask, 4), 0);
  EXPECT_EQ(frame->UndoCount(), 1);
}

TEST_F(SegmentCommands, ClosingHandlesPlugsTheTunnelOfASlab)
{
  // A slab four voxels thick with a one-voxel shaft through it: one handle.
  // A closing of radius 1 plugs the shaft's middle, which ends the handle.
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) {
    Box(m, 1, 10, 1, 8, 2, 5, 3);
    Box(m, 5, 5, 4, 4, 2, 5, 0);
  });
  SelectLabel(3);
  const long before = Count(3);
  bool notified = false;
  frame->fileQuestions.notify = [&](const wxString&, const wxString&) { notified = true; };
  Run(ID_CLOSE_HANDLES);
  EXPECT_FALSE(notified);
  EXPECT_EQ(frame->mask->GetPixel({{5, 4, 3}}), 3);
  EXPECT_EQ(frame->mask->GetPixel({{5, 4, 4}}), 3);
  EXPECT_GT(Count(3), before);
  EXPECT_EQ(frame->measurePanel->GetConnectivity(frame->mask, 3), 0);
  EXPECT_EQ(frame->UndoCount(), 1);
}

TEST_F(SegmentCommands, LocalThresholdDrivesTheGauge)
{
  // Stripes of 10 and 50: every block sees both and splits them.
  ShowVolume([](unsigned, unsigned y, unsigned) { return (y / 2) % 2 == 0 ? 50.0f : 10.0f; });
  ShowMask([](Mask* m) { m->FillBuffer(1); });
  LocalThresholdSettings saved = page->localThresholdSettings;
  page->localThresholdSettings.blockRadius = 2.0f;
  page->localThresholdSettings.samples = 400;
  page->localThresholdSettings.histogramBins = 32;
  page->localThresholdSettings.bspline = false;
  wxGauge* gauge = frame->statusBar->GetGauge();
  ASSERT_NE(gauge, nullptr);
  gauge->SetValue(0);
  EXPECT_TRUE(page->LocalThresholdFilter(frame->image, frame->mask));
  page->localThresholdSettings = saved;
  // The last value is the share of blocks accepted before the last draw.
  EXPECT_GT(gauge->GetValue(), 0);
  EXPECT_LT(gauge->GetValue(), 100);
}

TEST_F(SegmentCommands, SeedSelectionToggleMakesAMaskAndSwitchesOff)
{
  // Without an image the toggle springs back.
  page->selectSeedButton->SetValue(true);
  Run(ID_SELECT_SEED, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(page->selectSeedButton->GetValue());
  EXPECT_FALSE(page->seedSelectionActive);

  ShowVolume([](unsigned x, unsigned, unsigned) { return static_cast<float>(x); });
  frame->mask = nullptr;
  frame->maskPresent = false;
  page->selectSeedButton->SetValue(true);
  Run(ID_SELECT_SEED, wxEVT_TOGGLEBUTTON);
  EXPECT_TRUE(page->seedSelectionActive);
  EXPECT_TRUE(page->selectSeedButton->GetValue());
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Select pixels");
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->GetLargestPossibleRegion(), frame->image->GetLargestPossibleRegion());
  EXPECT_EQ(Count(0), static_cast<long>(kNx * kNy * kNz));

  page->selectSeedButton->SetValue(false);
  Run(ID_SELECT_SEED, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(page->seedSelectionActive);
  EXPECT_FALSE(page->selectSeedButton->GetValue());
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), " ");
}

TEST_F(SegmentCommands, AutomaticThresholdsGiveLabelsTheClasses)
{
  // Four grey levels along x: 0, 30, 60 and 90.
  ShowVolume([](unsigned x, unsigned, unsigned) { return 30.0f * (x / 3); });
  SelectLabel(1);
  page->thresholdCountText->ChangeValue("3");
  Run(ID_OTSU_MULTI_THRESHOLD);
  ASSERT_TRUE(frame->mask);
  EXPECT_TRUE(frame->maskPresent);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(frame->thresholdSet[k], 1) << k;
  EXPECT_EQ(frame->thresholdSet[3], 0);
  EXPECT_FLOAT_EQ(frame->greyUpper[2], 90.0f);
  EXPECT_LT(frame->greyLower[0], frame->greyLower[1]);
  EXPECT_FLOAT_EQ(frame->greyUpper[0], frame->greyLower[1]);
  EXPECT_EQ(frame->mask->GetPixel({{0, 0, 0}}), 0);  // below the lowest threshold
  EXPECT_EQ(frame->mask->GetPixel({{10, 0, 0}}), 3);

  // Twelve thresholds finish at once rather than trying every combination of bins.
  page->thresholdCountText->ChangeValue("12");
  Run(ID_OTSU_MULTI_THRESHOLD);
  EXPECT_EQ(frame->thresholdSet[11], 1);
  EXPECT_EQ(frame->thresholdSet[12], 0);

  // A count beyond what the table holds is capped, not written past its end.
  page->thresholdCountText->ChangeValue("100000");
  Run(ID_OTSU_MULTI_THRESHOLD);
  EXPECT_TRUE(PaneText().Contains("At most 255 thresholds"));
}

// The threshold search runs under the progress window; a Cancel there leaves
// everything as it was: no mask made, no undo step, the ranges and the mask
// as they were, whether one threshold is asked for or several.
TEST_F(SegmentCommands, CancelledAutomaticThresholdsChangeNothing)
{
  ShowVolume([](unsigned x, unsigned, unsigned) { return 30.0f * (x / 3); });
  SelectLabel(1);
  for (const bool withMask : {false, true}) {
    if (withMask)
      ShowMask([](Mask* m) { Box(m, 0, 2, 0, 3, 0, 2, 7); });
    for (const char* count : {"1", "3"}) {
      SCOPED_TRACE(::testing::Message() << count << " with mask " << withMask);
      page->thresholdCountText->ChangeValue(count);
      const Mask* mask = frame->mask.GetPointer();
      const bool maskPresent = frame->maskPresent;
      const long sevens = withMask ? Count(7) : 0;
      const int undos = frame->UndoCount();
      const auto lower = frame->greyLower, upper = frame->greyUpper;
      const auto set = frame->thresholdSet;
      frame->outputPane->Clear();
      int asked = 0;
      CancelProgress::pressed = [&asked] { return ++asked, true; };
      Run(ID_OTSU_MULTI_THRESHOLD);
      CancelProgress::pressed = nullptr;
      EXPECT_GE(asked, 1);
      EXPECT_EQ(frame->mask.GetPointer(), mask);
      EXPECT_EQ(frame->maskPresent, maskPresent);
      if (withMask)
        EXPECT_EQ(Count(7), sevens);
      EXPECT_EQ(frame->UndoCount(), undos);
      EXPECT_EQ(frame->greyLower, lower);
      EXPECT_EQ(frame->greyUpper, upper);
      EXPECT_EQ(frame->thresholdSet, set);
      EXPECT_TRUE(PaneText().Contains("Thresholds cancelled; nothing was changed.")) << PaneText();
      EXPECT_FALSE(PaneText().Contains("Done"));
    }
  }
  // Not cancelled, the same command finds the classes.
  page->thresholdCountText->ChangeValue("3");
  Run(ID_OTSU_MULTI_THRESHOLD);
  EXPECT_EQ(frame->thresholdSet[2], 1);
  EXPECT_EQ(frame->mask->GetPixel({{10, 0, 0}}), 3);
}

// A volume whose voxels hold no finite value has no thresholds: it is said,
// and no mask, range or undo step is made.
TEST_F(SegmentCommands, AutomaticThresholdsOfAVolumeWithoutValuesChangeNothing)
{
  ShowVolume([](unsigned x, unsigned, unsigned) {
    return x % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  });
  SelectLabel(1);
  page->thresholdCountText->ChangeValue("1");
  const bool maskPresent = frame->maskPresent;
  const int undos = frame->UndoCount();
  const auto set = frame->thresholdSet;
  frame->outputPane->Clear();
  Run(ID_OTSU_MULTI_THRESHOLD);
  EXPECT_EQ(frame->maskPresent, maskPresent);
  EXPECT_EQ(frame->UndoCount(), undos);
  EXPECT_EQ(frame->thresholdSet, set);
  EXPECT_TRUE(PaneText().Contains("no voxel of the image holds a finite value")) << PaneText();
  EXPECT_FALSE(PaneText().Contains("Done"));
}

// On a colour volume the classes are of lightness, with every hue: four
// greys along x of lightness 20, 90, 160 and 230 / 255, the darkest below
// the classes and the lightest in the top one.
TEST_F(SegmentCommands, AutomaticThresholdsOfAColourVolumeGiveLabelsItsLightnessClasses)
{
  auto colour = MyFrame::RGBImageType::New();
  colour->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{kNx, kNy, kNz}}));
  colour->Allocate();
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x) {
        const auto c = static_cast<unsigned char>(20 + 70 * (x / 3));
        MyFrame::RGBPixelType grey;
        grey.Set(c, c, c);
        colour->SetPixel({{x, y, z}}, grey);
      }
  gui::ShowColourVolume(colour, 30);
  SelectLabel(1);
  page->thresholdCountText->ChangeValue("3");
  // The lightness the search reads is made beside the window under the
  // progress window's scope, as the search is: it says how far it is, and a
  // Cancel stops it.
  const auto makeLightness = [&](bool going, std::vector<double>& told) {
    bool stopped = false;
    std::thread([&] {
      const filterabort::Scope scope([&](double fraction) {
        told.push_back(fraction);
        return going;
      });
      try {
        frame->MakeLightnessImage();
      } catch (const itk::ProcessAborted&) {
        stopped = true;
      }
    }).join();
    return stopped;
  };
  std::vector<double> told;
  EXPECT_FALSE(makeLightness(true, told));
  ASSERT_FALSE(told.empty());
  EXPECT_DOUBLE_EQ(told.back(), 1.0);
  told.clear();
  EXPECT_TRUE(makeLightness(false, told));
  // A Cancel of the command while the lightness or the search is made changes nothing.
  {
    const Mask* mask = frame->mask.GetPointer();
    const bool maskPresent = frame->maskPresent;
    const int undos = frame->UndoCount();
    const auto lower = frame->lightLower;
    const auto set = frame->thresholdSet;
    frame->outputPane->Clear();
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    Run(ID_OTSU_MULTI_THRESHOLD);
    CancelProgress::pressed = nullptr;
    EXPECT_GE(asked, 1);
    EXPECT_EQ(frame->mask.GetPointer(), mask);
    EXPECT_EQ(frame->maskPresent, maskPresent);
    EXPECT_EQ(frame->UndoCount(), undos);
    EXPECT_EQ(frame->lightLower, lower);
    EXPECT_EQ(frame->thresholdSet, set);
    EXPECT_TRUE(PaneText().Contains("Thresholds cancelled; nothing was changed.")) << PaneText();
  }
  Run(ID_OTSU_MULTI_THRESHOLD);
  ASSERT_TRUE(frame->mask);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(frame->thresholdSet[k], 1) << k;
    EXPECT_FLOAT_EQ(frame->hueLower[k], 0.0f) << k;
    EXPECT_FLOAT_EQ(frame->hueUpper[k], 1.0f) << k;
  }
  EXPECT_FLOAT_EQ(frame->lightUpper[2], 1.0f);
  // The classes start above the darkest grey and climb with the lightness.
  EXPECT_GT(frame->lightLower[0], 20 / 255.0f);
  EXPECT_LT(frame->lightLower[0], frame->lightLower[1]);
  EXPECT_LT(frame->lightLower[1], frame->lightLower[2]);
  EXPECT_LT(frame->lightLower[2], 230 / 255.0f);
  EXPECT_EQ(frame->mask->GetPixel({{0, 4, 3}}), 0);  // below the lowest threshold
  EXPECT_EQ(frame->mask->GetPixel({{10, 4, 3}}), 3);
  for (unsigned x = 1; x < kNx; ++x)
    EXPECT_GE(frame->mask->GetPixel({{x, 4, 3}}), frame->mask->GetPixel({{x - 1, 4, 3}})) << x;
}

TEST_F(SegmentCommands, ThresholdWindowOpensWithTheImageRangeAndClampsEdits)
{
  ShowVolume([](unsigned x, unsigned, unsigned) { return x == 0 ? -1024.5f : (x == 1 ? 3071.2f : 0.0f); });
  SelectLabel(1);
  page->thresholdControlsButton->SetValue(true);
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  EXPECT_TRUE(frame->adjustingThresholds);
  EXPECT_TRUE(frame->maskPresent);
  EXPECT_TRUE(frame->thresholds->IsShown());
  // The sliders span floor(minimum) to ceil(maximum).
  frame->thresholds->upperSlider->SetFloatValue(3072.0f);
  EXPECT_EQ(frame->thresholds->upperSlider->GetValue(), frame->thresholds->upperSlider->GetMax());
  frame->thresholds->lowerSlider->SetFloatValue(-1025.0f);
  EXPECT_EQ(frame->thresholds->lowerSlider->GetValue(), frame->thresholds->lowerSlider->GetMin());

  frame->thresholds->lowerText->ChangeValue("0");
  frame->thresholds->upperText->ChangeValue("5000");
  Run(ID_UPPER_THRESHOLD, wxEVT_TEXT_ENTER);
  EXPECT_EQ(frame->thresholds->upperText->GetValue(), "3072.000000");
  EXPECT_FLOAT_EQ(frame->greyUpper[0], 3072.0f);
  EXPECT_EQ(frame->labelOrder[255], 1);

  // A lower bound above the upper one moves the upper bound up to it.
  frame->thresholds->lowerText->ChangeValue("4000");
  frame->thresholds->upperText->ChangeValue("100");
  Run(ID_LOWER_THRESHOLD, wxEVT_TEXT_ENTER);
  EXPECT_FLOAT_EQ(frame->greyLower[0], 3072.0f);
  EXPECT_FLOAT_EQ(frame->greyUpper[0], 3072.0f);

  frame->thresholds->lowerText->ChangeValue("3000");
  frame->thresholds->upperText->ChangeValue("3072");
  Run(ID_UPPER_THRESHOLD, wxEVT_TEXT_ENTER);
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(frame->adjustingThresholds);
  EXPECT_FALSE(frame->thresholds->IsShown());
  EXPECT_EQ(frame->mask->GetPixel({{1, 0, 0}}), 1);  // closing applied the range [3000, 3072]
  EXPECT_EQ(frame->mask->GetPixel({{2, 0, 0}}), 0);
}

TEST_F(SegmentCommands, ThresholdRangesKeepTheVoxelsOfLabelsWithoutARange)
{
  // Grey value 20 x. Label 1 holds x = 0 to 2 and x = 4 and has no range;
  // label 3 gets 50 ... 150 (x = 3 to 7) in the window.
  ShowVolume([](unsigned x, unsigned, unsigned) { return 20.0f * static_cast<float>(x); });
  ShowMask([](Mask* m) {
    Box(m, 0, 2, 0, kNy - 1, 0, kNz - 1, 1);
    Box(m, 4, 4, 0, kNy - 1, 0, kNz - 1, 1);
  });
  const auto has = frame->thresholdSet;
  const auto lower = frame->greyLower, upper = frame->greyUpper;
  frame->thresholdSet.fill(0);
  SelectLabel(3);
  page->thresholdControlsButton->SetValue(true);
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  ASSERT_TRUE(frame->adjustingThresholds);
  frame->thresholds->lowerText->ChangeValue("50");
  frame->thresholds->upperText->ChangeValue("150");
  Run(ID_UPPER_THRESHOLD, wxEVT_TEXT_ENTER);
  ASSERT_EQ(frame->thresholdSet[0], 0);
  ASSERT_EQ(frame->thresholdSet[2], 1);
  // The preview of the shown axial slice already keeps label 1.
  ASSERT_TRUE(frame->paintPlane[2]);
  const auto* plane = static_cast<const unsigned char*>(frame->paintPlane[2]->GetScalarPointer());
  const unsigned char previewed[10] = {1, 1, 1, 3, 1, 3, 3, 3, 0, 0};
  for (unsigned x = 0; x < 10; ++x)
    EXPECT_EQ(plane[x], previewed[x]) << x;
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);  // closing applies the ranges
  EXPECT_FALSE(frame->adjustingThresholds);
  for (unsigned x = 0; x < 10; ++x)
    EXPECT_EQ(frame->mask->GetPixel({{x, 5, 3}}), previewed[x]) << x;
  EXPECT_EQ(Count(1), 4L * kNy * kNz);
  frame->thresholdSet = has;
  frame->greyLower = lower;
  frame->greyUpper = upper;
}

// Bounds typed for a label inside another label's range, in either order and
// entered by Return, by leaving the field or by Ok: the new label takes the
// voxels of its own range, and the other label keeps its range and every
// other voxel of it, after Apply and after the window closes.
TEST_F(SegmentCommands, TypedRangeInsideAnotherLabelsRangeKeepsThatLabel)
{
  // A ramp at an angle to the grid, values 0 to 149.
  const auto value = [](unsigned x, unsigned y, unsigned z) { return static_cast<float>((7 * x + 3 * y + 11 * z) % 150); };
  ShowVolume(value);
  const auto has = frame->thresholdSet;
  const auto lower = frame->greyLower, upper = frame->greyUpper;
  const auto expectedLabel = [](float v) { return v >= 83 && v <= 99 ? 3 : (v >= 61 && v <= 120 ? 1 : 0); };
  const auto wrongVoxels = [&] {
    long wrong = 0;
    for (unsigned z = 0; z < kNz; ++z)
      for (unsigned y = 0; y < kNy; ++y)
        for (unsigned x = 0; x < kNx; ++x)
          wrong += frame->mask->GetPixel({{x, y, z}}) != expectedLabel(value(x, y, z));
    return wrong;
  };
  wxUIActionSimulator keyboard;
  // Types `text` into a field that held something else; `end` then leaves or enters it.
  const auto type = [&](wxTextCtrl* field, const char* text, int end) {
    field->SetFocus();
    gui::Pump(30);
    field->SelectAll();
    keyboard.Text(text);
    if (end != 0)
      keyboard.Char(end);
    gui::Pump(50);
  };
  const struct {
    const char* order;
    bool lowerFirst;
    int firstEnd, secondEnd;  // Return, Tab, or 0: nothing before Ok
  } orders[] = {
      {"lower with Return, then upper and Tab", true, WXK_RETURN, WXK_TAB},
      {"upper with Return, then lower and Ok", false, WXK_RETURN, 0},
      {"lower and Tab, then upper with Return", true, WXK_TAB, WXK_RETURN},
  };
  for (const auto& o : orders) {
    SCOPED_TRACE(o.order);
    ShowMask([](Mask*) {});
    frame->thresholdSet.fill(0);
    frame->greyLower.fill(0);
    frame->greyUpper.fill(0);
    frame->greyLower[0] = 61;
    frame->greyUpper[0] = 120;
    frame->thresholdSet[0] = 1;
    SelectLabel(1);
    frame->ApplyThresholds();

    SelectLabel(3);
    page->thresholdControlsButton->SetValue(true);
    Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
    ASSERT_TRUE(frame->adjustingThresholds);
    gui::Pump(100);
    frame->thresholds->lowerText->SetFocus();
    gui::Pump(50);
    if (wxWindow::FindFocus() != frame->thresholds->lowerText) {
      Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
      GTEST_SKIP() << "the display gives no keyboard focus";
    }
    wxTextCtrl* first = o.lowerFirst ? frame->thresholds->lowerText : frame->thresholds->upperText;
    wxTextCtrl* second = o.lowerFirst ? frame->thresholds->upperText : frame->thresholds->lowerText;
    type(first, o.lowerFirst ? "83" : "99", o.firstEnd);
    type(second, o.lowerFirst ? "99" : "83", o.secondEnd);
    if (o.secondEnd != 0) {
      EXPECT_FLOAT_EQ(frame->greyLower[2], 83.0f);
      EXPECT_FLOAT_EQ(frame->greyUpper[2], 99.0f);
      EXPECT_FLOAT_EQ(frame->greyLower[0], 61.0f) << "label 1's range is its own";
      EXPECT_FLOAT_EQ(frame->greyUpper[0], 120.0f);
      Run(ID_APPLY_THRESHOLDS);
      EXPECT_EQ(wrongVoxels(), 0) << "after Apply";
    }
    wxWindow* ok = wxWindow::FindWindowById(ID_THRESHOLDS_OK, frame->thresholds);
    ASSERT_NE(ok, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, ID_THRESHOLDS_OK);
    click.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(click);
    gui::Pump(100);
    EXPECT_FALSE(frame->adjustingThresholds);
    EXPECT_FALSE(frame->thresholds->IsShown());
    EXPECT_FLOAT_EQ(frame->greyLower[2], 83.0f);
    EXPECT_FLOAT_EQ(frame->greyUpper[2], 99.0f);
    EXPECT_FLOAT_EQ(frame->greyLower[0], 61.0f);
    EXPECT_FLOAT_EQ(frame->greyUpper[0], 120.0f);
    EXPECT_EQ(wrongVoxels(), 0) << "after the window closed";
  }
  frame->thresholdSet = has;
  frame->greyLower = lower;
  frame->greyUpper = upper;
}

// Colour bounds typed into the colour window and entered by neither Return
// nor leaving the field before Ok (or left for the next field): the current
// label takes the voxels whose hue and lightness lie within them, as a plain
// conversion gives them; reopened, the window shows those bounds in its
// texts, as short as typed, with the sliders placed to match.
TEST_F(SegmentCommands, ColourRangesTypedThenOkTakeEffect)
{
  // Red, green, blue and a dark green along x: hue 0, 1/3, 2/3, 1/3 and
  // lightness (largest + smallest channel) / 2 / 255: 0.5, 0.5, 0.5, 0.196.
  const unsigned char channels[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 100, 0}};
  MyFrame::RGBImageType::PixelType colours[4];
  for (int c = 0; c < 4; ++c)
    colours[c].Set(channels[c][0], channels[c][1], channels[c][2]);
  auto volume = MyFrame::RGBImageType::New();
  volume->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{kNx, kNy, kNz}}));
  volume->Allocate();
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        volume->SetPixel({{x, y, z}}, colours[x % 4]);
  gui::ShowColourVolume(volume, 30);
  const auto has = frame->thresholdSet;
  frame->thresholdSet.fill(0);
  SelectLabel(2);
  page->thresholdControlsButton->SetValue(true);
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  ASSERT_TRUE(frame->adjustingThresholds);
  ThresholdsRGB* w = frame->thresholdsRGB;
  ASSERT_TRUE(w->IsShown());
  gui::Pump(100);
  w->lightnessLowerText->SetFocus();
  gui::Pump(50);
  if (wxWindow::FindFocus() != w->lightnessLowerText) {
    Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
    GTEST_SKIP() << "the display gives no keyboard focus";
  }
  wxUIActionSimulator keyboard;
  const struct {
    wxTextCtrl* field;
    const char* typed;
    float value;
  } bounds[] = {{w->lightnessLowerText, "0.4", 0.4f},
                {w->lightnessUpperText, "0.6", 0.6f},
                {w->hueLowerText, "0.25", 0.25f},
                {w->hueUpperText, "0.45", 0.45f}};
  for (const auto& b : bounds) {
    b.field->SetFocus();
    gui::Pump(30);
    b.field->SelectAll();
    keyboard.Text(b.typed);
    gui::Pump(30);
  }
  wxWindow* ok = wxWindow::FindWindowById(ID_THRESHOLDS_OK, w);
  ASSERT_NE(ok, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, ID_THRESHOLDS_OK);
  click.SetEventObject(ok);
  ok->GetEventHandler()->ProcessEvent(click);
  gui::Pump(100);
  EXPECT_FALSE(frame->adjustingThresholds);
  EXPECT_FALSE(w->IsShown());
  ASSERT_TRUE(frame->mask);
  long wrong = 0;
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        wrong += frame->mask->GetPixel({{x, y, z}}) != (x % 4 == 1 ? 2 : 0);
  EXPECT_EQ(wrong, 0) << "only the bright green voxels are label 2";

  // Reopened: the bounds in force, in the texts and on the sliders.
  page->thresholdControlsButton->SetValue(true);
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  ASSERT_TRUE(w->IsShown());
  wxSliderFloat* sliders[4] = {w->lightnessLowerSlider, w->lightnessUpperSlider, w->hueLowerSlider,
                                     w->hueUpperSlider};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(bounds[i].typed);
    EXPECT_EQ(bounds[i].field->GetValue(), bounds[i].typed);
    EXPECT_NEAR(sliders[i]->GetFloatValue(), bounds[i].value, 1e-5);
  }
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(frame->adjustingThresholds);
  EXPECT_FALSE(w->IsShown());
  // Without a window manager the toolkit may map a window that was brought
  // up and closed at once again a moment later; the tests after this one
  // expect it hidden.
  gui::Pump(300);
  w->Hide();
  frame->thresholdSet = has;
}

// A colour box set with the sliders for one label inside another label's
// box: the new label takes the voxels of its own box, and the other label
// keeps its stored box and every other voxel of it when the window closes,
// as a plain conversion of each voxel's colour gives them.
TEST_F(SegmentCommands, ColourSlidersInsideAnotherLabelsBoxKeepThatLabel)
{
  // A plain HSL of the common definition, hue in turns.
  const auto hslOf = [](const unsigned char rgb[3], double& h, double& l) {
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double M = std::max({r, g, b}), m = std::min({r, g, b}), d = M - m;
    l = (M + m) / 2;
    h = d == 0 ? 0 : M == r ? std::fmod((g - b) / d + 6, 6) / 6 : M == g ? ((b - r) / d + 2) / 6 : ((r - g) / d + 4) / 6;
  };
  const auto rgbOf = [](double h, double l, unsigned char rgb[3]) {
    const double c = (1 - std::fabs(2 * l - 1)), x = c * (1 - std::fabs(std::fmod(h * 6, 2) - 1)), m = l - c / 2;
    const int sector = static_cast<int>(h * 6);
    const double parts[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    for (int i = 0; i < 3; ++i)
      rgb[i] = static_cast<unsigned char>(std::lround((parts[sector][i] + m) * 255));
  };
  // Hue and lightness of the colours, along x: in label 3's box and label 1's,
  // in label 1's only on each of the four sides of label 3's box, in neither.
  const double colours[][2] = {{0.3, 0.5}, {0.1, 0.5}, {0.45, 0.5}, {0.3, 0.72}, {0.3, 0.28}, {0.7, 0.5}};
  constexpr unsigned kinds = sizeof(colours) / sizeof(colours[0]);
  auto volume = MyFrame::RGBImageType::New();
  volume->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{kNx, kNy, kNz}}));
  volume->Allocate();
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x) {
        // At an angle to the grid, and more voxels of some kinds than of others.
        const unsigned kind = (x + 2 * y + z * z) % (kinds + 2) % kinds;
        unsigned char rgb[3];
        rgbOf(colours[kind][0], colours[kind][1], rgb);
        MyFrame::RGBPixelType p;
        p.Set(rgb[0], rgb[1], rgb[2]);
        volume->SetPixel({{x, y, z}}, p);
      }
  gui::ShowColourVolume(volume, 30);
  const auto has = frame->thresholdSet;
  const auto lightLower = frame->lightLower, lightUpper = frame->lightUpper;
  const auto hueLower = frame->hueLower, hueUpper = frame->hueUpper;
  frame->thresholdSet.fill(0);
  // Label 1: lightness 0.2 to 0.8, hue 0.05 to 0.5, applied.
  frame->lightLower[0] = 0.2f;
  frame->lightUpper[0] = 0.8f;
  frame->hueLower[0] = 0.05f;
  frame->hueUpper[0] = 0.5f;
  frame->thresholdSet[0] = 1;
  SelectLabel(1);
  frame->ApplyThresholdsRGB();

  // Label 3 by its sliders: lightness 0.4 to 0.6, hue 0.2 to 0.4.
  SelectLabel(3);
  page->thresholdControlsButton->SetValue(true);
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  ASSERT_TRUE(frame->adjustingThresholds);
  ThresholdsRGB* w = frame->thresholdsRGB;
  ASSERT_TRUE(w->IsShown());
  const struct {
    wxSliderFloat* slider;
    float value;
  } moves[] = {{w->lightnessLowerSlider, 0.4f}, {w->lightnessUpperSlider, 0.6f}, {w->hueLowerSlider, 0.2f},
               {w->hueUpperSlider, 0.4f}};
  for (const auto& move : moves) {
    move.slider->SetFloatValue(move.value);
    wxScrollEvent released(wxEVT_SCROLL_THUMBRELEASE, move.slider->GetId(), move.slider->GetValue(), wxHORIZONTAL);
    released.SetEventObject(move.slider);
    move.slider->GetEventHandler()->ProcessEvent(released);
    gui::Pump(30);
  }
  EXPECT_NEAR(frame->lightLower[2], 0.4f, 1e-5);
  EXPECT_NEAR(frame->hueUpper[2], 0.4f, 1e-5);
  wxWindow* ok = wxWindow::FindWindowById(ID_THRESHOLDS_OK, w);
  ASSERT_NE(ok, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, ID_THRESHOLDS_OK);
  click.SetEventObject(ok);
  ok->GetEventHandler()->ProcessEvent(click);
  gui::Pump(100);
  EXPECT_FALSE(frame->adjustingThresholds);

  // Label 1's box is its own.
  EXPECT_EQ(frame->thresholdSet[0], 1);
  EXPECT_FLOAT_EQ(frame->lightLower[0], 0.2f);
  EXPECT_FLOAT_EQ(frame->lightUpper[0], 0.8f);
  EXPECT_FLOAT_EQ(frame->hueLower[0], 0.05f);
  EXPECT_FLOAT_EQ(frame->hueUpper[0], 0.5f);
  ASSERT_TRUE(frame->mask);
  long wrong = 0, inLabel1Only = 0;
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x) {
        const auto p = volume->GetPixel({{x, y, z}});
        const unsigned char rgb[3] = {p[0], p[1], p[2]};
        double h = 0, l = 0;
        hslOf(rgb, h, l);
        const bool in3 = l >= 0.4 && l <= 0.6 && h >= 0.2 && h <= 0.4;
        const bool in1 = l >= 0.2 && l <= 0.8 && h >= 0.05 && h <= 0.5;
        const int expected = in3 ? 3 : in1 ? 1 : 0;
        inLabel1Only += expected == 1;
        wrong += frame->mask->GetPixel({{x, y, z}}) != expected;
      }
  EXPECT_GT(inLabel1Only, 0);
  EXPECT_EQ(wrong, 0) << "of " << kNx * kNy * kNz << " voxels";
  gui::Pump(300);
  w->Hide();
  frame->thresholdSet = has;
  frame->lightLower = lightLower;
  frame->lightUpper = lightUpper;
  frame->hueLower = hueLower;
  frame->hueUpper = hueUpper;
}

TEST_F(SegmentCommands, OpeningTheThresholdWindowColoursOnlyTheShownSlices)
{
  // The slice views pull the slices they show from the blend of grey and
  // mask colours; opening the window must not colour the whole volume into
  // a copy as large as the grey image (here 64^3 RGBA voxels).
  gui::ShowGreyVolume(gui::GreyVolume(64, 64, 64, [](unsigned x, unsigned, unsigned) { return static_cast<float>(x); }), 30);
  ShowMask([](Mask*) {});
  SelectLabel(1);
  page->thresholdControlsButton->SetValue(true);
  Run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
  gui::Pump(20);
  ASSERT_TRUE(frame->adjustingThresholds);
  ASSERT_TRUE(frame->sliceBlend);
  EXPECT_LE(frame->sliceBlend->GetOutput()->GetNumberOfPoints(), 64 * 64);
  // Editing the range previews in the paint planes, still slice by slice.
  frame->thresholds->lowerText->ChangeValue("10");
  frame->thresholds->upperText->ChangeValue("20");
  Run(ID_UPPER_THRESHOLD, wxEVT_TEXT_ENTER);
  gui::Pump(20);
  EXPECT_LE(frame->sliceBlend->GetOutput()->GetNumberOfPoints(), 64 * 64);
  const auto* plane = static_cast<const unsigned char*>(frame->paintPlane[2]->GetScalarPointer());
  EXPECT_EQ(plane[9], 0);
  EXPECT_EQ(plane[10], 1);
  EXPECT_EQ(plane[20], 1);
  EXPECT_EQ(plane[21], 0);
}

TEST_F(SegmentCommands, ChoosingALabelShowsItsBounds)
{
  ShowVolume([](unsigned x, unsigned, unsigned) { return static_cast<float>(x); });
  frame->greyLower[2] = 2.5f;
  frame->greyUpper[2] = 7.0f;
  page->labelCombo->SetSelection(2);
  Run(ID_LABEL_LIST, wxEVT_COMBOBOX);
  EXPECT_EQ(frame->currentLabel, 3);
  EXPECT_EQ(frame->thresholds->lowerText->GetValue(), "2.5");
  EXPECT_EQ(frame->thresholds->upperText->GetValue(), "7");
}

// A temporal fill goes through the time points and shows its frame in the
// mask that is already there, not in a new one.
TEST_F(SegmentCommands, TemporalFillKeepsTheShownMask)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask*) {});
  auto series = MyFrame::Mask4DType::New();
  MyFrame::Mask4DType::RegionType region;
  region.SetSize({{kNx, kNy, kNz, 3}});
  series->SetRegions(region);
  series->Allocate(true);
  frame->mask4D = series;
  frame->is4D = true;
  frame->currentTimepoint = 1;
  const Mask* shown = frame->mask.GetPointer();
  SelectLabel(4);
  page->fillCombo->SetValue("Connected Temporal");
  EXPECT_TRUE(frame->FloodFillAt(2, {{1, 1, 1}}, true));
  EXPECT_EQ(frame->mask.GetPointer(), shown);
  EXPECT_EQ(Count(4), static_cast<long>(kNx * kNy * kNz));
  for (long t = 0; t < 3; ++t)
    EXPECT_EQ(series->GetPixel({{0, 0, 0, t}}), 4) << t;
  frame->is4D = false;
  frame->currentTimepoint = 0;
  frame->mask4D = nullptr;
}

TEST_F(SegmentCommands, TimeSeriesQuestionCancelKeepsTheMask)
{
  ShowVolume([](unsigned, unsigned, unsigned) { return 1.0f; });
  ShowMask([](Mask* m) { Box(m, 0, 1, 0, 1, 0, 1, 2); });
  auto series = MyFrame::Mask4DType::New();
  MyFrame::Mask4DType::RegionType region;
  region.SetSize({{kNx, kNy, kNz, 2}});
  series->SetRegions(region);
  series->Allocate(true);
  series->SetPixel({{0, 0, 0, 1}}, 2);
  frame->mask4D = series;
  SelectLabel(2);
  frame->Segmentation().timepointQuestion = [](const wxString&) { return static_cast<int>(wxID_CANCEL); };
  Run(ID_CLEAR_LABEL);
  EXPECT_EQ(Count(2), 8);
  EXPECT_TRUE(PaneText().Contains("Cancelled"));
  frame->Segmentation().timepointQuestion = [](const wxString&) { return static_cast<int>(wxID_YES); };
  Run(ID_CLEAR_LABEL);
  EXPECT_EQ(Count(2), 0);
  EXPECT_EQ(series->GetPixel({{0, 0, 0, 1}}), 0);
  frame->mask4D = nullptr;
}

}  // namespace
