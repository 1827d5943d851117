// Lightness corrections of tiles: the pattern picture, a tile's line of
// lightness and its fit against an overlapping tile.

#include "SectionStackOps.h"

#include "ColourHSL.h"
#include "ImageFolderTools.h"
#include "LinearRegression.h"
#include "MyGrid.h"
#include "Messages.h"
#include "PageControls.h"
#include "SectionStackPage.h"
#include "TileBlending.h"
#include "TileMosaic.h"
#include "WindowYield.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace stackops {

// Corrects the lightness of 2-D tiles so that overlapping tiles agree, and removes a pattern
// picture from them. UpdateLuminance fits a line for one tile against a reference and keeps it in
// the page under the tile's row; AdjustLuminance applies whatever line its caller passes. Removing
// a pattern does nothing until one has been set. The page's lightness range is reset by each
// completed fit and widened by each adjustment after it.
void SetPattern(SectionPage& page)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "setPattern" << std::endl;
  const std::string path = TextOfField(page.patternFileText);
  std::string error;
  ColourPicture2D::Pointer picture = ReadColourPicture(path, false, error);
  if (!picture)
    std::cout << "error: " << error << std::endl;
  page.pattern = LightnessPatternOf(picture);
}

void RemovePattern(SectionPage& page, ColourPicture2D* tile)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "removePattern" << std::endl;
  if (page.pattern.image)
    RemoveLightnessPattern(tile, page.pattern);
}

// Replaces each lightness l by slope * l + intercept and keeps hue and saturation: slope 1.2 and
// intercept -0.05 turn 0.5 into 0.55.
void AdjustLuminance(SectionPage& page, ColourPicture2D* tile, float intercept, float slope)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "adjustLuminance " << intercept << " " << slope << std::endl;
  // Both backgrounds are reset before the null test, so even a call without a tile changes them.
  page.backgroundColour = {{0, 0, 0}};
  page.brightFieldBackground = {{255, 255, 255}};
  if (tile == nullptr)
    return;
  for (itk::ImageRegionIterator<ColourPicture2D> it(tile, tile->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
    auto pixel = it.Get();
    float h = 0, s = 0, l = 0;
    RGB2HSL(pixel[0], pixel[1], pixel[2], h, s, l);
    const float corrected = slope * l + intercept;
    // The range takes the value before it becomes bytes, so it can go beyond 0 to 1. It is updated
    // ahead of the identity shortcut, so an unchanged tile counts too, and it gathers over
    // successive calls.
    page.maxLightness = std::max(page.maxLightness, corrected);
    page.minLightness = std::min(page.minLightness, corrected);
    // Slope 1 and intercept 0 keep the exact bytes; the round trip through
    // HSL would otherwise lower some channels by one.
    if (slope == 1.0f && intercept == 0.0f)
      continue;
    unsigned char rgb[3];
    HSLToBytes(h, s, corrected, rgb);
    pixel.Set(rgb[0], rgb[1], rgb[2]);
    it.Set(pixel);
  }
  tile->Modified();
}

// Only prints the range of the tiles' present pixels; the page's own minimum and maximum stay as
// they are. With no pixels at all it prints the starting values, 1000000 and 0.
void GetLuminanceRange(SectionPage& page)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  float minimum = 1000000.0f, maximum = 0.0f;
  const int rows = page.sectionGrid != nullptr ? page.sectionGrid->GetNumberRows() : 0;
  for (int i = 0; i < rows; ++i) {
    const ColourPicture2D* tile = TileOf(page, i);
    if (tile == nullptr)
      continue;
    for (itk::ImageRegionConstIterator<ColourPicture2D> it(tile, tile->GetLargestPossibleRegion()); !it.IsAtEnd();
         ++it) {
      const float l = LightnessOf(it.Get());
      minimum = std::min(minimum, l);
      maximum = std::max(maximum, l);
    }
  }
  std::cout << "min_lightness " << minimum << std::endl;
  std::cout << "max_lightness " << maximum << std::endl;
}

