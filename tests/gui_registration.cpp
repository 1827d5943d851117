// The second-image registration tool and the volume commands on the real main
// window: opening a second image, landmark placement and lists, landmark
// resampling, the rotation steps, and "Flip" and "Rearrange" of the Process
// page. Every test leaves the image set empty and only the "Main" tab.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "CommandRoads.h"
#include "DataLoader.h"
#include "DicomFixtures.h"
#include "PhantomFixtures.h"
#include "FileGrid.h"
#include "FileSpaceLog.h"
#include "GuiUtils.h"
#include "HandleMouse.h"
#include "Identifiers.h"
#include "ImageWriters.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "SecondImageRegistration.h"
#include "SecondScan.h"
#include "Settings.h"
#include "SystemMemory.h"
#include "ViewPanel.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>
#include <vector>

#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkRenderer.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace {

using Volume = MyFrame::ImageType;

void Command(int id)
{
  wxCommandEvent event(wxEVT_BUTTON, id);
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
}

void PressOnPage(wxButton* button)
{
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Voxel value 100 x + 10 y + z on a 6 x 5 x 4 grid.
Volume::Pointer Counting()
{
  auto image = Volume::New();
  Volume::RegionType region;
  region.SetSize({{6, 5, 4}});
  image->SetRegions(region);
  Volume::SpacingType spacing;
  spacing[0] = 0.5, spacing[1] = 0.6, spacing[2] = 2.0;
  image->SetSpacing(spacing);
  image->Allocate();
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned y = 0; y < 5; ++y)
      for (unsigned x = 0; x < 6; ++x)
        image->SetPixel({{x, y, z}}, static_cast<float>(100 * x + 10 * y + z));
  return image;
}

class SecondImageTool : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    // Snapshots other suites left behind would count in the undo checks.
    f->ClearUndo();
    f->image = Counting();
    f->connector = std::make_unique<ImageConnector<Volume>>();
    f->connector->SetInput(f->image);
    f->connector->Update();
    f->OpenImage(Rebuild::NewImage);
    f->imageShown = true;
    gui::Pump(50);
  }
  void TearDown() override
  {
    f->fileQuestions = FileQuestions();
    RegisterPanel* page = f->registerPanel;
    for (wxButton* button : {page->addButton, page->centerButton, page->startButton, page->endButton})
      if (button->GetLabel() == "Cancel")
        PressOnPage(button);
    f->landmarks.clear();
    f->landmarksSecond.clear();
    f->landmarksResampled.clear();
    f->RemoveLandmarks();
    while (f->imageNotebook->GetPageCount() > 1)
      f->imageNotebook->DeletePage(f->imageNotebook->GetPageCount() - 1);
    f->imageNotebook->ChangeSelection(0);
    f->shownImage = 0;
    f->imageSecond = nullptr;
    f->imageResampled = nullptr;
    page->registrationTransform = RegisterPanel::TransformType::New();
    f->ClearUndo();
    f->Minimalclear();
    f->image = Volume::New();
    f->connector.reset();
    gui::Pump(50);
  }
  MyFrame* f = nullptr;
};

TEST_F(SecondImageTool, FlipMirrorsValuesOnTheSameGrid)
{
  MyComboBox* axis = f->processPanel->flipAxisCombo;
  ASSERT_EQ(axis->GetValue(), "X-axis");
  const auto origin = f->image->GetOrigin();
  Command(ID_MIRROR);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{5, 2, 3}}), 23.0f);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 2, 3}}), 523.0f);
  EXPECT_EQ(f->image->GetOrigin(), origin);
  axis->SetValue("Z-axis");
  Command(ID_MIRROR);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{5, 2, 0}}), 23.0f);
  axis->SetValue("X-axis");
  EXPECT_NE(f->outputPane->GetValue().Find("Flipping the volume in the specified direction..."), wxNOT_FOUND);
  EXPECT_EQ(f->UndoCount(), 2);
}

TEST_F(SecondImageTool, RearrangePermutesSizeSpacingAndOrigin)
{
  MyComboBox* order = f->processPanel->axisOrderCombo;
  ASSERT_EQ(order->GetValue(), "X-Z-Y");
  Volume::PointType origin;
  origin[0] = 10, origin[1] = 20, origin[2] = 30;
  f->image->SetOrigin(origin);
  order->SetValue("Z-Y-X");
  Command(ID_REFORMAT);
  order->SetValue("X-Z-Y");
  const auto size = f->image->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 4u);
  EXPECT_EQ(size[2], 6u);
  EXPECT_DOUBLE_EQ(f->image->GetSpacing()[0], 2.0);
  EXPECT_DOUBLE_EQ(f->image->GetOrigin()[0], 30);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{3, 2, 1}}), 123.0f);
  // The slice scroll bar of view 3 spans the new z extent, 6 slices.
  EXPECT_EQ(f->sliceScrollBar[2]->GetRange(), 6);
}

// A 12 x 12 x 3 grid of unit voxels, 0 but for a row of 100 along x at y = 1, z = 1.
TEST_F(SecondImageTool, AlignTurnsTheAxisAndComposesTheRefinement)
{
  auto line = Volume::New();
  Volume::RegionType region;
  region.SetSize({{12, 12, 3}});
  line->SetRegions(region);
  line->Allocate();
  line->FillBuffer(0.0f);
  for (long x = 0; x < 12; ++x)
    line->SetPixel({{x, 1, 1}}, 100.0f);
  f->image = line;
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  RegisterPanel* page = f->registerPanel;
  auto point = [](double x, double y, double z) { return std::array<double, 3>{{x, y, z}}; };

  // The line from (1, 1, 1) to (11, 1, 1) turned onto "Y-axis" about (6, 1, 1):
  // in the aligned image it runs along y through the centre.
  f->alignStart = point(1, 1, 1);
  f->alignEnd = point(11, 1, 1);
  f->alignCenter = point(6, 1, 1);
  page->axisChoice->SetValue("Y-axis");
  Command(ID_ALIGN_AXIS);
  ASSERT_TRUE(f->imageResampled);
  EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main", "Resampled"}));
  EXPECT_EQ(f->imageNotebook->GetSelection(), 1);
  EXPECT_EQ(f->alignCenter, point(0, 0, 0));  // the points are used up
  for (long y = 0; y <= 6; ++y)
    EXPECT_NEAR(f->imageResampled->GetPixel({{6, y, 1}}), 100.0f, 1e-3) << y;
  EXPECT_NEAR(f->imageResampled->GetPixel({{8, 1, 1}}), 0.0f, 1e-3);
  EXPECT_NEAR(f->imageResampled->GetPixel({{6, 9, 1}}), 0.0f, 1e-3);  // beyond the line's end

  // Refined on "Resampled": the aligned line turned back onto "X-axis" about
  // (6, 3, 1). The new turn acts first, so the two quarter turns leave a shift
  // by (2, -2, 0) and the line lies at y = 3 of the result.
  f->alignStart = point(6, 1, 1);
  f->alignEnd = point(6, 11, 1);
  f->alignCenter = point(6, 3, 1);
  page->axisChoice->SetValue("X-axis");
  Command(ID_ALIGN_AXIS);
  page->axisChoice->SetValue("X-axis");
  const auto& transform = page->registrationTransform;
  const auto moved = transform->TransformPoint(itk::Point<double, 3>());
  EXPECT_NEAR(moved[0], 2.0, 1e-9);
  EXPECT_NEAR(moved[1], -2.0, 1e-9);
  EXPECT_NEAR(moved[2], 0.0, 1e-9);
  EXPECT_TRUE(transform->GetMatrix().GetVnlMatrix().is_identity(1e-9));
  for (long x = 0; x <= 9; ++x)
    EXPECT_NEAR(f->imageResampled->GetPixel({{x, 3, 1}}), 100.0f, 1e-3) << x;
  EXPECT_NEAR(f->imageResampled->GetPixel({{4, 1, 1}}), 0.0f, 1e-3);
}

TEST_F(SecondImageTool, LandmarksAreCappedAndListedPerPage)
{
  RegisterPanel* page = f->registerPanel;
  PressOnPage(page->addButton);
  ASSERT_EQ(page->addButton->GetLabel(), "Cancel");
  for (int i = 0; i < 10; ++i) {
    const double world[3] = {static_cast<double>(i), 0, 0};
    f->PlaceLandmarks(world);
  }
  EXPECT_EQ(f->landmarks.size(), 9u);
  Command(ID_UNDO_LANDMARKS);
  EXPECT_EQ(f->landmarks.size(), 8u);
  // Centre and start armed together: one click places both and disarms them.
  PressOnPage(page->centerButton);
  PressOnPage(page->startButton);
  const double point[3] = {1, 2, 3};
  f->PlaceLandmarks(point);
  EXPECT_EQ(f->alignCenter, (std::array<double, 3>{{1, 2, 3}}));
  EXPECT_EQ(f->alignStart, (std::array<double, 3>{{1, 2, 3}}));
  EXPECT_EQ(page->centerButton->GetLabel(), "Center");
  EXPECT_EQ(page->startButton->GetLabel(), "Start");
  EXPECT_EQ(f->landmarks.size(), 9u);
  Command(ID_CLEAR_LANDMARKS);
  EXPECT_TRUE(f->landmarks.empty());
  Command(ID_CANCEL_ALIGN);
  EXPECT_EQ(f->alignCenter, (std::array<double, 3>{{0, 0, 0}}));
}

TEST_F(SecondImageTool, SecondImageResampledByLandmarksAndRotationSteps)
{
  // The second image is the main image shifted by one voxel (0.5 units) along x.
  auto second = Counting();
  Volume::PointType origin;
  origin[0] = 0.5, origin[1] = 0, origin[2] = 0;
  second->SetOrigin(origin);
  const std::string path = std::string(wxFileName::CreateTempFileName("vexalo-second").mb_str()) + ".mha";
  std::string error;
  ASSERT_TRUE(WriteImageFile(second.GetPointer(), path, false, error)) << error;
  f->fileQuestions.file = [path](const wxString&, const wxString&, const wxString&, bool) { return wxString(path); };
  Command(ID_OPEN_SECOND);
  wxRemoveFile(path);
  ASSERT_TRUE(f->imageSecond);
  EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main", "Secondary"}));
  EXPECT_EQ(f->imageNotebook->GetSelection(), 1);

  // One pair placed on each image: only the centroids are matched.
  f->landmarks = {itk::Point<double, 3>()};
  itk::Point<double, 3> moved;
  moved[0] = 0.5, moved[1] = 0, moved[2] = 0;
  f->landmarksSecond = {moved};
  Command(ID_RESAMPLE_SECOND);
  EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main", "Secondary", "Resampled"}));
  ASSERT_TRUE(f->imageResampled);
  EXPECT_NEAR(f->imageResampled->GetPixel({{2, 3, 1}}), 231.0f, 1e-3);
  ASSERT_EQ(f->landmarksResampled.size(), 1u);
  EXPECT_NEAR(f->landmarksResampled[0][0], 0.0, 1e-9);

  // A rotation step about +z and one about -z give back the transform.
  RegisterPanel* page = f->registerPanel;
  const auto before = page->registrationTransform->GetParameters();
  page->rotationStepText->SetValue("10");
  Command(ID_ADD_ROT_Z);
  EXPECT_GT(std::abs(page->registrationTransform->GetParameters()[2]), 1e-3);
  Command(ID_SUB_ROT_Z);
  for (unsigned i = 0; i < 6; ++i)
    EXPECT_NEAR(page->registrationTransform->GetParameters()[i], before[i], 1e-6);
  page->rotationStepText->SetValue("1");

  // "Cancel" on a compare page leaves only "Main".
  Command(ID_CANCEL_ALIGN);
  EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main"}));
  // An unknown extension is refused with a message and reads nothing.
  wxString told;
  f->fileQuestions.notify = [&told](const wxString&, const wxString& message) { told = message; };
  f->fileQuestions.file = [](const wxString&, const wxString&, const wxString&, bool) {
    return wxString("/tmp/brain.nii.gz");
  };
  Command(ID_OPEN_SECOND);
  EXPECT_EQ(told, "Unrecognized file extension");
}

