// Deformable registration of one section pair: through the work folder, from
// two grey image files, or of two grey images in memory. Also the one
// instantiation of the program's own multi-resolution and SyN methods: the
// displacement field in single and double precision, the two rigid
// instances, and the development driver of the SyN method.

#include "Registration.h"
#include "RegistrationDeformable.h"

#include "IOFactories.h"
#include "RigidSectionRegistration.h"
#include "SectionImages.h"
#include "SyNPairRegistration.h"

#include "itkImageRegistrationMethodv4Modified.hxx"
#include "itkSyNImageRegistrationMethodModified.hxx"

#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkComposeDisplacementFieldsImageFilter.h>
#include <itkCompositeTransform.h>
#include <itkDisplacementFieldTransformParametersAdaptor.h>
#include <itkIdentityTransform.h>
#include <itkImageDuplicator.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMeanImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkShrinkImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>
#include <itkVector.h>

#include <cmath>
#include <iostream>

// These explicit instantiations make the compiler emit the member functions in this unit, which
// needs the two .hxx files included above. Code that sees just the class declarations links
// against them, so a new combination of image and transform types used that way needs its own line
// here.
template class itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage, SectionFieldTransform,
                                                      SectionWorkingImage, SectionPointSet>;
template class itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                      itk::Euler2DTransform<double>, SectionWorkingImage,
                                                      SectionPointSet>;
template class itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                      itk::Rigid2DTransform<double>, SectionWorkingImage,
                                                      SectionPointSet>;
template class itk::SyNImageRegistrationMethodModified<SectionWorkingImage, SectionWorkingImage,
                                                       SectionFieldTransform, SectionWorkingImage, SectionPointSet>;
// The double-precision pair serves the development driver further down; the pair registrations run
// on the working image type.
template class itk::ImageRegistrationMethodv4Modified<DoubleSectionImage, DoubleSectionImage, SectionFieldTransform,
                                                      DoubleSectionImage, SectionPointSet>;
template class itk::SyNImageRegistrationMethodModified<DoubleSectionImage, DoubleSectionImage,
                                                       SectionFieldTransform, DoubleSectionImage, SectionPointSet>;

