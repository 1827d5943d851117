// The tiling page's copies of the section-table routines: transform cells
// and the raster reset, over the same row routines as the histology page.
#include "TilingPanel.h"

#include "Messages.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "PairTransforms.h"
#include "SectionPageRows.h"
#include "SectionStackOps.h"
#include "SectionTableRows.h"

#include <iostream>

std::string TilingPanel::convert(double value) { return ::convert(value); }

void TilingPanel::SetTransformation(int row)
{
  // A row without a transform is a caller's mistake: say so before any cell changes.
  const TileTransform::Pointer& transform = tileTransforms.at(static_cast<size_t>(row));
  if (transform)
    WriteTransformCells(sectionGrid, row, *transform);
}

void TilingPanel::SetAllTransformations()
{
  for (int row = 0; row < tileCount; ++row)
    SetTransformation(row);
}

void TilingPanel::ClearAllTransforms()
{
  {
    const auto redirect = RedirectOutputTo(logTarget);
    std::cout << tileCount << std::endl;
  }
  ClearTransformCells(sectionGrid);
}

void TilingPanel::ResetGrid()
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "ResetGrid" << std::endl;
  // A row whose tile is loaded turns about the middle of that tile; the
  // raster's half-tile distances stand in for tiles not read yet.
  ResetRowsOnRaster(sectionGrid, tileTransforms, GetTileRaster(), [this](int row, TileRaster& raster) {
    if (static_cast<size_t>(row) >= tiles.size() || !tiles[static_cast<size_t>(row)])
      return;
    const ColourPicture2D* tile = tiles[static_cast<size_t>(row)];
    const auto size = tile->GetLargestPossibleRegion().GetSize();
    if (size[0] == 0 || size[1] == 0)
      return;
    raster.halfTileX = 0.5 * static_cast<double>(size[0]) * tile->GetSpacing()[0];
    raster.halfTileY = 0.5 * static_cast<double>(size[1]) * tile->GetSpacing()[1];
  });
  normalizeColors = false;
}

void TilingPanel::MoveSliceUp(int row, MosaicVolume* volume)
{
  SectionPage page = Page();
  ExchangePageSections(page, row - 1, row, volume, nullptr);
}

void TilingPanel::MoveSliceDown(int row, MosaicVolume* volume)
{
  SectionPage page = Page();
  ExchangePageSections(page, row, row + 1, volume, nullptr);
}

void TilingPanel::OnGridChanging(wxGridEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "OnGridChanging" << std::endl;
}

void TilingPanel::RecalculateGridSize(wxGrid* grid, int columns) { stackops::RecalculateGridSize(grid, columns); }

void TilingPanel::DeleteSlice(int row)
{
  SectionPage page = Page();
  stackops::DeleteSlice(page, row);
}
