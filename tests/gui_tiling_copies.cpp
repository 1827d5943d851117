// The tiling page's copies of the histology table routines: each works on the
// tiling page's own table, tiles and transforms and leaves the histology
// page's alone. Every test puts both pages back as it found them.
#include "FieldWarpReference.h"
#include "GuiHarness.h"
#include "SectionPageState.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "ColourSeeds.h"
#include "DeformableUpsampling.h"
#include "FieldRelaxation.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PyramidBMP.h"
#include "SectionStackFields.h"
#include "Settings.h"
#include "StackFixtures.h"
#include "TilingPanel.h"
#include "TileRegistration.h"

#include <gtest/gtest.h>

#include <itkDisplacementFieldTransform.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionConstIterator.h>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkLookupTable.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// An all-black picture of w x h pixels.
ColourPicture2D::Pointer Picture(unsigned w, unsigned h);

class TilingCopies : public ::testing::Test {
protected:
  TilingPanel* page = nullptr;
  HistologyPanel* histology = nullptr;
  SectionPageState histologyState;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexalo_tiling_copies_" + std::to_string(getpid()));
  wxString answer;
  SectionPageState tilingState;

  void SetUp() override
  {
    page = gui::Frame()->tilingPanel;
    histology = gui::Frame()->histologyPanel;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(histology, nullptr);
    histologyState.Save(histology);
    tilingState.Save(page);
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
    tilingState.Restore(page);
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

  // Three tiling rows whose cell (r, c) reads "r:c" and whose transforms turn by
  // r, beside a histology page with other state.
  void ThreeNumberedRows()
  {
    GiveHistologyOtherState();
    SetRows(page->sectionGrid, 3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 9; ++c)
        page->sectionGrid->SetCellValue(r, c, wxString::Format("%d:%d", r, c));
    page->tileTransforms = {Placed(0, 0, 0, 0, 0), Placed(0, 0, 1, 0, 0), Placed(0, 0, 2, 0, 0)};
  }

  // Rows "a.jpg" and "b.jpg" with stored 10 x 10 tiles of the two greys.
  void TwoTiles(unsigned char first, unsigned char second)
  {
    SetRows(page->sectionGrid, 2);
    page->sectionGrid->SetCellValue(0, 1, "a.jpg");
    page->sectionGrid->SetCellValue(1, 1, "b.jpg");
    page->tiles.assign(200, nullptr);
    const unsigned char greys[2] = {first, second};
    for (size_t k = 0; k < 2; ++k) {
      page->tiles[k] = Picture(10, 10);
      page->tiles[k]->FillBuffer(itk::RGBPixel<unsigned char>(greys[k]));
    }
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
  // First the caller's 7s widened by each tile's (0, 0) and (10, 5) corners, then the result.
  EXPECT_EQ(Pane(), "getBounds \n-20\n110\n-30\n55\n-20\n110\n-30\n55\n");
  gui::Frame()->outputPane->Clear();
  float high[4] = {200, -200, 200, -200};
  page->getBounds(high);
  EXPECT_EQ(Pane(), "getBounds \n-20\n110\n-30\n55\n-20\n110\n-30\n55\n");
  gui::Frame()->outputPane->Clear();
  float wide[4] = {-500, 500, 7, 7};
  page->getBounds(wide);
  EXPECT_EQ(Pane(), "getBounds \n-500\n500\n-30\n55\n-20\n110\n-30\n55\n");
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

  // The grey form projects onto this page's vector: (R, G, B) . (2, 0, 0) / 4 = R / 2.
  const wxString saved[] = {page->vectorRedText->GetValue(), page->vectorGreenText->GetValue(),
                            page->vectorBlueText->GetValue()};
  page->vectorRedText->SetValue("2");
  page->vectorGreenText->SetValue("0");
  page->vectorBlueText->SetValue("0");
  gui::Frame()->outputPane->Clear();
  std::filesystem::remove(dir / "1.vtk");
  ASSERT_TRUE(page->WriteSlices(wxString(dir.string() + "/"), stack, mask));
  EXPECT_EQ(Pane().Find("writing transform"), wxNOT_FOUND);
  EXPECT_NE(Pane().Find("writing image " + dir.string() + "/1.vtk"), wxNOT_FOUND);
  auto reader = itk::ImageFileReader<itk::Image<float, 2>>::New();
  reader->SetFileName((dir / "1.vtk").string());
  reader->Update();
  EXPECT_FLOAT_EQ(reader->GetOutput()->GetPixel({{2, 1}}), 6.0f);  // (2 + 10) / 2
  page->vectorRedText->SetValue(saved[0]);
  page->vectorGreenText->SetValue(saved[1]);
  page->vectorBlueText->SetValue(saved[2]);

  page->tileTransforms.resize(1);  // a slice without a transform ends the export
  EXPECT_FALSE(page->WriteSlicesRGB(wxString(dir.string()), stack, mask));
}

TEST_F(TilingCopies, DeformationPassWarpsTheTilingSectionsThroughTheirNewFields)
{
  // The histology page's table names pictures that do not exist and its
  // transforms differ: the pass must read the tiling page's.
  GiveHistologyOtherState();
  const wxString savedFolder = page->workFolderText->GetValue();
  const wxString savedX = page->inputPixelSizeXText->GetValue(), savedY = page->inputPixelSizeYText->GetValue();
  const std::filesystem::path work = dir / "work";
  std::filesystem::create_directories(work);
  page->workFolderText->ChangeValue(wxString(work.string()));
  const warpref::AffineStack fields;
  fields.Write(work.string());
  const std::string picture = (dir / "t1.mha").string();
  auto writer = itk::ImageFileWriter<UpsamplePicture>::New();
  writer->SetFileName(picture);
  writer->SetInput(warpref::LinearPicture(120, 80, 0.5, 0.5));
  writer->Update();
  SetRows(page->sectionGrid, 3);
  page->sectionGrid->SetCellValue(1, 1, wxString(picture));
  page->tileTransforms = {Placed(0, 0, 0, 0, 0), warpref::RigidTransform(0.06, 24, 16, 5, 3), Placed(0, 0, 0, 0, 0)};
  page->inputPixelSizeXText->ChangeValue("0.5");
  page->inputPixelSizeYText->ChangeValue("0.5");

  auto stack = MosaicVolume::New();
  stack->SetRegions(MosaicVolume::SizeType{{warpref::AffineStack::kW, warpref::AffineStack::kH, 3}});
  stack->Allocate();
  stack->FillBuffer(itk::RGBPixel<unsigned char>(static_cast<unsigned char>(0)));
  ASSERT_TRUE(page->ApplyDeformations(stack, 1, 1, 1, true, true));
  const warpref::AffineMap inverse = warpref::Inverse(fields.NewField());
  const warpref::AffineMap rigid = warpref::RigidMap(0.06, 24, 16, 5, 3);
  warpref::ExpectSliceSamples(stack, 1, [&](warpref::Point p) { return rigid(inverse(p)); });
  EXPECT_EQ(stack->GetPixel({{20, 14, 0}})[0], 0);
  ExpectHistologyUntouched();

  // One neighbour samples the average every 8 units: a pair field that moves
  // only column 8 gives section 0 half its quarter at column 4, where a grid
  // of 4 would give nothing. Without the warp flag no slice changes.
  const std::filesystem::path bump = dir / "bump";
  std::filesystem::create_directories(bump);
  page->workFolderText->ChangeValue(wxString(bump.string()));
  {
    auto field = DisplacementField2D::New();
    field->SetRegions(DisplacementField2D::SizeType{{warpref::AffineStack::kW, warpref::AffineStack::kH}});
    field->Allocate();
    field->FillBuffer(itk::Vector<float, 2>(0.0f));
    for (long y = 0; y < static_cast<long>(warpref::AffineStack::kH); ++y)
      field->SetPixel({{8, y}}, itk::Vector<float, 2>(4.0f));
    auto fieldWriter = itk::ImageFileWriter<DisplacementField2D>::New();
    fieldWriter->SetFileName(PairFieldPath(bump.string(), 0, 1));
    fieldWriter->SetInput(field);
    fieldWriter->Update();
  }
  const auto before = stack->GetPixel({{20, 14, 1}});
  ASSERT_TRUE(page->ApplyDeformations(stack, 0, 0, 1, false, true));
  const auto moved = warpref::StoredDisplacement(PassFieldPath(bump.string(), 0), 4, 10);
  EXPECT_NEAR(moved[0], 0.5, 1e-4);
  EXPECT_NEAR(warpref::StoredDisplacement(PassFieldPath(bump.string(), 0), 8, 10)[0], 1.0, 1e-4);
  EXPECT_EQ(stack->GetPixel({{20, 14, 1}}), before);

  // A page without a work-folder field has no folder to work in: refused, not a crash.
  wxTextCtrl* const folderField = page->workFolderText;
  page->workFolderText = nullptr;
  EXPECT_FALSE(page->ApplyDeformations(stack, 0, 0, 1, true, false));
  page->workFolderText = folderField;
  EXPECT_EQ(stack->GetPixel({{20, 14, 1}}), before);

  page->workFolderText->ChangeValue(savedFolder);
  page->inputPixelSizeXText->ChangeValue(savedX);
  page->inputPixelSizeYText->ChangeValue(savedY);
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

TEST_F(TilingCopies, StackLoaderRefusesMosaicsItCannotHoldAndMatchesTheTileNotTheMosaic)
{
  const wxString savedX = page->outputPixelSizeXText->GetValue(), savedY = page->outputPixelSizeYText->GetValue();
  const auto savedReference = page->referenceHistograms;
  SetRows(page->sectionGrid, 1);
  const std::string file = (dir / "big.p.bmp").string();
  ASSERT_TRUE(PyramidBMP().WriteBMP(file.c_str(), Picture(1000, 800), 2.24f, 2.24f));
  page->sectionGrid->SetCellValue(0, 1, wxString(file));
  page->tileTransforms = {Placed(1, 2, 0.5, 3, 4)};
  page->tileCount = 7;
  auto colour = MosaicVolume::New();
  auto mask = MosaicMask::New();

  // 224000 x 179200 output pixels: more than the machine holds, refused before anything changes.
  page->outputPixelSizeXText->SetValue("0.01");
  page->outputPixelSizeYText->SetValue("0.01");
  EXPECT_EQ(page->LoadHistologyImages(colour, mask), 1);
  EXPECT_NE(Pane().Find("more memory than the machine has"), wxNOT_FOUND);
  // Rows whose headers give no size leave nothing to load.
  page->sectionGrid->SetCellValue(0, 1, wxString((dir / "absent.p.bmp").string()));
  page->outputPixelSizeXText->SetValue("8");
  page->outputPixelSizeYText->SetValue("8");
  EXPECT_EQ(page->LoadHistologyImages(colour, mask), 1);
  EXPECT_NE(Pane().Find("No tile gives a mosaic"), wxNOT_FOUND);
  EXPECT_EQ(colour->GetLargestPossibleRegion().GetNumberOfPixels(), 0u);
  EXPECT_EQ(page->tileCount, 7);
  ASSERT_EQ(page->tileTransforms.size(), 1u);
  EXPECT_DOUBLE_EQ(page->tileTransforms[0]->GetAngle(), 0.5);

  // Matching colours while pasting: without reference histograms the tile
  // keeps its colours (an empty reference would turn it white); with them
  // the tile is matched, and what was pasted before is not matched again.
  TwoTiles(9, 9);
  page->tileTransforms = {Placed(0, 0, 0, 0, 0), Placed(0, 0, 0, -20, 0)};  // tile 1 covers x 20 to 29
  colour = Stack(30, 10, 1, [](unsigned, unsigned, unsigned) -> unsigned char { return 0; });
  mask->SetRegions(colour->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(1);
  page->normalizeColors = true;
  page->referenceHistograms = {};
  page->fieldTransform = SectionFieldTransform::New();
  page->AddHistologyImagesToVolume(colour, mask, 5, 0, true);
  EXPECT_FALSE(page->fieldTransform);  // a paste lets go of an earlier denoising's inverse field
  EXPECT_NE(Pane().Find("No reference colours are held"), wxNOT_FOUND);
  EXPECT_EQ(colour->GetPixel({{5, 5, 0}})[0], 9);
  // Every channel of the reference sits at level 60.
  for (auto& channel : page->referenceHistograms)
    for (int j = 0; j < 256; ++j)
      channel[static_cast<size_t>(j)] = j >= 60 ? 1.0 : 0.0;
  page->AddHistologyImagesToVolume(colour, mask, 5, 1, true);
  EXPECT_EQ(colour->GetPixel({{25, 5, 0}}), itk::RGBPixel<unsigned char>(static_cast<unsigned char>(60)));
  EXPECT_EQ(colour->GetPixel({{5, 5, 0}})[0], 9);  // the first tile is not remapped
  EXPECT_EQ(page->tiles[1]->GetPixel({{3, 3}})[0], 9);  // the stored tile keeps its colours

  page->referenceHistograms = savedReference;
  page->outputPixelSizeXText->SetValue(savedX);
  page->outputPixelSizeYText->SetValue(savedY);
}

TEST_F(TilingCopies, GreyConversionReadsTheTilingVectorAndChoice)
{
  auto stack = Stack(2, 2, 1, [](unsigned, unsigned, unsigned) -> unsigned char { return 0; });
  stack->FillBuffer(itk::RGBPixel<unsigned char>());
  itk::RGBPixel<unsigned char> p;
  p.Set(10, 20, 30);
  stack->FillBuffer(p);
  auto grey = itk::Image<float, 3>::New();
  grey->SetRegions(stack->GetLargestPossibleRegion());
  grey->Allocate();
  const wxString saved[] = {page->vectorRedText->GetValue(), page->vectorGreenText->GetValue(),
                            page->vectorBlueText->GetValue(), histology->vectorBlueText->GetValue(),
                            histology->vectorRedText->GetValue(), page->grayConversionCombo->GetValue(),
                            histology->grayConversionCombo->GetValue()};
  const double histologyTheta = histology->vectorTheta, tilingTheta = page->vectorTheta, tilingPhi = page->vectorPhi;
  page->vectorRedText->SetValue("1");
  page->vectorGreenText->SetValue("0");
  page->vectorBlueText->SetValue("0");
  histology->vectorRedText->SetValue("0");
  histology->vectorBlueText->SetValue("1");
  histology->grayConversionCombo->SetValue("Blue");

  const struct {
    const char* choice;
    float grey;
  } cases[] = {{"2-means", 10}, {"Red", 10}, {"Green", 20}, {"Lightness", 40.0f / 2 / 255}, {"red", -1}};
  for (const auto& c : cases) {
    grey->FillBuffer(-1);
    page->grayConversionCombo->SetValue(c.choice);
    page->ConvertToGray(stack, grey);
    EXPECT_NEAR(grey->GetPixel({{1, 1, 0}}), c.grey, 1e-5) << c.choice;  // "red" is no mapping: unchanged
  }
  EXPECT_NEAR(page->vectorTheta, M_PI / 2, 1e-6);  // the red axis lies at right angles to blue
  EXPECT_NEAR(page->vectorPhi, 0, 1e-6);
  EXPECT_EQ(histology->vectorTheta, histologyTheta);

  // The three-plane form with the page's start vector: only the planes through (2, 1, 3) change.
  page->vectorRedText->SetValue("0.2126");
  page->vectorGreenText->SetValue("0.7152");
  page->vectorBlueText->SetValue("0.0722");
  auto white = Stack(4, 5, 6, [](unsigned, unsigned, unsigned) -> unsigned char { return 255; });
  auto planes = itk::Image<float, 3>::New();
  planes->SetRegions(white->GetLargestPossibleRegion());
  planes->Allocate();
  planes->FillBuffer(-1);
  page->ConvertToGrayAngle(white, planes, 1, 2, 3);
  int changed = 0;
  for (itk::ImageRegionConstIterator<itk::Image<float, 3>> it(planes, planes->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
    if (it.Get() != -1) {
      ++changed;
      EXPECT_NEAR(it.Get(), 453.8, 0.01);
    }
  EXPECT_EQ(changed, 4 * 5 + 4 * 6 + 5 * 6 - 4 - 5 - 6 + 1);
  EXPECT_NEAR(page->vectorTheta, 1.47433, 1e-5);
  EXPECT_NEAR(page->vectorPhi, 1.28186, 1e-5);

  page->vectorRedText->SetValue(saved[0]);
  page->vectorGreenText->SetValue(saved[1]);
  page->vectorBlueText->SetValue(saved[2]);
  histology->vectorBlueText->SetValue(saved[3]);
  histology->vectorRedText->SetValue(saved[4]);
  page->grayConversionCombo->SetValue(saved[5]);
  histology->grayConversionCombo->SetValue(saved[6]);
  page->vectorTheta = tilingTheta;
  page->vectorPhi = tilingPhi;
}

TEST_F(TilingCopies, GreyConversionKeepsTheTilingMeanColourAndOrderedClusterColours)
{
  // Three black voxels and one of (200, 160, 120): two clusters whatever the
  // starting centres, the black one first.
  auto stack = Stack(2, 2, 1, [](unsigned, unsigned, unsigned) -> unsigned char { return 0; });
  itk::RGBPixel<unsigned char> light;
  light.Set(200, 160, 120);
  stack->SetPixel({{1, 1, 0}}, light);
  auto grey = itk::Image<float, 3>::New();
  grey->SetRegions(stack->GetLargestPossibleRegion());
  grey->Allocate();
  HisPanel* settings = gui::Frame()->settings->hisPanel;
  ASSERT_EQ(page->histologySettings, settings);
  const auto savedClusters = settings->clusterColours;
  const auto savedMean = page->meanColour;
  const wxString savedChoice = page->grayConversionCombo->GetValue();

  settings->clusterColours.clear();
  ASSERT_EQ(histology->ConvertToGrayKmeans(stack, grey, 2), GreyConversionResult::Done);
  EXPECT_TRUE(settings->clusterColours.empty());  // the histology page keeps no centres
  ASSERT_EQ(page->ConvertToGrayKmeans(stack, grey, 2), GreyConversionResult::Done);
  ASSERT_EQ(settings->clusterColours.size(), 2u);
  EXPECT_EQ(settings->clusterColours[0][0], 0.0);
  EXPECT_EQ(settings->clusterColours[1][0], 200.0);
  EXPECT_EQ(settings->clusterColours[1][1], 160.0);
  EXPECT_EQ(settings->clusterColours[1][2], 120.0);
  EXPECT_EQ(grey->GetPixel({{1, 1, 0}}), 1.0f);
  EXPECT_EQ(grey->GetPixel({{0, 1, 0}}), 0.0f);

  // The principal-component mapping keeps the mean colour and says so in this page's pane.
  page->meanColour.clear();
  page->grayConversionCombo->SetValue("PCA1");
  gui::Frame()->outputPane->Clear();
  ASSERT_EQ(page->ConvertToGray(stack, grey), GreyConversionResult::Done);
  ASSERT_EQ(page->meanColour.size(), 3u);
  EXPECT_FLOAT_EQ(page->meanColour[0], 50.0f);
  EXPECT_FLOAT_EQ(page->meanColour[1], 40.0f);
  EXPECT_FLOAT_EQ(page->meanColour[2], 30.0f);
  EXPECT_NE(Pane().Find("princomp"), wxNOT_FOUND);

  settings->clusterColours = savedClusters;
  page->meanColour = savedMean;
  page->grayConversionCombo->SetValue(savedChoice);
}

TEST_F(TilingCopies, SeedsAndLabelFiltersUseTheTilingSeedList)
{
  const ColourSeeds savedSeeds = page->colourSeeds;
  const size_t histologySeeds = histology->colourSeeds.SeedCount();
  // A red half and a blue half; one seed on the red half, label 2.
  auto stack = Stack(4, 2, 1, [](unsigned, unsigned, unsigned) -> unsigned char { return 0; });
  for (long x = 0; x < 4; ++x)
    for (long y = 0; y < 2; ++y) {
      itk::RGBPixel<unsigned char> p;
      p.Set(x < 2 ? 200 : 0, 0, x < 2 ? 0 : 200);
      stack->SetPixel({{x, y, 0}}, p);
    }
  auto mask = MosaicMask::New();
  mask->SetRegions(stack->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(0);
  page->colourSeeds.ClearSeeds();
  page->colourSeeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedThreshold, 2, 200, 0, 0);
  page->UpdateColorRangeFull();
  page->UpdateMaskThroughout(stack, mask);
  EXPECT_EQ(mask->GetPixel({{1, 1, 0}}), 2);
  EXPECT_EQ(mask->GetPixel({{2, 0, 0}}), 0);
  EXPECT_EQ(histology->colourSeeds.SeedCount(), histologySeeds);

  // Face-connected regions of label 2 of 1, 2, 4 and 5 voxels: only 2 to 4 stay.
  auto labels = MosaicMask::New();
  MosaicMask::RegionType region;
  region.SetSize({{17, 1, 1}});
  labels->SetRegions(region);
  labels->Allocate();
  const unsigned char row[17] = {2, 0, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 2, 0, 7};
  for (long x = 0; x < 17; ++x)
    labels->SetPixel({{x, 0, 0}}, row[x]);
  page->ApplySizeConstraint(labels, 2, 4, 2);
  const unsigned char kept[17] = {0, 0, 2, 2, 0, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 7};
  for (long x = 0; x < 17; ++x)
    EXPECT_EQ(labels->GetPixel({{x, 0, 0}}), kept[x]) << x;
  EXPECT_EQ(page->statusBar->GetStatusText(1), "Process completed.\n");

  // A hue range whose lower bound lies above its upper bound wraps through 1.
  for (const auto& [hue, inside] : {std::pair<float, bool>{0.95f, true}, {0.05f, true}, {0.5f, false}})
    EXPECT_EQ(TilingPanel::InColorRange(hue, 0.5f, 0.5f, 0.9f, 0, 0, 0.1f, 1, 1), inside) << hue;
  page->colourSeeds = savedSeeds;
}

TEST_F(TilingCopies, RegionWalkRunsOnTheTilingWorkStack)
{
  const ColourSeeds savedSeeds = page->colourSeeds;
  // Regions of label 2 of 1 and 3 voxels along x, and one voxel already at 255.
  auto labels = MosaicMask::New();
  MosaicMask::RegionType region;
  region.SetSize({{7, 1, 1}});
  labels->SetRegions(region);
  labels->Allocate();
  const unsigned char row[7] = {2, 0, 2, 2, 2, 0, 255};
  for (long x = 0; x < 7; ++x)
    labels->SetPixel({{x, 0, 0}}, row[x]);
  page->colourSeeds.WorkStack().clear();
  histology->colourSeeds.WorkStack().clear();
  int count = 0;
  page->VisitPixel(labels, 0, 0, 0, 2, 9, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(labels->GetPixel({{0, 0, 0}}), 9);
  ASSERT_EQ(page->colourSeeds.WorkStack().size(), 1u);
  EXPECT_EQ(page->colourSeeds.WorkStack().back()[0], 0);
  page->VisitPixel(labels, 1, 0, 0, 2, 9, count);  // holds 0, not 2: nothing happens
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(histology->colourSeeds.WorkStack().empty());

  struct Case {
    float maxSize, minSize;
    unsigned char expected;
  };
  for (const Case& c : {Case{4, 2, 255}, Case{2, 0, 0}, Case{10, 4, 0}}) {
    for (long x = 2; x < 5; ++x)
      labels->SetPixel({{x, 0, 0}}, 2);
    page->GetSizeFromSeed(labels, 3, 0, 0, c.maxSize, c.minSize);
    for (long x = 2; x < 5; ++x)
      EXPECT_EQ(labels->GetPixel({{x, 0, 0}}), c.expected) << c.maxSize << " " << c.minSize << " at " << x;
    EXPECT_EQ(labels->GetPixel({{5, 0, 0}}), 0);
  }
  page->GetSizeFromSeed(labels, 6, 0, 0, 10, 0);  // the seed already holds the marker
  EXPECT_EQ(labels->GetPixel({{6, 0, 0}}), 255);
  EXPECT_TRUE(page->colourSeeds.WorkStack().empty());  // the walk ends with its stack emptied
  EXPECT_TRUE(histology->colourSeeds.WorkStack().empty());
  page->colourSeeds = savedSeeds;
}

TEST_F(TilingCopies, VolumeRenderingConversionsPrintAsTheTilingPage)
{
  // Black, white and a pure green along x.
  auto stack = Stack(3, 1, 1, [](unsigned, unsigned, unsigned) -> unsigned char { return 0; });
  itk::RGBPixel<unsigned char> white, green;
  white.Set(255, 255, 255);
  green.Set(0, 255, 0);
  stack->SetPixel({{1, 0, 0}}, white);
  stack->SetPixel({{2, 0, 0}}, green);
  auto mask = MosaicMask::New();
  mask->SetRegions(stack->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(7);
  auto bytes = MosaicMask::New();
  bytes->SetRegions(stack->GetLargestPossibleRegion());
  bytes->Allocate();
  bytes->FillBuffer(1);
  page->ConvertForVolumeRenderingChar(stack, bytes, mask, "Color volume", 1, 0.1f, 0.9f);
  EXPECT_EQ(bytes->GetPixel({{0, 0, 0}}), 0);    // too dark
  EXPECT_EQ(bytes->GetPixel({{1, 0, 0}}), 255);  // too light
  EXPECT_EQ(bytes->GetPixel({{2, 0, 0}}), 85);   // hue 1/3: 2 + 251 / 3
  EXPECT_NE(Pane().Find("TilingPanel ConvertForVolumeRenderingChar Color volume"), wxNOT_FOUND);
  EXPECT_EQ(Pane().Find("HistologyPanel"), wxNOT_FOUND);

  auto grey = itk::Image<float, 3>::New();
  grey->SetRegions(stack->GetLargestPossibleRegion());
  grey->Allocate();
  grey->FillBuffer(5);
  page->ConvertForVolumeRendering(stack, grey, mask, "Color volume", 1, 0.1f, 0.9f);
  EXPECT_EQ(grey->GetPixel({{0, 0, 0}}), 2.0f);
  EXPECT_EQ(grey->GetPixel({{1, 0, 0}}), -1.0f);
  page->ConvertForVolumeRenderingGrayscaleChar(bytes, mask, "Mask", 1, 0, 1);
  EXPECT_EQ(bytes->GetPixel({{2, 0, 0}}), 7);
  EXPECT_NE(Pane().Find("TilingPanel ConvertForVolumeRenderingGrayscaleChar Mask"), wxNOT_FOUND);
  grey->FillBuffer(5);
  page->ConvertForVolumeRenderingGrayscale(grey, nullptr, "Rainbow", 0, 0, 1);
  EXPECT_FLOAT_EQ(grey->GetPixel({{1, 0, 0}}), 5.0f);  // nothing burnt in, and no smoothing of a flat volume
  EXPECT_NE(Pane().Find("ConvertForVolumeRendering done"), wxNOT_FOUND);
  // A spike in a row of 21 voxels, and a voxel of label 3 at its end:
  // "Rainbow" only smooths (mass kept, spike spread evenly), while a mode
  // that lays the labels in raises the label voxel first.
  auto row = itk::Image<float, 3>::New();
  row->SetRegions(itk::Image<float, 3>::SizeType{{21, 1, 1}});
  row->Allocate();
  auto labels = MosaicMask::New();
  labels->SetRegions(row->GetLargestPossibleRegion());
  labels->Allocate();
  labels->FillBuffer(0);
  labels->SetPixel({{0, 0, 0}}, 3);
  for (const char* mode : {"Rainbow", "Bone surface"}) {
    row->FillBuffer(0.0f);
    row->SetPixel({{10, 0, 0}}, 100.0f);
    page->ConvertForVolumeRenderingGrayscale(row, labels, mode, 1, 0, 1);
    float sum = 0.0f;
    for (long x = 5; x < 16; ++x)
      sum += row->GetPixel({{x, 0, 0}});
    EXPECT_NEAR(sum, 100.0f, 1.0f) << mode;
    EXPECT_LT(row->GetPixel({{10, 0, 0}}), 60.0f) << mode;
    EXPECT_FLOAT_EQ(row->GetPixel({{9, 0, 0}}), row->GetPixel({{11, 0, 0}})) << mode;
    EXPECT_GT(row->GetPixel({{9, 0, 0}}), 10.0f) << mode;
    if (std::string(mode) == "Rainbow")
      EXPECT_LT(row->GetPixel({{0, 0, 0}}), 0.01f);
    else
      EXPECT_GT(row->GetPixel({{0, 0, 0}}), 100.0f);
  }
  page->ConvertForVolumeRendering(nullptr, grey, mask, "Color volume", 1, 0.1f, 0.9f);
  EXPECT_NE(Pane().Find("no colour stack"), wxNOT_FOUND);
  EXPECT_EQ(Pane().Find("HistologyPanel"), wxNOT_FOUND);
}

TEST_F(TilingCopies, TexturedBoxFacesBelongToTheTilingPage)
{
  auto stack = Stack(4, 3, 2, [](unsigned x, unsigned, unsigned) -> unsigned char { return 50 * x; });
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  const TexturedBox saved = page->texturedBox;
  page->texturedBox.Clear();
  page->texturedBox.SetOutlineColor(0, 0, 0);
  const vtkActor* histologyFace = histology->texturedBox.FaceActor(1);
  page->texturedBox.Build(1, stack, renderer);
  page->texturedBox.Build(1, stack, renderer);  // rebuilding a face replaces its actor
  EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 1);
  ASSERT_NE(page->texturedBox.FaceActor(1), nullptr);
  EXPECT_EQ(histology->texturedBox.FaceActor(1), histologyFace);
  double point[3] = {2, 1.5, 1}, normal[3] = {1, 0, 0};
  page->texturedBox.Cut(1, stack, renderer, point, normal);
  ASSERT_NE(page->texturedBox.OutlineActor(1), nullptr);
  double rgb[3];
  page->texturedBox.OutlineActor(1)->GetProperty()->GetColor(rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);  // black until the page says otherwise
  page->texturedBox.SetOutlineColor(1, 0.5, 0);
  page->texturedBox.OutlineActor(1)->GetProperty()->GetColor(rgb);
  EXPECT_EQ(rgb[1], 0.5);

  // A set face is unshaded but for faces 4 and 5, colour or grey; a cut face
  // always is. The histology page's box shades none.
  auto grey = itk::Image<float, 3>::New();
  grey->SetRegions(stack->GetLargestPossibleRegion());
  grey->Allocate();
  grey->FillBuffer(3.0f);
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  lut->Build();
  auto other = vtkSmartPointer<vtkRenderer>::New();
  for (bool greyFaces : {false, true}) {
    for (int face : {1, 4, 5, 6}) {
      if (greyFaces)
        page->texturedBox.Build(face, grey, lut, other);
      else
        page->texturedBox.Build(face, stack, other);
      EXPECT_EQ(page->texturedBox.FaceActor(face)->GetProperty()->GetLighting(), face == 4 || face == 5)
          << face << (greyFaces ? " grey" : " colour");
    }
  }
  page->texturedBox.Cut(4, stack, other, point, normal);
  EXPECT_FALSE(page->texturedBox.FaceActor(4)->GetProperty()->GetLighting());
  const TexturedBox histologyBox = histology->texturedBox;
  histology->texturedBox.Build(4, stack, other);
  EXPECT_FALSE(histology->texturedBox.FaceActor(4)->GetProperty()->GetLighting());
  histology->texturedBox = histologyBox;
  page->texturedBox = saved;
}

TEST_F(TilingCopies, SectionPicturesComeFromTheTilingTable)
{
  GiveHistologyOtherState();
  auto stack = Stack(8, 8, 2, [](unsigned, unsigned, unsigned z) -> unsigned char { return 100 + z; });
  SetRows(page->sectionGrid, 2);
  page->sectionGrid->SetCellValue(0, 1, "/data/tile0.jpg");
  page->sectionGrid->SetCellValue(1, 1, "/data/tile1.tif");
  const int savedFirst = page->firstSectionIndex, savedLast = page->lastSectionIndex;
  page->tileCount = 2;
  page->firstSectionIndex = 1;
  page->lastSectionIndex = 1;
  std::string error;
  EXPECT_TRUE(page->WriteSections(stack, wxString(dir.string()), error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "tile0.jpg"));  // outside the export range
  EXPECT_TRUE(std::filesystem::exists(dir / "tile1.jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "h1.jpg"));
  EXPECT_FALSE(page->WriteSections(stack, wxString(dir.string()), error, [](const wxString&) { return false; }));
  EXPECT_EQ(error, "Nothing written");
  page->firstSectionIndex = savedFirst;
  page->lastSectionIndex = savedLast;
  ExpectHistologyUntouched();
}

TEST_F(TilingCopies, MovesTakeEverythingOfTheRowAlong)
{
  ThreeNumberedRows();
  page->loadTimeTransforms = {Placed(0, 0, 0, 0, 0), Placed(0, 0, 0, 1, 0), Placed(0, 0, 0, 2, 0)};
  page->tiles.assign(200, nullptr);
  page->tiles[2] = Picture(3, 3);
  page->luminanceSlope[1] = 1.5f;
  auto stack = Stack(2, 2, 3, [](unsigned, unsigned, unsigned z) -> unsigned char { return 10 * z; });

  page->MoveSliceUp(2, stack);
  EXPECT_EQ(Cell(1, 0), "1:0");  // "Nr" stays with its row
  EXPECT_EQ(Cell(1, 1), "2:1");
  EXPECT_EQ(Cell(2, 8), "1:8");
  EXPECT_EQ(page->tileTransforms[1]->GetAngle(), 2);
  EXPECT_EQ(page->loadTimeTransforms[2]->GetTranslation()[0], 1);
  EXPECT_EQ(page->luminanceSlope[2], 1.5f);
  EXPECT_NE(page->tiles[1], nullptr);
  EXPECT_EQ(page->tiles[2], nullptr);
  EXPECT_EQ(stack->GetPixel({{1, 1, 1}})[0], 20);
  EXPECT_EQ(stack->GetPixel({{0, 0, 0}})[0], 0);

  page->MoveSliceDown(1, stack);  // and back
  EXPECT_EQ(Cell(1, 1), "1:1");
  EXPECT_EQ(page->tileTransforms[2]->GetAngle(), 2);
  EXPECT_EQ(stack->GetPixel({{1, 1, 2}})[0], 20);
  page->MoveSliceDown(2, stack);  // no row below: nothing moves
  EXPECT_EQ(Cell(2, 1), "2:1");
  ExpectHistologyUntouched();
}

TEST_F(TilingCopies, DeletingARowCopiesTheTilingRowBelowOverIt)
{
  ThreeNumberedRows();

  page->DeleteSlice(0);
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(Cell(0, c), wxString::Format("1:%d", c));
    EXPECT_EQ(Cell(1, c), wxString::Format("1:%d", c));  // the row below keeps its cells
  }
  page->DeleteSlice(2);  // no row below: the last row is emptied
  for (int c = 0; c < 9; ++c)
    EXPECT_EQ(Cell(2, c), "");
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 3);
  EXPECT_EQ(page->tileTransforms[0]->GetAngle(), 0);  // transforms do not move with the cells
  EXPECT_EQ(page->tileTransforms[1]->GetAngle(), 1);
  ExpectHistologyUntouched();
}

TEST_F(TilingCopies, TileEditsChangeTheTilingMosaicOnly)
{
  TwoTiles(100, 200);
  page->tileTransforms = {Placed(0, 0, 0, 0, 0), Placed(0, 0, 0, -5, 0)};  // tile 1 covers x 5 to 14
  auto mosaic = Stack(20, 10, 1, [](unsigned, unsigned, unsigned) -> unsigned char { return 0; });
  auto mask = MosaicMask::New();
  mask->SetRegions(mosaic->GetLargestPossibleRegion());
  mask->Allocate();
  // The histology page holds sums of its own, which no tiling edit may touch.
  histology->blendSums = NewBlendAccumulators(mosaic);
  histology->blendSums.weight->FillBuffer(3.0f);
  const auto histologySums = histology->blendSums.weight;
  const auto histologyOut = histology->tilesOutOfMosaic;
  page->BlendTiles(mosaic, mask, nullptr, false);
  const int both = mosaic->GetPixel({{7, 5, 0}})[0];
  EXPECT_GT(both, 100);
  EXPECT_LT(both, 200);
  EXPECT_FALSE(page->blendSums.weight);  // four float planes are not kept after the blend

  gui::Frame()->outputPane->Clear();
  page->RemoveTile(mosaic, mask, 1);
  EXPECT_EQ(mosaic->GetPixel({{7, 5, 0}})[0], 100);
  const unsigned char background = page->imageTypeCombo->GetValue() == "Bright field"
                                        ? page->brightFieldBackground[0]
                                        : page->backgroundColour[0];
  EXPECT_EQ(mosaic->GetPixel({{12, 5, 0}})[0], background);  // tile 1's own part is uncovered again
  EXPECT_NE(Pane().Find("Remove Tile"), wxNOT_FOUND);
  EXPECT_EQ(Pane().Find("numCPU"), wxNOT_FOUND);
  EXPECT_FALSE(page->blendSums.weight);  // an edit holds no sums once done
  gui::Frame()->outputPane->Clear();
  page->AddTile(mosaic, mask, 1);
  EXPECT_NEAR(mosaic->GetPixel({{7, 5, 0}})[0], both, 1);
  EXPECT_EQ(mosaic->GetPixel({{12, 5, 0}})[0], 200);
  EXPECT_EQ(Pane(), "");  // this page's addition prints nothing
  EXPECT_FALSE(page->blendSums.weight);
  page->RemoveTile(mosaic, mask, 0);
  EXPECT_EQ(mosaic->GetPixel({{7, 5, 0}})[0], 200);
  EXPECT_EQ(mosaic->GetPixel({{2, 5, 0}})[0], background);
  page->AddTile(mosaic, mask, 0);
  EXPECT_NEAR(mosaic->GetPixel({{7, 5, 0}})[0], both, 1);

  ASSERT_EQ(histology->blendSums.weight, histologySums);
  EXPECT_FLOAT_EQ(histology->blendSums.weight->GetPixel({{7, 5}}), 3.0f);
  EXPECT_EQ(histology->tilesOutOfMosaic, histologyOut);
  histology->blendSums = BlendAccumulators();
  page->blendSums = BlendAccumulators();
  page->tileWeightMap = nullptr;
}

TEST_F(TilingCopies, TurningAndMovingOneTileGivesTheMosaicAFullBlendGives)
{
  // Five textured 24 x 18 tiles overlap in a row on a 90 x 40 mosaic, each
  // turned a little, and one lies wholly outside it. Tile 2 is turned and
  // moved as the tile commands do (out of the mosaic, new transform, back
  // in); every pixel must then be what blending all tiles afresh gives, and
  // the pixels the tile never reached must not change.
  SetRows(page->sectionGrid, 6);
  page->tiles.assign(200, nullptr);
  for (int k = 0; k < 6; ++k) {
    page->sectionGrid->SetCellValue(k, 1, wxString::Format("t%d.jpg", k));
    page->tiles[static_cast<size_t>(k)] = Picture(24, 18);
    for (unsigned y = 0; y < 18; ++y)
      for (unsigned x = 0; x < 24; ++x)
        page->tiles[static_cast<size_t>(k)]->SetPixel(
            {{x, y}}, itk::RGBPixel<unsigned char>(static_cast<unsigned char>(30 * k + 3 * x + 5 * y)));
  }
  auto placements = [&](double turn2, double shift2) {
    std::vector<TileTransform::Pointer> t;
    for (int k = 0; k < 5; ++k)
      t.push_back(Placed(12, 9, 0.05 * (k - 2) + (k == 2 ? turn2 : 0.0), -15.0 * k - 3 + (k == 2 ? shift2 : 0.0),
                         -8 - 0.5 * k));
    t.push_back(Placed(0, 0, 0, 500, 500));  // out of the mosaic
    return t;
  };
  auto blank = [](unsigned, unsigned, unsigned) -> unsigned char { return 0; };
  auto mosaic = Stack(90, 40, 1, blank);
  auto mask = MosaicMask::New();
  mask->SetRegions(mosaic->GetLargestPossibleRegion());
  mask->Allocate();
  page->tileTransforms = placements(0, 0);
  page->BlendTiles(mosaic, mask, nullptr, false);
  std::vector<itk::RGBPixel<unsigned char>> first(mosaic->GetBufferPointer(),
                                                  mosaic->GetBufferPointer() + 90 * 40);

  page->RemoveTile(mosaic, mask, 2);
  EXPECT_FALSE(page->blendSums.weight);  // no mosaic-sized sums are kept between the two halves
  page->tileTransforms[2]->SetAngle(page->tileTransforms[2]->GetAngle() + 0.2);
  auto shift = page->tileTransforms[2]->GetTranslation();
  shift[0] += 4;
  page->tileTransforms[2]->SetTranslation(shift);
  page->AddTile(mosaic, mask, 2);
  EXPECT_FALSE(page->blendSums.weight);

  auto fresh = Stack(90, 40, 1, blank);
  page->tileTransforms = placements(0.2, 4);
  page->BlendTiles(fresh, mask, nullptr, false);
  int differing = 0, changed = 0;
  for (unsigned y = 0; y < 40; ++y)
    for (unsigned x = 0; x < 90; ++x) {
      const auto got = mosaic->GetPixel({{x, y, 0}});
      const auto want = fresh->GetPixel({{x, y, 0}});
      differing += got != want;
      changed += got != first[y * 90 + x];
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(changed, 100);  // the edit did move the tile
  // Far from tile 2 (tiles 0 and 4 alone) nothing moved.
  for (unsigned y = 0; y < 40; ++y)
    for (unsigned x : {0u, 1u, 2u, 87u, 88u, 89u})
      EXPECT_EQ(mosaic->GetPixel({{x, y, 0}}), first[y * 90 + x]) << x << ", " << y;
  page->blendSums = BlendAccumulators();
  page->tileWeightMap = nullptr;
}

TEST_F(TilingCopies, ReformatPastesTheTilingRowsInOrderIntoSliceZero)
{
  GiveHistologyOtherState();
  const auto histologyPictures = histology->tilePictures;
  histology->tilePictures.assign(200, nullptr);
  histology->tilePictures[0] = Picture(20, 10);  // black, and covering the whole slice
  histology->tilePictures[1] = Picture(20, 10);
  TwoTiles(100, 200);
  // Row 1 is placed 5 pixels to the right (its transform maps the slice point
  // x to x - 5 on the tile); row 0 sits at the origin.
  page->tileTransforms = {Placed(0, 0, 0, 0, 0), Placed(0, 0, 0, -5, 0)};
  auto mosaic = Stack(20, 10, 2, [](unsigned, unsigned, unsigned z) -> unsigned char { return z == 0 ? 255 : 7; });
  auto mask = MosaicMask::New();
  mask->SetRegions(mosaic->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(0);
  gui::Frame()->outputPane->Clear();
  page->ReformatHistologyImages(mosaic, mask, nullptr, false);
  EXPECT_NE(Pane().Find("ReformatHistologyImages\n"), wxNOT_FOUND);
  for (long y : {0L, 4L, 9L})
    for (long x = 0; x < 20; ++x) {
      // Row 0 alone covers x 0 to 4, the later row 1 wins over x 5 to 14, nothing covers x 15 to 19.
      const int expected = x < 5 ? 100 : x < 15 ? 200 : 255;
      EXPECT_EQ(mosaic->GetPixel({{x, y, 0}})[0], expected) << x << "," << y;
      EXPECT_EQ(mask->GetPixel({{x, y, 0}}), x < 15 ? 0 : 1) << x << "," << y;
      EXPECT_EQ(mosaic->GetPixel({{x, y, 1}})[0], 7);
      EXPECT_EQ(mask->GetPixel({{x, y, 1}}), 1);
    }
  histology->tilePictures = histologyPictures;
  ExpectHistologyUntouched();
}

TEST_F(TilingCopies, LightnessRangeIsThatOfTheTilingTiles)
{
  GiveHistologyOtherState();
  const auto histologyPictures = histology->tilePictures;
  histology->tilePictures.assign(200, nullptr);
  for (size_t k = 0; k < 2; ++k) {
    histology->tilePictures[k] = Picture(4, 4);
    histology->tilePictures[k]->FillBuffer(itk::RGBPixel<unsigned char>(k == 0 ? 0 : 255));
  }
  // Grey bytes 51 and 204 have lightness 51/255 and 204/255; the coloured pixel
  // (255, 0, 0) has lightness (255 + 0) / 2 / 255.
  TwoTiles(51, 204);
  itk::RGBPixel<unsigned char> red;
  red.Set(255, 0, 0);
  page->tiles[1]->SetPixel({{3, 3}}, red);
  gui::Frame()->outputPane->Clear();
  page->GetLuminanceRange();
  EXPECT_NE(Pane().Find("min_lightness 0.2\nmax_lightness 0.8\n"), wxNOT_FOUND) << Pane();

  red.Set(255, 255, 0);  // lightness (255 + 0) / 2 / 255 = 0.5, inside the range
  page->tiles[0]->SetPixel({{0, 0}}, red);
  page->tiles[1]->SetPixel({{0, 0}}, itk::RGBPixel<unsigned char>(255));
  gui::Frame()->outputPane->Clear();
  page->GetLuminanceRange();
  EXPECT_NE(Pane().Find("min_lightness 0.2\nmax_lightness 1\n"), wxNOT_FOUND) << Pane();
  histology->tilePictures = histologyPictures;
  ExpectHistologyUntouched();
}

}  // namespace

namespace {

// A w x h tile whose red channel is a ramp and whose green and blue are constant.
ColourPicture2D::Pointer RampTile(unsigned w, unsigned h, int shift)
{
  auto picture = Picture(w, h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      itk::RGBPixel<unsigned char> p;
      p.Set(static_cast<unsigned char>((3 * (x + shift) + 5 * y) % 250), 40, 90);
      picture->SetPixel({{static_cast<long>(x), static_cast<long>(y)}}, p);
    }
  return picture;
}

TEST_F(TilingCopies, TileScoreSearchAndPairRegistrationUseTheTilingPage)
{
  GiveHistologyOtherState();
  const auto histologyPictures = histology->tilePictures;
  histology->tilePictures.assign(200, nullptr);
  histology->tilePictures[0] = RampTile(30, 20, 0);
  histology->tilePictures[1] = RampTile(30, 20, 9);
  SetRows(page->sectionGrid, 2);
  page->tiles.assign(200, nullptr);
  page->tiles[0] = RampTile(30, 20, 0);
  page->tiles[1] = RampTile(30, 20, 4);
  page->tileTransforms = {Placed(0, 0, 0, 10, 20), Placed(0, 0, 0, 11, 20)};
  wxTextCtrl* fields[] = {page->vectorRedText, page->vectorGreenText, page->vectorBlueText};
  const wxString saved[] = {fields[0]->GetValue(), fields[1]->GetValue(), fields[2]->GetValue()};
  fields[0]->SetValue("1");
  fields[1]->SetValue("0");
  fields[2]->SetValue("0");

  // The score is that of the tiling tiles, their stored poses and the tiling
  // vector (red only): the stored poses put fixed pixel x on moving pixel
  // x + 1, where the moving ramp is 3 * (4 + 1) higher, for x = 0 .. 28 (x = 29
  // falls off the moving tile). The mean squared difference is 15^2, whatever
  // the smoothing asked for: the tiles are scored as they are stored.
  for (const float smoothing : {0.0f, 2.0f}) {
    testing::internal::CaptureStdout();
    const double score = page->GetSimilarityValue(0, 1, 5, 5, 5, 1.0f, 0.1f, 0, smoothing, false);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(score, 225.0, 1e-3) << smoothing;
    EXPECT_NE(printed.find("translation[0] 11\ntranslation[1] 20\ncenter[0] 0\ncenter[1] 0\nrotation 0\n"),
              std::string::npos)
        << printed;
  }
  EXPECT_THROW(page->GetSimilarityValue(0, 2, 0, 0, 0, 0, 0, 0, 0.0f, false), std::out_of_range);

  // The histology page scores its own tiles, poses and vector: its poses put
  // fixed pixel x on moving pixel x + 2, where its moving ramp is 3 * (9 + 2)
  // higher, so the score is 33^2.
  const auto histologyTransforms = histology->sectionTransforms;
  wxTextCtrl* histologyFields[] = {histology->vectorRedText, histology->vectorGreenText, histology->vectorBlueText};
  const wxString histologySaved[] = {histologyFields[0]->GetValue(), histologyFields[1]->GetValue(),
                                     histologyFields[2]->GetValue()};
  histology->sectionTransforms = {Placed(0, 0, 0, 10, 20), Placed(0, 0, 0, 12, 20)};
  for (int k = 0; k < 3; ++k)
    histologyFields[k]->SetValue(k == 0 ? "1" : "0");
  testing::internal::CaptureStdout();
  const double histologyScore = histology->GetSimilarityValue(0, 1, 0, 0, 0, 0, 0, 0, 0.0f, false);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(histologyScore, 33.0 * 33.0, 1e-3);
  histology->sectionTransforms = histologyTransforms;
  for (int k = 0; k < 3; ++k)
    histologyFields[k]->SetValue(histologySaved[k]);

  // A search without steps stores the start pose, reports 100000 and fills the tiling row.
  testing::internal::CaptureStdout();
  EXPECT_DOUBLE_EQ(page->RigidRegistrationAndWriteTransforms2D(0, 1, 0, 0, 0, 1.0f, 0.1f, 0, 0.0f, false), 100000.0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("bestvalue: 100000"), std::string::npos);
  EXPECT_EQ(Cell(1, 5), TilingPanel::convert(11));
  ExpectHistologyUntouched();

  // The pair registration of files reports an unreadable input on either page.
  for (auto run : {+[](TilingPanel* t, HistologyPanel*, const char* f) {
                     return t->DeformableRegistration(f, f, "fw.mha", "iv.mha", 1.0f, 2, 2, 0.0f, 1, 3, 0, nullptr,
                                                      nullptr, nullptr, nullptr);
                   },
                   +[](TilingPanel*, HistologyPanel* h, const char* f) {
                     return h->DeformableRegistration(f, f, "fw.mha", "iv.mha", 1.0f, 2, 2, 0.0f, 1, 3, 0, nullptr,
                                                      nullptr, nullptr, nullptr);
                   }}) {
    const std::string missing = (dir / "missing.vtk").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(page, histology, missing.c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ExceptionObject caught !"), std::string::npos);
  }

  for (int k = 0; k < 3; ++k)
    fields[k]->SetValue(saved[k]);
  histology->tilePictures = histologyPictures;
}

}  // namespace

namespace {

using stackfixture::Pixel;
using stackfixture::Point2;
using stackfixture::RigidMap;
using Volume = itk::Image<Pixel, 3>;
using Field2D = itk::Image<itk::Vector<float, 2>, 2>;

Pixel Ramp(long c, long r) { return stackfixture::RampAt(c, r); }

void WriteConstantField(const std::string& path, double x, double y)
{
  auto field = Field2D::New();
  field->SetRegions(Field2D::SizeType{{32, 32}});
  field->Allocate();
  itk::Vector<float, 2> v;
  v[0] = static_cast<float>(x);
  v[1] = static_cast<float>(y);
  field->FillBuffer(v);
  auto writer = itk::ImageFileWriter<Field2D>::New();
  writer->SetFileName(path);
  writer->SetInput(field);
  writer->Update();
}

Volume::Pointer NewVolume(unsigned nz)
{
  auto v = Volume::New();
  v->SetRegions(Volume::SizeType{{32, 32, nz}});
  v->Allocate();
  for (unsigned z = 0; z < nz; ++z)
    for (long y = 0; y < 32; ++y)
      for (long x = 0; x < 32; ++x)
        v->SetPixel({{x, y, static_cast<long>(z)}}, Ramp(x, y));
  return v;
}

}  // namespace

TEST_F(TilingCopies, StackFieldMembersReadTheTilingPageAndNotTheHistologyPage)
{
  // The work folder (one control, shared by the two pages) holds constant
  // fields. Tiling page: its table, turned transforms, input pixel size 2 and
  // a merge measure. The histology page gets another table, transforms, pixel
  // size and measure: reading any of them changes or stops the result.
  GiveHistologyOtherState();
  ASSERT_EQ(page->workFolderText, histology->workFolderText);
  const std::filesystem::path work = dir / "tiling_work";
  std::filesystem::create_directories(work);
  const std::string folder = work.string();
  const Point2 inverse[2] = {{{-1.0, 0.5}}, {{1.5, -1.0}}}, pair01 = {{3.0, 1.0}};
  for (int z = 0; z < 2; ++z) {
    WriteConstantField(InverseSectionFieldPath(folder, z), inverse[z][0], inverse[z][1]);
    WriteConstantField(SectionFieldPath(folder, z), -inverse[z][0], -inverse[z][1]);
  }
  WriteConstantField(PairFieldPath(folder, 0, 1), pair01[0], pair01[1]);
  WriteConstantField(PairFieldPath(folder, 1, 0), -pair01[0], -pair01[1]);
  const double angles[2] = {0.3, -0.2};
  const Point2 centres[2] = {{{16, 16}}, {{15, 15}}}, shifts[2] = {{{1, -1}}, {{-2, 1}}};
  std::vector<std::string> plain, pyramid;
  for (int z = 0; z < 2; ++z) {
    plain.push_back((work / ("t" + std::to_string(z) + ".png")).string());
    auto writer = itk::ImageFileWriter<ColourPicture2D>::New();
    writer->SetFileName(plain.back());
    writer->SetInput(stackfixture::RampPicture(false));
    writer->Update();
    pyramid.push_back((work / ("t" + std::to_string(z) + ".p.bmp")).string());
    PyramidBMP bmp;
    ASSERT_TRUE(bmp.WriteBMP(pyramid.back().c_str(), stackfixture::RampPicture(true), 1.0f, 1.0f));
  }
  SetRows(page->sectionGrid, 2);
  page->tileTransforms = {Placed(centres[0][0], centres[0][1], angles[0], shifts[0][0], shifts[0][1]),
                          Placed(centres[1][0], centres[1][1], angles[1], shifts[1][0], shifts[1][1])};
  struct Saved {
    wxTextCtrl* field;
    wxString text;
  };
  std::vector<Saved> saved;
  auto set = [&saved](wxTextCtrl* field, const wxString& text) {
    saved.push_back({field, field->GetValue()});
    field->SetValue(text);
  };
  set(page->workFolderText, folder);
  set(page->inputPixelSizeXText, "2");
  set(page->inputPixelSizeYText, "2");
  set(histology->inputPixelSizeXText, "1");
  set(histology->inputPixelSizeYText, "1");
  const wxString savedMeasure = page->measureCombo->GetValue();
  const wxString savedHistologyMeasure = histology->upsamplingMeasureCombo->GetValue();
  page->measureCombo->SetValue("Hue median");
  histology->upsamplingMeasureCombo->SetValue("HSV median");
  const Point2 probes[] = {{{10, 12}}, {{16, 16}}, {{20, 8}}};

  // Resampling from the files: the pyramid picture (pixel (c, r) at
  // (c + 0.5, r + 0.5)) at R_z(p + v_z), v_z the section's inverse field.
  for (int z = 0; z < 2; ++z)
    page->sectionGrid->SetCellValue(z, 1, pyramid[static_cast<size_t>(z)]);
  auto resampled = NewVolume(2);
  ASSERT_TRUE(page->Resample(resampled, true)) << Pane();
  for (int z = 0; z < 2; ++z)
    for (const Point2& p : probes) {
      const Point2 s = RigidMap({{p[0] + inverse[z][0], p[1] + inverse[z][1]}}, angles[z], centres[z], shifts[z]);
      const Pixel got = resampled->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), z}});
      EXPECT_NEAR(got[0], 4.0 * (s[0] - 0.5), 1.01) << "resample " << z << " " << p[0] << " " << p[1];
      EXPECT_NEAR(got[1], 4.0 * (s[1] - 0.5), 1.01) << "resample " << z << " " << p[0] << " " << p[1];
    }

  // Up-sampling from the stored fields: the middle slice is the mean of the
  // two sections each moved half-way. The half field of section 0 is half of
  // (its inverse, the pair field, section 1's field) in a row, inverted; the
  // plain pictures have the tiling page's pixel size 2.
  for (int z = 0; z < 2; ++z)
    page->sectionGrid->SetCellValue(z, 1, plain[static_cast<size_t>(z)]);
  const Point2 halfway[2] = {
      {{-0.5 * (inverse[0][0] + pair01[0] - inverse[1][0]) + inverse[0][0],
        -0.5 * (inverse[0][1] + pair01[1] - inverse[1][1]) + inverse[0][1]}},
      {{-0.5 * (inverse[1][0] - pair01[0] - inverse[0][0]) + inverse[1][0],
        -0.5 * (inverse[1][1] - pair01[1] - inverse[0][1]) + inverse[1][1]}}};
  using Member = bool (TilingPanel::*)(MosaicVolume*, MosaicVolume*);
  for (const Member member : {&TilingPanel::UpSampleDeformableDenoised, &TilingPanel::UpSampleDeformable}) {
    auto input = NewVolume(2);
    auto output = NewVolume(3);
    gui::Frame()->outputPane->Clear();
    ASSERT_TRUE((page->*member)(input, output)) << Pane();
    for (const Point2& p : probes) {
      double red = 0.0, green = 0.0;
      for (int z = 0; z < 2; ++z) {
        const Point2 s = RigidMap({{p[0] + halfway[z][0], p[1] + halfway[z][1]}}, angles[z], centres[z], shifts[z]);
        red += 0.5 * 2.0 * s[0];
        green += 0.5 * 2.0 * s[1];
      }
      const Pixel got = output->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), 1}});
      EXPECT_NEAR(got[0], red, 1.6) << p[0] << " " << p[1];
      EXPECT_NEAR(got[1], green, 1.6) << p[0] << " " << p[1];
    }
    EXPECT_EQ(output->GetPixel({{5, 6, 2}}), Ramp(5, 6));
    // Only the measured form names its measure, and it is the tiling page's.
    EXPECT_EQ(Pane().Contains("Hue median"), member == &TilingPanel::UpSampleDeformable) << Pane();
    EXPECT_FALSE(Pane().Contains("HSV median")) << Pane();
  }

  // The slice interpolation takes the tiling page's registered field: slice 1
  // is slice 0 moved 4 to the right, the field says (4, 0), so slice 0
  // becomes the ramp moved 2, half-way, and the field is halved.
  auto stack = NewVolume(2);
  for (long y = 0; y < 32; ++y)
    for (long x = 0; x < 32; ++x)
      stack->SetPixel({{x, y, 1}}, Ramp(std::max(0L, x - 4), y));
  const auto savedForward = page->forwardField;
  const auto savedHistologyForward = histology->forwardField;
  page->forwardField = SectionField::New();
  page->forwardField->SetRegions(SectionField::SizeType{{32, 32}});
  page->forwardField->Allocate();
  itk::Vector<double, 2> four;
  four[0] = 4.0;
  four[1] = 0.0;
  page->forwardField->FillBuffer(four);
  histology->forwardField = nullptr;
  ASSERT_TRUE(page->InterpolatingSlice(stack, 0)) << Pane();
  for (const Point2& p : probes) {
    const Pixel got = stack->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), 0}});
    EXPECT_NEAR(got[0], 4.0 * (p[0] - 2.0), 1.01) << p[0];
    EXPECT_NEAR(got[1], 4.0 * p[1], 1.01) << p[1];
  }
  EXPECT_DOUBLE_EQ(page->forwardField->GetPixel({{3, 3}})[0], 2.0);
  // The simple form doubles every section.
  auto doubled = NewVolume(3);
  doubled->FillBuffer(Pixel());
  ASSERT_TRUE(page->UpSampleSimple(stack, doubled));
  EXPECT_EQ(doubled->GetPixel({{20, 5, 1}}), stack->GetPixel({{20, 5, 0}}));
  EXPECT_EQ(doubled->GetPixel({{20, 5, 2}}), stack->GetPixel({{20, 5, 1}}));

  page->forwardField = savedForward;
  histology->forwardField = savedHistologyForward;
  page->measureCombo->SetValue(savedMeasure);
  histology->upsamplingMeasureCombo->SetValue(savedHistologyMeasure);
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    it->field->SetValue(it->text);
  ExpectHistologyUntouched();
}


