// The histology page as a 2-D tile set: single-tile edits of the blended
// mosaic, the tile translation, the luminance fit's table cells and the
// row deletion, on the real main window. Sections are small pyramid BMP
// files written by the test; the tile pictures are set by the test, as no
// loader of the page fills them.
#include "GuiHarness.h"
#include "SectionPageState.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PyramidBMP.h"
#include "Settings.h"
#include "TilingPanel.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Picture = PyramidBMP::Picture;

itk::RGBPixel<unsigned char> Rgb(int r, int g, int b)
{
  itk::RGBPixel<unsigned char> p;
  p.Set(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
  return p;
}

// 12 x 8 pixels at pixel size 1: red rises with x, green is the tile's own.
Picture::Pointer GreenTile(int green)
{
  auto p = Picture::New();
  Picture::RegionType region;
  region.SetSize(0, 12);
  region.SetSize(1, 8);
  p->SetRegions(region);
  p->Allocate();
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 12; ++i)
      p->SetPixel({{i, j}}, Rgb(20 * i + 5, green, 100));
  return p;
}

// A folder of the tile batch: `folder`/Polarised, whose path to its list
// data.txt goes onto `lists`. With `list` the folder holds one tile t.p.bmp
// of the given green and the list that text; without, it holds neither.
void AddBatchFolder(const fs::path& folder, int green, const char* list, std::vector<std::string>& lists)
{
  const fs::path polarised = folder / "Polarised";
  fs::create_directories(polarised);
  lists.push_back((polarised / "data.txt").string());
  if (list == nullptr)
    return;
  PyramidBMP writer;
  ASSERT_TRUE(writer.WriteBMP((polarised / "t.p.bmp").string().c_str(), GreenTile(green), 1.0f, 1.0f));
  std::ofstream(lists.back()) << list;
}

class HistologyTiles : public ::testing::Test {
protected:
  MyFrame* frame = nullptr;
  HistologyPanel* page = nullptr;
  TilingPanel* tiling = nullptr;
  fs::path dir = fs::temp_directory_path() / ("vexalo_tiles2d_" + std::to_string(getpid()));
  SectionPageState saved;
  std::vector<HistologyPanel::PictureType::Pointer> savedTiles;
  bool savedBlend = false, savedShow = false;
  int savedSpin = 0;
  arma::vec savedColourVector;

  void SetUp() override
  {
    frame = gui::Frame();
    page = frame->histologyPanel;
    tiling = frame->tilingPanel;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(tiling, nullptr);
    fs::create_directories(dir);
    saved.Save(page);
    savedTiles = page->tilePictures;
    savedBlend = tiling->blendTilesCheck->GetValue();
    savedShow = tiling->showSelectedCheck->GetValue();
    savedSpin = page->sectionSpin->GetValue();
    savedColourVector = frame->settings->hisPanel->colourVector;

    MyGrid* grid = page->sectionGrid;
    grid->ClearGrid();
    if (grid->GetNumberRows() > 3)
      grid->DeleteRows(3, grid->GetNumberRows() - 3);
    PyramidBMP writer;
    const int greens[3] = {10, 250, 90};
    for (int k = 0; k < 3; ++k) {
      const std::string file = (dir / ("tile" + std::to_string(k) + ".p.bmp")).string();
      ASSERT_TRUE(writer.WriteBMP(file.c_str(), GreenTile(greens[k]), 1.0f, 1.0f));
      grid->SetCellValue(k, 0, wxString::Format("%i", k));
      grid->SetCellValue(k, 1, file);
    }
    page->outputPixelSizeXText->SetValue("1");
    page->outputPixelSizeYText->SetValue("1");
    Press(ID_LOAD_HISTOLOGY_IMAGES);
    ASSERT_TRUE(frame->histologyLoaded);
    // Tile 2 lies on tile 0; tile 1 is placed 6 units to the right.
    for (int k = 0; k < 3; ++k) {
      auto tile = GreenTile(greens[k]);
      Picture::PointType origin;
      origin[0] = origin[1] = 0.5;
      tile->SetOrigin(origin);
      page->tilePictures[static_cast<size_t>(k)] = tile;
    }
    HistologyPanel::TransformType::OutputVectorType shift;
    shift[0] = -6;
    shift[1] = 0;
    page->sectionTransforms[1]->SetTranslation(shift);
    page->SetTransformation(1);
  }

