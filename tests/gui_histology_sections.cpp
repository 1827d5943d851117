// Loading a section list into the colour volume through the real handlers,
// and correcting single sections by hand. The sections are small pyramid BMP
// files written by the test; the page, the table and the image set are put
// back afterwards.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "DisplayGeometry.h"
#include "ImageWriters.h"
#include "SectionPageState.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PyramidBMP.h"
#include "QCTPanel.h"
#include "SectionLoading.h"
#include "TilingPanel.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <itkTransformFileWriter.h>

#include <wx/spinctrl.h>
#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkRenderer.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Picture = PyramidBMP::Picture;

itk::RGBPixel<unsigned char> Rgb(int r, int g, int b)
{
  itk::RGBPixel<unsigned char> p;
  p[0] = static_cast<unsigned char>(r);
  p[1] = static_cast<unsigned char>(g);
  p[2] = static_cast<unsigned char>(b);
  return p;
}

// 12 x 8 pixels at pixel size 1: red rises with x, green is the section's own.
Picture::Pointer SectionPicture(int green)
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

class HistologySections : public ::testing::Test {
protected:
  MyFrame* frame = nullptr;
  HistologyPanel* page = nullptr;
  // A folder name outside ASCII: every path the page shows, asks about,
  // rewrites or reads back passes through it as UTF-8.
  fs::path dir = fs::temp_directory_path() / ("vexalo_sections_\u00e4\u00df_" + std::to_string(getpid()));
  std::vector<std::string> files;
  wxString answer;
  SectionPageState saved;
  std::array<wxString, 5> savedFields;

  void SetUp() override
  {
    frame = gui::Frame();
    page = frame->histologyPanel;
    ASSERT_NE(page, nullptr);
    fs::create_directories(dir);
    MyGrid* grid = page->sectionGrid;
    saved.Save(page);
    savedFields = {page->outputPixelSizeXText->GetValue(), page->outputPixelSizeYText->GetValue(),
                   page->outputSliceSpacingText->GetValue(), page->translateStepText->GetValue(),
                   page->rotateStepText->GetValue()};
    frame->fileQuestions.file = [this](const wxString&, const wxString&, const wxString&, bool) { return answer; };

    PyramidBMP writer;
    for (int k = 0; k < 3; ++k) {
      files.push_back((dir / ("cut" + std::to_string(k) + ".p.bmp")).string());
      ASSERT_TRUE(writer.WriteBMP(files.back().c_str(), SectionPicture(40 * k + 10), 1.0f, 1.0f));
    }
    grid->ClearGrid();
    if (grid->GetNumberRows() > 3)
      grid->DeleteRows(3, grid->GetNumberRows() - 3);
    for (int k = 0; k < 3; ++k) {
      grid->SetCellValue(k, 0, wxString::Format("%i", k));
      grid->SetCellValue(k, 1, wxString::FromUTF8(files[static_cast<size_t>(k)]));
    }
    page->outputPixelSizeXText->SetValue("1");
    page->outputPixelSizeYText->SetValue("1");
    page->outputSliceSpacingText->SetValue("4");
  }

