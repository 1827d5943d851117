/*
 * Plans the order in which tile pairs are aligned, equalised in luminance or refined, as lists of
 * index pairs. Each plan works outward from a start tile, so later pairs build on tiles that
 * earlier pairs have handled. The lists must therefore be run in order.
 */
#include "TilePlans.h"

std::vector<TileAlignmentStep> TileAlignmentSteps(int count, int tilesPerRow)
{
  std::vector<TileAlignmentStep> steps;
  if (tilesPerRow < 1)
    return steps;
  for (int i = 1; i < count; ++i) {
    TileAlignmentStep step;
    step.moving = i;
    // With 4 tiles the steps show 25, 50 and 75; 100 is not reached here.
    step.progress = static_cast<float>(i) * 100.0f / static_cast<float>(count);
    // With 3 tiles per row, tile 4 is fitted to tile 3, and tile 3, first in its row, to tile 0
    // above.
    if (i % tilesPerRow != 0) {
      step.fixed = i - 1;
      step.kind = 1;
    } else {
      step.fixed = i - tilesPerRow;
      step.kind = 2;
    }
    steps.push_back(step);
  }
  return steps;
}

std::vector<LuminanceStep> LuminanceEqualisationSteps(int reference, int n, int count)
{
  std::vector<LuminanceStep> steps;
  if (n < 1 || reference < 0 || reference >= count)
    return steps;
  const int r = reference;
  // First pass: each new correction replaces the old one.
  int j = r + 1;
  for (; j < count && j % n != 0; ++j)
    steps.push_back({j - 1, j, false});
  // With reference 4, n 3 and 9 tiles, the row steps are 4 to 5 and 4 to 3, giving rowEnd 6 and
  // rowStart 3.
  const int rowEnd = j;
  int k = r;
  for (; k >= 1 && k % n != 0; --k)
    steps.push_back({k, k - 1, false});
  const int rowStart = k;
  for (j = rowEnd; j < count; ++j)
    steps.push_back({j - n, j, false});
  // Runs downward so that tile i + n already has its correction when tile i is fitted to it.
  for (int i = rowStart - 1; i >= 0; --i)
    steps.push_back({i + n, i, false});
  // Second pass, averaging. A negative difference keeps its sign under %, so
  // only exact multiples of n count on the way up.
  for (j = r + 1; j < count; ++j)
    if ((j - r) % n == 0)
      steps.push_back({j - n, j, true});
  for (k = r - 1; k >= 0; --k)
    if ((k - r) % n == 0)
      steps.push_back({k + n, k, true});
  // Ascending order makes the left neighbour m - 1 either a tile of the reference column or one
  // averaged just before.
  for (int m = 0; m < count; ++m)
    if (m % n > r % n)
      steps.push_back({m - 1, m, true});
  for (int m = r - 1; m >= 0; --m)
    if (m % n < r % n)
      steps.push_back({m + 1, m, true});
  return steps;
}

namespace {

// Rightward from tile `first` to the end of its raster row.
void ToRowEnd(std::vector<RefinePair>& stage, int first, int n, int count, bool jitter)
{
  for (int m = first + 1; m % n != 0 && m < count; ++m)
    stage.push_back({m - 1, m, jitter, false});
}

// Leftward from tile `first` to the start of its raster row.
void ToRowStart(std::vector<RefinePair>& stage, int first, int n, bool wideStart)
{
  if (first % n == 0)
    return;
  // The pair is stored before the test, so the row's first tile is included: from tile 5 with n 3
  // come 5 to 4 and 4 to 3.
  for (int c = first - 1;; --c) {
    stage.push_back({c + 1, c, false, wideStart});
    if (c % n == 0 || c - 1 < 0)
      break;
  }
}

}  // namespace

std::array<std::vector<RefinePair>, 4> TileRefinementStages(int start, int n, int count)
{
  std::array<std::vector<RefinePair>, 4> stages;
  if (n < 1 || start < 0 || start >= count)
    return stages;
  ToRowEnd(stages[0], start, n, count, false);
  ToRowStart(stages[1], start, n, false);
  // The tile in the start column is placed first, since both row walks set out from it. Start 4, n
  // 3 and 9 tiles give 4 to 7, 7 to 8, then 7 to 6 with the wide start.
  for (int r = start + n; r < count; r += n) {
    stages[2].push_back({r - n, r, false, false});
    ToRowEnd(stages[2], r, n, count, false);
    ToRowStart(stages[2], r, n, true);
  }
  for (int t = start - n; t >= 0; t -= n) {
    stages[3].push_back({t + n, t, false, false});
    ToRowEnd(stages[3], t, n, count, true);
    ToRowStart(stages[3], t, n, false);
  }
  return stages;
}
