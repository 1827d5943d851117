#pragma once
// The rigid tile search and the one-pose tile score on either page's tile
// pictures, transforms and "Vector:" fields.

#include "TileRegistration.h"

struct SectionPage;

namespace stackops {

// The search of the pages' argument lists.
TileSearch TileSearchOf(int stepsX, int stepsY, int stepsRotation, float translationStep, float rotationStep,
                        int startMode, float smoothing, bool average);

// Searches tile `moving`'s pose against tile `fixed` and writes the result
// into its transform and table row; prints the new transform and the best
// value, which it returns (100000 when no candidate qualified). Throws
// std::out_of_range for a tile without transform or picture slot and
// std::invalid_argument for an empty picture or a zero vector.
double RegisterPageTilePair(SectionPage& page, int fixed, int moving, const TileSearch& search);

// The score of the start pose of `startMode` alone (ScoreTilePose); prints tile
// `moving`'s stored transform and changes nothing. Same exceptions.
double PageTileSimilarity(SectionPage& page, int fixed, int moving, int startMode);

}  // namespace stackops
