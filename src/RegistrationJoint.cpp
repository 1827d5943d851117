// Joint registration of two moving sections onto one reference section: the
// similarity and B-spline drivers of Registration and their grid set-up. This
// unit also holds the only instances of the two-image metrics and of the
// placeholder transforms, so that their templates are compiled once.

#include "Registration.h"

#include "Messages.h"
#include "RegistrationObservers.h"
#include "itkGeneric2DTransform.h"
#include "itkMattesMutualInformationImageToImageMetricDouble.h"
#include "itkMattesMutualInformationImageToImageMetricDoubleBspline.h"
#include "itkSimilarity2DTransform2.h"

#include "itkBSplineDeformableTransform.h"
#include "itkDiscreteGaussianImageFilter.h"
#include "itkGradientRecursiveGaussianImageFilter.h"
#include "itkImage.h"
#include "itkImageMaskSpatialObject.h"
#include "itkImageRegistrationMethod.h"
#include "itkLBFGSBOptimizer.h"
#include "itkLinearInterpolateImageFunction.h"
#include "itkRegularStepGradientDescentOptimizer.h"
#include "itkSimilarity2DTransform.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <iostream>
#include <limits>

namespace itk {
template class Similarity2DTransform2<double>;
template class Generic2DTransform<double>;
template class MattesMutualInformationImageToImageMetricDouble<Image<float, 2u>, Image<float, 2u>>;
template class MattesMutualInformationImageToImageMetricDoubleBspline<Image<float, 2u>, Image<float, 2u>>;
} // namespace itk

Registration::Registration() = default;
Registration::~Registration() = default;

