// The tiling page's copies of the histology table routines: each works on the
// tiling page's own table, tiles and transforms and leaves the histology
// page's alone. Every test puts both pages back as it found them.
#include "GuiHarness.h"
#include "HistologyPageState.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PyramidBMP.h"
#include "TilingPanel.h"

#include <gtest/gtest.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

class TilingCopies : public ::testing::Test {
protected:
  TilingPanel* page = nullptr;
  HistologyPanel* histology = nullptr;
  gui::HistologyPageState histologyState;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexalo_tiling_copies_" + std::to_string(getpid()));
  wxString answer;
  std::vector<std::array<wxString, 9>> savedCells;
  std::vector<TileTransform::Pointer> savedTransforms, savedCopies;
  std::vector<ColourPicture2D::Pointer> savedTiles;
  std::vector<float> savedSlope, savedIntercept;
  int savedCount = 0;
  bool savedNormalize = false;

  void SetUp() override
  {
    page = gui::Frame()->tilingPanel;
    histology = gui::Frame()->histologyPanel;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(histology, nullptr);
    histologyState.Save(histology);
    for (int r = 0; r < page->sectionGrid->GetNumberRows(); ++r) {
      std::array<wxString, 9> row;
      for (int c = 0; c < 9; ++c)
        row[static_cast<size_t>(c)] = Cell(r, c);
      savedCells.push_back(row);
    }
    savedTransforms = page->tileTransforms;
    savedCopies = page->loadTimeTransforms;
    savedTiles = page->tiles;
    savedSlope = page->luminanceSlope;
    savedIntercept = page->luminanceIntercept;
    savedCount = page->tileCount;
    savedNormalize = page->normalizeColors;
    std::filesystem::create_directories(dir);
    gui::Frame()->fileQuestions.file = [this](const wxString&, const wxString&, const wxString&, bool) {
      return answer;
    };
    gui::Frame()->fileQuestions.folder = [this](const wxString&) { return answer; };
    gui::Frame()->outputPane->Clear();
  }

  void TearDown() override
  {
    gui::Frame()->fileQuestions.file = nullptr;
    gui::Frame()->fileQuestions.folder = nullptr;
    if (page == nullptr || histology == nullptr)
      return;
    MyGrid* grid = page->sectionGrid;
    const int rows = static_cast<int>(savedCells.size());
    if (grid->GetNumberRows() > rows)
      grid->DeleteRows(rows, grid->GetNumberRows() - rows);
    if (grid->GetNumberRows() < rows)
      grid->AppendRows(rows - grid->GetNumberRows());
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 9; ++c)
        grid->SetCellValue(r, c, savedCells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    page->tileTransforms = savedTransforms;
    page->loadTimeTransforms = savedCopies;
    page->tiles = savedTiles;
    page->luminanceSlope = savedSlope;
    page->luminanceIntercept = savedIntercept;
    page->tileCount = savedCount;
    page->normalizeColors = savedNormalize;
    histologyState.Restore(histology);
    std::filesystem::remove_all(dir);
  }

  // The two scan ids are bound on the tiling page itself; no control carries them.
  void Press(int id)
  {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(page);
    page->GetEventHandler()->ProcessEvent(event);
  }

  wxString Cell(int r, int c) const { return page->sectionGrid->GetCellValue(r, c); }
  wxString Pane() const { return gui::Frame()->outputPane->GetValue(); }

  void SetRows(MyGrid* grid, int rows)
  {
    if (grid->GetNumberRows() > rows)
      grid->DeleteRows(rows, grid->GetNumberRows() - rows);
    if (grid->GetNumberRows() < rows)
      grid->AppendRows(rows - grid->GetNumberRows());
  }

  static TileTransform::Pointer Placed(double cx, double cy, double angle, double tx, double ty)
  {
    auto t = TileTransform::New();
    TileTransform::InputPointType c;
    c[0] = cx;
    c[1] = cy;
    t->SetCenter(c);
    t->SetAngle(angle);
    TileTransform::OutputVectorType v;
    v[0] = tx;
    v[1] = ty;
    t->SetTranslation(v);
    return t;
  }

