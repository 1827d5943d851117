// The Process page commands on the real main window: crop box, cropping,
// resampling, filters, normalisation, voxel size and origin, reached through
// their identifiers as the page's controls send them.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "ImageWriters.h"
#include "ImageProcessing.h"
#include "MyClasses.h"
#include "ProcessState.h"
#include "QCTPanel.h"
#include "Settings.h"
#include "UndoStack.h"
#include "ViewPanel.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <wx/spinctrl.h>

namespace {

using Volume = MyFrame::ImageType;
using Mask = MyFrame::MaskType;

// Whether an image has been freed, and on which thread.
class FreedWatch {
public:
  explicit FreedWatch(itk::Object* image) : seen(itk::CStyleCommand::New())
  {
    seen->SetClientData(this);
    seen->SetConstCallback([](const itk::Object*, const itk::EventObject&, void* data) {
      auto* watch = static_cast<FreedWatch*>(data);
      watch->freed = true;
      watch->on = std::this_thread::get_id();
    });
    image->AddObserver(itk::DeleteEvent(), seen);
  }
  FreedWatch(const FreedWatch&) = delete;
  FreedWatch& operator=(const FreedWatch&) = delete;

  bool freed = false;
  std::thread::id on;

private:
  itk::CStyleCommand::Pointer seen;
};

class Process : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    ASSERT_NE(f, nullptr);
    page = f->processPanel;
    ASSERT_NE(page, nullptr);
    for (wxTextCtrl* t : Texts())
      saved.push_back(t->GetValue());
    f->ClearUndo();
  }

  void TearDown() override
  {
    if (f == nullptr || page == nullptr)
      return;
    const auto texts = Texts();
    for (std::size_t i = 0; i < texts.size() && i < saved.size(); ++i)
      texts[i]->ChangeValue(saved[i]);
    page->interpolatorCombo->SetSelection(1);
    page->medianRadiusSpin->SetValue(1);
    page->expandableCheck->SetValue(false);
    page->fixedSizeCheck->SetValue(false);
    f->allowBoxExpand = f->fixRegionSize = false;
    if (f->settings != nullptr && f->settings->qctPanel != nullptr)
      f->settings->qctPanel->direction->SetValue("3D");
    if (f->cropBoxShown)
      f->ShowBox();
    f->Minimalclear();
    f->ClearUndo();
    f->image = Volume::New();
    f->imageRGB = MyFrame::RGBImageType::New();
    f->mask = nullptr;
    f->image4D = nullptr;
    f->connector.reset();
    f->connectorRGB.reset();
    f->connectorMask.reset();
    f->imageShown = f->colorImage = f->maskPresent = false;
    gui::Pump(30);
  }

  std::vector<wxTextCtrl*> Texts() const
  {
    return {page->gaussianSigmaText,     page->sharpenSigmaText,     page->normalizeLowerText,
            page->normalizeUpperText,    page->resampleSpacingXText, page->resampleSpacingYText,
            page->resampleSpacingZText,  page->voxelSizeXText,       page->voxelSizeYText,
            page->voxelSizeZText,        page->originXText,          page->originYText,
            page->originZText};
  }

  // A grey volume of the given size whose voxel (x, y, z) holds 100 z + 10 y + x,
  // with a mask whose label 1 covers the given voxel box; shown as a new image.
  void Load(std::array<unsigned, 3> size, std::array<double, 3> spacing, std::array<unsigned, 6> labelled,
            std::array<double, 3> origin = {{0, 0, 0}})
  {
    auto image = gui::GreyVolume(size[0], size[1], size[2],
                                 [](unsigned x, unsigned y, unsigned z) { return 100.0f * z + 10.0f * y + x; });
    Volume::SpacingType s;
    Volume::PointType o;
    for (int d = 0; d < 3; ++d) {
      s[d] = spacing[d];
      o[d] = origin[d];
    }
    image->SetSpacing(s);
    image->SetOrigin(o);
    auto mask = Mask::New();
    mask->SetRegions(image->GetLargestPossibleRegion());
    mask->SetSpacing(s);
    mask->SetOrigin(o);
    mask->Allocate();
    mask->FillBuffer(0);
    for (unsigned z = labelled[4]; z <= labelled[5]; ++z)
      for (unsigned y = labelled[2]; y <= labelled[3]; ++y)
        for (unsigned x = labelled[0]; x <= labelled[1]; ++x)
          mask->SetPixel({{x, y, z}}, 1);
    gui::ShowGreyVolume(image, 0);
    f->mask = mask;
    f->maskPresent = true;
    f->PointMaskConnectorAtMask();
    f->OpenImageMask();
    f->Render();
    gui::Pump(30);
  }

  void Send(int id, wxEventType type = wxEVT_BUTTON, bool checked = false)
  {
    wxCommandEvent event(type, id);
    event.SetEventObject(f);
    event.SetInt(checked ? 1 : 0);
    f->GetEventHandler()->ProcessEvent(event);
    gui::Pump(20);
  }

  wxString LastLines() const
  {
    const wxString text = f->outputPane->GetValue();
    return text.Right(300);
  }

  MyFrame* f = nullptr;
  QCTPanel* page = nullptr;
  std::vector<wxString> saved;
};

TEST_F(Process, ShowBoxTogglesFromEitherPageAndStartsFromTheWholeImage)
{
  Load({{8, 6, 4}}, {{1, 1, 1}}, {{2, 3, 2, 3, 1, 2}});
  f->cropBox[0] = 3;  // a box changed before showing
  Send(ID_SET_BOX, wxEVT_TOGGLEBUTTON);
  EXPECT_TRUE(f->cropBoxShown);
  EXPECT_TRUE(page->showBoxToggle->GetValue());
  EXPECT_TRUE(f->viewPanel->showBoxToggle->GetValue());
  EXPECT_DOUBLE_EQ(f->cropBox[0], 0.0);
  EXPECT_DOUBLE_EQ(f->cropBox[1], 7.0);
  Send(ID_SET_BOX, wxEVT_TOGGLEBUTTON);
  EXPECT_FALSE(f->cropBoxShown);
  EXPECT_FALSE(page->showBoxToggle->GetValue());
  EXPECT_FALSE(f->viewPanel->showBoxToggle->GetValue());
}