namespace {

using GreyImage = SectionWorkingImage;
// The stored fields hold single-precision vectors.
using StoredField = itk::Image<itk::Vector<float, 2>, 2>;
using CompositeType = itk::CompositeTransform<double, 2>;

// Onto the working grid: the image's own origin, spacing (ws, ws), identity direction.
GreyImage::Pointer ToWorkingGrid(const GreyImage* image, const DeformableWorkingGrid& grid, float ws)
{
  // The identity transform makes a working pixel read the section at its own physical position:
  // with ws 4, index (3, 2) samples origin + (12, 8). The size comes from the fixed section for
  // both images, so a larger moving section is cut at that extent and a smaller one is filled up
  // with 0.
  auto resample = itk::ResampleImageFilter<GreyImage, GreyImage>::New();
  resample->SetInput(image);
  resample->SetTransform(itk::IdentityTransform<double, 2>::New());
  resample->SetInterpolator(itk::LinearInterpolateImageFunction<GreyImage, double>::New());
  GreyImage::SizeType size;
  size[0] = static_cast<itk::SizeValueType>(grid.nx);
  size[1] = static_cast<itk::SizeValueType>(grid.ny);
  GreyImage::SpacingType spacing;
  spacing.Fill(static_cast<double>(ws));
  GreyImage::DirectionType direction;
  direction.SetIdentity();
  resample->SetSize(size);
  resample->SetOutputOrigin(image->GetOrigin());
  resample->SetOutputSpacing(spacing);
  resample->SetOutputDirection(direction);
  resample->SetDefaultPixelValue(0);
  resample->Update();
  GreyImage::Pointer out = resample->GetOutput();
  // Detaches the image from the filter, which ends with this function; a later Update on the image
  // then cannot reach back into it. The other helpers that return a filter output do the same.
  out->DisconnectPipeline();
  return out;
}

// Averages a box of 2 r + 1 pixels per axis, so radii (2, 2) give the mean of 25 pixels. The image
// keeps its size and spacing; getting coarser is left to ToWorkingGrid.
GreyImage::Pointer MeanFiltered(const GreyImage* image, const DeformableWorkingGrid& grid)
{
  auto mean = itk::MeanImageFilter<GreyImage, GreyImage>::New();
  GreyImage::SizeType radius;
  radius[0] = static_cast<itk::SizeValueType>(grid.meanRadiusX);
  radius[1] = static_cast<itk::SizeValueType>(grid.meanRadiusY);
  mean->SetRadius(radius);
  mean->SetInput(image);
  mean->Update();
  GreyImage::Pointer out = mean->GetOutput();
  out->DisconnectPipeline();
  return out;
}

// A field of zero vectors is the identity transform, the neutral start for the registration. It
// takes the geometry of `like` and none of its pixels.
SectionField::Pointer ZeroField(const GreyImage* like)
{
  auto field = SectionField::New();
  field->CopyInformation(like);
  field->SetRegions(like->GetBufferedRegion());
  // Allocate leaves the buffer uninitialised, so the fill below is what makes the field zero.
  field->Allocate();
  SectionField::PixelType zero;
  zero.Fill(0.0);
  field->FillBuffer(zero);
  return field;
}

// Sigma is a physical length in the unit of the image spacing, not a pixel count, and has to be
// above zero. The recursive filter throws for an image with fewer than four pixels along an axis;
// that exception passes on to the caller.
GreyImage::Pointer Smoothed(const GreyImage* image, float sigma)
{
  auto smooth = itk::SmoothingRecursiveGaussianImageFilter<GreyImage, GreyImage>::New();
  smooth->SetSigma(static_cast<double>(sigma));
  smooth->SetInput(image);
  smooth->Update();
  GreyImage::Pointer out = smooth->GetOutput();
  out->DisconnectPipeline();
  return out;
}

// Writers fail with ITK exceptions, which leave the pair registration.
void WriteField(const SectionField* field, const char* name)
{
  // Copies the field by hand because the file holds float vectors while the registration works in
  // double. The direction is not carried over: working grids have the identity direction, which is
  // also the default of a new image.
  auto stored = StoredField::New();
  stored->SetRegions(field->GetBufferedRegion());
  stored->SetOrigin(field->GetOrigin());
  stored->SetSpacing(field->GetSpacing());
  stored->Allocate();
  itk::ImageRegionConstIterator<SectionField> in(field, field->GetBufferedRegion());
  itk::ImageRegionIterator<StoredField> out(stored, stored->GetBufferedRegion());
  // Both iterators walk the same region in the same order, so one step of each keeps them on the
  // same pixel.
  for (; !in.IsAtEnd(); ++in, ++out) {
    StoredField::PixelType v;
    v[0] = static_cast<float>(in.Get()[0]);
    v[1] = static_cast<float>(in.Get()[1]);
    out.Set(v);
  }
  auto writer = itk::ImageFileWriter<StoredField>::New();
  writer->SetInput(stored);
  writer->SetFileName(name);
  writer->SetUseCompression(true);
  writer->Update();
}

void WriteCheckImage(const GreyImage* image, const char* name, bool compress)
{
  // A null name means that this check image is not wanted, which is no error.
  if (name == nullptr)
    return;
  auto writer = itk::ImageFileWriter<GreyImage>::New();
  writer->SetInput(image);
  writer->SetFileName(name);
  writer->SetUseCompression(compress);
  writer->Update();
}

// `image` resampled onto the grid of `grid` through `transform` (0 outside).
GreyImage::Pointer ResampledThrough(const GreyImage* image, const itk::Transform<double, 2, 2>* transform,
                                    const GreyImage* grid)
{
  // The transform takes points of the output grid to points of `image`, not the other way round.
  // Where it moves x by (3, 0), the output pixel at x takes the value of the image at x + (3, 0).
  // The fixed-to-moving transform therefore brings the moving section onto the fixed grid.
  auto resample = itk::ResampleImageFilter<GreyImage, GreyImage>::New();
  resample->SetInput(image);
  resample->SetTransform(transform);
  resample->SetInterpolator(itk::LinearInterpolateImageFunction<GreyImage, double>::New());
  resample->SetSize(grid->GetBufferedRegion().GetSize());
  resample->SetOutputOrigin(grid->GetOrigin());
  resample->SetOutputSpacing(grid->GetSpacing());
  resample->SetOutputDirection(grid->GetDirection());
  resample->SetDefaultPixelValue(0);
  resample->Update();
  GreyImage::Pointer out = resample->GetOutput();
  out->DisconnectPipeline();
  return out;
}

// The stored field as double vectors, or null when the file cannot be read.
SectionField::Pointer ReadStoredField(const char* name)
{
  // An unreadable field is an expected case here, unlike an unreadable section: it turns into
  // null, and the caller goes on without a stored start.
  try {
    return ReadSectionImage<SectionField>(name);
  } catch (const itk::ExceptionObject&) {
    std::cerr << "No stored field " << name << ", registering the pair afresh" << std::endl;
    return nullptr;
  }
}

// c(x) = w(x) + d(x + w(x)), d interpolated linearly and 0 outside its buffer.
SectionField::Pointer Composed(const SectionField* displacement, const SectionField* warping)
{
  // The warping field acts first, then the displacement field. With w = (2, 0) at x = (10, 10) and
  // d = (1, 1) at (12, 10), the result at x is (3, 1), which leads to (13, 11). Swapping the two
  // arguments gives a different field wherever the vectors vary.
  auto compose = itk::ComposeDisplacementFieldsImageFilter<SectionField, SectionField>::New();
  compose->SetDisplacementField(displacement);
  compose->SetWarpingField(warping);
  compose->Update();
  SectionField::Pointer out = compose->GetOutput();
  out->DisconnectPipeline();
  return out;
}

// A deep copy with its own buffer, so the result no longer depends on the transform or method it
// was taken from.
SectionField::Pointer CopyOfField(const SectionField* field)
{
  auto duplicator = itk::ImageDuplicator<SectionField>::New();
  duplicator->SetInputImage(field);
  duplicator->Update();
  return duplicator->GetOutput();
}

// Sets the forward direction alone. Such a transform has no inverse field, which is why the stored
// inverse is wrapped in a transform of its own instead of being asked for through the stored
// forward one.
SectionFieldTransform::Pointer FieldTransform(SectionField* field)
{
  auto t = SectionFieldTransform::New();
  t->SetDisplacementField(field);
  return t;
}

// Both sections of the pair in grey; a failed read is reported and gives false.
bool ReadPairGrey(const char* fixedName, const char* movingName, float weightRed, float weightGreen,
                  float weightBlue, GreyImage::Pointer& fixedGrey, GreyImage::Pointer& movingGrey)
{
  // One try covers both reads. When the second fails, fixedGrey is already set and movingGrey is
  // not, so the outputs count only when the result is true.
  try {
    fixedGrey = SectionToGrey(ReadSectionImage<SectionRGBImage>(fixedName), weightRed, weightGreen, weightBlue);
    movingGrey = SectionToGrey(ReadSectionImage<SectionRGBImage>(movingName), weightRed, weightGreen, weightBlue);
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return false;
  }
  return true;
}

// The two images agree in size and spacing, both derived from the fixed section, but may differ in
// origin.
struct WorkingPair {
  GreyImage::Pointer fixed, moving;
};

// Both sections on the working grid of the fixed one, each at its own origin;
// a coarse grid first averages the pixels that one working pixel covers.
WorkingPair ToWorkingPair(GreyImage::Pointer fixedGrey, GreyImage::Pointer movingGrey,
                          const DeformableWorkingGrid& grid, float ws, bool meanFilter)
{
  // The argument says whether the caller wants averaging, the grid whether the spacing calls for
  // it; both must hold. The pointers are parameters passed by value, so rebinding them leaves the
  // caller's images in place. The moving section is averaged with the radii worked out for the
  // fixed one.
  if (meanFilter && grid.meanFilter) {
    fixedGrey = MeanFiltered(fixedGrey, grid);
    movingGrey = MeanFiltered(movingGrey, grid);
  }
  // Averaging has to come before this step: linear interpolation looks at no more than four
  // neighbouring pixels, so on a much coarser grid most section pixels would otherwise not count
  // at all.
  return {ToWorkingGrid(fixedGrey, grid, ws), ToWorkingGrid(movingGrey, grid, ws)};
}

// The configured method and the transform it updates in place.
struct SyNSetUp {
  // The callers read the result from here after the run; the method itself is needed just for
  // running.
  SectionFieldTransform::Pointer field;
  SectionSyNMethod::Pointer method;
};

// The SyN method on the working pair, starting from zero fields on the two grids;
// `storedStart`, when given, is the field the moving side starts from.
SyNSetUp ConfigureSyN(const GreyImage* fixedWorking, const GreyImage* movingWorking, const SyNSettings& settings,
                      SectionField* storedStart)
{
  // Expects at least one level and a positive radius; the two functions that work on files test
  // this before they call.
  const int levels = settings.levels;
  SyNSetUp run{SectionFieldTransform::New(), SectionSyNMethod::New()};
  SectionField::Pointer forwardStart = ZeroField(fixedWorking);
  // Forward and inverse start as zero fields, so they begin as exact inverses of each other. The
  // forward one keeps a name because the loop below derives the level grids from it.
  run.field->SetDisplacementField(forwardStart);
  run.field->SetInverseDisplacementField(ZeroField(movingWorking));

  SectionSyNMethod::ShrinkFactorsArrayType shrink;
  SectionSyNMethod::SmoothingSigmasArrayType sigmas;
  SectionSyNMethod::NumberOfIterationsArrayType iterationsPerLevel;
  shrink.SetSize(levels);
  sigmas.SetSize(levels);
  iterationsPerLevel.SetSize(levels);
  SectionSyNMethod::TransformParametersAdaptorsContainerType adaptors;
  for (int k = 0; k < levels; ++k) {
    // The clamp comes before the conversion to an unsigned type, where a negative count would turn
    // into a huge one. Zero iterations are allowed through.
    iterationsPerLevel[k] = static_cast<itk::SizeValueType>(std::max(0, settings.iterations));
    // Levels run from coarse to fine, and the last has shrink factor 1, the full working grid.
    // Three levels with sigma 4 give shrink factors 3, 2, 1 and sigmas 4, 2, 1.
    shrink[k] = static_cast<itk::SizeValueType>(levels - k);
    sigmas[k] = static_cast<double>(settings.sigma) / std::pow(2.0, k);
    if (settings.printSigmas)
      std::cout << sigmas[k] << std::endl;

    // The field is zero, so just the geometry of the shrunk result matters. The filter supplies
    // size, spacing and origin of the level grid together: 100 pixels of spacing 8 at factor 3
    // become 33 pixels of spacing 24, with the origin shifted to match.
    auto shrinker = itk::ShrinkImageFilter<SectionField, SectionField>::New();
    shrinker->SetShrinkFactors(static_cast<unsigned int>(levels - k));
    shrinker->SetInput(forwardStart);
    shrinker->Update();
    const SectionField* shrunk = shrinker->GetOutput();
    using AdaptorType = itk::DisplacementFieldTransformParametersAdaptor<SectionFieldTransform>;
    auto adaptor = AdaptorType::New();
    // The shrunk image belongs to a filter that ends with this pass of the loop, so the adaptor is
    // given its geometry and not the image.
    adaptor->SetRequiredSpacing(shrunk->GetSpacing());
    adaptor->SetRequiredSize(shrunk->GetBufferedRegion().GetSize());
    adaptor->SetRequiredDirection(shrunk->GetDirection());
    adaptor->SetRequiredOrigin(shrunk->GetOrigin());
    // The adaptors all refer to the one transform being optimised; each brings its field onto the
    // grid of its level before that level runs. There has to be one adaptor per level, in level
    // order.
    adaptor->SetTransform(run.field);
    adaptors.push_back(adaptor.GetPointer());
  }

  using MetricType = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<GreyImage, GreyImage>;
  auto metric = MetricType::New();
  MetricType::RadiusType metricRadius;
  // The radius counts pixels, not physical units: radius 4 correlates windows of 9 by 9 pixels.
  // The same value therefore covers a larger area on a coarser grid.
  metricRadius.Fill(static_cast<itk::SizeValueType>(settings.radius));
  metric->SetRadius(metricRadius);
  // With the gradient filters off, the metric takes image gradients by central differences at the
  // points it evaluates, without smoothed gradient images.
  metric->SetUseMovingImageGradientFilter(false);
  metric->SetUseFixedImageGradientFilter(false);
  // The metric splits its work separately from the method, so a run meant for one work unit has to
  // limit both.
  if (settings.workUnits == 1)
    metric->SetMaximumNumberOfWorkUnits(1);

  GreyImage::ConstPointer fixedInput = fixedWorking, movingInput = movingWorking;
  // This smoothing comes on top of the sigmas per level. A zero sigma skips it, as the recursive
  // filter needs a positive width. The working images themselves stay unsmoothed, so the check
  // images show them as they were resampled.
  if (settings.preSmooth && settings.sigma != 0.0f) {
    fixedInput = Smoothed(fixedWorking, settings.sigma).GetPointer();
    movingInput = Smoothed(movingWorking, settings.sigma).GetPointer();
  }

  SectionSyNMethod* method = run.method;
  method->SetInitialTransform(run.field);
  // In place, the method works on run.field itself. Otherwise it would optimise a copy, and the
  // callers, who read run.field, would still find the zero fields.
  method->InPlaceOn();
  method->SetDownsampleImagesForMetricDerivatives(true);
  method->SetAverageMidPointGradients(true);
  method->SetFixedImage(fixedInput);
  method->SetMovingImage(movingInput);
  method->SetNumberOfLevels(static_cast<itk::SizeValueType>(levels));
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigmas);
  method->SetMetric(metric);
  method->SetNumberOfWorkUnits(settings.workUnits);
  // The sigmas are lengths in the unit of the spacing: sigma 4 on a grid of spacing 8 is half a
  // pixel.
  method->SmoothingSigmasAreSpecifiedInPhysicalUnitsOn();
  // A fixed point goes through the optimised field first and through the stored one after it. The
  // stored field is not optimised, so run.field ends with just the correction to it, and the
  // caller has to compose the two for the full result.
  if (storedStart != nullptr) {
    auto start = CompositeType::New();
    start->AddTransform(FieldTransform(storedStart));
    method->SetMovingInitialTransform(start);
  }
  method->SetLearningRate(1.0);
  method->SetNumberOfIterationsPerLevel(iterationsPerLevel);
  method->SetTransformParametersAdaptorsPerLevel(adaptors);
  method->SetGaussianSmoothingVarianceForTheUpdateField(settings.updateFieldVariance);
  method->SetGaussianSmoothingVarianceForTheTotalField(settings.totalFieldVariance);
  // In ITK's registration methods these two settings end a level early once the metric has
  // levelled off over the last 10 values, which makes the iteration counts upper limits.
  method->SetConvergenceThreshold(1e-6);
  method->SetConvergenceWindowSize(10);
  return run;
}

