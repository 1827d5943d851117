/*
 * Turns a table of section pictures into a colour stack with its mask, then corrects, converts and
 * tidies the result. PrepareStack2D comes first: it reads the table into transforms and luminance
 * entries and sizes both volumes. A blend then sums the tiles through those transforms under one
 * shared weight map, writes the sums to the stack and drops them; later edits reuse the weight map
 * that a blend left on the page. The luminance functions fit and apply a straight line on HSL
 * lightness, and the rest match levels, make grey volumes or clear mask voxels. The functions
 * share their state through SectionPage, so what one call leaves there steers the next.
 */
#include "SectionStackOps.h"

#include "ColourHSL.h"
#include "ColourNormalisation.h"
#include "ColourSpaces.h"
#include "ImageFolderTools.h"
#include "LinearRegression.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionExport.h"
#include "SectionLoading.h"
#include "SectionTable.h"
#include "VolumeRenderingPresets.h"
#include "WindowYield.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace stackops {

namespace {

// A negative percent leaves the gauge where it stands, and a page without a status bar is
// accepted.
void SetGauge(const SectionPage& page, int percent)
{
  if (page.statusBar != nullptr && percent >= 0)
    page.statusBar->SetGaugeValue(percent);
}

// A page without the combo box counts as not bright field. The test is on the exact text shown, so
// renaming the entry changes the fill and the background of the mosaic.
bool BrightField(const SectionPage& page)
{
  return page.imageTypeCombo != nullptr && page.imageTypeCombo->GetValue() == "Bright field";
}

// Gives null both for a row outside the list and for an empty slot, so callers need to test only
// the pointer.
ColourPicture2D* TileOf(SectionPage& page, int tile)
{
  if (tile < 0 || static_cast<size_t>(tile) >= page.tiles.size())
    return nullptr;
  return page.tiles[static_cast<size_t>(tile)];
}

float LightnessOf(const itk::RGBPixel<unsigned char>& p)
{
  float h = 0, s = 0, l = 0;
  RGB2HSL(p[0], p[1], p[2], h, s, l);
  return l;
}

// Lets the window repaint (the output pane among others) without letting the
// user start a command; nothing without a running application.
void RepaintNow(bool onlyIfNeeded)
{
  if (wxTheApp != nullptr)
    wxSafeYield(nullptr, onlyIfNeeded);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mosaic

namespace {

// The first tile with pixels: every tile is weighted on its grid.
const ColourPicture2D* FirstTile(const SectionPage& page)
{
  for (const auto& tile : page.tiles)
    if (tile && tile->GetLargestPossibleRegion().GetNumberOfPixels() > 0)
      return tile;
  return nullptr;
}

// Compares pointers, not pixels: the same picture loaded a second time is a different tile and is
// not held out.
bool OutOfMosaic(const SectionPage& page, const ColourPicture2D* tile)
{
  for (const auto& out : page.tilesOutOfMosaic)
    if (out.GetPointer() == tile)
      return true;
  return false;
}

// Adds every usable tile of the table that is in the mosaic to fresh sums on
// the mosaic's grid, or on `part` of it only; returns the number of rows left
// out for want of a usable tile. The table ends at its first row without a
// file.
int AccumulateMosaic(SectionPage& page, ColourStack* colour, bool announce, const itk::ImageRegion<2>* part = nullptr)
{
  // At least one tile must have pixels, because `first` is dereferenced further down without a
  // test.
  const ColourPicture2D* first = FirstTile(page);
  // A weight map left by an earlier blend is used again, so an edit weighs its tiles as that blend
  // did. BlendTiles replaces the map before it calls here.
  if (!page.weightMap)
    page.weightMap = TileWeightMap(first);
  page.blendSums = part != nullptr ? NewBlendAccumulators(colour, *part) : NewBlendAccumulators(colour);
  const auto firstSize = first->GetLargestPossibleRegion().GetSize();
  const int rows = page.sectionGrid != nullptr ? page.sectionGrid->GetNumberRows() : 0;
  int leftOut = 0;
  for (int i = 0; i < rows; ++i) {
    if (announce) {
      SetGauge(page, RowGaugePercent(i, page.sectionCount));
      YieldBetweenSteps(true);
    }
    // The table ends at its first row without a file.
    if (CellOf(page, i, 1).empty())
      break;
    // The table can have more rows than the tile or transform lists, so both lengths are tested
    // before either list is indexed. The size must match as well, since the weight map has the
    // first tile's size.
    const auto slot = static_cast<size_t>(i);
    if (slot >= page.tiles.size() || slot >= page.transforms.size() || !page.tiles[slot] ||
        !page.transforms[slot] || page.tiles[slot]->GetLargestPossibleRegion().GetSize() != firstSize) {
      ++leftOut;
      continue;
    }
    // A tile taken out on purpose is passed over without being counted, so the number returned
    // covers only rows whose tile could not be used.
    if (OutOfMosaic(page, page.tiles[slot]))
      continue;
    if (announce && page.traits.blendPrintsTransforms)
      page.transforms[slot]->Print(std::cout);
    AccumulateTile(page.blendSums, page.tiles[slot], page.weightMap, page.transforms[slot]);
  }
  return leftOut;
}

// The sums live only while a blend or an edit runs; the list of tiles out of
// the mosaic forgets tiles the table no longer holds.
void ReleaseSums(SectionPage& page)
{
  auto gone = [&](const ColourPicture2D::Pointer& out) {
    return std::none_of(page.tiles.begin(), page.tiles.end(),
                        [&](const ColourPicture2D::Pointer& tile) { return tile == out; });
  };
  // The list holds counting pointers, so erasing an entry also lets go of a picture that nothing
  // else uses.
  page.tilesOutOfMosaic.erase(std::remove_if(page.tilesOutOfMosaic.begin(), page.tilesOutOfMosaic.end(), gone),
                              page.tilesOutOfMosaic.end());
  page.blendSums = BlendAccumulators();
}

// For a page that is not bright field the background depends on what ran last: PrepareStack2D sets
// backgroundColour to white, AdjustLuminance sets it to black.
void WriteSums(SectionPage& page, ColourStack* colour)
{
  WriteMosaic(page.blendSums, colour, BrightField(page) ? page.brightFieldBackground : page.backgroundColour);
}

}  // namespace

// Blends the whole table afresh. If there is nothing to blend it returns early, before the weight
// map or the list of removed tiles is touched.
void BlendTiles(SectionPage& page, ColourStack* colour)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "BlendTiles" << std::endl;
  if (colour == nullptr || FirstTile(page) == nullptr) {
    std::cout << "No tile pictures are loaded; the mosaic is unchanged" << std::endl;
    return;
  }
  std::cout << "SignedMaurerDistanceMapImageFilter" << std::endl;
  // Every tile is weighted on the grid of the first one; a tile of another
  // size cannot share that weight map.
  page.weightMap = TileWeightMap(FirstTile(page));
  // A full blend takes back the tiles that EditTile removed. This has to come before the summing,
  // which skips whatever is in the list.
  page.tilesOutOfMosaic.clear();
  const int leftOut = AccumulateMosaic(page, colour, true);
  WriteSums(page, colour);
  ReleaseSums(page);
  SetGauge(page, 0);
  if (leftOut > 0)
    std::cout << leftOut << " rows without a usable tile were left out of the mosaic" << std::endl;
}

// Sums the mosaic again but, unlike BlendTiles, keeps the removed tiles out and keeps an existing
// weight map. With no tile to add, the fresh sums are still written, so the stack is rewritten in
// both cases.
void FixTiles(SectionPage& page, ColourStack* colour)
{
  if (colour == nullptr)
    return;
  if (FirstTile(page) != nullptr)
    AccumulateMosaic(page, colour, false);
  else
    page.blendSums = NewBlendAccumulators(colour);
  WriteSums(page, colour);
  ReleaseSums(page);
}

// Takes one tile out of the mosaic or puts it back by changing the list of removed tiles and then
// summing again where that tile lies. Nothing is subtracted from the stored pixels, so repeated
// edits do not pile up rounding errors. False means that the edit was refused and neither the list
// nor the stack changed.
bool EditTile(SectionPage& page, ColourStack* colour, int tile, TileEdit edit)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (edit == TileEdit::Remove || page.traits.addTilePrintsRemoveLine)
    std::cout << "Remove Tile" << std::endl;
  // A row without a file has nothing to edit and counts as success. Negative rows end here too,
  // because CellOf gives an empty string for them, so the casts to size_t below get no negative
  // value.
  if (CellOf(page, tile, 1).empty())
    return true;
  if (page.traits.tileEditPrintsThreadCount)
    std::cout << "numCPU " << ResampleWorkUnits() << std::endl;
  const ColourPicture2D* picture = TileOf(page, tile);
  // The weight map is the sign that tiles have been summed before; without it there is no mosaic
  // to edit.
  if (colour == nullptr || !page.weightMap) {
    std::cout << "No blended mosaic to edit; blend the tiles first" << std::endl;
    return false;
  }
  if (picture == nullptr || static_cast<size_t>(tile) >= page.transforms.size() ||
      !page.transforms[static_cast<size_t>(tile)]) {
    std::cout << "Tile " << tile << " has no picture or transform; the mosaic is unchanged" << std::endl;
    return false;
  }
  const ColourPicture2D::Pointer& held = page.tiles[static_cast<size_t>(tile)];
  // A tile is listed at most once: removing it twice or adding one that is already in leaves the
  // list alone, though the footprint is still summed again.
  auto out = std::find(page.tilesOutOfMosaic.begin(), page.tilesOutOfMosaic.end(), held);
  if (edit == TileEdit::Remove && out == page.tilesOutOfMosaic.end())
    page.tilesOutOfMosaic.push_back(held);
  else if (edit == TileEdit::Add && out != page.tilesOutOfMosaic.end())
    page.tilesOutOfMosaic.erase(out);
  // Only the pixels the tile can reach change: the tiles in the mosaic are
  // summed again over that footprint alone, in the table's order, so the
  // pixels come out as a blend of the whole mosaic would give them, and a
  // click costs the tile's neighbourhood rather than every tile.
  double origin[2], spacing[2];
  unsigned long size[2];
  // The footprint lies in the plane of the sections, so only the first two of the stack's three
  // axes are passed on.
  for (int a = 0; a < 2; ++a) {
    origin[a] = colour->GetOrigin()[a];
    spacing[a] = colour->GetSpacing()[a];
    size[a] = colour->GetLargestPossibleRegion().GetSize(a);
  }
  itk::ImageRegion<2> footprint;
  // When no footprint is found the pixels stay as they are, but the change to the list stands and
  // a later FixTiles follows it.
  if (GridFootprint(origin, spacing, size, picture, page.transforms[static_cast<size_t>(tile)], footprint)) {
    AccumulateMosaic(page, colour, false, &footprint);
    WriteSums(page, colour);
  }
  ReleaseSums(page);
  SetGauge(page, 0);
  return true;
}