  void TearDown() override
  {
    frame->fileQuestions = FileQuestions();
    saved.Restore(page);
    page->outputPixelSizeXText->SetValue(savedFields[0]);
    page->outputPixelSizeYText->SetValue(savedFields[1]);
    page->outputSliceSpacingText->SetValue(savedFields[2]);
    page->translateStepText->SetValue(savedFields[3]);
    page->rotateStepText->SetValue(savedFields[4]);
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

  void GoToSection(int z)
  {
    frame->sliceScrollBar[2]->SetThumbPositionInverse(z);
    frame->SetAllSlices();
  }

  itk::RGBPixel<unsigned char> Voxel(int x, int y, int z) { return frame->imageRGB->GetPixel({{x, y, z}}); }
  int Green(int z) { return Voxel(6, 4, z)[1]; }
  wxString Cell(int r, int c) { return page->sectionGrid->GetCellValue(r, c); }
};

TEST_F(HistologySections, LoadImagesBuildsOneSlicePerSection)
{
  page->sectionGrid->SetCellValue(2, 7, "0");  // a slope of 0 reads as 1
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  ASSERT_TRUE(frame->imageRGB);
  const auto size = frame->imageRGB->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 12u);
  EXPECT_EQ(size[1], 8u);
  EXPECT_EQ(size[2], 3u);
  EXPECT_DOUBLE_EQ(frame->imageRGB->GetSpacing()[2], 4.0);
  EXPECT_DOUBLE_EQ(frame->imageRGB->GetOrigin()[0], 0.5);
  EXPECT_EQ(page->sectionCount, 3);
  EXPECT_EQ(page->sectionTransforms.size(), 3u);
  EXPECT_FLOAT_EQ(page->luminanceSlope[2], 1.0f);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(Green(k), 40 * k + 10) << k;
  EXPECT_EQ(Voxel(3, 2, 1)[0], 65);
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->GetLargestPossibleRegion(), frame->imageRGB->GetLargestPossibleRegion());
  EXPECT_EQ(frame->mask->GetPixel({{6, 4, 2}}), 0);
  EXPECT_TRUE(frame->colorImage);

  // A row naming no pyramid file refuses the next load and keeps the stack.
  auto loaded = frame->imageRGB;
  auto transform = page->sectionTransforms[1];
  page->sectionGrid->SetCellValue(1, 1, wxString::FromUTF8((dir / "absent.p.bmp").string()));
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  EXPECT_EQ(frame->imageRGB, loaded);
  EXPECT_EQ(page->sectionTransforms.size(), 3u);
  EXPECT_EQ(page->sectionTransforms[1], transform);
  EXPECT_EQ(page->sectionCount, 3);
  EXPECT_TRUE(frame->histologyLoaded);
}

TEST_F(HistologySections, MoveShiftFlipDeleteAndReset)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  ASSERT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(2), 3u);

  // "Down" on section 1: rows, slices and transforms change places together.
  GoToSection(1);
  auto second = page->sectionTransforms[1];
  Press(ID_MOVE_SLICE_DOWN);
  EXPECT_EQ(Green(1), 90);
  EXPECT_EQ(Green(2), 50);
  EXPECT_EQ(Cell(1, 1), wxString::FromUTF8(files[2]));
  EXPECT_EQ(Cell(2, 1), wxString::FromUTF8(files[1]));
  EXPECT_EQ(Cell(1, 0), "1");  // the numbering stays
  EXPECT_EQ(page->sectionTransforms[2], second);
  EXPECT_EQ(frame->CurrentSection(), 2);
  // Up at the first slice does nothing.
  GoToSection(0);
  Press(ID_MOVE_SLICE_UP);
  EXPECT_EQ(Green(0), 10);

  // The right arrow moves section 0's content 3 units towards +x.
  page->translateStepText->SetValue("3");
  Press(ID_RELOAD_SLICE_RIGHT);
  EXPECT_EQ(Cell(0, 2), "6.5");  // volume centre: 0.5 + 6
  EXPECT_EQ(Cell(0, 3), "4.5");
  EXPECT_EQ(Cell(0, 5), "-3");
  EXPECT_EQ(Cell(0, 6), "0");
  EXPECT_EQ(Voxel(6, 4, 0)[0], 20 * 3 + 5);
  // The columns the picture no longer covers show its background, and the
  // mask no longer claims them.
  EXPECT_EQ(frame->mask->GetPixel({{1, 4, 0}}), 1);
  EXPECT_EQ(frame->mask->GetPixel({{6, 4, 0}}), 0);

  // FlipX asks, then rewrites section 1's file mirrored and reloads the slice.
  GoToSection(1);
  const int before = Voxel(2, 4, 1)[0];
  wxString question;
  bool flip = false;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString& text) {
    question = text;
    return flip;
  };
  Press(ID_FLIP_X);
  EXPECT_NE(question.Find(wxString::FromUTF8(fs::weakly_canonical(files[2]).string())), wxNOT_FOUND);
  EXPECT_EQ(Voxel(2, 4, 1)[0], before);  // declined: file and slice unchanged
  flip = true;
  Press(ID_FLIP_X);
  EXPECT_EQ(Voxel(9, 4, 1)[0], before);
  EXPECT_EQ(Green(1), 90);
  Press(ID_FLIP_X);
  EXPECT_EQ(Voxel(2, 4, 1)[0], before);

  // "Del" removes the section of the spin control everywhere.
  page->sectionSpin->SetValue(1);
  Press(ID_REMOVE_TILE);
  ASSERT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(2), 2u);
  EXPECT_EQ(frame->mask->GetLargestPossibleRegion().GetSize(2), 2u);
  EXPECT_EQ(frame->mask->GetPixel({{1, 4, 0}}), 1);  // section 0 keeps its mask slice
  EXPECT_EQ(frame->mask->GetPixel({{6, 4, 0}}), 0);
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 2);
  EXPECT_EQ(page->sectionTransforms.size(), 2u);
  EXPECT_EQ(page->sectionCount, 2);
  EXPECT_EQ(Green(1), 50);
  EXPECT_EQ(Cell(1, 1), wxString::FromUTF8(files[1]));

  // "Reset" empties the transform cells and reloads every section unmoved.
  Press(ID_CLEAR_HISTOLOGY_TRANSFORMS);
  EXPECT_EQ(Cell(0, 5), "");
  EXPECT_EQ(Voxel(6, 4, 0)[0], 20 * 6 + 5);
  EXPECT_EQ(frame->mask->GetPixel({{1, 4, 0}}), 0);
}

