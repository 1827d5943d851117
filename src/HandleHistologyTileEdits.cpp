// Editing one tile of a 2-D tile set on the histology page (the tile named by
// the page's spin control), and the tile batch over a list of tile folders.
// With "blend tiles" ticked the tile is taken out of the blended mosaic and
// put back; otherwise its slice (and the one before) is reloaded.
#include "Vexalo.h"

#include "HistologyPanel.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionListCommands.h"
#include "SectionLoading.h"
#include "StackPictureMirror.h"
#include "Settings.h"
#include "SliceWriter.h"
#include "TextNumbers.h"
#include "TileScript.h"
#include "TilingPanel.h"

#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

constexpr double kRadiansPerDegree = 0.0174533;

bool Blending(const MyFrame& f)
{
  return f.tilingPanel != nullptr && f.tilingPanel->blendTilesCheck != nullptr &&
         f.tilingPanel->blendTilesCheck->GetValue();
}

bool ShowingSelected(const MyFrame& f)
{
  return f.tilingPanel != nullptr && f.tilingPanel->showSelectedCheck != nullptr &&
         f.tilingPanel->showSelectedCheck->GetValue();
}

double Number(const wxTextCtrl* field)
{
  return field == nullptr ? 0.0 : ReadDecimal(TextOfField(field));
}

// The tile of the spin control, when it has a row, a transform and (outside
// the blend) a slice; otherwise -1 and a message.
int ChosenTile(MyFrame& f, const wxSpinCtrl* spin)
{
  HistologyPanel* page = f.histologyPanel;
  if (page == nullptr || spin == nullptr || !f.imageRGB) {
    f.Print("", "", "No tile set is loaded", -1);
    return -1;
  }
  const int n = spin->GetValue();
  const bool slice = Blending(f) || n < static_cast<int>(f.imageRGB->GetLargestPossibleRegion().GetSize(2));
  if (n < 0 || n >= page->sectionGrid->GetNumberRows() || n >= static_cast<int>(page->sectionTransforms.size()) ||
      !page->sectionTransforms[static_cast<size_t>(n)] || !slice) {
    f.Print("", "", wxString::Format("Tile %d is not in the tile set", n), -1);
    return -1;
  }
  return n;
}

// The chosen tile made ready for an edit: the stack shown in colour, the mask
// on its grid, the tile taken out of a blended mosaic. -1 when no tile
// of the set is chosen.
int TakeOutChosenTile(MyFrame& f)
{
  const int n = ChosenTile(f, f.histologyPanel != nullptr ? f.histologyPanel->sectionSpin : nullptr);
  if (n < 0)
    return -1;
  f.colorImage = true;
  f.mask = MaskFittingStack(f.mask, f.imageRGB);
  if (Blending(f))
    f.histologyPanel->RemoveTile(f.imageRGB, f.mask, n);
  return n;
}

// Puts tile n back: into the blend, or by reloading its slice and the one before.
void ReinsertTile(MyFrame& f, int n)
{
  HistologyPanel* page = f.histologyPanel;
  if (Blending(f)) {
    page->AddTile(f.imageRGB, f.mask, n);
    return;
  }
  if (n > 0)
    page->LoadHistologySlice(f.imageRGB, f.mask, n - 1);
  page->LoadHistologySlice(f.imageRGB, f.mask, n);
}

void ShowSelectedTile(MyFrame& f)
{
  if (!ShowingSelected(f))
    return;
  wxCommandEvent select(wxEVT_SPINCTRL);
  f.OnShowSelected(select);
}

void MirrorTile(MyFrame& f, bool acrossX)
{
  wxBusyCursor busy;
  const int n = ChosenTile(f, f.histologyPanel != nullptr ? f.histologyPanel->sectionSpin : nullptr);
  if (n < 0)
    return;
  // The file is the scanned tile itself.
  if (!MirrorPictureFileAsked(f, f.histologyPanel->sectionGrid->GetCellValue(n, 1), "tile", acrossX))
    return;
  f.mask = MaskFittingStack(f.mask, f.imageRGB);
  // The tile's own slice shows the mirrored picture; a blended mosaic is left as it is.
  if (n < static_cast<int>(f.imageRGB->GetLargestPossibleRegion().GetSize(2)))
    f.histologyPanel->LoadHistologySlice(f.imageRGB, f.mask, n);
  f.ShowChangedStack(false);
}

