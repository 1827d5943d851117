// The histology page's placement of one mosaic tile against a neighbour and
// the score of one placement: the search of TileRegistration on the page's tile
// pictures and transforms, its result written into the moving tile's transform
// and table row.
#include "HistologyPanel.h"

#include "SectionPageTiles.h"

double HistologyPanel::RigidRegistrationAndWriteTransforms2D(int fixedTile, int movingTile, int stepsX, int stepsY,
                                                             int stepsRotation, float translationStep,
                                                             float rotationStep, int startMode, float smoothing,
                                                             bool average)
{
  SectionPage page = Page();
  const TileSearch search = stackops::TileSearchOf(stepsX, stepsY, stepsRotation, translationStep, rotationStep,
                                                   startMode, smoothing, average);
  return stackops::RegisterPageTilePair(page, fixedTile, movingTile, search);
}

double HistologyPanel::GetSimilarityValue(int fixedTile, int movingTile, int, int, int, float, float, int placement,
                                          float, bool)
{
  SectionPage page = Page();
  return stackops::PageTileSimilarity(page, fixedTile, movingTile, placement);
}
