// Mask editing in the running main window: the label list, the paint planes,
// leaving the tool modes, the undo stack, threshold ranges applied to the
// mask and the clicked-region labelling. Every test leaves the window empty.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "ColourHSL.h"
#include "HandleMouse.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "ThresholdTable.h"
#include "Thresholds.h"
#include "UndoStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <wx/bmpcbox.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/tglbtn.h>

namespace {

using Volume = MyFrame::ImageType;
using Mask = MyFrame::MaskType;

constexpr unsigned kNx = 12, kNy = 10, kNz = 8;

// Voxel (x, y, z) holds 10 x: the value runs from 0 to 110 along x.
Volume::Pointer RampVolume()
{
  return gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned, unsigned) { return 10.0f * x; });
}

long Count(const Mask* m, unsigned char v)
{
  const unsigned char* p = m->GetBufferPointer();
  return static_cast<long>(std::count(p, p + m->GetLargestPossibleRegion().GetNumberOfPixels(), v));
}

// The colour ranges as they were, put back when the test ends however it ends.
struct KeptColourRanges {
  explicit KeptColourRanges(MyFrame& frame)
      : f(frame), lightLower(frame.lightLower), lightUpper(frame.lightUpper), hueLower(frame.hueLower),
        hueUpper(frame.hueUpper), thresholdSet(frame.thresholdSet)
  {
  }
  ~KeptColourRanges()
  {
    f.lightLower = lightLower;
    f.lightUpper = lightUpper;
    f.hueLower = hueLower;
    f.hueUpper = hueUpper;
    f.thresholdSet = thresholdSet;
  }
  MyFrame& f;
  const decltype(MyFrame::lightLower) lightLower, lightUpper;
  const decltype(MyFrame::hueLower) hueLower, hueUpper;
  const decltype(MyFrame::thresholdSet) thresholdSet;
};

class MaskEditing : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    ASSERT_NE(f, nullptr);
    list = f->segmentPanel->labelCombo;
    savedOrder = f->labelOrder;
    // Tests that ran before may have left a longer label list.
    list->SetSelection(0);
    f->SetNumberOfLabels(24);
    savedQuestions = f->fileQuestions;
  }

  void TearDown() override
  {
    f->StopPaint();
    f->ClearUndo();
    f->undoStack.reset();  // a test may have given it a small budget
    f->fileQuestions = savedQuestions;
    list->SetSelection(0);
    f->SetNumberOfLabels(24);  // also shows label 1's colour in the picker
    f->labelOrder = savedOrder;
    f->thresholdSet.fill(0);
    if (f->imageShown)
      f->Minimalclear();
    f->statusBar->SetStatusText("", 1);
    gui::Pump(30);
  }

  void ShowRamp() { gui::ShowGreyVolume(RampVolume(), 30); }

  void ShowEmptyMask()
  {
    f->MakeEmptyMask();
    f->OpenImageMask();
    gui::Pump(20);
  }

  MyFrame* f = nullptr;
  wxBitmapComboBox* list = nullptr;
  LabelOrder savedOrder{};
  FileQuestions savedQuestions;
};

TEST_F(MaskEditing, NextAndPreviousLabel)
{
  list->SetSelection(23);
  f->NextLabel();
  EXPECT_EQ(f->segmentPanel->numberOfLabels, 25);
  EXPECT_EQ(static_cast<int>(list->GetCount()), 25);
  EXPECT_EQ(f->currentLabel, 25);

  f->SetNumberOfLabels(255);
  list->SetSelection(254);
  f->NextLabel();
  EXPECT_EQ(list->GetSelection(), 254);
  EXPECT_EQ(f->segmentPanel->numberOfLabels, 255);

  list->SetSelection(0);
  f->currentLabel = 1;
  f->PreviousLabel();
  EXPECT_EQ(list->GetSelection(), 0);

  list->SetSelection(wxNOT_FOUND);
  f->NextLabel();
  EXPECT_EQ(list->GetSelection(), 0);
  EXPECT_EQ(f->currentLabel, 1);
}

TEST_F(MaskEditing, NumberOfLabelsIsClampedAndKeepsTheSelectionInside)
{
  f->SetNumberOfLabels(300);
  EXPECT_EQ(f->segmentPanel->numberOfLabels, 255);
  f->SetNumberOfLabels(0);
  EXPECT_EQ(f->segmentPanel->numberOfLabels, 1);
  f->SetNumberOfLabels(24);
  list->SetSelection(6);
  f->SetNumberOfLabels(3);
  EXPECT_EQ(list->GetSelection(), 2);
  EXPECT_EQ(f->currentLabel, 3);
}

TEST_F(MaskEditing, StopPaintWithNoToolReleasesToggles)
{
  f->segmentPanel->paintButton->SetValue(true);
  f->segmentPanel->switchLabelButton->SetValue(true);
  f->labelRegionMode = true;
  f->StopPaint();
  EXPECT_FALSE(f->segmentPanel->paintButton->GetValue());
  EXPECT_FALSE(f->segmentPanel->switchLabelButton->GetValue());
  EXPECT_FALSE(f->labelRegionMode);
  EXPECT_FALSE(f->painting);
}