namespace {
using ImageType = itk::Image<float, 2u>;
using MaskType = itk::Image<unsigned char, 2u>;
using SimilarityMetric = itk::MattesMutualInformationImageToImageMetricDouble<ImageType, ImageType>;
using BsplineTransform = itk::BSplineDeformableTransform<double, 2u, 3u>;
using GradientFilter = SimilarityMetric::GradientFilterType;
using MaskObject = itk::ImageMaskSpatialObject<2u>;

MaskObject::Pointer MaskObjectOn(const MaskType* mask)
{
  auto object = MaskObject::New();
  object->SetImage(mask);
  // Without an update the object's bounding box stays empty and every sample
  // would fall outside the mask.
  object->Update();
  return object;
}

// Gradient images of the two moving images, with the larger spacing of the
// first one as sigma; both are computed at once.
void SetGradientFilters(SimilarityMetric* metric)
{
  const auto spacing = metric->MovingImage1->GetSpacing();
  const double sigma = std::max({0.0, spacing[0], spacing[1]});
  const auto make = [sigma](ImageType* image) {
    auto filter = GradientFilter::New();
    filter->SetInput(image);
    filter->SetSigma(sigma);
    filter->SetNormalizeAcrossScale(true);
    filter->SetUseImageDirection(true);
    filter->Update();
    return filter;
  };
  metric->GradientFilter1 = make(metric->MovingImage1);
  metric->GradientFilter2 = make(metric->MovingImage2);
}

ImageType::Pointer Smoothed(ImageType* image, double sigma)
{
  if (sigma == 0.0)
    return image;
  using Filter = itk::SmoothingRecursiveGaussianImageFilter<ImageType, ImageType>;
  auto filter = Filter::New();
  filter->SetInput(image);
  filter->SetSigma(sigma);
  filter->Update();
  ImageType::Pointer result = filter->GetOutput();
  result->DisconnectPipeline();
  return result;
}

// The B-spline grid rule on one image, printing its labelled lines.
struct BsplineGrid {
  BsplineTransform::PhysicalDimensionsType spacing;
  BsplineTransform::OriginType origin;
  BsplineTransform::RegionType region;
  BsplineTransform::DirectionType direction;
};

BsplineGrid GridOver(const ImageType* image, const double* controlSpacing, const ImageType::DirectionType& direction,
                     const BsplineTransform::RegionType::IndexType& start)
{
  const auto size = image->GetBufferedRegion().GetSize();
  const auto h = image->GetSpacing();
  BsplineGrid grid;
  BsplineTransform::RegionType::SizeType gridSize;
  for (unsigned int r = 0; r < 2; ++r) {
    const auto g = static_cast<unsigned int>(std::floor(size[r] * h[r] / controlSpacing[r])) + 1;
    std::cout << "imageSpacing[r] = " << h[r] << std::endl;
    std::cout << "imageSize[r] = " << size[r] << std::endl;
    std::cout << "spacingOfControlPoints[r] = " << controlSpacing[r] << std::endl;
    std::cout << "gridSizeOnImage[r] = " << g << std::endl;
    gridSize[r] = g + 3;
    grid.spacing[r] = controlSpacing[r];
  }
  grid.region.SetIndex(start);
  grid.region.SetSize(gridSize);
  grid.direction = direction;
  itk::Vector<double, 2u> back;
  back[0] = controlSpacing[0];
  back[1] = controlSpacing[1];
  grid.origin = image->GetOrigin() - direction * back;
  return grid;
}

void ApplyGrid(BsplineTransform* transform, const BsplineGrid& grid)
{
  transform->SetGridSpacing(grid.spacing);
  transform->SetGridOrigin(grid.origin);
  transform->SetGridRegion(grid.region);
  transform->SetGridDirection(grid.direction);
}

// Zero coefficients (the identity deformation) that the transform keeps for itself.
unsigned int ResetCoefficients(BsplineTransform* transform, const BsplineTransform::RegionType& region)
{
  const unsigned int n = 2u * region.GetSize(0) * region.GetSize(1);
  BsplineTransform::ParametersType zeros(n);
  zeros.Fill(0.0);
  transform->SetParametersByValue(zeros);
  return n;
}

// The first n1 values of `joint` into the first transform, the next into the second.
void SetJointCoefficients(BsplineTransform* first, BsplineTransform* second, const itk::OptimizerParameters<double>& p1,
                          const itk::OptimizerParameters<double>& p2)
{
  first->SetParametersByValue(p1);
  second->SetParametersByValue(p2);
}

// The similarity search draws its 2500 samples with this seed, so that a run
// can be repeated exactly.
constexpr int kSimilaritySamplingSeed = 2611;
// On the 25-bin histogram of the search the measure is best up to about
// 0.1 px and 0.05 degree away from the true alignment, even over every pixel,
// and 2500 samples move that point by a few hundredths more. The final
// descent therefore scores on a finer histogram over the reference mask's
// pixels, at most this many of them. The moving bins run from the smaller
// section minimum to the sum of both maxima, about twice the range the summed
// sections take, so only about half of them hold values: with 50 the Parzen
// window is wide enough that the measure prefers a slightly magnified copy
// (more head against the background), and the scale ends about 0.0015 below 1
// when the mask takes the whole section.
constexpr unsigned int kRefinementBins = 100;
constexpr std::size_t kRefinementPixels = 50000;
// Gaussian sigma, in pixels, of the sections the final descent scores on. On
// the search's sections (variance 10, sigma 3.2) the measure's peak is broad
// enough for the same preference to hold the scale near 0.999; a sigma of 2
// narrows the peak, and is still wide enough for the descent's gradients.
constexpr double kRefinementSigma = 2.0;

// The reference pixels whose nearest mask pixel is 1, on a lattice whose step
// keeps at most `limit` of them.
SimilarityMetric::FixedImageIndexContainer MaskedPixels(const ImageType* reference, const MaskType* mask,
                                                        std::size_t limit)
{
  const auto region = reference->GetBufferedRegion();
  const auto marked = [&](const ImageType::IndexType& index) {
    ImageType::PointType point;
    reference->TransformIndexToPhysicalPoint(index, point);
    MaskType::IndexType at;
    mask->TransformPhysicalPointToIndex(point, at);
    return mask->GetBufferedRegion().IsInside(at) && mask->GetPixel(at) == 1;
  };
  const auto collect = [&](itk::IndexValueType step, SimilarityMetric::FixedImageIndexContainer* out) {
    std::size_t count = 0;
    ImageType::IndexType index;
    const auto start = region.GetIndex();
    const auto size = region.GetSize();
    for (index[1] = start[1]; index[1] < start[1] + static_cast<itk::IndexValueType>(size[1]); index[1] += step)
      for (index[0] = start[0]; index[0] < start[0] + static_cast<itk::IndexValueType>(size[0]); index[0] += step)
        if (marked(index)) {
          ++count;
          if (out)
            out->push_back(index);
        }
    return count;
  };
  const std::size_t all = collect(1, nullptr);
  itk::IndexValueType step = 1;
  while (all > limit * static_cast<std::size_t>(step * step))
    ++step;
  SimilarityMetric::FixedImageIndexContainer pixels;
  collect(step, &pixels);
  return pixels;
}

void SetBounds(itk::LBFGSBOptimizer* optimizer, unsigned int n, double bound)
{
  itk::LBFGSBOptimizer::BoundSelectionType selection(n);
  itk::LBFGSBOptimizer::BoundValueType upper(n), lower(n);
  selection.Fill(2);
  upper.Fill(bound);
  lower.Fill(-bound);
  optimizer->SetBoundSelection(selection);
  optimizer->SetUpperBound(upper);
  optimizer->SetLowerBound(lower);
}
} // namespace

