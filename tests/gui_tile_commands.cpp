// The histology page's tile commands, reached through the main window's
// identifiers that no control carries. Each test puts back the table, the
// luminance arrays, the transforms and the fields it changed.
#include "GuiHarness.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyGrid.h"
#include "Settings.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <array>

namespace {

class TileCommands : public ::testing::Test {
protected:
  HistologyPanel* page = nullptr;
  int savedRows = 0;
  int savedCount = 0;
  std::vector<std::array<wxString, 9>> savedCells;
  std::vector<HistologyPanel::TransformType::Pointer> savedTransforms;
  std::vector<float> savedSlope, savedIntercept;
  wxString savedRed;

  void SetUp() override
  {
    page = gui::Frame()->histologyPanel;
    ASSERT_NE(page, nullptr);
    MyGrid* grid = page->sectionGrid;
    savedRows = grid->GetNumberRows();
    for (int r = 0; r < savedRows; ++r) {
      std::array<wxString, 9> row;
      for (int c = 0; c < 9; ++c)
        row[c] = grid->GetCellValue(r, c);
      savedCells.push_back(row);
    }
    savedCount = page->sectionCount;
    savedTransforms = page->sectionTransforms;
    savedSlope = page->luminanceSlope;
    savedIntercept = page->luminanceIntercept;
    savedRed = page->vectorRedText->GetValue();
  }

  void TearDown() override
  {
    MyGrid* grid = page->sectionGrid;
    if (grid->GetNumberRows() > savedRows)
      grid->DeleteRows(savedRows, grid->GetNumberRows() - savedRows);
    if (grid->GetNumberRows() < savedRows)
      grid->AppendRows(savedRows - grid->GetNumberRows());
    for (int r = 0; r < savedRows; ++r)
      for (int c = 0; c < 9; ++c)
        grid->SetCellValue(r, c, savedCells[r][c]);
    page->sectionCount = savedCount;
    page->sectionTransforms = savedTransforms;
    page->luminanceSlope = savedSlope;
    page->luminanceIntercept = savedIntercept;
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

}  // namespace