TEST_F(HistologySections, OpenImageLoadsOnePictureAndRefusesOthers)
{
  const std::string text = (dir / "photo.jpg").string();
  std::ofstream(text) << "not a pyramid";
  answer = wxString::FromUTF8(text);
  wxCommandEvent open(wxEVT_MENU, ID_OPEN_IMAGE);
  frame->GetEventHandler()->ProcessEvent(open);
  EXPECT_FALSE(frame->histologyLoaded);
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 3);
  EXPECT_EQ(Cell(1, 1), wxString::FromUTF8(files[1]));

  answer = wxString::FromUTF8(files[1]);
  frame->GetEventHandler()->ProcessEvent(open);
  ASSERT_TRUE(frame->histologyLoaded) << frame->outputPane->GetValue();
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 1);
  EXPECT_EQ(Cell(0, 1), wxString::FromUTF8(files[1]));
  EXPECT_EQ(page->outputPixelSizeXText->GetValue(), "1");  // the page's sizes are the user's
  EXPECT_EQ(page->outputPixelSizeYText->GetValue(), "1");
  EXPECT_EQ(page->sectionCount, 1);
  const auto size = frame->imageRGB->GetLargestPossibleRegion().GetSize();
  // Pixel size 1 read at 2.24: the level of pixel size 2 (6 x 4), 6 * 2 / 2.24 wide.
  EXPECT_EQ(size[0], 5u);
  EXPECT_EQ(size[1], 3u);
  EXPECT_EQ(size[2], 1u);
  EXPECT_EQ(frame->lastFileExtension, "bmp");
}

TEST_F(HistologySections, ObliqueViewShowsTheStackAsATexturedBox)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  ASSERT_NE(frame->obliqueButton, nullptr);
  auto click = [this] {
    wxCommandEvent event(wxEVT_BUTTON, frame->obliqueButton->GetId());
    event.SetEventObject(frame->obliqueButton);
    frame->obliqueButton->GetEventHandler()->ProcessEvent(event);
    gui::Pump(20);
  };
  click();
  ASSERT_EQ(frame->obliqueMode, 1);
  for (int face = 1; face <= 6; ++face) {
    ASSERT_NE(page->texturedBox.FaceActor(face), nullptr) << face;
    EXPECT_TRUE(frame->renderer[3]->HasViewProp(page->texturedBox.FaceActor(face))) << face;
  }
  int dims[3];
  page->texturedBox.FaceTexture(2)->GetDimensions(dims);
  EXPECT_EQ(dims[0], 12);
  EXPECT_EQ(dims[1], 8);
  page->texturedBox.FaceTexture(5)->GetDimensions(dims);
  EXPECT_EQ(dims[0], 3);  // the side faces run along the sections
  const auto* texel = static_cast<unsigned char*>(page->texturedBox.FaceTexture(2)->GetScalarPointer(6, 4, 0));
  EXPECT_EQ(texel[1], 90);  // the last section's own green
  click();
  click();
  ASSERT_EQ(frame->obliqueMode, 0);
  for (int face = 1; face <= 6; ++face)
    EXPECT_FALSE(frame->renderer[3]->HasViewProp(page->texturedBox.FaceActor(face))) << face;
}

