/*
 * Checks that WrapITKImage gives a VTK image that reads the ITK image's own voxel buffer, with the
 * same extent, origin and spacing. The tests build small ITK images, wrap them and compare both
 * sides. Because the memory is shared, they also follow the ITK reference count, which must keep
 * the buffer valid after the caller's pointer has gone.
 */
#include "ImageConnector.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>

namespace {

using FloatVolume = itk::Image<float, 3>;
using RGBVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;

// Origin and spacing differ on each axis, so swapped axes would show. Allocate leaves the voxels
// unset; callers fill them before reading any.
template <typename TImage>
typename TImage::Pointer MakeImage(const typename TImage::SizeType& size)
{
  auto image = TImage::New();
  typename TImage::RegionType region;
  region.SetSize(size);
  image->SetRegions(region);
  const double origin[3] = {-10.0, 5.0, 2.5};
  const double spacing[3] = {0.5, 0.25, 2.0};
  image->SetOrigin(origin);
  image->SetSpacing(spacing);
  image->Allocate();
  return image;
}

TEST(ImageConnector, SharesTheBufferWithGeometry)
{
  auto image = MakeImage<FloatVolume>({{4, 3, 2}});
  float* buffer = image->GetBufferPointer();
  for (int i = 0; i < 24; ++i)
    buffer[i] = static_cast<float>(i) * 1.5f;

  vtkSmartPointer<vtkImageData> vtk = WrapITKImage(image.GetPointer());
  int extent[6];
  vtk->GetExtent(extent);
  // VTK extents include both ends, so sizes 4, 3, 2 become 0-3, 0-2, 0-1.
  EXPECT_EQ(std::vector<int>(extent, extent + 6), (std::vector<int>{0, 3, 0, 2, 0, 1}));
  EXPECT_DOUBLE_EQ(vtk->GetOrigin()[0], -10.0);
  EXPECT_DOUBLE_EQ(vtk->GetOrigin()[2], 2.5);
  EXPECT_DOUBLE_EQ(vtk->GetSpacing()[1], 0.25);
  EXPECT_EQ(vtk->GetScalarType(), VTK_FLOAT);
  EXPECT_EQ(vtk->GetScalarPointer(), static_cast<void*>(buffer));  // no copy

  // Index (x, y, z) = (3, 1, 1) is voxel 3 + 4 * 1 + 12 * 1 = 19 in both toolkits.
  EXPECT_FLOAT_EQ(vtk->GetScalarComponentAsFloat(3, 1, 1, 0), 19 * 1.5f);
  // An edit of the ITK buffer is seen through the VTK image.
  FloatVolume::IndexType index = {{3, 1, 1}};
  image->SetPixel(index, -7.0f);
  EXPECT_FLOAT_EQ(vtk->GetScalarComponentAsFloat(3, 1, 1, 0), -7.0f);
}

TEST(ImageConnector, KeepsTheImageAliveAsLongAsVTKNeedsIt)
{
  vtkSmartPointer<vtkImageData> vtk;
  FloatVolume* raw = nullptr;
  {
    auto image = MakeImage<FloatVolume>({{2, 2, 2}});
    image->FillBuffer(42.0f);
    raw = image.GetPointer();
    vtk = WrapITKImage(image.GetPointer());
    // One reference is the local smart pointer's, the other was taken by the wrapping.
    EXPECT_EQ(raw->GetReferenceCount(), 2);
  }
  EXPECT_EQ(raw->GetReferenceCount(), 1);  // held by the VTK array alone
  EXPECT_FLOAT_EQ(vtk->GetScalarComponentAsFloat(1, 1, 1, 0), 42.0f);

  // A second owner must exist before the VTK image is released: the count goes from 1 to 2, then
  // back to 1. Without it the image would be deleted and the last check would read freed memory.
  auto image = FloatVolume::Pointer(raw);
  vtk = nullptr;  // the VTK array goes and lets go of the image
  EXPECT_EQ(image->GetReferenceCount(), 1);
}

TEST(ImageConnector, ColourAndTwoDimensionalImages)
{
  auto rgb = MakeImage<RGBVolume>({{3, 2, 1}});
  itk::RGBPixel<unsigned char> red;
  red.Set(255, 0, 10);
  rgb->FillBuffer(red);
  auto vtk = WrapITKImage(rgb.GetPointer());
  EXPECT_EQ(vtk->GetNumberOfScalarComponents(), 3);
  EXPECT_EQ(vtk->GetScalarType(), VTK_UNSIGNED_CHAR);
  EXPECT_EQ(vtk->GetScalarComponentAsDouble(2, 1, 0, 0), 255.0);
  EXPECT_EQ(vtk->GetScalarComponentAsDouble(2, 1, 0, 2), 10.0);

  using Slice = itk::Image<unsigned char, 2>;
  auto slice = Slice::New();
  Slice::RegionType region;
  region.SetSize({{5, 4}});
  slice->SetRegions(region);
  slice->Allocate();
  slice->FillBuffer(7);
  auto vtk2 = WrapITKImage(slice.GetPointer());
  int dims[3];
  vtk2->GetDimensions(dims);
  // A 2D image becomes a volume one slice thick.
  EXPECT_EQ(std::vector<int>(dims, dims + 3), (std::vector<int>{5, 4, 1}));
  EXPECT_EQ(vtk2->GetScalarComponentAsDouble(4, 3, 0, 0), 7.0);
}

TEST(ImageConnector, EmptyImageGivesEmptyVTKImage)
{
  // No regions are set and nothing is allocated, so there is no buffer to share.
  auto empty = FloatVolume::New();
  auto vtk = WrapITKImage(empty.GetPointer());
  EXPECT_EQ(vtk->GetNumberOfPoints(), 0);
  EXPECT_EQ(vtk->GetPointData()->GetScalars(), nullptr);
}

}  // namespace
