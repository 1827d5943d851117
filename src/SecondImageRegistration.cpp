// The one unit that instantiates the registration, landmark, flip and
// permutation filters of the second-image tool.
#include "SecondImageRegistration.h"

#include <itkExtractImageFilter.h>
#include <itkFlipImageFilter.h>
#include <itkImageDuplicator.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegistrationMethod.h>
#include <itkJoinSeriesImageFilter.h>
#include <itkLandmarkBasedTransformInitializer.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetric.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkPermuteAxesImageFilter.h>
#include <itkRGBToLuminanceImageFilter.h>
#include <itkRescaleIntensityImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>
#include <itkVersorRigid3DTransformOptimizer.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace secondimage {

size_t PairCount(const std::vector<Point>& mainLandmarks, const std::vector<Point>& secondLandmarks)
{
  return std::min<size_t>({5, mainLandmarks.size(), secondLandmarks.size()});
}

Point CentralVoxelPoint(const Image* image)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  Image::IndexType centre;
  for (unsigned d = 0; d < 3; ++d)
    centre[d] = static_cast<Image::IndexValueType>(size[d] / 2);
  Point p;
  image->TransformIndexToPhysicalPoint(centre, p);
  return p;
}

Transform::Pointer LandmarkStartTransform(const Image* mainImage, const std::vector<Point>& mainLandmarks,
                                          const std::vector<Point>& secondLandmarks)
{
  auto transform = Transform::New();
  transform->SetIdentity();
  transform->SetCenter(CentralVoxelPoint(mainImage));
  const size_t pairs = PairCount(mainLandmarks, secondLandmarks);
  // Without a pair the initializer would divide by zero; the centred identity is the start then.
  if (pairs == 0)
    return transform;
  using Initializer = itk::LandmarkBasedTransformInitializer<Transform, Image, Image>;
  auto initializer = Initializer::New();
  Initializer::LandmarkPointContainer fixedPoints, movingPoints;
  for (size_t k = 0; k < pairs; ++k) {
    fixedPoints.push_back(mainLandmarks[k]);
    movingPoints.push_back(secondLandmarks[k]);
  }
  initializer->SetFixedLandmarks(fixedPoints);
  initializer->SetMovingLandmarks(movingPoints);
  initializer->SetTransform(transform);
  initializer->InitializeTransform();
  return transform;
}

std::vector<Point> MapByInverse(const Transform* transform, const std::vector<Point>& points)
{
  auto inverse = Transform::New();
  std::vector<Point> mapped;
  if (!transform->GetInverse(inverse))
    return points;
  for (const Point& p : points)
    mapped.push_back(inverse->TransformPoint(p));
  return mapped;
}

Image::Pointer ResampleOnto(const Image* moving, const Image* grid, const Transform* transform, float outside)
{
  using Resample = itk::ResampleImageFilter<Image, Image, double, double>;
  auto resample = Resample::New();
  resample->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
  resample->SetOutputSpacing(grid->GetSpacing());
  resample->SetOutputOrigin(grid->GetOrigin());
  resample->SetOutputDirection(grid->GetDirection());
  resample->SetSize(grid->GetBufferedRegion().GetSize());
  resample->SetOutputStartIndex(grid->GetBufferedRegion().GetIndex());
  resample->SetTransform(transform);
  resample->SetDefaultPixelValue(outside);
  resample->SetInput(moving);
  resample->Update();
  auto copy = itk::ImageDuplicator<Image>::New();
  copy->SetInputImage(resample->GetOutput());
  copy->Update();
  return copy->GetOutput();
}

float MinimumValue(const Image* image)
{
  if (image == nullptr || image->GetBufferedRegion().GetNumberOfPixels() == 0)
    return 0.0f;
  auto calculator = itk::MinimumMaximumImageCalculator<Image>::New();
  calculator->SetImage(image);
  calculator->ComputeMinimum();
  return calculator->GetMinimum();
}

namespace {

// A width of 0 means no smoothing; RigidParametersProblem refuses the others the filter cannot take.
Image::ConstPointer Smoothed(const Image* image, float sigma)
{
  if (!(sigma > 0.0f))
    return image;
  auto smooth = itk::SmoothingRecursiveGaussianImageFilter<Image, Image>::New();
  smooth->SetSigma(sigma);
  smooth->SetInput(image);
  smooth->Update();
  return smooth->GetOutput();
}

}  // namespace