  // The histology page gets a table and transforms of its own that no tiling
  // copy may touch.
  void GiveHistologyOtherState()
  {
    SetRows(histology->sectionGrid, 2);
    for (int c = 0; c < 9; ++c) {
      histology->sectionGrid->SetCellValue(0, c, "h0");
      histology->sectionGrid->SetCellValue(1, c, "h1");
    }
    histology->sectionTransforms = {Placed(1, 2, 0.5, 3, 4), Placed(5, 6, 0.25, 7, 8)};
    histology->sectionCount = 2;
  }

  void ExpectHistologyUntouched() const
  {
    for (int c = 0; c < 9; ++c) {
      EXPECT_EQ(histology->sectionGrid->GetCellValue(0, c), "h0");
      EXPECT_EQ(histology->sectionGrid->GetCellValue(1, c), "h1");
    }
    ASSERT_EQ(histology->sectionTransforms.size(), 2u);
    EXPECT_DOUBLE_EQ(histology->sectionTransforms[1]->GetAngle(), 0.25);
    EXPECT_DOUBLE_EQ(histology->sectionTransforms[1]->GetTranslation()[0], 7);
    EXPECT_EQ(histology->sectionCount, 2);
  }
};

TEST_F(TilingCopies, TransformCellsComeFromTheTilingTransforms)
{
  GiveHistologyOtherState();
  SetRows(page->sectionGrid, 3);
  for (int r = 0; r < 3; ++r) {
    page->sectionGrid->SetCellValue(r, 0, wxString::Format("%i", r));
    page->sectionGrid->SetCellValue(r, 1, "tile");
    for (int c = 2; c <= 8; ++c)
      page->sectionGrid->SetCellValue(r, c, "x");
  }
  page->tileTransforms = {Placed(665.6, 499.2, 0, -1124, -100), Placed(0, 0, M_PI / 2, 2.5e7, 0)};
  page->tileCount = 2;

  EXPECT_THROW(page->SetTransformation(-1), std::out_of_range);
  EXPECT_THROW(page->SetTransformation(2), std::out_of_range);
  EXPECT_EQ(Cell(0, 2), "x");  // nothing written before the throw
  page->SetAllTransformations();
  const char* row0[] = {"665.6", "499.2", "0", "-1124", "-100"};
  for (int c = 2; c <= 6; ++c)
    EXPECT_EQ(Cell(0, c), row0[c - 2]);
  EXPECT_EQ(Cell(1, 4), "1.570796");
  EXPECT_EQ(Cell(1, 5), "2.5e+07");
  EXPECT_EQ(Cell(0, 7), "x");  // luminance cells are not transform cells
  EXPECT_EQ(Cell(2, 2), "x");  // only tileCount rows

  page->tileCount = 5;
  page->ClearAllTransforms();
  EXPECT_EQ(Pane().BeforeFirst('\n'), "5");
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Cell(r, 0), wxString::Format("%i", r));
    EXPECT_EQ(Cell(r, 1), "tile");
    for (int c = 2; c <= 8; ++c)
      EXPECT_EQ(Cell(r, c), "") << r << "," << c;
  }
  ExpectHistologyUntouched();
}

TEST_F(TilingCopies, ResetGridPlacesTheRowsOnTheTilingRaster)
{
  GiveHistologyOtherState();
  SetRows(page->sectionGrid, 7);
  for (int r = 0; r < 7; ++r)
    page->sectionGrid->SetCellValue(r, 4, "0.3");
  page->tileTransforms = {Placed(9, 9, 0.3, 9, 9)};
  page->tiles.assign(200, nullptr);
  // Row 1's tile is loaded: 100 x 50 pixels of 2 x 3 units turn about (100, 75) of the tile.
  auto tile = ColourPicture2D::New();
  ColourPicture2D::RegionType region;
  region.SetSize(0, 100);
  region.SetSize(1, 50);
  tile->SetRegions(region);
  const double spacing[] = {2, 3};
  tile->SetSpacing(spacing);
  tile->Allocate();
  page->tiles[1] = tile;
  page->normalizeColors = true;

  page->ResetGrid();
  EXPECT_EQ(Pane().BeforeFirst('\n'), "ResetGrid");
  EXPECT_FALSE(page->normalizeColors);
  ASSERT_EQ(page->tileTransforms.size(), 7u);  // rows without a transform got one
  const struct {
    int row;
    const char *tx, *ty, *cx, *cy;
  } rows[] = {
      {0, "-100.000000", "-100.000000", "765.599976", "599.200012"},  // the raster's half tile
      {1, "-1124.000000", "-100.000000", "1224.000000", "175.000000"},  // its own tile's half
      {5, "-5220.000000", "-100.000000", "5885.600098", "599.200012"},
      {6, "-100.000000", "-868.000000", "765.599976", "1367.199951"},  // six tiles per raster row
  };
  for (const auto& c : rows) {
    EXPECT_EQ(Cell(c.row, 5), c.tx) << c.row;
    EXPECT_EQ(Cell(c.row, 6), c.ty) << c.row;
    EXPECT_EQ(Cell(c.row, 2), c.cx) << c.row;
    EXPECT_EQ(Cell(c.row, 3), c.cy) << c.row;
    EXPECT_EQ(Cell(c.row, 4), "0.000000") << c.row;  // the angle the transform now has
    const TileTransform* t = page->tileTransforms[static_cast<size_t>(c.row)];
    EXPECT_DOUBLE_EQ(t->GetAngle(), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(t->GetTranslation()[0]), static_cast<float>(std::atof(c.tx)));
    EXPECT_FLOAT_EQ(static_cast<float>(t->GetCenter()[1]), static_cast<float>(std::atof(c.cy)));
  }
  ExpectHistologyUntouched();
}

