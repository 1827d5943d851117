// The stack of a 2-D tile set: transforms and lightness corrections from the
// table, volumes sized to the placed tiles.

#include "SectionStackOps.h"

#include "MyClasses.h"
#include "MyGrid.h"
#include "Messages.h"
#include "PageControls.h"
#include "SectionLoading.h"
#include "SectionStackPage.h"
#include "SectionTable.h"
#include "TileBlending.h"
#include "WindowYield.h"

#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace stackops {

// The page is brought up to date first, then the tiles are measured, and the volumes are touched
// last. A return of 1 therefore leaves both volumes alone, but the page's section count,
// transforms, luminance entries and background colour have already been replaced by then.
int PrepareStack2D(SectionPage& page, ColourStack* colour, MaskStack* mask)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  const int rows = page.sectionGrid != nullptr ? page.sectionGrid->GetNumberRows() : 0;
  int count = 0;
  // Only rows with text in column 1 count as slices, while transforms and luminance entries are
  // made for all rows. A table of 5 rows with 3 named gives 3 slices and 5 transforms.
  for (int i = 0; i < rows; ++i)
    if (!CellOf(page, i, 1).empty())
      ++count;
  page.sectionCount = count;
  std::cout << "1" << std::endl;
  page.transforms.clear();
  page.transformsCopy.clear();
  page.firstExportIndex = 0;
  page.lastExportIndex = count - 1;
  std::cout << "2" << std::endl;
  // The fallback serves only when the control is absent. An existing field without a number reads
  // 0, so an empty slice spacing is refused below rather than taken as 1.
  auto number = [](const wxTextCtrl* field, double fallback) {
    return field != nullptr ? std::strtod(TextOfField(field).c_str(), nullptr) : fallback;
  };
  const float vx = static_cast<float>(number(page.outputPixelSizeXText, 0.0));
  const float vy = static_cast<float>(number(page.outputPixelSizeYText, 0.0));
  const float vz = static_cast<float>(number(page.outputSliceSpacingText, 1.0));
  YieldBetweenSteps();
  std::cout << "3" << std::endl << "4" << std::endl;
  page.backgroundColour = {{255, 255, 255}};
  std::cout << "5" << std::endl;
  // Must come before the row loop, which writes by row index. A slope list longer than the table
  // keeps its surplus entries.
  if (page.luminanceSlope.size() < static_cast<size_t>(rows)) {
    page.luminanceSlope.resize(static_cast<size_t>(rows), 1.0f);
    page.luminanceIntercept.resize(static_cast<size_t>(rows), 0.0f);
  }
  for (int i = 0; i < rows; ++i) {
    SetGauge(page, std::clamp(RowGaugePercent(i, rows), 0, 100));
    const SectionLuminance luminance = LuminanceOfCells(CellOf(page, i, 7), CellOf(page, i, 8));
    page.luminanceSlope[static_cast<size_t>(i)] = luminance.slope;
    page.luminanceIntercept[static_cast<size_t>(i)] = luminance.intercept;
    double cells[5];
    // Columns 2 to 6 hold centre x, centre y, angle, translation x and translation y, the order in
    // which PlaceTransform takes them.
    for (int c = 0; c < 5; ++c)
      cells[c] = std::strtod(CellOf(page, i, 2 + c).c_str(), nullptr);
    // Each list gets a transform object of its own, so a later change to one leaves its
    // counterpart in the other list as it was.
    for (auto* list : {&page.transforms, &page.transformsCopy}) {
      auto transform = TileTransform::New();
      PlaceTransform(transform, cells[0], cells[1], cells[2], cells[3], cells[4]);
      list->push_back(transform);
    }
  }
  SetGauge(page, 0);
  std::cout << "6" << std::endl;

  // The extent reaches from the mosaic origin to the farthest placed tile.
  float maxX = 0.0f, maxY = 0.0f;
  // Kept apart from the maxima, which start at 0 and so cannot tell whether a tile was seen at
  // all.
  bool placed = false;
  for (int i = 0; i < rows; ++i) {
    const ColourPicture2D* tile = TileOf(page, i);
    if (tile == nullptr || tile->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
      continue;
    const auto size = TileSize(tile);
    // Tile, transform and table row share the index i; this holds because the loop above pushed
    // one transform for every row, named or not.
    const auto extent = TileExtent(page.transforms[static_cast<size_t>(i)], size[0], size[1]);
    maxX = std::max(maxX, extent[1]);
    maxY = std::max(maxY, extent[3]);
    placed = true;
  }
  // Written as !(v > 0) so that a NaN read from a field is refused as well as zero and negative
  // sizes. The test has to stand before the divisions by vx and vy.
  if (!placed || !(vx > 0.0f) || !(vy > 0.0f) || !(vz > 0.0f) || count == 0) {
    std::cout << (placed ? "The voxel size must be positive and a row must name a tile; the stack is unchanged"
                         : "No tile pictures are loaded; the stack is unchanged")
              << std::endl;
    return 1;
  }
  ColourStack::SizeType size;
  // Rounded up so that a partly covered last pixel is kept: an extent of 1001 at a pixel size of 2
  // gives 500.5, hence 501 pixels.
  size[0] = static_cast<itk::SizeValueType>(std::ceil(maxX / vx));
  size[1] = static_cast<itk::SizeValueType>(std::ceil(maxY / vy));
  size[2] = static_cast<itk::SizeValueType>(count);
  ColourStack::SpacingType spacing;
  spacing[0] = vx;
  spacing[1] = vy;
  spacing[2] = vz;
  ColourStack::PointType origin;
  // An ITK origin is the centre of the first voxel, so half a voxel puts the outer edge of the
  // image at 0, where the mosaic begins.
  origin[0] = vx / 2.0f;
  origin[1] = vy / 2.0f;
  origin[2] = 0.0;
  std::cout << "7" << std::endl;
  // Both volumes get the same grid, so a voxel index means the same place in each. Either pointer
  // may be null and is then passed over.
  for (itk::ImageBase<3>* volume : {static_cast<itk::ImageBase<3>*>(colour), static_cast<itk::ImageBase<3>*>(mask)})
    if (volume != nullptr) {
      volume->SetRegions(size);
      volume->SetSpacing(spacing);
      volume->SetOrigin(origin);
    }
  if (colour != nullptr) {
    colour->Allocate();
    ColourStack::PixelType fill;
    fill.Fill(BrightField(page) ? 255 : 0);
    colour->FillBuffer(fill);
  }
  if (mask != nullptr) {
    mask->Allocate();
    mask->FillBuffer(1);
  }
  SetGauge(page, 0);
  std::cout << "8" << std::endl;
  // Three bytes per colour voxel, the mask not included. Starting with 3ull keeps the product in
  // at least 64 bits; 1000 x 1000 x 10 voxels print 30000000.
  std::cout << "Required memory = " << 3ull * size[0] * size[1] * size[2] << " bytes" << std::endl;
  if (page.statusBar != nullptr)
    page.statusBar->ShowMemoryUsage();
  SetGauge(page, 0);
  return 0;
}

}  // namespace stackops
