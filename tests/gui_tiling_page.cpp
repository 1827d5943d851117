// The tiling page as start-up leaves it and the raster values it hands on.
#include "GuiHarness.h"
#include "SectionPageState.h"
#include "PageChecks.h"

#include "ChildProcess.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PyramidBMP.h"
#include "TilingPanel.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

TilingPanel* Page()
{
  return gui::Frame()->tilingPanel;
}

std::string FileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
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

// The page's folder scan, list files and mosaic load on a folder of tiny
// tiles written by the test. The raster fields, the table and the answers
// to the file questions are put back afterwards.
class TilingCommands : public ::testing::Test {
protected:
  TilingPanel* page = nullptr;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexalo_tiling_" + std::to_string(getpid()));
  wxString answer;
  std::vector<std::pair<wxTextCtrl*, wxString>> savedFields;
  int savedRows = 0;

  void SetUp() override
  {
    page = Page();
    ASSERT_NE(page, nullptr);
    std::filesystem::create_directories(dir);
    for (wxTextCtrl* field : {page->tilesXText, page->tilesYText, page->separationXText, page->separationYText,
                              page->borderXText, page->borderYText, page->offsetXText, page->offsetYText,
                              page->inputPixelSizeXText, page->inputPixelSizeYText, page->outputPixelSizeXText,
                              page->outputPixelSizeYText})
      savedFields.emplace_back(field, field->GetValue());
    savedRows = page->sectionGrid->GetNumberRows();
    gui::Frame()->fileQuestions.file = [this](const wxString&, const wxString&, const wxString&, bool) {
      return answer;
    };
    gui::Frame()->fileQuestions.folder = [this](const wxString&) { return answer; };
  }

  void TearDown() override
  {
    gui::Frame()->fileQuestions.file = nullptr;
    gui::Frame()->fileQuestions.folder = nullptr;
    gui::Frame()->fileQuestions.confirm = nullptr;
    for (auto& [field, text] : savedFields)
      field->SetValue(text);
    MyGrid* grid = page->sectionGrid;
    grid->ClearGrid();
    if (grid->GetNumberRows() > savedRows)
      grid->DeleteRows(savedRows, grid->GetNumberRows() - savedRows);
    if (grid->GetNumberRows() < savedRows)
      grid->AppendRows(savedRows - grid->GetNumberRows());
    std::filesystem::remove_all(dir);
  }

  void WriteTile(const std::string& name, unsigned w, unsigned h, unsigned char r, unsigned char g, unsigned char b)
  {
    auto tile = ColourPicture2D::New();
    ColourPicture2D::RegionType region;
    region.SetSize(0, w);
    region.SetSize(1, h);
    tile->SetRegions(region);
    tile->Allocate();
    itk::RGBPixel<unsigned char> value;
    value.Set(r, g, b);
    tile->FillBuffer(value);
    auto writer = itk::ImageFileWriter<ColourPicture2D>::New();
    writer->SetInput(tile);
    writer->SetFileName((dir / name).string());
    writer->Update();
  }

  void Press(wxEvtHandler* target, int id)
  {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(page);
    target->ProcessEvent(event);
  }

  wxString Cell(int r, int c) { return page->sectionGrid->GetCellValue(r, c); }

  // Two 20 x 10 tiles side by side, 16 apart, at one pixel per pixel.
  void TableOfTwoTiles()
  {
    WriteTile("1.tif", 20, 10, 200, 100, 0);
    WriteTile("2.tif", 20, 10, 0, 100, 200);
    for (wxTextCtrl* field : {page->inputPixelSizeXText, page->inputPixelSizeYText, page->outputPixelSizeXText,
                              page->outputPixelSizeYText})
      field->SetValue("1");
    page->tilesXText->SetValue("2");
    page->tilesYText->SetValue("1");
    page->separationXText->SetValue("16");
    page->borderXText->SetValue("0");
    page->borderYText->SetValue("0");
    answer = wxString(dir.string());
    Press(page, ID_OPEN_FOLDER_GRID);
  }
};

