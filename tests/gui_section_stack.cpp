// The section table's transform cells on the real histology page. The page
// stays hidden; the table, the transform list and the count are restored.
#include "GuiHarness.h"

#include "HistologyPanel.h"
#include "MyGrid.h"

#include <gtest/gtest.h>

#include <wx/richtext/richtextctrl.h>

#include <cmath>

namespace {

struct SavedStack {
  HistologyPanel* page;
  int count;
  std::vector<HistologyPanel::TransformType::Pointer> transforms;
  std::vector<std::vector<wxString>> cells;

  explicit SavedStack(HistologyPanel* p) : page(p), count(p->sectionCount), transforms(p->sectionTransforms)
  {
    for (int r = 0; r < p->sectionGrid->GetNumberRows(); ++r) {
      cells.emplace_back();
      for (int c = 0; c < 9; ++c)
        cells.back().push_back(p->sectionGrid->GetCellValue(r, c));
    }
  }
  ~SavedStack()
  {
    page->sectionCount = count;
    page->sectionTransforms = transforms;
    for (int r = 0; r < static_cast<int>(cells.size()) && r < page->sectionGrid->GetNumberRows(); ++r)
      for (int c = 0; c < 9; ++c)
        page->sectionGrid->SetCellValue(r, c, cells[r][c]);
  }
};

TEST(SectionStackPage, TransformCellsWrittenAndCleared)
{
  HistologyPanel* page = gui::Frame()->histologyPanel;
  ASSERT_NE(page, nullptr);
  SavedStack saved(page);
  MyGrid* grid = page->sectionGrid;
  ASSERT_GE(grid->GetNumberRows(), 3);

  page->sectionTransforms.clear();
  for (int k = 0; k < 3; ++k)
    page->sectionTransforms.push_back(HistologyPanel::TransformType::New());
  HistologyPanel::TransformType::InputPointType c;
  c[0] = 1234.56789;
  c[1] = 0.5;
  page->sectionTransforms[1]->SetCenter(c);
  page->sectionTransforms[1]->SetAngle(M_PI / 2);
  grid->SetCellValue(2, 4, "keep");
  grid->SetCellValue(1, 7, "2");

  // Count 0 writes nothing; count 2 writes rows 0 and 1 only.
  page->sectionCount = 0;
  grid->SetCellValue(0, 2, "x");
  page->SetAllTransformations();
  EXPECT_EQ(grid->GetCellValue(0, 2), "x");
  page->sectionCount = 2;
  page->SetAllTransformations();
  EXPECT_EQ(grid->GetCellValue(0, 2), "0");
  EXPECT_EQ(grid->GetCellValue(1, 2), "1234.568");
  EXPECT_EQ(grid->GetCellValue(1, 3), "0.5");
  EXPECT_EQ(grid->GetCellValue(1, 4), "1.570796");
  EXPECT_EQ(grid->GetCellValue(1, 7), "2");  // slope untouched
  EXPECT_EQ(grid->GetCellValue(2, 4), "keep");

  // The pane gets the section count, and only that.
  ASSERT_NE(page->logTarget, nullptr);
  const long before = page->logTarget->GetLastPosition();
  page->ClearAllTransforms();
  const wxString added = page->logTarget->GetRange(before, page->logTarget->GetLastPosition());
  EXPECT_EQ(added.Strip(wxString::both), "2");
  for (int r = 0; r < grid->GetNumberRows(); ++r)
    for (int col = 2; col <= 8; ++col)
      EXPECT_TRUE(grid->GetCellValue(r, col).IsEmpty()) << r << " " << col;
  // The list itself keeps its transforms until a reload.
  EXPECT_NEAR(page->sectionTransforms[1]->GetAngle(), M_PI / 2, 1e-12);
}

}  // namespace