// A failed run is reported on standard error and gives false.
bool RunSyN(SectionSyNMethod* method)
{
  // After a failure the transform may hold a half-finished field; the callers return without
  // reading it.
  try {
    method->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
    return false;
  }
  return true;
}

// Forward goes first, so a failure in between leaves a new forward file and no new inverse. The
// skip test in RegisterPair asks for both files, so a pair with just one of them is registered
// again.
void WritePairFields(const SectionField* forward, const SectionField* inverse, const char* forwardName,
                     const char* inverseName)
{
  WriteField(forward, forwardName);
  WriteField(inverse, inverseName);
}

// The working images and the two warped ones, each only when it has a name.
void WritePairCheckImages(const GreyImage* fixedWorking, const GreyImage* movingWorking,
                          const itk::Transform<double, 2, 2>* forward, const itk::Transform<double, 2, 2>* inverse,
                          const char* checkFixed, const char* checkMoving, const char* checkResampled,
                          const char* checkResampledInverse)
{
  WriteCheckImage(fixedWorking, checkFixed, true);
  WriteCheckImage(movingWorking, checkMoving, true);
  // The name is tested here as well as in the writer, so that no resampling is done for an image
  // nobody wants.
  if (checkResampled != nullptr)
    WriteCheckImage(ResampledThrough(movingWorking, forward, fixedWorking), checkResampled, false);
  if (checkResampledInverse != nullptr)
    WriteCheckImage(ResampledThrough(fixedWorking, inverse, movingWorking), checkResampledInverse, false);
}