TEST_F(TilingCommands, FolderScanPlacesTheTilesOnThePagesRaster)
{
  for (const char* name : {"10.tif", "2.tif", "1.tif"})
    WriteTile(name, 4, 3, 1, 2, 3);
  std::ofstream((dir / "notes.png").string()) << "x";
  page->tilesXText->SetValue("2");
  page->offsetXText->SetValue("50");  // the folder scan ignores offsets
  const wxString histologyFirst = gui::Frame()->histologyPanel->sectionGrid->GetCellValue(0, 1);

  answer = wxString(dir.string());
  Press(page, ID_OPEN_FOLDER_GRID);
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 3);
  EXPECT_EQ(Cell(0, 1), wxString((dir / "1.tif").string()));
  EXPECT_EQ(Cell(1, 1), wxString((dir / "2.tif").string()));
  EXPECT_EQ(Cell(2, 1), wxString((dir / "10.tif").string()));
  EXPECT_EQ(Cell(0, 0), "0");
  EXPECT_EQ(Cell(1, 5), "-1124.000000");
  EXPECT_EQ(Cell(1, 2), "1789.599976");
  EXPECT_EQ(Cell(2, 6), "-868.000000");
  EXPECT_EQ(Cell(2, 3), "1367.199951");
  EXPECT_EQ(Cell(2, 4), "");
  EXPECT_GT(page->sectionGrid->GetColSize(1), 100);  // "Filename" fitted to the paths
  // The histology page's table is another table.
  EXPECT_EQ(gui::Frame()->histologyPanel->sectionGrid->GetCellValue(0, 1), histologyFirst);

  // Cancelling the question leaves the table as it is.
  answer = wxString();
  Press(page, ID_OPEN_FOLDER_GRID);
  EXPECT_EQ(Cell(2, 1), wxString((dir / "10.tif").string()));
}

TEST_F(TilingCommands, SavedListLoadsBackOnTheCurrentRaster)
{
  for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"})
    WriteTile(name, 2, 2, 9, 9, 9);
  answer = wxString(dir.string());
  Press(page, ID_OPEN_FOLDER_GRID);
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 5);
  answer = wxString((dir / "tiles.txt").string());
  Press(page, ID_SAVE_LIST);
  std::ifstream in((dir / "tiles.txt").string());
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().substr(0, text.str().find('\n')), "a.tif,765.599976,599.200012,,-100.000000,-100.000000,,");

  page->tilesXText->SetValue("3");
  page->offsetXText->SetValue("10");
  page->offsetYText->SetValue("5");
  Press(page, ID_LOAD_GRID);
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 5);
  EXPECT_EQ(Cell(4, 1), wxString((dir / "e.tif").string()));
  EXPECT_EQ(Cell(4, 5), "-1134.000000");
  EXPECT_EQ(Cell(4, 6), "-873.000000");
  EXPECT_EQ(Cell(4, 2), "1799.599976");  // half a tile in, as the folder scan places it
  EXPECT_EQ(Cell(4, 7), "");

  answer = wxString((dir / "absent.txt").string());
  Press(page, ID_LOAD_GRID);
  EXPECT_EQ(Cell(0, 1), "");  // cells emptied, the load stops
}

