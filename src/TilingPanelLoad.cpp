// The tiling page's stack load (the pages' shared one, with the rows as tiles
// of one mosaic) and the stored tiles pasted one after the other into slice 0.
#include "TilingPanel.h"

#include "ColourNormalisation.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionLoading.h"
#include "SectionStackOps.h"
#include "TextNumbers.h"

#include <itkDisplacementFieldTransform.h>
#include <itkImageDuplicator.h>


#include <iostream>
#include <stdexcept>

namespace {

std::string CellText(const MyGrid* grid, int row, int col)
{
  return Utf8Of(grid->GetCellValue(row, col));
}

}  // namespace

int TilingPanel::LoadHistologyImages(MosaicVolume* colour, MosaicMask* mask)
{
  SectionPage page = Page();
  return stackops::LoadStack(page, colour, mask);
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
  // The tile's own colours are matched before it is pasted: matching the
  // mosaic slice would remap every tile pasted before it again.
  ColourPicture2D::Pointer tile = tiles[slot];
  if (normalise && normalizeColors) {
    if (HoldsReference(referenceHistograms)) {
      auto copy = itk::ImageDuplicator<ColourPicture2D>::New();
      copy->SetInputImage(tiles[slot]);
      copy->Update();
      tile = copy->GetOutput();
      NormalisePicture(tile, referenceHistograms);
    } else {
      std::cout << "No reference colours are held; row " << row << " was pasted without matching its colours"
                << std::endl;
    }
  }
  // Every tile goes into the one mosaic slice; what it does not cover stays.
  PasteSection(colour, mask, 0, tile, tileTransforms[slot], true);
  // The inverse field of an earlier denoising is not needed once sections are pasted again.
  fieldTransform = nullptr;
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
  SectionPage page = Page();
  stackops::ReformatStack(page, colour, mask,
                          [&](int row) { AddHistologyImagesToVolume(colour, mask, 5, row, normalise); });
}
