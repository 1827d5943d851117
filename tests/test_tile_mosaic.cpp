// The tiling page's pixel work and table arithmetic: raster placement, the
// reference row and mosaic size, the lightness corrections, the tile reader's
// fallbacks and the blend of two overlapping tiles with rings and background.
#include "SectionListFile.h"
#include "TileMosaic.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <itkPNGImageIO.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

ColourPicture2D::Pointer Picture(unsigned w, unsigned h, itk::RGBPixel<unsigned char> value, double spacing = 1.0)
{
  auto picture = ColourPicture2D::New();
  ColourPicture2D::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  picture->SetRegions(region);
  ColourPicture2D::SpacingType s;
  s.Fill(spacing);
  picture->SetSpacing(s);
  picture->Allocate();
  picture->FillBuffer(value);
  return picture;
}

itk::RGBPixel<unsigned char> Rgb(unsigned char r, unsigned char g, unsigned char b)
{
  itk::RGBPixel<unsigned char> p;
  p.Set(r, g, b);
  return p;
}

MosaicVolume::Pointer Mosaic(unsigned w, unsigned h)
{
  auto mosaic = MosaicVolume::New();
  MosaicVolume::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  region.SetSize(2, 1);
  mosaic->SetRegions(region);
  mosaic->Allocate();
  mosaic->FillBuffer(Rgb(7, 7, 7));
  return mosaic;
}

TileTransform::Pointer Shifted(double tx, double ty)
{
  auto transform = TileTransform::New();
  TileTransform::OutputVectorType t;
  t[0] = tx;
  t[1] = ty;
  transform->SetTranslation(t);
  return transform;
}

itk::RGBPixel<unsigned char> At(const MosaicVolume* mosaic, long x, long y)
{
  MosaicVolume::IndexType index = {{x, y, 0}};
  return mosaic->GetPixel(index);
}

// Translation and centre cells of the list load and the folder scan for a
// tile's place in the file or folder.
TEST(TileRaster, PlacementFromCountSeparationBorderAndOffset)
{
  struct Case {
    float tilesX, offsetX, offsetY;
    int position;  // line of the list
    const char *tx, *ty, *cx, *cy;
  };
  const Case cases[] = {
      {3, 0, 0, 0, "-100.000000", "-100.000000", "765.599976", "599.200012"},
      {3, 0, 0, 4, "-1124.000000", "-868.000000", "1789.599976", "1367.199951"},  // c = 1, r = 1
      {3, 10, 5, 4, "-1134.000000", "-873.000000", "1799.599976", "1372.199951"},
      {2.5f, 0, 0, 3, "-100.000000", "-868.000000", "765.599976", "1367.199951"},  // wraps after three
      {0, 0, 0, 2, "-100.000000", "-1636.000000", "765.599976", "2135.199951"},    // one tile per row
  };
  for (const Case& c : cases) {
    TileRaster raster;  // separations 1024 x 768, borders 100 x 100
    raster.tilesX = c.tilesX;
    raster.offsetX = c.offsetX;
    raster.offsetY = c.offsetY;
    std::vector<std::string> lines(static_cast<size_t>(c.position + 1), "t.jpg");
    const auto rows = GridRowsOfListLines(lines, "/f/", raster);
    ASSERT_EQ(rows.size(), lines.size());
    const SectionRow& row = rows.back();
    SCOPED_TRACE(c.position);
    EXPECT_EQ(row[5], c.tx);
    EXPECT_EQ(row[6], c.ty);
    EXPECT_EQ(row[2], c.cx);
    EXPECT_EQ(row[3], c.cy);
  }

  // The folder scan ignores the offsets and centres tiles by fixed half sizes.
  FolderListing listing;
  listing.folder = "/f";
  listing.names = {"10.jpg", "2.jpg", "1.jpg"};
  SortSectionNames(listing.names, StemKind::Tile);
  TileRaster raster;
  raster.tilesX = 2;
  raster.offsetX = 50;
  const auto rows = TileFolderRows(listing, raster);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "/f/1.jpg");
  EXPECT_EQ(rows[2][1], "/f/10.jpg");
  EXPECT_EQ(rows[0][2], "765.599976");
  EXPECT_EQ(rows[0][3], "599.200012");
  EXPECT_EQ(rows[1][5], "-1124.000000");
  EXPECT_EQ(rows[1][2], "1789.599976");
  EXPECT_EQ(rows[2][5], "-100.000000");
  EXPECT_EQ(rows[2][6], "-868.000000");
  EXPECT_EQ(rows[2][3], "1367.199951");
}

