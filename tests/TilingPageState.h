#pragma once
// The tiling page's tile table and stack state as a test found them, put back
// when the test ends so later tests see the page as start-up left it.
#include "SectionTableCells.h"
#include "TilingPanel.h"

#include <array>
#include <vector>

namespace gui {

struct TilingPageState {
  SectionTableCells cells;
  std::vector<TileTransform::Pointer> transforms, copies;
  std::vector<ColourPicture2D::Pointer> tiles;
  std::vector<float> slope, intercept;
  int count = 0;
  bool normalize = false;
  ColourSeeds seeds;
  std::array<unsigned char, 256> valueMap{};
  float minLightness = 0.0f, maxLightness = 0.0f;

  void Save(const TilingPanel* page)
  {
    cells = CellsOf(page->sectionGrid);
    transforms = page->tileTransforms;
    copies = page->loadTimeTransforms;
    tiles = page->tiles;
    slope = page->luminanceSlope;
    intercept = page->luminanceIntercept;
    count = page->tileCount;
    normalize = page->normalizeColors;
    seeds = page->colourSeeds;
    valueMap = page->valueMap;
    minLightness = page->minLightness;
    maxLightness = page->maxLightness;
  }

  void Restore(TilingPanel* page) const
  {
    PutBackCells(page->sectionGrid, cells);
    page->tileTransforms = transforms;
    page->loadTimeTransforms = copies;
    page->tiles = tiles;
    page->luminanceSlope = slope;
    page->luminanceIntercept = intercept;
    page->tileCount = count;
    page->normalizeColors = normalize;
    page->colourSeeds = seeds;
    page->valueMap = valueMap;
    page->minLightness = minLightness;
    page->maxLightness = maxLightness;
  }
};

}  // namespace gui