TEST_F(MaskEditing, PaintPlanesCarryOneSliceEach)
{
  ShowRamp();
  ShowEmptyMask();
  f->painting = true;
  f->MaskToPaintPlaneAll(true);
  ASSERT_TRUE(f->paintPlane[2]);
  int dims[3];
  f->paintPlane[2]->GetDimensions(dims);
  EXPECT_EQ(dims[0], int(kNx));
  EXPECT_EQ(dims[1], int(kNy));
  EXPECT_EQ(dims[2], 1);
  f->paintPlane[1]->GetDimensions(dims);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], int(kNy));

  // A stroke in view 3: the plane goes into slice z = s3 only.
  auto* p3 = static_cast<unsigned char*>(f->paintPlane[2]->GetScalarPointer());
  p3[3 + 2 * kNx] = 4;
  f->PaintPlaneToMask3(true);
  EXPECT_EQ(f->mask->GetPixel({{3, 2, static_cast<unsigned>(f->slice[2])}}), 4);
  EXPECT_EQ(Count(f->mask, 4), 1);
  f->MaskToPaintPlaneAll(true);
  // The refilled plane shows the voxel the mask now holds.
  EXPECT_EQ(f->paintPlane[2]->GetScalarComponentAsDouble(3, 2, 0, 0), 4.0);

  // A slice step while delineating refills the plane from the new slice.
  f->painting = false;
  f->delineating = true;
  f->sliceScrollBar[2]->SetThumbPositionInverse(f->slice[2] == 0 ? 1 : 0);
  f->SetSlices3();
  EXPECT_EQ(f->paintPlane[2]->GetScalarComponentAsDouble(3, 2, 0, 0), 0.0);
  f->delineating = false;
  f->painting = true;

  f->StopPaint();
  EXPECT_FALSE(f->painting);
  EXPECT_TRUE(f->maskPresent);
}

TEST_F(MaskEditing, UndoStack)
{
  f->ClearUndo();
  wxCommandEvent undo(wxEVT_MENU, 6138);
  f->OnUndo(undo);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "No more undo operations available");

  ShowRamp();
  ShowEmptyMask();
  // Eleven edits, each changing voxel k; ten undos bring back the state after the first.
  for (unsigned k = 0; k < 11; ++k) {
    f->SaveForUndo(false, false, true, false, false);
    f->mask->SetPixel({{k, 0, 0}}, 1);
  }
  EXPECT_EQ(f->UndoCount(), 10);
  // Each step is unpacked beside the window: a large one takes seconds.
  std::vector<std::thread::id> unpackedOn;
  unpackingUndoStep = [&unpackedOn] { unpackedOn.push_back(std::this_thread::get_id()); };
  for (int k = 0; k < 10; ++k)
    f->OnUndo(undo);
  unpackingUndoStep = nullptr;
  ASSERT_EQ(unpackedOn.size(), 10u);
  for (const std::thread::id& on : unpackedOn)
    EXPECT_NE(on, std::this_thread::get_id()) << "an undo step was unpacked on the window's thread";
  EXPECT_EQ(Count(f->mask, 1), 1);
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 1);
  f->OnUndo(undo);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "No more undo operations available");
  EXPECT_FALSE(f->snapshotInProgress);
}

TEST_F(MaskEditing, UndoStaysWithinItsByteBudget)
{
  ShowRamp();
  ShowEmptyMask();
  const size_t maskBytes = size_t(kNx) * kNy * kNz;
  wxCommandEvent undo(wxEVT_MENU, 6138);

  // Labels that do not compress, changed everywhere by each edit: every step
  // keeps a whole mask, and there is room for two; the third edit drops the oldest.
  unsigned char* m = f->mask->GetBufferPointer();
  for (size_t i = 0; i < maskBytes; ++i)
    m[i] = static_cast<unsigned char>(2 + (i * 131 + i / 7) % 200);
  f->undoStack = std::make_shared<UndoStack>(maskBytes * 5 / 2);
  for (unsigned k = 0; k < 3; ++k) {
    f->SaveForUndo(false, false, true, false, false);
    for (size_t i = 0; i < maskBytes; ++i)
      m[i] = static_cast<unsigned char>(m[i] + 1);
    f->mask->SetPixel({{k, 0, 0}}, 1);
  }
  EXPECT_EQ(f->UndoCount(), 2);
  EXPECT_LE(f->undoStack->HeldBytes(), f->undoStack->Budget());
  f->OnUndo(undo);
  f->OnUndo(undo);
  EXPECT_EQ(Count(f->mask, 1), 1) << "back to the state after the first edit";
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 0}}), static_cast<unsigned char>(2 + (131 + 0) % 200 + 1));

  // Less than one mask: the mask snapshot is refused with a message and the
  // edit still goes ahead; the three slices of a stroke still fit.
  f->undoStack = std::make_shared<UndoStack>(maskBytes / 2);
  f->SaveForUndo(false, false, true, false, false);
  EXPECT_EQ(f->UndoCount(), 0);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "This change cannot be undone");
  EXPECT_FALSE(f->snapshotInProgress);
  EXPECT_TRUE(f->unsavedMask);
  f->SaveForUndo(false, false, false, false, true);
  EXPECT_EQ(f->UndoCount(), 1);
}

