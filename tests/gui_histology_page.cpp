// The histology page as start-up leaves it, its section table's own upkeep and
// the spacing presets. The page stays hidden; what a test changes it restores.
#include "GuiHarness.h"
#include "PageChecks.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageFocus.h"
#include "SectionTable.h"
#include "TilingPanel.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

namespace {

HistologyPanel* Page()
{
  return gui::Frame()->histologyPanel;
}

// Empties every cell and restores the widths a fresh table has.
void ResetTable(MyGrid* grid)
{
  // Brings the table back to ten rows from either side: with 1002 rows it deletes 992 from row 10
  // on, and with fewer than ten it appends the difference.
  if (grid->GetNumberRows() > 10)
    grid->DeleteRows(10, grid->GetNumberRows() - 10);
  if (grid->GetNumberRows() < 10)
    grid->AppendRows(10 - grid->GetNumberRows());
  // ClearGrid empties the cells but leaves the column widths alone, so those are set separately
  // below. Width 0 hides column 0.
  grid->ClearGrid();
  for (int col = 0; col < 9; ++col)
    grid->SetColSize(col, col == 0 ? 0 : col == 1 ? 100 : 80);
}

// Setting a cell value from code sends no change event in wxGrid, so a test that wants the page to
// react to an edit has to send it itself, after writing the cell.
void SendCellChanged(MyGrid* grid, int row, int col)
{
  wxGridEvent event(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, row, col);
  grid->GetEventHandler()->ProcessEvent(event);
}

TEST(HistologyPage, ControlsAndStartValues)
{
  HistologyPanel* page = Page();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->IsShown());
  using pagecheck::Button;
  // Controls the page keeps as members are listed directly, while buttons are looked up by id and
  // label.
  const pagecheck::Control controls[] = {
      {page->inputPixelSizeXText, nullptr, "", "2.24", false},
      {page->inputPixelSizeYText, nullptr, "", "2.24", false},
      {page->outputPixelSizeXText, nullptr, "Resampled output pixel size X-axis", "8", true},
      {page->outputPixelSizeYText, nullptr, "Resampled output pixel size Y-axis", "8", true},
      {page->outputSliceSpacingText, nullptr, "Resampled output thickness/spacing", "8", true},
      {page->spacingPresetCombo, nullptr, "Select default input spacing", "4X", false},
      {page->imageTypeCombo, nullptr, "Using bright or dark field microscopy images", "Bright field", true},
      {page->usePatternCheck, "use pattern image", "remove pattern using image", "0", false},
      {page->patternFileText, nullptr, "File", "", false},
      {page->vectorAdjustToggle, "Adjust", "", "0", true},
      {page->workFolderText, nullptr, "File", "", true},
      {page->rigidLevelsCombo, nullptr, "Set number of Levels", "1", true},
      {page->cumulativeCheck, "cumulative", "cumulative calculation of alignment", "1", false},
      {page->deformableLevelsCombo, nullptr, "Set number of Levels", "1", true},
      {page->refineSlicesText, nullptr, "enter a single slice or slice range e.g. 0-5", "0", true},
      {page->overwriteCheck, "overwrite tranformation files", "overwrite tranformation files", "1", false},
      {page->colorCorrectionCheck, "use color correction", "use color correction", "0", false},
      {page->denoiseWindowCombo, nullptr, "Number of slices", "3 slice median", false},
      {page->upsamplingMeasureCombo, nullptr, "Measure used to compare corresponding pixels", "RGB median", false},
      {Button(page, ID_LOAD_FOLDER, "Load folder"), "Load folder", "Load filename list", nullptr, true},
      {Button(page, ID_LOAD_LIST, "Load list"), "Load list", "Load filename list", nullptr, true},
      {Button(page, ID_SAVE_LIST, "Save list"), "Save list", "Save filename list", nullptr, true},
      {Button(page, ID_SELECT_PATTERN_FILE, "Set"), "Set", "Select file", nullptr, false},
      {Button(page, ID_LOAD_HISTOLOGY_IMAGES, "Load images"), "Load images", "Load histology images", nullptr, true},
      {Button(page, ID_RELOAD_IN_VOLUME, "Reload in volume"), "Reload in volume", "Load histology images", nullptr,
       true},
      {Button(page, ID_SET_WORKING_FOLDER, "..."), "...", "Select folder", nullptr, true},
      {Button(page, ID_RIGID_REGISTRATION_ALL, "Align"), "Align", "Register histology images by rigid transform",
       nullptr, true},
      {Button(page, ID_CLEAR_HISTOLOGY_TRANSFORMS, "Reset"), "Reset", "Reset all transforms", nullptr, true},
      {Button(page, ID_REGISTER_HISTOLOGY_DEFORMABLY, "Register"), "Register", "Register histology images deformably",
       nullptr, true},
      {Button(page, ID_APPLY_DEFORMATIONS, "Apply"), "Apply", "Apply", nullptr, true},
      {Button(page, ID_REGISTER_HISTOLOGY_SLICE_DEFORMABLY, "Refine"), "Refine", "Register single slice", nullptr,
       true},
      {Button(page, ID_DENOISE_HISTOLOGY, "Denoise"), "Denoise", "Denoise", nullptr, true},
      {Button(page, ID_ADD_SLICE, "Add slice"), "Add slice", "Add a white slice after the selected slice",
       nullptr, true},
      {Button(page, ID_UPSAMPLE, "Upsample"), "Upsample", "Add an interpolated slice everywhere", nullptr, true},
  };
  pagecheck::ExpectAll(controls);
  pagecheck::ExpectAll(pagecheck::SliceGroupRows(page));

