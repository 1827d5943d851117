// The Measure page as start-up leaves it and its label swatch.
#include "GuiHarness.h"
#include "PageChecks.h"

#include "Identifiers.h"
#include "MeasurePanel.h"
#include "MyClasses.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/html/htmlwin.h>

namespace {

// Each call returns the one panel held by the shared main window, so a selection made in one test
// is still there in the next.
MeasurePanel* Page()
{
  return gui::Frame()->measurePanel;
}

// Reduces a bitmap to its middle pixel so that two swatches can be compared by colour. Integer
// division picks the pixel: 16 x 16 gives (8, 8), 1 x 1 gives (0, 0). The bitmap must be valid,
// and differences away from the centre go unnoticed.
wxColour CentreColour(const wxBitmap& bitmap)
{
  const wxImage image = bitmap.ConvertToImage();
  const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Stands in for a user's pick. SetSelection sends no event of its own, so the combo event is built
// and sent by hand. ProcessEvent runs the handlers before it returns, so the caller can check the
// result at once.
void Choose(MeasurePanel* page, int position)
{
  // Set before the event goes out, so a handler finds the same position whether it asks the
  // control or the event.
  page->labelCombo->SetSelection(position);
  wxCommandEvent event(wxEVT_COMBOBOX, ID_MEASURE_LABEL);
  event.SetEventObject(page->labelCombo);
  event.SetInt(position);
  page->labelCombo->GetEventHandler()->ProcessEvent(event);
}

// Expects the shared panel untouched or put back: a test that ran earlier and left another label
// chosen would break the checks of "All" and the red swatch.
TEST(MeasurePage, ControlsAndStartValues)
{
  MeasurePanel* page = Page();
  // ASSERT ends the test here, where EXPECT would carry on and dereference a null pointer below.
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->IsShown());

  ASSERT_NE(page->labelCombo, nullptr);
  EXPECT_EQ(page->labelCombo->GetId(), ID_MEASURE_LABEL);
  EXPECT_EQ(page->labelCombo->GetValue(), "All");
  EXPECT_EQ(page->labelCombo->GetSelection(), 0);
  EXPECT_EQ(page->labelCombo->GetToolTipText(), "Set lable color");
  EXPECT_EQ(pagecheck::Items(page->labelCombo),
            (std::vector<std::string>{"All", "1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(page->unitText->GetValue(), "mm");
  // "All" shares red with label 1, so position 0 and position 1 give the same swatch.
  EXPECT_EQ(CentreColour(page->labelSwatch->GetBitmapLabel()), CentreColour(page->colourBitmaps[kSwatchRed]));
  // Each entry carries the colour of its label.
  for (int position = 0; position < 9; ++position)
    EXPECT_EQ(CentreColour(page->labelCombo->GetItemBitmap(position)),
              CentreColour(page->colourBitmaps[static_cast<size_t>(SwatchForLabelChoice(position))]))
        << position;

  const pagecheck::Control checks[] = {
      {page->volumesCheck, "volumes", "Measure volumes", "1", true},
      {page->shapeCheck, "shape parameters", "Measure shape parameters", "0", true},
      {page->connectivityCheck, "connectivity", "Measure connectivity", "0", true},
      {page->anisotropyCheck, "anisotropy", "Measure anisotropy", "0", true},
      {page->fractalDimensionCheck, "fractal dimension", "Measure fractal dimension", "0", true},
      {page->starVolumeCheck, "star volume", "Measure star volume", "0", true},
      {page->thicknessCheck, "thickness", "Measure thickness", "0", true},
      {page->spacingCheck, "spacing", "Measure anisotropy", "0", true},
      {page->areasCheck2D, "areas", "Measure areas", "1", true},
      {page->perimeterCheck2D, "perimeter", "Measure perimeter", "0", true},
      {page->anisotropyCheck2D, "anisotropy", "Measure anisotropy", "0", true},
      {page->fractalDimensionCheck2D, "fractal dimension", "Measure fractal dimension", "0", true},
      {page->starAreaCheck2D, "star area", "Measure star area", "0", true},
      {page->thicknessCheck2D, "thickness", "Measure thickness", "0", true},
      {page->spacingCheck2D, "spacing", "Measure anisotropy", "0", true},
  };
  for (const pagecheck::Control& c : checks) {
    // Names the row in any failure reported from inside Expect. Labels such as "thickness" occur
    // in both the 3D and the 2D rows, so the tooltip or control may be needed to tell them apart.
    SCOPED_TRACE(c.label);
    pagecheck::Expect(c);
  }

  // 3D group: three "Show" and "Measure" on 6431; 2D group: four "Show" on 6431 too.
  std::vector<std::string> showTips;
  int measure3D = 0, measure2D = 0;
  for (wxWindow* w : pagecheck::AllById(page, ID_MEASURE_3D)) {
    // The id is shared by several buttons, so the label decides which kind this is.
    if (w->GetLabel() == "Show") {
      EXPECT_FALSE(w->IsEnabled());
      showTips.push_back(w->GetToolTipText().ToStdString());
    } else {
      ++measure3D;
      EXPECT_TRUE(w->IsEnabled());
    }
  }
  // Comparing the whole list fixes number and order together: three tips of the 3D group, then
  // four of the 2D group.
  EXPECT_EQ(showTips, (std::vector<std::string>{"Show thickness map", "Show thickness map", "Show spacing map",
                                                "Show perimeter", "Show thickness map", "Show thickness map",
                                                "Show spacing map"}));
  for (wxWindow* w : pagecheck::AllById(page, ID_MEASURE_2D)) {
    ++measure2D;
    EXPECT_NE(w->GetLabel(), "Show");
  }
  // The 3D "Save as" has a command of its own: it writes the report it runs.
  EXPECT_EQ(measure3D, 1);
  EXPECT_EQ(measure2D, 2);
  const struct {
    int id;
    const char* label;
    const char* tooltip;
  } commands[] = {{ID_MEASURE_3D, "Measure", "Calculate"},
                  {ID_MEASURE_SAVE_3D, "Save as", "Save measured values as csv file"},
                  {ID_MEASURE_2D, "Measure", "Calculate"},
                  {ID_MEASURE_2D, "Save as", "Save measured values as csv file"}};
  // Looked up by id and label, because ID_MEASURE_2D belongs to both "Measure" and "Save as".
  for (const auto& c : commands) {
    wxWindow* button = pagecheck::Button(page, c.id, c.label);
    ASSERT_NE(button, nullptr) << c.label;
    EXPECT_EQ(button->GetToolTipText(), c.tooltip);
  }

  ASSERT_NE(page->resultView3D, nullptr);
  ASSERT_NE(page->resultView2D, nullptr);
  EXPECT_EQ(page->resultView3D->GetName(), "htmlWindow");

  // Command fields exist for the single-measure commands, kept out of sight.
  for (wxWindow* field : std::initializer_list<wxWindow*>{
           page->maskOnlyCheck, page->bvfMaskCheck, page->bvfThresholdCheck, page->bvfCalibratedCheck,
           page->maskedMeanResultText, page->bvfThresholdText, page->bvfResultText, page->maskedMeanLabelText,
           page->daResultText, page->vbmdResultText, page->sdResultText, page->calibrationInterceptText,
           page->calibrationSlopeText}) {
    ASSERT_NE(field, nullptr);
    // IsShown reports the field's own flag, not its parents', so the hidden page does not make
    // this pass by itself.
    EXPECT_FALSE(field->IsShown());
  }
  for (double result : {page->thicknessMean, page->thicknessSD, page->spacingMean, page->spacingSD,
                        page->trabecularNumber})
    EXPECT_EQ(result, -1.0);
  EXPECT_EQ(page->logTarget, gui::Frame()->outputPane);
  EXPECT_EQ(page->statusBar, gui::Frame()->statusBar);
  for (const wxBitmap& swatch : page->colourBitmaps)
    EXPECT_TRUE(swatch.IsOk());
}

TEST(MeasurePage, SwatchFollowsTheChosenLabel)
{
  MeasurePanel* page = Page();
  auto swatchColour = [&] { return CentreColour(page->labelSwatch->GetBitmapLabel()); };
  auto colour = [&](MeasureSwatch s) { return CentreColour(page->colourBitmaps[s]); };
  // Position 0 comes last, right after pink, so the return to red has to be a real change of
  // swatch.
  const std::pair<int, MeasureSwatch> cases[] = {
      {1, kSwatchRed},  {2, kSwatchGreen}, {3, kSwatchOrange}, {4, kSwatchBlue}, {5, kSwatchYellow},
      {6, kSwatchPurple}, {7, kSwatchTeal}, {8, kSwatchPink},  {0, kSwatchRed},
  };
  for (const auto& [position, expected] : cases) {
    Choose(page, position);
    EXPECT_EQ(swatchColour(), colour(expected)) << position;
  }
  // The last case leaves the shared page at "All", its start value.
  EXPECT_EQ(page->labelCombo->GetValue(), "All");
}

}  // namespace