// A grey series and a mask series of `frames` frames on the test grid, allocated and not filled.
struct Series {
  MyFrame::Image4DType::Pointer images = MyFrame::Image4DType::New();
  MyFrame::Mask4DType::Pointer masks = MyFrame::Mask4DType::New();
  explicit Series(unsigned frames)
  {
    MyFrame::Image4DType::RegionType region;
    region.SetSize({{kNx, kNy, kNz, frames}});
    images->SetRegions(region);
    images->Allocate();
    masks->SetRegions(region);
    masks->Allocate();
  }
};

// A Clear while the brush paints a time series ends the mode without writing
// the mask back into the mask series, which the Clear drops with the rest:
// the frame the mask came from is left as it was, and nothing of the image
// set stays.
TEST_F(MaskEditing, ClearWhilePaintingASeriesWritesNoFrameBack)
{
  const Series made(2);
  const size_t voxels = made.images->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < voxels; ++i) {
    made.images->GetBufferPointer()[i] = static_cast<float>(i % 17);
    made.masks->GetBufferPointer()[i] = static_cast<unsigned char>(i % 4 == 0 ? 2 : 0);
  }
  gui::ShowGreySeries(made.images, made.masks);
  ASSERT_TRUE(f->mask);
  const std::vector<unsigned char> frame0(made.masks->GetBufferPointer(),
                                          made.masks->GetBufferPointer() + f->mask->GetLargestPossibleRegion().GetNumberOfPixels());
  // A stroke of the brush in the shown mask.
  f->mask->FillBuffer(9);
  f->painting = true;
  f->segmentPanel->paintButton->SetValue(true);
  f->Bind(wxEVT_IDLE, &MyFrame::OnIdle, f);
  f->Minimalclear();
  EXPECT_TRUE(std::equal(frame0.begin(), frame0.end(), made.masks->GetBufferPointer()))
      << "the cleared mask was written back into its series";
  EXPECT_FALSE(f->painting);
  EXPECT_FALSE(f->segmentPanel->paintButton->GetValue());
  EXPECT_FALSE(f->Unbind(wxEVT_IDLE, &MyFrame::OnIdle, f)) << "the brush still paints when idle";
  EXPECT_FALSE(f->mask);
  EXPECT_FALSE(f->mask4D);
  EXPECT_FALSE(f->imageShown);
}

// A step of a time series keeps the current frame and every frame of image
// and mask; one undo brings them all back bit for bit, whatever the edit did.
TEST_F(MaskEditing, UndoOfASeriesStepRestoresEveryFrame)
{
  const Series made(3);
  const MyFrame::Image4DType::Pointer series = made.images;
  const MyFrame::Mask4DType::Pointer masks = made.masks;
  const size_t voxels = series->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < voxels; ++i) {
    series->GetBufferPointer()[i] = std::sin(0.37f * i) * 1000.0f;
    masks->GetBufferPointer()[i] = static_cast<unsigned char>(i % 3 == 0 ? i % 256 : 0);
  }
  gui::ShowGreySeries(series, masks);
  ASSERT_TRUE(f->image);
  ASSERT_TRUE(f->mask);

  const auto same = [](const auto* a, const auto* b) {
    return a != nullptr && b != nullptr && BufferBytes(a) == BufferBytes(b) &&
           std::memcmp(a->GetBufferPointer(), b->GetBufferPointer(), BufferBytes(a)) == 0;
  };
  auto image = CopyImage(f->image.GetPointer());
  auto mask = CopyImage(f->mask.GetPointer());
  auto image4D = CopyImage(f->image4D.GetPointer());
  auto mask4D = CopyImage(f->mask4D.GetPointer());
  f->SaveForUndo(true, false, true, false, false);
  ASSERT_EQ(f->UndoCount(), 1);
  EXPECT_GT(f->undoStack->Newest().greySeries.SpilledChunks(), 0u) << "the series went to the undo file";
  f->image->FillBuffer(7.0f);
  f->image4D->FillBuffer(-7.0f);
  f->mask->FillBuffer(5);
  f->mask4D->FillBuffer(6);

  wxCommandEvent undo(wxEVT_MENU, 6138);
  f->OnUndo(undo);
  gui::Pump(20);
  EXPECT_EQ(f->UndoCount(), 0);
  EXPECT_TRUE(same(image.GetPointer(), f->image.GetPointer()));
  EXPECT_TRUE(same(mask.GetPointer(), f->mask.GetPointer()));
  EXPECT_TRUE(same(image4D.GetPointer(), f->image4D.GetPointer()));
  EXPECT_TRUE(same(mask4D.GetPointer(), f->mask4D.GetPointer()));

  f->image4D = nullptr;
  f->mask4D = nullptr;
  f->is4D = false;
}

