// Section-stack operations of the histology page that fill the colour volume:
// the full load, the re-adding of one section, the exchange, removal and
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

std::string CellText(const MyGrid* grid, int row, int col)
{
  return Utf8Of(grid->GetCellValue(row, col));
}

float FieldNumber(const wxTextCtrl* field)
{
  return static_cast<float>(ReadDecimal(std::string(field->GetValue().mb_str())));
}

}  // namespace

unsigned char HistologyPanel::FillValue() const
{
  return imageTypeCombo != nullptr && imageTypeCombo->GetValue() == "Bright field" ? 255 : 0;
}

void HistologyPanel::SetGauge(int percent)
{
  if (statusBar != nullptr)
    statusBar->SetGaugeValue(percent);
}

bool HistologyPanel::CompactSectionTable()
{
  bool removed = false;
  for (int row = sectionGrid->GetNumberRows() - 1; row >= 0; --row)
    if (sectionGrid->GetCellValue(row, 1).empty()) {
      sectionGrid->DeleteRows(row, 1);
      removed = true;
    }
  return removed;
}

int HistologyPanel::LoadHistologyImages(RGBVolumeType* colour, MaskVolumeType* mask)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // Everything is checked before the table or the stack state changes, so a
  // refused load leaves the loaded stack as it was.
  std::vector<std::string> paths;
  for (int row = 0; row < sectionGrid->GetNumberRows(); ++row)
    if (!sectionGrid->GetCellValue(row, 1).empty())
      paths.push_back(CellText(sectionGrid, row, 1));
  if (paths.empty()) {
    std::cout << "The section table names no section picture" << std::endl;
    return 1;
  }
  const float sx = FieldNumber(outputPixelSizeXText);
  const float sy = FieldNumber(outputPixelSizeYText);
  const float sz = FieldNumber(outputSliceSpacingText);
  if (!(sx > 0.0f) || !(sy > 0.0f) || !(sz > 0.0f)) {
    std::cout << "The output pixel sizes and the slice spacing must be positive numbers" << std::endl;
    return 1;
  }
  if (statusBar != nullptr)
    statusBar->ShowMemoryUsage();

  std::vector<SectionLevel> levels;
  PyramidBMP pyramid;
  pyramid.outputPane = logTarget;
  for (const std::string& path : paths) {
    SectionLevel level;
    if (!pyramid.ReadHeader(path.c_str(), sx, sy, level.pixelSizeX, level.pixelSizeY, level.width, level.height)) {
      std::cout << "Cannot read " << path << " as a pyramid BMP file at pixel size " << sx << " x " << sy
                << "; nothing was loaded" << std::endl;
      return 1;
    }
    levels.push_back(level);
  }
  const auto plane = StackPlaneSize(levels, sx, sy);
  const auto count = static_cast<uint64_t>(paths.size());
  std::cout << "Required memory = " << count * plane[0] * plane[1] * 3u << " bytes" << std::endl;
  if (plane[0] == 0 || plane[1] == 0) {
    std::cout << "The sections are smaller than one output pixel; nothing was loaded" << std::endl;
    return 1;
  }
  if (StackBytes(plane[0], plane[1], count) > PhysicalMemoryBytes()) {
    std::cout << "The stack needs more memory than the machine has; choose larger output pixel sizes" << std::endl;
    return 1;
  }

  // Slice k is row k: rows without a file would leave later sections beyond
  // the volume, so they are taken out of the table.
  if (CompactSectionTable())
    std::cout << "Rows without a file name were removed from the section table" << std::endl;
  const int rows = sectionGrid->GetNumberRows();
  sectionCount = rows;
  referenceTileIndex = 0;
  sectionTransforms.clear();
  firstSectionIndex = 0;
  lastSectionIndex = sectionCount - 1;
  if (static_cast<size_t>(rows) > luminanceSlope.size()) {
    luminanceSlope.resize(static_cast<size_t>(rows), 1.0f);
    luminanceIntercept.resize(static_cast<size_t>(rows), 0.0f);
  }
  for (int i = 0; i < rows; ++i) {
    SetGauge(static_cast<int>(static_cast<float>(i) * 100.0f / static_cast<float>(sectionCount)));
    const double slope = ReadDecimal(CellText(sectionGrid, i, 7));
    luminanceSlope[static_cast<size_t>(i)] = slope == 0.0 ? 1.0f : static_cast<float>(slope);
    luminanceIntercept[static_cast<size_t>(i)] = static_cast<float>(ReadDecimal(CellText(sectionGrid, i, 8)));
    auto transform = TransformType::New();
    PlaceTransform(transform, ReadDecimal(CellText(sectionGrid, i, 2)), ReadDecimal(CellText(sectionGrid, i, 3)),
                   ReadDecimal(CellText(sectionGrid, i, 4)), ReadDecimal(CellText(sectionGrid, i, 5)),
                   ReadDecimal(CellText(sectionGrid, i, 6)));
    sectionTransforms.push_back(transform);
  }
  SetGauge(0);
  AllocateStack(colour, mask, plane[0], plane[1], static_cast<unsigned long>(sectionCount), sx, sy, sz,
                FillValue());
  if (statusBar != nullptr)
    statusBar->ShowMemoryUsage();
  SetGauge(0);
  return 0;
}

