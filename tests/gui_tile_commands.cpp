// The histology page's tile commands, reached through the main window's
// identifiers that no control carries. Each test puts back the table, the
// luminance arrays, the transforms and the fields it changed.
#include "GuiHarness.h"
#include "SectionPageState.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyGrid.h"
#include "MyClasses.h"
#include "Settings.h"
#include "TilingPanel.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <itkImageRegionIterator.h>

#include <array>
#include <cmath>

namespace {

class TileCommands : public ::testing::Test {
protected:
  HistologyPanel* page = nullptr;
  SectionPageState saved;
  wxString savedRed;

  void SetUp() override
  {
    page = gui::Frame()->histologyPanel;
    ASSERT_NE(page, nullptr);
    saved.Save(page);
    savedRed = page->vectorRedText->GetValue();
  }

  void TearDown() override
  {
    // The settings window's colour vector starts empty; the commands under test fill it.
    if (gui::Frame()->settings != nullptr)
      gui::Frame()->settings->hisPanel->colourVector.reset();
    saved.Restore(page);
    page->vectorRedText->SetValue(savedRed);
  }

  void Send(int id)
  {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(gui::Frame());
    gui::Frame()->GetEventHandler()->ProcessEvent(event);
  }

  // Three rows with luminance values and placed transforms.
  void FillThreeTiles()
  {
    MyGrid* grid = page->sectionGrid;
    if (grid->GetNumberRows() > 3)
      grid->DeleteRows(3, grid->GetNumberRows() - 3);
    while (grid->GetNumberRows() < 3)
      grid->AppendRows(1);
    grid->ClearGrid();
    page->sectionTransforms.clear();
    for (int r = 0; r < 3; ++r) {
      grid->SetCellValue(r, 1, wxString::Format("/t/%d.jpg", r));
      grid->SetCellValue(r, 7, "1.5");
      grid->SetCellValue(r, 8, "-7");
      page->luminanceSlope[static_cast<size_t>(r)] = 1.5f;
      page->luminanceIntercept[static_cast<size_t>(r)] = -7.0f;
      auto transform = HistologyPanel::TransformType::New();
      HistologyPanel::TransformType::OutputVectorType t;
      t[0] = -100.0 * r;
      t[1] = 5.0;
      transform->SetTranslation(t);
      page->sectionTransforms.push_back(transform);
    }
    page->sectionCount = 3;
  }
};

TEST_F(TileCommands, ResetLuminanceWritesIdentityIntoTableAndArrays)
{
  FillThreeTiles();
  Send(ID_RESET_LUMINANCE);
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(page->sectionGrid->GetCellValue(r, 7), "1.000000");
    EXPECT_EQ(page->sectionGrid->GetCellValue(r, 8), "0.000000");
    EXPECT_EQ(page->luminanceSlope[static_cast<size_t>(r)], 1.0f);
    EXPECT_EQ(page->luminanceIntercept[static_cast<size_t>(r)], 0.0f);
  }
  EXPECT_EQ(page->sectionGrid->GetCellValue(2, 5), "");  // transforms not written
}

TEST_F(TileCommands, CorrectLuminanceTakesTheVectorAndRewritesTransformsOnly)
{
  FillThreeTiles();
  page->vectorRedText->SetValue("0.5");
  Send(ID_CORRECT_LUMINANCE);
  const arma::vec& vector = gui::Frame()->settings->hisPanel->colourVector;
  ASSERT_EQ(vector.n_elem, 3u);
  EXPECT_DOUBLE_EQ(vector[0], 0.5);
  EXPECT_DOUBLE_EQ(vector[1], 0.7152);
  EXPECT_DOUBLE_EQ(vector[2], 0.0722);
  EXPECT_EQ(page->sectionGrid->GetCellValue(2, 5), "-200");
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 6), "5");
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 7), "1.5");
  EXPECT_EQ(page->luminanceIntercept[1], -7.0f);
}