  // A fatal failure inside a helper returns only from that helper. This wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(pagecheck::ExpectSliceArrows(page));
  EXPECT_EQ(page->settingsBitmap.GetSize(), wxSize(16, 16));
  // No control of the page carries the grid-list ids; the "show selected" slot stays empty.
  EXPECT_TRUE(pagecheck::AllById(page, ID_LOAD_GRID).empty());
  EXPECT_TRUE(pagecheck::AllById(page, ID_OPEN_FOLDER_GRID).empty());
  EXPECT_EQ(page->showSelectedCheck, nullptr);

  pagecheck::ExpectSpacingAndTypeItems(page->spacingPresetCombo, page->imageTypeCombo);
  EXPECT_EQ(pagecheck::Items(page->rigidLevelsCombo), (std::vector<std::string>{"1", "2", "4", "8", "16", "32"}));
  EXPECT_EQ(pagecheck::Items(page->deformableLevelsCombo),
            (std::vector<std::string>{"1", "2", "4", "8", "16", "32", "64"}));
  EXPECT_EQ(pagecheck::Items(page->denoiseWindowCombo),
            (std::vector<std::string>{"3 slice median", "5 slice median", "7 slice median"}));
  EXPECT_EQ(pagecheck::Items(page->upsamplingMeasureCombo),
            (std::vector<std::string>{"RGB median", "HSL median", "HSV median", "Luminance median", "Hue median",
                                      "Color value median", "Outlier elimination"}));
  // Shown by its start text only: nothing is chosen yet.
  EXPECT_EQ(page->imageTypeCombo->GetSelection(), wxNOT_FOUND);
  // Without the read-only style the combo box accepts typed text, so its text and its selection
  // are separate things, and code that reads only the selection would miss the text shown.
  EXPECT_FALSE(page->imageTypeCombo->HasFlag(wxCB_READONLY));
}