int Registration::RegisterSimilarity(SectionImagePointer reference, SectionImagePointer moving1,
                                     SectionImagePointer moving2, SimilarityPointer transform1,
                                     SimilarityPointer transform2, SectionMaskPointer referenceMask,
                                     SectionMaskPointer movingMask, bool observe)
{
  wxStreamToRichTextRedirector redirect(log, std::cout);
  std::cout << "Register" << std::endl;
  if (!reference || !moving1 || !moving2 || !transform1 || !transform2 || !referenceMask || !movingMask) {
    std::cout << "Register needs the reference, both moving sections, both transforms and both masks" << std::endl;
    return 1;
  }

  using Optimizer = itk::RegularStepGradientDescentOptimizer;
  auto optimizer = Optimizer::New();
  auto interpolator = itk::LinearInterpolateImageFunction<ImageType, double>::New();
  auto method = JointRegistrationMethod::New();
  auto placeholder = itk::Similarity2DTransform2<double>::New();
  auto jointMetric = SimilarityMetric::New();
  method->SetOptimizer(optimizer);
  method->SetTransform(placeholder);
  method->SetInterpolator(interpolator);
  method->SetMetric(jointMetric);

  jointMetric->SetNumberOfHistogramBins(25);
  jointMetric->SetNumberOfFixedImageSamples(2500);
  jointMetric->ReinitializeSeed(kSimilaritySamplingSeed);

  using Smoothing = itk::DiscreteGaussianImageFilter<ImageType, ImageType>;
  const auto smoothing = [](ImageType* image) {
    auto filter = Smoothing::New();
    filter->SetInput(image);
    filter->SetVariance(10.0);
    return filter;
  };
  auto smoothedReference = smoothing(reference);
  auto smoothed1 = smoothing(moving1);
  auto smoothed2 = smoothing(moving2);
  smoothedReference->Update();
  smoothed1->Update();
  smoothed2->Update();
  method->SetFixedImage(smoothedReference->GetOutput());
  method->SetMovingImage(smoothed1->GetOutput());
  jointMetric->SmoothedFixedImage = smoothedReference->GetOutput();
  jointMetric->MovingImage1 = smoothed1->GetOutput();
  jointMetric->MovingImage2 = smoothed2->GetOutput();

  jointMetric->SetFixedImageMask(MaskObjectOn(referenceMask));
  jointMetric->SetMovingImageMask(MaskObjectOn(movingMask));
  jointMetric->SampleMaskImage = referenceMask;
  jointMetric->MovingMaskImage = movingMask;

  method->SetFixedImageRegion(reference->GetBufferedRegion());

  // The centre is the middle pixel counted from index 0, whatever the region's start.
  const auto size = reference->GetLargestPossibleRegion().GetSize();
  ImageType::IndexType middle;
  middle[0] = static_cast<itk::IndexValueType>(size[0] / 2);
  middle[1] = static_cast<itk::IndexValueType>(size[1] / 2);
  ImageType::PointType centre;
  reference->TransformIndexToPhysicalPoint(middle, centre);
  placeholder->SetCenter(centre);
  transform1->SetCenter(centre);
  transform2->SetCenter(centre);

  itk::Similarity2DTransform2<double>::ParametersType initial(8);
  initial.Fill(0.0);
  initial[0] = 1.0;
  initial[4] = 1.0;
  method->SetInitialTransformParameters(initial);

  Optimizer::ScalesType scales(8);
  const double scaleValues[8] = {10.0, 1.0, 0.001, 0.001, 10.0, 1.0, 0.001, 0.001};
  for (unsigned int i = 0; i < 8; ++i)
    scales[i] = scaleValues[i];
  optimizer->SetScales(scales);
  optimizer->SetMaximumStepLength(0.5);
  optimizer->SetMinimumStepLength(0.001);
  optimizer->SetNumberOfIterations(10000);
  optimizer->MinimizeOn();
  if (observe) {
    auto observer = CommandIterationUpdate::New();
    observer->logControl = log;
    optimizer->AddObserver(itk::IterationEvent(), observer);
  }

  transform1->SetIdentity();
  transform2->SetIdentity();
  transform1->SetCenter(centre);
  transform2->SetCenter(centre);
  jointMetric->Transform1 = transform1.GetPointer();
  jointMetric->Transform2 = transform2.GetPointer();

  SetGradientFilters(jointMetric);

  try {
    std::cout << "Start Register" << std::endl;
    method->Update();
    std::cout << "Optimizer stop condition = " << optimizer->GetStopConditionDescription() << std::endl;
    // The same descent again from where the search stopped, scored so that
    // its optimum lies at the alignment rather than at the coarse
    // histogram's and the samples' own.
    auto pixels = MaskedPixels(reference, referenceMask, kRefinementPixels);
    if (!pixels.empty()) {
      std::cout << "Refine on " << pixels.size() << " reference pixels with " << kRefinementBins << " bins"
                << std::endl;
      const auto spacing = reference->GetSpacing();
      const double sigma = kRefinementSigma * std::max(spacing[0], spacing[1]);
      ImageType::Pointer sharperReference = Smoothed(reference, sigma);
      ImageType::Pointer sharper1 = Smoothed(moving1, sigma);
      ImageType::Pointer sharper2 = Smoothed(moving2, sigma);
      method->SetFixedImage(sharperReference);
      method->SetMovingImage(sharper1);
      jointMetric->SmoothedFixedImage = sharperReference;
      jointMetric->MovingImage1 = sharper1;
      jointMetric->MovingImage2 = sharper2;
      SetGradientFilters(jointMetric);
      jointMetric->SetNumberOfHistogramBins(kRefinementBins);
      // The same derivative accumulated per sample: an explicit table of
      // bins x bins x 8 entries costs more than the samples at 100 bins.
      jointMetric->SetUseExplicitPDFDerivatives(false);
      jointMetric->SetFixedImageIndexes(pixels);
      jointMetric->SetUseFixedImageIndexes(true);
      method->SetInitialTransformParameters(method->GetLastTransformParameters());
      method->Modified();
      method->Update();
      std::cout << "Optimizer stop condition = " << optimizer->GetStopConditionDescription() << std::endl;
    }
  } catch (const itk::ExceptionObject& error) {
    std::cout << "ExceptionObject caught !" << std::endl;
    std::cout << error.GetDescription() << std::endl;
    return 1;
  }

  const auto finalParameters = method->GetLastTransformParameters();
  for (unsigned int i = 0; i < 8; ++i)
    std::cout << "finalParameters[" << i << "] = " << finalParameters[i] << std::endl;
  // The metric leaves the transforms at its last evaluation, which need not be
  // the optimiser's final position.
  itk::Similarity2DTransform<double>::ParametersType p1(4), p2(4);
  for (unsigned int i = 0; i < 4; ++i) {
    p1[i] = finalParameters[i];
    p2[i] = finalParameters[4 + i];
  }
  transform1->SetParameters(p1);
  transform2->SetParameters(p2);
  return 0;
}

