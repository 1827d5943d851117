#pragma once
// The rectangle that placed tiles cover in the plane of the stack: each
// tile's picture extent mapped through the inverse of its transform.

#include "TileBlending.h"

#include <array>
#include <vector>

using TileBounds = std::array<float, 4>;  // xmin, xmax, ymin, ymax

// Over the first `rows` entries that have a transform, every tile sized as
// the first picture. False (bounds untouched) without a first picture or
// without any placed entry.
bool PlacedTilesBounds(const std::vector<TilePicture::Pointer>& tiles,
                       const std::vector<TileTransform::Pointer>& transforms, int rows, TileBounds& bounds);

// One entry's own rectangle. False (bounds untouched) when the entry has no
// picture or no transform.
bool PlacedTileBounds(const std::vector<TilePicture::Pointer>& tiles,
                      const std::vector<TileTransform::Pointer>& transforms, int row, TileBounds& bounds);