// Returns 0 when the volumes were set up and 1 when they were left alone. Even on 1 the section
// count, the export range, the transforms and the luminance entries have already been replaced
// from the table.
int PrepareStack2D(SectionPage& page, ColourStack* colour, MaskStack* mask)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  const int rows = page.sectionGrid != nullptr ? page.sectionGrid->GetNumberRows() : 0;
  int count = 0;
  for (int i = 0; i < rows; ++i)
    if (!CellOf(page, i, 1).empty())
      ++count;
  page.sectionCount = count;
  std::cout << "1" << std::endl;
  page.transforms.clear();
  page.transformsCopy.clear();
  page.firstExportIndex = 0;
  // With no file in the table the range runs from 0 to -1, which holds no section.
  page.lastExportIndex = count - 1;
  std::cout << "2" << std::endl;
  // The fallback serves only a field that does not exist. A field whose text is not a number reads
  // as 0, which the test for positive voxel sizes further down refuses.
  auto number = [](const wxTextCtrl* field, double fallback) {
    return field != nullptr ? std::strtod(TextOfField(field).c_str(), nullptr) : fallback;
  };
  const float vx = static_cast<float>(number(page.outputPixelSizeXText, 0.0));
  const float vy = static_cast<float>(number(page.outputPixelSizeYText, 0.0));
  const float vz = static_cast<float>(number(page.outputSliceSpacingText, 1.0));
  RepaintNow(false);
  std::cout << "3" << std::endl << "4" << std::endl;
  page.backgroundColour = {{255, 255, 255}};
  std::cout << "5" << std::endl;
  // The lists only grow: entries past the last row outlive a shorter table. The loop below
  // overwrites the entry of each row and relies on this room.
  if (page.luminanceSlope.size() < static_cast<size_t>(rows)) {
    page.luminanceSlope.resize(static_cast<size_t>(rows), 1.0f);
    page.luminanceIntercept.resize(static_cast<size_t>(rows), 0.0f);
  }
  for (int i = 0; i < rows; ++i) {
    SetGauge(page, std::clamp(RowGaugePercent(i, rows), 0, 100));
    // UpdateLuminance writes its results to these same two cells, so a fitted correction survives
    // a rebuild of the stack, to the six decimals the cells hold.
    const SectionLuminance luminance = LuminanceOfCells(CellOf(page, i, 7), CellOf(page, i, 8));
    page.luminanceSlope[static_cast<size_t>(i)] = luminance.slope;
    page.luminanceIntercept[static_cast<size_t>(i)] = luminance.intercept;
    // The five placement numbers stand in columns 2 to 6; an empty cell reads as 0.
    double cells[5];
    for (int c = 0; c < 5; ++c)
      cells[c] = std::strtod(CellOf(page, i, 2 + c).c_str(), nullptr);
    // Two separate transforms are made for each row. Pushing one pointer into both lists would let
    // a change to `transforms` show up in `transformsCopy`.
    for (auto* list : {&page.transforms, &page.transformsCopy}) {
      auto transform = TileTransform::New();
      PlaceTransform(transform, cells[0], cells[1], cells[2], cells[3], cells[4]);
      list->push_back(transform);
    }
  }
  SetGauge(page, 0);
  std::cout << "6" << std::endl;

  // The extent reaches from the mosaic origin to the farthest placed tile.
  float maxX = 0.0f, maxY = 0.0f;
  bool placed = false;
  // The loop above left one transform for each row, so only the tile needs a check here. Both
  // maxima start at 0, so a tile lying wholly at negative coordinates does not enlarge the stack.
  for (int i = 0; i < rows; ++i) {
    const ColourPicture2D* tile = TileOf(page, i);
    if (tile == nullptr || tile->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
      continue;
    const auto size = TileSize(tile);
    const auto extent = TileExtent(page.transforms[static_cast<size_t>(i)], size[0], size[1]);
    maxX = std::max(maxX, extent[1]);
    maxY = std::max(maxY, extent[3]);
    placed = true;
  }
  // Written as !(v > 0) so that NaN, which strtod accepts as text, is refused along with zero and
  // negative sizes.
  if (!placed || !(vx > 0.0f) || !(vy > 0.0f) || !(vz > 0.0f) || count == 0) {
    std::cout << (placed ? "The voxel size must be positive and a row must name a tile; the stack is unchanged"
                         : "No tile pictures are loaded; the stack is unchanged")
              << std::endl;
    return 1;
  }
  ColourStack::SizeType size;
  // Rounding up keeps the last, partly covered pixel: a farthest edge at 1000.5 with pixels 2 wide
  // gives 500.25 and so 501 pixels.
  size[0] = static_cast<itk::SizeValueType>(std::ceil(maxX / vx));
  size[1] = static_cast<itk::SizeValueType>(std::ceil(maxY / vy));
  size[2] = static_cast<itk::SizeValueType>(count);
  ColourStack::SpacingType spacing;
  spacing[0] = vx;
  spacing[1] = vy;
  spacing[2] = vz;
  ColourStack::PointType origin;
  // ITK puts the origin at the centre of the first pixel, so half a pixel makes the grid's edge
  // fall on 0. With vx = 2 the first centre is at 1 and its pixel covers 0 to 2. Slice k lies at k
  // times vz, without such a shift.
  origin[0] = vx / 2.0f;
  origin[1] = vy / 2.0f;
  origin[2] = 0.0;
  std::cout << "7" << std::endl;
  // Both volumes get the same grid, so one index names the same voxel in each. Either may be null
  // and is then passed over.
  for (itk::ImageBase<3>* volume : {static_cast<itk::ImageBase<3>*>(colour), static_cast<itk::ImageBase<3>*>(mask)})
    if (volume != nullptr) {
      volume->SetRegions(size);
      volume->SetSpacing(spacing);
      volume->SetOrigin(origin);
    }
  if (colour != nullptr) {
    colour->Allocate();
    ColourStack::PixelType fill;
    fill.Fill(BrightField(page) ? 255 : 0);
    colour->FillBuffer(fill);
  }
  if (mask != nullptr) {
    mask->Allocate();
    mask->FillBuffer(1);
  }
  SetGauge(page, 0);
  std::cout << "8" << std::endl;
  // Three colour bytes for each voxel, without the mask. The ull makes the product at least 64
  // bits wide: 10000 x 10000 x 100 voxels need 30,000,000,000 bytes, more than 32 bits can hold.
  std::cout << "Required memory = " << 3ull * size[0] * size[1] * size[2] << " bytes" << std::endl;
  if (page.statusBar != nullptr)
    page.statusBar->ShowMemoryUsage();
  SetGauge(page, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Lightness corrections

void SetPattern(SectionPage& page)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "setPattern" << std::endl;
  const std::string path = TextOfField(page.patternFileText);
  std::string error;
  ColourPicture2D::Pointer picture = ReadColourPicture(path, false, error);
  if (!picture)
    std::cout << "error: " << error << std::endl;
  // Assigned even after a failed read, so an earlier pattern does not stay in force under a new
  // file name.
  page.pattern = LightnessPatternOf(picture);
}

void RemovePattern(SectionPage& page, ColourPicture2D* tile)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "removePattern" << std::endl;
  if (page.pattern.image)
    RemoveLightnessPattern(tile, page.pattern);
}