// Common body of the first registration and the repeated one. `again` changes two things: the
// sections are not averaged before resampling, and the stored fields, when both can be read, serve
// as the start and are composed with the new result.
int RegisterPair(bool again, const char* fixedName, const char* movingName, const char* forwardName,
                 const char* inverseName, float ws, int radius, int levels, float sigma, int iterations,
                 float updateFieldVariance, float totalFieldVariance, const char* checkFixed,
                 const char* checkMoving, const char* checkResampled, const char* checkResampledInverse,
                 bool overwrite, float weightRed, float weightGreen, float weightBlue)
{
  // The test comes before any reading, so skipping a finished pair costs two file checks. It holds
  // for `again` too: stored fields are refined only with overwrite on.
  if (!overwrite && SectionFileExists(forwardName) && SectionFileExists(inverseName))
    return 0;
  // Settings that cannot register anything; the thread goes on with the next pair.
  if (levels < 1 || radius < 1 || !(ws > 0.0f) || !UsableColourVector(weightRed, weightGreen, weightBlue)) {
    // The negated comparison on ws also catches NaN, which a test for ws <= 0 would let through.
    std::cerr << "Pair " << fixedName << " " << movingName
              << ": the levels, radius, working spacing or colour-to-grey direction cannot register" << std::endl;
    return 1;
  }
  // Has to come before the first read, since ITK readers and writers find the file format through
  // registered factories.
  RegisterImageAndTransformIOFactories();

  GreyImage::Pointer fixedGrey, movingGrey;
  if (!ReadPairGrey(fixedName, movingName, weightRed, weightGreen, weightBlue, fixedGrey, movingGrey))
    return 1;
  const auto sectionSize = fixedGrey->GetLargestPossibleRegion().GetSize();
  const auto sectionSpacing = fixedGrey->GetSpacing();
  const DeformableWorkingGrid grid =
      WorkingGridFor(sectionSize[0], sectionSize[1], sectionSpacing[0], sectionSpacing[1], ws);
  // Sizes are rounded up, so a section narrower than ws still gets one pixel. Zero remains for a
  // side without pixels or a ratio that rounds to zero.
  if (grid.nx < 1 || grid.ny < 1) {
    std::cerr << "Pair " << fixedName << " " << movingName << ": empty working grid" << std::endl;
    return 1;
  }

  WorkingPair working;
  SectionField::Pointer storedForward, storedInverse;
  SyNSetUp run;
  try {
    working = ToWorkingPair(fixedGrey, movingGrey, grid, ws, !again);
    if (again) {
      storedForward = ReadStoredField(forwardName);
      // Both stored fields or neither: with the forward one alone, the new inverse could not be
      // composed. Dropping the forward one makes the run start from zero, and the later tests on
      // storedForward then answer for both.
      storedInverse = storedForward ? ReadStoredField(inverseName) : nullptr;
      if (!storedInverse)
        storedForward = nullptr;
    }
    SyNSettings settings;
    settings.radius = radius;
    settings.levels = levels;
    settings.sigma = sigma;
    settings.iterations = iterations;
    settings.updateFieldVariance = updateFieldVariance;
    settings.totalFieldVariance = totalFieldVariance;
    // Work units on ITK's shared pool, which the concurrent pair threads share.
    settings.workUnits = 8;
    run = ConfigureSyN(working.fixed, working.moving, settings, storedForward);
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
    return 1;
  }
  // Nothing has been written up to here, so a failed run leaves the pair's earlier files as they
  // were.
  if (!RunSyN(run.method))
    return 1;

  SectionField::Pointer forward = run.field->GetModifiableDisplacementField();
  SectionField::Pointer inverse = run.field->GetModifiableInverseDisplacementField();
  // The inverse undoes the steps in reverse order. If D moves 10 to 12 and the stored forward
  // field moves 12 to 15, the stored inverse has to take 15 back to 12 before the inverse of D
  // takes 12 to 10. Only the local pointers change; run.field still holds the new part alone.
  if (storedForward) {
    forward = Composed(storedForward, forward);  // x -> Sf(D(x))
    inverse = Composed(inverse, storedInverse);  // y -> D^-1(Si(y))
  }
  WritePairFields(forward, inverse, forwardName, inverseName);

  // A composite transform applies the transform added last first. Adding the stored field before
  // run.field thus gives the order of the composed forward field, and the inverse is queued the
  // other way round. Using the composed fields here as well would apply the stored part twice.
  auto forwardTransform = CompositeType::New();
  auto inverseTransform = CompositeType::New();
  if (storedForward)
    forwardTransform->AddTransform(FieldTransform(storedForward));
  forwardTransform->AddTransform(run.field);
  inverseTransform->AddTransform(run.field->GetInverseTransform());
  if (storedForward)
    inverseTransform->AddTransform(FieldTransform(storedInverse));
  // Comes after the fields, so a check image that fails to write finds the result already on disk.
  WritePairCheckImages(working.fixed, working.moving, forwardTransform, inverseTransform, checkFixed, checkMoving,
                       checkResampled, checkResampledInverse);
  return 0;
}

}  // namespace