// Every edit of the mask or the image is unsaved work that closing asks about,
// until a save of that data succeeds.
TEST_F(MaskEditing, UnsavedEditsAskBeforeClosingUntilSaved)
{
  ShowRamp();
  ShowEmptyMask();
  EXPECT_FALSE(f->UnsavedChanges()) << "an opened image is not unsaved work";
  int asked = 0;
  wxString path;
  f->fileQuestions.confirm = [&](const wxString&, const wxString& message) {
    if (message.StartsWith("Clear "))
      return true;  // the labels may go
    ++asked;
    EXPECT_TRUE(message.Contains("unsaved changes"));
    return false;  // stay open
  };
  f->fileQuestions.file = [&](const wxString&, const wxString&, const wxString&, bool) { return path; };

  f->mask->SetPixel({{2, 2, 2}}, 4);
  f->maskPresent = true;
  wxCommandEvent command(wxEVT_BUTTON);
  f->OnClearAll(command);
  EXPECT_TRUE(f->unsavedMask);
  EXPECT_FALSE(f->unsavedImage);
  EXPECT_FALSE(f->Close(false)) << "the close is refused";
  EXPECT_EQ(asked, 1);

  // A save that fails keeps the work unsaved; one that succeeds does not.
  path = "/nonexistent-folder/mask.nii";
  {
    wxLogNull quiet;
    f->OnSaveMask(command);
  }
  EXPECT_TRUE(f->unsavedMask);
  char pattern[] = "/tmp/vexalo-unsaved-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const wxString folder = pattern;
  path = folder + "/mask.nii";
  f->OnSaveMask(command);
  EXPECT_FALSE(f->UnsavedChanges()) << "nothing left for the close to ask about";

  // Undo brings back what is not in the file; the image's own edits and save work alike.
  f->OnUndo(command);
  EXPECT_TRUE(f->unsavedMask);
  f->unsavedMask = false;
  f->NormalizeFilter();
  EXPECT_TRUE(f->unsavedImage);
  EXPECT_FALSE(f->Close(false));
  EXPECT_EQ(asked, 2);
  path = folder + "/image.nii";
  f->OnSaveVolume(command);
  EXPECT_FALSE(f->UnsavedChanges());
  wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

TEST_F(MaskEditing, UndoOfAStrokeReturnsToItsSlices)
{
  ShowRamp();
  ShowEmptyMask();
  const std::array<int, 3> strokeSlices = f->slice;
  f->SaveForUndo(false, false, false, false, true);
  f->mask->SetPixel({{1, static_cast<unsigned>(strokeSlices[0]), 1}}, 6);
  f->sliceScrollBar[0]->SetThumbPositionInverse(0);
  f->slice[0] = 0;
  wxCommandEvent undo(wxEVT_MENU, 6138);
  f->OnUndo(undo);
  EXPECT_EQ(f->slice, strokeSlices);
  EXPECT_EQ(Count(f->mask, 6), 0);
}

// Whether view 3 shows voxel (x, y) of its slice in label 1's red rather than
// in grey: the ramp has R = G = B, label 1 (0.95, 0, 0) at opacity 0.4 adds
// about 97 to red alone.
bool ShowsLabelOne(MyFrame* f, unsigned x, unsigned y)
{
  vtkRenderer* r = f->renderer[2];
  r->SetWorldPoint(x, y, f->slice[2], 1);  // unit spacing, origin 0
  r->WorldToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  vtkRenderWindow* window = f->renderWindow[2];
  window->Render();
  auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
  const int px = static_cast<int>(d[0]), py = static_cast<int>(d[1]);
  window->GetPixelData(px, py, px, py, 0, pixels);
  return pixels->GetValue(0) > pixels->GetValue(1) + 48;
}

// Closing the threshold window, or leaving painting or outlining, shows the
// mask as it now is, with one rebuild of the overlay: a grey range applied on
// closing rebuilt it already, and for a series stored its frame.
TEST_F(MaskEditing, LeavingAToolShowsTheMaskWithOneOverlayRebuild)
{
  constexpr unsigned kRow = 5;
  const auto run = [this](int id, wxEventType type) {
    wxCommandEvent event(type, id);
    f->GetEventHandler()->ProcessEvent(event);
  };
  const auto openThresholds = [&] {
    f->segmentPanel->thresholdControlsButton->SetValue(true);
    run(ID_ADJUST_THRESHOLDS, wxEVT_TOGGLEBUTTON);
    ASSERT_TRUE(f->adjustingThresholds);
  };
  // Label 1 gets 35 to 75: x = 4 to 7 of the ramp.
  const auto typeRange = [&] {
    f->thresholds->lowerText->ChangeValue("35");
    f->thresholds->upperText->ChangeValue("75");
    run(ID_UPPER_THRESHOLD, wxEVT_TEXT_ENTER);
    ASSERT_EQ(f->thresholdSet[0], 1);
  };
  const auto closeThresholds = [&] { run(ID_CLOSE_THRESHOLDS, wxEVT_BUTTON); };
  const struct {
    const char* road;
    bool series;
    std::function<void()> enter, edit, leave;
    std::vector<unsigned> labelled;  // x of row kRow of the shown axial slice
  } roads[] = {
      {"range applied on closing", false, openThresholds, typeRange, closeThresholds, {4, 5, 6, 7}},
      {"range applied on closing, series", true, openThresholds, typeRange, closeThresholds, {4, 5, 6, 7}},
      {"window closed unchanged", false, openThresholds, [] {}, closeThresholds, {2}},
      {"painting left", false,
       [&] {
         f->segmentPanel->paintButton->SetValue(true);
         run(ID_PAINT, wxEVT_TOGGLEBUTTON);
         ASSERT_TRUE(f->painting);
       },
       [&] {
         // A stroke drawn into the view's paint plane and written back, as a button release does.
         ASSERT_TRUE(f->paintPlane[2]);
         static_cast<unsigned char*>(f->paintPlane[2]->GetScalarPointer())[kRow * kNx + 9] = 1;
         f->CommitPaintPlane(2);
       },
       [&] { f->StopPaint(); }, {2, 9}},
      {"outlining left", false,
       [&] {
         f->segmentPanel->delineateButton->SetValue(true);
         run(ID_DELINEATE, wxEVT_TOGGLEBUTTON);
         ASSERT_TRUE(f->delineating);
       },
       // An outline's fill writes the mask itself.
       [&] { f->mask->GetBufferPointer()[(f->slice[2] * kNy + kRow) * kNx + 10] = 1; },
       [&] { f->StopPaint(); }, {2, 10}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    f->thresholdSet.fill(0);
    list->SetSelection(0);
    if (road.series) {
      // Two frames of the ramp, the second shown; the masks start empty.
      const Series made(2);
      const MyFrame::Image4DType::Pointer series = made.images;
      const MyFrame::Mask4DType::Pointer masks = made.masks;
      masks->FillBuffer(0);
      const Volume::Pointer ramp = RampVolume();
      const size_t voxels = ramp->GetLargestPossibleRegion().GetNumberOfPixels();
      for (size_t t = 0; t < 2; ++t)
        std::memcpy(series->GetBufferPointer() + t * voxels, ramp->GetBufferPointer(), voxels * sizeof(float));
      f->image4D = series;
      f->mask4D = masks;
      f->is4D = true;
      f->mask = nullptr;  // nothing to store into a frame on the switch
      f->maskTimepoint = -1;
      f->SetTimepoint(0, 1);
      f->currentTimepoint = 1;
      f->connector = std::make_unique<ImageConnector<Volume>>();
      f->connector->SetInput(f->image);
      f->connector->Update();
      f->OpenImage(Rebuild::NewImage);
      f->SetTimepointMask(1);
      gui::Pump(20);
    } else {
      ShowRamp();
      f->MakeEmptyMask();
    }
    // Label 1 on the column x = 2 before the tool starts; the pixel read back
    // at x = 0, the ramp's minimum, showed no label colour at all here.
    for (unsigned z = 0; z < kNz; ++z)
      for (unsigned y = 0; y < kNy; ++y)
        f->mask->SetPixel({{2, y, z}}, 1);
    f->PointMaskConnectorAtMask();
    f->OpenImageMask();
    gui::Pump(20);

    road.enter();
    road.edit();
    const unsigned before = f->Segmentation().maskOverlayBuilds;
    road.leave();
    gui::Pump(20);
    EXPECT_EQ(f->Segmentation().maskOverlayBuilds - before, 1u);
    for (int v = 0; v < 3; ++v)
      if (f->paintPlaneActor[v])
        EXPECT_FALSE(f->renderer[v]->HasViewProp(f->paintPlaneActor[v])) << "view " << v + 1;
    for (unsigned x = 0; x < kNx; ++x) {
      const bool expected = std::count(road.labelled.begin(), road.labelled.end(), x) > 0;
      EXPECT_EQ(f->mask->GetPixel({{x, kRow, static_cast<unsigned>(f->slice[2])}}), expected ? 1 : 0) << x;
      EXPECT_EQ(ShowsLabelOne(f, x, kRow), expected) << x;
    }
    if (road.series) {
      const size_t voxels = static_cast<size_t>(kNx) * kNy * kNz;
      const unsigned char* frames = f->mask4D->GetBufferPointer();
      EXPECT_EQ(std::memcmp(frames + voxels, f->mask->GetBufferPointer(), voxels), 0) << "the shown frame is stored";
      EXPECT_EQ(std::count(frames, frames + voxels, 0), static_cast<long>(voxels)) << "the other frame is untouched";
      f->image4D = nullptr;
      f->mask4D = nullptr;
      f->is4D = false;
      f->currentTimepoint = 0;
    }
    f->Minimalclear();
    gui::Pump(20);
  }
}

TEST_F(MaskEditing, GreyRangesBecomeTheMask)
{
  ShowRamp();
  ShowEmptyMask();
  f->mask->SetPixel({{11, 0, 0}}, 9);  // painted, and label 9 never gets a range
  f->thresholdSet.fill(0);
  f->ApplyThresholds();
  EXPECT_EQ(f->mask->GetPixel({{11, 0, 0}}), 9);  // no range: nothing changes
  f->greyLower[1] = 0;
  f->greyUpper[1] = 50;
  f->thresholdSet[1] = 1;
  f->greyLower[2] = 40;
  f->greyUpper[2] = 300;
  f->thresholdSet[2] = 1;
  list->SetSelection(2);  // label 3 is current and so on top
  f->ApplyThresholds();
  EXPECT_EQ(f->mask->GetPixel({{4, 0, 0}}), 3);
  EXPECT_EQ(f->mask->GetPixel({{3, 0, 0}}), 2);
  EXPECT_EQ(f->mask->GetPixel({{11, 0, 0}}), 9);  // inside label 3's range, yet kept: 9 has no range
  list->SetSelection(1);
  f->ApplyThresholds();
  EXPECT_EQ(f->mask->GetPixel({{4, 0, 0}}), 2);
  EXPECT_EQ(f->mask->GetPixel({{5, 0, 0}}), 2);
  EXPECT_EQ(f->mask->GetPixel({{6, 0, 0}}), 3);
}

// A volume of more voxels than the ranges are applied to at a time gets
// every voxel labelled as a plain pass over it labels them.
TEST_F(MaskEditing, GreyRangesOfALargeVolumeReachEveryVoxel)
{
  // 8.9 million voxels: the pass works on pieces of 2^23.
  const unsigned nx = 256, ny = 256, nz = 136;
  auto hashed = [](unsigned x, unsigned y, unsigned z) {
    const std::uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u);
    return static_cast<float>((h ^ (h >> 13)) % 1000);
  };
  gui::ShowGreyVolume(gui::GreyVolume(nx, ny, nz, hashed), 30);
  ShowEmptyMask();
  f->thresholdSet.fill(0);
  f->greyLower[0] = 100;  // label 1
  f->greyUpper[0] = 300;
  f->thresholdSet[0] = 1;
  f->greyLower[1] = 250;  // label 2, current and so on top
  f->greyUpper[1] = 600;
  f->thresholdSet[1] = 1;
  list->SetSelection(1);
  f->ApplyThresholds();
  ASSERT_EQ(f->mask->GetLargestPossibleRegion().GetSize(), (Mask::SizeType{{nx, ny, nz}}));
  const unsigned char* m = f->mask->GetBufferPointer();
  size_t wrong = 0, first = 0;
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x) {
        const float v = hashed(x, y, z);
        const unsigned char expected = (v >= 250 && v <= 600) ? 2 : (v >= 100 && v <= 300) ? 1 : 0;
        const size_t i = (static_cast<size_t>(z) * ny + y) * nx + x;
        if (m[i] != expected && wrong++ == 0)
          first = i;
      }
  EXPECT_EQ(wrong, 0u) << "first at voxel " << first;
}