  void TearDown() override
  {
    tiling->blendTilesCheck->SetValue(savedBlend);
    tiling->showSelectedCheck->SetValue(savedShow);
    page->sectionSpin->SetValue(savedSpin);
    frame->settings->hisPanel->colourVector = savedColourVector;
    page->tilePictures = savedTiles;
    page->blendSums = BlendAccumulators();
    page->tileWeightMap = nullptr;
    saved.Restore(page);
    gui::ClearImageSet();
    frame->histologyLoaded = false;
    gui::Pump(50);
    fs::remove_all(dir);
  }

  void Press(int id)
  {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(page);
    page->GetEventHandler()->ProcessEvent(event);
    gui::Pump(20);
  }

  void Blend()
  {
    tiling->blendTilesCheck->SetValue(true);
    frame->FlattenHistologyImages();
  }

  int Green(int x, int y) { return frame->imageRGB->GetPixel({{x, y, 0}})[1]; }
  wxString Pane() { return frame->outputPane->GetValue(); }
  wxString Cell(int r, int c) { return page->sectionGrid->GetCellValue(r, c); }
};

}  // namespace

TEST_F(HistologyTiles, RemoveAndAddTileEditTheBlendedMosaic)
{
  Blend();
  // Column 9 is covered by all three tiles, column 3 by tiles 0 and 2 only.
  const int blended = Green(9, 4);
  const int withoutTile1 = Green(3, 4);
  EXPECT_EQ(withoutTile1, (10 + 90) / 2);
  EXPECT_GT(blended, withoutTile1 + 20);

  frame->outputPane->Clear();
  page->RemoveTile(frame->imageRGB, frame->mask, 1);
  EXPECT_TRUE(Pane().Contains("Remove Tile"));
  EXPECT_TRUE(Pane().Contains(wxString::Format("numCPU %u", ResampleWorkUnits()))) << Pane();
  EXPECT_NEAR(Green(9, 4), withoutTile1, 1);
  EXPECT_EQ(Green(3, 4), withoutTile1);

  frame->outputPane->Clear();
  page->AddTile(frame->imageRGB, frame->mask, 1);
  // Adding announces itself with the same line.
  EXPECT_TRUE(Pane().Contains("Remove Tile"));
  EXPECT_NEAR(Green(9, 4), blended, 1);

  // A row without a file name: the line only, the mosaic as it was.
  page->sectionGrid->SetCellValue(2, 1, "");
  frame->outputPane->Clear();
  page->RemoveTile(frame->imageRGB, frame->mask, 2);
  EXPECT_TRUE(Pane().Contains("Remove Tile"));
  EXPECT_FALSE(Pane().Contains("numCPU")) << Pane();
  EXPECT_NEAR(Green(9, 4), blended, 1);
}

