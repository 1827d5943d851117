#pragma once
// Cuts a rectangle out of a 2D float or 8-bit image with the toolkit's
// region-of-interest filter and keeps the filter and the result of each
// pixel type. The rectangle runs from (x0, y0) up to, not including, (x1, y1).

#include <itkImage.h>
#include <itkRegionOfInterestImageFilter.h>

class wxRichTextCtrl;

class ImageProcess {
public:
  using FloatImage = itk::Image<float, 2>;
  using UCharImage = itk::Image<unsigned char, 2>;

  ImageProcess();

  // A rectangle outside the input makes the filter fail with its own error,
  // which reaches the caller; the previous result then stays.
  void Crop(FloatImage* image, int x0, int x1, int y0, int y1);
  void Crop(UCharImage* image, int x0, int x1, int y0, int y1);

  // Where the float crop's standard output goes; set by the owner.
  wxRichTextCtrl* outputPane = nullptr;
  itk::RegionOfInterestImageFilter<FloatImage, FloatImage>::Pointer roiFilterFloat;
  itk::RegionOfInterestImageFilter<UCharImage, UCharImage>::Pointer roiFilterUChar;
  FloatImage::Pointer croppedFloat;
  UCharImage::Pointer croppedUChar;
};
