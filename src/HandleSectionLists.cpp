// The section list files, folder scans and pattern image of the histology
// and tiling pages: the table is filled from (or written to) the file formats
// of SectionListFile; the section images themselves are read later.
#include "HistologyPanel.h"
#include "TilingPanel.h"

#include "FileQuestions.h"
#include "Messages.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionListCommands.h"
#include "Vexalo.h"

#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

const char* const kListWildcard = "TXT Files (*.txt)|*.txt";

MyFrame* MainWindow() { return dynamic_cast<MyFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr); }

wxString AskListFile(const wxString& title, bool save) {
  MyFrame* frame = MainWindow();
  return frame ? frame->ChooseFile(title, wxEmptyString, kListWildcard, save) : wxString();
}

wxString AskFolderPath(const wxString& title) {
  MyFrame* frame = MainWindow();
  return frame ? frame->ChooseFolder(title) : wxString();
}

// The folder of a chosen file, with its final separator.
wxString FolderOfChoice(const wxString& fullPath) {
  const wxString name = wxFileName(fullPath).GetFullName();
  return fullPath.Left(fullPath.length() - name.length());
}

// Cell texts and the file's bytes are UTF-8 both ways, as every reader of the table takes them.
std::string Bytes(const wxString& text) { return Utf8Of(text); }

wxString Text(const std::string& bytes) { return wxString::FromUTF8(bytes); }

void ClearCells(MyGrid* grid) {
  if (grid->GetNumberRows() > 0) grid->ClearGrid();
}

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Prints what a folder scan found, in the order the scan saw it.
void PrintListing(const wxString& chosen, const FolderListing& listing) {
  if (!listing.listed) std::cout << "Unable to list " << Bytes(chosen) << std::endl;
  for (const std::string& trace : listing.traces) std::cout << trace << std::endl;
  std::cout << listing.folder << std::endl;
}

}  // namespace

void SaveTableAsListFile(MyGrid* grid) {
  const wxString path = AskListFile("Save File", true);
  if (path.empty()) return;
  const wxString folder = FolderOfChoice(path);
  std::cout << Bytes(wxFileName(path).GetFullName()) << std::endl;
  std::cout << Bytes(folder) << std::endl;
  std::ofstream out(Bytes(path), std::ios::binary | std::ios::trunc);
  std::cout << "Writing " << Bytes(path) << std::endl;
  if (!out) {
    std::cout << "Cannot open " << Bytes(path) << " for writing" << std::endl;
    return;
  }
  const std::string folderBytes = Bytes(folder);
  for (int r = 0; r < grid->GetNumberRows(); ++r) {
    SectionRow row;
    for (int c = 0; c < 9; ++c) row[c] = Bytes(grid->GetCellValue(r, c));
    out << ListLineOfRow(row, folderBytes);
    out.flush();
  }
  out.close();
  if (!out) std::cout << "Writing " << Bytes(path) << " failed" << std::endl;
}

bool AskAndReadListFile(MyGrid* grid, std::vector<std::string>& lines, std::string& folder) {
  const wxString path = AskListFile("Open List File", false);
  if (path.empty()) return false;
  ClearCells(grid);
  const wxString folderText = FolderOfChoice(path);
  std::cout << Bytes(wxFileName(path).GetFullName()) << std::endl;
  std::cout << Bytes(folderText) << std::endl;
  std::string text;
  if (!ReadText(Bytes(path), text)) {
    std::cout << "Unable to open file" << std::endl;
    return false;
  }
  lines = ListLines(text);
  folder = Bytes(folderText);
  return true;
}

void FillSectionTable(MyGrid* grid, const std::vector<SectionRow>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    if (r >= grid->GetNumberRows()) grid->AppendRows(1);
    for (int c = 0; c < 9; ++c)
      if (!rows[i][c].empty()) grid->SetCellValue(r, c, Text(rows[i][c]));
  }
  const int surplus = SurplusRowsToDelete(grid->GetNumberRows(), static_cast<int>(rows.size()));
  if (surplus > 0) grid->DeleteRows(static_cast<int>(rows.size()), surplus);
}

