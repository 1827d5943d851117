// Section-stack operations of the histology page that fill the colour volume:
// the full load (the pages' shared stack load), the re-adding of one section, the exchange, removal and
// insertion of sections, and the blending of the rows as tiles of one mosaic.

#include "HistologyPanel.h"

#include "SectionStackOps.h"
#include "PageControls.h"

#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "SectionBounds.h"
#include "SectionLoading.h"
#include "SectionPageRows.h"
#include "TextNumbers.h"
#include "WindowYield.h"

#include <wx/app.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <memory>

namespace {

// Keeps the section table, the per-row lists and the colour volume working together, with the row
// number serving as slice number when sections are pasted. A load sizes the volumes and builds the
// transforms, and only then can reformatting paste the rows one by one. Removing or inserting a
// section changes the table and lists but no voxels, so the slices need pasting again afterwards.
// Tile blending and the exchange of sections are passed on with a page made for the call.
std::string CellText(const MyGrid* grid, int row, int col)
{
  return Utf8Of(grid->GetCellValue(row, col));
}

}  // namespace

// Returns 0 once the volumes are allocated and 1 when the load is refused. No section is pasted
// here.
int HistologyPanel::LoadHistologyImages(RGBVolumeType* colour, MaskVolumeType* mask)
{
  SectionPage page = Page();
  return stackops::LoadStack(page, colour, mask);
}

void HistologyPanel::ReformatHistologyImages(RGBVolumeType* colour, MaskVolumeType* mask)
{
  SectionPage page = Page();
  stackops::ReformatStack(page, colour, mask, [&](int row) { AddHistologyImagesToVolume(colour, mask, row); });
}

// Pastes one row's file into the slice of the same number. A row without a table entry, transform,
// file name or slice is skipped silently, so a reformat can run over all rows; an unreadable file
// is reported.
void HistologyPanel::AddHistologyImagesToVolume(RGBVolumeType* colour, MaskVolumeType* mask, int row)
{
  if (row < 0 || row >= sectionGrid->GetNumberRows() || row >= static_cast<int>(sectionTransforms.size()))
    return;
  const std::string path = CellText(sectionGrid, row, 1);
  if (path.empty())
    return;
  const auto depth = static_cast<int>(colour->GetLargestPossibleRegion().GetSize(2));
  // The mask must cover the same region as the colour volume, since one row number addresses a
  // slice in both.
  if (row >= depth || mask->GetLargestPossibleRegion() != colour->GetLargestPossibleRegion())
    return;
  bool added = false;
  {
    const auto redirect = RedirectOutputTo(logTarget);
    YieldBetweenSteps(true);
    added = AddSectionFromFile(path, colour, mask, row, sectionTransforms[static_cast<size_t>(row)], std::cout);
    if (!added)
      std::cout << "Cannot read " << path << " as a pyramid BMP file; its slice is unchanged" << std::endl;
  }
}

// Brings edited cells into effect: the transform is rebuilt from columns 2 to 6 and the section is
// then pasted with it. The order matters, as pasting reads the transform from the list and not
// from the cells.
void HistologyPanel::LoadHistologySlice(RGBVolumeType* colour, MaskVolumeType* mask, int row)
{
  if (row < 0 || row >= sectionGrid->GetNumberRows() || row >= static_cast<int>(sectionTransforms.size()))
    return;
  // The centre and angle pass through single precision, the translation does not.
  const float centerX = static_cast<float>(ReadDecimal(CellText(sectionGrid, row, 2)));
  const float centerY = static_cast<float>(ReadDecimal(CellText(sectionGrid, row, 3)));
  const float angle = static_cast<float>(ReadDecimal(CellText(sectionGrid, row, 4)));
  auto transform = TransformType::New();
  PlaceTransform(transform, centerX, centerY, angle, ReadDecimal(CellText(sectionGrid, row, 5)),
                 ReadDecimal(CellText(sectionGrid, row, 6)));
  // A new object replaces the old one, so another holder of the old transform keeps its values.
  sectionTransforms[static_cast<size_t>(row)] = transform;
  AddHistologyImagesToVolume(colour, mask, row);
}

void HistologyPanel::GetBackgroundColor(PictureType* picture, itk::RGBPixel<unsigned char>& colour)
{
  colour = SectionBackgroundColor(picture);
}

void HistologyPanel::ExchangeSections(int a, int b, RGBVolumeType* colour, MaskVolumeType* mask)
{
  SectionPage page = Page();
  ExchangePageSections(page, a, b, colour, mask);
}

// Up means towards row 0: moving row 3 up exchanges rows 2 and 3.
void HistologyPanel::MoveSliceUp(int row, RGBVolumeType* colour, MaskVolumeType* mask)
{
  ExchangeSections(row - 1, row, colour, mask);
}