TEST_F(HistologySections, TilesGiveBoundsTheSelectionBoxAndAMosaic)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  TilingPanel* tiling = frame->tilingPanel;
  ASSERT_NE(tiling, nullptr);
  const auto savedTiles = page->tilePictures;
  const bool savedBlend = tiling->blendTilesCheck->GetValue();
  const bool savedShow = tiling->showSelectedCheck->GetValue();

  // Without tile pictures the bounds stay as they were.
  float bounds[6] = {1, 2, 3, 4, 0, 0};
  page->getBounds(bounds);
  EXPECT_FLOAT_EQ(bounds[1], 2.0f);

  // Tiles of 12 x 8 units; the second placed 6 units to the right.
  for (int k = 0; k < 3; ++k) {
    auto tile = SectionPicture(40 * k + 10);
    Picture::PointType origin;
    origin[0] = origin[1] = 0.5;
    tile->SetOrigin(origin);
    page->tilePictures[static_cast<size_t>(k)] = tile;
  }
  HistologyPanel::TransformType::OutputVectorType shift;
  shift[0] = -6;
  shift[1] = 0;
  page->sectionTransforms[1]->SetTranslation(shift);
  page->getBounds(bounds);
  EXPECT_FLOAT_EQ(bounds[0], 0.0f);
  EXPECT_FLOAT_EQ(bounds[1], 18.0f);
  EXPECT_FLOAT_EQ(bounds[3], 8.0f);
  page->getBounds(bounds, 1);
  EXPECT_FLOAT_EQ(bounds[0], 6.0f);
  EXPECT_FLOAT_EQ(bounds[1], 18.0f);

  // The outer box takes x and y from the sections and keeps the stack's z.
  double stack[6];
  frame->connectorRGB->GetOutput()->GetBounds(stack);
  frame->processPanel->showBoxToggle->SetValue(true);
  Press(ID_FIT_OUTER_BOX);
  const std::array<double, 6> outer{{0, 18, 0, 8, stack[4], stack[5]}};
  EXPECT_EQ(frame->cropBox, outer);
  EXPECT_EQ(frame->cropBoxEdit, outer);
  EXPECT_TRUE(frame->cropBoxShown);
  EXPECT_EQ(frame->statusBar->GetStatusText(1),
            wxString::Format("[0, 18, 0, 8, %s, %s]", DefaultFormat(stack[4]).c_str(), DefaultFormat(stack[5]).c_str()));
  frame->ShowBox();

  // The selection box takes the chosen section's bounds.
  tiling->showSelectedCheck->SetValue(true);
  page->sectionSpin->SetValue(1);
  wxCommandEvent spin(wxEVT_SPINCTRL, ID_SECTION_SPIN);
  frame->GetEventHandler()->ProcessEvent(spin);
  EXPECT_DOUBLE_EQ(frame->cropBox[0], 6.0);
  EXPECT_DOUBLE_EQ(frame->cropBox[1], 18.0);
  EXPECT_EQ(page->sectionGrid->GetCellBackgroundColour(1, 1), *wxLIGHT_GREY);
  EXPECT_EQ(page->sectionGrid->GetCellBackgroundColour(0, 1), *wxWHITE);

  // Blended: slice 0 becomes the mosaic of the three tiles.
  tiling->blendTilesCheck->SetValue(true);
  frame->FlattenHistologyImages();
  // Column 3 lies in tile 0 only (tile 1 covers 6 to 18, tile 2 the same place as tile 0).
  EXPECT_EQ(Voxel(3, 4, 0)[0], 65);
  EXPECT_EQ(Voxel(3, 4, 0)[1], (10 + 90) / 2);
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_VOLUME));

  tiling->blendTilesCheck->SetValue(savedBlend);
  tiling->showSelectedCheck->SetValue(savedShow);
  page->tilePictures = savedTiles;
}