int PageOf(const wxString& title)
{
  wxNotebook* notebook = gui::Frame()->imageNotebook;
  for (size_t i = 0; i < notebook->GetPageCount(); ++i)
    if (notebook->GetPageText(i) == title)
      return static_cast<int>(i);
  return wxNOT_FOUND;
}

void Radio(int id)
{
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
}

// A compare image keeps the slice cameras and every label's grey range, after
// a flip and an undo that renewed the views.
TEST_F(SecondImageTool, CompareImagesKeepTheViews)
{
  const wxString path = wxFileName::GetTempDir() + wxString::Format("/vexalo-views-%lu.nii", wxGetProcessId());
  std::string error;
  ASSERT_TRUE(WriteVolumeFile(Counting(), path.ToStdString(), error)) << error;
  f->unsavedImage = f->unsavedMask = false;
  ASSERT_TRUE(f->OpenImagePath(path));
  wxRemoveFile(path);
  Command(ID_MIRROR);
  wxCommandEvent undo;
  f->OnUndo(undo);

  f->imageSecond = Counting();
  f->ResampleSecond();
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Resampled");
  f->greyLower[1] = 7.0f;
  f->greyUpper[1] = 9.0f;
  f->thresholdSet[1] = 1;
  const vtkCamera* camera = f->sliceCamera[2].GetPointer();
  Radio(ID_SET_DIFFERENCE);
  EXPECT_EQ(f->sliceCamera[2].GetPointer(), camera);
  EXPECT_EQ(f->greyLower[1], 7.0f);
  EXPECT_EQ(f->greyUpper[1], 9.0f);
  EXPECT_EQ(f->thresholdSet[1], 1);

  f->imageNotebook->SetSelection(0);
  gui::Pump(20);
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Main");
}

// The resampled image lies on the main grid and holds the second image, on a
// grid of its own, at the transformed points; the "Secondary" page shows the
// second volume itself, not a copy of it.
TEST_F(SecondImageTool, ResampledImageFollowsTheTransformAndTheSecondPageShowsTheVolumeItself)
{
  Volume::Pointer second = Counting();
  Volume::PointType origin;
  origin[0] = 0, origin[1] = 0, origin[2] = -0.5;  // a quarter of a slice
  second->SetOrigin(origin);
  f->imageSecond = second;
  RegisterPanel::TransformType::OutputVectorType shift;
  shift[0] = 1.125, shift[1] = 0.3, shift[2] = 1.0;  // 2.25, 0.5 and 0.5 voxels
  f->registerPanel->registrationTransform->SetTranslation(shift);
  f->ResampleSecond();
  ASSERT_TRUE(f->imageResampled);
  const Volume* resampled = f->imageResampled.GetPointer();
  EXPECT_EQ(resampled->GetLargestPossibleRegion(), f->image->GetLargestPossibleRegion());
  EXPECT_EQ(resampled->GetSpacing(), f->image->GetSpacing());
  EXPECT_EQ(resampled->GetOrigin(), f->image->GetOrigin());
  // The second image's value is linear in its index, so a linear
  // interpolation between voxel centres gives it exactly: at main voxel
  // (i, j, k) the second index is (i + 2.25, j + 0.5, k + 0.75).
  for (unsigned k = 0; k < 3; ++k)
    for (unsigned j = 0; j < 4; ++j)
      for (unsigned i = 0; i < 6; ++i) {
        const Volume::IndexType at{{i, j, k}};
        if (i <= 2)
          EXPECT_NEAR(resampled->GetPixel(at), 100 * (i + 2.25) + 10 * (j + 0.5) + (k + 0.75), 1e-3) << at;
        else if (i >= 4)
          EXPECT_EQ(resampled->GetPixel(at), 0.0f) << at;  // past the second image
      }

  // Opened from another page and again on the "Secondary" page itself.
  f->OpenFileSecond();
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Secondary");
  ASSERT_TRUE(f->connector);
  EXPECT_EQ(f->connector->GetOutput()->GetScalarPointer(), static_cast<void*>(second->GetBufferPointer()));
  Volume::Pointer another = Counting();
  f->imageSecond = another;
  f->OpenFileSecond();
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Secondary");
  EXPECT_EQ(f->connector->GetOutput()->GetScalarPointer(), static_cast<void*>(another->GetBufferPointer()));
  f->registerPanel->registrationTransform->SetIdentity();
}

// The compare radios put their image into the grey pipeline only while the
// "Resampled" tab is shown, and a derived image is computed once per resampling.
TEST_F(SecondImageTool, CompareViewsComputeOnceAndOnlyOnTheResampledPage)
{
  f->imageSecond = Counting();
  f->ResampleSecond();
  ASSERT_TRUE(f->imageResampled);
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Resampled");

  // "resampled image" shows the resampled image and computes nothing.
  Radio(ID_SET_RESAMPLED);
  ASSERT_TRUE(f->connector);
  EXPECT_EQ(f->connector->GetInput(), f->imageResampled.GetPointer());
  EXPECT_FALSE(f->checkerBoardReady || f->differenceReady || f->mergedReady);
  EXPECT_FALSE(f->imageMerged);

  Radio(ID_SET_MERGED);
  ASSERT_TRUE(f->mergedReady);
  const Volume* merged = f->imageMerged.GetPointer();
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(f->connector->GetInput(), merged);
  Radio(ID_SET_DIFFERENCE);
  EXPECT_EQ(f->connector->GetInput(), f->imageDifference.GetPointer());
  Radio(ID_SET_MERGED);
  EXPECT_EQ(f->imageMerged.GetPointer(), merged);
  EXPECT_EQ(f->connector->GetInput(), merged);

  // A new resampling makes the merged image stale: it is computed anew.
  f->ResampleSecond();
  EXPECT_FALSE(f->mergedReady);
  Radio(ID_SET_MERGED);
  EXPECT_NE(f->imageMerged.GetPointer(), merged);
  EXPECT_EQ(f->connector->GetInput(), f->imageMerged.GetPointer());

  // On "Main" no radio touches the pipeline or computes anything.
  f->ResampleSecond();
  f->imageNotebook->ChangeSelection(0);
  const ImageConnector<Volume>* shown = f->connector.get();
  const Volume* input = f->connector->GetInput();
  for (int id : {ID_SET_RESAMPLED, ID_SET_CHECKERBOARD, ID_SET_DIFFERENCE, ID_SET_MERGED})
    Radio(id);
  EXPECT_EQ(f->connector.get(), shown);
  EXPECT_EQ(f->connector->GetInput(), input);
  EXPECT_FALSE(f->checkerBoardReady || f->differenceReady || f->mergedReady);

  // Asked for without a resampled image on the grid, on the "Resampled" page:
  // the resampling computes and shows the difference, and it is not computed twice.
  for (size_t i = 0; i < f->imageNotebook->GetPageCount(); ++i)
    if (f->imageNotebook->GetPageText(i) == "Resampled")
      f->imageNotebook->ChangeSelection(i);
  const bool resampledChosen = f->registerPanel->resampledRadio->GetValue();
  f->registerPanel->differenceRadio->SetValue(true);
  f->imageResampled = nullptr;
  f->SetDifference();
  ASSERT_TRUE(f->differenceReady);
  EXPECT_EQ(f->connector->GetInput(), f->imageDifference.GetPointer());
  f->registerPanel->resampledRadio->SetValue(resampledChosen);
}

// The derived images hold what their names say, and "Set resampled as main"
// puts a copy of the chosen one in place of the main image.
TEST_F(SecondImageTool, CompareImagesAndSetMainTakeTheirValuesFromBothImages)
{
  RegisterPanel* page = f->registerPanel;
  const size_t voxels = f->image->GetLargestPossibleRegion().GetNumberOfPixels();
  // An identical second image differs nowhere.
  f->imageSecond = Counting();
  f->ResampleSecond();
  f->SetDifference();
  ASSERT_TRUE(f->imageDifference);
  const float* difference = f->imageDifference->GetBufferPointer();
  EXPECT_EQ(std::count(difference, difference + voxels, 0.0f), static_cast<long>(voxels));

  // Checkers larger than the image leave one checker: the resampled image.
  wxTextCtrl* checker = f->settings->regPanel->checkerSpacing;
  const wxString savedChecker = checker->GetValue();
  checker->ChangeValue("100");
  f->SetCheckerBoard();
  checker->ChangeValue(savedChecker);
  ASSERT_TRUE(f->imageCheckerBoard);
  const float* resampled0 = f->imageResampled->GetBufferPointer();
  EXPECT_TRUE(std::equal(resampled0, resampled0 + voxels, f->imageCheckerBoard->GetBufferPointer()));

  // Checkers of 1 mm on an image 3 x 3 x 8 mm: three checkers across x and y,
  // and along z (2 mm voxels) as many checkers as there are slices, never
  // more. Cells of 6/3 x 5/3 x 4/4 voxels, whole voxels only: 2 x 1 x 1. The
  // second image runs the other way (600 - value), so the main image matched
  // to it stays far from it at every voxel below.
  Volume::Pointer reversed = Counting();
  for (float* v = reversed->GetBufferPointer(); v != reversed->GetBufferPointer() + voxels; ++v)
    *v = 600.0f - *v;
  f->imageSecond = reversed;
  f->ResampleSecond();
  checker->ChangeValue("1");
  f->SetCheckerBoard();
  checker->ChangeValue(savedChecker);
  ASSERT_TRUE(f->imageCheckerBoard);
  const struct {
    Volume::IndexType at;
    bool second;  // the cell of the second image (an even sum of cell indices)
  } cells[] = {{{{0, 0, 0}}, true}, {{{4, 0, 0}}, true},  {{{2, 1, 0}}, true},  {{{0, 1, 1}}, true},
               {{{0, 0, 1}}, false}, {{{0, 1, 0}}, false}, {{{5, 4, 3}}, false}};
  for (const auto& c : cells) {
    const float board = f->imageCheckerBoard->GetPixel(c.at), second = f->imageResampled->GetPixel(c.at);
    if (c.second)
      EXPECT_EQ(board, second) << c.at;
    else
      EXPECT_GT(std::abs(board - second), 200.0f) << c.at;
  }

  // A second image of 7 everywhere: the grey voxel 0 alone is filled by the merge.
  Volume::Pointer seven = Counting();
  seven->FillBuffer(7.0f);
  f->imageSecond = seven;
  f->ResampleSecond();
  f->SetDifference();
  f->SetMerged();
  const struct {
    Volume::IndexType at;
    float difference, merged;
  } voxelsOf[] = {{{{0, 0, 0}}, -7, 7}, {{{1, 0, 0}}, 93, 100}, {{{5, 4, 3}}, 536, 543}};
  for (const auto& c : voxelsOf) {
    EXPECT_EQ(f->imageDifference->GetPixel(c.at), c.difference) << c.at;
    EXPECT_EQ(f->imageMerged->GetPixel(c.at), c.merged) << c.at;
  }
  // Without the chosen compare image nothing changes, the tabs included.
  const size_t pages = f->imageNotebook->GetPageCount();
  ASSERT_GE(pages, 2u);
  const Volume* before = f->image.GetPointer();
  Volume::Pointer resampled = f->imageResampled;
  f->imageResampled = nullptr;
  page->resampledRadio->SetValue(true);
  f->SetMain();
  EXPECT_EQ(f->image.GetPointer(), before);
  EXPECT_EQ(f->imageNotebook->GetPageCount(), pages);
  f->imageResampled = resampled;

  page->differenceRadio->SetValue(true);
  f->SetMain();
  EXPECT_NE(f->image.GetPointer(), f->imageDifference.GetPointer());
  EXPECT_EQ(f->image->GetPixel({{5, 4, 3}}), 536.0f);
  EXPECT_EQ(f->connector->GetInput(), f->image.GetPointer());
  EXPECT_EQ(f->imageNotebook->GetPageCount(), 1u);
  // The window spans the new image: -7 to 536.
  EXPECT_EQ(f->viewPanel->windowLevelText->GetValue(), "264.5");
  EXPECT_EQ(f->viewPanel->windowWidthText->GetValue(), "543");
  page->resampledRadio->SetValue(true);
}