void TurnTile(MyFrame& f, double sign)
{
  const int n = TakeOutChosenTile(f);
  if (n < 0)
    return;
  HistologyPanel* page = f.histologyPanel;
  const double step = static_cast<float>(Number(page->rotateStepText));
  // The tile turns about its picture's centre, half its physical size.
  MyGrid* grid = page->sectionGrid;
  const HistologyPanel::PictureType* tile = page->tilePictures.empty() ? nullptr : page->tilePictures[0].GetPointer();
  if (tile != nullptr) {
    const auto size = tile->GetLargestPossibleRegion().GetSize();
    grid->SetCellValue(n, 2, wxString::Format("%f", static_cast<double>(size[0] / 2) * tile->GetSpacing()[0]));
    grid->SetCellValue(n, 3, wxString::Format("%f", static_cast<double>(size[1] / 2) * tile->GetSpacing()[1]));
  }
  const double angle = ReadDecimal(std::string(grid->GetCellValue(n, 4).mb_str())) + sign * step * kRadiansPerDegree;
  grid->SetCellValue(n, 4, wxString::Format("%f", angle));
  page->sectionTransforms[static_cast<size_t>(n)]->SetAngle(angle);
  ReinsertTile(f, n);
  f.ShowChangedStack(true);
  page->SetTransformation(n);
  ShowSelectedTile(f);
}

}  // namespace

void MyFrame::OnReloadSlice2D(wxCommandEvent& /*event*/)
{
  const int n = TakeOutChosenTile(*this);
  if (n < 0)
    return;
  ReinsertTile(*this, n);
  ShowChangedStack(true);
}

void MyFrame::OnFlipY2D(wxCommandEvent& /*event*/)
{
  MirrorTile(*this, false);
}

void MyFrame::OnFlipX2D(wxCommandEvent& /*event*/)
{
  MirrorTile(*this, true);
}

void MyFrame::OnReloadSliceCW2D(wxCommandEvent& /*event*/)
{
  TurnTile(*this, -1.0);
}

void MyFrame::OnReloadSliceCCW2D(wxCommandEvent& /*event*/)
{
  TurnTile(*this, 1.0);
}

void MyFrame::OnRefineTile2D(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr || tilingPanel == nullptr || tilingPanel->sectionSpin == nullptr ||
      settings == nullptr || settings->hisPanel2D == nullptr)
    return;
  HistologyPanel* page = histologyPanel;
  const HisPanel2D* align = settings->hisPanel2D;
  const int n = tilingPanel->sectionSpin->GetValue();
  TakeOverColourVector();
  const int perRow = TilesPerRasterRow();
  Print("", "", "", 10);
  if (perRow < 1) {
    Print("", "", "Refine tile: the number of tiles in x must be at least 1", 0);
    return;
  }
  const int row = n / perRow;
  const int referenceRow = page->referenceTileIndex / perRow;
  auto refineAgainst = [&](int fixed) {
    const int iterations = static_cast<int>(Number(align->alignIterations));
    const int stepsX = static_cast<int>(Number(align->alignStepsX));
    const int stepsY = static_cast<int>(Number(align->alignStepsY));
    const int stepsRotation = static_cast<int>(Number(align->alignStepsRotation));
    float translate = static_cast<float>(Number(align->alignTranslateStep));
    float rotate = static_cast<float>(Number(align->alignRotateStep));
    float smoothing = static_cast<float>(Number(align->alignSmoothing));
    for (int i = 0; i <= iterations; ++i) {
      page->RigidRegistrationAndWriteTransforms2D(fixed, n, stepsX, stepsY, stepsRotation, translate, rotate, 0,
                                                  static_cast<float>(static_cast<int>(smoothing)), false);
      translate = static_cast<float>(translate * Number(align->alignReduceTranslate));
      rotate = static_cast<float>(rotate * Number(align->alignReduceRotate));
      smoothing = static_cast<float>(smoothing * Number(align->alignReduceSmoothing));
      page->SetAllTransformations();
    }
  };
  // The registrations report on standard output; the pane shows it.
  const auto redirect = std::make_unique<wxStreamToRichTextRedirector>(outputPane, std::cout);
  try {
    if (row > referenceRow)
      refineAgainst(n - perRow);
    Print("", "", "", 25);
    if (row < referenceRow)
      refineAgainst(n + perRow);
  } catch (const std::exception& e) {
    Print("", "", wxString("Refine tile stopped: ") + e.what(), -1);
  }
  Print("", "", "", 0);
  page->SetAllTransformations();
}

