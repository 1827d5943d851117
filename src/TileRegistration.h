#pragma once
// Rigid placement of one mosaic tile against a neighbour: both tiles turned
// grey, a regular grid of poses of the moving tile searched around a start
// pose, each scored by the mean squared grey difference over the part of the
// fixed tile that the moving tile covers. Free of any window.

#include "ImageFolderTools.h"

#include <itkImage.h>
#include <itkPoint.h>

#include <array>

// A tile pose as the parameters of a 2D Euler transform: angle (radians) and translation.
struct TilePose {
  double angle = 0.0;
  double x = 0.0;
  double y = 0.0;
};

struct TileSearch {
  int stepsX = 0;  // half-widths of the grid, in steps
  int stepsY = 0;
  int stepsRotation = 0;
  float translationStep = 0.0f;  // physical units
  float rotationStep = 0.0f;     // radians
  // 1: the moving tile starts to the right of the fixed one, 2: below it,
  // otherwise from its current placement.
  int startMode = 0;
  float smoothing = 0.0f;  // Gaussian sigma in physical units; 0 or less: none
  bool average = false;    // the result is the mean of the old and the best pose
};

struct TilePairResult {
  double bestValue = 100000.0;  // 100000 when no candidate was accepted
  TilePose pose;                // the moving tile's new angle and translation
  itk::Point<double, 2> centre; // its new centre of rotation
};

// A candidate counts only when more fixed pixels than this fall inside the moving tile.
constexpr unsigned kMinimumTileOverlap = 10000;

// Grey value of a colour for the weights w: (w . rgb) / |w|^2.
itk::Image<float, 2>::Pointer GreyTilePicture(const ColourPicture2D* picture, const std::array<double, 3>& weights);

// The start pose of the search for the fixed grey picture's size and spacing.
TilePose TileStartPose(const itk::Image<float, 2>* fixedGrey, const TileSearch& search, const TilePose& fixedPose,
                       const TilePose& movingPose);

// Searches the moving tile's pose against the fixed tile. Both pictures must be
// filled, of one size and spacing, with their pixel grid starting at (0, 0);
// the poses are the two tiles' current transform parameters. Throws
// std::invalid_argument for a missing picture or a zero weight vector.
TilePairResult RegisterTilePair(const ColourPicture2D* fixed, const ColourPicture2D* moving,
                                const TilePose& fixedPose, const TilePose& movingPose,
                                const std::array<double, 3>& weights, const TileSearch& search);

// The score of the search's start pose (startMode as in TileSearch) alone: the
// mean squared grey difference over the fixed tile's pixels that the moving
// tile covers, or the largest double when it covers none. The grey pictures
// are the stored colours projected, never smoothed, so the score is that of
// the tiles as they are; refusals as RegisterTilePair.
double ScoreTilePose(const ColourPicture2D* fixed, const ColourPicture2D* moving, const TilePose& fixedPose,
                     const TilePose& movingPose, const std::array<double, 3>& weights, int startMode);