// The unbound subtraction command turns the resampled image, in place, into
// the main image minus it, and shows it as the compare views would.
TEST_F(SecondImageTool, SubtractionReplacesTheResampledImageAndRebuildsTheCheckerboard)
{
  RegisterPanel* page = f->registerPanel;
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  wxCommandEvent none;
  // Nothing to subtract yet: a message, and no page appears.
  f->OnSubtractImages(none);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(f->imageNotebook->GetPageCount(), 1u);

  Volume::Pointer seven = Counting();
  seven->FillBuffer(7.0f);
  f->imageSecond = seven;
  f->ResampleSecond();
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Resampled");
  const Volume* resampled = f->imageResampled.GetPointer();
  f->OnSubtractImages(none);
  EXPECT_EQ(f->imageResampled.GetPointer(), resampled);
  EXPECT_EQ(f->imageResampled->GetPixel({{1, 0, 0}}), 93.0f);
  EXPECT_EQ(f->imageResampled->GetPixel({{5, 4, 3}}), 536.0f);
  EXPECT_EQ(f->connector->GetInput(), resampled);
  // Twice gives the resampled image back.
  f->OnSubtractImages(none);
  EXPECT_EQ(f->imageResampled->GetPixel({{5, 4, 3}}), 7.0f);

  // A checkerboard made before the subtraction is made anew from the difference.
  page->checkerBoardRadio->SetValue(true);
  wxTextCtrl* checker = f->settings->regPanel->checkerSpacing;
  const wxString savedChecker = checker->GetValue();
  checker->ChangeValue("100");
  f->SetCheckerBoard();
  ASSERT_TRUE(f->checkerBoardReady);
  EXPECT_EQ(f->imageCheckerBoard->GetPixel({{5, 4, 3}}), 7.0f);
  f->OnSubtractImages(none);
  checker->ChangeValue(savedChecker);
  EXPECT_EQ(f->imageCheckerBoard->GetPixel({{5, 4, 3}}), 536.0f);
  EXPECT_EQ(f->connector->GetInput(), f->imageCheckerBoard.GetPointer());
  EXPECT_FALSE(f->differenceReady || f->mergedReady);
  page->resampledRadio->SetValue(true);

  // Without the "Resampled" page it is added at the end and shown.
  f->imageNotebook->DeletePage(PageOf("Resampled"));
  f->imageNotebook->ChangeSelection(0);
  const size_t pages = f->imageNotebook->GetPageCount();
  f->OnSubtractImages(none);
  ASSERT_EQ(f->imageNotebook->GetPageCount(), pages + 1);
  EXPECT_EQ(f->imageNotebook->GetPageText(pages), "Resampled");
  EXPECT_EQ(f->imageNotebook->GetSelection(), static_cast<int>(pages));
  EXPECT_EQ(messages.size(), 1u);
}

// Whatever shows the "Resampled" page shows the compare image chosen on the
// Register page: the switch to the page after a resampling, a subtraction on
// the page and an axis alignment on it.
TEST_F(SecondImageTool, TheResampledPageShowsTheChosenCompareImage)
{
  RegisterPanel* page = f->registerPanel;
  using Chosen = Volume::Pointer MyFrame::*;
  const struct {
    const char* name;
    wxRadioButton* radio;
    Chosen image;
  } choices[] = {
      {"resampled", page->resampledRadio, &MyFrame::imageResampled},
      {"checkerboard", page->checkerBoardRadio, &MyFrame::imageCheckerBoard},
      {"difference", page->differenceRadio, &MyFrame::imageDifference},
      {"merged", page->mergedRadio, &MyFrame::imageMerged},
  };
  Volume::Pointer seven = Counting();
  seven->FillBuffer(7.0f);
  wxCommandEvent none;
  for (const auto& c : choices) {
    SCOPED_TRACE(c.name);
    c.radio->SetValue(true);
    // The alignment below turns the transform.
    page->registrationTransform = RegisterPanel::TransformType::New();
    f->imageSecond = seven;
    f->imageNotebook->ChangeSelection(0);
    f->ResampleSecond();
    ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Resampled");
    ASSERT_TRUE(f->*c.image);
    EXPECT_EQ(f->connector->GetInput(), (f->*c.image).GetPointer());
    // Main minus a second image of 7: at voxel (5, 4, 3) 543 - 7; the merge
    // fills the grey voxel 0 alone with 7.
    const Volume* shown = f->connector->GetInput();
    const float expected = c.image == &MyFrame::imageDifference ? 536.0f
                           : c.image == &MyFrame::imageMerged   ? 543.0f
                                                                : 7.0f;
    EXPECT_EQ(shown->GetPixel({{5, 4, 3}}), expected);

    f->OnSubtractImages(none);
    ASSERT_TRUE(f->*c.image);
    EXPECT_EQ(f->connector->GetInput(), (f->*c.image).GetPointer()) << "after the subtraction";

    f->alignStart = {{0, 0, 0}};
    f->alignEnd = {{0, 1, 1}};
    f->alignCenter = {{1, 1, 2}};
    Command(ID_ALIGN_AXIS);
    ASSERT_TRUE(f->*c.image);
    EXPECT_EQ(f->connector->GetInput(), (f->*c.image).GetPointer()) << "after the alignment";
  }
  page->resampledRadio->SetValue(true);
}

// "DICOM" on the Register page: the chosen series of a folder becomes the
// second image on its own tab; the main image stays, and a cancelled folder,
// a cancelled series choice or a folder without DICOM keeps the second image.
// A second image that cannot be read is refused with the sentence File >
// Open gives for the same file, naming it and the reason, in the pane and in
// a box; nothing is opened.
TEST_F(SecondImageTool, UnreadableSecondImagesGetTheSentenceOfTheFileMenu)
{
  char pattern[] = "/tmp/vexalo-second-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // A volume cut to a third of its bytes, and notes given an image's name.
  const std::string cut = folder + "/cut.nii", notes = folder + "/notes.nii", gone = folder + "/gone.mha";
  std::string error;
  ASSERT_TRUE(WriteImageFile(Counting().GetPointer(), cut, false, error)) << error;
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 3);
  std::ofstream(notes) << "These are notes, not an image.\n";
  std::vector<wxString> boxes;
  f->fileQuestions.notify = [&](const wxString&, const wxString& message) { boxes.push_back(message); };
  std::string chosen;
  f->fileQuestions.file = [&](const wxString&, const wxString&, const wxString&, bool) { return wxString(chosen); };
  for (const std::string& path : {cut, notes, gone}) {
    chosen = path;
    boxes.clear();
    wxCommandEvent open(wxEVT_MENU, ID_OPEN);
    f->OnOpen(open);
    ASSERT_EQ(boxes.size(), 1u) << path;
    const size_t paneBefore = f->outputPane->GetValue().size();
    Command(ID_OPEN_SECOND);
    ASSERT_EQ(boxes.size(), 2u) << path;
    EXPECT_EQ(boxes[1], boxes[0]) << path;
    EXPECT_TRUE(boxes[1].StartsWith("Cannot read " + wxString(path) + ": ")) << boxes[1];
    EXPECT_TRUE(boxes[1].EndsWith(".")) << boxes[1];
    EXPECT_FALSE(boxes[1].Contains("\n") || boxes[1].Contains("itk::")) << boxes[1];
    EXPECT_TRUE(f->outputPane->GetValue().Mid(paneBefore).Contains(boxes[1])) << path;
    EXPECT_FALSE(f->imageSecond) << path;
    EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main"})) << path;
  }
  EXPECT_EQ(boxes.back(), "Cannot read " + wxString(gone) + ": there is no such file.");
  std::filesystem::remove_all(folder);
}

TEST_F(SecondImageTool, SecondImageFromADicomFolder)
{
  const fixtures::TwoSeriesFolders folders;
  ASSERT_EQ(folders.list.uids.size(), 2u);
  wxString folder = folders.two;
  int answer = static_cast<int>(fixtures::SeriesWithFiles(folders.list, 3)), asked = 0;
  f->fileQuestions.folder = [&](const wxString& title) {
    EXPECT_EQ(title, "Open Second Volume");
    return folder;
  };
  f->fileQuestions.choice = [&](const wxString&, const wxString&, const wxArrayString&) {
    ++asked;
    return answer;
  };
  const Volume* main = f->image.GetPointer();
  Command(ID_OPEN_SECOND_DICOM);
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(f->imageSecond);
  EXPECT_EQ(f->imageSecond->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{4, 3, 3}}));
  ASSERT_NE(f->imageSecond.AsFloats(), nullptr);
  EXPECT_FLOAT_EQ(f->imageSecond.AsFloats()->GetBufferPointer()[5], 15.0f);
  EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main", "Secondary"}));
  EXPECT_EQ(f->imageNotebook->GetSelection(), 1);
  EXPECT_FLOAT_EQ(f->displayRangeSecondary[0], 10.0f);
  EXPECT_FLOAT_EQ(f->displayRangeSecondary[1], 45.0f);
  EXPECT_EQ(f->image.GetPointer(), main);
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{6, 5, 4}}));

  const itk::ImageBase<3>* second = f->imageSecond.GetPointer();
  answer = -1;
  Command(ID_OPEN_SECOND_DICOM);
  folder = wxString(folders.empty);
  const size_t paneBefore = f->outputPane->GetValue().size();
  wxString told;
  f->fileQuestions.notify = [&told](const wxString&, const wxString& message) { told = message; };
  Command(ID_OPEN_SECOND_DICOM);
  EXPECT_TRUE(f->outputPane->GetValue().Mid(paneBefore).Contains("No DICOM images found"));
  EXPECT_TRUE(told.Contains("No DICOM images found")) << told;
  folder.clear();
  Command(ID_OPEN_SECOND_DICOM);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(f->imageSecond.GetPointer(), second);
  EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main", "Secondary"}));
  EXPECT_DOUBLE_EQ(f->imageBounds[5], 2.0);  // the last of the 3 slices, at z = 2

  // Another second image while "Secondary" is still shown: the views take its
  // 2 slices and its values.
  ASSERT_EQ(f->imageNotebook->GetSelection(), 1);
  folder = folders.two;
  answer = static_cast<int>(fixtures::SeriesWithFiles(folders.list, 2));
  Command(ID_OPEN_SECOND_DICOM);
  ASSERT_EQ(f->imageSecond->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{4, 3, 2}}));
  EXPECT_DOUBLE_EQ(f->imageBounds[5], 1.0);
  double range[2] = {0, 0};
  f->connector->GetOutput()->GetScalarRange(range);
  EXPECT_DOUBLE_EQ(range[0], 100.0);
  EXPECT_DOUBLE_EQ(range[1], 123.0);
}