namespace {

// The text fields of the settings box titled `caption`, by the label before each.
std::map<wxString, wxTextCtrl*> FieldsOfBox(wxWindow* page, const wxString& caption)
{
  std::map<wxString, wxTextCtrl*> fields;
  for (wxWindow* child : page->GetChildren()) {
    auto* box = dynamic_cast<wxStaticBox*>(child);
    if (box == nullptr || box->GetLabel() != caption)
      continue;
    wxString label;
    for (wxWindow* inner : box->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(inner))
        label = text->GetLabel();
      else if (auto* field = dynamic_cast<wxTextCtrl*>(inner))
        fields[label] = field;
    }
  }
  return fields;
}

}  // namespace

TEST_F(TilingCopies, UpSamplingRegistersEachPairWithTheDeformableSettingsAndItsOwnPagesVector)
{
  HisPanel* settings = histology->histologySettings;
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(page->histologySettings, settings);
  std::map<wxString, wxTextCtrl*> deformable = FieldsOfBox(settings, "Deformable registration");
  std::map<wxString, wxTextCtrl*> alignment = FieldsOfBox(settings, "Alignment");
  ASSERT_EQ(deformable.size(), 6u);
  ASSERT_EQ(alignment.size(), 6u);
  // Every value differs from every other, and from the alignment box's fields
  // of the same names. The update variance reads as a real number first.
  const std::pair<wxTextCtrl*, wxString> values[] = {
      {deformable["Radius:"], "3"},
      {deformable["Levels:"], "4"},
      {deformable["Smoothing:"], "1.25"},
      {deformable["Iterations:"], "7"},
      {deformable["Variance for update field:"], "2.9e1"},
      {deformable["Variance for total field:"], " 6x"},
      {alignment["Levels:"], "11"},
      {alignment["Smoothing:"], "13"},
      {histology->vectorRedText, "0.5"},
      {histology->vectorGreenText, "0.25"},
      {histology->vectorBlueText, "2"},
      {page->vectorRedText, "3"},
      {page->vectorGreenText, "1"},
      {page->vectorBlueText, "0.125"},
  };
  std::vector<std::pair<wxTextCtrl*, wxString>> saved;
  for (const auto& [field, text] : values) {
    ASSERT_NE(field, nullptr);
    saved.emplace_back(field, field->GetValue());
    field->ChangeValue(text);
  }
  const auto savedFields = std::make_pair(histology->forwardField, histology->inverseField);
  const auto savedTilingFields = std::make_pair(page->forwardField, page->inverseField);

  struct Call {
    const stackops::FieldStack* stack;
    int fixed, moving;
    SectionField::Pointer *forward, *inverse;
    int radius, levels;
    float sigma;
    int iterations, update, total;
    std::array<double, 3> weights;
  };
  auto run = [&](SectionPage sectionPage, stackops::FieldStack* stack, std::vector<Call>& calls) {
    return stackops::UpSampleRegistered(
        sectionPage, stack,
        [&](const stackops::FieldStack* s, int fixed, int moving, SectionField::Pointer& forward,
            SectionField::Pointer& inverse, int radius, int levels, float sigma, int iterations, int update,
            int total, const arma::Col<double>& weights) {
          calls.push_back({s, fixed, moving, &forward, &inverse, radius, levels, sigma, iterations, update, total,
                           {{weights[0], weights[1], weights[2]}}});
          // A zero field: the slice becomes the mean of its pair.
          forward = SectionField::New();
          forward->SetRegions(SectionField::SizeType{{4, 3}});
          forward->Allocate();
          forward->FillBuffer(itk::Vector<double, 2>(0.0));
          inverse = SectionField::New();
          return true;
        });
  };
  auto stackOf = [](int slices) {
    auto stack = stackops::FieldStack::New();
    stack->SetRegions(stackops::FieldStack::SizeType{{4, 3, static_cast<unsigned>(slices)}});
    stack->Allocate();
    for (long z = 0; z < slices; ++z)
      for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x)
          stack->SetPixel({{x, y, z}}, itk::RGBPixel<unsigned char>(static_cast<unsigned char>(20 * z)));
    return stack;
  };

  const std::array<double, 3> histologyVector = {{0.5, 0.25, 2}}, tilingVector = {{3, 1, 0.125}};
  struct PageCase {
    const char* name;
    SectionPage sectionPage;
    SectionField::Pointer *forward, *inverse;
    std::array<double, 3> vector;
  };
  PageCase cases[] = {{"histology", histology->Page(), &histology->forwardField, &histology->inverseField,
                       histologyVector},
                      {"tiling", page->Page(), &page->forwardField, &page->inverseField, tilingVector}};
  for (PageCase& c : cases) {
    auto stack = stackOf(5);
    std::vector<Call> calls;
    EXPECT_TRUE(run(c.sectionPage, stack, calls)) << c.name << Pane();
    ASSERT_EQ(calls.size(), 2u) << c.name;
    for (size_t k = 0; k < 2; ++k) {
      const Call& call = calls[k];
      EXPECT_EQ(call.stack, stack.GetPointer()) << c.name;
      EXPECT_EQ(call.fixed, 1 + 2 * static_cast<int>(k)) << c.name;
      EXPECT_EQ(call.moving, 2 + 2 * static_cast<int>(k)) << c.name;
      EXPECT_EQ(call.forward, c.forward) << c.name;
      EXPECT_EQ(call.inverse, c.inverse) << c.name;
      EXPECT_EQ(call.radius, 3) << c.name;
      EXPECT_EQ(call.levels, 4) << c.name;
      EXPECT_FLOAT_EQ(call.sigma, 1.25f) << c.name;
      EXPECT_EQ(call.iterations, 7) << c.name;
      EXPECT_EQ(call.update, 29) << c.name;
      EXPECT_EQ(call.total, 6) << c.name;
      EXPECT_EQ(call.weights, c.vector) << c.name;
    }
    // The page's own forward slot carried each pair's field into its slice.
    EXPECT_EQ(stack->GetPixel({{2, 1, 1}})[0], (20 + 40) / 2) << c.name;
    EXPECT_EQ(stack->GetPixel({{2, 1, 3}})[0], (60 + 80) / 2) << c.name;
    EXPECT_EQ(stack->GetPixel({{2, 1, 4}})[0], 80) << c.name;
  }

  histology->forwardField = savedFields.first;
  histology->inverseField = savedFields.second;
  page->forwardField = savedTilingFields.first;
  page->inverseField = savedTilingFields.second;
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    it->first->ChangeValue(it->second);
}