// The variant for sections that are already grey: no colour weights, no skipping of finished
// pairs, no averaging and no stored start. The settings go to the method as given, including the
// work units.
int RegisterPairFiles(const char* fixedName, const char* movingName, const char* forwardName,
                      const char* inverseName, float ws, const SyNSettings& settings, const char* checkFixed,
                      const char* checkMoving, const char* checkResampled, const char* checkResampledInverse)
{
  if (settings.levels < 1 || settings.radius < 1 || !(ws > 0.0f)) {
    std::cerr << "Pair " << fixedName << " " << movingName
              << ": the levels, radius or working spacing cannot register" << std::endl;
    return 1;
  }
  RegisterImageAndTransformIOFactories();
  GreyImage::Pointer fixedGrey, movingGrey;
  try {
    fixedGrey = ReadSectionImage<GreyImage>(fixedName);
    movingGrey = ReadSectionImage<GreyImage>(movingName);
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }
  // As in RegisterPair, the fixed section alone decides the grid, and the moving one is brought to
  // the same size and spacing.
  const auto size = fixedGrey->GetLargestPossibleRegion().GetSize();
  const auto spacing = fixedGrey->GetSpacing();
  const DeformableWorkingGrid grid = WorkingGridFor(size[0], size[1], spacing[0], spacing[1], ws);
  if (grid.nx < 1 || grid.ny < 1) {
    std::cerr << "Pair " << fixedName << " " << movingName << ": empty working grid" << std::endl;
    return 1;
  }
  const WorkingPair working = ToWorkingPair(fixedGrey, movingGrey, grid, ws, false);
  SyNSetUp run = ConfigureSyN(working.fixed, working.moving, settings, nullptr);
  if (!RunSyN(run.method))
    return 1;
  WritePairFields(run.field->GetDisplacementField(), run.field->GetInverseDisplacementField(), forwardName,
                  inverseName);
  // With no stored part, run.field and its inverse are the whole result and need no composite.
  WritePairCheckImages(working.fixed, working.moving, run.field, run.field->GetInverseTransform(), checkFixed,
                       checkMoving, checkResampled, checkResampledInverse);
  return 0;
}