// Maps the lightness l of each pixel to slope * l + intercept and keeps its hue and saturation.
// The intercept comes before the slope; both are floats, so swapped arguments would compile
// without complaint.
void AdjustLuminance(SectionPage& page, ColourPicture2D* tile, float intercept, float slope)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "adjustLuminance " << intercept << " " << slope << std::endl;
  // Both backgrounds are set before the null test, so a call without a tile still changes them.
  page.backgroundColour = {{0, 0, 0}};
  page.brightFieldBackground = {{255, 255, 255}};
  if (tile == nullptr)
    return;
  for (itk::ImageRegionIterator<ColourPicture2D> it(tile, tile->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
    auto pixel = it.Get();
    float h = 0, s = 0, l = 0;
    RGB2HSL(pixel[0], pixel[1], pixel[2], h, s, l);
    const float corrected = slope * l + intercept;
    // The range is taken before the value is turned into bytes and can pass 1: l = 0.8 with slope
    // 1.2 and intercept 0.1 gives 1.06. It keeps widening over successive tiles until
    // UpdateLuminance resets it.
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

// Reports the lightness of the tiles as they are, without the stored corrections, and leaves the
// page's own minimum and maximum alone. Without any tile it prints the starting values 1000000 and
// 0.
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

// Fits the line that carries the lightness of `tile` to that of `reference` where the two overlap,
// and stores it as the tile's correction. It goes over the reference picture twice: once to count
// the overlap, once to sample it. Tile pixels are only read; AdjustLuminance is what changes them.
LuminanceFit UpdateLuminance(SectionPage& page, int reference, int tile, bool average)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "UpdateLuminance " << reference << " " << tile << std::endl;
  RepaintNow(false);
  // A negative number becomes a huge index through the cast, so at() throws for it as it does for
  // a row past the end. The checks below throw the same exception type.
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
  // The centre of the reference picture serves for both tiles, so the mapping presumes that they
  // have the same size.
  const double cx = size[0] / 2.0, cy = size[1] / 2.0;
  const double dx = tt->GetTranslation()[0] - tr->GetTranslation()[0];
  const double dy = tt->GetTranslation()[1] - tr->GetTranslation()[1];
  const double cr = std::cos(-tr->GetAngle()), sr = std::sin(-tr->GetAngle());
  const double ct = std::cos(tt->GetAngle()), st = std::sin(tt->GetAngle());
  // With both angles 0 the centre cancels out and only the shift is left: for dx = 10 and dy = 0
  // the point (100, 50) maps to (110, 50).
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
  for (itk::ImageRegionConstIteratorWithIndex<ColourPicture2D> it(referencePicture, referenceRegion); !it.IsAtEnd();
       ++it) {
    ColourPicture2D::PointType p;
    referencePicture->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    ColourPicture2D::IndexType at;
    // ITK returns false for a point outside the picture, so this counts just the reference pixels
    // that land on the tile.
    if (tilePicture->TransformPhysicalPointToIndex(toTile(p), at))
      ++fit.overlap;
  }
  // An overlap of 45000 pixels gives 4.5, rounded to a step of 5 and about 9000 pairs. An overlap
  // of 14000 gives a step of 1, and there the limit on pairs ends the loop.
  constexpr int kMaxPairs = 10000;
  // A small overlap still samples every pixel; the step never reaches 0.
  fit.step = std::max(1, static_cast<int>(std::lround(static_cast<double>(fit.overlap) / kMaxPairs)));
  std::cout << "skip " << fit.step << std::endl;

  LinearRegression line;
  // The bounds start crossed, so with no pair at all `highest > lowest` is false and no line is
  // accepted.
  float lowest = std::numeric_limits<float>::max(), highest = -lowest;
  long k = 0;
  // `k` advances for pixels outside the overlap too, so the samples lie `step` pixels apart in
  // scan order across the reference.
  for (itk::ImageRegionConstIteratorWithIndex<ColourPicture2D> it(referencePicture, referenceRegion);
       !it.IsAtEnd() && fit.pairs < kMaxPairs; ++it, ++k) {
    if (k % fit.step != 0)
      continue;
    ColourPicture2D::PointType p;
    referencePicture->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    ColourPicture2D::IndexType at;
    if (!tilePicture->TransformPhysicalPointToIndex(toTile(p), at))
      continue;
    // The reference is read through its own stored correction, so corrections carry on from tile
    // to tile, and a reference should be settled before its neighbours are fitted to it. The tile
    // is read raw, because the new line replaces its old correction instead of being applied on
    // top.
    const float corrected =
        std::clamp(page.luminanceSlope[r] * LightnessOf(it.Get()) + page.luminanceIntercept[r], 0.0f, 1.0f);
    const float lt = LightnessOf(tilePicture->GetPixel(at));
    if (!(std::fabs(corrected - lt) < 5.0f))
      continue;
    // The tile's lightness is x and the reference's is y. The order matters: swapped, the line
    // would map the reference to the tile.
    line.addXY(lt, corrected);
    lowest = std::min(lowest, lt);
    highest = std::max(highest, lt);
    ++fit.pairs;
  }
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
    // Averaging goes halfway from the stored values to the new ones: a stored slope of 1.0 and a
    // fitted slope of 1.2 give 1.1.
    if (average) {
      page.luminanceIntercept[t] = (fit.intercept + page.luminanceIntercept[t]) * 0.5f;
      page.luminanceSlope[t] = (fit.slope + page.luminanceSlope[t]) * 0.5f;
    } else {
      page.luminanceIntercept[t] = fit.intercept;
      page.luminanceSlope[t] = fit.slope;
    }
    fit.stored = true;
  }
  // The cells are written even when the fit was rejected, so the table shows the correction in
  // force. The longest float in %f takes 48 bytes with sign and terminator, which fits the buffer.
  if (page.sectionGrid != nullptr && tile < page.sectionGrid->GetNumberRows()) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", page.luminanceSlope[t]);
    page.sectionGrid->SetCellValue(tile, 7, text);
    std::snprintf(text, sizeof text, "%f", page.luminanceIntercept[t]);
    page.sectionGrid->SetCellValue(tile, 8, text);
  }
  // The old range belonged to the previous correction. These starting values let the next
  // AdjustLuminance calls gather it anew, and the two lines printed below show them, not
  // measurements.
  page.minLightness = 1000000.0f;
  page.maxLightness = 0.0f;
  std::cout << "min_lightness " << page.minLightness << std::endl;
  std::cout << "max_lightness " << page.maxLightness << std::endl;
  return fit;
}