TEST_F(HistologyTiles, TranslateSlice2DMovesTheTileAndRebuildsTheGreyCopy)
{
  Blend();
  page->sectionSpin->SetValue(1);
  frame->TranslateSlice2D(-2.0f, 1.0f);
  const auto t = page->sectionTransforms[1]->GetTranslation();
  EXPECT_DOUBLE_EQ(t[0], -8.0);
  EXPECT_DOUBLE_EQ(t[1], 1.0);
  EXPECT_EQ(Cell(1, 5), "-8");
  EXPECT_EQ(Cell(1, 6), "1");
  // Tile 1 now starts at x = 8: column 7 is tiles 0 and 2 alone.
  EXPECT_EQ(Green(7, 4), (10 + 90) / 2);

  // Without the blend, a step of (0, 0) still reloads the section from its
  // row and rebuilds the grey copy in 0..1000.
  tiling->blendTilesCheck->SetValue(false);
  page->sectionSpin->SetValue(0);
  frame->image = gui::GreyVolume(2, 2, 1, [](unsigned, unsigned, unsigned) { return 5000.0f; });
  frame->TranslateSlice2D(0.0f, 0.0f);
  ASSERT_TRUE(frame->image);
  EXPECT_EQ(frame->image->GetLargestPossibleRegion(), frame->imageRGB->GetLargestPossibleRegion());
  float lo = 1e9f, hi = -1e9f;
  for (itk::ImageRegionConstIterator<MyFrame::ImageType> it(frame->image, frame->image->GetLargestPossibleRegion());
       !it.IsAtEnd(); ++it) {
    lo = std::min(lo, it.Get());
    hi = std::max(hi, it.Get());
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_FLOAT_EQ(hi, 1000.0f);
  EXPECT_EQ(frame->imageRGB->GetPixel({{0, 0, 0}})[1], 10);
}

TEST_F(HistologyTiles, LuminanceFitShowsTheStoredCorrectionInTheTable)
{
  // Tile 1 on tile 0, with half tile 0's lightness: the fit doubles it.
  page->sectionTransforms[1]->SetIdentity();
  auto dark = GreenTile(0);
  dark->SetOrigin(page->tilePictures[0]->GetOrigin());
  for (itk::ImageRegionIterator<Picture> it(dark, dark->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
    const auto idx = it.GetIndex();
    const int g = 10 + 5 * static_cast<int>(idx[0]);
    it.Set(Rgb(g, g, g));
    page->tilePictures[0]->SetPixel(idx, Rgb(2 * g, 2 * g, 2 * g));
  }
  page->tilePictures[1] = dark;
  page->luminanceSlope[1] = 1.0f;
  page->luminanceIntercept[1] = 0.0f;
  // The fit leaves no picture behind in the working folder.
  const fs::path before = fs::current_path();
  const fs::path here = dir / "working";
  fs::create_directories(here);
  fs::current_path(here);
  page->UpdateLuminance(0, 1, true);
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(here));
  EXPECT_NEAR(page->luminanceSlope[1], 1.5f, 1e-3f);
  EXPECT_EQ(Cell(1, 7), wxString::Format("%f", page->luminanceSlope[1]));
  EXPECT_EQ(Cell(1, 8), wxString::Format("%f", page->luminanceIntercept[1]));
  EXPECT_TRUE(Pane().Contains("min_lightness 1e+06\nmax_lightness 0")) << Pane().Right(80);
}

TEST_F(HistologyTiles, BlendAndWriteSlicesThroughTheirCommands)
{
  wxCommandEvent none;
  tiling->blendTilesCheck->SetValue(true);
  // No loaded stack: blending leaves the colour volume alone.
  frame->histologyLoaded = false;
  const auto before = frame->imageRGB;
  const auto size = before->GetLargestPossibleRegion().GetSize();
  frame->OnBlend(none);
  EXPECT_EQ(frame->imageRGB, before);
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(), size);
  EXPECT_EQ(Green(3, 4), 10);
  frame->histologyLoaded = true;
  frame->OnBlend(none);
  // Column 3 is covered by tiles 0 and 2 only.
  EXPECT_EQ(Green(3, 4), (10 + 90) / 2);

  // The chosen folder, given without its final "/", receives the files of every slice.
  const fs::path target = dir / "written";
  fs::create_directories(target);
  const auto savedQuestions = frame->fileQuestions;
  wxString asked;
  frame->fileQuestions.folder = [&](const wxString& title) {
    asked = title;
    return wxString(target.string());
  };
  frame->OnWriteSlices(none);
  EXPECT_EQ(asked, "Select Directory");
  const auto slices = static_cast<int>(frame->imageRGB->GetLargestPossibleRegion().GetSize()[2]);
  for (int n = 0; n < slices; ++n)
    for (const char* extension : {".vtk", ".tfm", ".mha"})
      EXPECT_TRUE(fs::exists(target / (std::to_string(n) + extension))) << n << extension;
  EXPECT_FALSE(fs::exists(dir / "written0.vtk"));
  // A cancelled choice writes nothing.
  fs::remove_all(target);
  frame->fileQuestions.folder = [](const wxString&) { return wxString(); };
  frame->OnWriteSlices(none);
  EXPECT_FALSE(fs::exists(target));
  frame->fileQuestions = savedQuestions;
}