// Values beyond either end are clamped, not refused: 250 becomes 200 and -4 becomes 0.
TEST(HistologyPage, SectionSelectorStaysWithinItsRange)
{
  wxSpinCtrl* spin = Page()->sectionSpin;
  EXPECT_EQ(spin->GetMin(), 0);
  EXPECT_EQ(spin->GetMax(), 200);
  spin->SetValue(250);
  EXPECT_EQ(spin->GetValue(), 200);
  spin->SetValue(-4);
  EXPECT_EQ(spin->GetValue(), 0);
  // Sets the value once more, so that a failed clamp above does not leave an odd section number
  // for later tests.
  spin->SetValue(0);
}

TEST(HistologyPage, StackStartsEmptyAndTheMainWindowSetsTheLinks)
{
  HistologyPanel* page = Page();
  MyFrame* frame = gui::Frame();
  EXPECT_EQ(page->sectionCount, 0);
  EXPECT_TRUE(page->sectionTransforms.empty());
  EXPECT_TRUE(page->loadTimeTransforms.empty());
  // Fatal, because entry 999 is read below. At least 1000 are required, not exactly 1000.
  ASSERT_GE(page->luminanceSlope.size(), 1000u);
  ASSERT_GE(page->luminanceIntercept.size(), 1000u);
  // Slope 1 and intercept 0 are also what RebuildSectionTransforms stores for a row whose two
  // luminance cells are empty.
  EXPECT_EQ(page->luminanceSlope[999], 1.0f);
  EXPECT_EQ(page->luminanceIntercept[0], 0.0f);
  EXPECT_EQ(page->texturedBox.OutlineColor(), (std::array<double, 3>{{0.0, 0.0, 0.0}}));

  // Pointers are compared, so both pages must write to the very same output pane and not merely to
  // one of the same kind.
  EXPECT_EQ(page->logTarget, frame->outputPane);
  EXPECT_EQ(frame->tilingPanel->logTarget, frame->outputPane);
  EXPECT_EQ(page->statusBar, frame->statusBar);
  EXPECT_EQ(page->tilingPage, frame->tilingPanel);  // its tile-grid loaders use the tiling page's raster
  EXPECT_EQ(frame->tilingPanel->statusBar, frame->statusBar);
  // Sections load without colour normalisation unless a command asks for it.
  EXPECT_FALSE(page->normalizeColors);
  EXPECT_FALSE(frame->tilingPanel->normalizeColors);
}

TEST(HistologyPage, ColourToGreyDirectionAfterStartUp)
{
  // The test configuration folder is empty, so the fields hold their built-in weights.
  HistologyPanel* page = Page();
  TilingPanel* tiling = gui::Frame()->tilingPanel;
  EXPECT_NEAR(page->vectorPhi, 1.2818557, 1e-6);
  EXPECT_NEAR(page->vectorTheta, 1.4743307, 1e-6);
  // Only the literals above need a tolerance. The start angles and the tiling page's angles must
  // equal this page's angles exactly.
  for (double angle : {page->vectorPhi0, tiling->vectorPhi, tiling->vectorPhi0})
    EXPECT_EQ(angle, page->vectorPhi);
  for (double angle : {page->vectorTheta0, tiling->vectorTheta, tiling->vectorTheta0})
    EXPECT_EQ(angle, page->vectorTheta);

  // The direction follows what the fields hold when it is read.
  page->vectorBlueText->SetValue("0");
  // Taken between the two writes to the field, so it reflects a blue weight of 0. The field is
  // restored before the checks, so a failure cannot leave it changed.
  const ColourToGreyDirection flat = page->VectorFieldDirection();
  page->vectorBlueText->SetValue("0.0722");
  // With no blue part theta is a right angle while phi stays as it was. Theta is therefore
  // measured from the blue axis, and phi lies in the plane of the other two weights.
  EXPECT_NEAR(flat.theta, M_PI / 2, 1e-6);
  EXPECT_NEAR(flat.phi, page->vectorPhi, 1e-6);
}