TEST(TileTable, ReferenceRowCountAndMosaicSize)
{
  TileTableScan scan = ScanTileTable({"a", "", "c", "d", "", "f"}, {"", "", "1", "", "", "2"});
  EXPECT_EQ(scan.tileCount, 4);
  EXPECT_EQ(scan.referenceRow, 5);
  EXPECT_EQ(scan.candidateRows, (std::vector<int>{2, 5}));
  scan = ScanTileTable({"a", "b"}, {"", ""});
  EXPECT_EQ(scan.referenceRow, 0);
  EXPECT_TRUE(scan.candidateRows.empty());

  const MosaicSize size = MosaicSizeOf(1392, 1040, 2.24, 2.24, 16.0f, 16.0f, 6, 5);
  EXPECT_EQ(size.tileWidth, 194);
  EXPECT_EQ(size.tileHeight, 145);
  EXPECT_EQ(size.width, 1164);
  EXPECT_EQ(size.height, 725);
  EXPECT_FALSE(MosaicSizeOf(100, 100, 2.24, 2.24, 0.0f, 8.0f, 6, 5).valid());
  EXPECT_FALSE(MosaicSizeOf(100, 100, 2.24, 2.24, 8.0f, 8.0f, 0, 5).valid());
  EXPECT_FALSE(MosaicSizeOf(100, 100, 2.24, 2.24, 8.0f, 8.0f, -2, 5).valid());
}

TEST(TileCorrection, LuminanceLineOnLightness)
{
  // Identity leaves bytes exactly, pure red included (its hue of 1 wraps to 0).
  auto tile = Picture(3, 2, Rgb(255, 0, 0));
  tile->SetPixel({{1, 1}}, Rgb(91, 37, 200));
  AdjustTileLuminance(tile, 0.0f, 1.0f);
  EXPECT_EQ(tile->GetPixel({{0, 0}}), Rgb(255, 0, 0));
  EXPECT_EQ(tile->GetPixel({{1, 1}}), Rgb(91, 37, 200));

  // Grey 100 has lightness 100/255; doubled it is 200/255, then clamped at 1.
  auto grey = Picture(2, 2, Rgb(100, 100, 100));
  AdjustTileLuminance(grey, 0.0f, 2.0f);
  const auto doubled = grey->GetPixel({{0, 0}});
  EXPECT_NEAR(doubled[0], 200, 1);
  EXPECT_EQ(doubled[0], doubled[2]);
  AdjustTileLuminance(grey, 0.5f, 1.0f);
  EXPECT_EQ(grey->GetPixel({{1, 1}}), Rgb(255, 255, 255));
  AdjustTileLuminance(grey, -2.0f, 1.0f);
  EXPECT_EQ(grey->GetPixel({{1, 1}}), Rgb(0, 0, 0));

  unsigned char rgb[3];
  HSLToBytes(0.0f, 1.0f, 1.7f, rgb);  // lightness above 1 is white, not an overflow
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 255);
}

TEST(TileCorrection, PatternRemovalShiftsByTheDeviationFromTheMean)
{
  // A 2 x 1 pattern of lightness 0.4 and 0.6 (mean 0.5): the first pixel of a
  // tile gains 0.1, the second loses 0.1.
  auto patternPicture = Picture(2, 1, Rgb(102, 102, 102));
  patternPicture->SetPixel({{1, 0}}, Rgb(153, 153, 153));
  const LightnessPattern pattern = LightnessPatternOf(patternPicture);
  ASSERT_TRUE(pattern.image);
  EXPECT_NEAR(pattern.mean, 0.5f, 1e-6f);

  auto tile = Picture(2, 1, Rgb(128, 128, 128));
  ASSERT_TRUE(RemoveLightnessPattern(tile, pattern));
  EXPECT_NEAR(tile->GetPixel({{0, 0}})[0], 128 + 25.5, 1.0);
  EXPECT_NEAR(tile->GetPixel({{1, 0}})[0], 128 - 25.5, 1.0);

  // Sizes that differ are corrected where both have pixels: a 1 x 1 tile
  // takes the first pattern pixel; a 3 x 2 tile keeps the pixels the pattern
  // does not reach.
  auto small = Picture(1, 1, Rgb(128, 128, 128));
  ASSERT_TRUE(RemoveLightnessPattern(small, pattern));
  EXPECT_NEAR(small->GetPixel({{0, 0}})[0], 128 + 25.5, 1.0);
  auto large = Picture(3, 2, Rgb(128, 128, 128));
  ASSERT_TRUE(RemoveLightnessPattern(large, pattern));
  EXPECT_NEAR(large->GetPixel({{1, 0}})[0], 128 - 25.5, 1.0);
  for (const ColourPicture2D::IndexType untouched : {ColourPicture2D::IndexType{{2, 0}}, {{0, 1}}, {{2, 1}}})
    EXPECT_EQ(large->GetPixel(untouched), Rgb(128, 128, 128));
  EXPECT_FALSE(RemoveLightnessPattern(tile, LightnessPattern()));
}

