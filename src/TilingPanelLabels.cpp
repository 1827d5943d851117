// The tiling page's copies of the colour-seed and label clean-up routines:
// its own seed list and colour ranges, over the same seed model and label
// filters as the segmentation and the histology page.
#include "TilingPanel.h"

#include "ColourSpaces.h"
#include "LabelFilters.h"
#include "SectionStackOps.h"
#include "SeededRegion.h"
#include "MyClasses.h"

// Seeds are grown into a mask by colour, and labelled regions are then filtered by size, filled or
// opened. The seed calls act on one member, colourSeeds, so a colour range updated there serves
// the later growing calls on the same object. The voxel walks take their stack from it as well,
// which ties them to the seed calls. The hole and size filters instead work from their arguments
// alone, and the opening goes through a SectionPage.
void TilingPanel::AddToColorRange(float h, float s, float l, float& hueMin, float& saturationMin, float& lightnessMin,
                                  float& hueMax, float& saturationMax, float& lightnessMax)
{
  ColourSeeds::AddToColorRange(h, s, l, hueMin, saturationMin, lightnessMin, hueMax, saturationMax, lightnessMax);
}

bool TilingPanel::InColorRange(float h, float s, float l, float hueMin, float saturationMin, float lightnessMin,
                               float hueMax, float saturationMax, float lightnessMax)
{
  // Both arrays follow the order h, s, l, because the limits are matched to the values by
  // position. A hue range of 0.2 to 0.4 puts 0.2 in lower[0] and 0.4 in upper[0].
  const float lower[3] = {hueMin, saturationMin, lightnessMin};
  const float upper[3] = {hueMax, saturationMax, lightnessMax};
  return InHslRange(h, s, l, lower, upper);
}

void TilingPanel::UpdateColorRange(int n) { colourSeeds.UpdateColorRange(n); }

void TilingPanel::UpdateColorRangeFull() { colourSeeds.UpdateColorRangeFull(); }

void TilingPanel::ReplaceLastSeed(int, int, int, int, int, int, int) {}

void TilingPanel::UpdateMask(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z)
{
  colourSeeds.UpdateMask(colour, mask, x, y, z);
}

void TilingPanel::UpdateMaskThroughout(RGBVolumeType* colour, MosaicMask* mask)
{
  colourSeeds.UpdateMaskThroughout(colour, mask);
}

void TilingPanel::UpdatePixel(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z, int label)
{
  colourSeeds.UpdatePixel(colour, mask, x, y, z, label);
}

void TilingPanel::GrowSeed(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z, int label)
{
  colourSeeds.GrowSeed(colour, mask, x, y, z, label);
}

void TilingPanel::ExpandSeed(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z, int label)
{
  colourSeeds.ExpandSeed(colour, mask, x, y, z, label);
}

void TilingPanel::Redo(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z)
{
  colourSeeds.Redo(colour, mask, x, y, z);
}

void TilingPanel::VisitPixel(MosaicMask* mask, int x, int y, int z, unsigned char from, unsigned char to, int& count)
{
  // The walk uses the seed model's stack instead of one of its own, so it should not be mixed with
  // a seed operation that is still under way.
  morphometry::VisitVoxel(mask, x, y, z, from, to, count, colourSeeds.WorkStack());
}

void TilingPanel::GetSizeFromSeed(MosaicMask* mask, int x, int y, int z, float maxSize, float minSize)
{
  // The larger limit comes first in the size routines here. Both are floats, so swapped limits
  // would compile without complaint.
  morphometry::SizeFromSeed(mask, x, y, z, maxSize, minSize, 255, colourSeeds.WorkStack(), nullptr);
}

void TilingPanel::ApplySizeConstraint(MosaicMask* mask, unsigned char label, float maxSize, float minSize)
{
  ::ApplySizeConstraint(mask, label, maxSize, minSize);
  // The page can be without a status bar, and the filtering has to work then too. The message
  // follows the filter, so it does not appear if the filter throws.
  if (statusBar != nullptr)
    statusBar->SetStatusText("Process completed.\n", 1);
}

void TilingPanel::FillHoles(MosaicMask* mask, unsigned char foreground) { ::FillHoles(mask, foreground); }

void TilingPanel::FillHoles2D(itk::Image<unsigned char, 2>* mask, unsigned char foreground)
{
  ::FillHoles2D(mask, foreground);
}

void TilingPanel::MorphologicalOpening(RGBVolumeType* colour, MosaicMask* mask, int maxCount, int label)
{
  // The last two arguments change places in the call below: maxCount 4 and label 2 arrive here in
  // that order and go on as 2, 4. Both are ints, so a mistake would compile.
  SectionPage page = Page();
  stackops::NeighbourCountOpening(page, colour, mask, label, maxCount);
}