TEST(HistologyPage, SectionTableSetUp)
{
  MyGrid* grid = Page()->sectionGrid;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetId(), ID_SECTION_GRID);
  EXPECT_EQ(grid->GetNumberRows(), 10);
  ASSERT_EQ(grid->GetNumberCols(), 9);
  // The position in this list is the column number the other tests use: 2 and 3 for the centre, 4
  // for the rotation, 5 and 6 for the translation, 7 for the slope and 8 for the intercept.
  const char* labels[9] = {"Nr", "Filename", "CenterX", "CenterY", "Rotation",
                           "TranslationX", "TranslationY", "Slope", "Intercept"};
  for (int col = 0; col < 9; ++col) {
    EXPECT_EQ(grid->GetColLabelValue(col), labels[col]);
    EXPECT_EQ(grid->GetColSize(col), col == 0 ? 0 : col == 1 ? 100 : 80) << col;
  }
  // wxGrid treats a column of width 0 as hidden, so this follows from the size checked in the
  // loop.
  EXPECT_FALSE(grid->IsColShown(0));
  EXPECT_EQ(grid->GetSelectionMode(), wxGrid::wxGridSelectCells);
  EXPECT_EQ(grid->GetRowLabelSize(), 30);
  EXPECT_EQ(grid->GetColLabelSize(), 20);
  EXPECT_TRUE(grid->IsEditable());
}

TEST(HistologyPage, CellEditRefitsNrAndInterceptOnly)
{
  HistologyPanel* page = Page();
  MyGrid* grid = page->sectionGrid;
  ResetTable(grid);
  const wxFont font = grid->GetFont();
  // Measures with the grid's own font, so the expected widths hold whatever font and scaling the
  // display uses.
  auto textWidth = [&](const wxString& text) {
    int w = 0, h = 0;
    grid->GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
    return w;
  };

  // The edited column keeps its width; "Intercept" fits its widest text.
  const wxString wide = "0.000123456789012345";
  grid->SetCellValue(2, 3, "a much longer centre text than eighty pixels");
  grid->SetCellValue(4, 8, wide);
  // The event names the cell that was edited, in column 3, yet column 8 is the one refitted. Both
  // cells must be filled beforehand, because the fit reads the table as it is when the event
  // arrives.
  SendCellChanged(grid, 2, 3);
  EXPECT_EQ(grid->GetColSize(3), 80);
  // The fit is the widest text plus 5 pixels, with a floor of 10. A text 120 pixels wide gives
  // 125, and an empty column gives max(10, 0 + 5) = 10.
  EXPECT_EQ(grid->GetColSize(8), std::max(10, textWidth(wide) + 5));
  // Empty "Nr" cells fit to 10 pixels, below what the grid accepts: the column stays hidden.
  EXPECT_EQ(grid->GetColSize(0), 0);

  // Once its numbers are wide enough, the fit shows it.
  for (int row = 0; row < 10; ++row)
    grid->SetCellValue(row, 0, wxString::Format("%i", 100000 + row));
  // The edit is reported for column 1 this time, which shows that column 0 is refitted whichever
  // cell changed. Column 1 itself keeps its 100 pixels.
  SendCellChanged(grid, 0, 1);
  // The ten numbers run from 100000 to 100009 and have the same length, so the last one stands for
  // the widest as long as the font's digits are equally wide.
  EXPECT_EQ(grid->GetColSize(0), std::max(10, textWidth("100009") + 5));
  EXPECT_EQ(grid->GetColSize(1), 100);
  EXPECT_EQ(grid->GetCellValue(2, 3), "a much longer centre text than eighty pixels");
  // A cell edit never touches the stack.
  EXPECT_TRUE(page->sectionTransforms.empty());
  // Also hides column 0 again, which the fit has just made visible.
  ResetTable(grid);
}

