// The histology page's tile commands: a mosaic held in its section table
// (one tile per row, on a raster row by row) is aligned, refined, put back on
// the raster, and its luminance corrections are reset. The tiles per raster
// row come from the tiling page's "Number of tiles:" field, the one page
// with raster fields.
#include "Vexalo.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyGrid.h"
#include "Settings.h"
#include "TextNumbers.h"
#include "TilingPanel.h"

#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace {

std::string FieldText(const wxTextCtrl* field)
{
  const wxCharBuffer bytes = field->GetValue().mb_str(wxConvLibc);
  return bytes.data() ? std::string(bytes.data()) : std::string();
}

}  // namespace

void MyFrame::TakeOverColourVector()
{
  if (histologyPanel == nullptr || settings == nullptr || settings->hisPanel == nullptr)
    return;
  arma::vec& vector = settings->hisPanel->colourVector;
  vector.zeros(3);
  vector[0] = ReadDecimal(FieldText(histologyPanel->vectorRedText));
  vector[1] = ReadDecimal(FieldText(histologyPanel->vectorGreenText));
  vector[2] = ReadDecimal(FieldText(histologyPanel->vectorBlueText));
}

TileRaster MyFrame::TileRasterOfPages() const
{
  return tilingPanel != nullptr ? tilingPanel->GetTileRaster() : TileRaster();
}

int MyFrame::TilesPerRasterRow() const
{
  return tilingPanel != nullptr ? static_cast<int>(ReadInteger(FieldText(tilingPanel->tilesXText))) : 6;
}

void MyFrame::OnCorrectLuminance(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  wxBusyCursor busy;
  TakeOverColourVector();
  histologyPanel->SetAllTransformations();
}

void MyFrame::OnResetLuminance(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  wxBusyCursor busy;
  HistologyPanel* page = histologyPanel;
  const int rows = page->sectionGrid->GetNumberRows();
  if (static_cast<size_t>(rows) > page->luminanceSlope.size()) {
    page->luminanceSlope.resize(static_cast<size_t>(rows), 1.0f);
    page->luminanceIntercept.resize(static_cast<size_t>(rows), 0.0f);
  }
  for (int i = 0; i < rows; ++i) {
    page->luminanceIntercept[static_cast<size_t>(i)] = 0.0f;
    page->luminanceSlope[static_cast<size_t>(i)] = 1.0f;
    page->sectionGrid->SetCellValue(i, 7, wxString::Format("%f", 1.0));
    page->sectionGrid->SetCellValue(i, 8, wxString::Format("%f", 0.0));
  }
}