TEST_F(Process, BoxCommandsWithoutAnImageOnlyReleaseTheToggles)
{
  page->showBoxToggle->SetValue(true);
  for (int id : {ID_SET_BOX, ID_FIT_BOX, ID_FIT_BOX_TO_MASK, ID_RESET_BOX, ID_CROP})
    Send(id, id == ID_SET_BOX ? wxEVT_TOGGLEBUTTON : wxEVT_BUTTON);
  EXPECT_FALSE(page->showBoxToggle->GetValue());
  EXPECT_EQ(f->UndoCount(), 0);
}

TEST_F(Process, FitToMaskThenCropKeepsEveryLabelledVoxel)
{
  Load({{8, 6, 4}}, {{0.5, 1, 2}}, {{2, 5, 1, 3, 1, 2}});
  Send(ID_FIT_BOX_TO_MASK);
  EXPECT_TRUE(f->cropBoxShown);
  EXPECT_TRUE(page->showBoxToggle->GetValue());
  EXPECT_DOUBLE_EQ(f->cropBox[0], 1.0);
  EXPECT_DOUBLE_EQ(f->cropBox[1], 2.5);
  EXPECT_DOUBLE_EQ(f->cropBox[4], 2.0);
  EXPECT_DOUBLE_EQ(f->cropBox[5], 4.0);

  Send(ID_CROP);
  ASSERT_TRUE(f->image);
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{4, 3, 2}}));
  EXPECT_EQ(f->mask->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{4, 3, 2}}));
  EXPECT_NEAR(f->image->GetOrigin()[0], 1.0, 1e-12);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 0, 0}}), 112.0f);  // voxel (2, 1, 1) of before
  EXPECT_EQ(f->mask->GetPixel({{3, 2, 1}}), 1);
  EXPECT_FALSE(f->cropBoxShown);
  EXPECT_FALSE(page->showBoxToggle->GetValue());
  EXPECT_EQ(f->UndoCount(), 1);
  EXPECT_TRUE(LastLines().Lower().Contains("done"));
}

TEST_F(Process, FitToAnEmptyMaskLeavesTheBox)
{
  Load({{8, 6, 4}}, {{1, 1, 1}}, {{1, 0, 1, 0, 1, 0}});  // an empty label box
  const auto before = f->cropBox;
  Send(ID_FIT_BOX_TO_MASK);
  EXPECT_EQ(f->cropBox, before);
  EXPECT_FALSE(f->cropBoxShown);
}

TEST_F(Process, CropOfTheWholeBoxKeepsTheGeometry)
{
  Load({{6, 5, 4}}, {{0.5, 0.5, 2}}, {{1, 2, 1, 2, 1, 2}});
  Send(ID_RESET_BOX);
  Send(ID_CROP);
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{6, 5, 4}}));
  EXPECT_DOUBLE_EQ(f->image->GetSpacing()[2], 2.0);
  EXPECT_DOUBLE_EQ(f->image->GetOrigin()[0], 0.0);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{5, 4, 3}}), 345.0f);
}

TEST_F(Process, ResampleHalvesTheSpacingOfVolumeAndMask)
{
  Load({{6, 5, 4}}, {{1, 1, 1}}, {{0, 2, 0, 4, 0, 3}});
  page->resampleSpacingXText->ChangeValue("0.5");
  page->resampleSpacingYText->ChangeValue("1");
  page->resampleSpacingZText->ChangeValue("1mm");
  Send(ID_RESAMPLE);
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{12, 5, 4}}));
  EXPECT_EQ(f->mask->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{12, 5, 4}}));
  EXPECT_NEAR(f->image->GetOrigin()[0], -0.25, 1e-12);
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{11, 0, 0}}), 0);
  EXPECT_EQ(page->resampleSpacingXText->GetValue(), "0.5");
  EXPECT_EQ(f->UndoCount(), 1);

  page->resampleSpacingXText->ChangeValue("abc");
  Send(ID_RESAMPLE);
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize()[0], 12u);
  EXPECT_EQ(f->UndoCount(), 1);
}

// The resample of a large volume and the undo step of the one it replaces
// are passes over the whole volume: both run beside the window, under one
// progress window whose Cancel, at any point, leaves the volume as it was
// and keeps no step; the old volume is then freed beside the window too.
TEST_F(Process, ResamplePacksItsUndoStepAndFreesTheOldVolumeBesideTheWindow)
{
  Load({{96, 80, 64}}, {{1, 1, 1}}, {{10, 40, 10, 40, 10, 40}});
  const Volume* shown = f->image.GetPointer();
  f->unsavedImage = false;
  page->resampleSpacingXText->ChangeValue("2");
  page->resampleSpacingYText->ChangeValue("2");
  page->resampleSpacingZText->ChangeValue("2");
  struct PackedOn {
    PackedOn() { MyFrame::packingGrey = [this] { threads.push_back(std::this_thread::get_id()); }; }
    ~PackedOn() { MyFrame::packingGrey = nullptr; }
    std::vector<std::thread::id> threads;
  } packedOn;
  // The volume that the resample replaces, watched as it goes.
  FreedWatch old(f->image);
  // Cancels at the first ask, the second, the fourth...: once the work has
  // ended before the Cancel would be pressed, the resample is done.
  int cancels = 0;
  for (int k = 1; k <= 64 && f->UndoCount() == 0; k *= 2) {
    int asked = 0;
    CancelProgress::pressed = [&asked, k] { return ++asked >= k; };
    f->outputPane->Clear();
    Send(ID_RESAMPLE);
    CancelProgress::pressed = nullptr;
    if (f->UndoCount() == 1)
      break;
    ++cancels;
    EXPECT_EQ(f->image.GetPointer(), shown) << "cancelled at ask " << k;
    EXPECT_FALSE(old.freed) << k;
    EXPECT_FALSE(f->unsavedImage) << k;
    EXPECT_TRUE(LastLines().Contains("Resampling cancelled; nothing was changed.")) << k;
  }
  EXPECT_GE(cancels, 1);
  if (f->UndoCount() == 0)
    Send(ID_RESAMPLE);
  ASSERT_EQ(f->UndoCount(), 1);
  ASSERT_FALSE(packedOn.threads.empty());
  EXPECT_NE(packedOn.threads.back(), std::this_thread::get_id()) << "the step was packed on the window's thread";
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{48, 40, 32}}));
  EXPECT_EQ(f->mask->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{48, 40, 32}}));
  EXPECT_TRUE(old.freed);
  EXPECT_NE(old.on, std::this_thread::get_id()) << "the old volume was freed on the window's thread";
  Send(ID_UNDO, wxEVT_MENU);
  ASSERT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{96, 80, 64}}));
  EXPECT_FLOAT_EQ(f->image->GetPixel({{95, 79, 63}}), 100.0f * 63 + 10.0f * 79 + 95);
  EXPECT_EQ(f->mask->GetPixel({{10, 10, 10}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{9, 10, 10}}), 0);
}

