// The mosaic of a 2-D tile set: the blend of every tile into slice 0 and the
// single-tile edits of it.

#include "SectionStackOps.h"

#include "MyGrid.h"
#include "Messages.h"
#include "PageControls.h"
#include "SectionStackPage.h"
#include "SectionTable.h"
#include "TileBlending.h"
#include "WindowYield.h"

#include <algorithm>
#include <iostream>

namespace stackops {

namespace {

// The first tile with pixels: every tile is weighted on its grid.
const ColourPicture2D* FirstTile(const SectionPage& page)
{
  for (const auto& tile : page.tiles)
    if (tile && tile->GetLargestPossibleRegion().GetNumberOfPixels() > 0)
      return tile;
  return nullptr;
}

bool OutOfMosaic(const SectionPage& page, const ColourPicture2D* tile)
{
  for (const auto& out : page.tilesOutOfMosaic)
    if (out.GetPointer() == tile)
      return true;
  return false;
}

// Adds every usable tile of the table that is in the mosaic to fresh sums on
// the mosaic's grid, or on `part` of it only; returns the number of rows left
// out for want of a usable tile. The table ends at its first row without a
// file. Only MosaicSums calls it, so the sums always have an owner.
int AccumulateMosaic(SectionPage& page, ColourStack* colour, bool announce, const itk::ImageRegion<2>* part = nullptr)
{
  const ColourPicture2D* first = FirstTile(page);
  if (!page.weightMap)
    page.weightMap = TileWeightMap(first);
  page.blendSums = part != nullptr ? NewBlendAccumulators(colour, *part) : NewBlendAccumulators(colour);
  const auto firstSize = first->GetLargestPossibleRegion().GetSize();
  const int rows = page.sectionGrid != nullptr ? page.sectionGrid->GetNumberRows() : 0;
  int leftOut = 0;
  for (int i = 0; i < rows; ++i) {
    if (announce) {
      SetGauge(page, RowGaugePercent(i, page.sectionCount));
      YieldBetweenSteps(true);
    }
    // The table ends at its first row without a file.
    if (CellOf(page, i, 1).empty())
      break;
    const auto slot = static_cast<size_t>(i);
    if (slot >= page.tiles.size() || slot >= page.transforms.size() || !page.tiles[slot] ||
        !page.transforms[slot] || page.tiles[slot]->GetLargestPossibleRegion().GetSize() != firstSize) {
      ++leftOut;
      continue;
    }
    if (OutOfMosaic(page, page.tiles[slot]))
      continue;
    if (announce && page.traits.blendPrintsTransforms)
      page.transforms[slot]->Print(std::cout);
    AccumulateTile(page.blendSums, page.tiles[slot], page.weightMap, page.transforms[slot]);
  }
  return leftOut;
}

// The list of tiles out of the mosaic forgets tiles the table no longer holds.
void ForgetTilesGone(SectionPage& page)
{
  auto gone = [&](const ColourPicture2D::Pointer& out) {
    return std::none_of(page.tiles.begin(), page.tiles.end(),
                        [&](const ColourPicture2D::Pointer& tile) { return tile == out; });
  };
  page.tilesOutOfMosaic.erase(std::remove_if(page.tilesOutOfMosaic.begin(), page.tilesOutOfMosaic.end(), gone),
                              page.tilesOutOfMosaic.end());
}

// The blend's sums (four float planes of the mosaic's size, or of the part
// summed) for the length of one blend or one tile edit. They are made with
// the owner and kept in the page while it lives, so the page shows them to
// whoever looks; when the owner goes, on every way out, they are released and
// the tiles the table no longer holds leave the list of those out of the
// mosaic. No sums outlive the command that made them.
class MosaicSums {
public:
  enum class Tiles { InTheMosaic, None };

  // The usable tiles of the table that are in the mosaic, summed over the
  // mosaic's grid or `part` of it; with Tiles::None, sums of no tile at all.
  MosaicSums(SectionPage& page, ColourStack* colour, Tiles tiles, bool announce,
             const itk::ImageRegion<2>* part = nullptr)
      : page(page), colour(colour)
  {
    try {
      if (tiles == Tiles::InTheMosaic)
        leftOut = AccumulateMosaic(page, colour, announce, part);
      else
        page.blendSums = NewBlendAccumulators(colour);
    } catch (...) {
      Release();
      throw;
    }
  }
  ~MosaicSums() { Release(); }
  MosaicSums(const MosaicSums&) = delete;
  MosaicSums& operator=(const MosaicSums&) = delete;