TEST_F(HistologyTiles, DeletingARowMovesItsListsAndKeepsTheNumbers)
{
  const auto tile2 = page->tilePictures[2];
  const auto transform2 = page->sectionTransforms[2];
  // The transforms each row had when it was loaded go with their rows too.
  page->loadTimeTransforms.clear();
  for (int r = 0; r < 3; ++r)
    page->loadTimeTransforms.push_back(HistologyPanel::TransformType::New());
  const auto loadTime2 = page->loadTimeTransforms[2];
  const wxString file2 = Cell(2, 1);
  page->sectionSpin->SetValue(1);
  wxCommandEvent none;
  frame->OnDeleteSlice(none);
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 2);
  EXPECT_EQ(Cell(1, 0), "1");
  EXPECT_EQ(Cell(1, 1), file2);
  EXPECT_EQ(page->tilePictures[1], tile2);
  EXPECT_EQ(page->sectionTransforms[1], transform2);
  ASSERT_EQ(page->loadTimeTransforms.size(), 2u);
  EXPECT_EQ(page->loadTimeTransforms[1], loadTime2);

  // The page's own row helper copies the next row and keeps the row count.
  page->DeleteSlice(0);
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 2);
  EXPECT_EQ(Cell(0, 1), file2);
  EXPECT_EQ(Cell(0, 0), "1");
  page->DeleteSlice(1);
  EXPECT_EQ(Cell(1, 1), "");
}

namespace {

MyFrame::RGBImageType::Pointer ColourStack(unsigned nx, unsigned ny, unsigned nz, itk::RGBPixel<unsigned char> value)
{
  auto stack = MyFrame::RGBImageType::New();
  MyFrame::RGBImageType::RegionType region;
  region.SetSize(0, nx);
  region.SetSize(1, ny);
  region.SetSize(2, nz);
  stack->SetRegions(region);
  stack->Allocate();
  stack->FillBuffer(value);
  return stack;
}

}  // namespace

