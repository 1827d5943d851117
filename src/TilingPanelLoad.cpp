// The tiling page's copy of the stack loader: the mosaic volume sized from
// the headers of the rows' files, every row's transforms and luminance from
// its cells, and the stored tiles pasted one after the other into slice 0.
#include "TilingPanel.h"

#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "PyramidBMP.h"
#include "SectionLoading.h"
#include "SectionTableRows.h"
#include "TextNumbers.h"

#include <wx/textctrl.h>
#include <wx/utils.h>

#include <iostream>
#include <stdexcept>

namespace {

std::string CellText(const MyGrid* grid, int row, int col)
{
  return Utf8Of(grid->GetCellValue(row, col));
}

float FieldNumber(const wxTextCtrl* field)
{
  const wxCharBuffer bytes = field->GetValue().mb_str();
  return static_cast<float>(ReadDecimal(bytes.data() ? bytes.data() : ""));
}

}  // namespace

int TilingPanel::LoadHistologyImages(MosaicVolume* colour, MosaicMask* mask)
{
  const auto redirect = RedirectOutputTo(logTarget);
  const int rows = sectionGrid->GetNumberRows();
  referenceRow = 0;
  tileCount = 0;
  for (int row = 0; row < rows; ++row)
    if (!sectionGrid->GetCellValue(row, 1).empty())
      ++tileCount;
  const float sx = FieldNumber(outputPixelSizeXText);
  const float sy = FieldNumber(outputPixelSizeYText);
  if (!(sx > 0.0f) || !(sy > 0.0f)) {
    std::cout << "The output pixel sizes must be positive numbers; nothing was loaded" << std::endl;
    return 1;
  }
  if (statusBar != nullptr)
    statusBar->ShowMemoryUsage();

  // Only headers that could be read size the volume; the others are named.
  std::vector<SectionLevel> levels;
  PyramidBMP pyramid;
  pyramid.outputPane = logTarget;
  for (int row = 0; row < rows; ++row) {
    const std::string path = CellText(sectionGrid, row, 1);
    if (path.empty())
      continue;
    SectionLevel level;
    if (pyramid.ReadHeader(path.c_str(), sx, sy, level.pixelSizeX, level.pixelSizeY, level.width, level.height))
      levels.push_back(level);
    else
      std::cout << "Cannot read " << path << " as a pyramid BMP file at pixel size " << sx << " x " << sy
                << "; it does not size the mosaic" << std::endl;
  }
  const auto plane = levels.empty() ? std::array<unsigned long, 2>{{0, 0}} : StackPlaneSize(levels, sx, sy);

  RebuildRowTransforms(sectionGrid, tileCount, statusBar, tileTransforms, loadTimeTransforms, luminanceSlope,
                       luminanceIntercept);
  firstSectionIndex = 0;
  lastSectionIndex = tileCount - 1;
  backgroundColour = {{255, 255, 255}};
  const auto count = static_cast<uint64_t>(tileCount);
  std::cout << "Required memory = " << count * plane[0] * plane[1] * 3u << " bytes" << std::endl;
  // The page has no section spacing of its own: the slices stand one output pixel apart.
  AllocateStack(colour, mask, plane[0], plane[1], static_cast<unsigned long>(tileCount), sx, sy, sx,
                imageTypeCombo->GetValue() == "Bright field" ? 255 : 0);
  if (statusBar != nullptr) {
    statusBar->ShowMemoryUsage();
    statusBar->SetGaugeValue(0);
  }
  return 0;
}

void TilingPanel::AddHistologyImagesToVolume(MosaicVolume* colour, MosaicMask* mask, int /*unused*/, int row,
                                             bool normalise)
{
  if (row < 0 || row >= sectionGrid->GetNumberRows() || sectionGrid->GetCellValue(row, 1).empty())
    return;
  const auto redirect = RedirectOutputTo(logTarget);
  const auto slot = static_cast<size_t>(row);
  if (slot >= tiles.size() || !tiles[slot] || slot >= tileTransforms.size() || !tileTransforms[slot]) {
    std::cout << "Row " << row << " has no tile picture or transform; the mosaic is unchanged" << std::endl;
    return;
  }
  if (mask->GetLargestPossibleRegion() != colour->GetLargestPossibleRegion()) {
    std::cout << "The mask does not match the mosaic; row " << row << " was not pasted" << std::endl;
    return;
  }
  // Every tile goes into the one mosaic slice; what it does not cover stays.
  PasteSection(colour, mask, 0, tiles[slot], tileTransforms[slot], true);
  if (normalise && normalizeColors)
    NormalizeColorsSlice(colour, 0);
}

int TilingPanel::LoadHistologySlice(itk::Image<float, 3>* /*grey*/, MosaicVolume* colour, MosaicMask* mask, int row)
{
  const auto slot = static_cast<size_t>(row);
  if (row < 0 || slot >= loadTimeTransforms.size() || slot >= tileTransforms.size())
    throw std::out_of_range("no transform for row " + std::to_string(row));
  // The centre and angle pass through single precision, the translation does not.
  const float centerX = static_cast<float>(ReadDecimal(CellText(sectionGrid, row, 2)));
  const float centerY = static_cast<float>(ReadDecimal(CellText(sectionGrid, row, 3)));
  const float angle = static_cast<float>(ReadDecimal(CellText(sectionGrid, row, 4)));
  const double translationX = ReadDecimal(CellText(sectionGrid, row, 5));
  const double translationY = ReadDecimal(CellText(sectionGrid, row, 6));
  auto placed = TileTransform::New();
  PlaceTransform(placed, centerX, centerY, angle, translationX, translationY);
  // The load-time copy keeps the turn and the shift about the origin.
  auto copy = TileTransform::New();
  PlaceTransform(copy, 0.0, 0.0, angle, translationX, translationY);
  tileTransforms[slot] = placed;
  loadTimeTransforms[slot] = copy;
  AddHistologyImagesToVolume(colour, mask, 5, row, false);
  return 0;
}

void TilingPanel::ReformatHistologyImages(MosaicVolume* colour, MosaicMask* mask, int* /*unused*/, bool normalise)
{
  {
    const auto redirect = RedirectOutputTo(logTarget);
    std::cout << "ReformatHistologyImages" << std::endl;
  }
  wxSafeYield(nullptr, true);
  mask->FillBuffer(1);
  const auto nz = static_cast<float>(colour->GetLargestPossibleRegion().GetSize(2));
  for (int i = 0; i < sectionGrid->GetNumberRows(); ++i) {
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(nz > 0.0f ? static_cast<int>(static_cast<float>(i) * 100.0f / nz) : 0);
    AddHistologyImagesToVolume(colour, mask, 5, i, normalise);
  }
  if (statusBar != nullptr)
    statusBar->SetGaugeValue(0);
}
