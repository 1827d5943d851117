/*
 * Builds the section table and fits its columns to their text: SetUpSectionTable creates the
 * cells, and FitGridColumnToText measures one column row by row and leaves the final width to
 * FittedColumnWidth.
 */
#include "MyGrid.h"

#include "SectionTable.h"

#include <vector>

MyGrid::~MyGrid() = default;

void SetUpSectionTable(wxGrid* grid)
{
  // Comes first, because labels and sizes can only be given to columns that exist.
  grid->CreateGrid(10, 9, wxGrid::wxGridSelectCells);
  grid->SetMargins(-10, -10);
  grid->SetRowLabelSize(30);
  grid->SetColLabelSize(20);
  const char* labels[9] = {"Nr", "Filename", "CenterX", "CenterY", "Rotation",
                           "TranslationX", "TranslationY", "Slope", "Intercept"};
  for (int col = 0; col < 9; ++col) {
    grid->SetColLabelValue(col, labels[col]);
    grid->SetColSize(col, col == 0 ? 30 : col == 1 ? 100 : 80);
  }
  // Overrides the 30 set in the loop. The hidden column keeps its index, so "Filename" stays
  // column 1.
  grid->SetColSize(0, 0);
}

void FitGridColumnToText(wxGrid* grid, int col)
{
  if (grid == nullptr || col < 0 || col >= grid->GetNumberCols())
    return;
  const wxFont font = grid->GetFont();
  std::vector<int> widths;
  widths.reserve(static_cast<size_t>(grid->GetNumberRows()));
  for (int row = 0; row < grid->GetNumberRows(); ++row) {
    int w = 0;
    int h = 0;
    // The window's own text measure works whether or not the page is shown.
    grid->GetTextExtent(grid->GetCellValue(row, col), &w, &h, nullptr, nullptr, &font);
    widths.push_back(w);
  }
  grid->SetColSize(col, FittedColumnWidth(widths));
}