std::string RigidParametersProblem(const RigidParameters& parameters)
{
  const struct {
    float value;
    const char* field;
  } widths[] = {{parameters.fixedSmoothing, "Smoothing fixed:"}, {parameters.movingSmoothing, "Smoothing moving:"}};
  for (const auto& w : widths)
    if (!std::isfinite(w.value) || w.value < 0.0f)
      return std::string("\"") + w.field + "\" must be 0 (no smoothing) or a positive width.";
  if (!std::isfinite(parameters.maximumStep) || !(parameters.maximumStep > 0.0f))
    return "\"Maximum step length:\" must be a positive number.";
  if (!std::isfinite(parameters.minimumStep) || parameters.minimumStep < 0.0f ||
      parameters.minimumStep > parameters.maximumStep)
    return "\"Minimum step length:\" must lie between 0 and the maximum step length.";
  if (parameters.samples == 0)
    return "\"Number of samples:\" must be at least 1.";
  return std::string();
}

bool RegisterRigid(const Image* fixed, const Image* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error)
{
  log << "RegisterRigid" << std::endl;
  error = RigidParametersProblem(parameters);
  if (!error.empty())
    return false;
  using Metric = itk::MattesMutualInformationImageToImageMetric<Image, Image>;
  using Optimizer = itk::VersorRigid3DTransformOptimizer;
  using Interpolator = itk::LinearInterpolateImageFunction<Image, double>;
  using Method = itk::ImageRegistrationMethod<Image, Image>;
  auto metric = Metric::New();
  auto optimizer = Optimizer::New();
  auto method = Method::New();
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetInterpolator(Interpolator::New());
  method->SetTransform(transform);

  const Transform::ParametersType start = transform->GetParameters();
  try {
    // The smoothing filters throw too (an axis of fewer than four voxels), so they run inside.
    const Image::ConstPointer fixedUsed = Smoothed(fixed, parameters.fixedSmoothing);
    const Image::ConstPointer movingUsed = Smoothed(moving, parameters.movingSmoothing);
    method->SetFixedImage(fixedUsed);
    method->SetMovingImage(movingUsed);
    method->SetFixedImageRegion(fixed->GetBufferedRegion());

    if (useMask && mask != nullptr) {
      auto maskObject = itk::ImageMaskSpatialObject<3>::New();
      maskObject->SetImage(mask);
      maskObject->Update();
      metric->SetFixedImageMask(maskObject);
    }
    metric->SetNumberOfSpatialSamples(parameters.samples);
    // The metric needs at least five bins.
    metric->SetNumberOfHistogramBins(std::max<long>(5, parameters.bins));

    method->SetInitialTransformParameters(start);
    Optimizer::ScalesType scales(transform->GetNumberOfParameters());
    const double scaleValues[6] = {1, 1, 1, 0.001, 0.001, 0.001};
    for (unsigned i = 0; i < 6; ++i)
      scales[i] = scaleValues[i];
    optimizer->SetScales(scales);
    optimizer->SetMaximumStepLength(parameters.maximumStep);
    optimizer->SetMinimumStepLength(parameters.minimumStep);
    optimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(std::max<long>(0, parameters.iterations)));
    method->Update();
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    transform->SetParameters(start);
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    transform->SetParameters(start);
    return false;
  }
  const auto result = method->GetLastTransformParameters();
  log << "Optimizer stop condition: " << optimizer->GetStopConditionDescription() << std::endl << std::endl
      << std::endl;
  log << "Result = " << std::endl;
  log << " versor X      = " << result[0] << std::endl;
  log << " versor Y      = " << result[1] << std::endl;
  log << " versor Z      = " << result[2] << std::endl;
  log << " Translation X = " << result[3] << std::endl;
  log << " Translation Y = " << result[4] << std::endl;
  log << " Translation Z = " << result[5] << std::endl;
  log << " Iterations    = " << optimizer->GetCurrentIteration() << std::endl;
  log << " Metric value  = " << optimizer->GetValue() << std::endl;
  transform->SetParameters(result);
  const auto matrix = transform->GetMatrix();
  log << "Matrix = " << std::endl;
  for (unsigned r = 0; r < 3; ++r)
    log << matrix[r][0] << " " << matrix[r][1] << " " << matrix[r][2] << std::endl;
  log << std::endl;
  log << "Offset = " << std::endl << transform->GetOffset() << std::endl;
  return true;
}

template <typename TImage>
typename TImage::Pointer Mirrored(const TImage* image, const std::array<bool, 3>& flip,
                                  const typename TImage::PointType& origin)
{
  auto filter = itk::FlipImageFilter<TImage>::New();
  typename itk::FlipImageFilter<TImage>::FlipAxesArrayType axes;
  for (unsigned d = 0; d < 3; ++d)
    axes[d] = flip[d];
  filter->SetFlipAxes(axes);
  filter->SetInput(image);
  filter->Update();
  typename TImage::Pointer result = filter->GetOutput();
  result->DisconnectPipeline();
  // The filter moves the origin; the mirrored values stay on the volume's grid.
  result->SetOrigin(origin);
  return result;
}

