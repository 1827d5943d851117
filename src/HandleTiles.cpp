// The histology page's tile commands: a mosaic held in its section table
// (one tile per row, on a raster row by row) is aligned, refined, put back on
// the raster, and its luminance corrections are reset. The tiles per raster
// row come from the tiling page's "Number of tiles:" field, the one page
// with raster fields.
#include "Vexalo.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "Settings.h"
#include "TextNumbers.h"
#include "TilePlans.h"
#include "TileRegistration.h"
#include "TilingPanel.h"

#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

// Copies the three text fields into the settings page's vector in the order red, green, blue. The
// align, refine and luminance commands call it first, so edits in the fields count from the next
// command on.
void MyFrame::TakeOverColourVector()
{
  if (histologyPanel == nullptr || settings == nullptr || settings->hisPanel == nullptr)
    return;
  arma::vec& vector = settings->hisPanel->colourVector;
  // Sets the length to three as well as clearing the values, so the indexed writes below are in
  // range whatever size the vector had.
  vector.zeros(3);
  vector[0] = ReadDecimal(TextOfField(histologyPanel->vectorRedText));
  vector[1] = ReadDecimal(TextOfField(histologyPanel->vectorGreenText));
  vector[2] = ReadDecimal(TextOfField(histologyPanel->vectorBlueText));
}

TileRaster MyFrame::TileRasterOfPages() const
{
  return tilingPanel != nullptr ? tilingPanel->GetTileRaster() : TileRaster();
}

// Without a tiling page the row length is 6. With one, the number typed is passed on unchecked, so
// callers must turn away values below 1 themselves.
int MyFrame::TilesPerRasterRow() const
{
  return tilingPanel != nullptr ? static_cast<int>(ReadInteger(TextOfField(tilingPanel->tilesXText))) : 6;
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
  // Both vectors grow together and never shrink: 12 rows with 9 entries give 12 entries, while 15
  // entries stay 15 and the loop below leaves the last three as they are.
  if (static_cast<size_t>(rows) > page->luminanceSlope.size()) {
    page->luminanceSlope.resize(static_cast<size_t>(rows), 1.0f);
    page->luminanceIntercept.resize(static_cast<size_t>(rows), 0.0f);
  }
  for (int i = 0; i < rows; ++i) {
    page->luminanceIntercept[static_cast<size_t>(i)] = 0.0f;
    page->luminanceSlope[static_cast<size_t>(i)] = 1.0f;
    // Column 7 holds the slope and column 8 the intercept; the table must show the same values as
    // the two vectors.
    page->sectionGrid->SetCellValue(i, 7, wxString::Format("%f", 1.0));
    page->sectionGrid->SetCellValue(i, 8, wxString::Format("%f", 0.0));
  }
}

namespace {

// Runs one tile command step by step; an error ends the command with a
// message, leaving what was already done.
template <class Body>
bool RunTileCommand(MyFrame& frame, const char* what, Body body)
{
  // The ITK exception type derives from std::exception, so its handler has to come first for
  // GetDescription to be used.
  try {
    body();
    return true;
  } catch (const itk::ExceptionObject& e) {
    frame.Print("", "", wxString(what) + " stopped: " + wxString(e.GetDescription()), 0);
  } catch (const std::exception& e) {
    frame.Print("", "", wxString(what) + " stopped: " + wxString(e.what()), 0);
  }
  return false;
}

}  // namespace

void MyFrame::OnAlignTiles(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  wxBusyCursor busy;
  TakeOverColourVector();
  const int perRow = TilesPerRasterRow();
  if (perRow < 1) {
    Print("", "", "Align tiles: the number of tiles in x must be at least 1", -1);
    return;
  }
  HistologyPanel* page = histologyPanel;
  const bool done = RunTileCommand(*this, "Align tiles", [&] {
    for (const TileAlignmentStep& step : TileAlignmentSteps(page->sectionGrid->GetNumberRows(), perRow)) {
      // The gauge moves before the registration of its step starts, so it shows the step in
      // progress.
      Print("", "", "", step.progress);
      // As the call in RefineTiles shows, the three numbers after the tiles are steps in x, y and
      // rotation. Kind 1 therefore searches along x only, with 40 steps, and the other kind takes
      // 20 steps in x and 20 in y; neither searches rotation.
      if (step.kind == 1)
        page->RigidRegistrationAndWriteTransforms2D(step.fixed, step.moving, 40, 0, 0, 20.0f, 0.001f, 1, 10.0f, false);
      else
        page->RigidRegistrationAndWriteTransforms2D(step.fixed, step.moving, 20, 20, 0, 20.0f, 0.001f, 2, 10.0f, false);
    }
  });
  Print("", "", "", 0);
  // Runs after a stopped command too, since the steps before the error have already written their
  // transforms. The flattened images are rebuilt only after a complete run.
  page->SetAllTransformations();
  if (done)
    FlattenHistologyImages();
}

void MyFrame::OnRefineTiles(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  wxBusyCursor busy;
  RefineTiles();
}

