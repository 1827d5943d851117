// The histology page's list files, folder scan and pattern image, answered
// through the main window's file questions. Every test restores the table,
// the section count, the transforms and the questions it changed.
#include "GuiHarness.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyGrid.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/textctrl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Fixture that drives the page's buttons without dialogs. A test writes its input into `dir`, sets
// `answer`, calls `Press`, then checks the page through `Cell` or the disk through `Read`. The
// page belongs to the one main window, so SetUp copies its state and TearDown puts it back.
class SectionLists : public ::testing::Test {
 protected:
  HistologyPanel* page = nullptr;
  // The process id keeps test programs running at the same time out of each other's folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexalo_lists_" + std::to_string(getpid()));
  // Read when a question is asked, so it must be set before `Press`; an empty value plays the
  // cancelled dialog.
  wxString answer;
  int savedCount = 0;
  int savedRows = 0;
  std::array<int, 9> savedWidths{};
  std::vector<std::array<wxString, 9>> savedCells;
  std::vector<HistologyPanel::TransformType::Pointer> savedTransforms, savedLoadTime;
  std::vector<float> savedSlope, savedIntercept;

  void SetUp() override {
    page = gui::Frame()->histologyPanel;
    ASSERT_NE(page, nullptr);
    std::filesystem::create_directories(dir);
    MyGrid* grid = page->sectionGrid;
    savedRows = grid->GetNumberRows();
    for (int c = 0; c < 9; ++c) savedWidths[c] = grid->GetColSize(c);
    for (int r = 0; r < savedRows; ++r) {
      std::array<wxString, 9> row;
      for (int c = 0; c < 9; ++c) row[c] = grid->GetCellValue(r, c);
      savedCells.push_back(row);
    }
    savedCount = page->sectionCount;
    // Copies smart pointers, not transforms: a transform changed in place would stay changed after
    // TearDown.
    savedTransforms = page->sectionTransforms;
    savedLoadTime = page->loadTimeTransforms;
    savedSlope = page->luminanceSlope;
    savedIntercept = page->luminanceIntercept;
    // These callbacks capture the fixture, so TearDown must drop them before it is destroyed.
    gui::Frame()->fileQuestions.file = [this](const wxString&, const wxString&, const wxString&, bool) {
      return answer;
    };
    gui::Frame()->fileQuestions.folder = [this](const wxString&) { return answer; };
  }

  void TearDown() override {
    gui::Frame()->fileQuestions.file = nullptr;
    gui::Frame()->fileQuestions.folder = nullptr;
    // TearDown runs even when the assertion in SetUp fails, and then nothing was saved.
    if (!page) return;
    MyGrid* grid = page->sectionGrid;
    // The row count comes first, since the cells below can only be written to rows that exist:
    // with 20 rows saved and 3 left by a load, 17 are appended.
    if (grid->GetNumberRows() > savedRows) grid->DeleteRows(savedRows, grid->GetNumberRows() - savedRows);
    if (grid->GetNumberRows() < savedRows) grid->AppendRows(savedRows - grid->GetNumberRows());
    grid->ClearGrid();
    for (int r = 0; r < savedRows; ++r)
      for (int c = 0; c < 9; ++c) grid->SetCellValue(r, c, savedCells[r][c]);
    for (int c = 0; c < 9; ++c) grid->SetColSize(c, savedWidths[c]);
    page->sectionCount = savedCount;
    page->sectionTransforms = savedTransforms;
    page->loadTimeTransforms = savedLoadTime;
    page->luminanceSlope = savedSlope;
    page->luminanceIntercept = savedIntercept;
    std::filesystem::remove_all(dir);
  }

  // ProcessEvent returns after the handler has run, so results can be checked at once.
  void Press(int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(page);
    page->GetEventHandler()->ProcessEvent(event);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // button reads it.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream((dir / name).string(), std::ios::binary) << text;
  }
  // A file that can't be opened gives an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in((dir / name).string(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  wxString Cell(int r, int c) { return page->sectionGrid->GetCellValue(r, c); }
};