// Takes the images on the grids they come with: resampling and averaging are up to the caller. The
// outputs are set only when the result is true. An ITK exception thrown while the method is being
// set up is not turned into false but reaches the caller.
bool RegisterGreyPairSyN(const SyNGreyImage* fixed, const SyNGreyImage* moving, const SyNSettings& settings,
                         SyNField::Pointer& forward, SyNField::Pointer& inverse)
{
  SyNSetUp run = ConfigureSyN(fixed, moving, settings, nullptr);
  if (!RunSyN(run.method))
    return false;
  // The transform goes away with this call, so the caller gets copies that stand on their own.
  forward = CopyOfField(run.field->GetDisplacementField());
  inverse = CopyOfField(run.field->GetInverseDisplacementField());
  return true;
}

// Runs the double-precision method once with fixed settings and reads several of them back on the
// way. Null means that a setting did not come back as given or that the run failed; an unreadable
// image leaves as an exception, since the reads lie outside the try.
SyNField::Pointer RunDoubleSyNDevelopmentDriver(const std::string& fixedPath, const std::string& movingPath)
{
  using Image = DoubleSectionImage;
  using Method = DoubleSectionSyNMethod;
  RegisterImageAndTransformIOFactories();
  const Image::Pointer fixed = ReadSectionImage<Image>(fixedPath);
  const Image::Pointer moving = ReadSectionImage<Image>(movingPath);

  // Each call makes a new field, as the forward and inverse directions must not share a buffer.
  // Both lie on the fixed image's grid here, whereas ConfigureSyN puts the inverse on the moving
  // one.
  auto zero = [&fixed] {
    auto field = SectionField::New();
    field->CopyInformation(fixed);
    field->SetRegions(fixed->GetBufferedRegion());
    field->Allocate();
    field->FillBuffer(SectionField::PixelType(0.0));
    return field;
  };
  const SectionField::Pointer forward = zero();
  auto field = SectionFieldTransform::New();
  field->SetDisplacementField(forward);
  field->SetInverseDisplacementField(zero());
  auto method = Method::New();
  method->SetInitialTransform(field);
  method->InPlaceOn();

  // Switching the flag off and on again proves that the setter works whatever the default is; the
  // run then uses the value set last. The next flag is treated the same way.
  method->SetDownsampleImagesForMetricDerivatives(false);
  if (method->GetDownsampleImagesForMetricDerivatives())
    return nullptr;
  method->SetDownsampleImagesForMetricDerivatives(true);
  if (!method->GetDownsampleImagesForMetricDerivatives())
    return nullptr;
  method->SetAverageMidPointGradients(false);
  if (method->GetAverageMidPointGradients())
    return nullptr;
  method->SetAverageMidPointGradients(true);
  if (!method->GetAverageMidPointGradients())
    return nullptr;

  constexpr unsigned levels = 6;
  Method::NumberOfIterationsArrayType iterations(levels);
  Method::ShrinkFactorsArrayType shrink(levels);
  Method::SmoothingSigmasArrayType sigmas(levels);
  Method::TransformParametersAdaptorsContainerType adaptors;
  for (unsigned k = 0; k < levels; ++k) {
    // Gives 12, 10, 8, 6, 4 and 2 iterations from coarse to fine. The arithmetic is unsigned: a
    // seventh level would get 0, and an eighth would wrap round to a huge count.
    iterations[k] = 12 - 2 * k;
    shrink[k] = levels - k;
    // A zero sigma means no smoothing at that level.
    sigmas[k] = 0.0;
    auto shrinker = itk::ShrinkImageFilter<SectionField, SectionField>::New();
    shrinker->SetShrinkFactors(levels - k);
    shrinker->SetInput(forward);
    shrinker->Update();
    const SectionField* shrunk = shrinker->GetOutput();
    auto adaptor = itk::DisplacementFieldTransformParametersAdaptor<SectionFieldTransform>::New();
    adaptor->SetRequiredSpacing(shrunk->GetSpacing());
    adaptor->SetRequiredSize(shrunk->GetBufferedRegion().GetSize());
    adaptor->SetRequiredDirection(shrunk->GetDirection());
    adaptor->SetRequiredOrigin(shrunk->GetOrigin());
    adaptor->SetTransform(field);
    adaptors.push_back(adaptor.GetPointer());
  }

  using MetricType = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Image, Image>;
  auto metric = MetricType::New();
  MetricType::RadiusType radius;
  radius.Fill(20);
  metric->SetRadius(radius);
  metric->SetUseMovingImageGradientFilter(false);
  metric->SetUseFixedImageGradientFilter(false);

  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  method->SetNumberOfLevels(levels);
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigmas);
  method->SetMetric(metric);
  method->SetNumberOfWorkUnits(32);

  method->SetLearningRate(1.0);
  if (method->GetLearningRate() != 1.0)
    return nullptr;
  method->SetNumberOfIterationsPerLevel(iterations);
  const auto storedIterations = method->GetNumberOfIterationsPerLevel();
  // Sizes are compared first, so that the loop below stays inside both arrays.
  if (storedIterations.Size() != iterations.Size())
    return nullptr;
  for (unsigned k = 0; k < levels; ++k)
    if (storedIterations[k] != iterations[k])
      return nullptr;
  method->SetTransformParametersAdaptorsPerLevel(adaptors);
  method->SetGaussianSmoothingVarianceForTheUpdateField(20.0);
  if (method->GetGaussianSmoothingVarianceForTheUpdateField() != 20.0)
    return nullptr;
  method->SetGaussianSmoothingVarianceForTheTotalField(5.0);
  if (method->GetGaussianSmoothingVarianceForTheTotalField() != 5.0)
    return nullptr;
  method->SetConvergenceThreshold(1e-6);
  // Exact comparison is right here, as the value is stored and not computed. It would fail if the
  // method kept the threshold in single precision.
  if (method->GetConvergenceThreshold() != 1e-6)
    return nullptr;
  method->SetConvergenceWindowSize(10);
  if (method->GetConvergenceWindowSize() != 10)
    return nullptr;

  try {
    method->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
    return nullptr;
  }
  // In place, the initial transform is the one the method leaves its result in.
  return field->GetDisplacementField();
}