TEST(HistologyPage, ResetGridPlacesEveryRowOnTheRaster)
{
  HistologyPanel* page = Page();
  MyGrid* grid = page->sectionGrid;
  ResetTable(grid);
  // Row 7 gets a rotation and a slope beforehand, so the checks can tell a cell that is rewritten
  // from one that is left alone.
  grid->SetCellValue(7, 4, "0.25");
  grid->SetCellValue(7, 7, "2");
  // Switched on only so that the check further down proves that ResetGrid switches it off.
  page->normalizeColors = true;

  page->ResetGrid(gui::Frame()->tilingPanel->GetTileRaster());

  struct Expected {
    int row;
    const char* translationX;
    const char* translationY;
    const char* centerX;
    const char* centerY;
  };
  // Row 5 lies five steps of 1024 along X: -100 - 5120 = -5220. Row 7 is one step along X and one
  // of 768 along Y, -100 - 1024 = -1124 and -100 - 768 = -868, which fits six tiles to a raster
  // line. The centre moves against the translation, so their sum stays the same: 765.6 - 100 =
  // 665.6 in row 0 and 1789.6 - 1124 = 665.6 in row 7.
  const Expected rows[] = {
      {0, "-100.000000", "-100.000000", "765.599976", "599.200012"},
      {5, "-5220.000000", "-100.000000", "5885.600098", "599.200012"},
      {7, "-1124.000000", "-868.000000", "1789.599976", "1367.199951"},
  };
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.row);
    EXPECT_EQ(grid->GetCellValue(e.row, 5), e.translationX);
    EXPECT_EQ(grid->GetCellValue(e.row, 6), e.translationY);
    EXPECT_EQ(grid->GetCellValue(e.row, 2), e.centerX);
    EXPECT_EQ(grid->GetCellValue(e.row, 3), e.centerY);
  }
  // The rotation cell shows the angle the transform now has; slope and
  // intercept cells keep what they held.
  EXPECT_EQ(grid->GetCellValue(7, 4), "0.000000");
  EXPECT_EQ(grid->GetCellValue(7, 7), "2");

  // One transform for each of the ten table rows, although no section has been loaded. Fatal,
  // because entry 7 is read next.
  ASSERT_EQ(page->sectionTransforms.size(), 10u);
  // A plain pointer that holds no reference of its own, so it must not be used once the list is
  // cleared below.
  const HistologyPanel::TransformType* t = page->sectionTransforms[7];
  EXPECT_DOUBLE_EQ(t->GetAngle(), 0.0);
  EXPECT_DOUBLE_EQ(t->GetTranslation()[0], -1124.0);
  EXPECT_DOUBLE_EQ(t->GetTranslation()[1], -868.0);
  // The centre has the precision of a float: 1789.6 appears as 1789.599976 in the cell. Hence the
  // tolerance here, while the whole-number translations are compared as doubles.
  EXPECT_NEAR(t->GetCenter()[0], 1789.6, 1e-3);
  EXPECT_NEAR(t->GetCenter()[1], 1367.2, 1e-3);
  EXPECT_FALSE(page->normalizeColors);
  EXPECT_TRUE(gui::Frame()->outputPane->GetValue().Contains("ResetGrid"));

  // Other tests expect an empty stack, so the transforms must go as well as the cell texts.
  page->sectionTransforms.clear();
  ResetTable(grid);
}

