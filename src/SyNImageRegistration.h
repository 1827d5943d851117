#pragma once
// Deformable registration of two sections of the colour stack in memory, for
// the up-sampling of the histology and tiling pages: the fields come back to
// the caller instead of going to the work folder.

#include "SyNPairRegistration.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <armadillo>
#include <string>
#include <vector>

class wxRichTextCtrl;

class SyNImageRegistration {
public:
  using StackType = itk::Image<itk::RGBPixel<unsigned char>, 3>;

  // Output pane for what the registration writes to standard output (not owned).
  wxRichTextCtrl* logTarget = nullptr;
  // The two images of run(), set by its caller; there are no built-in paths.
  std::string fixedImagePath;
  std::string movingImagePath;

  // Registers section `movingSection` of the stack onto `fixedSection`, both
  // projected to grey on `weights` (red, green, blue; exactly three, else
  // std::logic_error). Prints each level's sigma and "v " with the forward
  // vector at (1, 1). True when `forward` and `inverse` were replaced; false
  // when the sections or settings cannot register or the run failed, the
  // fields then kept as they were.
  bool registerSyN(const StackType* stack, int fixedSection, int movingSection, SyNField::Pointer& forward,
                   SyNField::Pointer& inverse, int radius, int levels, float sigma, int iterations,
                   int updateFieldVariance, int totalFieldVariance, const arma::Col<double>& weights);

  // Hue, saturation and lightness, as RGB2HSL of ColourHSL.h.
  void RGB2HSL(float r, float g, float b, float& hue, float& saturation, float& lightness);
  // Euclidean distance; rows of different lengths raise std::logic_error.
  double getDistance(arma::Row<double> a, arma::Row<double> b);
  // Index of the first centre nearest to `point`; 0 for an empty list.
  double which_is_nearest(std::vector<arma::Row<double>>& centres, arma::Row<double> point);

  // Six-level registration of the images at fixedImagePath and movingImagePath
  // with the double-precision SyN method; keeps and writes nothing. A read
  // failure leaves as an itk::ExceptionObject, a failed run is reported on
  // standard error.
  void run();
};

// The section plane of z slice `section` in grey: (R w0 + G w1 + B w2) / |w|^2.
// Index (0, 0), the stack's in-plane size and spacing, identity direction and
// the in-plane origin cut toward zero to whole numbers.
SyNGreyImage::Pointer GreySectionOfStack(const SyNImageRegistration::StackType* stack, int section,
                                         const arma::Col<double>& weights);
