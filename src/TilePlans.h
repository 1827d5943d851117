#pragma once
// The order in which the tile commands visit the tiles of a mosaic. Tiles lie
// on a raster row by row, x fastest: with n tiles per row, tile k sits in
// column k mod n of raster row k / n. Plain arithmetic, no images.

#include <array>
#include <vector>

// One registration of the tile alignment: the moving tile against its left
// neighbour (kind 1) or, at the start of a raster row, the tile above (kind 2).
struct TileAlignmentStep {
  int fixed = 0;
  int moving = 0;
  int kind = 1;
  float progress = 0.0f;  // shown before the step, in percent
};
// Tiles 1 to count - 1; tile 0 stays. Empty unless tilesPerRow >= 1.
std::vector<TileAlignmentStep> TileAlignmentSteps(int count, int tilesPerRow);

// One luminance fit: tile `to` fitted to tile `from`; with `average` the new
// correction is the mean of the fitted and the current one.
struct LuminanceStep {
  int from = 0;
  int to = 0;
  bool average = false;
  bool operator==(const LuminanceStep& other) const
  {
    return from == other.from && to == other.to && average == other.average;
  }
};
// The two passes of the luminance equalisation outward from the reference
// tile: first along its row and then down and up the columns, then down and
// up its column and along the rows, averaging. Empty unless tilesPerRow >= 1
// and the reference is one of the tiles.
std::vector<LuminanceStep> LuminanceEqualisationSteps(int reference, int tilesPerRow, int count);

// One pair refinement of the tile refinement. `jitter`: the moving tile's pose
// is disturbed first; `wideStart`: the pair starts from the fixed wide search
// values instead of the settings.
struct RefinePair {
  int fixed = 0;
  int moving = 0;
  bool jitter = false;
  bool wideStart = false;
  bool operator==(const RefinePair& other) const
  {
    return fixed == other.fixed && moving == other.moving && jitter == other.jitter &&
           wideStart == other.wideStart;
  }
};
// The refinement's four stages (along the reference row to the right, to the
// left, the rows below, the rows above), after which the gauge shows 30, 50,
// 70 and 0. Empty stages unless tilesPerRow >= 1 and the start tile is one of the tiles.
std::array<std::vector<RefinePair>, 4> TileRefinementStages(int start, int tilesPerRow, int count);
constexpr std::array<int, 4> kRefinementStageGauge{{30, 50, 70, 0}};