DeformableWorkingGrid WorkingGridFor(unsigned long long w, unsigned long long h, double sx, double sy, float ws)
{
  DeformableWorkingGrid grid;
  // Single precision throughout, so the sizes are those of the stored fields of earlier runs.
  const float ratioX = static_cast<float>(sx / ws), ratioY = static_cast<float>(sy / ws);
  // Rounding up lets the grid cover the whole section: 1000 pixels of spacing 1 at ws 4 give 250,
  // and 1001 give 250.25 and so 251. A product just above a whole number costs one more pixel, so
  // a change of precision or of the order of operations can change the size by one.
  grid.nx = static_cast<unsigned long long>(std::ceil(static_cast<float>(w) * ratioX));
  grid.ny = static_cast<unsigned long long>(std::ceil(static_cast<float>(h) * ratioY));
  const double coarseX = ws / sx, coarseY = ws / sy;
  // Both axes must qualify. Spacings 1 and 3 at ws 4 give 4 and about 1.33, so nothing is
  // averaged, not even along the first axis.
  grid.meanFilter = coarseX >= 2 && coarseY >= 2;
  if (grid.meanFilter) {
    // The cast drops the fraction: a ratio of 4 or 5 gives radius 2, a window of 5 pixels, and a
    // ratio of 3 gives radius 1, a window of 3. A ratio of at least 2 makes the radius at least 1.
    grid.meanRadiusX = static_cast<long>(0.5 * coarseX);
    grid.meanRadiusY = static_cast<long>(0.5 * coarseY);
  }
  return grid;
}