TEST_F(SectionLists, LoadListFillsTableAndTransformsAndSaveWritesItBack) {
  // A full line, a bare name and a partial line. Field k, counted from 0, lands in column k + 1,
  // so the 2 of the third line is in column 3 and column 4 stays empty.
  const std::string text = "a.p.bmp,10,20,0.5,-3,4,1.5,2\nb.p.bmp\nc.p.bmp,1,2\n";
  Write("list.txt", text);
  answer = wxString((dir / "list.txt").string());
  Press(ID_LOAD_LIST);
  EXPECT_EQ(page->sectionCount, 3);
  const std::string folder = dir.string() + "/";
  EXPECT_EQ(Cell(0, 1), wxString(folder + "a.p.bmp"));
  EXPECT_EQ(Cell(1, 0), "1");
  EXPECT_EQ(Cell(1, 7), "1");
  EXPECT_EQ(Cell(1, 8), "0");
  EXPECT_EQ(Cell(2, 3), "2");
  EXPECT_EQ(Cell(2, 4), "");
  ASSERT_GE(page->sectionTransforms.size(), 3u);
  EXPECT_NEAR(page->sectionTransforms[0]->GetAngle(), 0.5, 1e-9);
  EXPECT_FLOAT_EQ(page->luminanceSlope[0], 1.5f);
  EXPECT_FLOAT_EQ(page->luminanceIntercept[0], 2.0f);
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 3);

  answer = wxString((dir / "saved.txt").string());
  Press(ID_SAVE_LIST);
  // Names lose the folder again, and missing slope and intercept are written as 1 and 0, while
  // other missing fields stay empty.
  EXPECT_EQ(Read("saved.txt"), "a.p.bmp,10,20,0.5,-3,4,1.5,2\nb.p.bmp,,,,,,1,0\nc.p.bmp,1,2,,,,1,0\n");
}

TEST_F(SectionLists, CancelledOrUnreadableLoadKeepsWhatItMust) {
  // Starting from 4 makes the reset to 0 visible: cancelling zeroes the count but leaves the
  // cells, whereas an absent file clears them too.
  page->sectionCount = 4;
  page->sectionGrid->SetCellValue(0, 1, "kept");
  answer = wxString();
  Press(ID_LOAD_LIST);
  EXPECT_EQ(page->sectionCount, 0);
  EXPECT_EQ(Cell(0, 1), "kept");

  answer = wxString((dir / "absent.txt").string());
  Press(ID_LOAD_LIST);
  EXPECT_EQ(Cell(0, 1), "");
  EXPECT_EQ(page->sectionCount, 0);
}

TEST_F(SectionLists, LoadFolderListsPyramidFilesInNumericOrder) {
  // Sorted as text, 10 would come before 2; the .txt file must not be counted.
  for (const char* name : {"1.p.bmp", "10.p.bmp", "2.p.bmp", "notes.txt"}) Write(name, "x");
  answer = wxString(dir.string());
  Press(ID_LOAD_FOLDER);
  EXPECT_EQ(page->sectionCount, 3);
  EXPECT_EQ(Cell(1, 1), wxString(dir.string() + "/2.p.bmp"));
  EXPECT_EQ(Cell(2, 1), wxString(dir.string() + "/10.p.bmp"));
  EXPECT_EQ(Cell(2, 7), "1");
  EXPECT_EQ(page->sectionGrid->GetNumberRows(), 3);
}

TEST_F(SectionLists, PatternFileKeepsTheLastChoice) {
  const wxString before = page->patternFileText->GetValue();
  for (const char* name : {"/tmp/first.png", "/tmp/second.png"}) {
    answer = name;
    Press(ID_SELECT_PATTERN_FILE);
  }
  EXPECT_EQ(page->patternFileText->GetValue(), "/tmp/second.png");
  // TearDown does not cover this field, so the test restores it itself.
  page->patternFileText->SetValue(before);
  page->patternFileText->SetToolTip("File");
}

}  // namespace