// A smooth, non-repeating colour field sampled from x = shift on: two tiles
// of it 320 pixels apart overlap in an 80-pixel band.
HistologyPanel::PictureType::Pointer FieldTile(double shift)
{
  auto tile = HistologyPanel::PictureType::New();
  HistologyPanel::PictureType::RegionType region;
  region.SetSize(0, 400);
  region.SetSize(1, 160);
  tile->SetRegions(region);
  tile->Allocate();
  for (long y = 0; y < 160; ++y)
    for (long x = 0; x < 400; ++x) {
      const double u = x + shift, v = y;
      itk::RGBPixel<unsigned char> p;
      p.Set(static_cast<unsigned char>(128 + 100 * std::sin(0.05 * u + 0.03 * v) * std::cos(0.02 * u - 0.04 * v)),
            static_cast<unsigned char>(128 + 90 * std::sin(0.03 * u - 0.06 * v + 1.0)),
            static_cast<unsigned char>(90 + 80 * std::cos(0.01 * u + 0.02 * v)));
      tile->SetPixel({{x, y}}, p);
    }
  return tile;
}

class TileAlignment : public TileCommands {
protected:
  std::vector<HistologyPanel::PictureType::Pointer> savedPictures;
  wxString savedTilesX;
  bool savedBlend = false;

  void SetUp() override
  {
    TileCommands::SetUp();
    savedPictures = page->tilePictures;
    TilingPanel* tiling = gui::Frame()->tilingPanel;
    savedTilesX = tiling->tilesXText->GetValue();
    savedBlend = tiling->blendTilesCheck->GetValue();
    // Two tiles in one raster row, blended into a mosaic of their size.
    FillThreeTiles();
    page->sectionGrid->DeleteRows(2, 1);
    page->sectionTransforms.resize(2);
    page->sectionCount = 2;
    page->tilePictures[0] = FieldTile(0);
    page->tilePictures[1] = FieldTile(320);
    tiling->tilesXText->SetValue("2");
    tiling->blendTilesCheck->SetValue(true);
    auto mosaic = MyFrame::RGBImageType::New();
    MyFrame::RGBImageType::RegionType region;
    region.SetSize(0, 720);
    region.SetSize(1, 160);
    region.SetSize(2, 1);
    mosaic->SetRegions(region);
    mosaic->Allocate(true);
    gui::Frame()->imageRGB = mosaic;
  }

  void TearDown() override
  {
    page->tilePictures = savedPictures;
    TilingPanel* tiling = gui::Frame()->tilingPanel;
    tiling->tilesXText->SetValue(savedTilesX);
    tiling->blendTilesCheck->SetValue(savedBlend);
    TileCommands::TearDown();
  }

  double TranslationX(int tile) { return page->sectionTransforms[static_cast<size_t>(tile)]->GetTranslation()[0]; }
  double TranslationY(int tile) { return page->sectionTransforms[static_cast<size_t>(tile)]->GetTranslation()[1]; }
};

TEST_F(TileAlignment, AlignPlacesTheSecondTileBesideTheFirst)
{
  // Tile 0 sits at translation (0, 5); tile 1 is found 320 to its right.
  Send(ID_ALIGN_TILES);
  EXPECT_DOUBLE_EQ(TranslationX(0), 0.0);
  EXPECT_NEAR(TranslationX(1), -320.0, 1e-9);
  EXPECT_NEAR(TranslationY(1), 5.0, 1e-9);
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 5), "-320");
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 2), "520");  // centre 200 less the translation
  // The mosaic was rebuilt: mosaic (600, 80) is tile 1's (280, 85).
  const auto& colour = gui::Frame()->imageRGB;
  EXPECT_EQ(colour->GetPixel({{600, 80, 0}}), page->tilePictures[1]->GetPixel({{280, 85}}));

  // Refinement from a disturbed pose comes back to the same place.
  auto t = page->sectionTransforms[1]->GetTranslation();
  t[0] += 3.0;
  t[1] -= 2.0;
  page->sectionTransforms[1]->SetTranslation(t);
  Send(ID_REFINE_TILES);
  EXPECT_NEAR(TranslationX(1), -320.0, 1.0);
  EXPECT_NEAR(TranslationY(1), 5.0, 1.0);
  EXPECT_DOUBLE_EQ(TranslationX(0), 0.0);
}