TEST_F(TilingCommands, LoadImagesShowsTheBlendedMosaic)
{
  TableOfTwoTiles();
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 2);

  // The histology page holds a one-section stack whose picture file the
  // mosaic must never reach.
  MyFrame* frame = gui::Frame();
  HistologyPanel* histology = frame->histologyPanel;
  SectionPageState histologyState;
  histologyState.Save(histology);
  auto section = PyramidBMP::Picture::New();
  section->SetRegions(PyramidBMP::Picture::SizeType{{4, 3}});
  section->Allocate();
  itk::RGBPixel<unsigned char> grey;
  grey.Fill(90);
  section->FillBuffer(grey);
  const std::string sectionFile = (dir / "section.p.bmp").string();
  ASSERT_TRUE(PyramidBMP().WriteBMP(sectionFile.c_str(), section, 1.0f, 1.0f));
  const auto sectionBytes = FileBytes(sectionFile);
  histology->sectionGrid->SetCellValue(0, 1, wxString(sectionFile));
  histology->sectionTransforms = {HistologyPanel::TransformType::New()};

  Press(frame, ID_LOAD_HISTOLOGY_IMAGES_2D);
  gui::Pump();
  ASSERT_TRUE(frame->imageRGB);
  const auto size = frame->imageRGB->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 40u);  // two tiles of 20 across, one of 10 down
  EXPECT_EQ(size[1], 10u);
  EXPECT_EQ(size[2], 1u);
  EXPECT_TRUE(frame->colorImage);
  EXPECT_FALSE(frame->histologyLoaded);  // a mosaic, no section stack
  // The blend's four float planes go once the mosaic is written; the weight
  // map stays for single-tile edits.
  EXPECT_FALSE(page->blendSums.weight);
  EXPECT_TRUE(page->tileWeightMap);
  auto at = [&](long x, long y) { return frame->imageRGB->GetPixel({{x, y, 0}}); };
  itk::RGBPixel<unsigned char> left, right, white;
  left.Set(200, 100, 0);
  right.Set(0, 100, 200);
  white.Fill(255);
  EXPECT_EQ(at(5, 5), left);
  EXPECT_EQ(at(30, 5), right);  // the second tile starts at x = 16
  EXPECT_EQ(at(38, 5), white);  // covered by no tile, bright field
  const auto mid = at(17, 5);   // one pixel into the second tile, two from the first's edge
  EXPECT_GT(mid[0], 0);
  EXPECT_LT(mid[0], 200);
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->GetPixel({{3, 3, 0}}), 1);

  // The section buttons the tiling page shares with the histology page leave
  // the mosaic and the histology section's file alone.
  int asked = 0;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString&) { return ++asked > 0; };
  for (int id : {ID_RELOAD_SLICE, ID_RELOAD_SLICE_RIGHT, ID_RELOAD_SLICE_CW, ID_FLIP_X}) {
    frame->outputPane->Clear();
    Press(page, id);
    EXPECT_EQ(at(5, 5), left) << id;
    EXPECT_NE(frame->outputPane->GetValue().Find("No histology stack is loaded"), wxNOT_FOUND) << id;
  }
  EXPECT_EQ(FileBytes(sectionFile), sectionBytes);
  EXPECT_EQ(asked, 0);
  frame->fileQuestions.confirm = nullptr;
  histologyState.Restore(histology);

  // A table whose reference tile (the last row with a centre) cannot be read
  // makes no mosaic and keeps the one shown.
  page->sectionGrid->SetCellValue(1, 1, wxString((dir / "missing.tif").string()));
  Press(frame, ID_LOAD_HISTOLOGY_IMAGES_2D);
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize()[0], 40u);
}

// A tile read that takes long (a reader that stalls on purpose) leaves the
// window repainting with "Cancel" shown; Cancel ends the load at once, and
// the mosaic shown stays.
TEST_F(TilingCommands, ASlowTileReadKeepsTheWindowLiveAndCancelKeepsTheMosaicShown)
{
  TableOfTwoTiles();
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 2);
  MyFrame* frame = gui::Frame();
  Press(frame, ID_LOAD_HISTOLOGY_IMAGES_2D);
  ASSERT_TRUE(frame->imageRGB);
  const auto* before = frame->imageRGB.GetPointer();
  ASSERT_EQ(before->GetLargestPossibleRegion().GetSize()[0], 40u);

  SetReaderProgram(gui::SlowReaderProgram());
  // Another attempt at the tile would show "Cancel" again within this limit.
  SetReaderStallLimit(5);
  const gui::SlowReadWatch watch = gui::CancelSlowRead([&] { Press(frame, ID_LOAD_HISTOLOGY_IMAGES_2D); });
  SetReaderProgram("");
  SetReaderStallLimit(60);

  EXPECT_TRUE(watch.cancelled) << "the window did not repaint with Cancel shown";
  EXPECT_FALSE(watch.shownAgain) << "the cancelled tile was read again";
  EXPECT_EQ(frame->imageRGB.GetPointer(), before);
  EXPECT_EQ(wxWindow::FindWindowByName("cancelRead", frame->statusBar), nullptr);
  // The reader that replaces the cancelled one serves the next load.
  Press(frame, ID_LOAD_HISTOLOGY_IMAGES_2D);
  ASSERT_TRUE(frame->imageRGB);
  EXPECT_NE(frame->imageRGB.GetPointer(), before);
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize()[0], 40u);
}

}  // namespace
