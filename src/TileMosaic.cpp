#include "TileMosaic.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"

#include <itkImageRegionIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>
#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <algorithm>
#include <cmath>
#include <thread>

TileTableScan ScanTileTable(const std::vector<std::string>& fileNames, const std::vector<std::string>& centerX)
{
  TileTableScan scan;
  for (size_t i = 0; i < fileNames.size(); ++i) {
    if (!fileNames[i].empty())
      ++scan.tileCount;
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
  if (!(inX > 0.0) || !(inY > 0.0) || !(outX > 0.0f) || !(outY > 0.0f) || width <= 0 || height <= 0)
    return size;
  size.tileWidth = static_cast<long>(static_cast<double>(width) * inX / static_cast<double>(outX));
  size.tileHeight = static_cast<long>(static_cast<double>(height) * inY / static_cast<double>(outY));
  size.width = tilesX * size.tileWidth;
  size.height = tilesY * size.tileHeight;
  return size;
}

ColourPicture2D::Pointer ReadTilePicture(const std::string& path, bool traced, std::ostream& log)
{
  struct Attempt {
    PictureReader kind;
    const char* trace;
  };
  const Attempt attempts[] = {{PictureReader::ByName, "reading normally"},
                              {PictureReader::Tiff, "reading as tiff"},
                              {PictureReader::Jpeg, "reading as jpeg"}};
  std::string error;
  for (const Attempt& attempt : attempts) {
    if (traced)
      log << attempt.trace << std::endl;
    if (ColourPicture2D::Pointer picture = ReadColourPictureWith(path, attempt.kind, error))
      return picture;
  }
  log << "error: " << error << std::endl;
  return nullptr;
}

void HSLToBytes(float h, float s, float l, unsigned char rgb[3])
{
  l = std::clamp(l, 0.0f, 1.0f);
  float channel[3];
  HSL2RGB(h, s, l, channel[0], channel[1], channel[2]);
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<unsigned char>(std::clamp(channel[c], 0.0f, 255.0f));
}

namespace {

// Applies `change` to the lightness of every pixel of the tile.
template <class Change>
void ChangeLightness(ColourPicture2D* tile, Change change)
{
  itk::ImageRegionIterator<ColourPicture2D> it(tile, tile->GetLargestPossibleRegion());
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
  ChangeLightness(tile, [&](float l, const ColourPicture2D::IndexType&) { return scale * l + offset; });
}

LightnessPattern LightnessPatternOf(const ColourPicture2D* picture)
{
  LightnessPattern pattern;
  if (picture == nullptr)
    return pattern;
  pattern.image = TileWeights2D::New();
  pattern.image->SetRegions(picture->GetLargestPossibleRegion());
  pattern.image->SetOrigin(picture->GetOrigin());
  pattern.image->SetSpacing(picture->GetSpacing());
  pattern.image->Allocate(true);
  const size_t count = picture->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto* source = picture->GetBufferPointer();
  float* lightness = pattern.image->GetBufferPointer();
  float sum = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    float h = 0, s = 0;
    RGB2HSL(source[i][0], source[i][1], source[i][2], h, s, lightness[i]);
    sum += lightness[i];
  }
  pattern.mean = count > 0 ? sum / static_cast<float>(count) : 0.0f;
  return pattern;
}

bool RemoveLightnessPattern(ColourPicture2D* tile, const LightnessPattern& pattern)
{
  if (tile == nullptr || !pattern.image ||
      pattern.image->GetLargestPossibleRegion().GetSize() != tile->GetLargestPossibleRegion().GetSize())
    return false;
  const TileWeights2D* image = pattern.image;
  ChangeLightness(tile, [&](float l, const ColourPicture2D::IndexType& index) {
    return l - (image->GetPixel(index) - pattern.mean);
  });
  return true;
}

unsigned ResamplerThreads()
{
  return std::clamp(std::thread::hardware_concurrency(), 1u, 128u);
}

TileWeights2D::Pointer TileWeightMap(const ColourPicture2D* tile)
{
  using Ring = itk::Image<int, 2>;
  auto ring = Ring::New();
  ring->SetRegions(tile->GetLargestPossibleRegion());
  ring->SetOrigin(tile->GetOrigin());
  ring->SetSpacing(tile->GetSpacing());
  ring->Allocate(true);
  const auto size = tile->GetLargestPossibleRegion().GetSize();
  const long w = static_cast<long>(size[0]), h = static_cast<long>(size[1]);
  int* cells = ring->GetBufferPointer();
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x)
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
        cells[y * w + x] = 1;

  auto distance = itk::SignedMaurerDistanceMapImageFilter<Ring, TileWeights2D>::New();
  distance->SetInput(ring);
  distance->SetSquaredDistance(false);
  distance->SetUseImageSpacing(true);
  distance->SetInsideIsPositive(false);
  distance->Update();
  TileWeights2D::Pointer weights = distance->GetOutput();
  weights->DisconnectPipeline();
  // The ring is the object: its pixels come out at or below 0, and a tile's
  // edge must not weigh less than nothing.
  float* value = weights->GetBufferPointer();
  for (size_t i = 0, n = weights->GetLargestPossibleRegion().GetNumberOfPixels(); i < n; ++i)
    value[i] = std::max(value[i], 0.0f);
  return weights;
}