// A Cancel during the grey-range pass leaves the mask voxel for voxel as it was.
TEST_F(MaskEditing, CancelledGreyRangesLeaveTheMask)
{
  ShowRamp();
  ShowEmptyMask();
  f->mask->SetPixel({{4, 2, 1}}, 9);
  const Mask::Pointer before = f->mask;
  const std::vector<unsigned char> voxels(before->GetBufferPointer(),
                                          before->GetBufferPointer() + before->GetLargestPossibleRegion().GetNumberOfPixels());
  f->thresholdSet.fill(0);
  f->greyLower[0] = 0;
  f->greyUpper[0] = 60;
  f->thresholdSet[0] = 1;
  CancelProgress::pressed = [] { return true; };
  EXPECT_FALSE(ApplyGreyRanges(*f));
  CancelProgress::pressed = nullptr;
  ASSERT_EQ(f->mask, before);
  EXPECT_TRUE(std::equal(voxels.begin(), voxels.end(), f->mask->GetBufferPointer()));
  EXPECT_NE(f->outputPane->GetValue().find("Thresholds cancelled"), wxString::npos);
  // Without the Cancel the same ranges reach the mask.
  EXPECT_TRUE(ApplyGreyRanges(*f));
  EXPECT_EQ(f->mask->GetPixel({{3, 0, 0}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{4, 2, 1}}), 9);  // label 9 has no range and is kept
}

