#pragma once
// Brings a volume onto the identity direction by permuting and mirroring its
// voxel grid, keeping every voxel at its physical position.

#include <itkImage.h>
#include <itkMatrix.h>
#include <itkRGBPixel.h>

#include <array>

// How a direction matrix maps onto the identity: result axis r is input index
// axis order[r], run backwards where flip[r] is set.
struct OrientationPlan {
  bool identity = true;  // the direction is exactly the identity: nothing to do
  std::array<unsigned, 3> order{{0, 1, 2}};
  std::array<bool, 3> flip{{false, false, false}};
};

// For each physical axis (row) the index axis (column) with the largest
// magnitude; strict comparisons, ties fall back to the diagonal. Rows that
// pick the same column reset the order to (0, 1, 2) and keep their flips.
OrientationPlan PlanOrientation(const itk::Matrix<double, 3, 3>& direction);

// Returns the image itself when its direction is exactly the identity, else a
// volume with identity direction whose voxel (i0, i1, i2) is the input voxel
// along order/flip and whose origin is the physical point of that voxel, so
// that axis-aligned inputs keep every voxel where it was. Any rotation beyond
// the chosen permutation is dropped. When the caller hands over the only
// reference and no axes are permuted, the voxels are mirrored in place.
template <typename TImage>
typename TImage::Pointer OrientToIdentity(typename TImage::Pointer image);

extern template itk::Image<float, 3>::Pointer OrientToIdentity<itk::Image<float, 3>>(itk::Image<float, 3>::Pointer);
extern template itk::Image<unsigned char, 3>::Pointer
    OrientToIdentity<itk::Image<unsigned char, 3>>(itk::Image<unsigned char, 3>::Pointer);
extern template itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer
    OrientToIdentity<itk::Image<itk::RGBPixel<unsigned char>, 3>>(itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer);