std::vector<SectionRow> SectionTableRows(MyGrid* grid) {
  std::vector<SectionRow> rows(static_cast<size_t>(std::max(0, grid->GetNumberRows())));
  for (size_t i = 0; i < rows.size(); ++i)
    for (int c = 0; c < 9 && c < grid->GetNumberCols(); ++c) rows[i][c] = Bytes(grid->GetCellValue(static_cast<int>(i), c));
  return rows;
}

void ShowSectionTable(MyGrid* grid, const std::vector<SectionRow>& rows) {
  ClearCells(grid);
  FillSectionTable(grid, rows);
}

int ScanSectionFolderIntoTable(MyGrid* grid, StemKind kind) {
  const wxString chosen = AskFolderPath("Open Directory");
  if (chosen.empty()) return -1;
  const std::string folder = Bytes(chosen);
  FolderListing listing = kind == StemKind::Pyramid ? ListPyramidFiles(folder) : ListTileImages(folder);
  PrintListing(chosen, listing);
  std::cout << "sorting" << std::endl;
  SortSectionNames(listing.names, kind);
  ClearCells(grid);
  std::cout << "adding" << std::endl;
  const std::vector<SectionRow> rows = FolderRows(listing);
  for (const SectionRow& row : rows) std::cout << row[1] << std::endl;
  FillSectionTable(grid, rows);
  return static_cast<int>(rows.size());
}

bool ScanTileFolderIntoTable(MyGrid* grid, const TileRaster& raster) {
  std::cout << "OnOpenFolderGrid" << std::endl;
  const wxString chosen = AskFolderPath("Open Directory");
  if (chosen.empty()) return false;
  FolderListing listing = ListTileImages(Bytes(chosen));
  PrintListing(chosen, listing);
  SortSectionNames(listing.names, StemKind::Tile);
  ClearCells(grid);
  FillSectionTable(grid, TileFolderRows(listing, raster));
  return true;
}

void AskPatternFileInto(wxTextCtrl* field) {
  MyFrame* frame = MainWindow();
  if (!frame || !field) return;
  const wxString path = frame->ChooseFile(
      "Open File", wxEmptyString,
      "JPG Files (*.jpg)|*.jpg|BMP Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png|TIFF Files (*.tif)|*.tif",
      false);
  if (path.empty()) return;
  std::cout << Bytes(path) << std::endl;
  field->SetValue(path);
  field->SetToolTip(wxGetTranslation(path));
}

// ---- the histology page ----

namespace {

// This page has no raster fields of its own: the tiling page's fields place
// its tile grids, as they do for the raster reset and the tile alignment.
TileRaster TileRasterOfTilingPage(const TilingPanel* tiling) {
  return tiling != nullptr ? tiling->GetTileRaster() : TileRaster();
}

}  // namespace

void HistologyPanel::OnSaveListFile(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  SaveTableAsListFile(sectionGrid);
}

void HistologyPanel::OnLoadListFile(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  sectionCount = 0;
  std::vector<std::string> lines;
  std::string folder;
  if (!AskAndReadListFile(sectionGrid, lines, folder)) return;
  std::vector<SectionRow> rows;
  for (const std::string& line : lines) {
    std::cout << line << std::endl;
    rows.push_back(RowOfListLine(line, static_cast<int>(rows.size()), folder));
  }
  FillSectionTable(sectionGrid, rows);
  sectionCount = static_cast<int>(rows.size());
  resizeColumn(1);
  RebuildSectionTransforms();
}

void HistologyPanel::OnLoadGrid(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  sectionCount = 0;
  std::vector<std::string> lines;
  std::string folder;
  if (!AskAndReadListFile(sectionGrid, lines, folder)) return;
  FillSectionTable(sectionGrid, GridRowsOfListLines(lines, folder, TileRasterOfTilingPage(tilingPage)));
  resizeColumn(1);
}

void HistologyPanel::OnLoadFolder(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  const int rows = ScanSectionFolderIntoTable(sectionGrid);
  if (rows < 0) return;
  sectionCount = rows;
  resizeColumn(1);
  RebuildSectionTransforms();
}

void HistologyPanel::OnOpenFolderGrid(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  if (ScanTileFolderIntoTable(sectionGrid, TileRasterOfTilingPage(tilingPage))) resizeColumn(1);
}

void HistologyPanel::OnSelectPatternFile(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  AskPatternFileInto(patternFileText);
}
