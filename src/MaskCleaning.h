#pragma once
// Cleaning a label mask by connectivity and region size. Regions are sets of
// voxels of one label joined through shared faces.

#include <itkImage.h>

#include <functional>

using CleaningMask = itk::Image<unsigned char, 3>;
using ComponentImage = itk::Image<unsigned int, 3>;

// Number of voxels of the image's largest possible region that are not 0.
long long CountNonZero(const ComponentImage* image);

// Clears every voxel of the label outside its largest connected region.
void KeepLargestRegion(CleaningMask* mask, unsigned char label);

// One turn of the consolidation: the voxels of label k outside k's largest
// region get label `to` (0 = background). False when the regions could not be
// computed; the mask is then unchanged.
bool HandOnSmallerPieces(CleaningMask* mask, unsigned char k, unsigned char to);

// Consolidates labels 1 to n so that each ends as one connected region:
// forward turns k = 1 .. n-1 hand pieces on to k + 1, backward turns
// k = n .. 1 hand them on to k - 1. `beforeTurn` runs before every turn.
void ConsolidateLabels(CleaningMask* mask, int n, const std::function<void()>& beforeTurn);

// Keeps the two largest connected objects of all labels together, each voxel with its own label.
void KeepTwoLargestObjects(CleaningMask* mask);

// Sets every voxel of the six outer faces of the image to the value.
template <typename TImage>
void SetOuterFaces(TImage* image, typename TImage::PixelType value)
{
  if (image == nullptr || image->GetBufferPointer() == nullptr)
    return;
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const long long nx = size[0], ny = size[1], nz = size[2];
  auto* p = image->GetBufferPointer();
  for (long long z = 0; z < nz; ++z)
    for (long long y = 0; y < ny; ++y)
      for (long long x = 0; x < nx; ++x)
        if (x == 0 || y == 0 || z == 0 || x == nx - 1 || y == ny - 1 || z == nz - 1)
          p[(z * ny + y) * nx + x] = value;
  image->Modified();
}