TEST(TileCorrection, PatternMeanOfALargeUniformPictureIsItsLightness)
{
  // 204 / 255 is lightness 0.8 exactly; summed in float over a camera-sized
  // picture the mean drifts to about 0.8086 and brightens every tile.
  const LightnessPattern pattern = LightnessPatternOf(Picture(1280, 960, Rgb(204, 204, 204)));
  EXPECT_NEAR(pattern.mean, 0.8f, 1e-5f);
  auto tile = Picture(4, 4, Rgb(128, 128, 128));
  ASSERT_TRUE(RemoveLightnessPattern(tile, pattern));
  EXPECT_NEAR(tile->GetPixel({{3, 3}})[0], 128, 1.0);
}

TEST(TileReading, FallsBackAndReportsAnUnreadableTile)
{
  const auto dir = std::filesystem::temp_directory_path() / ("vexalo_tiles_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A readable picture needs the first reader only; a broken one goes through
  // all three and is reported.
  const std::string png = (dir / "t.png").string();
  auto writer = itk::ImageFileWriter<ColourPicture2D>::New();
  writer->SetInput(Picture(4, 3, Rgb(10, 20, 30)));
  writer->SetFileName(png);
  writer->Update();
  std::ostringstream log;
  ColourPicture2D::Pointer read = ReadTilePicture(png, true, log);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetPixel({{3, 2}}), Rgb(10, 20, 30));
  EXPECT_EQ(log.str(), "reading normally\n");

  const std::string broken = (dir / "broken.jpg").string();
  std::ofstream(broken) << "not a picture";
  log.str("");
  EXPECT_FALSE(ReadTilePicture(broken, true, log));
  const std::string text = log.str();
  EXPECT_EQ(text.rfind("reading normally\nreading as tiff\nreading as jpeg\nerror: ", 0), 0u) << text;
  log.str("");
  EXPECT_FALSE(ReadTilePicture(broken, false, log));
  EXPECT_EQ(log.str().rfind("error: ", 0), 0u);
  std::filesystem::remove_all(dir);
}

// Two 10 x 4 tiles side by side overlapping by four columns on a 16 x 4
// mosaic: alone each keeps its colour, across the overlap the colours fade by
// the distances to each tile's own ring, and the rings and the uncovered rest
// show the background.
TEST(TileBlend, TwoOverlappingTilesCrossFade)
{
  auto left = Picture(10, 4, Rgb(200, 100, 0));
  auto right = Picture(10, 4, Rgb(0, 100, 200));
  auto mosaic = Mosaic(16, 6);
  BlendAccumulators sums = NewBlendAccumulators(mosaic);
  const BlendPlane::Pointer weights = TileWeightMap(left);
  AccumulateTile(sums, left, weights, Shifted(0, 0));
  AccumulateTile(sums, right, weights, Shifted(-6, 0));  // mosaic x = tile x + 6
  WriteMosaic(sums, mosaic, 255);

  EXPECT_EQ(At(mosaic, 2, 1), Rgb(200, 100, 0));    // left tile alone
  EXPECT_EQ(At(mosaic, 13, 2), Rgb(0, 100, 200));   // right tile alone
  // x = 7: left weight min(7, 2, 1) = 1, right weight min(1, 8, 1) = 1.
  EXPECT_EQ(At(mosaic, 7, 1), Rgb(100, 100, 100));
  // x = 6: the right tile's ring (weight 0) leaves the left colour.
  EXPECT_EQ(At(mosaic, 6, 1), Rgb(200, 100, 0));
  EXPECT_EQ(At(mosaic, 0, 1), Rgb(255, 255, 255));  // ring of the left tile
  EXPECT_EQ(At(mosaic, 5, 5), Rgb(255, 255, 255));  // no tile
  EXPECT_EQ(At(mosaic, 5, 3), Rgb(255, 255, 255));  // bottom ring of both
}

}  // namespace
