// The tiling page's copies of the stack routines: bounds of the placed tiles,
// colour normalisation and the work-folder writer, over the routines the
// histology page uses, on this page's own tiles, transforms and histograms.
#include "TilingPanel.h"

#include "ColourNormalisation.h"
#include "MyClasses.h"
#include "Messages.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "SectionBounds.h"
#include "SectionExport.h"
#include "SectionNumbers.h"
#include "SectionPageColour.h"
#include "SectionStackOps.h"
#include "WindowYield.h"

#include <wx/utils.h>

#include <algorithm>
#include <iostream>

// Placed tiles are measured, colours matched between slices, and results written to a folder or
// converted for rendering. Bounds are four floats in the order x minimum, x maximum, y minimum, y
// maximum, and the caller's array is left alone when there is nothing to measure. Some methods
// pass the page's tiles, transforms or histograms on directly, while the others wrap the page in a
// SectionPage first. Both ways reach shared routines, so a change there affects more than this
// page.
void TilingPanel::getBounds(float* bounds)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "getBounds " << std::endl;
  TileBounds outer;
  if (!PlacedTilesBounds(tiles, tileTransforms, sectionGrid->GetNumberRows(), outer)) {
    std::cout << "No tile pictures are loaded or no tile is placed; the bounds are unchanged" << std::endl;
    return;
  }
  // The caller's values widened by each tile's first and opposite corners
  // are shown first; only the full rectangle below is the result.
  const auto size = TileSize(tiles.front());
  // A copy, so that the trial widening for the log does not touch the caller's array.
  float shown[4] = {bounds[0], bounds[1], bounds[2], bounds[3]};
  // The table may have gained rows since the transforms were made, so the shorter of the two
  // counts sets the limit.
  const int rows = std::min(sectionGrid->GetNumberRows(), static_cast<int>(tileTransforms.size()));
  for (int n = 0; n < rows; ++n) {
    auto inverse = TileTransform::New();
    // The null test must come first, as the second half calls through the pointer. A transform
    // that cannot be inverted is skipped too.
    if (!tileTransforms[static_cast<size_t>(n)] || !tileTransforms[static_cast<size_t>(n)]->GetInverse(inverse))
      continue;
    TileTransform::InputPointType corner;
    // The inverse carries tile points into the mosaic. With a tile of 100 by 50 and a transform
    // that shifts by (-10, -20), the corners land on (10, 20) and (110, 70); bounds that began as
    // four zeros then show 0, 110, 0, 70.
    corner.Fill(0.0);
    const auto low = inverse->TransformPoint(corner);
    corner[0] = size[0];
    corner[1] = size[1];
    const auto high = inverse->TransformPoint(corner);
    shown[0] = std::min(shown[0], static_cast<float>(low[0]));
    shown[2] = std::min(shown[2], static_cast<float>(low[1]));
    shown[1] = std::max(shown[1], static_cast<float>(high[0]));
    shown[3] = std::max(shown[3], static_cast<float>(high[1]));
  }
  for (float value : shown)
    std::cout << value << std::endl;
  for (int k = 0; k < 4; ++k) {
    // This is the first write to the caller's array, reached after the measuring has succeeded.
    bounds[k] = outer[static_cast<size_t>(k)];
    std::cout << bounds[k] << std::endl;
  }
}

void TilingPanel::getBounds(float* bounds, int row)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "getBounds " << std::endl;
  TileBounds extent;
  // Measures a single row, and a failure leaves the four values as the caller set them. A caller
  // that needs to notice this should preset them to something recognisable.
  if (!PlacedTileBounds(tiles, tileTransforms, row, extent)) {
    std::cout << "Row " << row << " has no tile picture; the bounds are unchanged" << std::endl;
    return;
  }
  for (int k = 0; k < 4; ++k)
    bounds[k] = extent[static_cast<size_t>(k)];
}

void TilingPanel::GetCumulativeHistogram(MosaicVolume* colour, double* histogram, int slice, int channel)
{
  // The int channel is turned into the shared routine's channel type. The caller owns the
  // histogram array and must size it.
  SliceCumulativeHistogram(colour, slice, stackops::ChannelOf(channel), histogram);
}

void TilingPanel::NormalizeColorsSlice(MosaicVolume* colour, int slice)
{
  // Works from the same referenceHistograms member that NormalizeColors hands over, so the result
  // depends on what the page holds at the time.
  NormaliseSlice(colour, slice, referenceHistograms);
}

bool TilingPanel::NormalizeColors(MosaicVolume* colour, MosaicMask* /*mask*/, int referenceSlice)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // The callback runs while the stack is being matched and checks the status bar on each report,
  // so the work also runs without one. The gauge is not reset here afterwards.
  return NormaliseStack(colour, referenceSlice, referenceHistograms, [this](int percent) {
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(percent);
  }, std::cout);
}

