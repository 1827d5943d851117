#pragma once
// Small readers of a SectionPage that several of the shared section-stack
// routines use: the status bar's gauge, the page's image type, a table row's
// tile and a pixel's lightness.

#include "ColourHSL.h"
#include "MyClasses.h"
#include "SectionPage.h"

#include <itkRGBPixel.h>

namespace stackops {

inline void SetGauge(const SectionPage& page, int percent)
{
  if (page.statusBar != nullptr && percent >= 0)
    page.statusBar->SetGaugeValue(percent);
}

inline bool BrightField(const SectionPage& page)
{
  return page.imageTypeCombo != nullptr && page.imageTypeCombo->GetValue() == "Bright field";
}

inline ColourPicture2D* TileOf(SectionPage& page, int tile)
{
  if (tile < 0 || static_cast<size_t>(tile) >= page.tiles.size())
    return nullptr;
  return page.tiles[static_cast<size_t>(tile)];
}

inline float LightnessOf(const itk::RGBPixel<unsigned char>& p)
{
  float h = 0, s = 0, l = 0;
  RGB2HSL(p[0], p[1], p[2], h, s, l);
  return l;
}

}  // namespace stackops
