#pragma once
// Feathered blending of overlapping 2D tiles into one mosaic, and the extent
// of tiles placed by their section transforms. Free of any window, so the
// histology page and the tests share one routine.
//
// A section transform maps a point of the mosaic plane to a point of its tile
// picture; the blend samples the picture through it, the bounds use its inverse.

#include <itkEuler2DTransform.h>
#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>

using TilePicture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using BlendPlane = itk::Image<float, 2>;
using MosaicVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using TileTransform = itk::Euler2DTransform<double>;

// Running sums of a blend on the mosaic grid: weighted red, green and blue,
// and the weights themselves.
struct BlendAccumulators {
  BlendPlane::Pointer red, green, blue, weight;
};

// Worker threads for one resampling: the machine's hardware threads, 1 to 128.
unsigned int ResampleWorkUnits();

// Distance in physical units from each pixel centre of a picture with the
// reference's grid to its outermost one-pixel frame; 0 on the frame itself.
BlendPlane::Pointer TileWeightMap(const TilePicture* reference);

// The part of a grid (origin, spacing, size) whose pixel centres a tile can
// reach through `transform`, with a pixel to spare on each side: pixels
// outside it sample outside the picture. False when the tile misses the grid
// or the transform has no inverse.
bool GridFootprint(const double origin[2], const double spacing[2], const unsigned long size[2],
                   const TilePicture* tile, const TileTransform* transform, itk::ImageRegion<2>& footprint);

// Four planes with the mosaic volume's x-y size, origin and spacing, all 0;
// or covering only `part` of the mosaic's x-y grid (same spacing, origin at
// the part's first pixel), so an edit can sum just the pixels it changes.
BlendAccumulators NewBlendAccumulators(const MosaicVolume* mosaic);
BlendAccumulators NewBlendAccumulators(const MosaicVolume* mosaic, const itk::ImageRegion<2>& part);

// How a tile enters the sums: a full blend adds it; a single-tile edit adds
// it or takes it out, with colour sums held at 0 or above and a weight sum
// below 0.0001 taken as 0 (no tile left there).
enum class TileSumEdit { Blend, Add, Remove };

// Adds one tile, sampled through `transform` (linear interpolation, 0 outside
// the picture), weighted by the weight map sampled the same way.
void AccumulateTile(BlendAccumulators& sums, const TilePicture* tile, const BlendPlane* weightMap,
                    const TileTransform* transform, TileSumEdit edit = TileSumEdit::Blend);

// Writes the weighted means into slice 0 of the mosaic volume, rounded to
// bytes, at the place on the mosaic's grid that the sums' origin names;
// pixels without weight get `background` in all three channels.
void WriteMosaic(const BlendAccumulators& sums, MosaicVolume* mosaic, unsigned char background);
void WriteMosaic(const BlendAccumulators& sums, MosaicVolume* mosaic, const std::array<unsigned char, 3>& background);

// Extent in the mosaic plane of a tile rectangle (0, 0)-(width, height) of
// tile picture space placed by `transform`: min x, max x, min y, max y.
std::array<float, 4> TileExtent(const TileTransform* transform, float width, float height);

// Physical size of a tile picture: pixels times spacing on both axes.
std::array<float, 2> TileSize(const TilePicture* picture);