TEST_F(HistologySections, OuterBoxSpansThePlacedTilesAndTheStacksDepth)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  const auto savedTiles = page->tilePictures;
  for (int k = 0; k < 3; ++k) {
    auto tile = SectionPicture(10);
    Picture::PointType origin;
    origin[0] = origin[1] = 0.5;
    tile->SetOrigin(origin);
    page->tilePictures[static_cast<size_t>(k)] = tile;
  }
  // Tile 1 placed 6 units to the right: together the tiles cover x 0 to 18, y 0 to 8,
  // wider than the volume's voxel centres 0.5 to 11.5.
  HistologyPanel::TransformType::OutputVectorType shift;
  shift[0] = -6;
  shift[1] = 0;
  page->sectionTransforms[1]->SetTranslation(shift);
  frame->processPanel->showBoxToggle->SetValue(true);

  wxCommandEvent event(wxEVT_BUTTON, ID_FIT_OUTER_BOX);
  frame->GetEventHandler()->ProcessEvent(event);
  gui::Pump(20);
  const std::array<double, 6> expected{{0, 18, 0, 8, 0, 8}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_DOUBLE_EQ(frame->cropBox[k], expected[k]) << k;
    EXPECT_DOUBLE_EQ(frame->cropBoxEdit[k], expected[k]) << k;
  }
  EXPECT_TRUE(frame->cropBoxShown);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "[0, 18, 0, 8, 0, 8]");

  frame->ShowBox();
  page->tilePictures = savedTiles;
}

TEST_F(HistologySections, CropWithReloadReadsTheSectionsIntoTheCroppedStack)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  // The second section's file changes after loading: only a reload can show it.
  PyramidBMP writer;
  ASSERT_TRUE(writer.WriteBMP(files[1].c_str(), SectionPicture(200), 1.0f, 1.0f));
  MyCheckBox* reload = frame->processPanel->reloadOriginalCheck;
  ASSERT_NE(reload, nullptr);

  // Columns 2 to 9 of every section.
  frame->cropBox = {{2.5, 9.5, 0.5, 7.5, 0, 8}};
  reload->SetValue(true);
  wxCommandEvent event(wxEVT_BUTTON, ID_CROP_HIST);
  frame->GetEventHandler()->ProcessEvent(event);
  gui::Pump(20);
  reload->SetValue(false);

  const auto size = frame->imageRGB->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 8u);
  EXPECT_EQ(size[2], 3u);
  EXPECT_DOUBLE_EQ(frame->imageRGB->GetOrigin()[0], 2.5);
  EXPECT_EQ(frame->mask->GetLargestPossibleRegion(), frame->imageRGB->GetLargestPossibleRegion());
  // Each section lands where it lay before the crop: cropped column 0 is column 2.
  EXPECT_EQ(Voxel(0, 4, 0)[0], 45);
  EXPECT_EQ(Voxel(0, 4, 0)[1], 10);
  EXPECT_EQ(Voxel(3, 4, 1)[1], 200);
  EXPECT_EQ(Voxel(3, 4, 2)[1], 90);
}

TEST_F(HistologySections, UndoingACropMadeWithoutAMaskLeavesAMaskOfTheRestoredStack)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  const auto before = frame->imageRGB->GetLargestPossibleRegion();
  frame->maskPresent = false;
  frame->cropBox = {{2.5, 9.5, 0.5, 7.5, 0, 8}};
  wxCommandEvent crop(wxEVT_BUTTON, ID_CROP_HIST);
  frame->GetEventHandler()->ProcessEvent(crop);
  gui::Pump(20);
  ASSERT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(0), 8u);

  wxCommandEvent undo(wxEVT_MENU, wxID_UNDO);
  frame->OnUndo(undo);
  gui::Pump(20);
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion(), before);
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->GetLargestPossibleRegion(), before);
  const auto* voxels = frame->mask->GetBufferPointer();
  EXPECT_TRUE(std::all_of(voxels, voxels + before.GetNumberOfPixels(), [](unsigned char v) { return v == 0; }));
}