void Registration::GetBsplineParameters(itk::Vector<double, 2u>& gridSpacingOut, itk::Point<double, 2u>& gridOrigin,
                                        itk::ImageRegion<2u>& gridRegion, itk::Matrix<double, 2u, 2u>& gridDirection,
                                        double* spacing, SectionImagePointer image)
{
  // The grids follow the axes of the smoothed reference; without one, those of the image itself.
  const auto& direction =
    metric && metric->SmoothedFixedImage ? metric->SmoothedFixedImage->GetDirection() : image->GetDirection();
  const BsplineGrid grid = GridOver(image, spacing, direction, gridRegion.GetIndex());
  gridSpacingOut[0] = grid.spacing[0];
  gridSpacingOut[1] = grid.spacing[1];
  gridOrigin = grid.origin;
  gridRegion = grid.region;
  gridDirection = grid.direction;
}

void Registration::InitializeBspline(SectionImagePointer reference, SectionImagePointer moving1,
                                     SectionImagePointer moving2, BsplinePointer transform1, BsplinePointer transform2,
                                     SectionMaskPointer referenceMask, SectionMaskPointer movingMask, double spacing,
                                     double sigma, double boundFactor, int bins, SimilarityPointer bulk1,
                                     SimilarityPointer bulk2, double sampleFraction, bool unused)
{
  // The single-grid form is the dual form with the reference as both grid images.
  InitializeBsplineDual(reference, nullptr, nullptr, moving1, moving2, transform1, transform2, referenceMask,
                        movingMask, spacing, sigma, boundFactor, bins, bulk1, bulk2, sampleFraction, unused);
}