bool AxisOrderOfText(const std::string& text, std::array<unsigned, 3>& order)
{
  const struct {
    const char* text;
    std::array<unsigned, 3> order;
  } orders[] = {{"X-Z-Y", {{0, 2, 1}}},
                {"Y-X-Z", {{1, 0, 2}}},
                {"Y-Z-X", {{1, 2, 0}}},
                {"Z-X-Y", {{2, 0, 1}}},
                {"Z-Y-X", {{2, 1, 0}}}};
  for (const auto& o : orders)
    if (text == o.text) {
      order = o.order;
      return true;
    }
  return false;
}

template <typename TImage>
typename TImage::Pointer Permuted(const TImage* image, const std::array<unsigned, 3>& order)
{
  auto filter = itk::PermuteAxesImageFilter<TImage>::New();
  typename itk::PermuteAxesImageFilter<TImage>::PermuteOrderArrayType permutation;
  for (unsigned d = 0; d < 3; ++d)
    permutation[d] = order[d];
  filter->SetOrder(permutation);
  filter->SetInput(image);
  filter->Update();
  typename TImage::Pointer result = filter->GetOutput();
  result->DisconnectPipeline();
  typename TImage::SpacingType spacing;
  typename TImage::PointType origin;
  for (unsigned d = 0; d < 3; ++d) {
    spacing[d] = image->GetSpacing()[order[d]];
    origin[d] = image->GetOrigin()[order[d]];
  }
  // The world axes are reordered with the index axes (the origin above), so
  // the direction is reordered in both: an axis-aligned volume stays axis-aligned
  // and an oblique one keeps its orientation in the reordered world.
  typename TImage::DirectionType direction;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      direction[r][c] = image->GetDirection()[order[r]][order[c]];
  result->SetSpacing(spacing);
  result->SetOrigin(origin);
  result->SetDirection(direction);
  return result;
}

namespace {

template <typename TPixel, typename TStep>
typename itk::Image<TPixel, 4>::Pointer EachFrame(const itk::Image<TPixel, 4>* series, TStep step)
{
  using Series = itk::Image<TPixel, 4>;
  using Frame = itk::Image<TPixel, 3>;
  const auto region = series->GetLargestPossibleRegion();
  const auto frames = region.GetSize()[3];
  auto join = itk::JoinSeriesImageFilter<Frame, Series>::New();
  join->SetSpacing(series->GetSpacing()[3]);
  join->SetOrigin(series->GetOrigin()[3]);
  for (itk::SizeValueType t = 0; t < frames; ++t) {
    auto extract = itk::ExtractImageFilter<Series, Frame>::New();
    auto frameRegion = region;
    frameRegion.SetIndex(3, region.GetIndex(3) + static_cast<itk::IndexValueType>(t));
    frameRegion.SetSize(3, 0);
    extract->SetExtractionRegion(frameRegion);
    extract->SetDirectionCollapseToSubmatrix();
    extract->SetInput(series);
    extract->Update();
    join->SetInput(static_cast<unsigned>(t), step(extract->GetOutput()));
  }
  join->Update();
  typename Series::Pointer result = join->GetOutput();
  result->DisconnectPipeline();
  return result;
}

}  // namespace

template <typename TPixel>
typename itk::Image<TPixel, 4>::Pointer MirroredSeries(const itk::Image<TPixel, 4>* series,
                                                       const std::array<bool, 3>& flip,
                                                       const itk::Point<double, 3>& origin)
{
  using Frame = itk::Image<TPixel, 3>;
  return EachFrame<TPixel>(series, [&](const Frame* frame) { return Mirrored<Frame>(frame, flip, origin); });
}

template <typename TPixel>
typename itk::Image<TPixel, 4>::Pointer PermutedSeries(const itk::Image<TPixel, 4>* series,
                                                       const std::array<unsigned, 3>& order)
{
  using Series = itk::Image<TPixel, 4>;
  using Frame = itk::Image<TPixel, 3>;
  auto result = EachFrame<TPixel>(series, [&](const Frame* frame) { return Permuted<Frame>(frame, order); });
  typename Series::SpacingType spacing = series->GetSpacing();
  typename Series::PointType origin = series->GetOrigin();
  for (unsigned d = 0; d < 3; ++d) {
    spacing[d] = series->GetSpacing()[order[d]];
    origin[d] = series->GetOrigin()[order[d]];
  }
  // The space axes reordered as in Permuted; time keeps its row and column.
  typename Series::DirectionType direction = series->GetDirection();
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      direction[r][c] = series->GetDirection()[order[r]][order[c]];
  result->SetSpacing(spacing);
  result->SetOrigin(origin);
  result->SetDirection(direction);
  return result;
}