TEST_F(TilingCopies, FolderScanTakesTilePicturesInNumericOrderAndRebuildsTheRows)
{
  GiveHistologyOtherState();
  for (const char* name : {"10.jpg", "2.jpg", "1.tif", "a.jpg", "x.JPG", "y.jpeg", "z.p.bmp2", "notes.txt"})
    std::ofstream((dir / name).string()) << "x";
  page->luminanceSlope[0] = 3.0f;
  page->normalizeColors = true;
  const auto cwd = std::filesystem::current_path();

  answer = wxString(dir.string());
  Press(ID_LOAD_FOLDER);
  EXPECT_EQ(std::filesystem::current_path(), cwd);  // the question does not move the working folder
  EXPECT_EQ(Pane().BeforeFirst('\n'), "OnOpenFolderGrid");
  EXPECT_NE(Pane().Find("sorting\n"), wxNOT_FOUND);
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 4);
  const char* order[] = {"1.tif", "2.jpg", "10.jpg", "a.jpg"};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Cell(r, 1), wxString((dir / order[r]).string()));
    EXPECT_EQ(Cell(r, 0), wxString::Format("%i", r));
  }
  EXPECT_EQ(page->tileCount, 4);
  EXPECT_FALSE(page->normalizeColors);
  ASSERT_EQ(page->tileTransforms.size(), 4u);
  ASSERT_EQ(page->loadTimeTransforms.size(), 4u);
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_NE(page->tileTransforms[r], page->loadTimeTransforms[r]);  // equal but separate
    for (const TileTransform* t : {page->tileTransforms[r].GetPointer(), page->loadTimeTransforms[r].GetPointer()}) {
      EXPECT_EQ(t->GetCenter()[0], 0);
      EXPECT_EQ(t->GetAngle(), 0);
      EXPECT_EQ(t->GetTranslation()[1], 0);
    }
    EXPECT_EQ(page->luminanceSlope[r], 1.0f);
    EXPECT_EQ(page->luminanceIntercept[r], 0.0f);
  }
  ExpectHistologyUntouched();

  // A stem that is no number keeps its byte-wise place between the numbers.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const char* name : {"3.jpg", "20.jpg", "2a.jpg"})
    std::ofstream((dir / name).string()) << "x";
  Press(ID_LOAD_FOLDER);
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 3);
  const char* mixed[] = {"20.jpg", "2a.jpg", "3.jpg"};
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(Cell(r, 1), wxString((dir / mixed[r]).string()));

  // A cancelled question keeps the table and the count, and still clears the switch.
  page->normalizeColors = true;
  answer = wxString();
  Press(ID_LOAD_FOLDER);
  EXPECT_EQ(page->tileCount, 3);
  EXPECT_EQ(Cell(2, 1), wxString((dir / "3.jpg").string()));
  EXPECT_FALSE(page->normalizeColors);
}

