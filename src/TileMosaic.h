#pragma once
// The pixel work of the tile mosaic: reading tiles, the lightness corrections
// (vignetting pattern and per-tile luminance line), and the feathered blend of
// placed tiles into one colour mosaic. Free of any window.

#include "ImageFolderTools.h"

#include <itkEuler2DTransform.h>
#include <itkImage.h>
#include <itkRGBPixel.h>

#include <ostream>
#include <string>
#include <vector>

using TileTransform = itk::Euler2DTransform<double>;
using TileWeights2D = itk::Image<float, 2>;
using MosaicVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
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
// "error: " and the description go to `log` and the result is null.
ColourPicture2D::Pointer ReadTilePicture(const std::string& path, bool traced, std::ostream& log);

// The bytes of a colour given as hue, saturation and lightness (fractions);
// lightness is limited to 0..1 and each channel to 0..255, then truncated.
void HSLToBytes(float h, float s, float l, unsigned char rgb[3]);

// Every pixel's lightness becomes scale * l + offset, hue and saturation kept.
// Scale 1 and offset 0 leave the tile untouched, so an uncorrected tile keeps
// its exact bytes.
void AdjustTileLuminance(ColourPicture2D* tile, float offset, float scale);

struct LightnessPattern {
  TileWeights2D::Pointer image;  // lightness of every pattern pixel, null when none
  float mean = 0.0f;
};
// The lightness image of a pattern picture and its mean.
LightnessPattern LightnessPatternOf(const ColourPicture2D* picture);

// Every pixel's lightness loses the pattern's deviation from its mean there.
// False, and the tile unchanged, when there is no pattern or its size is not
// the tile's.
bool RemoveLightnessPattern(ColourPicture2D* tile, const LightnessPattern& pattern);

// ---- blending ----

// Threads for the blend's resamplers: the hardware's, at least 1, at most 128.
unsigned ResamplerThreads();

// The feathering weight of a tile of this geometry: the physical distance of
// each pixel to the tile's outermost one-pixel ring, 0 on the ring itself.
TileWeights2D::Pointer TileWeightMap(const ColourPicture2D* tile);

// Weighted colour sums and weight sum on the mosaic plane (x-y grid of slice 0).
struct MosaicSums {
  TileWeights2D::Pointer red, green, blue, weight;
};
MosaicSums NewMosaicSums(const MosaicVolume* mosaic);

// Resamples the tile and its weights through the transform (mosaic point to
// tile point, linear interpolation) onto the mosaic grid and adds them to the sums.
void AddTileToMosaic(MosaicSums& sums, const ColourPicture2D* tile, const TileTransform* transform,
                     const TileWeights2D* weights, unsigned threads);

// Writes slice 0 of the mosaic: each channel the weighted mean, rounded to the
// nearest byte, where any weight arrived; the background elsewhere.
void FinishMosaic(const MosaicSums& sums, MosaicVolume* mosaic, const itk::RGBPixel<unsigned char>& background);