void HistologyPanel::ReformatHistologyImages(RGBVolumeType* colour, MaskVolumeType* mask)
{
  {
    const auto redirect = RedirectOutputTo(logTarget);
    std::cout << "ReformatHistologyImages" << std::endl;
  }
  wxSafeYield(nullptr, true);
  mask->FillBuffer(1);
  const auto nz = static_cast<float>(colour->GetLargestPossibleRegion().GetSize(2));
  for (int i = 0; i < sectionGrid->GetNumberRows(); ++i) {
    SetGauge(nz > 0.0f ? static_cast<int>(static_cast<float>(i) * 100.0f / nz) : 0);
    AddHistologyImagesToVolume(colour, mask, i);
  }
  SetGauge(0);
}

void HistologyPanel::AddHistologyImagesToVolume(RGBVolumeType* colour, MaskVolumeType* mask, int row)
{
  if (row < 0 || row >= sectionGrid->GetNumberRows() || row >= static_cast<int>(sectionTransforms.size()))
    return;
  const std::string path = CellText(sectionGrid, row, 1);
  if (path.empty())
    return;
  const auto depth = static_cast<int>(colour->GetLargestPossibleRegion().GetSize(2));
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
  for (int b = row; b + 1 < rows; ++b)
    for (int col = 1; col <= 8; ++col)
      sectionGrid->SetCellValue(b, col, sectionGrid->GetCellValue(b + 1, col));
  sectionGrid->DeleteRows(rows - 1, 1);
  for (auto* list : {&sectionTransforms, &loadTimeTransforms})
    if (row < static_cast<int>(list->size()))
      list->erase(list->begin() + row);
  // The tile picture moves up with its row; the slots keep their number.
  if (row < static_cast<int>(tilePictures.size())) {
    tilePictures.erase(tilePictures.begin() + row);
    tilePictures.push_back(nullptr);
  }
  if (row < static_cast<int>(luminanceSlope.size())) {
    luminanceSlope.erase(luminanceSlope.begin() + row);
    luminanceIntercept.erase(luminanceIntercept.begin() + row);
    luminanceSlope.push_back(1.0f);
    luminanceIntercept.push_back(0.0f);
  }
  if (sectionCount > 0)
    --sectionCount;
  lastSectionIndex = sectionCount - 1;
}

void HistologyPanel::InsertEmptySection(int after)
{
  const int rows = sectionGrid->GetNumberRows();
  if (after < -1 || after >= rows)
    return;
  sectionGrid->InsertRows(after + 1, 1);
  const auto at = static_cast<size_t>(after + 1);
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

void HistologyPanel::FixTiles(RGBVolumeType* colour)
{
  SectionPage page = Page();
  stackops::FixTiles(page, colour);
}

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
