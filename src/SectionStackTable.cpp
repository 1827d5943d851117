// The section table: a cell's text, the columns' widths and a row's removal.

#include "SectionStackOps.h"

#include "MyGrid.h"
#include "PageControls.h"

#include <algorithm>

namespace stackops {

// A missing grid or a row out of range reads as empty text, so callers can loop without testing
// the grid first. The column is passed to the grid as given.
std::string CellOf(const SectionPage& page, int row, int col)
{
  if (page.sectionGrid == nullptr || row < 0 || row >= page.sectionGrid->GetNumberRows())
    return std::string();
  return Utf8Of(page.sectionGrid->GetCellValue(row, col));
}

void RecalculateGridSize(wxGrid* grid, int columns)
{
  if (grid == nullptr)
    return;
  // Every column is fitted; only the first `columns` are then stretched.
  grid->AutoSizeColumns(true);
  if (columns <= 0)
    return;
  const int n = std::min(columns, grid->GetNumberCols());
  float total = 0.0f;
  for (int c = 0; c < n; ++c)
    total += static_cast<float>(grid->GetColSize(c));
  const float width = static_cast<float>(grid->GetClientSize().GetWidth());
  // Guards the division below against a zero total, and leaves columns that already overflow the
  // grid at their fitted widths.
  if (total <= 0.0f || total > width)
    return;
  const float factor = width / total;
  for (int c = 0; c < n; ++c) {
    const int widened = static_cast<int>(static_cast<float>(grid->GetColSize(c)) * factor);
    // Every stretched column but the last gives up 2 pixels. Fitted widths of 100, 100 and 200 in
    // a client width of 800 have a factor of 2 and become 198, 198 and 400.
    grid->SetColSize(c, c < n - 1 ? widened - 2 : widened);
  }
}

// Only texts move: the grid keeps its number of rows, and the page's per-row lists are not
// touched.
void DeleteSlice(SectionPage& page, int row)
{
  MyGrid* grid = page.sectionGrid;
  if (grid == nullptr || row < 0 || row >= grid->GetNumberRows())
    return;
  for (int c = 0; c < 9 && c < grid->GetNumberCols(); ++c)
    grid->SetCellValue(row, c, row + 1 < grid->GetNumberRows() ? grid->GetCellValue(row + 1, c) : wxString());
}

}  // namespace stackops
