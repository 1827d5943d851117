/*
 * Finds the axis-aligned rectangle covered by placed tiles, either as a union over the leading
 * table rows or for one row alone. Both functions take a width and height from TileSize and pass
 * them with a row's transform to TileExtent.
 */
#include "SectionBounds.h"

#include <algorithm>

bool PlacedTilesBounds(const std::vector<TilePicture::Pointer>& tiles,
                       const std::vector<TileTransform::Pointer>& transforms, int rows, TileBounds& bounds)
{
  if (tiles.empty() || !tiles[0])
    return false;
  const auto size = TileSize(tiles[0]);
  bool any = false;
  TileBounds outer{};
  // The shorter of `rows` and the transform list ends the loop, so zero or negative `rows` places
  // nothing and gives false.
  for (int n = 0; n < rows && n < static_cast<int>(transforms.size()); ++n) {
    if (!transforms[static_cast<size_t>(n)])
      continue;
    // Starting from the first extent keeps stacks at negative coordinates whole.
    const auto extent = TileExtent(transforms[static_cast<size_t>(n)], size[0], size[1]);
    if (!any) {
      outer = extent;
      any = true;
      continue;
    }
    // Union example: (0, 10, 0, 5) with (-4, 6, 2, 9) gives (-4, 10, 0, 9).
    outer[0] = std::min(outer[0], extent[0]);
    outer[1] = std::max(outer[1], extent[1]);
    outer[2] = std::min(outer[2], extent[2]);
    outer[3] = std::max(outer[3], extent[3]);
  }
  if (any)
    bounds = outer;
  return any;
}

bool PlacedTileBounds(const std::vector<TilePicture::Pointer>& tiles,
                      const std::vector<TileTransform::Pointer>& transforms, int row, TileBounds& bounds)
{
  if (row < 0 || row >= static_cast<int>(tiles.size()) || !tiles[static_cast<size_t>(row)] ||
      row >= static_cast<int>(transforms.size()) || !transforms[static_cast<size_t>(row)])
    return false;
  const auto size = TileSize(tiles[static_cast<size_t>(row)]);
  bounds = TileExtent(transforms[static_cast<size_t>(row)], size[0], size[1]);
  return true;
}