TEST_F(HistologyTiles, GreyOfTheThreeViewPlanesUsesTheVectorFields)
{
  auto colour = ColourStack(4, 5, 6, Rgb(255, 255, 255));
  colour->SetPixel({{2, 4, 5}}, Rgb(255, 0, 0));
  auto grey = MyFrame::ImageType::New();
  grey->SetRegions(colour->GetLargestPossibleRegion());
  grey->Allocate();
  grey->FillBuffer(-1.0f);
  // Coronal plane y 1, sagittal plane x 2, axial plane z 3.
  page->ConvertToGrayAngle(colour, grey, 1, 2, 3);
  int written = 0;
  for (itk::ImageRegionConstIterator<MyFrame::ImageType> it(grey, grey->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
    written += it.Get() != -1.0f ? 1 : 0;
  EXPECT_EQ(written, 60);
  EXPECT_EQ(grey->GetPixel({{0, 0, 0}}), -1.0f);
  EXPECT_NEAR(grey->GetPixel({{2, 0, 0}}), 453.8, 0.1);
  EXPECT_NEAR(grey->GetPixel({{2, 4, 5}}), 96.48, 0.01);
  EXPECT_NEAR(page->vectorTheta, 1.47433, 1e-5);
  EXPECT_NEAR(page->vectorPhi, 1.28186, 1e-5);
}

TEST_F(HistologyTiles, GreySectionExportWritesThreeFilesPerSection)
{
  auto colour = ColourStack(4, 3, 3, Rgb(100, 100, 100));
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(colour->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(255);
  const fs::path out = dir / "grey";
  fs::create_directories(out);
  frame->outputPane->Clear();
  page->WriteSlices(out.string(), colour, mask);
  for (int n = 0; n < 3; ++n)
    for (const char* extension : {".vtk", ".tfm", ".mha"})
      EXPECT_TRUE(fs::exists(out / (std::to_string(n) + extension))) << n << extension;
  EXPECT_TRUE(Pane().Contains("writing image " + (out / "0.vtk").string()));
  EXPECT_TRUE(Pane().Contains("writing mask " + (out / "2.mha").string()));
  EXPECT_FALSE(Pane().Contains("writing transform"));

  auto reader = itk::ImageFileReader<itk::Image<float, 2>>::New();
  reader->SetFileName((out / "1.vtk").string());
  reader->Update();
  const double w[3] = {0.2126, 0.7152, 0.0722};
  const double expected = 100.0 * (w[0] + w[1] + w[2]) / (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  EXPECT_NEAR(reader->GetOutput()->GetPixel({{3, 2}}), expected, 1e-3);
}

TEST_F(HistologyTiles, StackOfATileSetTakesItsExtentFromThePlacedTiles)
{
  MyGrid* grid = page->sectionGrid;
  grid->AppendRows(7);  // 10 rows, 3 named
  auto colour = MyFrame::RGBImageType::New();
  auto mask = MyFrame::MaskType::New();
  frame->outputPane->Clear();
  ASSERT_EQ(page->LoadHistologyImages2D(colour, mask), 0) << Pane();
  EXPECT_EQ(page->sectionTransforms.size(), 10u);
  EXPECT_EQ(page->loadTimeTransforms.size(), 10u);
  EXPECT_EQ(page->sectionCount, 3);
  EXPECT_EQ(page->lastSectionIndex, 2);
  // Tile 1 is placed 6 units right of tile 0: 18 x 8 units at voxel size 1.
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 18u);
  EXPECT_EQ(size[1], 8u);
  EXPECT_EQ(size[2], 3u);
  EXPECT_EQ(mask->GetLargestPossibleRegion().GetSize(), size);
  EXPECT_TRUE(Pane().Contains("Required memory = 1296 bytes")) << Pane();

  // Without tile pictures there is no extent: refused, volumes untouched.
  page->tilePictures.assign(page->tilePictures.size(), nullptr);
  auto untouched = MyFrame::RGBImageType::New();
  EXPECT_NE(page->LoadHistologyImages2D(untouched, mask), 0);
  EXPECT_EQ(untouched->GetLargestPossibleRegion().GetNumberOfPixels(), 0u);
}

TEST_F(HistologyTiles, StackOfMoreThanAThousandRowsKeepsEveryRowsLuminance)
{
  MyGrid* grid = page->sectionGrid;
  grid->AppendRows(1197);  // 1200 rows, 3 named
  grid->SetCellValue(1100, 7, "2");
  grid->SetCellValue(1100, 8, "0.5");
  grid->SetCellValue(1199, 7, "0.25");
  const int tilingRows = tiling->sectionGrid->GetNumberRows();
  auto colour = MyFrame::RGBImageType::New();
  auto mask = MyFrame::MaskType::New();
  ASSERT_EQ(page->LoadHistologyImages2D(colour, mask), 0) << Pane();
  ASSERT_GE(page->luminanceSlope.size(), 1200u);
  EXPECT_FLOAT_EQ(page->luminanceSlope[1100], 2.0f);
  EXPECT_FLOAT_EQ(page->luminanceIntercept[1100], 0.5f);
  EXPECT_FLOAT_EQ(page->luminanceSlope[1199], 0.25f);
  EXPECT_FLOAT_EQ(page->luminanceSlope[1000], 1.0f);  // an empty "Slope" reads as 1
  EXPECT_EQ(page->sectionTransforms.size(), 1200u);
  EXPECT_EQ(colour->GetLargestPossibleRegion().GetSize()[2], 3u);
  // The gauge ends empty; it never goes past its range of 100.
  wxGauge* gauge = frame->statusBar->GetGauge();
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->GetValue(), 0);
  EXPECT_EQ(gauge->GetRange(), 100);
  EXPECT_EQ(tiling->sectionGrid->GetNumberRows(), tilingRows);
}

TEST_F(HistologyTiles, ReloadAndFlipRebuildTheChosenTilesSlice)
{
  tiling->blendTilesCheck->SetValue(false);
  page->sectionSpin->SetValue(1);
  wxCommandEvent none;
  // Tile 1 sits 6 units right of the slice's start: slice column x >= 6 shows
  // tile column x - 6, whose red is 20 (x - 6) + 5.
  auto red = [&](int x) { return static_cast<int>(frame->imageRGB->GetPixel({{x, 4, 1}})[0]); };

  // A stack spoilt by hand: the tile's slice comes back from its file, and the grey copy follows.
  frame->imageRGB->FillBuffer(Rgb(1, 2, 3));
  frame->OnReloadSlice2D(none);
  for (int x = 6; x < 12; ++x)
    EXPECT_EQ(red(x), 20 * (x - 6) + 5) << x;
  EXPECT_EQ(frame->imageRGB->GetPixel({{8, 4, 1}})[1], 250);
  ASSERT_TRUE(frame->image);
  EXPECT_EQ(frame->image->GetLargestPossibleRegion(), frame->imageRGB->GetLargestPossibleRegion());

  // Flip X, confirmed, mirrors the tile's picture file left to right and
  // shows it: tile column c now holds what column 11 - c held.
  const auto savedQuestions = frame->fileQuestions;
  frame->fileQuestions.confirm = [](const wxString&, const wxString&) { return true; };
  frame->OnFlipX2D(none);
  frame->fileQuestions = savedQuestions;
  for (int x = 6; x < 12; ++x)
    EXPECT_EQ(red(x), 20 * (11 - (x - 6)) + 5) << x;
  EXPECT_TRUE(Pane().Contains("Flipping in X-axis ")) << Pane();
}

TEST_F(HistologyTiles, TileCommandsTurnRefineAndRemoveTheChosenTile)
{
  Blend();
  // Column 9 is covered by all three tiles (see RemoveAndAddTileEditTheBlendedMosaic).
  const int blended = Green(9, 4);
  page->sectionSpin->SetValue(1);
  page->rotateStepText->SetValue("5");
  const double before = page->sectionTransforms[1]->GetAngle();
  wxCommandEvent none;
  const int tilingRows = tiling->sectionGrid->GetNumberRows();
  if (tilingRows < 2)
    tiling->sectionGrid->AppendRows(2 - tilingRows);
  const wxString tilingRotation = tiling->sectionGrid->GetCellValue(1, 4);
  tiling->sectionGrid->SetCellValue(1, 4, "tiling");
  ASSERT_EQ(before, 0.0);
  frame->OnReloadSliceCW2D(none);
  EXPECT_NEAR(page->sectionTransforms[1]->GetAngle(), before - 5 * 0.0174533, 1e-6);
  // The "Rotation" cell takes the angle with six decimals first; the
  // transform's own row then rewrites it in the table's seven digits.
  EXPECT_EQ(Cell(1, 4), "-0.0872665");
  frame->OnReloadSliceCCW2D(none);
  EXPECT_NEAR(page->sectionTransforms[1]->GetAngle(), before, 1e-6);
  EXPECT_NEAR(std::strtod(Cell(1, 4).c_str(), nullptr), 0.0, 1e-9);
  // Turned back, the tile is in the mosaic again as it was blended first.
  EXPECT_NEAR(Green(9, 4), blended, 1);
  EXPECT_EQ(tiling->sectionGrid->GetCellValue(1, 4), "tiling");
  tiling->sectionGrid->SetCellValue(1, 4, tilingRotation);
  if (tilingRows < 2)
    tiling->sectionGrid->DeleteRows(tilingRows, 2 - tilingRows);

  // One tile per raster row: tile 1 lies below the reference tile 0.
  HisPanel2D* align = frame->settings->hisPanel2D;
  const wxString savedIterations = align->alignIterations->GetValue();
  const wxString savedTilesX = tiling->tilesXText->GetValue();
  const int savedTilingSpin = tiling->sectionSpin->GetValue();
  tiling->tilesXText->SetValue("1");
  tiling->sectionSpin->SetValue(1);
  auto registrations = [&](const wxString& iterations) {
    align->alignIterations->SetValue(iterations);
    frame->outputPane->Clear();
    frame->OnRefineTile2D(none);
    int count = 0;
    for (size_t at = Pane().find("RigidRegistrationAndWriteTransforms2D "); at != wxString::npos;
         at = Pane().find("RigidRegistrationAndWriteTransforms2D ", at + 1))
      ++count;
    return count;
  };
  EXPECT_EQ(registrations("0"), 1);
  EXPECT_EQ(registrations("-1"), 0);
  align->alignIterations->SetValue(savedIterations);
  tiling->tilesXText->SetValue(savedTilesX);
  tiling->sectionSpin->SetValue(savedTilingSpin);

  // Removing tile 1 (from a blend of the refined placement): tile 2 moves up
  // with its picture and transform, "Nr" stays.
  Blend();
  const auto tile2 = page->tilePictures[2];
  const auto transform2 = page->sectionTransforms[2];
  frame->OnRemoveTile2D(none);
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 2);
  EXPECT_EQ(Cell(1, 0), "1");
  EXPECT_EQ(page->tilePictures[1], tile2);
  EXPECT_EQ(page->sectionTransforms[1], transform2);
  // Column 9 no longer has tile 1's green.
  EXPECT_NEAR(Green(9, 4), (10 + 90) / 2, 1);
}

TEST_F(HistologyTiles, TileBatchSavesEachListedFolderAndSkipsAnUnreadableList)
{
  // Folder 1 has no list; folder 3 follows a folder that loaded, and its list
  // has a blank line, which names no tile, so its stack cannot be loaded.
  std::vector<std::string> lists;
  for (int k = 0; k < 4; ++k)
    ASSERT_NO_FATAL_FAILURE(AddBatchFolder(dir / ("folder" + std::to_string(k)), 60 * k + 20,
                                           k == 1   ? nullptr
                                           : k == 3 ? "t.p.bmp,1,0,0,0,0,0,0,0,1,0\n\n"
                                                    : "t.p.bmp,1,0,0,0,0,0,0,0,1,0\n",
                                           lists));
  frame->outputPane->Clear();
  EXPECT_EQ(frame->RunTileScript(lists), 2);
  for (int k = 0; k < 4; ++k)
    for (const char* name : {"polarised.jpg", "polarised.png"})
      EXPECT_EQ(fs::exists(fs::path(lists[static_cast<size_t>(k)]).parent_path() / name), k == 0 || k == 2)
          << k << name;
  EXPECT_TRUE(Pane().Contains("cannot be read; the folder is skipped")) << Pane();
  EXPECT_TRUE(Pane().Contains("could not be loaded; the folder is skipped")) << Pane();
  // The stack shown is folder 2's, the last that loaded, and the table names
  // it: folder 3's rows (its tile and the blank line) are put back.
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 1);
  EXPECT_EQ(Cell(0, 1), wxString::FromUTF8((fs::path(lists[2]).parent_path() / "t.p.bmp").string()));
  EXPECT_EQ(page->sectionCount, 1);
}

