#pragma once
// The section list file of the histology and tiling pages: one section per
// line, eight comma-separated fields (file name relative to the list's
// folder, CenterX, CenterY, Rotation, TranslationX, TranslationY, Slope,
// Intercept), no quoting. And the folder scans that fill the same table.

#include "SectionTable.h"

#include <array>
#include <string>
#include <vector>

// The nine cells of a table row: Nr, Filename, CenterX, CenterY, Rotation,
// TranslationX, TranslationY, Slope, Intercept.
using SectionRow = std::array<std::string, 9>;

// Fields of one line (without its line feed): the first field always, each
// further one only when the previous ended with a comma, at most eight. A
// carriage return stays in the last field.
std::vector<std::string> SplitListLine(const std::string& line);

// The lines of a file's text; a last line without line feed counts, the empty
// text after a final line feed does not.
std::vector<std::string> ListLines(const std::string& text);

// The line written for a row: the file name relative to `folder` (which ends
// in its separator) when it lies in it, else whole; then columns 2 to 8.
std::string ListLineOfRow(const SectionRow& row, const std::string& folder);

// A row read from a list line: "Nr" from `index`, the folder (with its final
// separator) before field 1, Slope "1" and Intercept "0" unless the line
// gives them.
SectionRow RowOfListLine(const std::string& line, int index, const std::string& folder);

// Rows of the tile-grid list load: field 1 only, placed on the raster by
// tx = border x + c sep x + r offset x, ty = border y + r sep y + c offset y;
// a line with an empty name still takes its raster position but gives no row.
std::vector<SectionRow> GridRowsOfListLines(const std::vector<std::string>& lines,
                                            const std::string& folder, const TileRaster& raster);

// Surplus rows a load deletes after `filled` rows of a `tableRows` table:
// all of them, so no stale row outlives a load.
int SurplusRowsToDelete(int tableRows, int filled);

// ---- folder scans ----

// The stem is numeric when it is non-empty decimal digits that fit a 32-bit
// signed integer.
bool NumericStem(const std::string& stem, int& number);
// Stem of a pyramid name: without its final ".p.bmp" (none otherwise).
std::string PyramidStem(const std::string& name);
// Stem of a tile image name: without its last four characters.
std::string TileStem(const std::string& name);

enum class StemKind { Pyramid, Tile };
// Byte-wise order, then numeric stems into numeric order without crossing a
// non-numeric name.
void SortSectionNames(std::vector<std::string>& names, StemKind kind);

struct FolderListing {
  std::string folder;  // parent path of the listed entries, no final separator
  std::vector<std::string> names;
  std::vector<std::string> traces;  // lines the scan prints, in order
  bool listed = false;              // false: the folder could not be read
};
// "Load folder": entries whose path ends in "p.bmp".
FolderListing ListPyramidFiles(const std::string& folder);
// Tile-grid scan: entries whose extension is ".bmp", ".jpg" or ".tif" exactly.
FolderListing ListTileImages(const std::string& folder);

// Rows of "Load folder": full path, Slope "1", Intercept "0", transforms empty.
std::vector<SectionRow> FolderRows(const FolderListing& listing);
// Rows of the tile-grid folder scan, placed on the raster (no offsets).
std::vector<SectionRow> TileFolderRows(const FolderListing& listing, const TileRaster& raster);