TEST_F(TilingCopies, HistologyLightnessRangeAndPatternAreThoseOfTheHistologyPage)
{
  // The tiling page has its own tiles (lightness 0.2 and 0.8) and pattern file.
  TwoTiles(51, 204);
  GiveHistologyOtherState();
  const auto histologyPictures = histology->tilePictures;
  histology->tilePictures.assign(200, nullptr);
  for (size_t k = 0; k < 2; ++k) {
    histology->tilePictures[k] = Picture(4, 4);
    histology->tilePictures[k]->FillBuffer(itk::RGBPixel<unsigned char>(k == 0 ? 102 : 153));
  }
  gui::Frame()->outputPane->Clear();
  histology->GetLuminanceRange();
  EXPECT_NE(Pane().Find("min_lightness 0.4\nmax_lightness 0.6\n"), wxNOT_FOUND) << Pane();

  // Pattern pictures: grey 100 on the left half and 140 on the right for the
  // histology page, a uniform 50 for the tiling page.
  auto writePicture = [](const std::string& path, const std::function<unsigned char(unsigned)>& grey) {
    auto picture = Picture(4, 4);
    for (unsigned y = 0; y < 4; ++y)
      for (unsigned x = 0; x < 4; ++x)
        picture->SetPixel({{x, y}}, itk::RGBPixel<unsigned char>(grey(x)));
    auto writer = itk::ImageFileWriter<ColourPicture2D>::New();
    writer->SetFileName(path);
    writer->SetInput(picture);
    writer->Update();
  };
  const std::string histologyPattern = (dir / "histology_pattern.png").string();
  const std::string tilingPattern = (dir / "tiling_pattern.png").string();
  writePicture(histologyPattern, [](unsigned x) { return x < 2 ? 100 : 140; });
  writePicture(tilingPattern, [](unsigned) { return 50; });
  const wxString savedHistologyFile = histology->patternFileText->GetValue();
  const wxString savedTilingFile = page->patternFileText->GetValue();
  const LightnessPattern savedHistologyPattern = histology->lightnessPattern;
  const LightnessPattern savedTilingPattern = page->pattern;
  histology->patternFileText->ChangeValue(histologyPattern);
  page->patternFileText->ChangeValue(tilingPattern);
  page->pattern = LightnessPattern();

  gui::Frame()->outputPane->Clear();
  histology->setPattern();
  EXPECT_TRUE(Pane().Contains("setPattern")) << Pane();
  EXPECT_FALSE(Pane().Contains("error: ")) << Pane();
  ASSERT_TRUE(histology->lightnessPattern.image);
  EXPECT_NEAR(histology->lightnessPattern.mean, 120.0f / 255.0f, 1e-6f);
  EXPECT_FALSE(page->pattern.image);
  // A uniform grey 120 tile loses the pattern's deviation from its mean.
  auto tile = Picture(4, 4);
  tile->FillBuffer(itk::RGBPixel<unsigned char>(120));
  histology->removePattern(tile);
  EXPECT_TRUE(Pane().Contains("removePattern")) << Pane();
  EXPECT_NEAR(tile->GetPixel({{0, 1}})[1], 140, 1);
  EXPECT_NEAR(tile->GetPixel({{3, 2}})[1], 100, 1);

  // A pattern file that cannot be read says why and leaves no pattern.
  histology->patternFileText->ChangeValue((dir / "missing.png").string());
  gui::Frame()->outputPane->Clear();
  histology->setPattern();
  EXPECT_TRUE(Pane().Contains("error: ")) << Pane();
  EXPECT_FALSE(histology->lightnessPattern.image);
  tile->FillBuffer(itk::RGBPixel<unsigned char>(120));
  histology->removePattern(tile);
  EXPECT_EQ(tile->GetPixel({{0, 1}}), itk::RGBPixel<unsigned char>(120));

  histology->patternFileText->ChangeValue(savedHistologyFile);
  page->patternFileText->ChangeValue(savedTilingFile);
  histology->lightnessPattern = savedHistologyPattern;
  page->pattern = savedTilingPattern;
  histology->tilePictures = histologyPictures;
  ExpectHistologyUntouched();
}
