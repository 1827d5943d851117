// The calibration phantom commands on the real main window: detection, the
// rods drawn into the mask, the five-rod calibration, and the micro-CT
// calibration with the volume conversion through the Measure page's fields.
// No control sends these commands, so the test gives the Process page the
// fields they read, as a page that offers them would.
#include "GuiHarness.h"

#include "MeasurePanel.h"
#include "MyClasses.h"
#include "PhantomFixtures.h"
#include "QCTPanel.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

using Volume = MyFrame::ImageType;
using Mask = MyFrame::MaskType;

class Phantom : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    ASSERT_NE(f, nullptr);
    page = f->processPanel;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(f->measurePanel, nullptr);
    wxWindow* area = page->controlArea;
    page->phantomSigmaText = new wxTextCtrl(area, wxID_ANY, "0");
    page->phantomMinRadiusText = new wxTextCtrl(area, wxID_ANY, "4");
    page->phantomMaxRadiusText = new wxTextCtrl(area, wxID_ANY, "12");
    page->rodDiameterText = new wxTextCtrl(area, wxID_ANY, "5");
    const wxString types[] = {"Mindways", "Micro CT"};
    page->phantomTypeCombo =
        new MyComboBox(area, wxID_ANY, types[0], wxDefaultPosition, wxDefaultSize, 2, types, wxCB_READONLY);
    slopeSaved = f->measurePanel->calibrationSlopeText->GetValue();
    interceptSaved = f->measurePanel->calibrationInterceptText->GetValue();
    for (wxTextCtrl* t : GridFields())
      gridSaved.push_back(t->GetValue());
    f->ClearUndo();
  }

  // The page's fields that showing a volume fills with its grid, put back
  // after the test so that later tests find the page as it was.
  std::vector<wxTextCtrl*> GridFields() const
  {
    return {page->voxelSizeXText,       page->voxelSizeYText,       page->voxelSizeZText,
            page->resampleSpacingXText, page->resampleSpacingYText, page->resampleSpacingZText,
            page->originXText,          page->originYText,          page->originZText};
  }

  void TearDown() override
  {
    if (f == nullptr || page == nullptr)
      return;
    for (wxWindow* w : std::initializer_list<wxWindow*>{page->phantomSigmaText, page->phantomMinRadiusText,
                                                        page->phantomMaxRadiusText, page->rodDiameterText,
                                                        page->phantomTypeCombo})
      w->Destroy();
    page->phantomSigmaText = page->phantomMinRadiusText = page->phantomMaxRadiusText = page->rodDiameterText =
        nullptr;
    page->phantomTypeCombo = nullptr;
    f->measurePanel->calibrationSlopeText->ChangeValue(slopeSaved);
    f->measurePanel->calibrationInterceptText->ChangeValue(interceptSaved);
    const auto grid = GridFields();
    for (std::size_t i = 0; i < grid.size() && i < gridSaved.size(); ++i)
      grid[i]->ChangeValue(gridSaved[i]);
    f->phantomStart = f->phantomEnd = {};
    f->ClearUndo();
    gui::ClearImageSet();
    gui::Pump(30);
  }

  void Undo()
  {
    wxCommandEvent event;
    f->OnUndo(event);
    gui::Pump(20);
  }

  MyFrame* f = nullptr;
  QCTPanel* page = nullptr;
  wxString slopeSaved, interceptSaved;
  std::vector<wxString> gridSaved;
  wxCommandEvent command;
};

