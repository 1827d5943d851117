#pragma once
// Arithmetic of the section table of the histology and tiling pages, free of
// any window: column fitting, the placement of rows on a tile raster and the
// per-row luminance values.

#include <string>
#include <vector>

// Width for a column whose cells measure these text widths (pixels): the
// widest text plus 5, never less than 10; no cells give 10.
int FittedColumnWidth(const std::vector<int>& textWidths);

// The raster that tiles are placed on. The defaults are those of the tiling
// page's "Tiling parameters". halfTileX/Y is the distance from a tile's corner
// to its centre of rotation.
struct TileRaster {
  float tilesX = 6.0f;
  float tilesY = 5.0f;  // read with the others, but never limits the walk
  float separationX = 1024.0f;
  float separationY = 768.0f;
  float borderX = 100.0f;
  float borderY = 100.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  double halfTileX = 665.6;
  double halfTileY = 499.2;
};

struct RasterCell {
  int column = 0;
  int row = 0;
};

// Raster positions of `count` entries, row by row, x fastest: a row ends once
// the column counter, as a float, is not below tilesX. A tilesX of 0 or less
// puts every entry on a row of its own; 2.5 gives three entries per row.
std::vector<RasterCell> RasterWalk(int count, float tilesX);

struct TilePlacement {
  float translationX = 0.0f;
  float translationY = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
};

// Translation -(c * separation + border) per axis in single precision; the
// centre lies half a tile in from the tile's corner, halfTile - translation,
// subtracted in double precision and kept in single precision.
TilePlacement PlaceOnRaster(const RasterCell& cell, const TileRaster& raster);

// "%f" text of a value, as the table stores placements.
std::string FixedText(float value);

struct SectionLuminance {
  float slope = 1.0f;
  float intercept = 0.0f;
};

// Luminance of a row from its "Slope" and "Intercept" cells; a slope that
// reads as 0 (empty, "0", text without a number) means 1.
SectionLuminance LuminanceOfCells(const std::string& slopeText, const std::string& interceptText);

// Gauge value while row `row` of `count` is worked on: the integer part of
// row * 100 / count in single precision, or -1 (leave the gauge) when count
// is 0 or less.
int RowGaugePercent(int row, int count);
