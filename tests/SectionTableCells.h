#pragma once
// The nine text columns of a page's section table, kept by a test and put back
// row for row, with the table's row count, when it ends.
#include "MyGrid.h"

#include <array>
#include <vector>

namespace gui {

using SectionTableCells = std::vector<std::array<wxString, 9>>;

inline SectionTableCells CellsOf(const MyGrid* grid)
{
  SectionTableCells cells;
  for (int r = 0; r < grid->GetNumberRows(); ++r) {
    std::array<wxString, 9> row;
    for (int c = 0; c < 9; ++c)
      row[static_cast<size_t>(c)] = grid->GetCellValue(r, c);
    cells.push_back(row);
  }
  return cells;
}

inline void PutBackCells(MyGrid* grid, const SectionTableCells& cells)
{
  const int rows = static_cast<int>(cells.size());
  if (grid->GetNumberRows() > rows)
    grid->DeleteRows(rows, grid->GetNumberRows() - rows);
  if (grid->GetNumberRows() < rows)
    grid->AppendRows(rows - grid->GetNumberRows());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 9; ++c)
      grid->SetCellValue(r, c, cells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
}

}  // namespace gui