int Registration::DeformableRegistration(const char* fixedName, const char* movingName, const char* forwardName,
                                         const char* inverseName, float ws, int radius, int levels, float sigma,
                                         int iterations, float updateFieldVariance, float totalFieldVariance,
                                         const char* checkFixed, const char* checkMoving,
                                         const char* checkResampled, const char* checkResampledInverse,
                                         bool overwrite, float weightRed, float weightGreen, float weightBlue)
{
  // False selects the fresh start: zero fields, with averaging on a coarse grid. No member of the
  // object is read or changed.
  return RegisterPair(false, fixedName, movingName, forwardName, inverseName, ws, radius, levels, sigma, iterations,
                      updateFieldVariance, totalFieldVariance, checkFixed, checkMoving, checkResampled,
                      checkResampledInverse, overwrite, weightRed, weightGreen, weightBlue);
}

int Registration::DeformableRegistrationAgain(const char* fixedName, const char* movingName,
                                              const char* forwardName, const char* inverseName, float ws,
                                              int radius, int levels, float sigma, int iterations,
                                              float updateFieldVariance, float totalFieldVariance,
                                              const char* checkFixed, const char* checkMoving,
                                              const char* checkResampled, const char* checkResampledInverse,
                                              bool overwrite, float weightRed, float weightGreen, float weightBlue)
{
  // True selects the start from the stored fields. forwardName and inverseName are then read as
  // well as written, so the earlier fields are gone after a successful run.
  return RegisterPair(true, fixedName, movingName, forwardName, inverseName, ws, radius, levels, sigma, iterations,
                      updateFieldVariance, totalFieldVariance, checkFixed, checkMoving, checkResampled,
                      checkResampledInverse, overwrite, weightRed, weightGreen, weightBlue);
}