TEST_F(SecondImageTool, MirroredCameraAndReplacedValue)
{
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  camera->SetPosition(1, 2, 3);
  camera->SetFocalPoint(0, 0, 1);
  Command(ID_MIRROR_VIEW);
  EXPECT_DOUBLE_EQ(camera->GetPosition()[2], -3);
  EXPECT_DOUBLE_EQ(camera->GetFocalPoint()[2], -1);
  Command(ID_MIRROR_VIEW);
  EXPECT_DOUBLE_EQ(camera->GetPosition()[2], 3);

  Command(ID_REPLACE_PIXEL);  // makes the fields: 0 by 0 changes nothing
  ASSERT_NE(f->replaceFromText, nullptr);
  f->replaceToText->SetValue("100");
  Command(ID_REPLACE_PIXEL);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 0, 0}}), 100.0f);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 0, 1}}), 1.0f);
  f->replaceToText->SetValue("0");
}

TEST_F(SecondImageTool, RegisterRefusesInvalidSettingsAndKeepsTheTransform)
{
  f->imageSecond = Counting();
  RegPanel* settings = f->registerPanel->registrationSettings;
  ASSERT_NE(settings, nullptr);
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  const auto before = f->registerPanel->registrationTransform->GetParameters();
  // A negative width reached the smoothing filter outside any error handling and ended the program.
  for (wxTextCtrl* field : {settings->fixedSmoothing, settings->movingSmoothing}) {
    field->SetValue("-1");
    for (int id : {ID_REGISTER_SECOND, ID_REGISTER_SECOND_AGAIN})
      Command(id);
    field->SetValue("0");
  }
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_NE(messages[0].Find("\"Smoothing fixed:\" must be 0"), wxNOT_FOUND) << messages[0];
  EXPECT_NE(messages[3].Find("\"Smoothing moving:\""), wxNOT_FOUND) << messages[3];
  EXPECT_EQ(f->registerPanel->registrationTransform->GetParameters(), before);
  EXPECT_FALSE(f->imageResampled);
  EXPECT_EQ(f->imageNotebook->GetPageCount(), 1u);
}

// Both files tilted, the second one reordered too: the pane gives the result also between the
// two files' own spaces. Applied by the toolkit's resampler to the files as
// they are, it gives what the page resampled, put back into the main file's
// grid; the transform the page holds, applied to the files, does not.
TEST_F(SecondImageTool, TheRegistrationLogsItsResultBetweenTheOriginalFiles)
{
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const Volume::Pointer fixedFile = fixtures::FileVolume(fixtures::Rows({{{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}}}),
                                                         {{0.8, 1.0, 1.0}}, {{-5, -5, -2}}, {{14, 12, 8}});
  const Volume::Pointer movingFile = fixtures::FileVolume(fixtures::Rows({{{0, 0, 1}, {c30, s30, 0}, {-s30, c30, 0}}}),
                                                          {{1.1, 0.9, 1.0}}, {{-6, -5, 0}}, {{12, 10, 14}});
  const wxString stem = wxFileName::GetTempDir() + wxString::Format("/vexalo-file-space-%lu", wxGetProcessId());
  const std::string fixedPath = (stem + "-fixed.nii").ToStdString(), movingPath = (stem + "-moving.nii").ToStdString();
  std::string error;
  ASSERT_TRUE(WriteVolumeFile(fixedFile, fixedPath, error)) << error;
  ASSERT_TRUE(WriteVolumeFile(movingFile, movingPath, error)) << error;
  f->unsavedImage = f->unsavedMask = false;
  ASSERT_TRUE(f->OpenImagePath(fixedPath));
  ASSERT_TRUE(f->OpenSecondPath(movingPath));
  // What a tool reading the files sees (the header keeps the tilt in single precision).
  const Volume::Pointer fixedRead = ReadImageFile<Volume>(fixedPath, error);
  const Volume::Pointer movingRead = ReadImageFile<Volume>(movingPath, error);
  wxRemoveFile(fixedPath);
  wxRemoveFile(movingPath);
  ASSERT_TRUE(fixedRead && movingRead) << error;

  // No iteration: the result is the page's start, the identity, which
  // between the files is their two corrections.
  wxTextCtrl* iterations = f->registerPanel->registrationSettings->iterations;
  const wxString savedIterations = iterations->GetValue();
  iterations->SetValue("0");
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  f->outputPane->Clear();
  Command(ID_REGISTER_SECOND_AGAIN);
  iterations->SetValue(savedIterations);
  ASSERT_TRUE(messages.empty()) << messages[0];
  const std::string pane = f->outputPane->GetValue().ToStdString();
  const auto logged = fixtures::ReadLoggedTransform(pane);
  ASSERT_TRUE(logged) << pane;
  ASSERT_TRUE(f->imageResampled);

  const Volume::ConstPointer program = InSourceGrid(f->imageResampled.GetPointer(), f->sourceGrid);
  const Volume::Pointer outside = fixtures::ResampledBetweenFiles(movingRead, fixedRead, logged);
  const Volume::Pointer naive =
      fixtures::ResampledBetweenFiles(movingRead, fixedRead, f->registerPanel->registrationTransform);
  ASSERT_EQ(program->GetLargestPossibleRegion(), outside->GetLargestPossibleRegion());
  const fixtures::Agreement agreement = fixtures::Compare(program, outside);
  EXPECT_GT(agreement.covered, outside->GetLargestPossibleRegion().GetNumberOfPixels() / 4);
  EXPECT_LT(agreement.worst, 0.05f);
  EXPECT_GT(fixtures::Compare(naive, outside).worst, 20.0f);
}



// A Flip or a Rearrange that leaves the grid's size, spacing and origin as
// they were still changes which voxel holds what: the main volume then no
// longer holds its file's voxels. The read-out names the voxel as shown, and
// the logged transform runs from the main volume as shown to the second
// file, so that the toolkit's resampling through it gives what the page
// resampled; it used to be logged as between the original files.
TEST_F(SecondImageTool, AFlippedOrRearrangedMainVolumeNoLongerClaimsItsFilesGrid)
{
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  struct Case {
    const char* name;
    itk::Matrix<double, 3, 3> direction;
    std::array<double, 3> origin;
    int command;
    const char* choice;
  };
  // The LAS file's y axis runs backwards; its origin makes the corrected
  // grid's origin the same on every axis, so that rearranging keeps it.
  // A tilted file keeps its grid record through a flip, so that a save puts
  // the straightened voxels back where the patient lies.
  const Case cases[] = {
      {"LAS, flipped along z", fixtures::Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), {{-5, 6, -5}}, ID_MIRROR,
       "Z-axis"},
      {"LAS, rearranged X-Z-Y", fixtures::Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), {{-5, 6, -5}}, ID_REFORMAT,
       "X-Z-Y"},
  };
  const Volume::Pointer movingFile = fixtures::FileVolume(fixtures::Rows({{{0, 0, 1}, {c30, s30, 0}, {-s30, c30, 0}}}),
                                                          {{1.1, 0.9, 1.0}}, {{-6, -5, 0}}, {{12, 10, 14}});
  const wxString stem = wxFileName::GetTempDir() + wxString::Format("/vexalo-rearranged-%lu", wxGetProcessId());
  const std::string fixedPath = (stem + "-fixed.nii").ToStdString(), movingPath = (stem + "-moving.nii").ToStdString();
  std::string error;
  ASSERT_TRUE(WriteVolumeFile(movingFile, movingPath, error)) << error;
  const Volume::Pointer movingRead = ReadImageFile<Volume>(movingPath, error);
  ASSERT_TRUE(movingRead) << error;
  wxTextCtrl* iterations = f->registerPanel->registrationSettings->iterations;
  const wxString savedIterations = iterations->GetValue();
  MyComboBox* axis = f->processPanel->flipAxisCombo;
  MyComboBox* order = f->processPanel->axisOrderCombo;
  const wxString savedAxis = axis->GetValue(), savedOrder = order->GetValue();
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Volume::Pointer fixedFile = fixtures::FileVolume(c.direction, {{1.0, 1.0, 1.0}}, c.origin, {{12, 12, 12}});
    ASSERT_TRUE(WriteVolumeFile(fixedFile, fixedPath, error)) << error;
    f->unsavedImage = f->unsavedMask = false;
    ASSERT_TRUE(f->OpenImagePath(fixedPath));
    ASSERT_TRUE(f->OpenSecondPath(movingPath));
    const auto gridBefore = f->image->GetLargestPossibleRegion();
    const auto spacingBefore = f->image->GetSpacing();
    const auto originBefore = f->image->GetOrigin();
    (c.command == ID_MIRROR ? axis : order)->SetValue(c.choice);
    Command(c.command);
    // The fixture is one where the command keeps the grid: only the voxels move.
    ASSERT_EQ(f->image->GetLargestPossibleRegion(), gridBefore);
    ASSERT_EQ(f->image->GetSpacing(), spacingBefore);
    ASSERT_EQ(f->image->GetOrigin(), originBefore);

    const itk::Index<3> index{{2, 3, 7}};
    const FileVoxel voxel = FileVoxelOf(f->sourceGrid, f->image, index);
    Volume::PointType shown;
    f->image->TransformIndexToPhysicalPoint(index, shown);
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_EQ(voxel.index[d], index[d]) << d;
      EXPECT_NEAR(voxel.point[d], shown[d], 1e-9) << d;
    }

    iterations->SetValue("0");
    f->outputPane->Clear();
    Command(ID_REGISTER_SECOND_AGAIN);
    iterations->SetValue(savedIterations);
    ASSERT_TRUE(messages.empty()) << messages[0];
    const std::string pane = f->outputPane->GetValue().ToStdString();
    EXPECT_EQ(pane.find("In the files' own space"), std::string::npos) << pane;
    const auto logged =
        fixtures::ReadLoggedTransform(pane, "From the main volume as shown to the second file's own space");
    ASSERT_TRUE(logged) << pane;
    ASSERT_TRUE(f->imageResampled);
    const Volume::Pointer outside = fixtures::ResampledBetweenFiles(movingRead, f->image, logged);
    const fixtures::Agreement agreement = fixtures::Compare(f->imageResampled, outside);
    EXPECT_GT(agreement.covered, outside->GetLargestPossibleRegion().GetNumberOfPixels() / 4);
    EXPECT_LT(agreement.worst, 0.05f);
    while (f->imageNotebook->GetPageCount() > 1)
      f->imageNotebook->DeletePage(f->imageNotebook->GetPageCount() - 1);
    f->imageNotebook->ChangeSelection(0);
    f->shownImage = 0;
    f->imageSecond = nullptr;
    f->imageResampled = nullptr;
    f->ClearUndo();
  }
  // A tilted file keeps its record through a flip: the straightened voxels
  // are saved back onto the file's tilted grid.
  {
    const Volume::Pointer tilted =
        fixtures::FileVolume(fixtures::Rows({{{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}}}), {{1.0, 1.0, 1.0}},
                             {{-5, -5, -2}}, {{12, 12, 12}});
    ASSERT_TRUE(WriteVolumeFile(tilted, fixedPath, error)) << error;
    f->unsavedImage = f->unsavedMask = false;
    ASSERT_TRUE(f->OpenImagePath(fixedPath));
    ASSERT_TRUE(f->sourceGrid.valid);
    axis->SetValue("X-axis");
    Command(ID_MIRROR);
    EXPECT_TRUE(f->sourceGrid.valid);
    EXPECT_TRUE(OnCorrectedGrid<3>(f->image.GetPointer(), f->sourceGrid));
    f->ClearUndo();
  }
  axis->SetValue(savedAxis);
  order->SetValue(savedOrder);
  wxRemoveFile(fixedPath);
  wxRemoveFile(movingPath);
}

