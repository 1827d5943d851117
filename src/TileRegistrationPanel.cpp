// The histology page's placement of one mosaic tile against a neighbour: the
// search of TileRegistration on the page's tile pictures and transforms, its
// result written into the moving tile's transform and table row.
#include "HistologyPanel.h"

#include "MyGrid.h"
#include "PageControls.h"
#include "TextNumbers.h"
#include "TileRegistration.h"

#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace {

TilePose PoseOf(const HistologyPanel::TransformType* transform)
{
  const auto t = transform->GetTranslation();
  return {transform->GetAngle(), t[0], t[1]};
}

}  // namespace

double HistologyPanel::RigidRegistrationAndWriteTransforms2D(int fixedTile, int movingTile, int stepsX, int stepsY,
                                                             int stepsRotation, float translationStep,
                                                             float rotationStep, int startMode, float smoothing,
                                                             bool average)
{
  std::cout << "RigidRegistrationAndWriteTransforms2D " << fixedTile << " " << movingTile << std::endl;
  wxSafeYield(nullptr, true);
  const int tiles = static_cast<int>(std::min(sectionTransforms.size(), tilePictures.size()));
  for (int tile : {fixedTile, movingTile})
    if (tile < 0 || tile >= tiles || !sectionTransforms[static_cast<size_t>(tile)])
      throw std::out_of_range("no tile " + std::to_string(tile));
  TransformType* moving = sectionTransforms[static_cast<size_t>(movingTile)];
  const TilePose fixedPose = PoseOf(sectionTransforms[static_cast<size_t>(fixedTile)]);
  const TilePose movingPose = PoseOf(moving);

  TileSearch search;
  search.stepsX = stepsX;
  search.stepsY = stepsY;
  search.stepsRotation = stepsRotation;
  search.translationStep = translationStep;
  search.rotationStep = rotationStep;
  search.startMode = startMode;
  search.smoothing = smoothing;
  search.average = average;
  const std::array<double, 3> weights{{ReadDecimal(TextOfField(vectorRedText)), ReadDecimal(TextOfField(vectorGreenText)),
                                       ReadDecimal(TextOfField(vectorBlueText))}};
  const TilePairResult result = RegisterTilePair(tilePictures[static_cast<size_t>(fixedTile)], tilePictures[static_cast<size_t>(movingTile)], fixedPose,
                                                 movingPose, weights, search);

  moving->SetCenter(result.centre);
  moving->SetAngle(result.pose.angle);
  TransformType::OutputVectorType translation;
  translation[0] = result.pose.x;
  translation[1] = result.pose.y;
  moving->SetTranslation(translation);
  std::cout << "translation[0] " << translation[0] << std::endl;
  std::cout << "translation[1] " << translation[1] << std::endl;
  std::cout << "center[0] " << result.centre[0] << std::endl;
  std::cout << "center[1] " << result.centre[1] << std::endl;
  std::cout << "rotation " << result.pose.angle << std::endl;
  SetTransformation(movingTile);
  std::cout << "bestvalue: " << result.bestValue << std::endl;
  return result.bestValue;
}