void Registration::InitializeBsplineDual(SectionImagePointer reference, SectionImagePointer grid1,
                                         SectionImagePointer grid2, SectionImagePointer moving1,
                                         SectionImagePointer moving2, BsplinePointer transform1,
                                         BsplinePointer transform2, SectionMaskPointer referenceMask,
                                         SectionMaskPointer movingMask, double spacing, double sigma,
                                         double boundFactor, int bins, SimilarityPointer bulk1,
                                         SimilarityPointer bulk2, double sampleFraction, bool)
{
  wxStreamToRichTextRedirector redirect(log, std::cout);
  if (!reference || !moving1 || !moving2 || !transform1 || !transform2) {
    std::cout << "InitializeBspline needs the reference, both moving sections and both transforms" << std::endl;
    // A run after a refused set-up finds nothing to run.
    metric = nullptr;
    registrationMethod = nullptr;
    transform = nullptr;
    return;
  }
  // A transform without a grid image of its own covers the smoothed reference.
  const bool dual = grid1 || grid2;

  metric = JointBsplineMetric::New();
  auto interpolator = itk::LinearInterpolateImageFunction<ImageType, double>::New();
  registrationMethod = JointRegistrationMethod::New();
  registrationMethod->SetMetric(metric);
  registrationMethod->SetInterpolator(interpolator);
  transform = itk::Generic2DTransform<double>::New();

  metric->Transform1 = transform1.GetPointer();
  metric->Transform2 = transform2.GetPointer();
  registrationMethod->SetFixedImage(reference);
  registrationMethod->SetMovingImage(moving1);
  registrationMethod->SetFixedImageRegion(reference->GetLargestPossibleRegion());
  metric->SetUseCachingOfBSplineWeights(false);

  metric->SmoothedFixedImage = Smoothed(reference, sigma);
  metric->MovingImage1 = Smoothed(moving1, sigma);
  metric->MovingImage2 = Smoothed(moving2, sigma);
  metric->SampleMaskImage = referenceMask;
  metric->MovingMaskImage = movingMask;

  if (sampleFraction == 1.0) {
    metric->SetUseAllPixels(true);
  } else {
    const auto size = metric->SmoothedFixedImage->GetBufferedRegion().GetSize();
    const auto pixels = static_cast<std::uint32_t>(size[0] * size[1]);
    metric->SetNumberOfFixedImageSamples(static_cast<std::uint32_t>(pixels * sampleFraction));
  }
  metric->SetNumberOfHistogramBins(static_cast<itk::SizeValueType>(std::max(bins, 0)));

  double controlSpacing[2] = {spacing, spacing};
  const auto direction = metric->SmoothedFixedImage->GetDirection();
  BsplineTransform::RegionType::IndexType start;
  start.Fill(0);
  const SectionImagePointer coverFirst = grid1 ? grid1 : metric->SmoothedFixedImage;
  const SectionImagePointer coverSecond = grid2 ? grid2 : metric->SmoothedFixedImage;
  const BsplineGrid gridFirst = GridOver(coverFirst, controlSpacing, direction, start);
  const BsplineGrid gridSecond = dual ? GridOver(coverSecond, controlSpacing, direction, start) : gridFirst;
  gridSpacing[0] = spacing;
  gridSpacing[1] = spacing;
  ApplyGrid(transform1, gridFirst);
  ApplyGrid(transform2, gridSecond);

  const unsigned int n1 = ResetCoefficients(transform1, gridFirst.region);
  const unsigned int n2 = ResetCoefficients(transform2, gridSecond.region);
  bestParameters1.SetSize(n1);
  bestParameters1.Fill(0.0);
  bestParameters2.SetSize(n2);
  bestParameters2.Fill(0.0);
  resultValue = 100000.0;
  // A run needs grid images; without grid images of their own both transforms
  // cover the (smoothed) reference, over which their grids were laid.
  metric->GridImage1 = coverFirst;
  metric->GridImage2 = coverSecond;

  transform->numberOfParameters = static_cast<int>(n1 + n2);
  itk::Generic2DTransform<double>::ParametersType zeros(n1 + n2);
  zeros.Fill(0.0);
  transform->SetParameters(zeros);
  registrationMethod->SetTransform(transform);

  transform1->SetBulkTransform(bulk1);
  transform2->SetBulkTransform(bulk2);

  controlPointSpacing = spacing;
  coefficientBound = spacing * boundFactor;
  if (dual)
    std::cout << "transform->numberOfParameters " << transform->numberOfParameters << std::endl;
}