bool TilingPanel::WriteSlicesRGB(wxString folder, MosaicVolume* colour, MosaicMask* mask)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "WriteSlicesRGB" << std::endl;
  YieldBetweenSteps(true);
  // The tile transforms go along with the pictures, unlike in WriteSlices, which passes the page
  // instead.
  return WriteSectionFiles(Utf8Of(folder), colour, mask, tileTransforms, std::cout);
}

bool TilingPanel::WriteSections(RGBVolumeType* colour, wxString folder, std::string& error,
                                const std::function<bool(const wxString& question)>& replaceExisting)
{
  SectionPage page = Page();
  // Problems come back through error and the return value. The question about existing files goes
  // to replaceExisting, so the caller decides how to ask it.
  return WritePageSections(page, colour, folder, error, replaceExisting, this);
}

bool TilingPanel::WriteSlices(wxString folder, MosaicVolume* colour, MosaicMask* mask)
{
  SectionPage page = Page();
  return stackops::WriteGreySections(page, Utf8Of(folder), colour, mask);
}

void TilingPanel::EqualizeHistograms(MosaicVolume* colour, double* source, double* reference, int slice, int channel)
{
  SectionPage page = Page();
  // Source comes before reference. Both are plain double pointers, so swapping them would compile.
  stackops::EqualizeHistograms(page, colour, source, reference, slice, channel);
}

void TilingPanel::UpdateLuminance(int reference, int tile, bool average)
{
  SectionPage page = Page();
  stackops::UpdateLuminance(page, reference, tile, average);
}

void TilingPanel::GetLuminanceRange()
{
  SectionPage page = Page();
  // Nothing is passed in or returned, so any outcome has to travel through the page object.
  stackops::GetLuminanceRange(page);
}

void TilingPanel::ComputeMinMax(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* /*mask*/,
                                unsigned char& minimum, unsigned char& maximum)
{
  // The mask is ignored, so it cannot be used to limit the range to part of the image.
  ByteRangeOf(image, minimum, maximum);
}

void TilingPanel::GetMask(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask) { EnclosedMask(image, mask); }

void TilingPanel::RemoveTile(MosaicVolume* colour, MosaicMask* /*mask*/, int tile)
{
  SectionPage page = Page();
  // Removing and adding share one routine and differ in the last argument alone, so a change to
  // one is likely to touch the other.
  stackops::EditTile(page, colour, tile, stackops::TileEdit::Remove);
}

void TilingPanel::AddTile(MosaicVolume* colour, MosaicMask* /*mask*/, int tile)
{
  SectionPage page = Page();
  stackops::EditTile(page, colour, tile, stackops::TileEdit::Add);
}

// Overwrites the RGB bytes with HSL bytes in the same volume, and nothing in its type records the
// change. Follow it with ConvertBack before treating the data as RGB; a second Convert would read
// HSL values as colours. Rounding to bytes means the round trip need not restore the exact values.
void TilingPanel::Convert(MosaicVolume* colour)
{
  SectionPage page = Page();
  stackops::ConvertToHslBytes(page, colour);
}

void TilingPanel::ConvertBack(MosaicVolume* colour)
{
  SectionPage page = Page();
  stackops::ConvertFromHslBytes(page, colour);
}

void TilingPanel::ConvertForVolumeRendering(MosaicVolume* colour, itk::Image<float, 3>* grey, MosaicMask* mask,
                                            wxString name, float sigma, float lowerLightness, float upperLightness)
{
  SectionPage page = Page();
  stackops::ConvertColourForVolumeRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness);
}

// The two unnamed floats stand where the colour version has its lightness limits, and they have no
// effect here.
void TilingPanel::ConvertForVolumeRenderingGrayscale(itk::Image<float, 3>* grey, MosaicMask* mask, wxString name,
                                                     float sigma, float, float)
{
  SectionPage page = Page();
  stackops::ConvertGreyForVolumeRendering(page, grey, mask, name, sigma);
}

void TilingPanel::ConvertForVolumeRenderingChar(MosaicVolume* colour, itk::Image<unsigned char, 3>* grey,
                                                MosaicMask* mask, wxString name, float sigma, float lowerLightness,
                                                float upperLightness)
{
  SectionPage page = Page();
  // The byte version makes the same call as the float one; the type of grey selects the variant.
  stackops::ConvertColourForVolumeRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness);
}

void TilingPanel::ConvertForVolumeRenderingGrayscaleChar(itk::Image<unsigned char, 3>* grey, MosaicMask* mask,
                                                         wxString name, float sigma, float, float)
{
  SectionPage page = Page();
  stackops::ConvertGreyForVolumeRendering(page, grey, mask, name, sigma);
}
