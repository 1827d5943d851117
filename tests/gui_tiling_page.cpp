// The tiling page as start-up leaves it and the raster values it hands on.
#include "GuiHarness.h"
#include "PageChecks.h"

#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "TilingPanel.h"

#include <gtest/gtest.h>

#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

namespace {

TilingPanel* Page()
{
  return gui::Frame()->tilingPanel;
}

TEST(TilingPage, ControlsAndStartValues)
{
  TilingPanel* page = Page();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->IsShown());
  using pagecheck::Button;
  const pagecheck::Control controls[] = {
      {page->inputPixelSizeXText, nullptr, "Pixel size X-axis", "2.24", true},
      {page->inputPixelSizeYText, nullptr, "Pixel size Y-axis", "2.24", true},
      {page->outputPixelSizeXText, nullptr, "Resampled output pixel size X-axis", "8", true},
      {page->outputPixelSizeYText, nullptr, "Resampled output pixel size Y-axis", "8", true},
      {page->spacingPresetCombo, nullptr, "Select default input spacing", "4X", true},
      {page->imageTypeCombo, nullptr, "Using bright or dark field microscopy images", "Bright field", true},
      {page->tilesXText, nullptr, "", "6", true},
      {page->tilesYText, nullptr, "", "5", true},
      {page->separationXText, nullptr, "", "1024", true},
      {page->separationYText, nullptr, "", "768", true},
      {page->borderXText, nullptr, "", "100", true},
      {page->borderYText, nullptr, "", "100", true},
      {page->offsetXText, nullptr, "", "0", true},
      {page->offsetYText, nullptr, "", "0", true},
      {page->blendTilesCheck, "blend tiles", "blend tiles when 2D", "0", true},
      {page->showSelectedCheck, "show selected", "show the tile which is currently selected", "0", true},
      {page->usePatternCheck, "use pattern image", "remove pattern using image", "0", true},
      {page->patternFileText, nullptr, "File", "", true},
      {page->vectorAdjustToggle, "Adjust", "Adjustment vector by dragging mouse over image", "0", true},
      {Button(page, ID_OPEN_FOLDER_GRID, "Load folder"), "Load folder", "Load filename list", nullptr, true},
      {Button(page, ID_LOAD_GRID, "Load list"), "Load list", "Load filename list", nullptr, true},
      {Button(page, ID_SAVE_LIST, "Save list"), "Save list", "Save filename list", nullptr, true},
      {Button(page, ID_LOAD_HISTOLOGY_IMAGES_2D, "Load images"), "Load images", "Load histology images", nullptr,
       true},
      {Button(page, ID_SELECT_PATTERN_FILE, "..."), "...", "Select file", nullptr, true},
      {Button(page, ID_REFINE_TILE, "Align"), "Align", "", nullptr, true},
      {Button(page, ID_RELOAD_SLICE, "Reload"), "Reload", "", nullptr, true},
  };
  pagecheck::ExpectAll(controls);
  pagecheck::ExpectAll(pagecheck::SliceGroupRows(page));
  for (wxTextCtrl* field : {page->tilesXText, page->separationYText, page->offsetYText})
    EXPECT_TRUE(field->HasFlag(wxTE_RIGHT));
  ASSERT_NO_FATAL_FAILURE(pagecheck::ExpectSliceArrows(page));
  // The histology list loaders' ids belong to no control here.
  EXPECT_TRUE(pagecheck::AllById(page, ID_LOAD_FOLDER).empty());
  EXPECT_TRUE(pagecheck::AllById(page, ID_LOAD_LIST).empty());

  pagecheck::ExpectSpacingAndTypeItems(page->spacingPresetCombo, page->imageTypeCombo);
  EXPECT_EQ(page->sectionSpin->GetMin(), 0);
  EXPECT_EQ(page->sectionSpin->GetMax(), 200);

  MyGrid* grid = page->sectionGrid;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetId(), ID_SECTION_GRID);
  EXPECT_EQ(grid->GetNumberRows(), 10);
  EXPECT_EQ(grid->GetNumberCols(), 9);
  EXPECT_EQ(grid->GetColLabelValue(8), "Intercept");
  EXPECT_FALSE(grid->IsColShown(0));

  ASSERT_GE(page->luminanceSlope.size(), 1000u);
  EXPECT_EQ(page->luminanceSlope[999], 1.0f);
  EXPECT_EQ(page->luminanceIntercept[999], 0.0f);
  // The empty strip above the content keeps the page at least 250 pixels wide.
  EXPECT_GE(page->GetSizer()->CalcMin().x, 250);
}

TEST(TilingPage, RasterFieldsReadAsNumbers)
{
  TilingPanel* page = Page();
  TileRaster raster = page->GetTileRaster();
  EXPECT_FLOAT_EQ(raster.tilesX, 6.0f);
  EXPECT_FLOAT_EQ(raster.tilesY, 5.0f);
  EXPECT_FLOAT_EQ(raster.separationX, 1024.0f);
  EXPECT_FLOAT_EQ(raster.separationY, 768.0f);
  EXPECT_FLOAT_EQ(raster.borderX, 100.0f);
  EXPECT_FLOAT_EQ(raster.borderY, 100.0f);
  EXPECT_FLOAT_EQ(raster.offsetX, 0.0f);
  EXPECT_FLOAT_EQ(raster.offsetY, 0.0f);

  page->tilesXText->SetValue("2.5");
  page->separationXText->SetValue("12px");
  page->borderYText->SetValue("none");
  raster = page->GetTileRaster();
  EXPECT_FLOAT_EQ(raster.tilesX, 2.5f);
  EXPECT_FLOAT_EQ(raster.separationX, 12.0f);
  EXPECT_FLOAT_EQ(raster.borderY, 0.0f);
  page->tilesXText->SetValue("6");
  page->separationXText->SetValue("1024");
  page->borderYText->SetValue("100");
}

}  // namespace
