/*
 * Keeps the section table's text and the per-row transforms in step, in both directions. Row i of
 * the grid belongs to entry i of each list, and columns 2 to 8 hold centre x, centre y, angle,
 * translation x, translation y, slope and intercept. A raster reset writes cells and transforms
 * together, while a rebuild discards the transforms and reads them again from the cells. The grid
 * pointer is used untested throughout, so it must not be null.
 */
#include "SectionTableRows.h"

#include "MyClasses.h"
#include "MyGrid.h"
#include "PairTransforms.h"
#include "SectionLoading.h"
#include "TextNumbers.h"

void WriteTransformCells(MyGrid* grid, int row, const RowTransform& transform)
{
  const auto c = transform.GetCenter();
  const auto v = transform.GetTranslation();
  grid->SetCellValue(row, 2, convert(c[0]));
  grid->SetCellValue(row, 3, convert(c[1]));
  grid->SetCellValue(row, 4, convert(transform.GetAngle()));
  grid->SetCellValue(row, 5, convert(v[0]));
  grid->SetCellValue(row, 6, convert(v[1]));
}

// Columns 0 and 1 stay, so rows keep their file names. A rebuild after this reads zeros for the
// placement and intercept, and a slope of 1.
void ClearTransformCells(MyGrid* grid)
{
  for (int col = 2; col <= 8; ++col)
    for (int row = 0; row < grid->GetNumberRows(); ++row)
      grid->SetCellValue(row, col, wxEmptyString);
}

void ResetRowsOnRaster(MyGrid* grid, RowTransformList& transforms, const TileRaster& raster,
                       const std::function<void(int row, TileRaster& raster)>& halfTileOfRow)
{
  const int rows = grid->GetNumberRows();
  const std::vector<RasterCell> cells = RasterWalk(rows, raster.tilesX);
  for (int i = 0; i < rows; ++i) {
    // A fresh copy for each row, so a half tile size set by the callback for one row does not
    // carry over to the next. Without a callback the raster's own half size serves all rows.
    TileRaster rowRaster = raster;
    if (halfTileOfRow != nullptr)
      halfTileOfRow(i, rowRaster);
    const TilePlacement placement = PlaceOnRaster(cells[static_cast<size_t>(i)], rowRaster);
    grid->SetCellValue(i, 5, FixedText(placement.translationX));
    grid->SetCellValue(i, 6, FixedText(placement.translationY));
    grid->SetCellValue(i, 2, FixedText(placement.centerX));
    grid->SetCellValue(i, 3, FixedText(placement.centerY));
    // The transform's angle becomes 0, so its cell must say so too.
    grid->SetCellValue(i, 4, FixedText(0.0f));
    // Every row keeps a transform of its own, so the pairing row = entry holds.
    while (transforms.size() <= static_cast<size_t>(i))
      transforms.push_back(RowTransform::New());
    // An existing transform is changed in place, so whoever shares the pointer sees the new
    // placement. It gets the float values themselves, whereas the cells hold six decimals; entries
    // beyond the last row stay as they are.
    PlaceTransform(transforms[static_cast<size_t>(i)], placement.centerX, placement.centerY, 0.0,
                   placement.translationX, placement.translationY);
  }
}

// `count` only scales the gauge; the loop covers every grid row. With a count of 0 the gauge stays
// still during the loop, yet the transforms are still built.
void RebuildRowTransforms(MyGrid* grid, int count, MyStatusBar* gauge, RowTransformList& transforms,
                          RowTransformList* copies, std::vector<float>& slope, std::vector<float>& intercept)
{
  transforms.clear();
  if (copies != nullptr)
    copies->clear();
  const int rows = grid->GetNumberRows();
  // Slope and intercept are checked separately because their lengths may differ. Neither is ever
  // shortened, and the loop below overwrites the entries of all rows.
  if (static_cast<size_t>(rows) > slope.size())
    slope.resize(static_cast<size_t>(rows), 1.0f);
  if (static_cast<size_t>(rows) > intercept.size())
    intercept.resize(static_cast<size_t>(rows), 0.0f);
  auto cell = [grid](int row, int col) { return std::string(grid->GetCellValue(row, col).mb_str()); };
  int shownPercent = -1;
  for (int i = 0; i < rows; ++i) {
    // The gauge moves once per percent; a table of 1000 rows would otherwise repaint it 1000 times.
    const int percent = RowGaugePercent(i, count);
    if (gauge != nullptr && percent >= 0 && percent != shownPercent) {
      gauge->SetGaugeValue(percent);
      shownPercent = percent;
    }
    const SectionLuminance luminance = LuminanceOfCells(cell(i, 7), cell(i, 8));
    slope[static_cast<size_t>(i)] = luminance.slope;
    intercept[static_cast<size_t>(i)] = luminance.intercept;
    const double centerX = ReadDecimal(cell(i, 2));
    const double centerY = ReadDecimal(cell(i, 3));
    const double angle = ReadDecimal(cell(i, 4));
    const double translationX = ReadDecimal(cell(i, 5));
    const double translationY = ReadDecimal(cell(i, 6));
    // `copies` may be null and is then skipped. Otherwise each list receives its own object, so
    // editing one transform does not alter its copy.
    for (auto* list : {&transforms, copies})
      if (list != nullptr) {
        RowTransform::Pointer transform = RowTransform::New();
        PlaceTransform(transform, centerX, centerY, angle, translationX, translationY);
        list->push_back(transform);
      }
  }
  if (gauge != nullptr)
    gauge->SetGaugeValue(0);
}
