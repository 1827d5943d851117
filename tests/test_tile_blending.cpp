// Feathered blending of tiles into a mosaic and the extent of placed tiles.

#include "TileBlending.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a one-colour picture whose geometry is fully set by the arguments. Regions come before
// Allocate, which sizes the buffer from them, and FillBuffer needs that buffer to exist.
TilePicture::Pointer Picture(int w, int h, double sx, double sy, double ox, double oy,
                             itk::RGBPixel<unsigned char> colour)
{
  auto p = TilePicture::New();
  TilePicture::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  p->SetRegions(region);
  TilePicture::SpacingType spacing;
  spacing[0] = sx;
  spacing[1] = sy;
  p->SetSpacing(spacing);
  TilePicture::PointType origin;
  origin[0] = ox;
  origin[1] = oy;
  p->SetOrigin(origin);
  p->Allocate();
  p->FillBuffer(colour);
  return p;
}

MosaicVolume::Pointer Mosaic(int nx, int ny, int nz)
{
  auto m = MosaicVolume::New();
  MosaicVolume::RegionType region;
  region.SetSize(0, nx);
  region.SetSize(1, ny);
  region.SetSize(2, nz);
  m->SetRegions(region);
  MosaicVolume::PointType origin;
  // With ITK's default spacing of 1, voxel i lies at i + 0.5, the same place as pixel i of a
  // picture with origin 0.5 and spacing 1.
  origin[0] = 0.5;
  origin[1] = 0.5;
  origin[2] = 0;
  m->SetOrigin(origin);
  m->Allocate();
  MosaicVolume::PixelType grey;
  // 7 differs from every background the tests pass (0 and 255), so a voxel that WriteMosaic
  // skipped can be told from one it filled.
  grey.Fill(7);
  m->FillBuffer(grey);
  return m;
}

itk::RGBPixel<unsigned char> Rgb(unsigned char r, unsigned char g, unsigned char b)
{
  itk::RGBPixel<unsigned char> p;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  return p;
}

// GetPixel does no bounds check, so callers must keep the index inside the mosaic.
itk::RGBPixel<unsigned char> At(const MosaicVolume* m, int x, int y, int z = 0)
{
  MosaicVolume::IndexType i;
  i[0] = x;
  i[1] = y;
  i[2] = z;
  return m->GetPixel(i);
}

// Weights are in physical units, not pixels, hence the unequal spacings; the origin (10, 20) must
// have no influence.
TEST(TileBlending, WeightMapIsDistanceToTheFrame)
{
  const int w = 7, h = 5;
  const double sx = 2.0, sy = 3.0;
  auto map = TileWeightMap(Picture(w, h, sx, sy, 10, 20, Rgb(0, 0, 0)));
  // Stops the test on a wrong width, since the loop below would otherwise read outside the map.
  ASSERT_EQ(map->GetLargestPossibleRegion().GetSize(0), static_cast<unsigned>(w));
  EXPECT_DOUBLE_EQ(map->GetSpacing()[1], sy);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      BlendPlane::IndexType p;
      p[0] = i;
      p[1] = j;
      // Distance runs between pixel centres, so the outermost pixels get 0. Pixel (1, 2) gives
      // min(2, 10, 6, 6) = 2.
      const double expected = std::min(std::min(i * sx, (w - 1 - i) * sx), std::min(j * sy, (h - 1 - j) * sy));
      EXPECT_NEAR(map->GetPixel(p), expected, 1e-4) << i << "," << j;
    }
}

TEST(TileBlending, OneTileOnTheMosaicGridKeepsItsColoursInsideTheFrame)
{
  // The picture has the mosaic's grid, so the identity samples pixel for pixel.
  auto tile = Picture(8, 6, 1, 1, 0.5, 0.5, Rgb(0, 0, 0));
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 8; ++i) {
      TilePicture::IndexType p;
      p[0] = i;
      p[1] = j;
      // Colours change with both column and row, so a shift or swapped axes would show. The
      // largest values, 211 and 203, still fit a byte.
      tile->SetPixel(p, Rgb(static_cast<unsigned char>(30 * i + 1), static_cast<unsigned char>(40 * j + 3), 201));
    }
  // Two backgrounds show that the frame takes the value passed in; mosaic and sums are rebuilt for
  // each so nothing carries over.
  for (unsigned char background : {255, 0}) {
    auto mosaic = Mosaic(8, 6, 2);
    auto sums = NewBlendAccumulators(mosaic);
    auto identity = TileTransform::New();
    AccumulateTile(sums, tile, TileWeightMap(tile), identity);
    WriteMosaic(sums, mosaic, background);
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 8; ++i) {
        // Frame pixels have weight 0 and so fall back to the background; inside, a single tile's
        // weight cancels out and its exact colour returns.
        const bool frame = i == 0 || j == 0 || i == 7 || j == 5;
        const auto got = At(mosaic, i, j);
        TilePicture::IndexType p;
        p[0] = i;
        p[1] = j;
        const auto want = frame ? Rgb(background, background, background) : tile->GetPixel(p);
        EXPECT_EQ(got, want) << i << "," << j << " background " << int(background);
      }
    // Slices above the mosaic are never written.
    EXPECT_EQ(At(mosaic, 3, 3, 1), Rgb(7, 7, 7));
  }
}

