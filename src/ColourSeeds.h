#pragma once
// The colour-seed model of the seeded colour segmentation: a list of seeds
// picked in the colour volume, one hue/saturation/lightness range per label
// (labels 0 to 10) built from the seeds' colours, and the operations that
// write labels 1 to 9 into the mask from those ranges, by testing the voxels
// of three planes or of the whole volume, or by growing face-connected
// regions. Replaying the list (Redo) rebuilds ranges and mask from scratch.

#include <itkImage.h>
#include <itkIndex.h>
#include <itkRGBPixel.h>

#include <array>
#include <vector>

class ColourSeeds {
public:
  using ColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
  using Mask = itk::Image<unsigned char, 3>;

  // What replaying a seed does.
  enum Mode { seedThreshold = 0, seedGrow = 1, seedExpand = 2, seedSample = 3 };
  static constexpr int kRanges = 11;

  // Six parallel lists, one entry per seed in placing order.
  std::vector<itk::Index<3>> seedPositions;
  std::vector<int> seedModes;
  std::vector<int> seedLabels;  // 0 to 10
  std::vector<int> seedRed, seedGreen, seedBlue;
  int replayCounter = 0;
  bool replayWholeVolume = true;

  // Colour ranges per label; lower bounds 255 and upper bounds 0 is the empty
  // range. A hue range whose lower bound is above its upper bound wraps through 1.
  std::array<float, kRanges> rangeHueLower{}, rangeHueUpper{}, rangeSaturationLower{}, rangeSaturationUpper{},
      rangeLightnessLower{}, rangeLightnessUpper{};

  // Appends one seed to all six lists.
  void AddSeed(const itk::Index<3>& position, int mode, int label, int red, int green, int blue);
  // Drops the last seed, then every sample seed (mode 3) that is last in turn; nothing from an empty list.
  void RemoveLastSeed();
  void ClearSeeds();
  std::size_t SeedCount() const { return seedModes.size(); }

  // Widens one label's range so that it holds the colour.
  static void AddToColorRange(float h, float s, float l, float& hueLower, float& saturationLower,
                              float& lightnessLower, float& hueUpper, float& saturationUpper, float& lightnessUpper);
  void UpdateColorRange(int n);
  void UpdateColorRangeFull();
  bool InRange(int label, float h, float s, float l) const;

  // Relabel by colour the planes z, y and x through (x, y, z), or every voxel;
  // the highest matching label of 1 to 9 is written, other voxels keep their value.
  void UpdateMask(const ColourVolume* colour, Mask* mask, int x, int y, int z);
  void UpdateMaskThroughout(const ColourVolume* colour, Mask* mask);
  void UpdatePixel(const ColourVolume* colour, Mask* mask, int x, int y, int z, int label);
  void GrowSeed(const ColourVolume* colour, Mask* mask, int x, int y, int z, int label);
  void ExpandSeed(const ColourVolume* colour, Mask* mask, int x, int y, int z, int label);
  // Clears the mask and replays the list at the given slices; y = -1 asks for the whole volume.
  void Redo(const ColourVolume* colour, Mask* mask, int x, int y, int z);
  // The growing's work stack, which the label filters' region walk shares;
  // it keeps its capacity from call to call.
  std::vector<itk::Index<3>>& WorkStack() { return growStack; }

private:
  void EmptyRanges();
  void ColourOf(const ColourVolume* colour, long x, long y, long z, float& h, float& s, float& l) const;
  void Flood(const ColourVolume* colour, Mask* mask, int label);
  std::vector<itk::Index<3>> growStack;
};