TEST_F(TilingCopies, ListFileFillsTheTilingTableAndItsTransforms)
{
  GiveHistologyOtherState();
  std::ofstream((dir / "tiles.txt").string()) << "a.jpg,10,20,0.5,-3,4,1.5,2\nb.jpg\nc.jpg,1,2,,,,0,\n";
  answer = wxString((dir / "tiles.txt").string());
  Press(ID_LOAD_LIST);
  EXPECT_EQ(page->tileCount, 3);
  EXPECT_NE(Pane().Find("a.jpg,10,20,0.5,-3,4,1.5,2\nb.jpg\n"), wxNOT_FOUND);  // every line echoed
  ASSERT_EQ(page->sectionGrid->GetNumberRows(), 3);
  EXPECT_EQ(Cell(1, 1), wxString(dir.string() + "/b.jpg"));
  EXPECT_EQ(Cell(1, 7), "1");
  EXPECT_EQ(Cell(2, 8), "");
  ASSERT_EQ(page->tileTransforms.size(), 3u);
  EXPECT_DOUBLE_EQ(page->tileTransforms[0]->GetAngle(), 0.5);
  EXPECT_DOUBLE_EQ(page->tileTransforms[0]->GetCenter()[1], 20);
  EXPECT_DOUBLE_EQ(page->loadTimeTransforms[0]->GetTranslation()[0], -3);
  EXPECT_FLOAT_EQ(page->luminanceSlope[0], 1.5f);
  EXPECT_FLOAT_EQ(page->luminanceIntercept[0], 2.0f);
  EXPECT_FLOAT_EQ(page->luminanceSlope[2], 1.0f);  // a slope cell reading 0 means 1
  ExpectHistologyUntouched();

  // A cancelled question empties the count only.
  answer = wxString();
  Press(ID_LOAD_LIST);
  EXPECT_EQ(page->tileCount, 0);
  EXPECT_EQ(Cell(0, 1), wxString(dir.string() + "/a.jpg"));
}

ColourPicture2D::Pointer Picture(unsigned w, unsigned h)
{
  auto picture = ColourPicture2D::New();
  ColourPicture2D::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  picture->SetRegions(region);
  picture->Allocate();
  picture->FillBuffer(itk::RGBPixel<unsigned char>(static_cast<unsigned char>(0)));
  return picture;
}

// Slice z of a w x h stack holds (level, level, level) with level = value(x, y, z).
MosaicVolume::Pointer Stack(unsigned w, unsigned h, unsigned d, unsigned char (*value)(unsigned, unsigned, unsigned))
{
  auto stack = MosaicVolume::New();
  MosaicVolume::RegionType region;
  region.SetSize({{w, h, d}});
  stack->SetRegions(region);
  stack->Allocate();
  for (unsigned z = 0; z < d; ++z)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        const unsigned char v = value(x, y, z);
        stack->SetPixel({{x, y, z}}, itk::RGBPixel<unsigned char>(v));
      }
  return stack;
}

TEST_F(TilingCopies, BoundsComeFromTheTilingTilesAndKeepNegativeCoordinates)
{
  SetRows(page->sectionGrid, 2);
  page->tiles.assign(200, nullptr);
  page->tiles[0] = Picture(10, 5);
  page->tiles[1] = Picture(10, 5);
  // A point p of the mosaic is p + t in the tile, so tile 1 lies at negative coordinates.
  page->tileTransforms = {Placed(0, 0, 0, -100, -50), Placed(0, 0, 0, 20, 30)};
  // The histology page's pictures lie elsewhere.
  const auto histologyPictures = histology->tilePictures;
  histology->tilePictures.assign(200, nullptr);
  histology->tilePictures[0] = Picture(1000, 1000);

  float bounds[4] = {7, 7, 7, 7};
  page->getBounds(bounds);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{-20, 110, -30, 55}));
  EXPECT_EQ(Pane().BeforeFirst('\n'), "getBounds ");
  page->getBounds(bounds, 1);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{-20, -10, -30, -25}));
  page->tiles[1] = nullptr;
  page->getBounds(bounds, 1);  // no tile: unchanged
  EXPECT_EQ(bounds[1], -10);
  histology->tilePictures = histologyPictures;
}