// ---------------------------------------------------------------------------
// Colour matching

int ChannelOf(int channel)
{
  // Numbers other than 0 and 1, negative ones included, give 2, so the result is a valid index
  // into a pixel.
  return channel == 0 ? 0 : channel == 1 ? 1 : 2;
}

// Remaps one channel of one slice through a table made from the two histograms. A refused slice
// returns before the map is built, so the page's valueMap then stays as it was; after success it
// holds the map just applied.
bool EqualizeHistograms(SectionPage& page, ColourStack* colour, const double* source, const double* reference,
                        int slice, int channel)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr || slice < 0 ||
      static_cast<itk::SizeValueType>(slice) >= colour->GetLargestPossibleRegion().GetSize(2))
    return false;
  page.valueMap = MatchLevels(source, reference);
  const int c = ChannelOf(channel);
  auto region = colour->GetLargestPossibleRegion();
  // Narrowed to a thickness of one slice, so the iterator leaves the other slices alone.
  region.SetIndex(2, slice);
  region.SetSize(2, 1);
  for (itk::ImageRegionIterator<ColourStack> it(colour, region); !it.IsAtEnd(); ++it) {
    auto pixel = it.Get();
    // The old byte is itself the index, so the map needs an entry for each value from 0 to 255.
    pixel[c] = page.valueMap[pixel[c]];
    it.Set(pixel);
  }
  colour->Modified();
  return true;
}