TEST_F(TileAlignment, ResetPutsTheTilesBackOnTheTilingPagesRaster)
{
  MyFrame* frame = gui::Frame();
  frame->fileMenu->Enable(ID_SAVE_VOLUME, false);
  Send(ID_RESET_TILES);  // two across, separations 1024 x 768, borders 100
  EXPECT_FLOAT_EQ(static_cast<float>(TranslationX(0)), -100.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(TranslationX(1)), -1124.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(TranslationY(1)), -100.0f);
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 5), "-1124.000000");
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_VOLUME));
  EXPECT_TRUE(frame->histologyLoaded);
}

TEST_F(TileAlignment, NoRowLengthOrNoPictureChangesNothing)
{
  gui::Frame()->tilingPanel->tilesXText->SetValue("0");
  Send(ID_ALIGN_TILES);
  Send(ID_REFINE_TILES);
  EXPECT_DOUBLE_EQ(TranslationX(1), -100.0);

  gui::Frame()->tilingPanel->tilesXText->SetValue("2");
  page->tilePictures[1] = nullptr;
  Send(ID_ALIGN_TILES);  // reported, not fatal
  EXPECT_DOUBLE_EQ(TranslationX(1), -100.0);
}

// Tile 1 shows the field as a camera with gain 0.8 and offset 20 levels would:
// its lightness (0 .. 1) is 0.8 l + 20/255. The equalisation, fitted where it
// overlaps the reference tile 0, gives it the inverse line 1.25 l - 20/(0.8 255).
TEST_F(TileAlignment, LuminanceEqualisationUndoesATilesGainAndOffset)
{
  auto dimmed = FieldTile(320);
  for (itk::ImageRegionIterator<HistologyPanel::PictureType> it(dimmed, dimmed->GetLargestPossibleRegion());
       !it.IsAtEnd(); ++it) {
    itk::RGBPixel<unsigned char> p = it.Get();
    for (unsigned c = 0; c < 3; ++c)
      p[c] = static_cast<unsigned char>(std::lround(0.8 * p[c] + 20.0));
    it.Set(p);
  }
  page->tilePictures[1] = dimmed;
  auto t = page->sectionTransforms[1]->GetTranslation();
  t[0] = -320.0;  // beside tile 0, as the alignment places it
  page->sectionTransforms[1]->SetTranslation(t);
  page->referenceTileIndex = 0;
  page->luminanceSlope[0] = 1.0f;
  page->luminanceIntercept[0] = 0.0f;

  // No raster row length: refused, the corrections stay.
  wxCommandEvent event;
  gui::Frame()->tilingPanel->tilesXText->SetValue("0");
  gui::Frame()->OnCorrectLuminance2D(event);
  EXPECT_EQ(page->luminanceSlope[1], 1.5f);
  EXPECT_EQ(page->luminanceIntercept[1], -7.0f);

  gui::Frame()->tilingPanel->tilesXText->SetValue("2");
  gui::Frame()->OnCorrectLuminance2D(event);
  EXPECT_NEAR(page->luminanceSlope[1], 1.25, 0.01);
  EXPECT_NEAR(page->luminanceIntercept[1], -20.0 / 0.8 / 255.0, 0.005);
  EXPECT_EQ(page->luminanceSlope[0], 1.0f);  // the reference keeps its own
  EXPECT_EQ(page->luminanceIntercept[0], 0.0f);
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 7), wxString::Format("%f", page->luminanceSlope[1]));
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 5), "-320");  // the transforms written back
}

}  // namespace