TEST(HistologyPage, TransformRebuildFollowsTheTable)
{
  HistologyPanel* page = Page();
  MyGrid* grid = page->sectionGrid;
  ResetTable(grid);
  // A table longer than the 1000 luminance entries a fresh page holds.
  grid->AppendRows(1002 - grid->GetNumberRows());
  struct Row {
    int row;
    // Entry k goes into column 2 + k, so the first five are the geometry and the last two are
    // slope and intercept.
    const char* cells[7];  // CenterX .. Intercept
    // In the order of the cells: centre X, centre Y, angle, translation X, translation Y.
    double expected[5];
    float slope;
    float intercept;
  };
  // The rows cover how cell text is read. A leading number counts and the rest is dropped, so
  // "0.5rad" gives 0.5. Text without a number, or an empty cell, gives 0. A slope that would come
  // out as 0 becomes 1, whether the cell is empty, "0" or "abc", while a negative slope such as -2
  // is kept. An intercept has no such replacement: "x" gives 0.
  const Row rows[] = {
      {0, {"10", "20", "0.5rad", "-3", "4", "", ""}, {10, 20, 0.5, -3, 4}, 1.0f, 0.0f},
      {1, {"letters", "", "", "", "", "0", "7"}, {0, 0, 0, 0, 0}, 1.0f, 7.0f},
      {2, {"", "", "", "", "", "-2", "1.5"}, {0, 0, 0, 0, 0}, -2.0f, 1.5f},
      {1001, {"1", "2", "3", "4", "5", "abc", "x"}, {1, 2, 3, 4, 5}, 1.0f, 0.0f},
  };
  for (const Row& r : rows)
    for (int k = 0; k < 7; ++k)
      grid->SetCellValue(r.row, 2 + k, r.cells[k]);
  // Matches the number of table rows, so row 1001 is the last section and lies beyond the 1000
  // luminance entries. The rebuild has to enlarge those lists before it writes there.
  page->sectionCount = 1002;

  page->RebuildSectionTransforms();

  ASSERT_EQ(page->sectionTransforms.size(), 1002u);
  ASSERT_EQ(page->loadTimeTransforms.size(), 1002u);
  // Only a lower bound, since the luminance lists may be longer than the stack, as they are on a
  // fresh page with no sections.
  ASSERT_GE(page->luminanceSlope.size(), 1002u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    const auto index = static_cast<size_t>(r.row);
    // Both lists must carry the values of the table after a rebuild, so the same checks run on
    // each.
    for (const auto* list : {&page->sectionTransforms, &page->loadTimeTransforms}) {
      const HistologyPanel::TransformType* t = (*list)[index];
      EXPECT_DOUBLE_EQ(t->GetCenter()[0], r.expected[0]);
      EXPECT_DOUBLE_EQ(t->GetCenter()[1], r.expected[1]);
      EXPECT_DOUBLE_EQ(t->GetAngle(), r.expected[2]);
      EXPECT_DOUBLE_EQ(t->GetTranslation()[0], r.expected[3]);
      EXPECT_DOUBLE_EQ(t->GetTranslation()[1], r.expected[4]);
    }
    // Compared exactly: 1, -2, 7 and 1.5 have exact float values, so no tolerance is needed.
    EXPECT_EQ(page->luminanceSlope[index], r.slope);
    EXPECT_EQ(page->luminanceIntercept[index], r.intercept);
  }
  // The two lists hold separate transforms.
  EXPECT_NE(page->sectionTransforms[0].GetPointer(), page->loadTimeTransforms[0].GetPointer());
  // The progress gauge must be back at zero once the rebuild is done.
  EXPECT_EQ(gui::Frame()->statusBar->GetGauge()->GetValue(), 0);

  page->sectionTransforms.clear();
  page->loadTimeTransforms.clear();
  // assign also shrinks the list from its enlarged size to 1000 entries, which gives the next test
  // the start state and drops the -2 written for row 2.
  page->luminanceSlope.assign(1000, 1.0f);
  page->luminanceIntercept.assign(1000, 0.0f);
  page->sectionCount = 0;
  ResetTable(grid);
}