namespace {

volumepresets::Request PresetRequest(const SectionPage& page, const wxString& name, float sigma, float lower,
                                     float upper)
{
  volumepresets::Request request;
  request.name = std::string(name.utf8_str());
  request.sigma = sigma;
  request.lowerLightness = lower;
  request.upperLightness = upper;
  request.prefix = page.traits.printPrefix;
  return request;
}

// Shared by the float and byte overloads below; `member` opens the log line, so the log shows
// which of them had no colour stack.
template <typename TGrey>
void ConvertColourForRendering(SectionPage& page, const ColourStack* colour, TGrey* grey, const MaskStack* mask,
                               const wxString& name, float sigma, float lower, float upper, const char* member)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr) {
    std::cout << member << ": no colour stack; the grey volume is unchanged" << std::endl;
    return;
  }
  volumepresets::Convert(colour, grey, mask, PresetRequest(page, name, sigma, lower, upper), std::cout);
}

}  // namespace

void ConvertColourForVolumeRendering(SectionPage& page, const ColourStack* colour, itk::Image<float, 3>* grey,
                                     const MaskStack* mask, const wxString& name, float sigma, float lowerLightness,
                                     float upperLightness)
{
  ConvertColourForRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness,
                            "ConvertForVolumeRendering");
}

void ConvertColourForVolumeRendering(SectionPage& page, const ColourStack* colour, MaskStack* grey,
                                     const MaskStack* mask, const wxString& name, float sigma, float lowerLightness,
                                     float upperLightness)
{
  ConvertColourForRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness,
                            "ConvertForVolumeRenderingChar");
}