// Unsaved edits are asked about once for a whole batch: No runs nothing;
// after Yes no folder's load asks again, and edits that no folder replaced
// (every list unreadable) are still unsaved.
TEST_F(HistologyTiles, TileBatchAsksOnceAboutUnsavedEdits)
{
  std::vector<std::string> lists, unreadable;
  for (int k = 0; k < 2; ++k)
    ASSERT_NO_FATAL_FAILURE(
        AddBatchFolder(dir / ("asked" + std::to_string(k)), 60 * k + 20, "t.p.bmp,1,0,0,0,0,0,0,0,1,0\n", lists));
  ASSERT_NO_FATAL_FAILURE(AddBatchFolder(dir / "none", 0, nullptr, unreadable));
  int asked = 0;
  bool answer = false;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString&) { return ++asked, answer; };
  const struct {
    bool answer;
    const std::vector<std::string>* lists;
    int saved;
  } cases[] = {{false, &lists, 0}, {true, &unreadable, 0}, {true, &lists, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + " " + std::to_string(c.lists->size()));
    frame->unsavedImage = true;
    asked = 0;
    answer = c.answer;
    EXPECT_EQ(frame->RunTileScript(*c.lists), c.saved);
    EXPECT_EQ(asked, 1);
    if (c.saved == 0)
      EXPECT_TRUE(frame->unsavedImage);  // nothing took the edited image's place
  }
  frame->fileQuestions.confirm = nullptr;
  frame->unsavedImage = frame->unsavedMask = false;
}