namespace {

TileWeights2D::Pointer NewPlane(const MosaicVolume* mosaic)
{
  const auto region = mosaic->GetLargestPossibleRegion();
  TileWeights2D::RegionType plane;
  plane.SetSize(0, region.GetSize(0));
  plane.SetSize(1, region.GetSize(1));
  TileWeights2D::PointType origin;
  TileWeights2D::SpacingType spacing;
  for (unsigned a = 0; a < 2; ++a) {
    origin[a] = mosaic->GetOrigin()[a];
    spacing[a] = mosaic->GetSpacing()[a];
  }
  auto image = TileWeights2D::New();
  image->SetRegions(plane);
  image->SetOrigin(origin);
  image->SetSpacing(spacing);
  image->Allocate(true);
  return image;
}

template <class TImage>
typename TImage::Pointer ResampleOnto(const TImage* input, const TileTransform* transform, const TileWeights2D* grid,
                                      const typename TImage::PixelType& outside, unsigned threads)
{
  auto resampler = itk::ResampleImageFilter<TImage, TImage, double>::New();
  resampler->SetInput(input);
  resampler->SetTransform(transform);
  resampler->SetInterpolator(itk::LinearInterpolateImageFunction<TImage, double>::New());
  resampler->SetOutputOrigin(grid->GetOrigin());
  resampler->SetOutputSpacing(grid->GetSpacing());
  resampler->SetSize(grid->GetLargestPossibleRegion().GetSize());
  resampler->SetDefaultPixelValue(outside);
  resampler->SetNumberOfWorkUnits(threads);
  resampler->Update();
  return resampler->GetOutput();
}

}  // namespace

MosaicSums NewMosaicSums(const MosaicVolume* mosaic)
{
  return {NewPlane(mosaic), NewPlane(mosaic), NewPlane(mosaic), NewPlane(mosaic)};
}

void AddTileToMosaic(MosaicSums& sums, const ColourPicture2D* tile, const TileTransform* transform,
                     const TileWeights2D* weights, unsigned threads)
{
  itk::RGBPixel<unsigned char> black;
  black.Fill(0);
  const auto colour = ResampleOnto<ColourPicture2D>(tile, transform, sums.weight, black, threads);
  const auto weight = ResampleOnto<TileWeights2D>(weights, transform, sums.weight, 0.0f, threads);
  const size_t count = sums.weight->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto* c = colour->GetBufferPointer();
  const float* w = weight->GetBufferPointer();
  float* red = sums.red->GetBufferPointer();
  float* green = sums.green->GetBufferPointer();
  float* blue = sums.blue->GetBufferPointer();
  float* total = sums.weight->GetBufferPointer();
  for (size_t i = 0; i < count; ++i) {
    red[i] += static_cast<float>(c[i][0]) * w[i];
    green[i] += static_cast<float>(c[i][1]) * w[i];
    blue[i] += static_cast<float>(c[i][2]) * w[i];
    total[i] += w[i];
  }
}

void FinishMosaic(const MosaicSums& sums, MosaicVolume* mosaic, const itk::RGBPixel<unsigned char>& background)
{
  const size_t count = sums.weight->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* red = sums.red->GetBufferPointer();
  const float* green = sums.green->GetBufferPointer();
  const float* blue = sums.blue->GetBufferPointer();
  const float* total = sums.weight->GetBufferPointer();
  auto* out = mosaic->GetBufferPointer();
  // The weighted mean is rounded, so a tile seen alone keeps its own bytes.
  auto mean = [](float sum, float weight) {
    return static_cast<unsigned char>(std::clamp(std::floor(sum / weight + 0.5f), 0.0f, 255.0f));
  };
  for (size_t i = 0; i < count; ++i) {
    if (total[i] > 0.0f)
      out[i].Set(mean(red[i], total[i]), mean(green[i], total[i]), mean(blue[i], total[i]));
    else
      out[i] = background;
  }
}