TEST_F(HistologySections, TurnReloadAndInsertKeepRowsAndSlicesPaired)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);

  // "CCW" and "CW" turn about the volume centre by the step in degrees.
  page->rotateStepText->SetValue("5");
  GoToSection(2);
  Press(ID_RELOAD_SLICE_CCW);
  EXPECT_EQ(Cell(2, 4), "0.0872665");
  EXPECT_EQ(Cell(2, 2), "6.5");
  Press(ID_RELOAD_SLICE_CW);
  Press(ID_RELOAD_SLICE_CW);
  EXPECT_EQ(Cell(2, 4), "-0.0872665");
  EXPECT_EQ(Green(2), 90);  // the centre voxel stays in place

  // "Reload in volume" after an edited cell moves that section only.
  page->sectionGrid->SetCellValue(0, 5, "-2");
  Press(ID_RELOAD_IN_VOLUME);
  EXPECT_EQ(Voxel(6, 4, 0)[0], 20 * 4 + 5);
  EXPECT_EQ(Voxel(6, 4, 1)[0], 20 * 6 + 5);

  // "Add slice" after section 0 inserts a white slice with an empty row.
  GoToSection(0);
  Press(ID_ADD_SLICE);
  ASSERT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(2), 4u);
  EXPECT_EQ(Voxel(6, 4, 1), Rgb(255, 255, 255));
  EXPECT_EQ(Green(2), 50);
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 4);
  EXPECT_EQ(Cell(1, 1), "");
  EXPECT_EQ(Cell(2, 1), wxString::FromUTF8(files[1]));
  EXPECT_EQ(page->sectionTransforms.size(), 4u);
  EXPECT_EQ(page->sectionCount, 4);
  EXPECT_EQ(frame->mask->GetLargestPossibleRegion().GetSize(2), 4u);
}

TEST_F(HistologySections, OneSectionEditRedoesOnlyItsGreySlice)
{
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  const MyFrame::ImageType* grey = frame->image.GetPointer();
  page->translateStepText->SetValue("3");
  page->rotateStepText->SetValue("5");
  GoToSection(1);
  for (int id : {ID_RELOAD_SLICE_RIGHT, ID_RELOAD_SLICE_CCW, ID_RELOAD_SLICE}) {
    Press(id);
    // The copy is corrected in place and reads as a fresh copy of the whole stack.
    EXPECT_EQ(frame->image.GetPointer(), grey) << id;
    const auto fresh = RescaledLuminance(frame->imageRGB);
    const auto size = fresh->GetLargestPossibleRegion().GetSize();
    for (unsigned z = 0; z < size[2]; ++z)
      for (unsigned y = 0; y < size[1]; ++y)
        for (unsigned x = 0; x < size[0]; ++x)
          ASSERT_NEAR(frame->image->GetPixel({{x, y, z}}), fresh->GetPixel({{x, y, z}}), 1e-3) << id;
  }
}

TEST_F(HistologySections, SelectorReachesEverySectionOfALargeStack)
{
  MyGrid* grid = page->sectionGrid;
  const int count = 230;
  grid->AppendRows(count - grid->GetNumberRows());
  for (int k = 0; k < count; ++k) {
    grid->SetCellValue(k, 0, wxString::Format("%i", k));
    grid->SetCellValue(k, 1, wxString::FromUTF8(files[static_cast<size_t>(k % 3)]));
  }
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(2), static_cast<unsigned>(count));
  wxSpinCtrl* spin = page->sectionSpin;
  EXPECT_EQ(spin->GetMax(), count - 1);
  spin->SetValue(count - 1);
  EXPECT_EQ(spin->GetValue(), count - 1);
  Press(ID_REMOVE_TILE);  // the last section goes, not section 200
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(2), static_cast<unsigned>(count - 1));
  EXPECT_EQ(grid->GetNumberRows(), count - 1);
  EXPECT_EQ(Cell(200, 1), wxString::FromUTF8(files[200 % 3]));
  EXPECT_EQ(spin->GetMax(), count - 2);

  // A small stack keeps the selector's usual range.
  grid->DeleteRows(3, grid->GetNumberRows() - 3);
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  EXPECT_EQ(spin->GetMax(), 200);
}

