// Loading a section list into the colour volume through the real handlers,
// and correcting single sections by hand. The sections are small pyramid BMP
// files written by the test; the page, the table and the image set are put
// back afterwards.
#include "GuiHarness.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PyramidBMP.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <array>
#include <filesystem>
#include <fstream>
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
  fs::path dir = fs::temp_directory_path() / ("vexalo_sections_" + std::to_string(getpid()));
  std::vector<std::string> files;
  wxString answer;
  std::vector<std::array<wxString, 9>> savedCells;
  int savedCount = 0;
  std::vector<HistologyPanel::TransformType::Pointer> savedTransforms;
  std::vector<float> savedSlope, savedIntercept;
  std::array<wxString, 4> savedFields;

  void SetUp() override
  {
    frame = gui::Frame();
    page = frame->histologyPanel;
    ASSERT_NE(page, nullptr);
    fs::create_directories(dir);
    MyGrid* grid = page->sectionGrid;
    for (int r = 0; r < grid->GetNumberRows(); ++r) {
      std::array<wxString, 9> row;
      for (int c = 0; c < 9; ++c)
        row[c] = grid->GetCellValue(r, c);
      savedCells.push_back(row);
    }
    savedCount = page->sectionCount;
    savedTransforms = page->sectionTransforms;
    savedSlope = page->luminanceSlope;
    savedIntercept = page->luminanceIntercept;
    savedFields = {page->outputPixelSizeXText->GetValue(), page->outputPixelSizeYText->GetValue(),
                   page->outputSliceSpacingText->GetValue(), page->translateStepText->GetValue()};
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
      grid->SetCellValue(k, 1, files[static_cast<size_t>(k)]);
    }
    page->outputPixelSizeXText->SetValue("1");
    page->outputPixelSizeYText->SetValue("1");
    page->outputSliceSpacingText->SetValue("4");
  }

  void TearDown() override
  {
    frame->fileQuestions = FileQuestions();
    MyGrid* grid = page->sectionGrid;
    const int rows = static_cast<int>(savedCells.size());
    if (grid->GetNumberRows() > rows)
      grid->DeleteRows(rows, grid->GetNumberRows() - rows);
    if (grid->GetNumberRows() < rows)
      grid->AppendRows(rows - grid->GetNumberRows());
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 9; ++c)
        grid->SetCellValue(r, c, savedCells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    page->sectionCount = savedCount;
    page->sectionTransforms = savedTransforms;
    page->luminanceSlope = savedSlope;
    page->luminanceIntercept = savedIntercept;
    page->outputPixelSizeXText->SetValue(savedFields[0]);
    page->outputPixelSizeYText->SetValue(savedFields[1]);
    page->outputSliceSpacingText->SetValue(savedFields[2]);
    page->translateStepText->SetValue(savedFields[3]);
    frame->RemoveAllActors();
    frame->image = MyFrame::ImageType::New();
    frame->imageRGB = MyFrame::RGBImageType::New();
    frame->mask = nullptr;
    frame->connector.reset();
    frame->connectorRGB.reset();
    frame->connectorMask.reset();
    frame->imageShown = frame->colorImage = frame->maskPresent = frame->histologyLoaded = false;
    frame->resetView = true;
    frame->Render();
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
  EXPECT_EQ(Cell(1, 1), wxString(files[2]));
  EXPECT_EQ(Cell(2, 1), wxString(files[1]));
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

  // FlipX rewrites section 1's file mirrored and reloads the slice.
  GoToSection(1);
  const int before = Voxel(2, 4, 1)[0];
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
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 2);
  EXPECT_EQ(page->sectionTransforms.size(), 2u);
  EXPECT_EQ(page->sectionCount, 2);
  EXPECT_EQ(Green(1), 50);
  EXPECT_EQ(Cell(1, 1), wxString(files[1]));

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
  answer = wxString(text);
  wxCommandEvent open(wxEVT_MENU, ID_OPEN_IMAGE);
  frame->GetEventHandler()->ProcessEvent(open);
  EXPECT_FALSE(frame->histologyLoaded);
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 3);
  EXPECT_EQ(Cell(1, 1), wxString(files[1]));

  answer = wxString(files[1]);
  frame->GetEventHandler()->ProcessEvent(open);
  ASSERT_TRUE(frame->histologyLoaded);
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 1);
  EXPECT_EQ(Cell(0, 1), wxString(files[1]));
  EXPECT_EQ(page->outputPixelSizeXText->GetValue(), "2.24");
  EXPECT_EQ(page->sectionCount, 1);
  const auto size = frame->imageRGB->GetLargestPossibleRegion().GetSize();
  // Pixel size 1 read at 2.24: the level of pixel size 2 (6 x 4), 6 * 2 / 2.24 wide.
  EXPECT_EQ(size[0], 5u);
  EXPECT_EQ(size[1], 3u);
  EXPECT_EQ(size[2], 1u);
  EXPECT_EQ(frame->lastFileExtension, "bmp");
}

}  // namespace