// The registration runs beside the window: the window runs its events while
// it works and refuses the commands that come then, the result is the blobs'
// shift of 2 along x, and a Cancel leaves the transform and the resampled
// image as they were.
TEST_F(SecondImageTool, TheRegistrationRunsBesideTheWindowAndRefusesCommandsMeanwhile)
{
  f->image = fixtures::SmoothBlob(15);
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  gui::Pump(20);
  f->imageSecond = fixtures::SmoothBlob(17);
  int fileAsks = 0;
  f->fileQuestions.file = [&fileAsks](const wxString&, const wxString&, const wxString&, bool) {
    ++fileAsks;
    return wxString();
  };
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  // Steps long enough to cross 2 voxels in a few iterations.
  RegPanel* settings = f->registerPanel->registrationSettings;
  const wxString savedSteps = settings->maxStepLength->GetValue(), savedSamples = settings->sampleCount->GetValue();
  settings->maxStepLength->SetValue("0.5");
  settings->sampleCount->SetValue("20000");
  struct Case {
    const char* name;
    bool cancel;
  };
  for (const Case& c : {Case{"registered", false}, Case{"cancelled", true}}) {
    SCOPED_TRACE(c.name);
    const Volume::Pointer resampledBefore = f->imageResampled;
    // A compare image of the last result, stale once the run starts, is not held through it.
    f->imageDifference = fixtures::SmoothBlob(15);
    f->differenceReady = true;
    f->registerPanel->registrationTransform = RegisterPanel::TransformType::New();
    const auto before = f->registerPanel->registrationTransform->GetParameters();
    f->outputPane->Clear();
    bool arrived = false;
    f->CallAfter([&] {
      arrived = true;
      gui::ChooseMenuItem("File", ID_OPEN);
    });
    if (c.cancel)
      CancelProgress::pressed = [] { return true; };
    Command(ID_REGISTER_SECOND_AGAIN);
    CancelProgress::pressed = nullptr;
    EXPECT_TRUE(arrived);
    EXPECT_EQ(fileAsks, 0);
    EXPECT_NE(f->outputPane->GetValue().find("\"Open Image\" is refused while a command is still working."),
              wxString::npos)
        << f->outputPane->GetValue();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? wxString() : messages[0]);
    EXPECT_FALSE(f->imageDifference || f->differenceReady);
    const auto translation = f->registerPanel->registrationTransform->GetTranslation();
    if (c.cancel) {
      EXPECT_EQ(f->registerPanel->registrationTransform->GetParameters(), before);
      EXPECT_EQ(f->imageResampled, resampledBefore);
      EXPECT_NE(f->outputPane->GetValue().find("Registration cancelled"), wxString::npos);
    } else {
      EXPECT_NEAR(translation[0], 2.0, 0.3);
      EXPECT_NEAR(translation[1], 0.0, 0.3);
      EXPECT_NEAR(translation[2], 0.0, 0.3);
      ASSERT_TRUE(f->imageResampled);
      // The moved blob's peak lands on the fixed one's.
      EXPECT_NEAR(f->imageResampled->GetPixel({{15, 16, 15}}), 1000.0f, 50.0f);
      EXPECT_NE(f->outputPane->GetValue().find("Result = "), wxString::npos);
    }
  }
  settings->maxStepLength->SetValue(savedSteps);
  settings->sampleCount->SetValue(savedSamples);
}

// A resampled image part written over goes with its page: the views, which
// showed it, show the second image, and nothing still names the old result.
TEST_F(SecondImageTool, ADroppedResampledImageLeavesTheViewsOnTheSecondImage)
{
  const Volume::Pointer second = Counting();
  f->imageSecond = second;
  f->OpenFileSecond();
  f->ResampleSecond();
  ASSERT_TRUE(f->ResampledPageShown());
  f->imageDifference = Counting();
  f->differenceReady = true;
  f->DropResampledPage();
  EXPECT_FALSE(f->imageResampled || f->imageDifference || f->differenceReady);
  EXPECT_EQ(PageIndexOf(f->imageNotebook, "Resampled"), wxNOT_FOUND);
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Secondary");
  EXPECT_EQ(f->connector->GetOutput()->GetScalarPointer(), static_cast<void*>(second->GetBufferPointer()));
  // Again, the page not shown: the views stay on the page that is.
  f->ResampleSecond();
  f->imageNotebook->SetSelection(PageIndexOf(f->imageNotebook, "Secondary"));
  gui::Pump(10);
  f->DropResampledPage();
  EXPECT_EQ(PageIndexOf(f->imageNotebook, "Resampled"), wxNOT_FOUND);
  EXPECT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Secondary");
  EXPECT_EQ(f->connector->GetOutput()->GetScalarPointer(), static_cast<void*>(second->GetBufferPointer()));
}

// With memory for one resampled image only, a second registration writes its
// result into the buffer of the last one: the same transform and, to the
// last bit, the same image as a run that made a new one beside the last.
TEST_F(SecondImageTool, WithoutRoomForTwoTheResampledImageIsWrittenOverTheLast)
{
  f->image = fixtures::SmoothBlob(15);
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  gui::Pump(20);
  f->imageSecond = fixtures::SmoothBlob(17);
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  RegPanel* settings = f->registerPanel->registrationSettings;
  const wxString savedSteps = settings->maxStepLength->GetValue(), savedSamples = settings->sampleCount->GetValue();
  settings->maxStepLength->SetValue("0.5");
  settings->sampleCount->SetValue("20000");
  struct StandIn {
    explicit StandIn(std::uint64_t bytes) { AvailableMemoryStandIn() = [bytes] { return bytes; }; }
    ~StandIn() { AvailableMemoryStandIn() = nullptr; }
  };
  const auto run = [&] {
    f->registerPanel->registrationTransform = RegisterPanel::TransformType::New();
    Command(ID_REGISTER_SECOND_AGAIN);
    return f->registerPanel->registrationTransform->GetParameters();
  };
  const auto first = run();
  ASSERT_TRUE(f->imageResampled);
  const Volume::Pointer beside = f->imageResampled;
  const size_t voxels = beside->GetBufferedRegion().GetNumberOfPixels();
  const std::vector<float> firstValues(beside->GetBufferPointer(), beside->GetBufferPointer() + voxels);
  // Room enough: a new image beside the last, which stays as it was.
  EXPECT_EQ(run(), first);
  ASSERT_TRUE(f->imageResampled);
  EXPECT_NE(f->imageResampled, beside);
  EXPECT_TRUE(std::equal(firstValues.begin(), firstValues.end(), beside->GetBufferPointer()));
  // Memory for less than a second copy: written over the last.
  const Volume::Pointer last = f->imageResampled;
  std::fill_n(last->GetBufferPointer(), voxels, -1.0f);
  const float* buffer = last->GetBufferPointer();
  {
    const StandIn shortOfMemory(voxels * sizeof(float) + (std::uint64_t(1) << 20));
    f->outputPane->Clear();
    EXPECT_EQ(run(), first);
  }
  EXPECT_EQ(f->imageResampled, last);
  EXPECT_EQ(last->GetBufferPointer(), buffer);
  EXPECT_TRUE(std::equal(firstValues.begin(), firstValues.end(), last->GetBufferPointer()));
  EXPECT_NE(f->outputPane->GetValue().find("written over the last one"), wxString::npos) << f->outputPane->GetValue();
  EXPECT_EQ(PageIndexOf(f->imageNotebook, "Resampled"), static_cast<int>(f->imageNotebook->GetSelection()));
  EXPECT_TRUE(messages.empty()) << (messages.empty() ? wxString() : messages[0]);
  settings->maxStepLength->SetValue(savedSteps);
  settings->sampleCount->SetValue(savedSamples);
}

// Two soft ellipsoids at world points (mm): A about (12, 16, 14), B about
// (26, 17, 15), over a background of 100. The moving scan holds A at
// `motionA` of each point and B at `motionB` of it (null: where they are).
Volume::Pointer TwoBodies(const std::array<unsigned, 3>& size, const std::array<double, 3>& spacing,
                          const std::array<double, 3>& origin, const RegisterPanel::TransformType* motionA,
                          const RegisterPanel::TransformType* motionB)
{
  auto image = Volume::New();
  Volume::RegionType region;
  region.SetSize({{size[0], size[1], size[2]}});
  image->SetRegions(region);
  image->SetSpacing(spacing.data());
  image->SetOrigin(origin.data());
  image->Allocate();
  const auto body = [](const Volume::PointType& p, const std::array<double, 3>& centre,
                       const std::array<double, 3>& radii, double height) {
    double q = 0;
    for (unsigned d = 0; d < 3; ++d)
      q += std::pow((p[d] - centre[d]) / radii[d], 2);
    return height / (1 + std::exp((std::sqrt(q) - 1) / 0.12));
  };
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x) {
        Volume::PointType p;
        image->TransformIndexToPhysicalPoint({{x, y, z}}, p);
        const auto a = motionA != nullptr ? motionA->TransformPoint(p) : p;
        const auto b = motionB != nullptr ? motionB->TransformPoint(p) : p;
        image->SetPixel({{x, y, z}}, static_cast<float>(100 + body(a, {{12, 16, 14}}, {{5, 4, 3.5}}, 1000) +
                                                        body(b, {{26, 17, 15}}, {{4, 5, 4}}, 600)));
      }
  return image;
}

// Writes `scan` to a temporary file named after `stem` and opens it as the
// second image; what the window tells meanwhile and after goes to `messages`.
void OpenSecondScan(MyFrame* f, const Volume* scan, const char* stem, std::vector<wxString>& messages)
{
  const wxString path = wxFileName::GetTempDir() + wxString::Format("/vexalo-%s-%lu.nii", stem, wxGetProcessId());
  std::string error;
  ASSERT_TRUE(WriteVolumeFile(scan, path.ToStdString(), error)) << error;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  const bool opened = f->OpenSecondPath(path);
  wxRemoveFile(path);
  ASSERT_TRUE(opened);
  gui::Pump(20);
}

