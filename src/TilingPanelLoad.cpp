// The tiling page's copy of the stack loader: the mosaic volume sized from
// the headers of the rows' files, every row's transforms and luminance from
// its cells, and the stored tiles pasted one after the other into slice 0.
#include "TilingPanel.h"

#include "ColourNormalisation.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "PyramidBMP.h"
#include "SectionLoading.h"
#include "SectionTableRows.h"
#include "TextNumbers.h"

#include <itkDisplacementFieldTransform.h>
#include <itkImageDuplicator.h>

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
  // Everything is checked before the page's state changes, so a refused load
  // leaves the loaded mosaic and its rows as they were.
  const int rows = sectionGrid->GetNumberRows();
  int named = 0;
  for (int row = 0; row < rows; ++row)
    if (!sectionGrid->GetCellValue(row, 1).empty())
      ++named;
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
  const auto count = static_cast<uint64_t>(named);
  std::cout << "Required memory = " << count * plane[0] * plane[1] * 3u << " bytes" << std::endl;
  // A table without tiles gives empty volumes; tiles that give no size do not.
  if (named > 0 && (plane[0] == 0 || plane[1] == 0)) {
    std::cout << "No tile gives a mosaic of at least one output pixel; nothing was loaded" << std::endl;
    return 1;
  }
  if (StackBytes(plane[0], plane[1], count) > PhysicalMemoryBytes()) {
    std::cout << "The mosaic needs more memory than the machine has; choose larger output pixel sizes" << std::endl;
    return 1;
  }

  referenceRow = 0;
  tileCount = named;
  RebuildRowTransforms(sectionGrid, tileCount, statusBar, tileTransforms, loadTimeTransforms, luminanceSlope,
                       luminanceIntercept);
  firstSectionIndex = 0;
  lastSectionIndex = tileCount - 1;
  backgroundColour = {{255, 255, 255}};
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