ColourVolume::Pointer SwappedXY(const ColourVolume* volume)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  ColourVolume::SizeType swappedSize;
  swappedSize[0] = size[1];
  swappedSize[1] = size[0];
  swappedSize[2] = size[2];
  auto out = ColourVolume::New();
  out->SetRegions(ColourVolume::RegionType(swappedSize));
  ColourVolume::SpacingType spacing;
  spacing[0] = volume->GetSpacing()[1];
  spacing[1] = volume->GetSpacing()[0];
  spacing[2] = volume->GetSpacing()[2];
  ColourVolume::PointType origin;
  origin[0] = volume->GetOrigin()[1];
  origin[1] = volume->GetOrigin()[0];
  origin[2] = volume->GetOrigin()[2];
  out->SetSpacing(spacing);
  out->SetOrigin(origin);
  out->Allocate();
  const auto start = volume->GetLargestPossibleRegion().GetIndex();
  for (itk::IndexValueType k = 0; k < static_cast<itk::IndexValueType>(size[2]); ++k)
    for (itk::IndexValueType j = 0; j < static_cast<itk::IndexValueType>(size[0]); ++j)
      for (itk::IndexValueType i = 0; i < static_cast<itk::IndexValueType>(size[1]); ++i) {
        ColourVolume::IndexType source = {{start[0] + j, start[1] + i, start[2] + k}};
        ColourVolume::IndexType target = {{i, j, k}};
        out->SetPixel(target, volume->GetPixel(source));
      }
  return out;
}

Image::Pointer GreyFromColour(const ColourVolume* volume)
{
  auto luminance = itk::RGBToLuminanceImageFilter<ColourVolume, Image>::New();
  luminance->SetInput(volume);
  auto rescale = itk::RescaleIntensityImageFilter<Image, Image>::New();
  rescale->SetInput(luminance->GetOutput());
  rescale->SetOutputMinimum(0);
  rescale->SetOutputMaximum(1000);
  rescale->Update();
  auto copy = itk::ImageDuplicator<Image>::New();
  copy->SetInputImage(rescale->GetOutput());
  copy->Update();
  return copy->GetOutput();
}

size_t ReplaceValue(Image* image, float from, float to)
{
  size_t changed = 0;
  const size_t count = image->GetBufferedRegion().GetNumberOfPixels();
  float* p = image->GetBufferPointer();
  for (size_t i = 0; i < count; ++i)
    if (p[i] == from) {
      p[i] = to;
      ++changed;
    }
  return changed;
}

template Image::Pointer Mirrored<Image>(const Image*, const std::array<bool, 3>&, const Image::PointType&);
template Mask::Pointer Mirrored<Mask>(const Mask*, const std::array<bool, 3>&, const Mask::PointType&);
template ColourVolume::Pointer Mirrored<ColourVolume>(const ColourVolume*, const std::array<bool, 3>&,
                                                      const ColourVolume::PointType&);
template Image::Pointer Permuted<Image>(const Image*, const std::array<unsigned, 3>&);
template Mask::Pointer Permuted<Mask>(const Mask*, const std::array<unsigned, 3>&);
template ColourVolume::Pointer Permuted<ColourVolume>(const ColourVolume*, const std::array<unsigned, 3>&);
template itk::Image<float, 4>::Pointer MirroredSeries<float>(const itk::Image<float, 4>*, const std::array<bool, 3>&,
                                                             const itk::Point<double, 3>&);
template itk::Image<unsigned char, 4>::Pointer MirroredSeries<unsigned char>(const itk::Image<unsigned char, 4>*,
                                                                             const std::array<bool, 3>&,
                                                                             const itk::Point<double, 3>&);
template itk::Image<itk::RGBPixel<unsigned char>, 4>::Pointer MirroredSeries<itk::RGBPixel<unsigned char>>(
    const itk::Image<itk::RGBPixel<unsigned char>, 4>*, const std::array<bool, 3>&, const itk::Point<double, 3>&);
template itk::Image<float, 4>::Pointer PermutedSeries<float>(const itk::Image<float, 4>*,
                                                             const std::array<unsigned, 3>&);
template itk::Image<unsigned char, 4>::Pointer PermutedSeries<unsigned char>(const itk::Image<unsigned char, 4>*,
                                                                             const std::array<unsigned, 3>&);
template itk::Image<itk::RGBPixel<unsigned char>, 4>::Pointer PermutedSeries<itk::RGBPixel<unsigned char>>(
    const itk::Image<itk::RGBPixel<unsigned char>, 4>*, const std::array<unsigned, 3>&);

}  // namespace secondimage
