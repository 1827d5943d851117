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
// reference, the voxels are turned in place (mirrored, and their axes
// exchanged with a slice or a row held aside): the volume is never held twice.
template <typename TImage>
typename TImage::Pointer OrientToIdentity(typename TImage::Pointer image);

extern template itk::Image<float, 3>::Pointer OrientToIdentity<itk::Image<float, 3>>(itk::Image<float, 3>::Pointer);
extern template itk::Image<unsigned char, 3>::Pointer
    OrientToIdentity<itk::Image<unsigned char, 3>>(itk::Image<unsigned char, 3>::Pointer);
extern template itk::Image<signed char, 3>::Pointer
    OrientToIdentity<itk::Image<signed char, 3>>(itk::Image<signed char, 3>::Pointer);
extern template itk::Image<unsigned short, 3>::Pointer
    OrientToIdentity<itk::Image<unsigned short, 3>>(itk::Image<unsigned short, 3>::Pointer);
extern template itk::Image<short, 3>::Pointer
    OrientToIdentity<itk::Image<short, 3>>(itk::Image<short, 3>::Pointer);
extern template itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer
    OrientToIdentity<itk::Image<itk::RGBPixel<unsigned char>, 3>>(itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer);

// The grid a volume or series was read in, with the grid the correction above
// gives it, so that what is saved from the corrected grid can go back into
// the file's own: same direction, voxel order, origin and spacing.
struct SourceGrid {
  bool valid = false;  // the correction changed the grid
  OrientationPlan plan;
  unsigned dimension = 3;
  std::array<size_t, 4> size{}, correctedSize{};
  std::array<double, 4> spacing{}, origin{}, correctedSpacing{}, correctedOrigin{};
  std::array<double, 16> direction{};  // row after row, dimension x dimension
};

// What the correction of `image` does with its grid; the correction of a
// series works on its first three axes and keeps the fourth.
template <unsigned D>
SourceGrid SourceGridOf(const itk::ImageBase<D>* image);
extern template SourceGrid SourceGridOf<3>(const itk::ImageBase<3>*);
extern template SourceGrid SourceGridOf<4>(const itk::ImageBase<4>*);

// A grid whose direction is no mere exchange and mirroring of axes: the
// corrected volume was straightened, and its physical points are not the
// file's.
bool TiltedGrid(const SourceGrid& grid);

// The grid of one frame of a series whose grid is `series`.
SourceGrid FrameGridOf(const SourceGrid& series);

// True when `image` lies exactly on the corrected grid of `grid`: its voxels
// came from that source, and the way back is known.
template <unsigned D>
bool OnCorrectedGrid(const itk::ImageBase<D>* image, const SourceGrid& grid);
extern template bool OnCorrectedGrid<3>(const itk::ImageBase<3>*, const SourceGrid&);
extern template bool OnCorrectedGrid<4>(const itk::ImageBase<4>*, const SourceGrid&);

// Gives `image` the corrected grid of `grid`: its size, spacing and origin,
// and the identity direction. The voxels, if any, are left as they are.
template <unsigned D>
void SetCorrectedGrid(itk::ImageBase<D>* image, const SourceGrid& grid);
extern template void SetCorrectedGrid<3>(itk::ImageBase<3>*, const SourceGrid&);
extern template void SetCorrectedGrid<4>(itk::ImageBase<4>*, const SourceGrid&);

// The image to write: a copy in the source's grid when the image lies on the
// corrected grid, else the image itself (a volume made in the program, or
// one cropped or resampled since).
template <typename TImage>
typename TImage::ConstPointer InSourceGrid(const TImage* image, const SourceGrid& grid);

// OrientToIdentity for a series: the first three axes of every frame are
// brought onto the identity direction, the time axis stays. When the caller
// hands over the only reference, each frame is turned in place by
// OrientToIdentity and the series itself comes back.
template <typename TSeries>
typename TSeries::Pointer OrientSeriesToIdentity(typename TSeries::Pointer series);
