#pragma once
// The section table of the histology and tiling pages: the toolkit's grid
// under a class name of its own.

#include <wx/grid.h>

class MyGrid : public wxGrid {
public:
  using wxGrid::wxGrid;
  ~MyGrid() override;
};

// The set-up of a fresh section table: 10 empty rows and the nine columns
// "Nr", "Filename", "CenterX", "CenterY", "Rotation", "TranslationX",
// "TranslationY", "Slope", "Intercept" in cell-selection mode; widths 30, 100
// and 80 for the others, then "Nr" hidden (width 0).
void SetUpSectionTable(wxGrid* grid);

// Sets column `col` of the grid to the width of its widest cell text plus 5
// pixels (at least 10), measured in the grid's window font. The grid itself
// ignores a positive width below its minimal acceptable column width, so a
// hidden column stays hidden while its texts are that narrow.
void FitGridColumnToText(wxGrid* grid, int col);