void ConvertGreyForVolumeRendering(SectionPage& page, itk::Image<float, 3>* grey, const MaskStack* mask,
                                   const wxString& name, float sigma)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (wxTheApp != nullptr)
    for (int k = 0; k < 3; ++k)
      wxSafeYield(nullptr, false);
  volumepresets::Convert(nullptr, grey, mask, PresetRequest(page, name, sigma, 0.0f, 1.0f), std::cout);
}

// Unlike the float version, this one does not let the windows repaint before it starts.
void ConvertGreyForVolumeRendering(SectionPage& page, MaskStack* grey, const MaskStack* mask, const wxString& name,
                                   float sigma)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  volumepresets::Convert(nullptr, grey, mask, PresetRequest(page, name, sigma, 0.0f, 1.0f), std::cout);
}

// Works in place: afterwards the three channels hold hue, saturation and lightness, so running it
// twice would read those bytes as red, green and blue. ConvertFromHslBytes leads back, though not
// to the exact bytes.
void ConvertToHslBytes(SectionPage& page, ColourStack* colour)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "Convert" << std::endl;
  if (colour != nullptr) {
    for (itk::ImageRegionIterator<ColourStack> it(colour, colour->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
      auto pixel = it.Get();
      float h = 0, s = 0, l = 0;
      RGB2HSL(pixel[0], pixel[1], pixel[2], h, s, l);
      // The cast cuts off the fraction: a lightness of 0.5 gives 127.5 and is stored as 127, which
      // reads back as about 0.498.
      pixel.Set(static_cast<unsigned char>(255.0f * h), static_cast<unsigned char>(255.0f * s),
                static_cast<unsigned char>(255.0f * l));
      it.Set(pixel);
    }
    colour->Modified();
  }
  std::cout << "Convert done" << std::endl;
}