// The main image's mask outlives the second scan's open and the pages that
// show other images: with "use main mask" on, the run scores only the masked
// body, whose motion differs from the other one's, and finds its inverse;
// back on the Main page the mask is shown over the image again. The mask used
// to be forgotten as the Secondary page showed the second scan, and the run
// went on without it.
TEST_F(SecondImageTool, TheMainMaskOutlivesTheSecondScanAndRestrictsTheRegistration)
{
  using Transform = RegisterPanel::TransformType;
  itk::Point<double, 3> centreA;
  centreA[0] = 12, centreA[1] = 16, centreA[2] = 14;
  auto motionA = Transform::New();
  motionA->SetCenter(centreA);
  itk::Vector<double, 3> axis, shiftA, shiftB;
  axis[0] = 1, axis[1] = -1, axis[2] = 2;
  motionA->SetRotation(axis, 4 * M_PI / 180);
  shiftA[0] = 1.6, shiftA[1] = -1.2, shiftA[2] = 0.8;
  motionA->SetTranslation(shiftA);
  auto motionB = Transform::New();
  shiftB[0] = -1.8, shiftB[1] = 1.5, shiftB[2] = -1.0;
  motionB->SetTranslation(shiftB);
  auto expected = Transform::New();
  ASSERT_TRUE(motionA->GetInverse(expected));

  f->image = TwoBodies({{40, 32, 26}}, {{0.9, 1.0, 1.2}}, {{1.0, 2.0, -0.5}}, nullptr, nullptr);
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  gui::Pump(20);
  // The mask: every voxel within 8 mm of A's centre (B lies 10 mm away and more).
  f->MakeEmptyMask();
  size_t masked = 0;
  for (itk::ImageRegionIteratorWithIndex<MyFrame::MaskType> it(f->mask, f->mask->GetBufferedRegion());
       !it.IsAtEnd(); ++it) {
    itk::Point<double, 3> p;
    f->mask->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    const bool inside = p.EuclideanDistanceTo(centreA) < 8.0;
    it.Set(inside ? 1 : 0);
    masked += inside;
  }
  f->mask->Modified();
  f->PointMaskConnectorAtMask();
  f->OpenImageMask();
  ASSERT_TRUE(f->maskPresent);
  const MyFrame::MaskType* mask = f->mask;

  std::vector<wxString> messages;
  ASSERT_NO_FATAL_FAILURE(OpenSecondScan(
      f, TwoBodies({{34, 42, 32}}, {{1.1, 0.8, 1.0}}, {{0.0, 1.0, 0.5}}, motionA, motionB), "two-bodies", messages));
  // The Secondary page shows the second scan alone; the mask stays the main image's.
  EXPECT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Secondary");
  EXPECT_EQ(f->sliceBlend->GetNumberOfInputConnections(0), 1);
  EXPECT_TRUE(f->maskPresent);

  RegPanel* settings = f->registerPanel->registrationSettings;
  const wxString savedSteps = settings->maxStepLength->GetValue(), savedSamples = settings->sampleCount->GetValue();
  settings->maxStepLength->SetValue("0.5");
  settings->sampleCount->SetValue("20000");
  f->registerPanel->useMaskCheck->SetValue(true);
  f->registerPanel->registrationTransform = Transform::New();
  f->registerPanel->registrationTransform->SetCenter(centreA);
  Command(ID_REGISTER_SECOND_AGAIN);
  f->registerPanel->useMaskCheck->SetValue(false);
  settings->maxStepLength->SetValue(savedSteps);
  settings->sampleCount->SetValue(savedSamples);
  ASSERT_TRUE(messages.empty()) << messages[0];
  ASSERT_TRUE(f->imageResampled);
  // Where the found transform takes the masked body's points: where the inverse of A's motion does.
  const Transform* found = f->registerPanel->registrationTransform;
  for (const auto& step : {std::array<double, 3>{{0, 0, 0}}, {{4, 0, 0}}, {{0, -3, 0}}, {{0, 0, 3}}, {{-3, 2, -2}}}) {
    itk::Point<double, 3> p = centreA;
    for (unsigned d = 0; d < 3; ++d)
      p[d] += step[d];
    EXPECT_LT(found->TransformPoint(p).EuclideanDistanceTo(expected->TransformPoint(p)), 0.2) << p;
  }

  // Back on the Main page: the same mask, shown over the image.
  f->imageNotebook->SetSelection(0);
  gui::Pump(20);
  EXPECT_TRUE(f->maskPresent);
  EXPECT_EQ(f->mask.GetPointer(), mask);
  EXPECT_EQ(f->sliceBlend->GetNumberOfInputConnections(0), 2);
  size_t still = 0;
  const auto* voxel = f->mask->GetBufferPointer();
  for (size_t i = 0; i < f->mask->GetBufferedRegion().GetNumberOfPixels(); ++i)
    still += voxel[i] != 0;
  EXPECT_EQ(still, masked);
}

// The mask lies on the main image's grid while the Secondary page shows a
// second scan of other dimensions and spacing: the mask commands there and
// back on the Main page size, read and write the mask on the main grid only,
// and the main mask's voxels that no command reached stay as they were.
TEST_F(SecondImageTool, MaskCommandsBesideASecondScanOfAnotherGridKeepToTheMainGrid)
{
  const itk::Size<3> mainSize = {{40, 32, 26}};
  f->image = TwoBodies({{40, 32, 26}}, {{0.9, 1.0, 1.2}}, {{1.0, 2.0, -0.5}}, nullptr, nullptr);
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  gui::Pump(20);
  // Label 1 on a box of voxels away from the corner the paint strokes reach.
  f->MakeEmptyMask();
  for (itk::ImageRegionIteratorWithIndex<MyFrame::MaskType> it(f->mask, f->mask->GetBufferedRegion());
       !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    it.Set(i[0] >= 20 && i[0] < 30 && i[1] >= 10 && i[1] < 20 && i[2] >= 5 && i[2] < 15 ? 1 : 0);
  }
  f->mask->Modified();
  f->PointMaskConnectorAtMask();
  f->OpenImageMask();
  ASSERT_TRUE(f->maskPresent);
  const std::vector<unsigned char> mainMask(f->mask->GetBufferPointer(),
                                            f->mask->GetBufferPointer() + f->mask->GetBufferedRegion().GetNumberOfPixels());

  std::vector<wxString> messages;
  ASSERT_NO_FATAL_FAILURE(OpenSecondScan(
      f, TwoBodies({{34, 46, 18}}, {{1.3, 0.7, 1.6}}, {{0.0, 1.0, 0.5}}, nullptr, nullptr), "other-grid", messages));
  ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Secondary");
  ASSERT_EQ(f->imageSecond->GetLargestPossibleRegion().GetSize()[1], 46u);

  // Every command below indexes the mask with the main image's geometry: the
  // mask and the paint planes hold the main grid's voxel counts; the slices
  // the views show count in the grid of the page's own volume.
  auto onMainGrid = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(f->mask && f->mask->GetBufferPointer() != nullptr);
    EXPECT_EQ(f->mask->GetLargestPossibleRegion().GetSize(), mainSize);
    EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize(), mainSize);
    const itk::Size<3> viewed = f->shownImage == 1 ? f->imageSecond->GetLargestPossibleRegion().GetSize() : mainSize;
    for (unsigned d = 0; d < 3; ++d)
      EXPECT_EQ(f->dimensions[d], static_cast<double>(viewed[d]));
  };
  // A stroke into the axial paint plane at voxel (i, j) of the shown slice.
  auto paint = [&](int i, int j, unsigned char label) {
    f->painting = true;
    f->MaskToPaintPlaneAll(true);
    ASSERT_TRUE(f->paintPlane[2]);
    int dims[3];
    f->paintPlane[2]->GetDimensions(dims);
    ASSERT_EQ(dims[0], static_cast<int>(mainSize[0]));
    ASSERT_EQ(dims[1], static_cast<int>(mainSize[1]));
    static_cast<unsigned char*>(f->paintPlane[2]->GetScalarPointer())[i + j * dims[0]] = label;
    f->PaintPlaneToMask3(true);
    f->painting = false;
  };
  const long z1 = f->slice[2];
  onMainGrid("the Secondary page is shown");
  EXPECT_TRUE(f->maskPresent);
  paint(2, 3, 4);
  onMainGrid("after a paint on the Secondary page");
  // A threshold of a label whose range takes no voxel: the mask is rebuilt on
  // the main grid and keeps its other labels.
  f->greyLower[5] = 1e9f;
  f->greyUpper[5] = 2e9f;
  f->thresholdSet[5] = 1;
  ApplyGreyRanges(*f);
  f->thresholdSet[5] = 0;
  onMainGrid("after a threshold on the Secondary page");

  f->imageNotebook->SetSelection(0);
  gui::Pump(20);
  onMainGrid("back on the Main page");
  EXPECT_TRUE(f->maskPresent);
  const long z2 = f->slice[2];
  paint(3, 2, 6);
  onMainGrid("after a paint on the Main page");
  EXPECT_TRUE(messages.empty()) << messages[0];

  // The main mask as it was, but for the two painted voxels.
  std::vector<unsigned char> expected = mainMask;
  const size_t nx = mainSize[0], ny = mainSize[1];
  expected[2 + 3 * nx + static_cast<size_t>(z1) * nx * ny] = 4;
  expected[3 + 2 * nx + static_cast<size_t>(z2) * nx * ny] = 6;
  ASSERT_EQ(f->mask->GetBufferedRegion().GetNumberOfPixels(), expected.size());
  size_t differ = 0;
  for (size_t k = 0; k < expected.size(); ++k)
    differ += f->mask->GetBufferPointer()[k] != expected[k];
  EXPECT_EQ(differ, 0u);
}

