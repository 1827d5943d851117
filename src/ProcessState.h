#pragma once
// What only the processing commands keep between runs: the atlases and the
// vote images of the label fusion.

#include "ImageProcessing.h"
#include "Vexalo.h"

#include <array>

struct MyFrame::ProcessState {
  using ShortImage = itk::Image<short, 3>;
  // Atlas k: its label image and its intensity image on the grid of the grey volume.
  std::array<MaskType::Pointer, 30> atlasLabels;
  std::array<ShortImage::Pointer, 30> atlasImages;
  // The fusion uses atlases 0 to lastAtlasIndex; nothing loads atlases yet.
  int lastAtlasIndex = 0;
  improc::FusionVotes votes;
};