TEST_F(HistologySections, AlignMovesTheSlicesAndLeavesUnreadablePairsOut)
{
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const wxString savedFolder = page->workFolderText->GetValue();
  const wxString savedLevels = page->rigidLevelsCombo->GetValue();
  const bool savedOverwrite = page->overwriteCheck->GetValue();
  const std::array<wxString, 3> savedVector = {page->vectorRedText->GetValue(), page->vectorGreenText->GetValue(),
                                               page->vectorBlueText->GetValue()};
  page->workFolderText->ChangeValue(wxString::FromUTF8(work.string()));
  page->rigidLevelsCombo->SetValue("1");
  page->overwriteCheck->SetValue(false);  // pair files already there are kept
  page->vectorRedText->ChangeValue("0.3");
  page->vectorGreenText->ChangeValue("0.6");
  page->vectorBlueText->ChangeValue("0.1");
  // Section 1 lies 2 units to the right of section 0; the pair of sections 1
  // and 2 left files that cannot be read.
  auto shift = HistologyPanel::TransformType::New();
  HistologyPanel::TransformType::OutputVectorType t;
  t[0] = 2.0;
  t[1] = 0.0;
  shift->SetTranslation(t);
  auto back = HistologyPanel::TransformType::New();
  shift->GetInverse(back);
  for (const auto& [transform, name] : {std::make_pair(shift, "transformationFixed0Moving1.tfm"),
                                        std::make_pair(back, "transformationFixed1Moving0.tfm")}) {
    auto writer = itk::TransformFileWriterTemplate<double>::New();
    writer->SetInput(transform);
    writer->SetFileName((work / name).string());
    writer->Update();
  }
  for (const char* name : {"transformationFixed1Moving2.tfm", "transformationFixed2Moving1.tfm"})
    std::ofstream((work / name).string()) << "no transform\n";

  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  EXPECT_EQ(Voxel(3, 4, 1)[0], 20 * 3 + 5);
  frame->outputPane->Clear();
  Press(ID_RIGID_REGISTRATION_ALL);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (frame->pendingThreads > 0 && std::chrono::steady_clock::now() < giveUp)
    gui::Pump(20);
  ASSERT_EQ(frame->pendingThreads, 0);
  const wxString out = frame->outputPane->GetValue();
  EXPECT_NE(out.Find("Applying rigid transformations..."), wxNOT_FOUND);
  EXPECT_NE(out.Find("1 pair transforms could not be read; those pairs were left out"), wxNOT_FOUND);

  // Section 1 takes the pair's shift, in the table and in its slice; the
  // picture side that no longer covers the slice is free in the mask.
  EXPECT_EQ(Cell(1, 5), "2");
  EXPECT_EQ(Cell(1, 6), "0");
  EXPECT_EQ(Voxel(3, 4, 1)[0], 20 * 5 + 5);
  EXPECT_EQ(Green(1), 50);
  EXPECT_EQ(frame->mask->GetPixel({{11, 4, 1}}), 1);
  EXPECT_EQ(frame->mask->GetPixel({{3, 4, 1}}), 0);
  // Section 2 has no readable pair and keeps its place; section 0 never moves.
  EXPECT_EQ(Cell(2, 5), "0");
  EXPECT_EQ(Voxel(3, 4, 2)[0], 20 * 3 + 5);
  EXPECT_EQ(Voxel(3, 4, 0)[0], 20 * 3 + 5);

  page->workFolderText->ChangeValue(savedFolder);
  page->rigidLevelsCombo->SetValue(savedLevels);
  page->overwriteCheck->SetValue(savedOverwrite);
  page->vectorRedText->ChangeValue(savedVector[0]);
  page->vectorGreenText->ChangeValue(savedVector[1]);
  page->vectorBlueText->ChangeValue(savedVector[2]);
}

}  // namespace

