// The histology page's section list files, folder scans and pattern image:
// the table is filled from (or written to) the file formats of
// SectionListFile; the section images themselves are read later.
#include "HistologyPanel.h"

#include "FileQuestions.h"
#include "Messages.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionListFile.h"
#include "Vexalo.h"

#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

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

std::string Bytes(const wxString& text) {
  const wxCharBuffer buffer = text.mb_str(wxConvLibc);
  return buffer.data() ? std::string(buffer.data()) : std::string();
}

wxString Text(const std::string& bytes) { return wxString(bytes.c_str(), wxConvLibc); }

void ClearCells(MyGrid* grid) {
  if (grid->GetNumberRows() > 0) grid->ClearGrid();
}

// Writes the rows into the table from its first row, appending rows as
// needed, then deletes the surplus rows.
void FillTable(MyGrid* grid, const std::vector<SectionRow>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    if (r >= grid->GetNumberRows()) grid->AppendRows(1);
    for (int c = 0; c < 9; ++c)
      if (!rows[i][c].empty()) grid->SetCellValue(r, c, Text(rows[i][c]));
  }
  const int surplus = SurplusRowsToDelete(grid->GetNumberRows(), static_cast<int>(rows.size()));
  if (surplus > 0) grid->DeleteRows(static_cast<int>(rows.size()), surplus);
}

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

void HistologyPanel::OnSaveListFile(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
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
  for (int r = 0; r < sectionGrid->GetNumberRows(); ++r) {
    SectionRow row;
    for (int c = 0; c < 9; ++c) row[c] = Bytes(sectionGrid->GetCellValue(r, c));
    out << ListLineOfRow(row, folderBytes);
    out.flush();
  }
  out.close();
  if (!out) std::cout << "Writing " << Bytes(path) << " failed" << std::endl;
}

void HistologyPanel::OnLoadListFile(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  sectionCount = 0;
  const wxString path = AskListFile("Open List File", false);
  if (path.empty()) return;
  ClearCells(sectionGrid);
  const wxString folder = FolderOfChoice(path);
  std::cout << Bytes(wxFileName(path).GetFullName()) << std::endl;
  std::cout << Bytes(folder) << std::endl;
  std::string text;
  if (!ReadText(Bytes(path), text)) {
    std::cout << "Unable to open file" << std::endl;
    return;
  }
  std::vector<SectionRow> rows;
  for (const std::string& line : ListLines(text)) {
    std::cout << line << std::endl;
    rows.push_back(RowOfListLine(line, static_cast<int>(rows.size()), Bytes(folder)));
  }
  FillTable(sectionGrid, rows);
  sectionCount = static_cast<int>(rows.size());
  resizeColumn(1);
  RebuildSectionTransforms();
}

void HistologyPanel::OnLoadGrid(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  sectionCount = 0;
  const wxString path = AskListFile("Open List File", false);
  if (path.empty()) return;
  ClearCells(sectionGrid);
  const wxString folder = FolderOfChoice(path);
  std::cout << Bytes(wxFileName(path).GetFullName()) << std::endl;
  std::cout << Bytes(folder) << std::endl;
  std::string text;
  if (!ReadText(Bytes(path), text)) {
    std::cout << "Unable to open file" << std::endl;
    return;
  }
  // This page has no raster fields of its own: the tiling defaults apply.
  FillTable(sectionGrid, GridRowsOfListLines(ListLines(text), Bytes(folder), TileRaster()));
  resizeColumn(1);
}

void HistologyPanel::OnLoadFolder(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  const wxString chosen = AskFolderPath("Open Directory");
  if (chosen.empty()) return;
  FolderListing listing = ListPyramidFiles(Bytes(chosen));
  if (!listing.listed) std::cout << "Unable to list " << Bytes(chosen) << std::endl;
  for (const std::string& trace : listing.traces) std::cout << trace << std::endl;
  std::cout << listing.folder << std::endl << "sorting" << std::endl;
  SortSectionNames(listing.names, StemKind::Pyramid);
  ClearCells(sectionGrid);
  std::cout << "adding" << std::endl;
  sectionCount = 0;
  const std::vector<SectionRow> rows = FolderRows(listing);
  for (const SectionRow& row : rows) std::cout << row[1] << std::endl;
  FillTable(sectionGrid, rows);
  sectionCount = static_cast<int>(rows.size());
  resizeColumn(1);
  RebuildSectionTransforms();
}

void HistologyPanel::OnOpenFolderGrid(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "OnOpenFolderGrid" << std::endl;
  const wxString chosen = AskFolderPath("Open Directory");
  if (chosen.empty()) return;
  FolderListing listing = ListTileImages(Bytes(chosen));
  if (!listing.listed) std::cout << "Unable to list " << Bytes(chosen) << std::endl;
  for (const std::string& trace : listing.traces) std::cout << trace << std::endl;
  std::cout << listing.folder << std::endl;
  SortSectionNames(listing.names, StemKind::Tile);
  ClearCells(sectionGrid);
  FillTable(sectionGrid, TileFolderRows(listing, TileRaster()));
  resizeColumn(1);
}

void HistologyPanel::OnSelectPatternFile(wxCommandEvent&) {
  const auto redirect = RedirectOutputTo(logTarget);
  MyFrame* frame = MainWindow();
  if (!frame) return;
  const wxString path = frame->ChooseFile(
      "Open File", wxEmptyString,
      "JPG Files (*.jpg)|*.jpg|BMP Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png|TIFF Files (*.tif)|*.tif",
      false);
  if (path.empty()) return;
  std::cout << Bytes(path) << std::endl;
  patternFileText->SetValue(path);
  patternFileText->SetToolTip(wxGetTranslation(path));
}