TEST_F(Process, GaussianRefusesAThinVolumeAndABadSigma)
{
  Load({{2, 2, 100}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
  Send(ID_GAUSSIAN_FILTER);
  EXPECT_EQ(f->UndoCount(), 0);
  EXPECT_TRUE(LastLines().Contains("Image dimensions insufficient for operation"));
  EXPECT_FLOAT_EQ(f->image->GetPixel({{1, 1, 50}}), 5011.0f);

  Load({{8, 8, 8}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
  page->gaussianSigmaText->ChangeValue("0");
  Send(ID_GAUSSIAN_FILTER);
  EXPECT_EQ(f->UndoCount(), 0);
  page->gaussianSigmaText->ChangeValue("1.5mm");
  Send(ID_GAUSSIAN_FILTER);
  EXPECT_EQ(f->UndoCount(), 1);
  EXPECT_NE(f->image->GetPixel({{0, 0, 0}}), 0.0f);
}

// A filter that refuses its settings or the volume says why, and its line is
// the last one: no "Done" follows it, as nothing was done.
TEST_F(Process, ARefusedFilterSaysWhyAndNotDone)
{
  const struct {
    const char* name;
    std::array<unsigned, 3> size;
    std::function<void(QCTPanel&)> set;
    int command;
    const char* refusal;
  } refusals[] = {
      {"gaussian on a volume two voxels thin", {{2, 2, 100}}, [](QCTPanel& p) { p.gaussianSigmaText->ChangeValue("1"); },
       ID_GAUSSIAN_FILTER, "Image dimensions insufficient for operation"},
      {"gaussian with sigma 0", {{8, 8, 8}}, [](QCTPanel& p) { p.gaussianSigmaText->ChangeValue("0"); },
       ID_GAUSSIAN_FILTER, "Sigma must be a positive number."},
      {"sharpen with a sigma that is no number", {{8, 8, 8}},
       [](QCTPanel& p) { p.sharpenSigmaText->ChangeValue("wide"); }, ID_SHARPEN_FILTER,
       "Sigma must be a positive number."},
      {"sharpen on a volume two voxels thin", {{100, 2, 2}}, [](QCTPanel& p) { p.sharpenSigmaText->ChangeValue("1"); },
       ID_SHARPEN_FILTER, "Image dimensions insufficient for operation"},
      // Where the page has no scale list, the list is empty.
      {"vessel enhancement without a scale", {{8, 8, 8}},
       [](QCTPanel& p) {
         if (p.sigmaListText != nullptr)
           p.sigmaListText->ChangeValue("");
       },
       ID_VESSELNESS_FILTER, "The scale list holds no sigma; the image is unchanged."},
  };
  const wxString scales = page->sigmaListText != nullptr ? page->sigmaListText->GetValue() : wxString();
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    Load(r.size, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
    r.set(*page);
    f->outputPane->Clear();
    Send(r.command);
    EXPECT_EQ(f->UndoCount(), 0);
    const wxString pane = f->outputPane->GetValue();
    const int at = pane.Find(r.refusal);
    ASSERT_NE(at, wxNOT_FOUND) << pane;
    EXPECT_EQ(pane.Mid(static_cast<size_t>(at)).Lower().Find("done"), wxNOT_FOUND) << pane;
  }
  if (page->sigmaListText != nullptr)
    page->sigmaListText->ChangeValue(scales);
}

TEST_F(Process, MedianAndSharpenKeepTheViewsAndTakeOneSnapshotEach)
{
  Load({{8, 8, 8}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
  f->image->SetPixel({{4, 4, 4}}, 1e6f);
  Send(ID_MEDIAN_FILTER);
  EXPECT_LT(f->image->GetPixel({{4, 4, 4}}), 1000.0f);
  Send(ID_SHARPEN_FILTER);
  EXPECT_EQ(f->UndoCount(), 2);
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{8, 8, 8}}));
}

// A Cancel inside a filter's own work leaves the image, its views and the
// undo list as they were; the filter run again without it changes the image.
TEST_F(Process, FiltersCancelledLeaveTheImageAsItWas)
{
  struct Case {
    int command;
    const char* title;
  };
  for (const Case& c : {Case{ID_GAUSSIAN_FILTER, "Filtering"}, Case{ID_SHARPEN_FILTER, "Filtering"},
                        Case{ID_MEDIAN_FILTER, "Median filter"}}) {
    SCOPED_TRACE(c.title);
    Load({{8, 8, 8}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
    f->image->SetPixel({{4, 4, 4}}, 1e6f);
    page->gaussianSigmaText->ChangeValue("1");
    page->sharpenSigmaText->ChangeValue("1");
    const Volume* shown = f->image.GetPointer();
    const std::vector<float> before(f->image->GetBufferPointer(), f->image->GetBufferPointer() + 512);
    // The filters work beside the window, which asks while it waits and once
    // the work is done: a press at any of those asks undoes the step.
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    f->outputPane->Clear();
    Send(c.command);
    CancelProgress::pressed = nullptr;
    EXPECT_GE(asked, 1);
    EXPECT_EQ(f->image.GetPointer(), shown);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), f->image->GetBufferPointer()));
    EXPECT_EQ(f->UndoCount(), 0);
    EXPECT_NE(f->outputPane->GetValue().Find(wxString(c.title) + " cancelled; nothing was changed."), wxNOT_FOUND);
    EXPECT_EQ(f->outputPane->GetValue().Lower().Find("done"), wxNOT_FOUND) << "a Cancel is no success";
    Send(c.command);
    EXPECT_NE(f->outputPane->GetValue().Lower().Find("done"), wxNOT_FOUND);
    EXPECT_NE(f->image->GetPixel({{4, 4, 4}}), 1e6f);
    EXPECT_EQ(f->UndoCount(), 1);
    f->ClearUndo();
  }
}

// A Cancel of a filter leaves the undo steps before it: with ten steps kept,
// the oldest stays, whether the Cancel comes while the filter's step is packed
// or once the filter works in place on the volume that step holds.
TEST_F(Process, ACancelledFilterLeavesTheUndoStepsBeforeIt)
{
  Load({{64, 64, 32}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
  // Several chunks of the undo packing, and a filter long enough to be asked.
  const unsigned n = 64 * 64 * 32;
  float* values = f->image->GetBufferPointer();
  for (unsigned i = 0; i < n; ++i)
    values[i] = static_cast<float>((i * 2654435761u) % 1000u);
  const std::vector<float> before(values, values + n);
  page->gaussianSigmaText->ChangeValue("1");
  f->ClearUndo();
  for (int k = 0; k < UndoStack::kCapacity; ++k)
    f->SaveForUndo(false, false, false, true, false);
  ASSERT_EQ(f->UndoCount(), UndoStack::kCapacity);
  int cancels = 0;
  for (int k = 1; k <= 64; k *= 2) {
    SCOPED_TRACE(k);
    int asked = 0;
    CancelProgress::pressed = [&asked, k] { return ++asked >= k; };
    f->outputPane->Clear();
    Send(ID_GAUSSIAN_FILTER);
    CancelProgress::pressed = nullptr;
    if (f->outputPane->GetValue().Find("Filtering cancelled; nothing was changed.") == wxNOT_FOUND)
      break;
    ++cancels;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), f->image->GetBufferPointer()));
    EXPECT_EQ(f->UndoCount(), UndoStack::kCapacity) << "the oldest undo step went with the Cancel";
    EXPECT_EQ(f->outputPane->GetValue().Find("oldest undo step"), wxNOT_FOUND);
  }
  EXPECT_GE(cancels, 2);
  // The run that was not cancelled is undone.
  Send(ID_UNDO, wxEVT_MENU);
  ASSERT_TRUE(std::equal(before.begin(), before.end(), f->image->GetBufferPointer()));

  f->undoStack = std::make_shared<UndoStack>();
}

// The Gaussian, the sharpen and the median of a volume opened from a file
// stored left-anterior-superior with uneven spacing. Where the undo step
// holds the volume they work where it lies (its buffer stays the one shown)
// and give what the routines that make a new volume give, to the bit. The
// undo step is packed beside the window under the same progress window. A
// Cancel at the first ask of the progress window (while the step is packed),
// at later ones and at the one after the work has ended puts the volume back
// to the bit and leaves no undo step and no unsaved mark; Undo after the filter brings the volume
// back. With no room for the undo step the result is made beside the volume,
// as before.
TEST_F(Process, FiltersWorkInPlaceWhereTheUndoStepHoldsTheVolume)
{
  char pattern[] = "/tmp/vexalo-gui-inplace-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern, path = folder + "/las.nii";
  {
    // Two slabs of the Gaussian's pass along x and y.
    auto stored = gui::GreyVolume(256, 192, 200, [](unsigned x, unsigned y, unsigned z) {
      const unsigned h = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u);
      return 40.0f * std::sin(0.11f * x + 0.07f * y) + 3.0f * z + static_cast<float>(h % 1000) / 8.0f;
    });
    Volume::SpacingType spacing;
    spacing[0] = 0.6;
    spacing[1] = 0.45;
    spacing[2] = 1.7;
    stored->SetSpacing(spacing);
    Volume::DirectionType las;
    las.SetIdentity();
    las[1][1] = -1;
    stored->SetDirection(las);
    std::string error;
    ASSERT_TRUE(WriteImageFile<Volume>(stored, path, false, error)) << error;
  }
  f->LoadFile(wxString(path));
  gui::Pump(50);
  ASSERT_TRUE(f->image);
  ASSERT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{256, 192, 200}}));
  ASSERT_FALSE(f->unsavedImage);
  f->ClearUndo();
  const std::size_t n = f->image->GetLargestPossibleRegion().GetNumberOfPixels();
  const std::vector<float> before(f->image->GetBufferPointer(), f->image->GetBufferPointer() + n);
  const float* buffer = f->image->GetBufferPointer();
  const auto same = [&](const float* values) { return std::equal(before.begin(), before.end(), values); };
  page->gaussianSigmaText->ChangeValue("1.2");
  page->sharpenSigmaText->ChangeValue("0.9");
  page->medianRadiusSpin->SetValue(1);
  struct Case {
    int command;
    const char* title;
    std::function<Volume::Pointer(const Volume*)> madeNew;
  };
  // The undo step is packed on a worker, the window answering meanwhile.
  struct PackedOn {
    PackedOn() { MyFrame::packingGrey = [this] { threads.push_back(std::this_thread::get_id()); }; }
    ~PackedOn() { MyFrame::packingGrey = nullptr; }
    std::vector<std::thread::id> threads;
  } packedOn;
  const Case cases[] = {
      {ID_GAUSSIAN_FILTER, "Filtering",
       [](const Volume* v) { return improc::GaussianSmooth(v, 1.2f, FilterMode::Volume); }},
      {ID_SHARPEN_FILTER, "Filtering",
       [](const Volume* v) { return improc::UnsharpMask(v, 0.9f, FilterMode::Volume); }},
      {ID_MEDIAN_FILTER, "Median filter", [](const Volume* v) { return improc::Median(v, {{1, 1, 1}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Volume::Pointer expected = c.madeNew(CopyImage(f->image.GetPointer()));
    // Cancels at the first ask, the second, the fourth...: once the work has
    // ended before the Cancel would be pressed, the filter is done.
    int cancels = 0;
    for (int k = 1; k <= 64 && f->UndoCount() == 0; k *= 2) {
      int asked = 0;
      CancelProgress::pressed = [&asked, k] { return ++asked >= k; };
      f->outputPane->Clear();
      Send(c.command);
      CancelProgress::pressed = nullptr;
      EXPECT_EQ(f->image->GetBufferPointer(), buffer) << k;
      if (f->UndoCount() == 1)
        break;
      ++cancels;
      ASSERT_TRUE(same(f->image->GetBufferPointer())) << "cancelled at ask " << k;
      EXPECT_FALSE(f->unsavedImage) << k;
      EXPECT_NE(f->outputPane->GetValue().Find(wxString(c.title) + " cancelled; nothing was changed."), wxNOT_FOUND)
          << k;
    }
    EXPECT_GE(cancels, 1);
    if (f->UndoCount() == 0)
      Send(c.command);
    ASSERT_EQ(f->UndoCount(), 1);
    ASSERT_FALSE(packedOn.threads.empty());
    EXPECT_NE(packedOn.threads.back(), std::this_thread::get_id()) << "the step was packed on the window's thread";
    EXPECT_EQ(f->image->GetBufferPointer(), buffer);
    EXPECT_TRUE(std::equal(expected->GetBufferPointer(), expected->GetBufferPointer() + n, buffer));
    EXPECT_TRUE(f->unsavedImage);
    Send(ID_UNDO, wxEVT_MENU);
    EXPECT_TRUE(same(f->image->GetBufferPointer()));
    EXPECT_FALSE(f->unsavedImage);
    buffer = f->image->GetBufferPointer();
  }
  // No room for an undo step: the Gaussian gives a new volume, the same
  // values, and a Cancel leaves the volume as it was.
  f->undoStack = std::make_shared<UndoStack>(1024);
  f->undoStack->SetSpillFolder("");
  CancelProgress::pressed = [] { return true; };
  Send(ID_GAUSSIAN_FILTER);
  CancelProgress::pressed = nullptr;
  EXPECT_EQ(f->image->GetBufferPointer(), buffer);
  EXPECT_TRUE(same(buffer));
  EXPECT_FALSE(f->unsavedImage);
  const Volume::Pointer expected = improc::GaussianSmooth(f->image.GetPointer(), 1.2f, FilterMode::Volume);
  // The volume the result replaces is freed beside the window.
  FreedWatch old(f->image);
  Send(ID_GAUSSIAN_FILTER);
  EXPECT_TRUE(old.freed);
  EXPECT_NE(old.on, std::this_thread::get_id()) << "the old volume was freed on the window's thread";
  EXPECT_EQ(f->UndoCount(), 0);
  EXPECT_NE(f->image->GetBufferPointer(), buffer);
  EXPECT_TRUE(std::equal(expected->GetBufferPointer(), expected->GetBufferPointer() + n, f->image->GetBufferPointer()));
  f->undoStack = std::make_shared<UndoStack>();
  std::filesystem::remove_all(folder);
}

// Normalisation, histogram matching, a filter with a time series and the
// label fusion: without a Cancel the command gives its result, read here from
// plain arithmetic or from the filter on each frame alone; a Cancel inside
// the pass (inside the series' pass where there is one) leaves the image,
// its time series, the mask and the undo list as they were.
TEST_F(Process, LongPassesCancelledLeaveImageSeriesAndMaskAsTheyWere)
{
  using Series = MyFrame::Image4DType;
  using ShortImage = itk::Image<short, 3>;
  const auto seriesOf = [](float scale) {
    auto series = Series::New();
    series->SetRegions(Series::RegionType(Series::SizeType{{8, 8, 8, 2}}));
    series->Allocate();
    for (size_t i = 0; i < 1024; ++i)
      series->GetBufferPointer()[i] = scale * static_cast<float>((i * 37) % 101);
    return series;
  };
  const auto frameOf = [](const Series* series, unsigned t) {
    auto frame = gui::GreyVolume(8, 8, 8, [](unsigned, unsigned, unsigned) { return 0.0f; });
    std::copy_n(series->GetBufferPointer() + 512 * t, 512, frame->GetBufferPointer());
    return frame;
  };
  wxTextCtrl* levels = nullptr;
  wxTextCtrl* reference = nullptr;
  struct Case {
    const char* title;
    bool seriesPass;  // the command works through the time series too
    bool beside;      // the work runs beside the window, whose asks come as the worker's timing falls
    std::function<void()> prepare;
    std::function<void()> run;
    std::function<void(const std::vector<float>& image, const std::vector<float>& series)> expect;
  };
  const std::vector<Case> cases = {
      {"Normalizing", true, true,
       [&] {
         page->normalizeLowerText->ChangeValue("7");
         page->normalizeUpperText->ChangeValue("12");
       },
       [&] { Send(ID_NORMALIZE_FILTER); },
       [&](const std::vector<float>& image, const std::vector<float>& series) {
         // The series holds 0 to 200 (the shown volume 0 to 777): both map the series' range onto 7..12.
         for (size_t i = 0; i < 512; i += 37)
           EXPECT_NEAR(f->image->GetBufferPointer()[i], 7.0 + image[i] * 5.0 / 200.0, 1e-4) << i;
         for (size_t i = 0; i < 1024; i += 41)
           EXPECT_NEAR(f->image4D->GetBufferPointer()[i], 7.0 + series[i] * 5.0 / 200.0, 1e-4) << i;
       }},
      {"Histogram matching", false, true,
       [&] {
         if (levels == nullptr) {
           levels = new wxTextCtrl(page, wxID_ANY, "256");
           reference = new wxTextCtrl(page, wxID_ANY, "1");
         }
         page->histogramLevelsText = levels;
         page->referenceSliceText = reference;
       },
       [&] { Send(ID_HISTOGRAM_MATCHING); },
       [&](const std::vector<float>& image, const std::vector<float>&) {
         // The values themselves are checked in HistogramMatchingSnapshotsOnlyWhatItChanges.
         EXPECT_FALSE(std::equal(image.begin(), image.end(), f->image->GetBufferPointer()));
         ASSERT_EQ(page->referenceHistogram.size(), 256u);
         EXPECT_DOUBLE_EQ(page->referenceHistogram.back(), 1.0);
       }},
      {"Filtering", true, true,
       [&] { page->gaussianSigmaText->ChangeValue("1"); },
       [&] { Send(ID_GAUSSIAN_FILTER); },
       [&](const std::vector<float>&, const std::vector<float>& series) {
         auto original = Series::New();
         original->SetRegions(f->image4D->GetLargestPossibleRegion());
         original->Allocate();
         std::copy(series.begin(), series.end(), original->GetBufferPointer());
         for (unsigned t = 0; t < 2; ++t) {
           auto alone = improc::GaussianSmooth(frameOf(original, t), 1.0f, FilterMode::Volume);
           for (size_t i = 0; i < 512; i += 29)
             EXPECT_NEAR(f->image4D->GetBufferPointer()[512 * t + i], alone->GetBufferPointer()[i], 1e-4) << t;
         }
       }},
      {"Label fusion", false, true,
       [&] {
         // One atlas whose intensities match the image everywhere: its labels win inside the region.
         auto region = Mask::New();
         region->SetRegions(f->image->GetLargestPossibleRegion());
         region->Allocate(true);
         for (unsigned z = 2; z < 6; ++z)
           for (unsigned y = 0; y < 8; ++y)
             for (unsigned x = 0; x < 8; ++x)
               region->SetPixel({{x, y, z}}, 1);
         auto grown = itk::BinaryThresholdImageFilter<Mask, Mask>::New();
         grown->SetInput(region);
         grown->SetLowerThreshold(1);
         grown->Update();
         f->dilateFilter = grown;
         auto intensity = ShortImage::New();
         intensity->SetRegions(f->image->GetLargestPossibleRegion());
         intensity->Allocate();
         auto labels = Mask::New();
         labels->SetRegions(f->image->GetLargestPossibleRegion());
         labels->Allocate(true);
         for (size_t i = 0; i < 512; ++i) {
           intensity->GetBufferPointer()[i] = static_cast<short>(f->image->GetBufferPointer()[i]);
           labels->GetBufferPointer()[i] = static_cast<unsigned char>(1 + i % 2);
         }
         f->Process().atlasImages[0] = intensity;
         f->Process().atlasLabels[0] = labels;
       },
       [&] { f->Merge(1); },
       [&](const std::vector<float>&, const std::vector<float>&) {
         for (unsigned z = 0; z < 8; ++z)
           for (unsigned i = 0; i < 64; i += 5) {
             const size_t at = 64 * z + i;
             EXPECT_EQ(f->mask->GetBufferPointer()[at], z >= 2 && z < 6 ? 1 + at % 2 : 0) << at;
           }
         EXPECT_TRUE(f->Process().votes.labelOne);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto start = [&](bool withSeries) {
      Load({{8, 8, 8}}, {{1, 1, 1}}, {{1, 2, 1, 2, 1, 2}});
      f->image4D = withSeries ? seriesOf(2.0f) : nullptr;
      page->referenceHistogram.clear();
      f->Process().votes = improc::FusionVotes();
      f->ClearUndo();
      c.prepare();
    };
    // Without a Cancel, counting the asks, on the volume alone and then with the series.
    const auto countAsks = [&] {
      int asks = 0;
      CancelProgress::pressed = [&asks] { return ++asks, false; };
      c.run();
      CancelProgress::pressed = nullptr;
      return asks;
    };
    start(false);
    const int volumeAsks = countAsks();
    start(true);
    const std::vector<float> image(f->image->GetBufferPointer(), f->image->GetBufferPointer() + 512);
    const std::vector<float> frames(f->image4D->GetBufferPointer(), f->image4D->GetBufferPointer() + 1024);
    const int asks = countAsks();
    EXPECT_EQ(f->UndoCount(), 1);
    c.expect(image, frames);

    // The Cancel in the series' pass, at the first ask after those of the
    // volume; without a series pass, at the last ask. Work beside the window
    // is cancelled at its first ask, wherever the worker then is.
    start(true);
    const int stopAt = c.beside ? 1 : c.seriesPass ? volumeAsks + 1 : asks;
    const Volume* shown = f->image.GetPointer();
    const Mask* mask = f->mask.GetPointer();
    const Series* series = f->image4D.GetPointer();
    const std::vector<unsigned char> labels(mask->GetBufferPointer(), mask->GetBufferPointer() + 512);
    int asked = 0;
    CancelProgress::pressed = [&asked, stopAt] { return ++asked == stopAt; };
    f->outputPane->Clear();
    c.run();
    CancelProgress::pressed = nullptr;
    EXPECT_GE(stopAt, 1);
    EXPECT_EQ(asked, stopAt);
    EXPECT_EQ(f->image.GetPointer(), shown);
    EXPECT_EQ(f->image4D.GetPointer(), series);
    EXPECT_EQ(f->mask.GetPointer(), mask);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), f->image->GetBufferPointer()));
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), f->image4D->GetBufferPointer()));
    EXPECT_TRUE(std::equal(labels.begin(), labels.end(), f->mask->GetBufferPointer()));
    EXPECT_TRUE(page->referenceHistogram.empty());
    EXPECT_FALSE(f->Process().votes.labelOne);
    EXPECT_EQ(f->UndoCount(), 0);
    EXPECT_NE(f->outputPane->GetValue().Find(wxString(c.title) + " cancelled; nothing was changed."), wxNOT_FOUND);
    EXPECT_EQ(f->outputPane->GetValue().Lower().Find("done"), wxNOT_FOUND) << "a Cancel is no success";
    f->ClearUndo();
  }
  if (levels != nullptr) {
    page->histogramLevelsText = page->referenceSliceText = nullptr;
    levels->Destroy();
    reference->Destroy();
  }
  f->dilateFilter = nullptr;
  f->Process().atlasImages[0] = nullptr;
  f->Process().atlasLabels[0] = nullptr;
  f->Process().votes = improc::FusionVotes();
}