TEST_F(MaskEditing, ClickedRegionTakesTheGapAndIsUndoable)
{
  ShowRamp();
  ShowEmptyMask();
  f->greyLower[0] = 10;
  f->greyUpper[0] = 20;
  f->thresholdSet[0] = 1;
  f->greyLower[1] = 50;
  f->greyUpper[1] = 80;
  f->thresholdSet[1] = 1;
  list->SetSelection(4);
  f->ClearUndo();
  f->SetLabelInRegion(30);
  EXPECT_FLOAT_EQ(f->greyLower[4], 20);
  EXPECT_FLOAT_EQ(f->greyUpper[4], 50);
  EXPECT_EQ(f->mask->GetPixel({{3, 0, 0}}), 5);
  EXPECT_EQ(f->UndoCount(), 1);
  EXPECT_EQ(f->thresholds->upperText->GetValue(), "50");

  wxCommandEvent toggle(wxEVT_TOGGLEBUTTON, ID_SWITCH_LABEL);
  f->OnSwitchLabel(toggle);
  EXPECT_TRUE(f->labelRegionMode);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "Select region to give label");
  f->OnSwitchLabel(toggle);
  EXPECT_FALSE(f->labelRegionMode);
  EXPECT_EQ(f->statusBar->GetStatusText(1), " ");
}

// Green (hue 1/3) in x < 6, blue (hue 2/3) elsewhere; both of lightness 0.5.
MyFrame::RGBImageType::Pointer GreenBlueVolume()
{
  auto colour = MyFrame::RGBImageType::New();
  MyFrame::RGBImageType::RegionType region;
  region.SetSize({{kNx, kNy, kNz}});
  colour->SetRegions(region);
  colour->Allocate();
  MyFrame::RGBPixelType green, blue;
  green.Set(0, 255, 0);
  blue.Set(0, 0, 255);
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        colour->SetPixel({{x, y, z}}, x < 6 ? green : blue);
  return colour;
}

