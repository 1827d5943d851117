/*
 * Runs the toolkit's region-of-interest filter over a 2D image and stores both the filter and its
 * output in the members for that pixel type.
 */
#include "ImageProcess.h"

#include "Messages.h"

#include <iostream>

namespace {

template <typename TFilter, typename TImage>
typename TImage::Pointer CropWith(typename TFilter::Pointer& filter, TImage* image, int x0, int x1, int y0, int y1)
{
  // The caller's filter pointer is replaced before Update can throw, while the cropped image is
  // assigned only after Update has returned.
  filter = TFilter::New();
  filter->SetInput(image);
  typename TImage::RegionType region;
  region.SetIndex(0, x0);
  region.SetIndex(1, y0);
  // x0 = 10 and x1 = 14 give 4 columns, 10 to 13.
  region.SetSize(0, static_cast<itk::SizeValueType>(x1 - x0));
  region.SetSize(1, static_cast<itk::SizeValueType>(y1 - y0));
  filter->SetRegionOfInterest(region);
  filter->Update();
  return filter->GetOutput();
}

}  // namespace

ImageProcess::ImageProcess() = default;

void ImageProcess::Crop(FloatImage* image, int x0, int x1, int y0, int y1)
{
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  croppedFloat = CropWith<itk::RegionOfInterestImageFilter<FloatImage, FloatImage>>(roiFilterFloat, image, x0, x1, y0, y1);
}

void ImageProcess::Crop(UCharImage* image, int x0, int x1, int y0, int y1)
{
  croppedUChar = CropWith<itk::RegionOfInterestImageFilter<UCharImage, UCharImage>>(roiFilterUChar, image, x0, x1, y0, y1);
}