// Expects a histology panel, which RefineTiles has checked. A missing transform throws, and as the
// call is made inside RunTileCommand, the refinement then ends with a message.
void MyFrame::addRandomJitter(int tile)
{
  auto& transforms = histologyPanel->sectionTransforms;
  if (tile < 0 || tile >= static_cast<int>(transforms.size()) || !transforms[static_cast<size_t>(tile)])
    throw std::out_of_range("no section transform for tile " + std::to_string(tile));
  const int r1 = rand();
  const int r2 = rand();
  // Where rand() reaches 2^31 - 1, r2 = 0 gives -0.001, 2^30 gives about 0 and the maximum about
  // 0.001, so the angle changes by at most about a thousandth.
  float d = static_cast<float>(r2) / 1.07374176e12f - 0.001f;
  if (r1 > (1 << 30) - 1)
    d = -d;
  HistologyPanel::TransformType* transform = transforms[static_cast<size_t>(tile)];
  transform->SetAngle(transform->GetAngle() + d);
  // With the same range of rand(), the product runs from 0 to 1, so each shift lies between -0.5
  // and 0.5.
  const float jx = static_cast<float>(rand()) * 4.656612873e-10f - 0.5f;  // 2^-31
  const float jy = static_cast<float>(rand()) * 4.656612873e-10f - 0.5f;
  // This is a copy, so the shifted values take effect only through SetTranslation below.
  auto translation = transform->GetTranslation();
  translation[0] += jx;
  translation[1] += jy;
  transform->SetTranslation(translation);
}

void MyFrame::RefineTiles()
{
  if (histologyPanel == nullptr || settings == nullptr || settings->hisPanel2D == nullptr)
    return;
  HistologyPanel* page = histologyPanel;
  const HisPanel2D* refine = settings->hisPanel2D;
  TakeOverColourVector();
  // Parses the field anew at each call, so the reduction factors in refinePair are read again in
  // every iteration.
  auto number = [](const wxTextCtrl* field) { return ReadDecimal(TextOfField(field)); };
  const int iterations = static_cast<int>(number(refine->refineIterations));
  TileSearch search;
  // The cast to int cuts off decimals: 4.7 steps become 4.
  search.stepsX = static_cast<int>(static_cast<float>(number(refine->refineStepsX)));
  search.stepsY = static_cast<int>(static_cast<float>(number(refine->refineStepsY)));
  search.stepsRotation = static_cast<int>(static_cast<float>(number(refine->refineStepsRotation)));
  search.startMode = 0;
  Print("", "", "", 0);
  const int perRow = TilesPerRasterRow();
  Print("", "", "", 10);
  if (perRow < 1) {
    Print("", "", "Refine tiles: the number of tiles in x must be at least 1", 0);
    return;
  }
  const int start = page->referenceTileIndex;
  const int count = page->sectionGrid->GetNumberRows();

  // Each pair repeats the search with steps and smoothing shrinking by the
  // reduction factors; every result is in the table before the next pair.
  auto refinePair = [&](const RefinePair& pair) {
    // A wide start ignores the page's step and smoothing fields and begins from these fixed
    // values; the reduction factors still apply to it.
    float translate = pair.wideStart ? 40.0f : static_cast<float>(number(refine->refineTranslateStep));
    float rotate = pair.wideStart ? 0.02f : static_cast<float>(number(refine->refineRotateStep));
    float smoothing = pair.wideStart ? 50.0f : static_cast<float>(number(refine->refineSmoothing));
    // Done once per pair, ahead of the iterations, so the repeated searches are not disturbed
    // again.
    if (pair.jitter)
      addRandomJitter(pair.moving);
    for (int i = 0; i < iterations; ++i) {
      // Smoothing is cut to a whole number for the call only, while the variable keeps its
      // fraction: from 50 with a factor of 0.5 the calls get 50, 25, 12 and 6, the last from 6.25.
      page->RigidRegistrationAndWriteTransforms2D(pair.fixed, pair.moving, search.stepsX, search.stepsY,
                                                  search.stepsRotation, translate, rotate, 0,
                                                  static_cast<float>(static_cast<int>(smoothing)), false);
      translate = static_cast<float>(translate * number(refine->refineReduceTranslate));
      rotate = static_cast<float>(rotate * number(refine->refineReduceRotate));
      smoothing = static_cast<float>(smoothing * number(refine->refineReduceSmoothing));
      page->SetAllTransformations();
    }
  };
  const auto stages = TileRefinementStages(start, perRow, count);
  const bool done = RunTileCommand(*this, "Refine tiles", [&] {
    for (size_t s = 0; s < stages.size(); ++s) {
      for (const RefinePair& pair : stages[s])
        refinePair(pair);
      // The gauge table is indexed by stage, so it needs an entry for every stage that
      // TileRefinementStages returns.
      Print("", "", "", static_cast<float>(kRefinementStageGauge[s]));
    }
  });
  // Iterations finished before the error have already had their transforms set inside refinePair;
  // only the final flattening is left out.
  if (!done)
    return;
  page->SetAllTransformations();
  FlattenHistologyImages();
}

void MyFrame::OnResetTiles(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  wxBusyCursor busy;
  // The raster is read from the tiling page at this moment; without that page a default TileRaster
  // is used.
  histologyPanel->ResetGrid(TileRasterOfPages());
  FlattenHistologyImages();
  if (fileMenu != nullptr)
    for (int id : {ID_SAVE_HISTOLOGY_SECTIONS, ID_SAVE_VOLUME, ID_SAVE_IMAGE_SEQUENCE})
      fileMenu->Enable(id, true);
}