  // Rows left out for want of a usable tile.
  int LeftOut() const { return leftOut; }
  // The blended pixels into slice 0; uncovered pixels take the background.
  void Write() const
  {
    WriteMosaic(page.blendSums, colour, BrightField(page) ? page.brightFieldBackground : page.backgroundColour);
  }

private:
  void Release()
  {
    ForgetTilesGone(page);
    page.blendSums = BlendAccumulators();
  }

  SectionPage& page;
  ColourStack* colour;
  int leftOut = 0;
};

}  // namespace

void BlendTiles(SectionPage& page, ColourStack* colour)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "BlendTiles" << std::endl;
  if (colour == nullptr || FirstTile(page) == nullptr) {
    std::cout << "No tile pictures are loaded; the mosaic is unchanged" << std::endl;
    return;
  }
  std::cout << "SignedMaurerDistanceMapImageFilter" << std::endl;
  // Every tile is weighted on the grid of the first one; a tile of another
  // size cannot share that weight map.
  page.weightMap = TileWeightMap(FirstTile(page));
  page.tilesOutOfMosaic.clear();
  int leftOut = 0;
  {
    const MosaicSums sums(page, colour, MosaicSums::Tiles::InTheMosaic, true);
    sums.Write();
    leftOut = sums.LeftOut();
  }
  SetGauge(page, 0);
  if (leftOut > 0)
    std::cout << leftOut << " rows without a usable tile were left out of the mosaic" << std::endl;
}

void FixTiles(SectionPage& page, ColourStack* colour)
{
  if (colour == nullptr)
    return;
  const MosaicSums sums(page, colour,
                        FirstTile(page) != nullptr ? MosaicSums::Tiles::InTheMosaic : MosaicSums::Tiles::None, false);
  sums.Write();
}

bool EditTile(SectionPage& page, ColourStack* colour, int tile, TileEdit edit)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (edit == TileEdit::Remove || page.traits.addTilePrintsRemoveLine)
    std::cout << "Remove Tile" << std::endl;
  if (CellOf(page, tile, 1).empty())
    return true;
  if (page.traits.tileEditPrintsThreadCount)
    std::cout << "numCPU " << ResampleWorkUnits() << std::endl;
  const ColourPicture2D* picture = TileOf(page, tile);
  if (colour == nullptr || !page.weightMap) {
    std::cout << "No blended mosaic to edit; blend the tiles first" << std::endl;
    return false;
  }
  if (picture == nullptr || static_cast<size_t>(tile) >= page.transforms.size() ||
      !page.transforms[static_cast<size_t>(tile)]) {
    std::cout << "Tile " << tile << " has no picture or transform; the mosaic is unchanged" << std::endl;
    return false;
  }
  const ColourPicture2D::Pointer& held = page.tiles[static_cast<size_t>(tile)];
  auto out = std::find(page.tilesOutOfMosaic.begin(), page.tilesOutOfMosaic.end(), held);
  if (edit == TileEdit::Remove && out == page.tilesOutOfMosaic.end())
    page.tilesOutOfMosaic.push_back(held);
  else if (edit == TileEdit::Add && out != page.tilesOutOfMosaic.end())
    page.tilesOutOfMosaic.erase(out);
  // Only the pixels the tile can reach change: the tiles in the mosaic are
  // summed again over that footprint alone, in the table's order, so the
  // pixels come out as a blend of the whole mosaic would give them, and a
  // click costs the tile's neighbourhood rather than every tile.
  double origin[2], spacing[2];
  unsigned long size[2];
  for (int a = 0; a < 2; ++a) {
    origin[a] = colour->GetOrigin()[a];
    spacing[a] = colour->GetSpacing()[a];
    size[a] = colour->GetLargestPossibleRegion().GetSize(a);
  }
  itk::ImageRegion<2> footprint;
  if (GridFootprint(origin, spacing, size, picture, page.transforms[static_cast<size_t>(tile)], footprint)) {
    const MosaicSums sums(page, colour, MosaicSums::Tiles::InTheMosaic, false, &footprint);
    sums.Write();
  } else {
    ForgetTilesGone(page);
  }
  SetGauge(page, 0);
  return true;
}

}  // namespace stackops
