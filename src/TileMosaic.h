#pragma once
// The pixel work of the tiling page's mosaic load: reading tiles and the
// lightness corrections (vignetting pattern and per-tile luminance line).
// The feathered blend itself is TileBlending's. Free of any window.

#include "ImageFolderTools.h"
#include "TileBlending.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <ostream>
#include <string>
#include <vector>

using LightnessImage = itk::Image<float, 2>;
using MosaicMask = itk::Image<unsigned char, 3>;

// ---- the table ----

struct TileTableScan {
  int tileCount = 0;                // rows whose file name is not empty
  int referenceRow = 0;             // the last row with a "CenterX", else 0
  std::vector<int> candidateRows;   // every row with a "CenterX", in order
};
// From the "Filename" and "CenterX" cells of every row (same length).
TileTableScan ScanTileTable(const std::vector<std::string>& fileNames, const std::vector<std::string>& centerX);

struct MosaicSize {
  long tileWidth = 0;
  long tileHeight = 0;
  long width = 0;
  long height = 0;
  bool valid() const { return width > 0 && height > 0; }
};
// A tile of width x height input pixels covers trunc(width * in / out) mosaic
// pixels per axis; the mosaic holds tilesX x tilesY of them. Pixel sizes that
// are not positive give an invalid (empty) size.
MosaicSize MosaicSizeOf(long width, long height, double inX, double inY, float outX, float outY, long tilesX,
                        long tilesY);

// ---- reading and correcting tiles ----

// Reads a tile with the reader the name picks, then the TIFF and then the JPEG
// reader. With `traced` every attempt is announced on `log` ("reading
// normally", "reading as tiff", "reading as jpeg"); after the last failure
// "error: " and the description go to `log` and the result is null. A read
// that is over (the reader died on the tile, or the read was cancelled) is
// not tried again; `failure`, when given, says how a failed read ended.
ColourPicture2D::Pointer ReadTilePicture(const std::string& path, bool traced, std::ostream& log,
                                         ChildFailure* failure = nullptr);

// The bytes of a colour given as hue, saturation and lightness (fractions);
// lightness is limited to 0..1 and each channel to 0..255, then truncated.
void HSLToBytes(float h, float s, float l, unsigned char rgb[3]);

// Every pixel's lightness becomes scale * l + offset, hue and saturation kept.
// Scale 1 and offset 0 leave the tile untouched, so an uncorrected tile keeps
// its exact bytes.
void AdjustTileLuminance(ColourPicture2D* tile, float offset, float scale);

struct LightnessPattern {
  LightnessImage::Pointer image;  // lightness of every pattern pixel, null when none
  float mean = 0.0f;
};
// The lightness image of a pattern picture and its mean (summed in double).
LightnessPattern LightnessPatternOf(const ColourPicture2D* picture);

// Every pixel's lightness loses the pattern's deviation from its mean there,
// over the pixels that tile and pattern both have (counted from each one's
// first pixel); the rest of the tile is left as it is. False, and the tile
// unchanged, when there is no tile or no pattern.
bool RemoveLightnessPattern(ColourPicture2D* tile, const LightnessPattern& pattern);
