// The stack load both pages share: the volumes sized from the headers of the
// table's files, every row's transform and lightness correction from its
// cells, and the rows pasted in again one after the other.

#include "SectionStackOps.h"

#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "PyramidBMP.h"
#include "SectionLoading.h"
#include "SectionStackPage.h"
#include "SectionTableRows.h"
#include "TextNumbers.h"
#include "WindowYield.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <vector>

namespace stackops {

namespace {

float FieldNumber(const wxTextCtrl* field)
{
  return static_cast<float>(ReadDecimal(TextOfField(field)));
}

// Deletes the rows without a file name; true when it deleted any.
bool CompactTable(MyGrid* grid)
{
  bool removed = false;
  for (int row = grid->GetNumberRows() - 1; row >= 0; --row)
    if (grid->GetCellValue(row, 1).empty()) {
      grid->DeleteRows(row, 1);
      removed = true;
    }
  return removed;
}

}  // namespace

int LoadStack(SectionPage& page, ColourStack* colour, MaskStack* mask)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  const bool sections = page.traits.stackRows == StackRows::Sections;
  // Everything is checked before the table or the page's state changes, so a
  // refused load leaves the loaded stack and its rows as they were.
  const int rows = page.sectionGrid != nullptr ? page.sectionGrid->GetNumberRows() : 0;
  std::vector<std::string> paths;
  for (int row = 0; row < rows; ++row)
    if (std::string path = CellOf(page, row, 1); !path.empty())
      paths.push_back(std::move(path));
  if (sections && paths.empty()) {
    std::cout << "The section table names no section picture" << std::endl;
    return 1;
  }
  const float sx = FieldNumber(page.outputPixelSizeXText);
  const float sy = FieldNumber(page.outputPixelSizeYText);
  // A page without a slice spacing of its own stands its slices one output pixel apart.
  const float sz = page.outputSliceSpacingText != nullptr ? FieldNumber(page.outputSliceSpacingText) : sx;
  if (!(sx > 0.0f) || !(sy > 0.0f) || !(sz > 0.0f)) {
    std::cout << (sections ? "The output pixel sizes and the slice spacing must be positive numbers"
                           : "The output pixel sizes must be positive numbers; nothing was loaded")
              << std::endl;
    return 1;
  }
  if (page.statusBar != nullptr)
    page.statusBar->ShowMemoryUsage();

  // A section that cannot be read refuses the load; a tile that cannot be
  // read only does not size the mosaic.
  std::vector<SectionLevel> levels;
  PyramidBMP pyramid;
  pyramid.outputPane = page.logTarget;
  for (const std::string& path : paths) {
    SectionLevel level;
    if (pyramid.ReadHeader(path.c_str(), sx, sy, level.pixelSizeX, level.pixelSizeY, level.width, level.height)) {
      levels.push_back(level);
      continue;
    }
    std::cout << "Cannot read " << path << " as a pyramid BMP file at pixel size " << sx << " x " << sy;
    if (sections) {
      std::cout << "; nothing was loaded" << std::endl;
      return 1;
    }
    std::cout << "; it does not size the mosaic" << std::endl;
  }
  const auto plane = levels.empty() ? std::array<unsigned long, 2>{{0, 0}} : StackPlaneSize(levels, sx, sy);
  const auto count = static_cast<uint64_t>(paths.size());
  std::cout << "Required memory = " << count * plane[0] * plane[1] * 3u << " bytes" << std::endl;
  // A table without tiles gives empty volumes; rows that give no size do not.
  if (!paths.empty() && (plane[0] == 0 || plane[1] == 0)) {
    std::cout << (sections ? "The sections are smaller than one output pixel; nothing was loaded"
                           : "No tile gives a mosaic of at least one output pixel; nothing was loaded")
              << std::endl;
    return 1;
  }
  if (StackBytes(plane[0], plane[1], count) > PhysicalMemoryBytes()) {
    std::cout << "The " << (sections ? "stack" : "mosaic")
              << " needs more memory than the machine has; choose larger output pixel sizes" << std::endl;
    return 1;
  }

  // Slice k is row k: rows without a file would leave later sections beyond
  // the volume, so they are taken out of the table. The tiles of a mosaic
  // all go into one slice and keep their rows.
  if (sections && CompactTable(page.sectionGrid))
    std::cout << "Rows without a file name were removed from the section table" << std::endl;
  page.sectionCount = static_cast<int>(paths.size());
  page.referenceIndex = 0;
  // The rigid alignment of sections keeps its own copies of the transforms;
  // a mosaic's copies are those of this load.
  RebuildRowTransforms(page.sectionGrid, page.sectionCount, page.statusBar, page.transforms,
                       sections ? nullptr : &page.transformsCopy, page.luminanceSlope, page.luminanceIntercept);
  page.firstExportIndex = 0;
  page.lastExportIndex = page.sectionCount - 1;
  if (!sections)
    page.backgroundColour = {{255, 255, 255}};
  AllocateStack(colour, mask, plane[0], plane[1], static_cast<unsigned long>(page.sectionCount), sx, sy, sz,
                BrightField(page) ? 255 : 0);
  if (page.statusBar != nullptr)
    page.statusBar->ShowMemoryUsage();
  SetGauge(page, 0);
  return 0;
}

void ReformatStack(SectionPage& page, ColourStack* colour, MaskStack* mask,
                   const std::function<void(int row)>& pasteRow)
{
  {
    const auto redirect = RedirectOutputTo(page.logTarget);
    std::cout << "ReformatHistologyImages" << std::endl;
  }
  YieldBetweenSteps(true);
  mask->FillBuffer(1);
  const auto nz = static_cast<float>(colour->GetLargestPossibleRegion().GetSize(2));
  const int rows = page.sectionGrid != nullptr ? page.sectionGrid->GetNumberRows() : 0;
  for (int i = 0; i < rows; ++i) {
    SetGauge(page, nz > 0.0f ? static_cast<int>(static_cast<float>(i) * 100.0f / nz) : 0);
    pasteRow(i);
  }
  SetGauge(page, 0);
}

}  // namespace stackops
