// The Measure page's commands on the shared main window: the 3D report and
// the single measures that fill the page's result boxes.

#include "GuiHarness.h"

#include "Identifiers.h"
#include "ImageConnector.h"
#include "MeasurePanel.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>
#include <wx/textctrl.h>

namespace {

using Volume = MyFrame::ImageType;

void Command(int id)
{
  wxCommandEvent event(wxEVT_BUTTON, id);
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
}

// A 10 x 10 x 10 image whose first 250 voxels hold 5 (the rest -1), shown in
// the views, and a mask with a 2 x 2 x 2 block of label 1 and 3 voxels of label 3.
class MeasureCommands : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->measurePanel;
    // Voxels 0 to 249 in buffer order are the rows y < 5 of slice 2 and all of slices 0 and 1.
    auto image = gui::GreyVolume(10, 10, 10, [](unsigned x, unsigned y, unsigned z) {
      return x + 10 * y + 100 * z < 250 ? 5.0f : -1.0f;
    });
    gui::ShowGreyVolume(image, 0);
    f->imageShown = true;
    auto mask = MyFrame::MaskType::New();
    mask->SetRegions(image->GetLargestPossibleRegion());
    mask->Allocate(true);
    for (long z = 4; z < 6; ++z)
      for (long y = 4; y < 6; ++y)
        for (long x = 4; x < 6; ++x)
          mask->SetPixel({{x, y, z}}, 1);
    for (long x = 0; x < 3; ++x)
      mask->SetPixel({{x, 9, 9}}, 3);
    f->mask = mask;
    f->maskPresent = true;
    gui::Pump(20);
  }
  void TearDown() override
  {
    page->labelCombo->SetSelection(0);
    for (wxCheckBox* box : {page->shapeCheck, page->connectivityCheck, page->thicknessCheck, page->spacingCheck,
                            page->bvfThresholdCheck, page->bvfCalibratedCheck, page->bvfMaskCheck,
                            page->maskOnlyCheck})
      box->SetValue(false);
    page->volumesCheck->SetValue(true);
    page->resultView3D->SetPage("");
    page->thicknessMean = page->thicknessSD = page->spacingMean = page->spacingSD = page->trabecularNumber = -1.0;
    f->ClearUndo();
    f->Minimalclear();
    gui::ClearImageSet();
    gui::Pump(20);
  }
  wxString Report() const { return page->resultView3D->ToText(); }
  MyFrame* f = nullptr;
  MeasurePanel* page = nullptr;
};

TEST_F(MeasureCommands, ReportMeasuresTheLabelShown)
{
  Command(ID_MEASURE_3D);
  wxString text = Report();
  EXPECT_TRUE(text.Contains("Label: 1")) << text;
  EXPECT_TRUE(text.Contains("Volume: 8.000e+00 mm")) << text;
  EXPECT_TRUE(text.Contains("Total volume: 1.000e+03 mm")) << text;
  EXPECT_TRUE(text.Contains("Volume fraction: 8.000e-03")) << text;

  page->labelCombo->SetSelection(3);
  page->unitText->SetValue("um");
  Command(ID_MEASURE_3D);
  text = Report();
  page->unitText->SetValue("mm");
  EXPECT_TRUE(text.Contains("Label: 3")) << text;
  EXPECT_TRUE(text.Contains("Volume: 3.000e+00 um")) << text;
  EXPECT_FALSE(text.Contains("8.000e+00")) << "only the second run is shown";
}

TEST_F(MeasureCommands, ReportBlocksFollowTheirConditions)
{
  // Thickness and spacing add no line and leave the grey image alone.
  page->volumesCheck->SetValue(false);
  page->thicknessCheck->SetValue(true);
  page->spacingCheck->SetValue(true);
  page->shapeCheck->SetValue(true);  // no mesh: no shape line
  Command(ID_MEASURE_3D);
  EXPECT_EQ(Report().Trim(), "Label: 1");
  EXPECT_NEAR(page->thicknessMean, 2.0, 1e-5);
  EXPECT_GT(page->spacingMean, 0.0);
  EXPECT_EQ(f->image->GetBufferPointer()[0], 5.0f);

  // Without a mask only the head is left.
  page->volumesCheck->SetValue(true);
  f->maskPresent = false;
  Command(ID_MEASURE_3D);
  f->maskPresent = true;
  EXPECT_EQ(Report().Trim(), "Label: 1");
}