void ConvertFromHslBytes(SectionPage& page, ColourStack* colour)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "Convert" << std::endl;
  if (colour != nullptr) {
    for (itk::ImageRegionIterator<ColourStack> it(colour, colour->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
      auto pixel = it.Get();
      float r = 0, g = 0, b = 0;
      HSL2RGB(static_cast<float>(pixel[0] / 255.0), static_cast<float>(pixel[1] / 255.0),
              static_cast<float>(pixel[2] / 255.0), r, g, b);
      // Clamped first, because converting a float outside the byte's range is undefined in C++.
      // The fraction is dropped, so 254.9 becomes 254.
      auto toByte = [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f)); };
      pixel.Set(toByte(r), toByte(g), toByte(b));
      it.Set(pixel);
    }
    colour->Modified();
  }
  std::cout << "Convert done" << std::endl;
}

std::array<double, 3> VectorOf(const SectionPage& page)
{
  auto number = [](const wxTextCtrl* field) { return std::strtod(TextOfField(field).c_str(), nullptr); };
  return {{number(page.vectorRedText), number(page.vectorGreenText), number(page.vectorBlueText)}};
}

// An absent grid or a row outside it reads as an empty cell, which lets callers treat such a row
// like one without a file. The column is not checked and has to exist.
std::string CellOf(const SectionPage& page, int row, int col)
{
  if (page.sectionGrid == nullptr || row < 0 || row >= page.sectionGrid->GetNumberRows())
    return std::string();
  return Utf8Of(page.sectionGrid->GetCellValue(row, col));
}

// Fills only the three planes that meet at (x, y, z), at a far lower cost than the whole volume;
// other grey voxels keep their old values.
bool ConvertToGreyOnPlanes(SectionPage& page, const ColourStack* colour, itk::Image<float, 3>* grey, int x, int y,
                           int z)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (colour == nullptr || grey == nullptr)
    return false;
  const auto w = VectorOf(page);
  // Dividing by the squared length tells how many times the vector fits into the colour along its
  // direction: for the vector (2, 0, 0) a red of 100 gives 200 / 4 = 50.
  const double n2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  // The angles are in radians: the vector (1, 1, 0) gives a phi of pi/4 and a theta of pi/2. They
  // are stored before the position is checked, so a call that returns false may have changed them.
  page.vectorPhi = std::atan(w[1] / w[0]);
  page.vectorTheta = std::acos(w[2] / static_cast<float>(std::sqrt(n2)));
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  if (grey->GetLargestPossibleRegion().GetSize() != size || x < 0 || y < 0 || z < 0 ||
      static_cast<itk::SizeValueType>(x) >= size[0] || static_cast<itk::SizeValueType>(y) >= size[1] ||
      static_cast<itk::SizeValueType>(z) >= size[2])
    return false;
  // The two iterators advance in step over one region taken from the colour stack, which is why
  // the sizes had to match above. Voxels where planes cross are written again with the same value.
  auto plane = [&](int axis, int at) {
    auto region = colour->GetLargestPossibleRegion();
    region.SetIndex(axis, at);
    region.SetSize(axis, 1);
    itk::ImageRegionConstIterator<ColourStack> from(colour, region);
    itk::ImageRegionIterator<itk::Image<float, 3>> to(grey, region);
    for (; !from.IsAtEnd(); ++from, ++to) {
      const auto p = from.Get();
      to.Set(static_cast<float>((p[0] * w[0] + p[1] * w[1] + p[2] * w[2]) / n2));
    }
  };
  plane(2, z);
  plane(1, y);
  plane(0, x);
  grey->Modified();
  return true;
}