void HistologyPanel::MoveSliceDown(int row, RGBVolumeType* colour, MaskVolumeType* mask)
{
  ExchangeSections(row, row + 1, colour, mask);
}

void HistologyPanel::RemoveSection(int row)
{
  const int rows = sectionGrid->GetNumberRows();
  if (row < 0 || row >= rows)
    return;
  // Going upwards reads each row before it is overwritten. Removing row 1 of 4 copies row 2 to 1
  // and row 3 to 2, then deletes row 3. Column 0 is not copied and so stays with its position.
  for (int b = row; b + 1 < rows; ++b)
    for (int col = 1; col <= 8; ++col)
      sectionGrid->SetCellValue(b, col, sectionGrid->GetCellValue(b + 1, col));
  sectionGrid->DeleteRows(rows - 1, 1);
  // Each list is tested on its own because their lengths may differ.
  for (auto* list : {&sectionTransforms, &loadTimeTransforms})
    if (row < static_cast<int>(list->size()))
      list->erase(list->begin() + row);
  // The tile picture moves up with its row; the slots keep their number.
  if (row < static_cast<int>(tilePictures.size())) {
    tilePictures.erase(tilePictures.begin() + row);
    tilePictures.push_back(nullptr);
  }
  // Only the slope list's length is tested, so both luminance lists must be equally long. The
  // appended identity line, slope 1 and intercept 0, keeps that length.
  if (row < static_cast<int>(luminanceSlope.size())) {
    luminanceSlope.erase(luminanceSlope.begin() + row);
    luminanceIntercept.erase(luminanceIntercept.begin() + row);
    luminanceSlope.push_back(1.0f);
    luminanceIntercept.push_back(0.0f);
  }
  if (sectionCount > 0)
    --sectionCount;
  // An empty stack gives -1 here.
  lastSectionIndex = sectionCount - 1;
}

// Adds a row after the given one; -1 puts it before the first. It has no file name yet, so pasting
// skips it until one is entered.
void HistologyPanel::InsertEmptySection(int after)
{
  const int rows = sectionGrid->GetNumberRows();
  if (after < -1 || after >= rows)
    return;
  sectionGrid->InsertRows(after + 1, 1);
  const auto at = static_cast<size_t>(after + 1);
  // An index equal to the length is valid and appends. A shorter list is left alone, as inserting
  // beyond its end is undefined.
  if (at <= sectionTransforms.size())
    sectionTransforms.insert(sectionTransforms.begin() + static_cast<long>(at), TransformType::New());
  if (at <= luminanceSlope.size()) {
    luminanceSlope.insert(luminanceSlope.begin() + static_cast<long>(at), 1.0f);
    luminanceIntercept.insert(luminanceIntercept.begin() + static_cast<long>(at), 0.0f);
  }
  // The count follows the slices, as it does when a section is removed.
  ++sectionCount;
  lastSectionIndex = sectionCount - 1;
}

// ---------------------------------------------------------------------------
// Tiles

void HistologyPanel::BlendTiles(RGBVolumeType* colour, MaskVolumeType* /*mask*/, int* /*sliceRange*/, bool /*flag*/)
{
  SectionPage page = Page();
  stackops::BlendTiles(page, colour);
}

// Unlike a blend, this keeps an existing weight map and leaves out tiles that were removed from
// the mosaic; a blend puts them back.
void HistologyPanel::FixTiles(RGBVolumeType* colour)
{
  SectionPage page = Page();
  stackops::FixTiles(page, colour);
}

// The array must hold four floats. Nothing is written on failure, so callers should fill it
// beforehand.
void HistologyPanel::getBounds(float* bounds)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "getBounds " << std::endl;
  TileBounds outer;
  if (!PlacedTilesBounds(tilePictures, sectionTransforms, sectionGrid->GetNumberRows(), outer)) {
    std::cout << "No tile pictures are loaded or no section is placed; the bounds are unchanged" << std::endl;
    return;
  }
  for (int k = 0; k < 4; ++k) {
    bounds[k] = outer[static_cast<size_t>(k)];
    std::cout << bounds[k] << std::endl;
  }
}

void HistologyPanel::getBounds(float* bounds, int row)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "getBounds " << std::endl;
  TileBounds extent;
  if (!PlacedTileBounds(tilePictures, sectionTransforms, row, extent)) {
    std::cout << "Row " << row << " has no tile picture; the bounds are unchanged" << std::endl;
    return;
  }
  for (int k = 0; k < 4; ++k)
    bounds[k] = extent[static_cast<size_t>(k)];
}