void MyFrame::OnRemoveTile2D(wxCommandEvent& /*event*/)
{
  const int n = TakeOutChosenTile(*this);
  if (n < 0)
    return;
  ShowChangedStack(true);
  // The row goes with its tile picture, transform and luminance; "Nr" keeps its numbers.
  histologyPanel->RemoveSection(n);
  ShowSelectedTile(*this);
}

void MyFrame::OnRunTileScript(wxCommandEvent& /*event*/)
{
  if (tileScriptLists.empty()) {
    Print("", "", "No tile lists are set for the tile batch; nothing was run", -1);
    return;
  }
  RunTileScript(tileScriptLists);
}

int MyFrame::RunTileScript(const std::vector<std::string>& tileLists)
{
  if (histologyPanel == nullptr)
    return 0;
  // Unsaved edits are asked about once for the whole batch, not by each
  // folder's load; what the batch crops itself goes into its pictures.
  const OpenAgreement agreement(*this);
  if (!agreement)
    return 0;
  wxBusyCursor busy;
  MyGrid* grid = histologyPanel->sectionGrid;
  // The table a folder's load reads is put back when the load fails, so the
  // table always names the stack that is shown.
  std::vector<SectionRow> shownRows = SectionTableRows(grid);
  int shownCount = histologyPanel->sectionCount;
  int saved = 0;
  for (const std::string& listPath : tileLists) {
    std::ifstream list(listPath);
    if (!list) {
      // Another folder's table must not be saved under this folder's name.
      Print("", "", wxString::FromUTF8("Tile list " + listPath + " cannot be read; the folder is skipped"), -1);
      continue;
    }
    const std::string folder = TileScriptFolder(listPath);
    std::vector<SectionRow> rows;
    int named = 0;
    std::string line;
    while (std::getline(list, line)) {
      bool complete = false;
      rows.push_back(TileScriptRow(line, static_cast<int>(rows.size()), folder, complete));
      named += complete ? 1 : 0;
    }
    FillSectionTable(grid, rows);
    histologyPanel->sectionCount = named;
    histologyPanel->resizeColumn(1);

    // A refused load keeps the previous folder's stack: it must not be saved here.
    if (!LoadHistologyImages() || !imageRGB) {
      Print("", "", wxString::FromUTF8("The tiles of " + folder + " could not be loaded; the folder is skipped"), -1);
      ShowSectionTable(grid, shownRows);
      histologyPanel->sectionCount = shownCount;
      histologyPanel->resizeColumn(1);
      continue;
    }
    shownRows = rows;
    shownCount = named;
    wxCommandEvent event;
    OnSetBox(event);
    OnFitOuterBox(event);
    OnCropHist(event);
    OnShowSliceWriter3(event);
    if (sliceWriter == nullptr)
      continue;
    sliceWriter->Save(wxString::FromUTF8(folder + "polarised.jpg"));
    sliceWriter->Save(wxString::FromUTF8(folder + "polarised.png"));
    ++saved;
  }
  return saved;
}
