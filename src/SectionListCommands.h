#pragma once
// The list-file and folder commands that the histology and tiling pages share:
// each asks its question through the main window, fills or writes the page's
// section table and prints its progress on standard output (the calling page
// redirects it into the output pane). The file formats are SectionListFile's.

#include "SectionListFile.h"

#include <string>
#include <vector>

class MyGrid;

// "Save list": every row as one line of a list file the user names.
void SaveTableAsListFile(MyGrid* grid);

// The first steps of both list loads: asks for a list file, empties every cell
// of the table (rows stay), prints the file's name and folder and reads its
// lines. False when the question was cancelled (table untouched) or the file
// could not be read ("Unable to open file", cells left empty). `folder` ends
// in its separator.
bool AskAndReadListFile(MyGrid* grid, std::vector<std::string>& lines, std::string& folder);

// Writes the rows from the table's first row on, appending rows as needed,
// and deletes the rows after them.
void FillSectionTable(MyGrid* grid, const std::vector<SectionRow>& rows);

// The table's rows as FillSectionTable takes them (UTF-8 cell texts).
std::vector<SectionRow> SectionTableRows(MyGrid* grid);

// Empties every cell, then writes the rows as FillSectionTable does: the
// table then shows these rows and nothing left from before.
void ShowSectionTable(MyGrid* grid, const std::vector<SectionRow>& rows);

// The folder scan of pyramid sections (or, with StemKind::Tile, of ".bmp",
// ".jpg" and ".tif" pictures), one row per file with its full path; returns
// the number of rows written, or -1 when the question was cancelled.
int ScanSectionFolderIntoTable(MyGrid* grid, StemKind kind = StemKind::Pyramid);

// The folder scan of tiles placed on the raster; false when cancelled.
bool ScanTileFolderIntoTable(MyGrid* grid, const TileRaster& raster);

class wxTextCtrl;

// Asks for the pattern picture and shows its path (as UTF-8, like every path
// of the pages) in `field` and its tooltip; a cancelled question changes nothing.
void AskPatternFileInto(wxTextCtrl* field);