TEST_F(TilingCopies, ColoursMatchTheTilingReferenceSlice)
{
  // Slice 0 is half 10, half 200; slice 1 is half 50, half 60.
  auto stack = Stack(4, 2, 2, [](unsigned x, unsigned, unsigned z) -> unsigned char {
    return z == 0 ? (x < 2 ? 10 : 200) : (x < 2 ? 50 : 60);
  });
  const auto histologyReference = histology->referenceHistograms;
  histology->referenceHistograms = {};
  page->NormalizeColors(stack, nullptr, 0);
  EXPECT_EQ(Pane().BeforeFirst('\n'), "Normalizing");
  EXPECT_EQ(stack->GetPixel({{0, 0, 1}})[0], 10);
  EXPECT_EQ(stack->GetPixel({{3, 1, 1}})[2], 200);
  EXPECT_EQ(stack->GetPixel({{3, 1, 0}})[1], 200);  // the reference keeps its levels
  EXPECT_DOUBLE_EQ(page->referenceHistograms[1][10], 0.5);
  EXPECT_DOUBLE_EQ(page->referenceHistograms[2][199], 0.5);
  EXPECT_EQ(histology->referenceHistograms[0][255], 0.0);  // the histology page's histograms stay

  // A slice alone is matched to the histograms the page holds.
  stack->SetPixel({{0, 0, 1}}, itk::RGBPixel<unsigned char>(static_cast<unsigned char>(250)));
  page->NormalizeColorsSlice(stack, 1);
  EXPECT_EQ(stack->GetPixel({{0, 0, 1}})[0], 200);  // past the reference's top level
  EXPECT_EQ(stack->GetPixel({{1, 0, 1}})[0], 10);

  double histogram[256];
  page->GetCumulativeHistogram(stack, histogram, 0, 7);  // any channel past green is blue
  EXPECT_DOUBLE_EQ(histogram[10], 0.5);
  EXPECT_DOUBLE_EQ(histogram[255], 1.0);
  EXPECT_FALSE(page->NormalizeColors(stack, nullptr, 2));  // no slice 2: nothing changes
  histology->referenceHistograms = histologyReference;
}

