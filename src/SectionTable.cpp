/*
 * Does the section table's arithmetic on plain numbers and strings, without touching a grid. For a
 * raster layout, RasterWalk's cells are fed one at a time to PlaceOnRaster, and FixedText turns
 * the results into cell text. The functions share no state, so they can be called in any order.
 */
#include "SectionTable.h"

#include "TextNumbers.h"

#include <cstdio>

int FittedColumnWidth(const std::vector<int>& textWidths)
{
  int width = 10;
  // In integers this asks whether w + 5 exceeds the width so far: a text of 5 leaves the minimum
  // of 10, one of 6 gives 11.
  for (int w : textWidths)
    if (w + 4 >= width)
      width = w + 5;
  return width;
}

std::vector<RasterCell> RasterWalk(int count, float tilesX)
{
  std::vector<RasterCell> cells;
  if (count <= 0)
    return cells;
  cells.reserve(static_cast<size_t>(count));
  RasterCell cell;
  for (int k = 0; k < count; ++k) {
    cells.push_back(cell);
    ++cell.column;
    // Tested after the step, so each row gets at least one entry. Five entries at tilesX 2.5 fall
    // on columns 0, 1, 2 and then 0, 1 of the next row.
    if (static_cast<float>(cell.column) >= tilesX) {
      ++cell.row;
      cell.column = 0;
    }
  }
  return cells;
}

TilePlacement PlaceOnRaster(const RasterCell& cell, const TileRaster& raster)
{
  TilePlacement placement;
  const float x = static_cast<float>(cell.column) * raster.separationX + raster.borderX;
  const float y = static_cast<float>(cell.row) * raster.separationY + raster.borderY;
  placement.translationX = -x;
  placement.translationY = -y;
  // With the default raster, column 1 gives x = 1024 + 100 = 1124, a translation of -1124 and a
  // centre near 665.6 + 1124 = 1789.6.
  placement.centerX = static_cast<float>(raster.halfTileX - static_cast<double>(placement.translationX));
  placement.centerY = static_cast<float>(raster.halfTileY - static_cast<double>(placement.translationY));
  return placement;
}

std::string FixedText(float value)
{
  // Room enough for any float: the largest has 39 digits before the point, plus sign, point, six
  // decimals and the terminator.
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

SectionLuminance LuminanceOfCells(const std::string& slopeText, const std::string& interceptText)
{
  SectionLuminance luminance;
  const auto slope = static_cast<float>(ReadDecimal(slopeText));
  luminance.slope = slope != 0.0f ? slope : 1.0f;
  luminance.intercept = static_cast<float>(ReadDecimal(interceptText));
  return luminance;
}

int RowGaugePercent(int row, int count)
{
  if (count <= 0)
    return -1;
  // Truncated, so row 1 of 3 gives 33, and a row below count stays under 100.
  return static_cast<int>(static_cast<float>(row) * 100.0f / static_cast<float>(count));
}