double Registration::RunBspline(SectionImagePointer reference, SectionImagePointer moving1,
                                SectionImagePointer moving2, bool observe)
{
  return RunBspline(reference, moving1, moving2, 1e10, 1e-4, 50, 50, 10, observe);
}

double Registration::RunBspline(SectionImagePointer reference, SectionImagePointer moving1,
                                SectionImagePointer moving2, double convergenceFactor, double gradientTolerance,
                                int iterations, int evaluations, int corrections, bool observe)
{
  wxStreamToRichTextRedirector redirect(log, std::cout);
  if (!metric || !registrationMethod || !transform || !reference || !moving1 || !moving2) {
    std::cerr << "RunBspline needs InitializeBspline or InitializeBsplineDual first, and three images" << std::endl;
    return std::numeric_limits<double>::quiet_NaN();
  }
  auto optimizer = itk::LBFGSBOptimizer::New();
  auto* first = dynamic_cast<BsplineTransform*>(metric->Transform1.GetPointer());
  auto* second = dynamic_cast<BsplineTransform*>(metric->Transform2.GetPointer());
  const unsigned int n1 = first->GetNumberOfParameters();
  const unsigned int n2 = second->GetNumberOfParameters();
  const unsigned int n = transform->GetNumberOfParameters();

  SetBounds(optimizer, n, coefficientBound);
  optimizer->MinimizeOn();
  optimizer->SetCostFunctionConvergenceFactor(convergenceFactor);
  optimizer->SetProjectedGradientTolerance(gradientTolerance);
  optimizer->SetMaximumNumberOfIterations(static_cast<unsigned int>(std::max(iterations, 0)));
  optimizer->SetMaximumNumberOfEvaluations(static_cast<unsigned int>(std::max(evaluations, 0)));
  optimizer->SetMaximumNumberOfCorrections(static_cast<unsigned int>(std::max(corrections, 0)));
  registrationMethod->SetOptimizer(optimizer);

  itk::Generic2DTransform<double>::ParametersType start(n1 + n2);
  for (unsigned int i = 0; i < n1; ++i)
    start[i] = bestParameters1[i];
  for (unsigned int i = 0; i < n2; ++i)
    start[n1 + i] = bestParameters2[i];
  transform->SetParameters(start);
  registrationMethod->SetInitialTransformParameters(transform->GetParameters());
  if (observe) {
    auto observer = CommandIterationUpdateBspline::New();
    observer->logControl = log;
    optimizer->AddObserver(itk::IterationEvent(), observer);
  }

  metric->SmoothedFixedImage = reference;
  metric->MovingImage1 = moving1;
  metric->MovingImage2 = moving2;
  SetGradientFilters(metric);

  bool finished = true;
  try {
    registrationMethod->Update();
  } catch (const itk::ExceptionObject& error) {
    std::cerr << "ExceptionObject caught !" << std::endl;
    std::cerr << error.GetDescription() << std::endl;
    finished = false;
  }

  // An interrupted run is not kept, and has no value: the optimizer's value
  // may belong to a half-done step, or to no evaluation at all.
  if (!finished) {
    SetJointCoefficients(first, second, bestParameters1, bestParameters2);
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double value = optimizer->GetValue();
  if (value < resultValue) {
    const auto& p = registrationMethod->GetLastTransformParameters();
    for (unsigned int i = 0; i < n1; ++i)
      bestParameters1[i] = p[i];
    for (unsigned int i = 0; i < n2; ++i)
      bestParameters2[i] = p[n1 + i];
    resultValue = value;
  }
  SetJointCoefficients(first, second, bestParameters1, bestParameters2);
  return value;
}

void Registration::RegisterBspline(SectionImagePointer reference, SectionImagePointer moving1,
                                   SectionImagePointer moving2, BsplinePointer transform1, BsplinePointer transform2,
                                   SectionMaskPointer referenceMask, SectionMaskPointer movingMask, double spacing,
                                   double sigma, double boundFactor, SimilarityPointer bulk1, SimilarityPointer bulk2,
                                   bool observe)
{
  wxStreamToRichTextRedirector redirect(log, std::cout);
  std::cout << "non-rigid" << std::endl;
  if (!reference || !moving1 || !moving2 || !transform1 || !transform2 || !referenceMask || !movingMask) {
    std::cout << "non-rigid needs the reference, both moving sections, both transforms and both masks" << std::endl;
    return;
  }

  auto jointMetric = JointBsplineMetric::New();
  auto optimizer = itk::LBFGSBOptimizer::New();
  auto interpolator = itk::LinearInterpolateImageFunction<ImageType, double>::New();
  auto method = JointRegistrationMethod::New();
  auto placeholder = itk::Generic2DTransform<double>::New();
  method->SetMetric(jointMetric);
  method->SetOptimizer(optimizer);
  method->SetInterpolator(interpolator);

  jointMetric->Transform1 = transform1.GetPointer();
  jointMetric->Transform2 = transform2.GetPointer();
  method->SetFixedImage(reference);
  method->SetMovingImage(moving1);
  method->SetFixedImageRegion(reference->GetLargestPossibleRegion());
  jointMetric->SetUseCachingOfBSplineWeights(false);

  jointMetric->SmoothedFixedImage = Smoothed(reference, sigma);
  jointMetric->MovingImage1 = Smoothed(moving1, sigma);
  jointMetric->MovingImage2 = Smoothed(moving2, sigma);
  jointMetric->SetFixedImageMask(MaskObjectOn(referenceMask));
  jointMetric->SetMovingImageMask(MaskObjectOn(movingMask));
  jointMetric->SampleMaskImage = referenceMask;
  jointMetric->MovingMaskImage = movingMask;
  jointMetric->SetUseAllPixels(true);
  // Both grids cover the reference, so both moving images may take part anywhere on it.
  jointMetric->GridImage1 = jointMetric->SmoothedFixedImage;
  jointMetric->GridImage2 = jointMetric->SmoothedFixedImage;

  double controlSpacing[2] = {spacing, spacing};
  BsplineTransform::RegionType::IndexType start;
  start.Fill(0);
  const BsplineGrid grid =
    GridOver(jointMetric->SmoothedFixedImage, controlSpacing, jointMetric->SmoothedFixedImage->GetDirection(), start);
  ApplyGrid(transform1, grid);
  ApplyGrid(transform2, grid);
  const unsigned int n = ResetCoefficients(transform1, grid.region);
  ResetCoefficients(transform2, grid.region);
  placeholder->numberOfParameters = static_cast<int>(2 * n);
  itk::Generic2DTransform<double>::ParametersType zeros(2 * n);
  zeros.Fill(0.0);
  placeholder->SetParameters(zeros);
  method->SetTransform(placeholder);
  method->SetInitialTransformParameters(placeholder->GetParameters());

  transform1->SetBulkTransform(bulk1);
  transform2->SetBulkTransform(bulk2);

  SetBounds(optimizer, placeholder->GetNumberOfParameters(), spacing * boundFactor);
  optimizer->MinimizeOn();
  optimizer->SetCostFunctionConvergenceFactor(1e7);
  optimizer->SetProjectedGradientTolerance(1e-10);
  optimizer->SetMaximumNumberOfIterations(500);
  optimizer->SetMaximumNumberOfEvaluations(100);
  optimizer->SetMaximumNumberOfCorrections(50);
  if (observe) {
    auto observer = CommandIterationUpdateBspline::New();
    observer->logControl = log;
    optimizer->AddObserver(itk::IterationEvent(), observer);
  }

  SetGradientFilters(jointMetric);

  try {
    method->Update();
    std::cout << "Optimizer stop condition: " << optimizer->GetStopConditionDescription() << std::endl;
    const auto& p = method->GetLastTransformParameters();
    itk::OptimizerParameters<double> p1(n), p2(n);
    for (unsigned int i = 0; i < n; ++i) {
      p1[i] = p[i];
      p2[i] = p[n + i];
    }
    SetJointCoefficients(transform1, transform2, p1, p2);
  } catch (const itk::ExceptionObject& error) {
    std::cerr << "ExceptionObject caught !" << std::endl;
    std::cerr << error.GetDescription() << std::endl;
  }
  std::cout << "end" << std::endl;
}

namespace {
template <typename T>
void InsertionSort(T* values, int count)
{
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && values[j - 1] > values[j]; --j)
      std::swap(values[j - 1], values[j]);
}
} // namespace

void Registration::insertion_sort(float* values, int count)
{
  InsertionSort(values, count);
}

void Registration::insertion_sort(double* values, int count)
{
  InsertionSort(values, count);
}