TEST_F(Phantom, DetectedRodsAreDrawnIntoTheShownMaskAndCalibrateTheVolume)
{
  gui::ShowGreyVolume(fixtures::PhantomSlab());
  f->OnDetectPhantom(command);
  const fixtures::Slab slab;
  for (int k = 1; k <= 5; ++k) {
    EXPECT_LE(std::abs(f->phantomStart[k][0] - fixtures::RodX(slab, k)), 1) << k;
    EXPECT_EQ(f->phantomStart[k][2], 2) << k;
    EXPECT_EQ(f->phantomEnd[k][2], 9) << k;
  }

  // No mask yet: the rods go into a new one, which the overlay shows.
  f->OnShowPhantom(command);
  ASSERT_TRUE(f->mask);
  EXPECT_TRUE(f->maskPresent);
  ASSERT_TRUE(f->connectorMask);
  EXPECT_EQ(f->connectorMask->GetOutput()->GetScalarPointer(), f->mask->GetBufferPointer());
  const auto& s = f->phantomStart[3];
  EXPECT_EQ(f->mask->GetPixel({{s[0], s[1], 5}}), 3);
  EXPECT_EQ(f->mask->GetPixel({{s[0], s[1], 1}}), 0);  // below the rod's first landmark
  EXPECT_EQ(f->mask->GetPixel({{s[0], s[1] + 3, 5}}), 0);  // outside a diameter of 5
  EXPECT_EQ(f->UndoCount(), 1);

  const float tissue = f->image->GetPixel({{5, 5, 5}});
  const float correlation = f->Calibrate(f->image);
  EXPECT_NEAR(correlation, 1.0f, 1e-3);
  EXPECT_NEAR(f->image->GetPixel({{5, 5, 5}}), (tissue - 24.0f) / 1.5f, 0.05f);
  EXPECT_NEAR(f->image->GetPixel({{s[0], s[1], 5}}), (fixtures::RodValue(3) - 24.0f) / 1.5f, 0.05f);
  EXPECT_EQ(f->UndoCount(), 2);
  Undo();
  EXPECT_FLOAT_EQ(f->image->GetPixel({{5, 5, 5}}), tissue);

  // A failed search leaves no landmarks, and the calibration is then refused.
  page->phantomMaxRadiusText->ChangeValue("abc");
  f->OnDetectPhantom(command);
  EXPECT_EQ(f->phantomStart[3], (std::array<int, 3>{{0, 0, 0}}));
  EXPECT_TRUE(std::isnan(f->Calibrate(f->image)));
  EXPECT_FLOAT_EQ(f->image->GetPixel({{5, 5, 5}}), tissue);
}

TEST_F(Phantom, MicroCtCalibrationWritesTheFieldsThatTheConversionApplies)
{
  // Seven rods labelled 1 to 7 with the mean values 0, 100, ..., 600 (in
  // scrambled label order): density = value + 200.
  const float means[7] = {300, 0, 600, 100, 500, 200, 400};
  auto grey = gui::GreyVolume(16, 6, 4, [&](unsigned x, unsigned y, unsigned) {
    return y >= 1 && y <= 4 && x % 2 == 1 && x < 14 ? means[x / 2] : -50.0f;
  });
  gui::ShowGreyVolume(grey);
  auto mask = Mask::New();
  mask->SetRegions(grey->GetLargestPossibleRegion());
  mask->Allocate(true);
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned y = 1; y <= 4; ++y)
      for (unsigned x = 1; x < 14; x += 2)
        mask->SetPixel({{x, y, z}}, static_cast<unsigned char>(x / 2 + 1));
  f->mask = mask;
  f->maskPresent = true;
  f->PointMaskConnectorAtMask();
  f->OpenImageMask();

  MeasurePanel* measure = f->measurePanel;
  f->OnCalibrate(command);
  EXPECT_EQ(measure->calibrationSlopeText->GetValue(), "1.000000");
  EXPECT_EQ(measure->calibrationInterceptText->GetValue(), "200.000000");
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 0, 0}}), -50.0f);  // the fit changes no value
  EXPECT_EQ(f->UndoCount(), 0);

  // The conversion applies the fields as they read, edited or not.
  measure->calibrationSlopeText->ChangeValue("2");
  f->OnConvertVolume(command);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 0, 0}}), 100.0f);
  EXPECT_FLOAT_EQ(f->image->GetPixel({{5, 2, 1}}), 2 * 600.0f + 200);
  Undo();
  EXPECT_FLOAT_EQ(f->image->GetPixel({{0, 0, 0}}), -50.0f);

  // Without rod 7 the fit is refused and the fields stay.
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned y = 1; y <= 4; ++y)
      f->mask->SetPixel({{13, y, z}}, 0);
  f->OnCalibrate(command);
  EXPECT_EQ(measure->calibrationSlopeText->GetValue(), "2");
  EXPECT_NE(f->outputPane->GetValue().Right(200).Find("rod label 7"), wxNOT_FOUND);
}