TEST_F(MaskEditing, ColourRangesTaughtByExampleBecomeTheMask)
{
  gui::ShowColourVolume(GreenBlueVolume(), 30);
  ShowEmptyMask();

  // The selection: two green voxels.
  float lightLow = 1000000, lightHigh = -1000000, hueLow = -1, hueHigh = -1;
  f->UpdateHueLightnessRange({{0, 0, 0}}, lightLow, lightHigh, hueLow, hueHigh);
  f->UpdateHueLightnessRange({{1, 0, 0}}, lightLow, lightHigh, hueLow, hueHigh);
  ASSERT_NE(hueLow, -1);
  list->SetSelection(1);
  f->AddToRGBThresholds(2, hueLow, hueHigh, lightLow, lightHigh);
  EXPECT_EQ(f->thresholdSet[1], 1);
  EXPECT_LT(f->hueLower[1], 1.0f / 3.0f);
  EXPECT_GT(f->hueUpper[1], 1.0f / 3.0f);
  f->ApplyThresholdsRGB();
  EXPECT_EQ(f->mask->GetPixel({{2, 3, 4}}), 2);
  EXPECT_EQ(f->mask->GetPixel({{8, 3, 4}}), 0);

  // A click on blue gives the current label the gap around it.
  list->SetSelection(4);
  f->ClearUndo();
  MyFrame::RGBPixelType blue;
  blue.Set(0, 0, 255);
  f->SetLabelInRegionRGB(blue);
  EXPECT_EQ(f->UndoCount(), 1);
  EXPECT_EQ(f->thresholdSet[4], 1);
  EXPECT_EQ(f->mask->GetPixel({{8, 3, 4}}), 5);
  EXPECT_EQ(f->mask->GetPixel({{2, 3, 4}}), 2);
}

// The lightness image of every voxel, and the colour ranges written into
// the mask, made on every core beside the window, agree bit for bit with a
// plain loop over the voxels: on anisotropic voxels, more than one block of
// them, with greys, black, white and every sector of the hue circle, and a
// mask whose unranged labels stay.
TEST_F(MaskEditing, ColourPassesOverTheWholeVolumeAgreeWithAPlainLoop)
{
  constexpr unsigned nx = 50, ny = 40, nz = 35;
  auto colour = MyFrame::RGBImageType::New();
  colour->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{nx, ny, nz}}));
  const double spacing[3] = {0.3, 1.0, 2.0};
  colour->SetSpacing(spacing);
  colour->Allocate();
  const std::size_t n = std::size_t{nx} * ny * nz;
  MyFrame::RGBPixelType* c = colour->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i)
    c[i].Set(static_cast<unsigned char>((i * 37) % 256), static_cast<unsigned char>((i * 101 + 7) % 256),
             static_cast<unsigned char>((i / 3) % 256));
  c[0].Set(0, 0, 0);
  c[1].Set(255, 255, 255);
  c[2].Set(128, 128, 128);
  c[n - 1].Set(255, 0, 0);
  gui::ShowColourVolume(colour, 30);
  ShowEmptyMask();
  // Label 7 has no range: its voxels stay.
  for (std::size_t i = 0; i < n; i += 13)
    f->mask->GetBufferPointer()[i] = 7;

  const MyFrame::ImageType::Pointer lightnessImage = f->MakeLightnessImage();
  ASSERT_TRUE(lightnessImage);
  std::vector<float> hue(n), lightness(n);
  for (std::size_t i = 0; i < n; ++i) {
    float saturation;
    RGB2HSL(c[i][0], c[i][1], c[i][2], hue[i], saturation, lightness[i]);
  }
  EXPECT_EQ(std::memcmp(lightnessImage->GetBufferPointer(), lightness.data(), n * sizeof(float)), 0);
  EXPECT_EQ(lightnessImage->GetSpacing()[2], 2.0);

  const KeptColourRanges kept(*f);
  f->thresholdSet.fill(0);
  // Label 2 a wrapping arc of reds, label 3 the greens, label 4 one exact hue.
  const struct {
    int entry;
    float hueLower, hueUpper, lightLower, lightUpper;
  } ranges[] = {{1, 0.9f, 0.1f, 0.1f, 0.9f}, {2, 0.25f, 0.45f, 0.0f, 1.0f}, {3, 2.0f / 3.0f, 2.0f / 3.0f, 0.0f, 1.0f}};
  for (const auto& r : ranges) {
    f->hueLower[r.entry] = r.hueLower;
    f->hueUpper[r.entry] = r.hueUpper;
    f->lightLower[r.entry] = r.lightLower;
    f->lightUpper[r.entry] = r.lightUpper;
    f->thresholdSet[r.entry] = 1;
  }
  list->SetSelection(2);
  std::vector<unsigned char> before(f->mask->GetBufferPointer(), f->mask->GetBufferPointer() + n);
  f->ApplyThresholdsRGB();
  ThresholdTable table{f->greyLower, f->greyUpper, f->lightLower, f->lightUpper, f->hueLower, f->hueUpper,
                       f->thresholdSet};
  const auto ranked = RangedLabelsTopFirst(table, f->labelOrder);
  const auto keep = UnrangedLabels(ranked);
  std::size_t wrong = 0, labelled = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char expected =
        keep[before[i]] ? before[i] : ColourLabelOf(hue[i], lightness[i], ranked, EqualHueBounds::ExactHue);
    wrong += f->mask->GetBufferPointer()[i] != expected;
    labelled += expected != 0 && expected != 7;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(labelled, n / 10) << "the ranges take in a share of the voxels";
}

