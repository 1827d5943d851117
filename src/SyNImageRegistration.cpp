// Deformable registration of two sections of the colour stack in memory, and
// the small colour and distance helpers of its class.

#include "SyNImageRegistration.h"

#include "ColourHSL.h"
#include "Messages.h"
#include "PageControls.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace {

// The weights are later read with operator[], which Armadillo does not bounds-check, so a shorter
// column would be read past its end.
void RequireThreeWeights(const arma::Col<double>& weights)
{
  if (weights.n_elem != 3)
    throw std::logic_error("colour weights: three elements expected, " + std::to_string(weights.n_elem) + " given");
}

}  // namespace

// The caller must pass a stack that is not null, a section inside it and weights that are not all
// zero, since nothing here tests for these; registerSyN does so before its two calls.
SyNGreyImage::Pointer GreySectionOfStack(const SyNImageRegistration::StackType* stack, int section,
                                         const arma::Col<double>& weights)
{
  RequireThreeWeights(weights);
  const auto& region = stack->GetLargestPossibleRegion();
  const auto stackSize = region.GetSize();
  const auto stackIndex = region.GetIndex();
  const auto stackSpacing = stack->GetSpacing();
  const auto stackOrigin = stack->GetOrigin();

  auto grey = SyNGreyImage::New();
  SyNGreyImage::RegionType plane;
  plane.SetIndex({{0, 0}});
  plane.SetSize({{stackSize[0], stackSize[1]}});
  grey->SetRegions(plane);
  SyNGreyImage::SpacingType spacing;
  spacing[0] = stackSpacing[0];
  spacing[1] = stackSpacing[1];
  grey->SetSpacing(spacing);
  // Whole-number origins keep the fields of neighbouring runs on one lattice.
  SyNGreyImage::PointType origin;
  // The cut is toward zero on both sides: 12.7 becomes 12 and -3.6 becomes -3. Two sections of one
  // stack get the same origin, so they stay aligned with each other.
  origin[0] = std::trunc(stackOrigin[0]);
  origin[1] = std::trunc(stackOrigin[1]);
  grey->SetOrigin(origin);
  grey->Allocate();

  const double w0 = weights[0], w1 = weights[1], w2 = weights[2];
  // Squared length of the weight vector, not the sum of the weights. Weights 1, 1, 1 give 3, so a
  // pixel (30, 60, 90) becomes 180 / 3 = 60; weights 2, 0, 0 give 4, so red 100 becomes 50.
  const double norm = w0 * w0 + w1 * w1 + w2 * w2;
  SyNImageRegistration::StackType::RegionType slice = region;
  // The section is counted from the stack's first slice, whose index need not be 0: with a first
  // index of 5, section 2 is slice 7.
  slice.SetIndex(2, stackIndex[2] + section);
  slice.SetSize(2, 1);
  itk::ImageRegionConstIterator<SyNImageRegistration::StackType> in(stack, slice);
  itk::ImageRegionIterator<SyNGreyImage> out(grey, plane);
  // Both regions hold the same number of pixels in the same row order, so one end test serves both
  // iterators.
  for (; !in.IsAtEnd(); ++in, ++out) {
    const auto& p = in.Get();
    out.Set(static_cast<float>((p[0] * w0 + p[1] * w1 + p[2] * w2) / norm));
  }
  return grey;
}

bool SyNImageRegistration::registerSyN(const StackType* stack, int fixedSection, int movingSection,
                                       SyNField::Pointer& forward, SyNField::Pointer& inverse, int radius,
                                       int levels, float sigma, int iterations, int updateFieldVariance,
                                       int totalFieldVariance, const arma::Col<double>& weights)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // Comes before the other checks because they read all three weights; a wrong count therefore
  // throws even when the stack is null.
  RequireThreeWeights(weights);
  if (stack == nullptr) {
    std::cerr << "registerSyN: no section stack" << std::endl;
    return false;
  }
  const auto size = stack->GetLargestPossibleRegion().GetSize();
  // Signed, so that comparing with the int section numbers does not turn a negative one into a
  // huge unsigned value.
  const long long sections = static_cast<long long>(size[2]);
  if (fixedSection < 0 || movingSection < 0 || fixedSection >= sections || movingSection >= sections) {
    std::cerr << "registerSyN: sections " << fixedSection << " and " << movingSection << " are not both among the "
              << sections << " sections of the stack" << std::endl;
    return false;
  }
  // The report below reads the field at (1, 1).
  if (size[0] < 2 || size[1] < 2) {
    std::cerr << "registerSyN: sections of " << size[0] << " x " << size[1] << " pixels are too small to register"
              << std::endl;
    return false;
  }
  // Weights that are all zero would make the divisor in GreySectionOfStack zero.
  if (levels < 1 || radius < 1 || !(weights[0] != 0.0 || weights[1] != 0.0 || weights[2] != 0.0)) {
    std::cerr << "registerSyN: the levels, radius or colour weights cannot register" << std::endl;
    return false;
  }

  const SyNGreyImage::Pointer fixedGrey = GreySectionOfStack(stack, fixedSection, weights);
  const SyNGreyImage::Pointer movingGrey = GreySectionOfStack(stack, movingSection, weights);
  SyNSettings settings;
  settings.radius = radius;
  settings.levels = levels;
  // Halved from level to level: sigma 4 over three levels smooths with 4, 2 and 1, at shrink
  // factors 3, 2 and 1.
  settings.sigma = sigma;
  settings.iterations = iterations;
  settings.updateFieldVariance = static_cast<double>(updateFieldVariance);
  settings.totalFieldVariance = static_cast<double>(totalFieldVariance);
  // The section pairs of an up-sampling are registered one after the other on the caller's thread.
  settings.workUnits = 1;
  settings.preSmooth = false;
  settings.printSigmas = true;
  // Separate pointers keep the caller's fields untouched until the run has succeeded; then both
  // are replaced together.
  SyNField::Pointer newForward, newInverse;
  if (!RegisterGreyPairSyN(fixedGrey, movingGrey, settings, newForward, newInverse))
    return false;
  forward = newForward;
  inverse = newInverse;
  SyNField::IndexType probe = {{1, 1}};
  std::cout << "v " << forward->GetPixel(probe) << std::endl;
  return true;
}

// The leading :: in the body selects the free function; without it the method would call itself
// without end.
void SyNImageRegistration::RGB2HSL(float r, float g, float b, float& hue, float& saturation, float& lightness)
{
  ::RGB2HSL(r, g, b, hue, saturation, lightness);
}

double SyNImageRegistration::getDistance(arma::Row<double> a, arma::Row<double> b)
{
  if (a.n_elem != b.n_elem)
    throw std::logic_error("getDistance: rows of " + std::to_string(a.n_elem) + " and " +
                           std::to_string(b.n_elem) + " elements");
  return arma::norm(a - b);
}

// The strict comparison keeps the earlier of two equal distances: 5, 3, 3 gives index 1. A centre
// whose length differs from the point's throws through getDistance.
double SyNImageRegistration::which_is_nearest(std::vector<arma::Row<double>>& centres, arma::Row<double> point)
{
  double best = std::numeric_limits<double>::infinity();
  std::size_t nearest = 0;
  for (std::size_t k = 0; k < centres.size(); ++k) {
    const double d = getDistance(centres[k], point);
    if (d < best) {
      best = d;
      nearest = k;
    }
  }
  return static_cast<double>(nearest);
}