TEST_F(TilingCopies, WorkFolderFilesCarryTheTilingTransforms)
{
  auto stack = Stack(3, 2, 2, [](unsigned x, unsigned, unsigned z) -> unsigned char { return x + 10 * z; });
  auto mask = MosaicMask::New();
  mask->SetRegions(stack->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(1);
  page->tileTransforms = {Placed(1, 2, 0.5, 3, 4), Placed(5, 6, 0.75, 7, 8)};
  ASSERT_TRUE(page->WriteSlicesRGB(wxString(dir.string()), stack, mask));
  for (const char* name : {"0.vtk", "0.tfm", "0.mha", "1.vtk", "1.tfm", "1.mha"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  std::ifstream tfm((dir / "1.tfm").string());
  std::stringstream text;
  text << tfm.rdbuf();
  EXPECT_NE(text.str().find("Parameters: 0.75 7 8"), std::string::npos) << text.str();
  EXPECT_NE(Pane().Find("writing mask " + dir.string() + "/1.mha"), wxNOT_FOUND);

  page->tileTransforms.resize(1);  // a slice without a transform ends the export
  EXPECT_FALSE(page->WriteSlicesRGB(wxString(dir.string()), stack, mask));
}

TEST_F(TilingCopies, StackLoaderSizesTheMosaicAndPastesTilesIntoSliceZero)
{
  GiveHistologyOtherState();
  const wxString savedType = page->imageTypeCombo->GetValue();
  const wxString savedX = page->outputPixelSizeXText->GetValue(), savedY = page->outputPixelSizeYText->GetValue();
  PyramidBMP writer;
  SetRows(page->sectionGrid, 4);
  for (int k = 0; k < 3; ++k) {
    const std::string file = (dir / ("t" + std::to_string(k) + ".p.bmp")).string();
    ASSERT_TRUE(writer.WriteBMP(file.c_str(), Picture(100 - 10 * k, 80 - 20 * k), 1.0f, 1.0f));
    page->sectionGrid->SetCellValue(k, 1, file);
  }
  page->sectionGrid->SetCellValue(1, 7, "0");
  page->sectionGrid->SetCellValue(2, 7, "0.5");
  page->sectionGrid->SetCellValue(2, 2, "10");
  page->sectionGrid->SetCellValue(2, 3, "20");
  page->sectionGrid->SetCellValue(2, 4, "0.25");
  page->outputPixelSizeXText->SetValue("1");
  page->outputPixelSizeYText->SetValue("1");
  page->imageTypeCombo->SetValue("Dark field");
  auto colour = MosaicVolume::New();
  auto mask = MosaicMask::New();

  ASSERT_EQ(page->LoadHistologyImages(colour, mask), 0);
  EXPECT_NE(Pane().Find("Required memory = 72000 bytes"), wxNOT_FOUND);  // 3 x 100 x 80 x 3
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 100u);
  EXPECT_EQ(size[1], 80u);
  EXPECT_EQ(size[2], 3u);
  EXPECT_EQ(page->tileCount, 3);
  EXPECT_EQ(colour->GetPixel({{50, 40, 2}})[0], 0);  // dark field: black
  EXPECT_EQ(mask->GetPixel({{50, 40, 2}}), 1);
  ASSERT_EQ(page->tileTransforms.size(), 4u);  // one per table row
  EXPECT_FLOAT_EQ(page->luminanceSlope[1], 1.0f);  // "0" means 1
  EXPECT_FLOAT_EQ(page->luminanceSlope[3], 1.0f);  // an empty cell too
  EXPECT_FLOAT_EQ(page->luminanceSlope[2], 0.5f);

  // Tile pixel = mosaic point + t: tile 0 covers voxels 19..28 across, tile 1 voxels 24..33.
  page->tiles.assign(200, nullptr);
  page->tiles[0] = Picture(10, 10);
  page->tiles[0]->FillBuffer(itk::RGBPixel<unsigned char>(static_cast<unsigned char>(9)));
  page->tiles[1] = Picture(10, 10);
  page->tiles[1]->FillBuffer(itk::RGBPixel<unsigned char>(static_cast<unsigned char>(50)));
  page->tileTransforms[0] = Placed(0, 0, 0, -20, -30);
  page->tileTransforms[1] = Placed(0, 0, 0, -25, -30);
  page->AddHistologyImagesToVolume(colour, mask, 5, 1, false);
  page->AddHistologyImagesToVolume(colour, mask, 5, 0, false);
  page->AddHistologyImagesToVolume(colour, mask, 5, 1, false);  // the later paste wins the overlap
  const struct {
    long x;
    unsigned char value, mask;
  } across[] = {{18, 0, 1}, {19, 9, 0}, {23, 9, 0}, {24, 50, 0}, {33, 50, 0}, {34, 0, 1}};
  for (const auto& c : across) {
    EXPECT_EQ(colour->GetPixel({{c.x, 32, 0}})[1], c.value) << c.x;
    EXPECT_EQ(mask->GetPixel({{c.x, 32, 0}}), c.mask) << c.x;
    EXPECT_EQ(colour->GetPixel({{c.x, 32, 1}})[1], 0) << c.x;  // only slice 0 takes tiles
  }
  page->AddHistologyImagesToVolume(colour, mask, 5, 2, false);  // no stored tile: nothing changes
  EXPECT_NE(Pane().Find("Row 2 has no tile picture"), wxNOT_FOUND);

  // Reloading a row takes its cells: the copy keeps the turn and shift about the origin.
  page->tiles[2] = Picture(4, 4);
  page->LoadHistologySlice(nullptr, colour, mask, 2);
  EXPECT_DOUBLE_EQ(page->tileTransforms[2]->GetCenter()[1], 20);
  EXPECT_FLOAT_EQ(static_cast<float>(page->tileTransforms[2]->GetAngle()), 0.25f);
  EXPECT_DOUBLE_EQ(page->loadTimeTransforms[2]->GetCenter()[0], 0);
  EXPECT_FLOAT_EQ(static_cast<float>(page->loadTimeTransforms[2]->GetAngle()), 0.25f);
  EXPECT_THROW(page->LoadHistologySlice(nullptr, colour, mask, 4), std::out_of_range);

  // A file without a readable header is named and does not size the mosaic.
  page->sectionGrid->SetCellValue(3, 1, wxString((dir / "absent.p.bmp").string()));
  page->imageTypeCombo->SetValue("Bright field");
  ASSERT_EQ(page->LoadHistologyImages(colour, mask), 0);
  EXPECT_NE(Pane().Find("absent.p.bmp as a pyramid BMP file"), wxNOT_FOUND);
  EXPECT_EQ(colour->GetLargestPossibleRegion().GetSize()[0], 100u);
  EXPECT_EQ(colour->GetPixel({{5, 5, 3}})[2], 255);  // bright field: white
  ExpectHistologyUntouched();

  page->imageTypeCombo->SetValue(savedType);
  page->outputPixelSizeXText->SetValue(savedX);
  page->outputPixelSizeYText->SetValue(savedY);
}

}  // namespace
