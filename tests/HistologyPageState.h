#pragma once
// The histology page's section table and stack arrays as a test found them,
// put back when the test ends so later tests see the page as start-up left it.
#include "HistologyPanel.h"
#include "MyGrid.h"

#include <array>
#include <vector>

namespace gui {

struct HistologyPageState {
  std::vector<std::array<wxString, 9>> cells;
  int sectionCount = 0;
  std::vector<HistologyPanel::TransformType::Pointer> transforms;
  std::vector<float> slope, intercept;

  void Save(const HistologyPanel* page)
  {
    const MyGrid* grid = page->sectionGrid;
    cells.clear();
    for (int r = 0; r < grid->GetNumberRows(); ++r) {
      std::array<wxString, 9> row;
      for (int c = 0; c < 9; ++c)
        row[static_cast<size_t>(c)] = grid->GetCellValue(r, c);
      cells.push_back(row);
    }
    sectionCount = page->sectionCount;
    transforms = page->sectionTransforms;
    slope = page->luminanceSlope;
    intercept = page->luminanceIntercept;
  }

  void Restore(HistologyPanel* page) const
  {
    MyGrid* grid = page->sectionGrid;
    const int rows = static_cast<int>(cells.size());
    if (grid->GetNumberRows() > rows)
      grid->DeleteRows(rows, grid->GetNumberRows() - rows);
    if (grid->GetNumberRows() < rows)
      grid->AppendRows(rows - grid->GetNumberRows());
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 9; ++c)
        grid->SetCellValue(r, c, cells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    page->sectionCount = sectionCount;
    page->sectionTransforms = transforms;
    page->luminanceSlope = slope;
    page->luminanceIntercept = intercept;
  }
};

}  // namespace gui
