/*
 * Prepares colour tiles for a mosaic: it finds the rows that can serve as reference, sizes the
 * mosaic grid, reads pictures and corrects their lightness. Both corrections go through
 * ChangeLightness, which splits a pixel into hue, saturation and lightness, lets a callback
 * replace the lightness and writes bytes back through HSLToBytes. The pattern correction needs two
 * calls in order: LightnessPatternOf builds the lightness image and its mean, then
 * RemoveLightnessPattern applies them to a tile in place.
 */
#include "TileMosaic.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"

#include <itkImageRegionIterator.h>

#include <algorithm>
#include <cmath>

TileTableScan ScanTileTable(const std::vector<std::string>& fileNames, const std::vector<std::string>& centerX)
{
  TileTableScan scan;
  for (size_t i = 0; i < fileNames.size(); ++i) {
    if (!fileNames[i].empty())
      ++scan.tileCount;
    // A missing cell counts as empty, so centerX may be shorter. Each hit overwrites referenceRow:
    // cells "", "5", "", "7" give candidates 1 and 3 and reference 3.
    if (i < centerX.size() && !centerX[i].empty()) {
      scan.referenceRow = static_cast<int>(i);
      scan.candidateRows.push_back(static_cast<int>(i));
    }
  }
  return scan;
}

MosaicSize MosaicSizeOf(long width, long height, double inX, double inY, float outX, float outY, long tilesX,
                        long tilesY)
{
  MosaicSize size;
  // The negated comparisons refuse NaN pixel sizes too.
  if (!(inX > 0.0) || !(inY > 0.0) || !(outX > 0.0f) || !(outY > 0.0f) || width <= 0 || height <= 0)
    return size;
  // 1001 pixels of size 0.5 on a grid of 2.0 give 250.25, cut to 250. The mosaic is a multiple of
  // the cut size, so three such tiles span 750 pixels; a tile cut to 0 makes the size invalid.
  size.tileWidth = static_cast<long>(static_cast<double>(width) * inX / static_cast<double>(outX));
  size.tileHeight = static_cast<long>(static_cast<double>(height) * inY / static_cast<double>(outY));
  size.width = tilesX * size.tileWidth;
  size.height = tilesY * size.tileHeight;
  return size;
}

ColourPicture2D::Pointer ReadTilePicture(const std::string& path, bool traced, std::ostream& log,
                                         ChildFailure* failure)
{
  struct Attempt {
    PictureReader kind;
    const char* trace;
  };
  const Attempt attempts[] = {{PictureReader::ByName, "reading normally"},
                              {PictureReader::Tiff, "reading as tiff"},
                              {PictureReader::Jpeg, "reading as jpeg"}};
  std::string error;
  ChildFailure ended;
  for (const Attempt& attempt : attempts) {
    if (traced)
      log << attempt.trace << std::endl;
    if (ColourPicture2D::Pointer picture = ReadColourPictureWith(path, attempt.kind, error, &ended))
      return picture;
    if (ReadIsOver(ended))
      break;
  }
  // Reached when the readers are used up or the loop broke off. The error is logged even without
  // `traced`, and `failure` stays untouched on success.
  log << "error: " << error << std::endl;
  if (failure != nullptr)
    *failure = ended;
  return nullptr;
}

void HSLToBytes(float h, float s, float l, unsigned char rgb[3])
{
  l = std::clamp(l, 0.0f, 1.0f);
  float channel[3];
  HSL2RGB(h, s, l, channel[0], channel[1], channel[2]);
  // The clamp has to come before the cast, because converting a float outside the byte range is
  // undefined. 254.9 becomes 254.
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<unsigned char>(std::clamp(channel[c], 0.0f, 255.0f));
}

namespace {

// Applies `change` to the lightness of every pixel of the tile's `region`.
template <class Change>
void ChangeLightness(ColourPicture2D* tile, const ColourPicture2D::RegionType& region, Change change)
{
  itk::ImageRegionIterator<ColourPicture2D> it(tile, region);
  for (; !it.IsAtEnd(); ++it) {
    itk::RGBPixel<unsigned char> pixel = it.Get();
    float h = 0, s = 0, l = 0;
    RGB2HSL(pixel[0], pixel[1], pixel[2], h, s, l);
    unsigned char rgb[3];
    HSLToBytes(h, s, change(l, it.GetIndex()), rgb);
    pixel.Set(rgb[0], rgb[1], rgb[2]);
    it.Set(pixel);
  }
}

}  // namespace

void AdjustTileLuminance(ColourPicture2D* tile, float offset, float scale)
{
  if (tile == nullptr || (scale == 1.0f && offset == 0.0f))
    return;
  ChangeLightness(tile, tile->GetLargestPossibleRegion(),
                  [&](float l, const ColourPicture2D::IndexType&) { return scale * l + offset; });
}

LightnessPattern LightnessPatternOf(const ColourPicture2D* picture)
{
  LightnessPattern pattern;
  if (picture == nullptr)
    return pattern;
  pattern.image = LightnessImage::New();
  pattern.image->SetRegions(picture->GetLargestPossibleRegion());
  pattern.image->SetOrigin(picture->GetOrigin());
  pattern.image->SetSpacing(picture->GetSpacing());
  pattern.image->Allocate(true);
  const size_t count = picture->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto* source = picture->GetBufferPointer();
  float* lightness = pattern.image->GetBufferPointer();
  // A float sum of a million lightness values drifts by a percent; the mean
  // would then brighten every corrected tile.
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) {
    float h = 0, s = 0;
    RGB2HSL(source[i][0], source[i][1], source[i][2], h, s, lightness[i]);
    sum += lightness[i];
  }
  // An empty picture gets mean 0 instead of a division by zero.
  pattern.mean = count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
  return pattern;
}

bool RemoveLightnessPattern(ColourPicture2D* tile, const LightnessPattern& pattern)
{
  if (tile == nullptr || !pattern.image)
    return false;
  // Pattern and tile share pixel (0, 0); only the pixels both have are
  // corrected, the rest of a larger tile keeps its lightness.
  const auto tileSize = tile->GetLargestPossibleRegion().GetSize();
  const auto patternSize = pattern.image->GetLargestPossibleRegion().GetSize();
  // Keeps the tile's start index and shrinks the size: a 1000 x 800 tile with a 900 x 900 pattern
  // is corrected over 900 x 800.
  ColourPicture2D::RegionType common = tile->GetLargestPossibleRegion();
  for (unsigned d = 0; d < 2; ++d)
    common.SetSize(d, std::min(tileSize[d], patternSize[d]));
  if (common.GetNumberOfPixels() == 0)
    return true;
  const LightnessImage* image = pattern.image;
  const auto patternStart = image->GetLargestPossibleRegion().GetIndex();
  const auto tileStart = common.GetIndex();
  ChangeLightness(tile, common, [&](float l, const ColourPicture2D::IndexType& index) {
    LightnessImage::IndexType at;
    // The two regions may start at different indices, so the offset from the tile's start is
    // carried over: index 15 in a tile starting at 10 reads pattern pixel 5 when the pattern
    // starts at 0.
    for (unsigned d = 0; d < 2; ++d)
      at[d] = patternStart[d] + (index[d] - tileStart[d]);
    // Where the pattern is darker than its mean the tile is brightened: pattern 0.4 with mean 0.5
    // raises l by 0.1.
    return l - (image->GetPixel(at) - pattern.mean);
  });
  return true;
}