// A cut through the middle of a label's hue arc keeps the side that holds
// more of that label's voxels, counted beside the window over every block of
// the volume; the voxels of other labels, of the other colour mostly, do not
// count.
TEST_F(MaskEditing, ACutThroughALabelsHuesKeepsTheSideWithMoreOfItsVoxels)
{
  constexpr unsigned nx = 50, ny = 40, nz = 70;
  const std::size_t n = std::size_t{nx} * ny * nz;
  MyFrame::RGBPixelType green, yellow;
  green.Set(0, 255, 0);    // hue 1/3: after the cut
  yellow.Set(255, 255, 0);  // hue 1/6: before it
  const KeptColourRanges kept(*f);
  const float m = f->colorThresholdTolerance;
  const struct {
    const char* what;
    // Among label 1's voxels: green or yellow mostly, though the first block
    // holds more of the other colour, which fills the other label too.
    bool greenMostly;
    float hueLower, hueUpper;  // label 1's arc after the cut of 0.2 to 0.3 from 0.1 to 0.45
  } cases[] = {{"green", true, 0.3f + m, 0.45f}, {"yellow", false, 0.1f, 0.2f - m}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto colour = MyFrame::RGBImageType::New();
    colour->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{nx, ny, nz}}));
    colour->Allocate();
    const MyFrame::RGBPixelType& most = c.greenMostly ? green : yellow;
    const MyFrame::RGBPixelType& fewer = c.greenMostly ? yellow : green;
    for (std::size_t i = 0; i < n; ++i)
      colour->GetBufferPointer()[i] = i % 2 != 0 ? fewer : (i >= 65536 || i % 20 >= 11 ? most : fewer);
    gui::ShowColourVolume(colour, 20);
    ShowEmptyMask();
    for (std::size_t i = 0; i < n; ++i)
      f->mask->GetBufferPointer()[i] = i % 2 == 0 ? 1 : 2;
    f->thresholdSet.fill(0);
    f->hueLower[0] = 0.1f;
    f->hueUpper[0] = 0.45f;
    f->lightLower[0] = 0.2f;
    f->lightUpper[0] = 0.8f;
    f->thresholdSet[0] = 1;
    f->RemoveFromRGBThresholds(1, 0.2f, 0.3f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(f->hueLower[0], c.hueLower);
    EXPECT_FLOAT_EQ(f->hueUpper[0], c.hueUpper);
    EXPECT_FLOAT_EQ(f->lightLower[0], 0.2f);
    EXPECT_FLOAT_EQ(f->lightUpper[0], 0.8f);
  }
}

TEST_F(MaskEditing, ColourRangesFollowTheShownTimePoint)
{
  // Two colour frames: frame 0 all red, frame 1 all blue.
  auto series = MyFrame::RGBImage4DType::New();
  MyFrame::RGBImage4DType::RegionType region;
  region.SetSize({{kNx, kNy, kNz, 2}});
  series->SetRegions(region);
  series->Allocate();
  const size_t frameVoxels = kNx * kNy * kNz;
  MyFrame::RGBPixelType red, blue;
  red.Set(255, 0, 0);
  blue.Set(0, 0, 255);
  std::fill_n(series->GetBufferPointer(), frameVoxels, red);
  std::fill_n(series->GetBufferPointer() + frameVoxels, frameVoxels, blue);
  f->imageRGB4D = series;
  f->isRGB4D = true;
  f->SetTimepoint(0, 0);
  f->connectorRGB = std::make_unique<ImageConnector<MyFrame::RGBImageType>>();
  f->connectorRGB->SetInput(f->imageRGB);
  f->connectorRGB->Update();
  f->OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  gui::Pump(30);
  ShowEmptyMask();
  f->SetTimepoint(0, 1);

  // Label 1 takes the blue hues: every voxel of the blue frame is blue.
  list->SetSelection(0);
  f->thresholdSet[0] = 1;
  f->hueLower[0] = 0.6f;
  f->hueUpper[0] = 0.72f;
  f->lightLower[0] = 0.0f;
  f->lightUpper[0] = 1.0f;
  f->ApplyThresholdsRGB();
  ASSERT_TRUE(f->mask);
  EXPECT_EQ(Count(f->mask, 1), static_cast<long>(frameVoxels));

  f->imageRGB4D = nullptr;
  f->isRGB4D = false;
  f->mask4D = nullptr;
}

TEST_F(MaskEditing, CursorsAndCleaning)
{
  f->MakeCursors();
  EXPECT_TRUE(f->brushCursor.IsOk());
  EXPECT_TRUE(f->outlineCursor.IsOk());
  EXPECT_TRUE(f->fillCursor.IsOk());

  ShowRamp();
  ShowEmptyMask();
  for (unsigned x = 0; x < 4; ++x)
    f->mask->SetPixel({{x, 0, 0}}, 1);
  f->mask->SetPixel({{9, 9, 7}}, 1);  // a stray piece of label 1
  f->CleanMasks(f->mask, 1, 0);
  EXPECT_EQ(Count(f->mask, 1), 4);
  EXPECT_EQ(f->mask->GetPixel({{9, 9, 7}}), 0);
}

}  // namespace