// The colour matching works in place, slice after slice: a Cancel once a
// slice has been matched puts every slice back and the stack's reference
// histograms too, from the undo step or, when no step can be kept, from a
// copy of its own; without it every slice takes the reference slice's
// channel histograms, here its values themselves.
TEST_F(Process, ColourHistogramMatchingCancelledLeavesTheColoursAsTheyWere)
{
  using Colour = MyFrame::RGBImageType;
  const struct {
    const char* name;
    size_t undoBytes;  // 0: the usual undo list
    int stepsKept;     // undo steps after the matching that goes to the end
  } cases[] = {{"with its undo step", 0, 1}, {"without an undo step", 1, 0}};
  const auto kept = f->undoStack;
  page->referenceSliceText = new wxTextCtrl(page, wxID_ANY, "0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto colour = Colour::New();
    colour->SetRegions(Colour::RegionType(Colour::SizeType{{8, 8, 4}}));
    colour->Allocate();
    // Every slice holds the same 64 colours in the same order, brighter by 40 a slice.
    for (unsigned z = 0; z < 4; ++z)
      for (unsigned i = 0; i < 64; ++i) {
        itk::RGBPixel<unsigned char> p;
        p[0] = static_cast<unsigned char>(2 * i + 40 * z);
        p[1] = static_cast<unsigned char>(i + 40 * z);
        p[2] = static_cast<unsigned char>(3 * i + 20 * z);
        colour->GetBufferPointer()[64 * z + i] = p;
      }
    gui::ShowColourVolume(colour);
    ASSERT_TRUE(f->colorImage);
    f->ClearUndo();
    if (c.undoBytes > 0) {
      // Too small for any step of this stack, and nothing goes to a file.
      f->undoStack = std::make_shared<UndoStack>(c.undoBytes);
      f->undoStack->SetSpillFolder("");
    }
    const std::vector<itk::RGBPixel<unsigned char>> before(colour->GetBufferPointer(),
                                                           colour->GetBufferPointer() + 256);
    const auto histograms = f->histologyPanel->referenceHistograms;
    bool matched = false;
    CancelProgress::pressed = [&] {
      // Slice 1 matched: it reads as slice 0 does.
      matched = matched || f->imageRGB->GetBufferPointer()[64][0] == before[0][0];
      return matched;
    };
    f->outputPane->Clear();
    Send(ID_HISTOGRAM_MATCHING);
    CancelProgress::pressed = nullptr;
    EXPECT_TRUE(matched) << "the Cancel came before a slice was matched";
    EXPECT_EQ(f->imageRGB.GetPointer(), colour.GetPointer());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), f->imageRGB->GetBufferPointer()));
    EXPECT_EQ(f->histologyPanel->referenceHistograms, histograms);
    EXPECT_EQ(f->UndoCount(), 0);
    EXPECT_TRUE(LastLines().Contains("Histogram matching cancelled; nothing was changed."));

    Send(ID_HISTOGRAM_MATCHING);
    EXPECT_EQ(f->UndoCount(), c.stepsKept);
    for (unsigned z = 1; z < 4; ++z)
      for (unsigned i = 0; i < 64; i += 7)
        EXPECT_EQ(f->imageRGB->GetBufferPointer()[64 * z + i], before[i]) << z << " " << i;
    f->undoStack = kept;
  }
  page->referenceSliceText->Destroy();
  page->referenceSliceText = nullptr;
}

