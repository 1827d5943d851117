// Histology commands for a 2-D tile set that no control carries: the
// two-pass luminance equalisation, the tile translation, and the blend,
// delete-row and write-slices commands.
#include "Vexalo.h"

#include "HistologyPanel.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "SectionLoading.h"
#include "TilePlans.h"
#include "TilingPanel.h"

#include <wx/dirdlg.h>
#include <wx/spinctrl.h>
#include <wx/utils.h>

#include <cstdio>

namespace {

// The tile options live on the tiling page, whose buttons share these commands.
bool TilingOption(const MyFrame& f, MyCheckBox* TilingPanel::*box)
{
  return f.tilingPanel != nullptr && f.tilingPanel->*box != nullptr && (f.tilingPanel->*box)->GetValue();
}

}  // namespace

void MyFrame::OnCorrectLuminance2D(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  wxBusyCursor busy;
  TakeOverColourVector();
  const int perRow = TilesPerRasterRow();
  const int count = histologyPanel->sectionGrid->GetNumberRows();
  const auto steps = LuminanceEqualisationSteps(histologyPanel->referenceTileIndex, perRow, count);
  if (steps.empty() && count > 1) {
    Print("", "", wxString::Format("The number of tiles per row must be at least 1 (it reads %d)", perRow), -1);
    return;
  }
  try {
    for (const LuminanceStep& step : steps)
      histologyPanel->UpdateLuminance(step.from, step.to, step.average);
  } catch (const std::exception& e) {
    Print("", "", wxString("Luminance equalisation stopped: ") + e.what(), -1);
  }
  histologyPanel->SetAllTransformations();
}

void MyFrame::TranslateSlice2D(float dx, float dy)
{
  if (histologyPanel == nullptr || histologyPanel->sectionSpin == nullptr || !imageRGB)
    return;
  colorImage = true;
  const int s = histologyPanel->sectionSpin->GetValue();
  auto& transforms = histologyPanel->sectionTransforms;
  MyGrid* grid = histologyPanel->sectionGrid;
  if (s < 0 || s >= static_cast<int>(transforms.size()) || !transforms[static_cast<size_t>(s)] ||
      s >= grid->GetNumberRows()) {
    Print("", "", wxString::Format("Slice %d holds no section of the table", s), -1);
    return;
  }
  mask = MaskFittingStack(mask, imageRGB);
  const bool blend = TilingOption(*this, &TilingPanel::blendTilesCheck);
  HistologyPanel::TransformType* transform = transforms[static_cast<size_t>(s)];
  if (blend)
    histologyPanel->RemoveTile(imageRGB, mask, s);
  auto translation = transform->GetTranslation();
  translation[0] += dx;
  translation[1] += dy;
  transform->SetTranslation(translation);
  // The reload below rebuilds the transform from the row's "TranslationX" and
  // "TranslationY" cells, so they hold the new translation first.
  grid->SetCellValue(s, 5, wxString::Format("%f", translation[0]));
  grid->SetCellValue(s, 6, wxString::Format("%f", translation[1]));
  if (blend) {
    histologyPanel->AddTile(imageRGB, mask, s);
  } else {
    if (s > 0)
      histologyPanel->LoadHistologySlice(imageRGB, mask, s - 1);
    histologyPanel->LoadHistologySlice(imageRGB, mask, s);
  }
  ShowChangedStack(false);
  histologyPanel->SetTransformation(s);
  if (TilingOption(*this, &TilingPanel::showSelectedCheck)) {
    wxCommandEvent select(wxEVT_SPINCTRL);
    OnShowSelected(select);
  }
}

void MyFrame::OnBlend(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (histologyLoaded)
    FlattenHistologyImages();
}

void MyFrame::OnDeleteSlice(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr || histologyPanel->sectionSpin == nullptr)
    return;
  MyGrid* grid = histologyPanel->sectionGrid;
  const int rows = grid->GetNumberRows();
  if (rows == 0)
    return;
  // A row beyond the table removes the last one. The row's transform,
  // luminance and tile picture go with it, so the lists stay paired with the table.
  const int n = std::min(histologyPanel->sectionSpin->GetValue(), rows - 1);
  histologyPanel->RemoveSection(std::max(n, 0));
}

void MyFrame::OnWriteSlices(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr || !imageRGB)
    return;
  const wxString folder = ChooseFolder("Select Directory");
  if (folder.empty())
    return;
  histologyPanel->WriteSlicesRGB(folder, imageRGB, mask);
}