TEST_F(HistologyTiles, EqualisationReadsAndRemapsBlueForAnyChannelPastGreen)
{
  // Blue holds 100 and 200 in equal parts; the reference has blue 150 only.
  auto stack = ColourStack(4, 2, 2, Rgb(10, 20, 150));
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y)
      stack->SetPixel({{x, y, 1}}, Rgb(10, 20, x < 2 ? 100 : 200));
  double source[256], reference[256];
  page->GetCumulativeHistogram(stack, source, 1, 5);
  page->GetCumulativeHistogram(stack, reference, 0, 7);
  EXPECT_DOUBLE_EQ(source[100], 0.5);
  EXPECT_DOUBLE_EQ(reference[150], 1.0);
  page->EqualizeHistograms(stack, source, reference, 1, 5);
  EXPECT_EQ(stack->GetPixel({{0, 0, 1}}), Rgb(10, 20, 150));
  EXPECT_EQ(stack->GetPixel({{3, 1, 1}}), Rgb(10, 20, 150));
  EXPECT_EQ(page->valueMap[200], 150);
}

namespace {

// A renderer whose cells want a fixed width, so that sizing a column to its
// content gives a known width.
class FixedWidthRenderer : public wxGridCellStringRenderer {
public:
  explicit FixedWidthRenderer(int width) : width(width) {}
  wxSize GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) override { return wxSize(width, 10); }
  wxGridCellRenderer* Clone() const override { return new FixedWidthRenderer(width); }

private:
  int width;
};