TEST_F(Process, NormalizeMapsTheRangeOntoTheLevels)
{
  Load({{4, 3, 2}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
  page->normalizeLowerText->ChangeValue(" 7");
  page->normalizeUpperText->ChangeValue("12abc");
  Send(ID_NORMALIZE_FILTER);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 0, 0}}), 7.0f);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{3, 2, 1}}), 12.0f);
  EXPECT_EQ(f->UndoCount(), 1);
}

// A refused matching leaves the image and takes no snapshot; an accepted one
// takes one. The page has no fields for the two numbers, so the test lends it some.
TEST_F(Process, HistogramMatchingSnapshotsOnlyWhatItChanges)
{
  Load({{4, 3, 3}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
  Send(ID_HISTOGRAM_MATCHING);  // no fields: no levels
  EXPECT_TRUE(LastLines().Contains("The number of grey levels must lie between 1 and 10000."));
  EXPECT_EQ(f->UndoCount(), 0);

  ASSERT_EQ(page->histogramLevelsText, nullptr);
  ASSERT_EQ(page->referenceSliceText, nullptr);
  page->histogramLevelsText = new wxTextCtrl(page, wxID_ANY);
  page->referenceSliceText = new wxTextCtrl(page, wxID_ANY);
  const struct {
    const char* levels;
    const char* reference;
    const char* message;
  } refused[] = {{"0", "1", "The number of grey levels must lie between 1 and 10000."},
                 {"10001", "1", "The number of grey levels must lie between 1 and 10000."},
                 {"256", "3", "The reference slice must lie between 0 and 2."},
                 {"256", "-1", "The reference slice must lie between 0 and 2."}};
  for (const auto& c : refused) {
    page->histogramLevelsText->ChangeValue(c.levels);
    page->referenceSliceText->ChangeValue(c.reference);
    f->outputPane->Clear();
    Send(ID_HISTOGRAM_MATCHING);
    EXPECT_TRUE(LastLines().Contains(c.message)) << c.levels << " " << c.reference;
    EXPECT_EQ(f->UndoCount(), 0) << c.levels << " " << c.reference;
  }
  page->histogramLevelsText->ChangeValue("256");
  page->referenceSliceText->ChangeValue("1");
  Send(ID_HISTOGRAM_MATCHING);
  EXPECT_EQ(f->UndoCount(), 1);
  // Every slice holds its twelve values (100 z + 10 y + x) once each, in the
  // order of the reference slice's, so each takes the reference's levels: the
  // range 0..223 on 256 levels, level floor(v 255 / 223), and the matched
  // levels (114 to 140) stretched back onto 0..223.
  int unmatched = 0;
  for (unsigned z = 0; z < 3; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x) {
        const double level = std::floor((100.0 + 10.0 * y + x) * 255.0 / 223.0);
        const double expected = (level - 114.0) * 223.0 / (140.0 - 114.0);
        unmatched += std::abs(f->image->GetPixel({{x, y, z}}) - expected) > 1e-3;
      }
  EXPECT_EQ(unmatched, 0);
  // The reference slice's cumulative histogram stays for matching single slices.
  ASSERT_EQ(page->referenceHistogram.size(), 256u);
  EXPECT_DOUBLE_EQ(page->referenceHistogram.back(), 1.0);
  page->histogramLevelsText->Destroy();
  page->referenceSliceText->Destroy();
  page->histogramLevelsText = nullptr;
  page->referenceSliceText = nullptr;
}

TEST_F(Process, VoxelSizeChangesVolumeAndMaskAndOneUndoRestoresBoth)
{
  Load({{4, 3, 2}}, {{1, 1, 1}}, {{0, 1, 0, 1, 0, 1}});
  page->voxelSizeXText->ChangeValue("0.5");
  page->voxelSizeYText->ChangeValue("0.5");
  page->voxelSizeZText->ChangeValue("2");
  Send(ID_SET_VOXEL_SIZE);
  EXPECT_DOUBLE_EQ(f->image->GetSpacing()[2], 2.0);
  EXPECT_DOUBLE_EQ(f->mask->GetSpacing()[0], 0.5);
  EXPECT_EQ(page->voxelSizeZText->GetValue(), "2");
  EXPECT_EQ(f->UndoCount(), 1);
  wxCommandEvent undo(wxEVT_MENU, ID_UNDO);
  f->OnUndo(undo);
  gui::Pump(20);
  EXPECT_DOUBLE_EQ(f->image->GetSpacing()[2], 1.0);
  EXPECT_DOUBLE_EQ(f->mask->GetSpacing()[0], 1.0);
  page->voxelSizeXText->ChangeValue("0.5");
  page->voxelSizeYText->ChangeValue("0.5");
  page->voxelSizeZText->ChangeValue("2");
  Send(ID_SET_VOXEL_SIZE);
  EXPECT_DOUBLE_EQ(f->image->GetSpacing()[0], 0.5);

  page->voxelSizeXText->ChangeValue("0");
  Send(ID_SET_VOXEL_SIZE);
  EXPECT_DOUBLE_EQ(f->image->GetSpacing()[0], 0.5);
  EXPECT_EQ(f->UndoCount(), 1);

  page->originXText->ChangeValue("-10");
  page->originYText->ChangeValue("0");
  page->originZText->ChangeValue("3.25");
  Send(ID_SET_ORIGIN);
  EXPECT_DOUBLE_EQ(f->image->GetOrigin()[0], -10.0);
  EXPECT_DOUBLE_EQ(f->mask->GetOrigin()[2], 3.25);
  EXPECT_EQ(page->originZText->GetValue(), "3.25");
}

TEST_F(Process, UneditedGeometryFieldsKeepTheExactValues)
{
  const std::array<double, 3> spacing{{0.1234567, 0.5, 2.0 / 3.0}}, origin{{0.1234567, -3.3, 1e-5}};
  Load({{4, 3, 2}}, spacing, {{0, 1, 0, 1, 0, 1}}, origin);
  EXPECT_EQ(page->voxelSizeXText->GetValue(), "0.1234567");
  EXPECT_EQ(page->originZText->GetValue(), "1e-05");
  // Pressing the commands without editing any field changes nothing.
  Send(ID_SET_VOXEL_SIZE);
  Send(ID_SET_ORIGIN);
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(f->image->GetSpacing()[d], spacing[d]) << d;
    EXPECT_EQ(f->mask->GetSpacing()[d], spacing[d]) << d;
    EXPECT_EQ(f->image->GetOrigin()[d], origin[d]) << d;
  }
  // Resampling onto the spacing the volume already has is skipped.
  const int undos = f->UndoCount();
  f->image->SetPixel({{1, 1, 1}}, 7.25f);
  Send(ID_RESAMPLE);
  EXPECT_EQ(f->UndoCount(), undos);
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{4, 3, 2}}));
  EXPECT_EQ(f->image->GetSpacing()[0], spacing[0]);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{1, 1, 1}}), 7.25f);
  EXPECT_TRUE(LastLines().Contains("already has this spacing"));
  // An edited origin is still stored in single precision.
  page->originYText->ChangeValue("0.1");
  Send(ID_SET_ORIGIN);
  EXPECT_EQ(f->image->GetOrigin()[1], static_cast<double>(0.1f));
  EXPECT_EQ(f->image->GetOrigin()[0], origin[0]);
  EXPECT_EQ(page->originYText->GetValue(), "0.1");
  Send(ID_SET_ORIGIN);
  EXPECT_EQ(f->image->GetOrigin()[1], static_cast<double>(0.1f));
}