TEST(HistologyPage, SpacingPresetsFillThePixelSizeFields)
{
  HistologyPanel* page = Page();
  // The order of the expected lists below: input X, input Y, output X, output Y, then slice
  // spacing.
  wxTextCtrl* fields[5] = {page->inputPixelSizeXText, page->inputPixelSizeYText, page->outputPixelSizeXText,
                           page->outputPixelSizeYText, page->outputSliceSpacingText};
  // Reads the fields afresh on each call, so every comparison sees what the latest preset left
  // behind.
  auto texts = [&] {
    std::vector<std::string> values;
    for (wxTextCtrl* f : fields)
      values.push_back(f->GetValue().ToStdString());
    return values;
  };
  EXPECT_TRUE(page->ApplySpacingPreset("Tovrane"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"1.3", "1.3", "5", "5", "5"}));
  // The slice spacing is set on its own and need not follow the output pixel size: here it is 4
  // beside 5.
  EXPECT_TRUE(page->ApplySpacingPreset("Aperio"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"0.5034", "0.5034", "5", "5", "4"}));
  // A text that matches no preset changes nothing.
  EXPECT_FALSE(page->ApplySpacingPreset("aperio"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"0.5034", "0.5034", "5", "5", "4"}));
  EXPECT_TRUE(page->ApplySpacingPreset("10Xb"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"0.98", "0.98", "8", "8", "8"}));
  // Comes last on purpose: 2.24 and 8 are the values the fields have at start-up, so the page ends
  // as it began.
  EXPECT_TRUE(page->ApplySpacingPreset("4X"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"2.24", "2.24", "8", "8", "8"}));
}

TEST(HistologyPage, PointerEntryTakesTheFocusUnlessTyping)
{
  HistologyPanel* page = Page();
  // Text fields, spin fields and the grid's cell editor (a text field) keep the focus.
  EXPECT_TRUE(KeepsFocusWhenPointerEnters(page->translateStepText));
  EXPECT_TRUE(KeepsFocusWhenPointerEnters(page->sectionSpin));
  EXPECT_FALSE(KeepsFocusWhenPointerEnters(page->vectorAdjustToggle));
  EXPECT_FALSE(KeepsFocusWhenPointerEnters(page->imageTypeCombo));
  // When no window has the focus there is nothing to protect, so the page may take it.
  EXPECT_FALSE(KeepsFocusWhenPointerEnters(nullptr));

  // The live rule, on the page shown for the moment where the Process page is.
  MyFrame* frame = gui::Frame();
  // The window has to be in front before the display is likely to grant it keyboard focus, on
  // which everything below depends.
  frame->Raise();
  // The page gets the client size of the notebook before it is shown, so that its scrolled area
  // has a realistic visible part.
  page->SetSize(frame->upperNotebook->GetClientSize());
  page->Show();
  gui::Pump(100);
  // Sends the enter event to the scrolled area by hand, so the result does not depend on where the
  // real pointer is.
  auto enter = [&] {
    wxMouseEvent event(wxEVT_ENTER_WINDOW);
    event.SetEventObject(page->scrolledArea);
    page->scrolledArea->GetEventHandler()->ProcessEvent(event);
    gui::Pump(50);
  };
  page->translateStepText->SetFocus();
  gui::Pump(50);
  // SetFocus is only a request. If the display does not grant it, the checks inside would prove
  // nothing, so the test reports that as a failure of its own.
  if (wxWindow::FindFocus() == page->translateStepText) {
    enter();
    EXPECT_EQ(wxWindow::FindFocus(), page->translateStepText);
    // A button is not a typing field, so with the focus on it the next pointer entry must move the
    // focus to the scrolled area.
    pagecheck::Button(page, ID_FLIP_X, "FlipX")->SetFocus();
    gui::Pump(50);
    enter();
    EXPECT_EQ(wxWindow::FindFocus(), page->scrolledArea);
    // Focusing a control far below the visible part does not scroll the area.
    page->scrolledArea->Scroll(0, 0);
    pagecheck::Button(page, ID_UPSAMPLE, "Upsample")->SetFocus();
    gui::Pump(50);
    // The view must still be at the origin set just before. A scrolled window may otherwise bring
    // a newly focused child into view, which would make the page jump.
    EXPECT_EQ(page->scrolledArea->GetViewStart(), wxPoint(0, 0));
  } else {
    ADD_FAILURE() << "the display gives no keyboard focus to the shown page";
  }
  // Placed after both branches, so the page is hidden again even when the display gave no focus.
  page->Hide();
  gui::Pump(50);
}

}  // namespace