// A second scan of other dimensions, spacing and origin than the main image:
// the Secondary page's scroll bars, slice keys, slice planes and crosshair
// count in the second scan's grid, every slice of it can be reached and none
// past it, a rebuild of the main image's mask there lays no labels over it,
// and a voxel there is neither read out nor taken as a prompt, its index
// naming no voxel of the main image. Back on the Main page the mask shows
// again over the main grid, and a voxel is read out. The same whether the
// scan is held as floats or in the 16 bits its file stores.
TEST_F(SecondImageTool, TheSecondaryPageCountsInTheSecondScansGridAndBlendsNoMaskOfAnother)
{
  const std::array<unsigned, 3> mainSize{{40, 30, 20}}, secondSize{{64, 50, 10}};
  const std::array<double, 3> secondSpacing{{0.5, 0.6, 2.0}}, secondOrigin{{-3.0, 1.0, 4.0}};
  for (const bool sixteenBit : {false, true}) {
    SCOPED_TRACE(sixteenBit ? "16-bit second scan" : "float second scan");
    f->image = TwoBodies(mainSize, {{0.9, 1.0, 1.2}}, {{1.0, 2.0, -0.5}}, nullptr, nullptr);
    f->connector->SetInput(f->image);
    f->connector->Update();
    f->OpenImage(Rebuild::NewImage);
    gui::Pump(20);
    f->MakeEmptyMask();
    f->mask->FillBuffer(1);
    f->mask->Modified();
    f->PointMaskConnectorAtMask();
    f->OpenImageMask();
    ASSERT_TRUE(f->maskPresent);
    ASSERT_EQ(f->sliceBlend->GetNumberOfInputConnections(0), 2);

    const Volume::Pointer second = TwoBodies(secondSize, secondSpacing, secondOrigin, nullptr, nullptr);
    if (sixteenBit) {
      // Held as its file stores it, the scan reaches the views through the
      // connector as another voxel type.
      auto stored = SecondScan::Unsigned16::New();
      stored->CopyInformation(second);
      stored->SetRegions(second->GetLargestPossibleRegion());
      stored->Allocate();
      const std::size_t count = second->GetLargestPossibleRegion().GetNumberOfPixels();
      for (std::size_t i = 0; i < count; ++i)
        stored->GetBufferPointer()[i] = static_cast<unsigned short>(std::lround(1000.0f * second->GetBufferPointer()[i]));
      f->imageSecond = stored;
    } else {
      f->imageSecond = second;
    }
    f->OpenFileSecond();
    gui::Pump(20);
    ASSERT_EQ(f->imageNotebook->GetPageText(f->imageNotebook->GetSelection()), "Secondary");
    // Scroll bar v moves along axis kNormal[v]; its last position is the grid's last slice.
    const int kNormal[3] = {1, 0, 2};
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(v);
      EXPECT_EQ(f->dimensions[kNormal[v]], static_cast<double>(secondSize[kNormal[v]]));
      EXPECT_EQ(f->sliceScrollBar[v]->GetRange(), static_cast<int>(secondSize[kNormal[v]]));
      f->sliceScrollBar[v]->SetThumbPositionInverse(static_cast<int>(secondSize[kNormal[v]]) - 1);
    }
    f->SetAllSlices();
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(v);
      const int axis = kNormal[v];
      EXPECT_EQ(f->slice[v], static_cast<int>(secondSize[axis]) - 1);
      const double last = secondOrigin[axis] + (secondSize[axis] - 1) * secondSpacing[axis];
      EXPECT_NEAR(f->slicePlane[v]->GetOrigin()[axis], last, 1e-9);
      EXPECT_NEAR(f->crosshairPoint[axis], last, 1e-9);
    }
    // A key past the last slice stays on it (the main grid has ten more).
    f->SliceViewKey(2, WXK_UP);
    EXPECT_EQ(f->sliceScrollBar[2]->GetThumbPositionInverse(), static_cast<int>(secondSize[2]) - 1);
    EXPECT_EQ(f->slice[2], static_cast<int>(secondSize[2]) - 1);

    f->statusBar->SetStatusText("unread", 1);
    f->ShowPixelValues({{1, 1, 1}});
    EXPECT_EQ(f->statusBar->GetStatusText(1), "unread");
    f->outputPane->Clear();
    f->AddPoint({{1, 1, 1}}, true);
    EXPECT_TRUE(f->promptPoints.empty());
    EXPECT_TRUE(f->outputPane->GetValue().Contains("Points and boxes are placed on the main image's grid"))
        << f->outputPane->GetValue();

    // The mask rebuilt as a threshold or a mask open would: kept, not shown here.
    f->PointMaskConnectorAtMask();
    f->OpenImageMask();
    EXPECT_TRUE(f->maskPresent);
    EXPECT_EQ(f->sliceBlend->GetNumberOfInputConnections(0), 1);
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(f->sliceSlab[v]->GetInputConnection(0, 0), f->greyColorMap->GetOutputPort()) << v;

    f->imageNotebook->SetSelection(0);
    gui::Pump(20);
    EXPECT_TRUE(f->maskPresent);
    EXPECT_EQ(f->sliceBlend->GetNumberOfInputConnections(0), 2);
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(f->sliceScrollBar[v]->GetRange(), static_cast<int>(mainSize[kNormal[v]])) << v;
    f->ShowPixelValues({{1, 1, 1}});
    EXPECT_TRUE(f->statusBar->GetStatusText(1).Contains("value = ")) << f->statusBar->GetStatusText(1);
  }
}

}  // namespace

namespace {

// A smooth, asymmetric structure of the world point: two Gaussians of
// different widths, so that a turn as well as a shift shows.
double TwoBlobs(const itk::Point<double, 3>& p)
{
  const auto blob = [&p](double cx, double cy, double cz, double width) {
    const double d2 = (p[0] - cx) * (p[0] - cx) + (p[1] - cy) * (p[1] - cy) + (p[2] - cz) * (p[2] - cz);
    return std::exp(-d2 / width);
  };
  return blob(14, 16, 15, 30) + 0.6 * blob(20, 11, 18, 12);
}

// How a scan's file lies in the world: its direction's rows, its origin,
// and its size once turned onto the identity direction.
struct FileLie {
  std::array<std::array<double, 3>, 3> rows;
  std::array<double, 3> origin;
  Volume::SizeType turnedSize;
};

// The second scan's file in type TPixel on an anisotropic grid that lies as
// `lie` says, each voxel `low + scale * TwoBlobs` of the point that `motion`
// takes there, rounded.
template <typename TPixel>
typename itk::Image<TPixel, 3>::Pointer MovedScanFile(const secondimage::Transform* motion, double low, double scale,
                                                      const FileLie& lie)
{
  using Scan = itk::Image<TPixel, 3>;
  auto scan = Scan::New();
  typename Scan::RegionType region;
  region.SetSize({{28, 38, 24}});
  scan->SetRegions(region);
  scan->Allocate();
  scan->SetDirection(fixtures::Rows(lie.rows));
  const double spacing[3] = {1.2, 0.9, 1.5};
  scan->SetSpacing(spacing);
  scan->SetOrigin(lie.origin.data());
  const auto inverse = secondimage::Transform::New();
  motion->GetInverse(inverse);
  itk::ImageRegionIteratorWithIndex<Scan> it(scan, region);
  for (; !it.IsAtEnd(); ++it) {
    itk::Point<double, 3> p;
    scan->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(static_cast<TPixel>(std::lround(low + scale * TwoBlobs(inverse->TransformPoint(p)))));
  }
  return scan;
}

secondimage::Transform::Pointer CopyOfTransform(const secondimage::Transform* transform)
{
  auto copy = secondimage::Transform::New();
  copy->SetCenter(transform->GetCenter());
  copy->SetParameters(transform->GetParameters());
  return copy;
}

template <typename TPixel>
bool HeldAs(const SecondScan& scan)
{
  return scan.Visit([](const auto* image) {
    return std::is_same_v<std::remove_const_t<std::remove_pointer_t<decltype(image)>>, itk::Image<TPixel, 3>>;
  });
}

struct StoredScanCase {
  const char* name;
  const char* extension;
  double low, scale;
  int vtkType;
  FileLie lie;
};

// Opens the scan of `file` the user's way and checks it is held and shown in
// its stored type; then registers it, and its float copy, from the identity.
template <typename TPixel>
void CheckStoredScan(MyFrame* f, const StoredScanCase& c)
{
  SCOPED_TRACE(c.name);
  auto motion = secondimage::Transform::New();
  itk::Point<double, 3> centre;
  centre[0] = centre[1] = centre[2] = 16.0;
  motion->SetCenter(centre);
  itk::Vector<double, 3> axis;
  axis[0] = 0.2, axis[1] = 0.1, axis[2] = 1.0;
  motion->SetRotation(axis, 6.0 * M_PI / 180.0);
  itk::Vector<double, 3> shift;
  shift[0] = 1.5, shift[1] = -1.0, shift[2] = 0.5;
  motion->SetTranslation(shift);
  const auto file = MovedScanFile<TPixel>(motion, c.low, c.scale, c.lie);
  const std::string path =
      (wxFileName::GetTempDir() + wxString::Format("/vexalo-stored-%lu.", wxGetProcessId()) + c.extension)
          .ToStdString();
  auto writer = itk::ImageFileWriter<itk::Image<TPixel, 3>>::New();
  writer->SetFileName(path);
  writer->SetInput(file);
  ASSERT_NO_THROW(writer->Update());
  std::string error;
  const Volume::Pointer asFloats = ReadImageFile<Volume>(path, error);
  ASSERT_TRUE(asFloats) << error;

  ASSERT_TRUE(f->OpenSecondPath(path));
  wxRemoveFile(path);
  ASSERT_TRUE(f->imageSecond);
  const size_t voxels = file->GetLargestPossibleRegion().GetNumberOfPixels();
  EXPECT_TRUE(HeldAs<TPixel>(f->imageSecond));
  EXPECT_EQ(f->imageSecond.Bytes(), voxels * sizeof(TPixel));
  EXPECT_EQ(f->imageSecond.AsFloats(), nullptr);
  EXPECT_EQ(f->imageSecond->GetLargestPossibleRegion().GetSize(), c.lie.turnedSize);

  // The Secondary page shows the scan's own values, the range they span.
  ASSERT_EQ(f->imageNotebook->GetSelection(), 1);
  ASSERT_EQ(f->connector->Shown(), f->imageSecond.GetPointer());
  vtkImageData* data = f->connector->GetOutput();
  ASSERT_EQ(data->GetScalarType(), c.vtkType);
  double lowest = 1e300, highest = -1e300;
  const TPixel* written = file->GetBufferPointer();
  for (size_t i = 0; i < voxels; ++i) {
    lowest = std::min<double>(lowest, written[i]);
    highest = std::max<double>(highest, written[i]);
  }
  EXPECT_FLOAT_EQ(f->displayRangeSecondary[0], static_cast<float>(lowest));
  EXPECT_FLOAT_EQ(f->displayRangeSecondary[1], static_cast<float>(highest));
  double range[2] = {0, 0};
  data->GetScalarRange(range);
  EXPECT_DOUBLE_EQ(range[0], lowest);
  EXPECT_DOUBLE_EQ(range[1], highest);
  for (const itk::Index<3>& at : {itk::Index<3>{{3, 5, 7}}, itk::Index<3>{{20, 30, 11}}, itk::Index<3>{{0, 37, 23}}}) {
    itk::Point<double, 3> p;
    file->TransformIndexToPhysicalPoint(at, p);
    int shown[3];
    for (int d = 0; d < 3; ++d)
      shown[d] = static_cast<int>(std::lround((p[d] - data->GetOrigin()[d]) / data->GetSpacing()[d]));
    EXPECT_DOUBLE_EQ(data->GetScalarComponentAsDouble(shown[0], shown[1], shown[2], 0), file->GetPixel(at))
        << at;
  }

  // Registered in its stored type, then as the floats of the same file:
  // both read the very same values, so the runs agree to rounding.
  RegisterPanel* page = f->registerPanel;
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  page->registrationTransform = RegisterPanel::TransformType::New();
  Command(ID_REGISTER_SECOND_AGAIN);
  ASSERT_TRUE(messages.empty()) << messages[0];
  ASSERT_TRUE(f->imageResampled);
  const auto stored = CopyOfTransform(page->registrationTransform);
  const Volume::Pointer resampledStored = f->imageResampled;
  EXPECT_TRUE(HeldAs<TPixel>(f->imageSecond));

  f->imageSecond = SecondScanOnIdentity(asFloats);
  page->registrationTransform = RegisterPanel::TransformType::New();
  Command(ID_REGISTER_SECOND_AGAIN);
  ASSERT_TRUE(messages.empty()) << messages[0];
  const auto& a = stored->GetParameters();
  const auto& b = page->registrationTransform->GetParameters();
  for (unsigned k = 0; k < a.size(); ++k)
    EXPECT_NEAR(a[k], b[k], 1e-6) << k;
  const float* x = resampledStored->GetBufferPointer();
  const float* y = f->imageResampled->GetBufferPointer();
  float worst = 0;
  for (size_t i = 0, n = f->image->GetBufferedRegion().GetNumberOfPixels(); i < n; ++i)
    worst = std::max(worst, std::fabs(x[i] - y[i]));
  EXPECT_LT(worst, 1e-3f * static_cast<float>(highest - lowest));

  // And the known motion is found: the corners of the central part land
  // within a third of a voxel of where it takes them.
  for (double cx : {8.0, 24.0})
    for (double cy : {8.0, 24.0})
      for (double cz : {8.0, 24.0}) {
        itk::Point<double, 3> p;
        p[0] = cx, p[1] = cy, p[2] = cz;
        EXPECT_LT(stored->TransformPoint(p).EuclideanDistanceTo(motion->TransformPoint(p)), 0.33) << p;
      }
}

}  // namespace