// A spacing read from a file is mostly a float, which the fields show as its
// shortest text rather than the double's digits (0.02, not 0.019999999552965164);
// unedited, such a field still reads as the spacing itself.
TEST_F(Process, FloatSpacingsShowTheirShortTextAndKeepTheirValue)
{
  const struct {
    std::array<float, 3> spacing;
    std::array<const char*, 3> text;
  } cases[] = {{{{0.02f, 0.025f, 0.3333333f}}, {{"0.02", "0.025", "0.3333333"}}},
               {{{1.0f, 100.0f, 1e-4f}}, {{"1", "100", "1e-04"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text[0]);
    const std::array<double, 3> spacing{{c.spacing[0], c.spacing[1], c.spacing[2]}};
    Load({{4, 3, 2}}, spacing, {{0, 1, 0, 1, 0, 1}});
    wxTextCtrl* const voxel[3] = {page->voxelSizeXText, page->voxelSizeYText, page->voxelSizeZText};
    wxTextCtrl* const resample[3] = {page->resampleSpacingXText, page->resampleSpacingYText,
                                     page->resampleSpacingZText};
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(voxel[d]->GetValue(), c.text[d]) << d;
      EXPECT_EQ(resample[d]->GetValue(), c.text[d]) << d;
    }
    Send(ID_SET_VOXEL_SIZE);
    for (int d = 0; d < 3; ++d)
      EXPECT_EQ(f->image->GetSpacing()[d], spacing[d]) << d;
    const int undos = f->UndoCount();
    Send(ID_RESAMPLE);
    EXPECT_EQ(f->UndoCount(), undos);
    EXPECT_TRUE(LastLines().Contains("already has this spacing"));
    // An edited field is read as typed.
    voxel[0]->ChangeValue("0.02");
    voxel[1]->ChangeValue("0.5");
    Send(ID_SET_VOXEL_SIZE);
    EXPECT_EQ(f->image->GetSpacing()[0], c.spacing[0] == 0.02f ? spacing[0] : 0.02);
    EXPECT_EQ(f->image->GetSpacing()[1], 0.5);
    EXPECT_EQ(f->image->GetSpacing()[2], spacing[2]);
  }
}

TEST_F(Process, CheckBoxesOnlyStoreTheDragRules)
{
  Load({{4, 3, 2}}, {{1, 1, 1}}, {{0, 0, 0, 0, 0, 0}});
  const auto before = f->cropBox;
  Send(ID_ALLOW_EXPAND, wxEVT_CHECKBOX, true);
  Send(ID_FIX_SIZE, wxEVT_CHECKBOX, true);
  EXPECT_TRUE(f->allowBoxExpand);
  EXPECT_TRUE(f->fixRegionSize);
  EXPECT_TRUE(page->expandableCheck->GetValue());
  EXPECT_EQ(f->cropBox, before);
}

}  // namespace