bool WriteGreySections(SectionPage& page, const std::string& folder, const ColourStack* colour,
                       const MaskStack* mask)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  return WriteGreySectionFiles(folder, colour, mask, page.transforms, VectorOf(page), std::cout);
}

// Clears voxels of `label` that have at most `maxCount` voxels of that label in their 3 x 3 x 3
// block, and returns how many it set.
long NeighbourCountOpening(SectionPage& page, const ColourStack* colour, MaskStack* mask, int label, int maxCount)
{
  const auto redirect = RedirectOutputTo(page.logTarget);
  std::cout << "Opening" << std::endl;
  if (mask == nullptr || (label == 2 && colour == nullptr))
    return 0;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  // Label 2 reads the colour of every voxel it clears.
  if (label == 2 && !colour->GetBufferedRegion().IsInside(mask->GetLargestPossibleRegion())) {
    std::cout << "The colour stack does not cover the mask; nothing was opened" << std::endl;
    return 0;
  }
  // A range of its own from the seeds, each label's starting from its own
  // first seed; the page's ranges stay as they are.
  ColourSeeds local = page.colourSeeds;
  if (label == 2)
    local.UpdateColorRangeFull();
  const long sx = static_cast<long>(size[0]), sy = static_cast<long>(size[1]), sz = static_cast<long>(size[2]);
  long changed = 0;
  // The outermost layer is left out because its blocks would reach past the mask. A mask with
  // fewer than 3 voxels along an axis is therefore not changed.
  for (long z = 1; z < sz - 1; ++z)
    for (long y = 1; y < sy - 1; ++y)
      for (long x = 1; x < sx - 1; ++x) {
        if (mask->GetPixel({{x, y, z}}) != label)
          continue;
        // The count includes the voxel itself, so it runs from 1 to 27 and a maxCount of 0 clears
        // nothing. The mask changes during the scan, so voxels cleared earlier no longer count.
        // For three lone voxels in a row along x and maxCount 2, the first counts 2 and goes, the
        // middle one then counts 2 instead of 3 and goes, and the last counts 1 and goes.
        int count = 0;
        for (long k = -1; k <= 1; ++k)
          for (long j = -1; j <= 1; ++j)
            for (long i = -1; i <= 1; ++i)
              count += mask->GetPixel({{x + i, y + j, z + k}}) == label ? 1 : 0;
        if (count > maxCount)
          continue;
        unsigned char value = 0;
        // A cleared voxel of label 2 whose colour lies in range 1 becomes 4; in the other cases
        // the voxel becomes 0.
        if (label == 2) {
          const auto p = colour->GetPixel({{x, y, z}});
          float h = 0, s = 0, l = 0;
          RGB2HSL(p[0], p[1], p[2], h, s, l);
          if (local.InRange(1, h, s, l))
            value = 4;
        }
        mask->SetPixel({{x, y, z}}, value);
        ++changed;
      }
  mask->Modified();
  return changed;
}

// ---------------------------------------------------------------------------
// The table

void RecalculateGridSize(wxGrid* grid, int columns)
{
  if (grid == nullptr)
    return;
  // Every column is fitted; only the first `columns` are then stretched.
  grid->AutoSizeColumns(true);
  if (columns <= 0)
    return;
  const int n = std::min(columns, grid->GetNumberCols());
  float total = 0.0f;
  for (int c = 0; c < n; ++c)
    total += static_cast<float>(grid->GetColSize(c));
  const float width = static_cast<float>(grid->GetClientSize().GetWidth());
  // Columns already wider than the window keep their fitted widths, and a total of 0 must not
  // reach the division.
  if (total <= 0.0f || total > width)
    return;
  const float factor = width / total;
  for (int c = 0; c < n; ++c) {
    // The cast rounds down, so the stretched columns do not outgrow the window. Fitted widths of
    // 100 and 300 in a window of 800 give a factor of 2 and widths of 198 and 600.
    const int widened = static_cast<int>(static_cast<float>(grid->GetColSize(c)) * factor);
    grid->SetColSize(c, c < n - 1 ? widened - 2 : widened);
  }
}

void DeleteSlice(SectionPage& page, int row)
{
  MyGrid* grid = page.sectionGrid;
  if (grid == nullptr || row < 0 || row >= grid->GetNumberRows())
    return;
  // The last row has no row below it to read from, so its cells get empty strings. The second
  // bound allows for a grid with fewer than nine columns.
  for (int c = 0; c < 9 && c < grid->GetNumberCols(); ++c)
    grid->SetCellValue(row, c, row + 1 < grid->GetNumberRows() ? grid->GetCellValue(row + 1, c) : wxString());
}

}  // namespace stackops