TEST_F(HistologySections, SaveSectionsWritesOnePicturePerSection)
{
  wxCommandEvent save(wxEVT_MENU, ID_SAVE_HISTOLOGY_SECTIONS);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  frame->fileQuestions.folder = [&](const wxString&) { return wxString::FromUTF8(out.string()); };
  int asked = 0;
  bool replace = false;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString&) { ++asked; return replace; };

  // Without a stack nothing is asked and nothing written.
  frame->GetEventHandler()->ProcessEvent(save);
  EXPECT_TRUE(fs::is_empty(out));

  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  frame->GetEventHandler()->ProcessEvent(save);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(fs::exists(out / ("cut" + std::to_string(k) + ".jpg"))) << k;
  EXPECT_EQ(asked, 0);

  // Pictures already there are replaced only when the user agrees.
  const auto before = fs::last_write_time(out / "cut0.jpg");
  frame->GetEventHandler()->ProcessEvent(save);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fs::last_write_time(out / "cut0.jpg"), before);
  replace = true;
  fs::remove(out / "cut1.jpg");
  frame->GetEventHandler()->ProcessEvent(save);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(fs::exists(out / "cut1.jpg"));

  // A cancelled folder choice writes nothing.
  fs::remove_all(out);
  fs::create_directories(out);
  frame->fileQuestions.folder = [](const wxString&) { return wxString(); };
  frame->GetEventHandler()->ProcessEvent(save);
  EXPECT_TRUE(fs::is_empty(out));
}

// A Cancel of the section save leaves the folder as it was: the pictures
// there byte for byte, no new file, no temporary folder. Without it, every
// section is the JPEG picture (quality 80) the picture writer makes of its
// slice, and the files the save does not write stay.
TEST_F(HistologySections, ACancelledSectionSaveLeavesTheFolderAsItWas)
{
  const fs::path out = dir / "out", reference = dir / "reference";
  fs::create_directories(out);
  fs::create_directories(reference);
  std::ofstream((out / "cut1.jpg").string(), std::ios::binary) << "an older picture";
  std::ofstream((out / "notes.txt").string()) << "a file no save writes";
  frame->fileQuestions.folder = [&](const wxString&) { return wxString::FromUTF8(out.string()); };
  frame->fileQuestions.confirm = [](const wxString&, const wxString&) { return true; };
  Press(ID_LOAD_HISTOLOGY_IMAGES);
  ASSERT_TRUE(frame->histologyLoaded);
  const auto before = gui::FolderContents(out.string());
  frame->outputPane->Clear();
  int asked = 0;
  CancelProgress::pressed = [&asked] { return ++asked, true; };
  wxCommandEvent save(wxEVT_MENU, ID_SAVE_HISTOLOGY_SECTIONS);
  frame->GetEventHandler()->ProcessEvent(save);
  CancelProgress::pressed = nullptr;
  EXPECT_GE(asked, 1);
  EXPECT_EQ(gui::FolderContents(out.string()), before);
  EXPECT_NE(frame->outputPane->GetValue().Find("Saving cancelled; nothing was written and the folder is as it was."),
            wxNOT_FOUND);

  frame->GetEventHandler()->ProcessEvent(save);
  const auto size = frame->imageRGB->GetLargestPossibleRegion().GetSize();
  ASSERT_EQ(size[2], 3u);
  for (unsigned k = 0; k < 3; ++k) {
    auto picture = ColourPicture::New();
    picture->SetRegions(ColourPicture::RegionType(ColourPicture::SizeType{{size[0], size[1]}}));
    picture->Allocate();
    const size_t pixels = size[0] * size[1];
    std::copy(frame->imageRGB->GetBufferPointer() + k * pixels, frame->imageRGB->GetBufferPointer() + (k + 1) * pixels,
              picture->GetBufferPointer());
    std::string error;
    ASSERT_TRUE(WriteJpegPicture(picture, (reference / ("cut" + std::to_string(k) + ".jpg")).string(), 80, error))
        << error;
  }
  auto expected = gui::FolderContents(reference.string());
  expected["notes.txt"] = "a file no save writes";
  EXPECT_EQ(gui::FolderContents(out.string()), expected);
}