TEST(TileBlending, OverlappingTilesCrossFadeByDistanceToTheirFrames)
{
  // Two 10 x 12 tiles, the second placed 6 units to the right: transform k maps
  // mosaic points to picture k, so the second tile's translation is -6.
  auto red = Picture(10, 12, 1, 1, 0.5, 0.5, Rgb(200, 0, 0));
  auto blue = Picture(10, 12, 1, 1, 0.5, 0.5, Rgb(0, 0, 100));
  auto left = TileTransform::New();
  auto right = TileTransform::New();
  TileTransform::OutputVectorType shift;
  shift[0] = -6;
  shift[1] = 0;
  right->SetTranslation(shift);
  auto mosaic = Mosaic(16, 12, 1);
  auto sums = NewBlendAccumulators(mosaic);
  // One map serves both tiles because weights depend on size and spacing, which they share, and
  // not on colour.
  auto weights = TileWeightMap(red);
  AccumulateTile(sums, red, weights, left);
  AccumulateTile(sums, blue, weights, right);
  WriteMosaic(sums, mosaic, 255);
  // Row 5 lies 5 units from the top and bottom edges, so along it the red
  // tile's weight is min(x, 9 - x), the blue one's min(x - 6, 15 - x).
  for (int x = 1; x < 15; ++x) {
    // At x = 7 red weighs min(7, 2) = 2 and blue min(1, 8) = 1, so red is 200 * 2 / 3 = 133.3 and
    // blue 100 / 3 = 33.3.
    const double wr = (x <= 9) ? std::max(0, std::min(x, 9 - x)) : 0;
    const double wb = (x >= 6) ? std::max(0, std::min(x - 6, 15 - x)) : 0;
    const double sum = wr + wb;
    const auto got = At(mosaic, x, 5);
    if (sum == 0) {
      EXPECT_EQ(got, Rgb(255, 255, 255)) << x;
      continue;
    }
    // The tolerance covers rounding to a whole byte, at most 0.5.
    EXPECT_NEAR(got[0], 200.0 * wr / sum, 0.51) << x;
    EXPECT_NEAR(got[2], 100.0 * wb / sum, 0.51) << x;
  }
}

TEST(TileBlending, TileOutsideTheMosaicAddsNothing)
{
  auto tile = Picture(4, 4, 1, 1, 0.5, 0.5, Rgb(50, 60, 70));
  auto far = TileTransform::New();
  TileTransform::OutputVectorType shift;
  // Mosaic point (0.5, 0.5) maps to (1000.5, -999.5), far from the 4 x 4 picture. The mosaic must
  // still turn from 7 to the background 0.
  shift[0] = 1000;
  shift[1] = -1000;
  far->SetTranslation(shift);
  auto mosaic = Mosaic(6, 5, 1);
  auto sums = NewBlendAccumulators(mosaic);
  AccumulateTile(sums, tile, TileWeightMap(tile), far);
  WriteMosaic(sums, mosaic, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(At(mosaic, x, y), Rgb(0, 0, 0));
}

TEST(TileBlending, ExtentOfPlacedTiles)
{
  const float w = 40, h = 40;
  struct Case {
    const char* name;
    double angle;
    double tx, ty;
    // Order is min x, max x, min y, max y, in mosaic coordinates. The transform leads from mosaic
    // to tile, so extents move against the translation: -15 in x gives 15 to 55.
    std::array<float, 4> extent;
  };
  // Half the diagonal of the 40 x 40 tile, about 28.28; turned by 45 degrees about its centre, the
  // tile spans about -8.28 to 48.28 on both axes.
  const float grow = 20.0f * std::sqrt(2.0f);
  const Case cases[] = {
      {"identity", 0, 0, 0, {{0, 40, 0, 40}}},
      {"shifted", 0, -15, 5, {{15, 55, -5, 35}}},
      {"quarter turn about the centre", M_PI / 2, 0, 0, {{0, 40, 0, 40}}},
      {"eighth turn about the centre", M_PI / 4, 0, 0, {{20 - grow, 20 + grow, 20 - grow, 20 + grow}}},
  };
  for (const Case& c : cases) {
    auto t = TileTransform::New();
    TileTransform::InputPointType centre;
    centre[0] = 20;
    centre[1] = 20;
    t->SetCenter(centre);
    t->SetAngle(c.angle);
    TileTransform::OutputVectorType shift;
    shift[0] = c.tx;
    shift[1] = c.ty;
    t->SetTranslation(shift);
    const auto e = TileExtent(t, w, h);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(e[k], c.extent[k], 1e-3) << c.name << " element " << k;
  }
  // Size counts whole pixels, 5 * 2.0 and 3 * 0.5, unlike the weight map, which measures between
  // the outer pixel centres.
  const auto size = TileSize(Picture(5, 3, 2.0, 0.5, 9, 9, Rgb(0, 0, 0)));
  EXPECT_FLOAT_EQ(size[0], 10.0f);
  EXPECT_FLOAT_EQ(size[1], 1.5f);
}

}  // namespace