TEST_F(Phantom, TypedCtValueConvertsToDensity)
{
  MeasurePanel* measure = f->measurePanel;
  struct Case {
    const char *slope, *intercept, *hu, *shown;
  };
  const Case cases[] = {{"0.5", "10", "100", "60.000000"}, {"", "", "", "0.000000"}, {"2x", "-1", "abc", "-1.000000"}};
  for (const Case& c : cases) {
    measure->calibrationSlopeText->ChangeValue(c.slope);
    measure->calibrationInterceptText->ChangeValue(c.intercept);
    measure->calibrationHUText->ChangeValue(c.hu);
    f->outputPane->Clear();
    measure->ConvertHUToBMD(command);
    gui::Pump(10);
    EXPECT_EQ(measure->calibrationBMDText->GetValue(), c.shown) << c.slope << " " << c.intercept << " " << c.hu;
    EXPECT_TRUE(f->outputPane->GetValue().Contains("ConvertHUToBMD")) << f->outputPane->GetValue();
  }
  measure->calibrationHUText->ChangeValue("");
  measure->calibrationBMDText->ChangeValue("");
}

TEST_F(Phantom, PhantomPointButtonTogglesBetweenSelectAndCancel)
{
  page->phantomPointButton = new wxButton(page->controlArea, wxID_ANY, "Select");
  const char* expected[] = {"Cancel", "Select", "Cancel"};
  for (const char* label : expected) {
    page->OnSelectPhantomPoint(command);
    EXPECT_EQ(page->phantomPointButton->GetLabel(), label);
  }
  page->phantomPointButton->SetLabel("Pick");
  page->OnSelectPhantomPoint(command);
  EXPECT_EQ(page->phantomPointButton->GetLabel(), "Pick");
  page->phantomPointButton->Destroy();
  page->phantomPointButton = nullptr;
  page->OnSelectPhantomPoint(command);  // no button: nothing to toggle
}

TEST_F(Phantom, SliceGreyLevelsMatchTheReferenceHistogram)
{
  // Slice 0 holds the levels 0 to 3 once per row, slice 1 only 0 and 1, half and half.
  auto volume = gui::GreyVolume(4, 2, 2, [](unsigned x, unsigned, unsigned z) {
    return z == 0 ? static_cast<float>(x) : (x < 2 ? 0.0f : 1.0f);
  });
  page->referenceHistogram.clear();
  page->NormalizeGreyscaleSlice(volume, 1, 4);  // no reference yet: nothing changes
  EXPECT_FLOAT_EQ(volume->GetPixel({{3, 0, 1}}), 1.0f);

  page->referenceHistogram = {0.25, 0.5, 0.75, 1.0};  // the cumulative histogram of slice 0
  page->NormalizeGreyscaleSlice(volume, 1, 4);
  EXPECT_FLOAT_EQ(volume->GetPixel({{0, 0, 1}}), 1.0f);  // level 0 sits at 0.5, as level 1 of the reference
  EXPECT_FLOAT_EQ(volume->GetPixel({{3, 1, 1}}), 3.0f);  // level 1 at 1.0, as level 3
  EXPECT_FLOAT_EQ(volume->GetPixel({{2, 1, 0}}), 2.0f);  // other slices stay
  ASSERT_EQ(page->sliceHistogram.size(), 4u);
  EXPECT_DOUBLE_EQ(page->sliceHistogram[0], 0.5);

  page->NormalizeGreyscaleSlice(volume, 2, 4);  // beyond the last slice
  page->NormalizeGreyscaleSlice(volume, 0, 5);  // the reference has another level count
  EXPECT_FLOAT_EQ(volume->GetPixel({{2, 1, 0}}), 2.0f);
  page->referenceHistogram.clear();
}

}  // namespace