void WantWidths(wxGrid* grid, std::initializer_list<int> widths)
{
  int c = 0;
  for (int w : widths) {
    auto* attr = new wxGridCellAttr;
    attr->SetRenderer(new FixedWidthRenderer(w));
    grid->SetColAttr(c++, attr);
  }
}

}  // namespace

TEST_F(HistologyTiles, GridColumnsWidenToTheClientWidthAndTheChangeIsLoggedByItsOwnPage)
{
  auto* window = new wxFrame(frame, wxID_ANY, "grid", wxDefaultPosition, wxSize(1000, 400));
  auto* panel = new wxPanel(window);
  auto* grid = new wxGrid(panel, wxID_ANY, wxPoint(0, 0), wxSize(800, 200));
  grid->CreateGrid(1, 3);
  grid->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);
  grid->SetClientSize(800, 200);
  window->Show();
  gui::Pump(20);
  ASSERT_EQ(grid->GetClientSize().GetWidth(), 800);
  // What sizing a column to its content adds to the cells' own width.
  WantWidths(grid, {50, 50, 50});
  grid->AutoSizeColumns(true);
  const int margin = grid->GetColSize(0) - 50;
  WantWidths(grid, {100 - margin, 200 - margin, 100 - margin});
  grid->AutoSizeColumns(true);
  ASSERT_EQ(grid->GetColSize(1), 200);

  // Content 100, 200 and 100 in 800: twice each, less 2 but for the last.
  for (auto recalculate : {&HistologyPanel::RecalculateGridSize, &TilingPanel::RecalculateGridSize}) {
    for (int c = 0; c < 3; ++c)
      grid->SetColSize(c, 10);
    recalculate(grid, 3);
    EXPECT_EQ(grid->GetColSize(0), 198);
    EXPECT_EQ(grid->GetColSize(1), 398);
    EXPECT_EQ(grid->GetColSize(2), 200);
  }
  // Content wider than the grid: the columns keep their content widths.
  WantWidths(grid, {300 - margin, 400 - margin, 200 - margin});
  HistologyPanel::RecalculateGridSize(grid, 3);
  EXPECT_EQ(grid->GetColSize(0), 300);
  EXPECT_EQ(grid->GetColSize(1), 400);
  EXPECT_EQ(grid->GetColSize(2), 200);
  window->Destroy();

  // A table change is logged in the pane of the page whose handler runs, and
  // the change goes ahead.
  auto* histologyPane = new wxRichTextCtrl(frame, wxID_ANY);
  auto* tilingPane = new wxRichTextCtrl(frame, wxID_ANY);
  wxRichTextCtrl* const savedHistologyPane = page->logTarget;
  wxRichTextCtrl* const savedTilingPane = tiling->logTarget;
  page->logTarget = histologyPane;
  tiling->logTarget = tilingPane;
  wxGridEvent change(wxID_ANY, wxEVT_GRID_CELL_CHANGING, page->sectionGrid, 0, 1);
  auto lines = [](wxRichTextCtrl* pane) { return pane->GetValue().Trim().Freq('\n') + 1; };
  page->OnGridChanging(change);
  EXPECT_EQ(histologyPane->GetValue().Trim(), "OnGridChanging");
  EXPECT_EQ(tilingPane->GetValue(), "");
  EXPECT_TRUE(change.IsAllowed());
  EXPECT_FALSE(change.GetSkipped());
  tiling->OnGridChanging(change);
  EXPECT_EQ(tilingPane->GetValue().Trim(), "OnGridChanging");
  EXPECT_EQ(lines(histologyPane), 1);
  page->logTarget = savedHistologyPane;
  tiling->logTarget = savedTilingPane;
  histologyPane->Destroy();
  tilingPane->Destroy();
}
