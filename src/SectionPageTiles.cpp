/*
 * Registers or scores a pair of tiles using the pictures, transforms and vector of a section page.
 * Both entry points check the two tile numbers, reduce the stored transforms to poses and pass
 * these on to the tile routines. Only the registration writes back, first to the moving tile's
 * transform and then to its table row; the fixed tile is just read.
 */
#include "SectionPageTiles.h"

#include "SectionPage.h"
#include "SectionStackOps.h"
#include "SectionTableRows.h"

#include "MyGrid.h"
#include "WindowYield.h"

#include <wx/utils.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// The order is angle, x, y. The centre is not part of a pose and is lost here, which is why the
// search result carries its own.
TilePose PoseOf(const SectionPage::Transform* transform)
{
  const auto t = transform->GetTranslation();
  return {transform->GetAngle(), t[0], t[1]};
}

// Tiles are checked in argument order, before any picture is read.
void CheckTiles(const SectionPage& page, int fixed, int moving)
{
  // A tile needs an entry in both lists, so the shorter one sets the limit: with 5 transforms and
  // 3 pictures, tile 3 already throws. A null transform throws too.
  const int tiles = static_cast<int>(std::min(page.transforms.size(), page.tiles.size()));
  for (int tile : {fixed, moving})
    if (tile < 0 || tile >= tiles || !page.transforms[static_cast<size_t>(tile)])
      throw std::out_of_range("no tile " + std::to_string(tile));
}

void PrintTransform(const SectionPage::Transform* transform)
{
  const auto translation = transform->GetTranslation();
  const auto centre = transform->GetCenter();
  std::cout << "translation[0] " << translation[0] << std::endl;
  std::cout << "translation[1] " << translation[1] << std::endl;
  std::cout << "center[0] " << centre[0] << std::endl;
  std::cout << "center[1] " << centre[1] << std::endl;
  std::cout << "rotation " << transform->GetAngle() << std::endl;
}

}  // namespace

namespace stackops {

TileSearch TileSearchOf(int stepsX, int stepsY, int stepsRotation, float translationStep, float rotationStep,
                        int startMode, float smoothing, bool average)
{
  TileSearch search;
  search.stepsX = stepsX;
  search.stepsY = stepsY;
  search.stepsRotation = stepsRotation;
  search.translationStep = translationStep;
  search.rotationStep = rotationStep;
  search.startMode = startMode;
  search.smoothing = smoothing;
  search.average = average;
  return search;
}

double RegisterPageTilePair(SectionPage& page, int fixed, int moving, const TileSearch& search)
{
  std::cout << "RigidRegistrationAndWriteTransforms2D " << fixed << " " << moving << std::endl;
  YieldBetweenSteps(true);
  // Comes after the yield, so the lists are checked in the state in which they are then used.
  CheckTiles(page, fixed, moving);
  SectionPage::Transform* movingTransform = page.transforms[static_cast<size_t>(moving)];
  const TilePairResult result =
      RegisterTilePair(page.tiles[static_cast<size_t>(fixed)], page.tiles[static_cast<size_t>(moving)],
                       PoseOf(page.transforms[static_cast<size_t>(fixed)]), PoseOf(movingTransform), VectorOf(page),
                       search);

  // Nothing is stored until the search has returned, so an exception from it leaves the moving
  // tile's transform as it was.
  movingTransform->SetCenter(result.centre);
  movingTransform->SetAngle(result.pose.angle);
  SectionPage::Transform::OutputVectorType translation;
  translation[0] = result.pose.x;
  translation[1] = result.pose.y;
  movingTransform->SetTranslation(translation);
  PrintTransform(movingTransform);
  // Without a grid, or with a tile beyond its last row, the transform is still updated and only
  // the table stays unchanged.
  if (page.sectionGrid != nullptr && moving < page.sectionGrid->GetNumberRows())
    WriteTransformCells(page.sectionGrid, moving, *movingTransform);
  std::cout << "bestvalue: " << result.bestValue << std::endl;
  return result.bestValue;
}

double PageTileSimilarity(SectionPage& page, int fixed, int moving, int startMode)
{
  CheckTiles(page, fixed, moving);
  const SectionPage::Transform* movingTransform = page.transforms[static_cast<size_t>(moving)];
  const double value =
      ScoreTilePose(page.tiles[static_cast<size_t>(fixed)], page.tiles[static_cast<size_t>(moving)],
                    PoseOf(page.transforms[static_cast<size_t>(fixed)]), PoseOf(movingTransform), VectorOf(page),
                    startMode);
  // This is the transform as stored; the pose scored above also depends on startMode and can
  // differ from it.
  PrintTransform(movingTransform);
  return value;
}

}  // namespace stackops