TEST_F(MeasureCommands, ReportAppendsFractalAndStarVolumeLines)
{
  page->volumesCheck->SetValue(false);
  page->fractalDimensionCheck->SetValue(true);
  page->starVolumeCheck->SetValue(true);
  page->anisotropyCheck->SetValue(true);
  page->daResultText->SetValue("");
  Command(ID_MEASURE_3D);
  const wxString text = Report();
  page->fractalDimensionCheck->SetValue(false);
  page->starVolumeCheck->SetValue(false);
  page->anisotropyCheck->SetValue(false);
  EXPECT_TRUE(text.Contains("Fractal dimension: ")) << text;
  EXPECT_TRUE(text.Contains("Label V*: ")) << text;
  EXPECT_TRUE(text.Contains("Other V*: ")) << text;
  EXPECT_FALSE(text.Contains("DA")) << "anisotropy adds no line";
  EXPECT_FALSE(page->daResultText->GetValue().empty());
}

TEST_F(MeasureCommands, BoneVolumeFractionBox)
{
  page->bvfThresholdText->SetValue("0");
  page->bvfResultText->SetValue("");
  Command(ID_COMPUTE_BVF);
  EXPECT_EQ(page->bvfResultText->GetValue(), "");  // no switch: refused, nothing written

  page->bvfThresholdCheck->SetValue(true);
  page->bvfMaskCheck->SetValue(true);
  Command(ID_COMPUTE_BVF);
  EXPECT_EQ(page->bvfResultText->GetValue(), "0.250000");

  page->bvfThresholdCheck->SetValue(false);
  Command(ID_COMPUTE_BVF);
  EXPECT_EQ(page->bvfResultText->GetValue(), "0.011000");
}

TEST_F(MeasureCommands, DensityAndMaskedMeanBoxes)
{
  page->calibrationSlopeText->SetValue("2");
  page->calibrationInterceptText->SetValue("1");
  page->maskOnlyCheck->SetValue(true);
  Command(ID_COMPUTE_DENSITIES);
  // The label-1 block lies beyond the first 250 voxels: grey -1, calibrated -1.
  EXPECT_EQ(page->vbmdResultText->GetValue(), "-1.000000");
  EXPECT_EQ(page->sdResultText->GetValue(), "0.000000");
  page->calibrationSlopeText->SetValue("1");
  page->calibrationInterceptText->SetValue("0");

  page->maskedMeanLabelText->SetValue("0");
  Command(ID_COMPUTE_MASKED_VALUES);
  // 989 background voxels, 250 of them holding 5.
  EXPECT_EQ(page->maskedMeanResultText->GetValue(), wxString::Format("%f", (250 * 5.0f - 739.0f) / 989.0f));
  page->maskedMeanLabelText->SetValue("1");
}

TEST_F(MeasureCommands, ThicknessMapReplacesTheImageUndoably)
{
  page->labelCombo->SetSelection(1);
  const int undo = f->UndoCount();
  Command(ID_COMPUTE_THICKNESS);
  EXPECT_EQ(f->UndoCount(), undo + 1);
  EXPECT_EQ(page->thicknessMeanText->GetValue(), "2.000000");
  EXPECT_EQ(page->trabecularNumberText->GetValue(), "n/a");  // spacing not measured yet
  EXPECT_EQ(f->image->GetPixel({{4, 4, 4}}), 2.0f);
  EXPECT_EQ(f->image->GetPixel({{0, 0, 0}}), 0.0f);
}

}  // namespace
