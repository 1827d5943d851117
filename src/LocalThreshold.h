#pragma once
// Adaptive thresholding of a grey volume: Otsu thresholds of cubic blocks
// centred on randomly drawn mask voxels are fitted into a smooth threshold
// field (a multilevel B-spline approximation or Shepard's method), and every
// voxel above the field is marked 1 in the mask, every other one 0.

#include <itkImage.h>

#include <functional>
#include <string>

struct LocalThresholdSettings {
  float blockRadius = 5.0f;      // half edge of a block, physical units
  long samples = 200;            // random block centres drawn
  long histogramBins = 128;      // bins of each block's Otsu histogram
  bool restrictToMask = false;   // histograms and result limited to the input mask
  bool bspline = false;          // B-spline fit; Shepard's method otherwise
  float maximumDistance = 0.25f; // Shepard's method: fraction of the box diagonal, clamped to 0..1
  long controlPoints = 4;        // B-spline fit: per axis
  long splineOrder = 3;
  long levels = 3;
  int randomSeed = 0;            // 0: drawn afresh from the clock, as each run of the command; else repeatable draws
};

// The mask holds 1 where a voxel may centre a block; it is rewritten with 0
// and 1. Returns false, with the mask unchanged and `error` saying why, for
// parameters the filters cannot use or when no block could be placed.
// `progress` (may be empty) gets 0 to 100 while blocks are drawn.
bool LocalThresholdFilter(const itk::Image<float, 3>* grey, itk::Image<unsigned char, 3>* mask,
                          const LocalThresholdSettings& settings, std::string& error,
                          const std::function<void(int)>& progress = {});