// Fits the line that takes the tile's lightness to the reference's corrected lightness. Because
// the reference's own correction is included, fits can be chained from tile to tile, provided each
// reference has been fitted before it is used. Throws when either row lacks a transform, picture
// or luminance entry.
LuminanceFit UpdateLuminance(SectionPage& page, int reference, int tile, bool average)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "UpdateLuminance " << reference << " " << tile << std::endl;
  YieldBetweenSteps();
  // A negative row becomes a huge index in the cast, so at() throws for it as well.
  const TileTransform* tr = page.transforms.at(static_cast<size_t>(reference));
  const TileTransform* tt = page.transforms.at(static_cast<size_t>(tile));
  const ColourPicture2D* referencePicture = TileOf(page, reference);
  const ColourPicture2D* tilePicture = TileOf(page, tile);
  if (tr == nullptr || tt == nullptr || referencePicture == nullptr || tilePicture == nullptr)
    throw std::out_of_range("UpdateLuminance: tile without transform or picture");
  const size_t r = static_cast<size_t>(reference), t = static_cast<size_t>(tile);
  if (std::max(r, t) >= page.luminanceSlope.size() || std::max(r, t) >= page.luminanceIntercept.size())
    throw std::out_of_range("UpdateLuminance: tile without luminance entry");

  // Reference tile space to tile space: undo the reference's rotation about
  // the tile centre, shift by the difference of the translations, turn by the
  // tile's angle.
  const auto size = TileSize(referencePicture);
  // The reference's centre serves both rotations, so the mapping presumes tiles of one size.
  const double cx = size[0] / 2.0, cy = size[1] / 2.0;
  // With both angles 0, a reference translation of 0 and a tile translation of -900, the reference
  // point x = 950 lands at x = 50 in the tile.
  const double dx = tt->GetTranslation()[0] - tr->GetTranslation()[0];
  const double dy = tt->GetTranslation()[1] - tr->GetTranslation()[1];
  const double cr = std::cos(-tr->GetAngle()), sr = std::sin(-tr->GetAngle());
  const double ct = std::cos(tt->GetAngle()), st = std::sin(tt->GetAngle());
  auto toTile = [&](const ColourPicture2D::PointType& p) {
    const double ux = cr * (p[0] - cx) - sr * (p[1] - cy) + dx;
    const double uy = sr * (p[0] - cx) + cr * (p[1] - cy) + dy;
    ColourPicture2D::PointType q;
    q[0] = ct * ux - st * uy + cx;
    q[1] = st * ux + ct * uy + cy;
    return q;
  };

  const auto referenceRegion = referencePicture->GetLargestPossibleRegion();
  LuminanceFit fit;
  // The first pass only counts the overlap, because the sampling step depends on its size.
  for (itk::ImageRegionConstIteratorWithIndex<ColourPicture2D> it(referencePicture, referenceRegion); !it.IsAtEnd();
       ++it) {
    ColourPicture2D::PointType p;
    referencePicture->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    ColourPicture2D::IndexType at;
    if (tilePicture->TransformPhysicalPointToIndex(toTile(p), at))
      ++fit.overlap;
  }
  // An overlap of 25000 pixels gives a step of 3 and roughly 8300 pairs. One of 14000 rounds down
  // to a step of 1, and the second pass then stops at 10000 pairs.
  constexpr int kMaxPairs = 10000;
  // A small overlap still samples every pixel; the step never reaches 0.
  fit.step = std::max(1, static_cast<int>(std::lround(static_cast<double>(fit.overlap) / kMaxPairs)));
  std::cout << "skip " << fit.step << std::endl;

  LinearRegression line;
  float lowest = std::numeric_limits<float>::max(), highest = -lowest;
  long k = 0;
  for (itk::ImageRegionConstIteratorWithIndex<ColourPicture2D> it(referencePicture, referenceRegion);
       !it.IsAtEnd() && fit.pairs < kMaxPairs; ++it, ++k) {
    // k counts all reference pixels, not just overlapping ones, so the samples are spread over the
    // whole overlap and the number of pairs is only near overlap / step.
    if (k % fit.step != 0)
      continue;
    ColourPicture2D::PointType p;
    referencePicture->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    ColourPicture2D::IndexType at;
    if (!tilePicture->TransformPhysicalPointToIndex(toTile(p), at))
      continue;
    const float corrected =
        std::clamp(page.luminanceSlope[r] * LightnessOf(it.Get()) + page.luminanceIntercept[r], 0.0f, 1.0f);
    const float lt = LightnessOf(tilePicture->GetPixel(at));
    // The negated test also drops a NaN, which would otherwise spoil the regression sums.
    if (!(std::fabs(corrected - lt) < 5.0f))
      continue;
    // The tile's lightness is x and the reference's is y. Swapping them would fit the inverse
    // correction.
    line.addXY(lt, corrected);
    lowest = std::min(lowest, lt);
    highest = std::max(highest, lt);
    ++fit.pairs;
  }
  // The returned fit carries the raw line even when it is rejected below, so callers must look at
  // stored before using it.
  fit.intercept = line.getA();
  fit.slope = line.getB();
  std::cout << "intercept " << fit.intercept << std::endl;
  std::cout << "slope " << fit.slope << std::endl;

  // A uniform tile or a tiny overlap fits no line: a slope of 0 would turn
  // the whole tile into one grey.
  if (fit.pairs < 3 || !(highest > lowest)) {
    std::cout << "The overlap of tiles " << reference << " and " << tile
              << " fits no line; the correction of tile " << tile << " is kept" << std::endl;
  } else {
    // Averaging moves halfway from the stored line to the new one: a stored slope of 1.0 and a
    // fitted 1.2 give 1.1.
    if (average) {
      page.luminanceIntercept[t] = (fit.intercept + page.luminanceIntercept[t]) * 0.5f;
      page.luminanceSlope[t] = (fit.slope + page.luminanceSlope[t]) * 0.5f;
    } else {
      page.luminanceIntercept[t] = fit.intercept;
      page.luminanceSlope[t] = fit.slope;
    }
    fit.stored = true;
  }
  // The cells show the page's stored values, so after a rejected fit they repeat the kept
  // correction, and after averaging they show the mean.
  if (page.sectionGrid != nullptr && tile < page.sectionGrid->GetNumberRows()) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", page.luminanceSlope[t]);
    page.sectionGrid->SetCellValue(tile, 7, text);
    std::snprintf(text, sizeof text, "%f", page.luminanceIntercept[t]);
    page.sectionGrid->SetCellValue(tile, 8, text);
  }
  // The inverted start values let the first adjusted pixel set the minimum, so the next
  // adjustments gather a new range.
  page.minLightness = 1000000.0f;
  page.maxLightness = 0.0f;
  std::cout << "min_lightness " << page.minLightness << std::endl;
  std::cout << "max_lightness " << page.maxLightness << std::endl;
  return fit;
}

}  // namespace stackops