// An 8- or 16-bit second scan is kept as its file stores it, a quarter or
// half the bytes of its floats; the page shows its values and the
// registration reads them as they are, with the result of the float road.
TEST_F(SecondImageTool, AnEightOrSixteenBitSecondScanIsKeptInItsStoredType)
{
  auto main = Volume::New();
  Volume::RegionType region;
  region.SetSize({{32, 32, 32}});
  main->SetRegions(region);
  main->Allocate();
  itk::ImageRegionIteratorWithIndex<Volume> it(main, region);
  for (; !it.IsAtEnd(); ++it) {
    itk::Point<double, 3> p;
    main->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(static_cast<float>(1000.0 * TwoBlobs(p)));
  }
  f->image = main;
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  gui::Pump(20);
  RegPanel* settings = f->registerPanel->registrationSettings;
  const wxString savedSteps = settings->maxStepLength->GetValue(), savedSamples = settings->sampleCount->GetValue();
  settings->maxStepLength->SetValue("0.5");
  settings->sampleCount->SetValue("20000");
  // Stored RAS, as a scanner's NIfTI is: file x along world -x, y along -y.
  const FileLie ras{{{{{-1, 0, 0}}, {{0, -1, 0}}, {{0, 0, 1}}}}, {{33, 33, -2}}, Volume::SizeType{{28, 38, 24}}};
  // File x along world -y, file y along -z, file z along +x.
  const FileLie turned{{{{{0, 0, 1}}, {{-1, 0, 0}}, {{0, -1, 0}}}}, {{-2, 33, 33}}, Volume::SizeType{{24, 28, 38}}};
  CheckStoredScan<unsigned short>(f, {"unsigned 16-bit, MetaImage, RAS", "mha", 200, 3000, VTK_UNSIGNED_SHORT, ras});
  CheckStoredScan<signed char>(f, {"signed 8-bit, NIfTI, turned", "nii", -110, 200, VTK_SIGNED_CHAR, turned});
  CheckStoredScan<unsigned char>(f, {"unsigned 8-bit, NRRD, RAS", "nrrd", 20, 220, VTK_UNSIGNED_CHAR, ras});
  CheckStoredScan<short>(f, {"signed 16-bit, NIfTI, RAS", "nii", -1000, 2500, VTK_SHORT, ras});
  settings->maxStepLength->SetValue(savedSteps);
  settings->sampleCount->SetValue(savedSamples);
}

namespace {

// Counting() moved by half a voxel along x, so that every resampling of it
// differs from the main image.
Volume::Pointer ShiftedCounting()
{
  auto second = Counting();
  Volume::PointType origin;
  origin[0] = 0.25, origin[1] = 0, origin[2] = 0;
  second->SetOrigin(origin);
  return second;
}

std::vector<float> ValuesOf(const Volume* image)
{
  if (image == nullptr || image->GetBufferPointer() == nullptr)
    return {};
  return {image->GetBufferPointer(), image->GetBufferPointer() + image->GetBufferedRegion().GetNumberOfPixels()};
}

struct StandInMemory {
  explicit StandInMemory(std::uint64_t bytes) { AvailableMemoryStandIn() = [bytes] { return bytes; }; }
  ~StandInMemory() { AvailableMemoryStandIn() = nullptr; }
};

}  // namespace

// Without memory for a resampled image of its own, each road to one (a
// rotation step, the landmarks, a registration) is refused before it starts,
// in words that give the bytes it needs and the bytes there are; the
// transform, the images and the pages stay as they were. A registration with
// a last resampled image on the main grid writes over that one instead.
TEST_F(SecondImageTool, WithoutRoomTheResamplingIsRefusedWithTheFigures)
{
  f->imageSecond = ShiftedCounting();
  f->OpenFileSecond();
  gui::Pump(20);
  RegisterPanel* page = f->registerPanel;
  page->rotationStepText->SetValue("10");
  f->landmarks = {itk::Point<double, 3>()};
  itk::Point<double, 3> moved;
  moved[0] = 0.5, moved[1] = 0.3, moved[2] = 0;
  f->landmarksSecond = {moved};
  std::vector<wxString> messages;
  f->fileQuestions.notify = [&messages](const wxString&, const wxString& message) { messages.push_back(message); };
  const std::vector<wxString> tabs{"Main", "Secondary"};
  const auto identity = RegisterPanel::TransformType::New()->GetParameters();
  for (int command : {ID_ADD_ROT_Z, ID_RESAMPLE_SECOND, ID_REGISTER_SECOND_AGAIN}) {
    SCOPED_TRACE(command);
    messages.clear();
    page->registrationTransform = RegisterPanel::TransformType::New();
    {
      // 6 x 5 x 4 floats: 480 bytes, beside which 64 MiB are kept.
      const StandInMemory shortOfMemory(std::uint64_t(1) << 20);
      Command(command);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("480 bytes"), wxString::npos) << messages[0];
    EXPECT_NE(messages[0].find("64.0 MiB"), wxString::npos) << messages[0];
    EXPECT_NE(messages[0].find("1.0 MiB"), wxString::npos) << messages[0];
    EXPECT_EQ(page->registrationTransform->GetParameters(), identity);
    EXPECT_FALSE(f->imageResampled);
    EXPECT_TRUE(f->landmarksResampled.empty());
    EXPECT_EQ(gui::TabTitles(f->imageNotebook), tabs);
    EXPECT_EQ(f->imageNotebook->GetSelection(), 1);
    EXPECT_EQ(f->connector->Shown(), f->imageSecond.GetPointer());
  }

  // With room, a resampled image; short of memory again, a rotation step
  // (which would make its image beside that one) is refused and keeps it.
  messages.clear();
  page->registrationTransform = RegisterPanel::TransformType::New();
  Command(ID_ADD_ROT_Z);
  ASSERT_TRUE(messages.empty()) << messages[0];
  ASSERT_TRUE(f->imageResampled);
  const Volume::Pointer resampled = f->imageResampled;
  const std::vector<float> values = ValuesOf(resampled);
  const auto turned = page->registrationTransform->GetParameters();
  {
    const StandInMemory shortOfMemory(std::uint64_t(1) << 20);
    Command(ID_ADD_ROT_Z);
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("480 bytes"), wxString::npos) << messages[0];
  EXPECT_EQ(page->registrationTransform->GetParameters(), turned);
  EXPECT_EQ(f->imageResampled, resampled);
  EXPECT_EQ(ValuesOf(f->imageResampled), values);
  EXPECT_EQ(gui::TabTitles(f->imageNotebook), (std::vector<wxString>{"Main", "Secondary", "Resampled"}));
  page->rotationStepText->SetValue("1");
}

// Cancel on the progress window of a compare pass (the resampling of a
// rotation step or of the landmarks, a checkerboard, a difference, a merge,
// the copy into the main image) leaves the images, the transform, the choice
// of compare image and the pages as they were.
TEST_F(SecondImageTool, ACancelledComparePassLeavesTheImagesAndThePagesAsTheyWere)
{
  f->imageSecond = ShiftedCounting();
  f->OpenFileSecond();
  gui::Pump(20);
  RegisterPanel* page = f->registerPanel;
  page->resampledRadio->SetValue(true);
  page->registrationTransform = RegisterPanel::TransformType::New();
  ASSERT_TRUE(f->ResampleSecond());
  gui::Pump(20);
  ASSERT_TRUE(f->imageResampled);
  page->rotationStepText->SetValue("10");
  f->landmarks = {itk::Point<double, 3>()};
  itk::Point<double, 3> moved;
  moved[0] = 0.5, moved[1] = 0.3, moved[2] = 0;
  f->landmarksSecond = {moved};

  const Volume::Pointer main = f->image, resampled = f->imageResampled;
  const std::vector<float> mainValues = ValuesOf(main), resampledValues = ValuesOf(resampled);
  const auto parameters = page->registrationTransform->GetParameters();
  const std::vector<wxString> tabs = gui::TabTitles(f->imageNotebook);
  ASSERT_EQ(tabs, (std::vector<wxString>{"Main", "Secondary", "Resampled"}));
  const int selection = f->imageNotebook->GetSelection();
  ASSERT_EQ(f->connector->GetInput(), resampled.GetPointer());

  const struct {
    const char* name;
    std::function<void()> run;
  } passes[] = {
      {"rotation step", [] { Command(ID_ADD_ROT_X); }},
      {"landmark resampling", [] { Command(ID_RESAMPLE_SECOND); }},
      {"checkerboard", [page] { page->checkerBoardRadio->SetValue(true), Radio(ID_SET_CHECKERBOARD); }},
      {"difference", [page] { page->differenceRadio->SetValue(true), Radio(ID_SET_DIFFERENCE); }},
      {"merge", [page] { page->mergedRadio->SetValue(true), Radio(ID_SET_MERGED); }},
      {"set as main", [] { Command(ID_SET_MAIN); }},
  };
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.name);
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    pass.run();
    CancelProgress::pressed = nullptr;
    gui::Pump(10);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(f->image, main);
    EXPECT_EQ(ValuesOf(f->image), mainValues);
    EXPECT_EQ(f->imageResampled, resampled);
    EXPECT_EQ(ValuesOf(f->imageResampled), resampledValues);
    EXPECT_FALSE(f->imageCheckerBoard || f->imageDifference || f->imageMerged);
    EXPECT_FALSE(f->checkerBoardReady || f->differenceReady || f->mergedReady);
    EXPECT_EQ(page->registrationTransform->GetParameters(), parameters);
    EXPECT_TRUE(f->landmarksResampled.empty());
    EXPECT_EQ(gui::TabTitles(f->imageNotebook), tabs);
    EXPECT_EQ(f->imageNotebook->GetSelection(), selection);
    EXPECT_EQ(f->connector->GetInput(), resampled.GetPointer());
    EXPECT_TRUE(page->resampledRadio->GetValue());
  }

  // Not cancelled, the same choice is made and shown.
  page->differenceRadio->SetValue(true);
  Radio(ID_SET_DIFFERENCE);
  ASSERT_TRUE(f->imageDifference);
  EXPECT_EQ(f->connector->GetInput(), f->imageDifference.GetPointer());
  const std::vector<float> difference = ValuesOf(f->imageDifference);
  for (size_t i = 0; i < difference.size(); ++i)
    ASSERT_FLOAT_EQ(difference[i], mainValues[i] - resampledValues[i]) << "voxel " << i;
  page->resampledRadio->SetValue(true);
  page->rotationStepText->SetValue("1");
}
