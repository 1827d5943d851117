// The one unit that instantiates the registration, landmark, flip and
// permutation filters of the second-image tool.
#include "SecondImageRegistration.h"

#include "FileDispatch.h"
#include "FilterAbort.h"
#include "ImageWriters.h"
#include "ParzenMutualInformationMetric.h"

#include <itkCorrelationImageToImageMetricv4.h>
#include <itkBinShrinkImageFilter.h>
#include <itkCastImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkFlipImageFilter.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionSplitterDirection.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkJoinSeriesImageFilter.h>
#include <itkLandmarkBasedTransformInitializer.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkMultiThreaderBase.h>
#include <itkPermuteAxesImageFilter.h>
#include <itkRecursiveGaussianImageFilter.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizer.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkRGBToLuminanceImageFilter.h>
#include <itkRescaleIntensityImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkStreamingImageFilter.h>
#include <itkVersorRigid3DTransformOptimizer.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <iostream>
#include <limits>
#include <sstream>
#include <type_traits>
#include <vector>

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

namespace {

// The toolkit's resampling, writing into a given image's buffer: the output
// takes that buffer when the filter allocates it (the pipeline drops a graft
// made before the run), and the allocation keeps it as it has the room.
template <typename TMoving>
class ResampleInto : public itk::ResampleImageFilter<TMoving, Image, double, double> {
public:
  using Self = ResampleInto;
  using Superclass = itk::ResampleImageFilter<TMoving, Image, double, double>;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  Image* target = nullptr;

protected:
  ResampleInto() = default;

  void AllocateOutputs() override
  {
    if (target != nullptr) {
      Image* output = this->GetOutput();
      const Image::RegionType requested = output->GetRequestedRegion();
      this->GraftOutput(target);
      output->SetRequestedRegion(requested);
    }
    Superclass::AllocateOutputs();
  }
};

template <typename TMoving>
Image::Pointer ResampledOnto(const TMoving* moving, const Image* grid, const Transform* transform, float outside,
                             Image* into = nullptr)
{
  auto resample = ResampleInto<TMoving>::New();
  resample->SetInterpolator(itk::LinearInterpolateImageFunction<TMoving, double>::New());
  resample->SetOutputSpacing(grid->GetSpacing());
  resample->SetOutputOrigin(grid->GetOrigin());
  resample->SetOutputDirection(grid->GetDirection());
  resample->SetSize(grid->GetBufferedRegion().GetSize());
  resample->SetOutputStartIndex(grid->GetBufferedRegion().GetIndex());
  resample->SetTransform(transform);
  resample->SetDefaultPixelValue(outside);
  resample->SetInput(moving);
  // A Cancel of the work this runs in stops the pass (FilterAbort.h).
  filterabort::Watch(resample);
  // Never into the moving image itself, which the run reads.
  if (into != nullptr && OnGridOf(into, grid) &&
      static_cast<const void*>(moving->GetBufferPointer()) != static_cast<const void*>(into->GetBufferPointer())) {
    resample->target = into;
    resample->Update();
    if (resample->GetOutput()->GetBufferPointer() != into->GetBufferPointer())
      throw std::runtime_error("the resampling did not write into the image given");
    into->Modified();
    return into;
  }
  resample->Update();
  // The filter's own output, let go of the pipeline: a copy would hold the
  // volume twice for a moment.
  const Image::Pointer resampled = resample->GetOutput();
  resampled->DisconnectPipeline();
  return resampled;
}

template <typename TImage>
float LeastValue(const TImage* image)
{
  if (image == nullptr || image->GetBufferedRegion().GetNumberOfPixels() == 0)
    return 0.0f;
  auto calculator = itk::MinimumMaximumImageCalculator<TImage>::New();
  calculator->SetImage(image);
  calculator->ComputeMinimum();
  return static_cast<float>(calculator->GetMinimum());
}

}  // namespace

Image::Pointer ResampleOnto(const Image* moving, const Image* grid, const Transform* transform, float outside)
{
  return ResampledOnto(moving, grid, transform, outside);
}

Image::Pointer ResampleOnto(const Unsigned8* moving, const Image* grid, const Transform* transform, float outside)
{
  return ResampledOnto(moving, grid, transform, outside);
}

Image::Pointer ResampleOnto(const Signed8* moving, const Image* grid, const Transform* transform, float outside)
{
  return ResampledOnto(moving, grid, transform, outside);
}

Image::Pointer ResampleOnto(const Unsigned16* moving, const Image* grid, const Transform* transform, float outside)
{
  return ResampledOnto(moving, grid, transform, outside);
}

Image::Pointer ResampleOnto(const Signed16* moving, const Image* grid, const Transform* transform, float outside)
{
  return ResampledOnto(moving, grid, transform, outside);
}

Image::Pointer ResampleOnto(const Image* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into)
{
  return ResampledOnto(moving, grid, transform, outside, into);
}

Image::Pointer ResampleOnto(const Unsigned8* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into)
{
  return ResampledOnto(moving, grid, transform, outside, into);
}

Image::Pointer ResampleOnto(const Signed8* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into)
{
  return ResampledOnto(moving, grid, transform, outside, into);
}

Image::Pointer ResampleOnto(const Unsigned16* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into)
{
  return ResampledOnto(moving, grid, transform, outside, into);
}

Image::Pointer ResampleOnto(const Signed16* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into)
{
  return ResampledOnto(moving, grid, transform, outside, into);
}

bool OnGridOf(const Image* image, const Image* grid)
{
  return image != nullptr && grid != nullptr && image->GetBufferPointer() != nullptr &&
         image->GetBufferedRegion() == grid->GetBufferedRegion() &&
         image->GetLargestPossibleRegion() == image->GetBufferedRegion() && image->GetSpacing() == grid->GetSpacing() &&
         image->GetOrigin() == grid->GetOrigin() && image->GetDirection() == grid->GetDirection();
}

namespace {
constexpr std::uint64_t kResampleMargin = std::uint64_t(64) << 20;
}  // namespace

bool RoomToResampleBeside(std::uint64_t bytes, std::uint64_t available)
{
  return available == 0 || (bytes < available && available - bytes >= kResampleMargin);
}

std::string NoRoomToResampleText(std::uint64_t bytes, std::uint64_t available)
{
  if (RoomToResampleBeside(bytes, available))
    return std::string();
  return "The second image is not resampled onto the main image's grid: that needs " + MemorySizeText(bytes) +
         " for the resampled image and " + MemorySizeText(kResampleMargin) + " beside it, and the system can give " +
         MemorySizeText(available) + ". Nothing was changed.";
}

bool SubtractVoxels(const Image* minuend, const Image* subtrahend, Image* result)
{
  auto sameGrid = [](const Image* a, const Image* b) {
    return a != nullptr && b != nullptr && a->GetLargestPossibleRegion() == b->GetLargestPossibleRegion() &&
           a->GetBufferedRegion() == b->GetBufferedRegion() && a->GetSpacing() == b->GetSpacing() &&
           a->GetOrigin() == b->GetOrigin();
  };
  if (!sameGrid(minuend, subtrahend) || !sameGrid(minuend, result))
    return false;
  const size_t voxels = minuend->GetBufferedRegion().GetNumberOfPixels();
  const float* a = minuend->GetBufferPointer();
  const float* b = subtrahend->GetBufferPointer();
  float* out = result->GetBufferPointer();
  for (size_t i = 0; i < voxels; ++i)
    out[i] = a[i] - b[i];
  return true;
}

float MinimumValue(const Image* image)
{
  return LeastValue(image);
}

float MinimumValue(const Unsigned8* image)
{
  return LeastValue(image);
}

float MinimumValue(const Signed8* image)
{
  return LeastValue(image);
}

float MinimumValue(const Unsigned16* image)
{
  return LeastValue(image);
}

float MinimumValue(const Signed16* image)
{
  return LeastValue(image);
}

bool VoxelsInside(const Image* image, const Mask* mask, size_t limit, std::vector<Image::IndexType>& voxels,
                  const Image::RegionType* within)
{
  voxels.clear();
  Image::RegionType region = image->GetBufferedRegion();
  if (within != nullptr) {
    Image::RegionType part = *within;
    if (!part.Crop(region))
      return true;  // no voxel of the image lies there
    region = part;
  }
  if (mask == nullptr && region.GetNumberOfPixels() > limit)
    return false;
  // A mask on the image's own grid is read at the voxel's index; another
  // grid takes the mask voxel nearest to the voxel's centre, as the mask's
  // spatial object does.
  const bool sameGrid = mask != nullptr && mask->GetBufferedRegion() == image->GetBufferedRegion() &&
                        mask->GetSpacing() == image->GetSpacing() && mask->GetOrigin() == image->GetOrigin() &&
                        mask->GetDirection() == image->GetDirection();
  const auto inside = [&](const Image::IndexType& index) {
    if (mask == nullptr)
      return true;
    if (sameGrid)
      return mask->GetPixel(index) != 0;
    Point p;
    image->TransformIndexToPhysicalPoint(index, p);
    const Mask::IndexType at = mask->TransformPhysicalPointToIndex(p);
    return mask->GetBufferedRegion().IsInside(at) && mask->GetPixel(at) != 0;
  };
  for (itk::ImageRegionConstIteratorWithIndex<Image> it(image, region); !it.IsAtEnd(); ++it) {
    if (!inside(it.GetIndex()))
      continue;
    if (voxels.size() == limit) {
      voxels.clear();
      return false;
    }
    voxels.push_back(it.GetIndex());
  }
  return true;
}

namespace {

// Seed of the random sample positions when fewer samples than voxels are asked for.
constexpr int kRigidSamplingSeed = 1234;

using Smooth = itk::RecursiveGaussianImageFilter<Image, Image>;

// Recursive Gaussians along `axes` in turn, along axis d of sigma[d] in world
// units, the first fed from `input`. The pipeline holds its filters only
// weakly: the caller keeps the list while it runs. Every pass but the first,
// and the first too when `input` is a buffer of the caller's own work (a cut
// piece), smooths in its input's buffer (a line is read whole before it is
// written), so the passes hold one copy, not one each; never the image itself.
std::vector<Smooth::Pointer> GaussianPasses(const Image* input, bool inputIsWork, const std::vector<unsigned>& axes,
                                            const std::array<double, 3>& sigma)
{
  std::vector<Smooth::Pointer> passes;
  for (unsigned d : axes) {
    auto pass = Smooth::New();
    pass->SetDirection(d);
    pass->SetSigma(sigma[d]);
    pass->SetZeroOrder();
    pass->SetNormalizeAcrossScale(false);
    pass->SetInput(passes.empty() ? input : passes.back()->GetOutput());
    pass->SetInPlace(!passes.empty() || inputIsWork);
    passes.push_back(pass);
  }
  return passes;
}

// A width of 0 means no smoothing; RigidParametersProblem refuses the others the filter cannot take.
// The recursive filter needs four voxels along an axis: an axis with fewer (a
// single slice, a thin slab) is left as it is, and the image is smoothed
// along the others, in the order the toolkit's smoothing filter takes them.
// `image` as floats for a pipeline: the image itself, or for a 16-bit one a
// cast, kept in `keep`, that makes only the piece asked of it (a buffer of
// the pipeline's own work, which `isWork` then says).
template <typename TIn>
const Image* FloatsOf(const TIn* image, itk::ProcessObject::Pointer& keep, bool& isWork)
{
  if constexpr (std::is_same_v<TIn, Image>) {
    isWork = false;
    return image;
  } else {
    auto cast = itk::CastImageFilter<TIn, Image>::New();
    cast->SetInput(image);
    keep = cast;
    isWork = true;
    return cast->GetOutput();
  }
}

// The whole of a pipeline's float input as an image of its own: the image
// itself when it is one, else the floats made.
Image::ConstPointer Whole(const Image* input, bool isWork)
{
  if (!isWork)
    return input;
  const_cast<Image*>(input)->Update();
  const Image::Pointer made = const_cast<Image*>(input);
  made->DisconnectPipeline();
  return made;
}

// A 16-bit image gives its floats, in an image of their own, even unsmoothed.
template <typename TIn>
Image::ConstPointer Smoothed(const TIn* image, float sigma)
{
  itk::ProcessObject::Pointer keep;
  bool isWork = false;
  const Image* input = FloatsOf(image, keep, isWork);
  if (!(sigma > 0.0f))
    return Whole(input, isWork);
  const auto size = image->GetLargestPossibleRegion().GetSize();
  std::vector<unsigned> axes;
  for (unsigned d = 0; d < Image::ImageDimension; ++d)
    if (size[d] >= 4)
      axes.push_back(d);
  const std::vector<Smooth::Pointer> passes = GaussianPasses(input, isWork, axes, {{sigma, sigma, sigma}});
  if (passes.empty())
    return Whole(input, isWork);
  passes.back()->Update();
  Image::Pointer smoothed = passes.back()->GetOutput();
  smoothed->DisconnectPipeline();
  return smoothed;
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

namespace {

using Metric = ParzenMutualInformationMetric;
using Optimizer = itk::VersorRigid3DTransformOptimizer;
using MaskObject = itk::ImageMaskSpatialObject<3>;

// Shrink factors along the three axes.
using Factors = std::array<unsigned, 3>;

// The coarsest level, where the start search runs, has at least this many
// voxels along its shortest axis of more than one voxel.
constexpr double kCoarsestVoxels = 16.0;
// Longer axes shrink further on the coarsest level until they are shorter
// than this, so that the number of trial positions along every axis, and the
// voxels each trial scores, stay bounded whatever the image's shape.
constexpr double kCoarsestLongestVoxels = 48.0;
// Each trial of the start search is scored on at most this many samples.
constexpr unsigned long kSearchSamples = 20000;
// The start search covers this fraction of the main image's extent to each
// side along every axis of more than one voxel, so at least about half of the
// image overlaps at every trial position.
constexpr double kSearchReach = 0.25;
// Iterations of each of the two descents on every level below the settings' own.
constexpr unsigned long kLevelIterations = 200;
// Every voxel is sampled on the images themselves up to this many times as many voxels as samples asked for.
constexpr unsigned long kEveryVoxelPerAsked = 16;
// On the images themselves the samples kept lie at least this many voxels
// inside the second image where the coarse levels leave the position.
constexpr double kKeptMargin = 1.0;
// Turns tried about a slice's normal by the start search, in degrees.
constexpr double kSearchTurns[] = {-15, -10, -5, 0, 5, 10, 15};
// Why a run ends when the descent from every start it had moved the second
// image off the main one.
constexpr char kEveryStartLost[] =
    "From every start tried, the second image moved off the main one until too little of the main image lay over "
    "it. Place landmarks on both images for a nearer start, or use the main mask.";
// The same for the descents on the images themselves, which have a single start.
constexpr char kMovedOffMain[] =
    "The second image moved off the main one until too little of the main image lay over it. Place landmarks on "
    "both images for a nearer start, or use the main mask.";
// The words the measure throws with when too few of its samples fall on the
// second image: the one failure of a trial or a descent that a poor start
// explains. Every other failure ends the run with its own words.
constexpr char kSamplesOutside[] = "Too many samples map outside moving image buffer";

bool TooLittleOverlap(const itk::ExceptionObject& e)
{
  return std::string(e.GetDescription()).find(kSamplesOutside) != std::string::npos;
}

// Called in the handler of what a descent from the run's one start threw:
// too little overlap ends the run with what to do, the measure's own words
// in the log; anything else is thrown on.
void EndMovedOffMain(const itk::ExceptionObject& e, std::ostream& log, std::string& error)
{
  if (!TooLittleOverlap(e))
    throw;
  log << e.GetDescription() << std::endl;
  error = kMovedOffMain;
}

using Shrink = itk::BinShrinkImageFilter<Image, Image>;

// A coarse copy is made in at least this many pieces, each of whose smoothed
// copies holds at most about kCoarsePieceBytes.
constexpr double kCoarsePieces = 8;
constexpr double kCoarsePieceBytes = 16.0 * 1024 * 1024;
// The in-slice pass of a coarse copy is held a slab at a time, each of at
// most about this share of the image's bytes (more only when the slab's
// margins alone would take more). The slab and its pass along the slices are
// most of what making a copy holds beside the copy: at a 16th of the bytes
// they took 0.08 of the image's bytes at 1024^3, at a 32nd 0.04, in no more
// time (the margins then add a quarter to the slices read).
constexpr double kSlabShare = 1.0 / 32;
// Coarse slices a slab reaches beyond those it keeps to either side: 12
// sigmas, past which the recursive Gaussian's response has fallen below
// e^-20 of its peak, under a float's rounding of the kept voxels.
constexpr unsigned long kSlabMargin = 6;

// One pass of CoarseCopy along `axes`: each of them whose factor is above 1
// smoothed (sigma = sigmaPerFactor * factor voxels) and then averaged over its factor; the
// same image when no factor is above 1. It runs in pieces cut along the
// slowest axis other than the first one smoothed, so the smoothed copies are
// of one piece at a time.
// `part` is the piece of the image's buffered region to work on (the whole
// of it when null); the result covers that piece alone.
// A 16-bit image is read as floats piece by piece, as the pass asks.
template <typename TIn>
Image::ConstPointer SmoothedAndBinned(const TIn* image, const Shrink::ShrinkFactorsType& factors,
                                      double sigmaPerFactor, std::initializer_list<unsigned> axes,
                                      const std::function<void(double)>& betweenPieces, double from, double span,
                                      const Image::RegionType* part = nullptr)
{
  Shrink::ShrinkFactorsType used;
  used.Fill(1);
  // Fed piece by piece from the image's buffer, so no copy of the part is
  // held (the region-of-interest filter would copy the whole part at once).
  using Part = itk::ExtractImageFilter<TIn, Image>;
  typename Part::Pointer cut;
  itk::ProcessObject::Pointer keep;
  bool isWork = true;
  const Image* input = nullptr;
  if (part != nullptr) {
    cut = Part::New();
    cut->SetInput(image);
    cut->SetExtractionRegion(*part);
    cut->SetDirectionCollapseToSubmatrix();
    input = cut->GetOutput();
  } else {
    input = FloatsOf(image, keep, isWork);
  }
  std::vector<unsigned> shrunk;
  std::array<double, 3> sigma{};
  for (unsigned d : axes)
    if (factors[d] > 1) {
      used[d] = factors[d];
      shrunk.push_back(d);
      sigma[d] = sigmaPerFactor * factors[d] * image->GetSpacing()[d];
    }
  const std::vector<Smooth::Pointer> smooths = GaussianPasses(input, isWork, shrunk, sigma);
  if (smooths.empty())
    return Whole(input, isWork);
  auto shrink = Shrink::New();
  shrink->SetShrinkFactors(used);
  shrink->SetInput(smooths.back()->GetOutput());
  auto splitter = itk::ImageRegionSplitterDirection::New();
  splitter->SetDirection(smooths.front()->GetDirection());
  auto pieces = itk::StreamingImageFilter<Image, Image>::New();
  pieces->SetInput(shrink->GetOutput());
  pieces->SetRegionSplitter(splitter);
  const double bytes = sizeof(float) * static_cast<double>((part != nullptr ? *part : image->GetBufferedRegion())
                                                               .GetNumberOfPixels());
  pieces->SetNumberOfStreamDivisions(
      static_cast<unsigned>(std::min(std::max(kCoarsePieces, std::ceil(bytes / kCoarsePieceBytes)), 4096.0)));
  if (betweenPieces) {
    // The watched filter's progress (0 to 1), mapped onto [from, from + span].
    const itk::ProcessObject* watched = pieces.GetPointer();
    pieces->AddObserver(itk::ProgressEvent(), [=](const itk::EventObject&) {
      betweenPieces(from + span * watched->GetProgress());
    });
  }
  pieces->Update();
  return pieces->GetOutput();
}

// CoarseCopy and CoarserCopy, the Gaussian's sigma `sigmaPerFactor` times the factor in voxels.
template <typename TIn>
Image::ConstPointer SmoothedCopy(const TIn* image, const std::array<unsigned, 3>& factor, double sigmaPerFactor,
                                 const std::function<void(double)>& betweenPieces)
{
  const Image::RegionType region = image->GetBufferedRegion();
  const auto size = region.GetSize();
  Shrink::ShrinkFactorsType factors;
  for (unsigned d = 0; d < 3; ++d)
    // Every axis shrunk has at least four voxels, as the recursive filter needs.
    factors[d] = factor[d] > 1 && size[d] >= 2 * factor[d] ? factor[d] : 1;
  // Smoothing along one axis and averaging along another commute, so the
  // in-slice axes are done first, slab by slab, and the slice axis then on
  // that smaller copy, column by column: no smoothed copy of the whole image
  // is held (each takes as many bytes as the image, 4 GB at 1024^3).
  // The in-slice pass is most of the work.
  const unsigned f = factors[2];
  const double binnedSlice = static_cast<double>(size[0] / factors[0]) * static_cast<double>(size[1] / factors[1]);
  // Coarse slices each slab makes, beside those of its margins.
  const unsigned long coarseSlices = size[2] / f;
  const long wanted = static_cast<long>(kSlabShare * static_cast<double>(region.GetNumberOfPixels()) /
                                        (binnedSlice * f)) -
                      2 * static_cast<long>(kSlabMargin);
  const unsigned long core = static_cast<unsigned long>(std::max<long>(wanted, 2 * kSlabMargin));
  // Slabs that would each read half the image or more save too little to pay
  // for smoothing their margins twice.
  // A pass that shrinks no axis is left out: it would give the image itself
  // (a 16-bit one as a float copy).
  if (factors[0] == 1 && factors[1] == 1)
    return SmoothedAndBinned(image, factors, sigmaPerFactor, {2}, betweenPieces, 0.0, 1.0);
  if (f == 1)
    return SmoothedAndBinned(image, factors, sigmaPerFactor, {0, 1}, betweenPieces, 0.0, 1.0);
  if (2 * (core + 2 * kSlabMargin) >= coarseSlices)
    return SmoothedAndBinned<Image>(
        SmoothedAndBinned(image, factors, sigmaPerFactor, {0, 1}, betweenPieces, 0.0, 0.8).GetPointer(), factors,
        sigmaPerFactor, {2}, betweenPieces, 0.8, 0.2);

  // That in-slice copy would still take a quarter of the image's bytes at a
  // factor of 2, beside the two images. It is made
  // a slab of slices at a time instead, each slab smoothed along the slices
  // on its own and only its middle kept: the slab reaches kSlabMargin coarse
  // slices beyond that middle to either side, far enough that the smoothing
  // there no longer feels the slab's ends.
  auto grid = itk::BinShrinkImageFilter<TIn, Image>::New();
  grid->SetShrinkFactors(factors);
  grid->SetInput(image);
  grid->UpdateOutputInformation();
  const Image::Pointer coarse = Image::New();
  coarse->CopyInformation(grid->GetOutput());
  coarse->SetRegions(grid->GetOutput()->GetLargestPossibleRegion());
  coarse->Allocate();
  const size_t coarseSlice = coarse->GetLargestPossibleRegion().GetSize(0) *
                             coarse->GetLargestPossibleRegion().GetSize(1);
  struct Slab {
    unsigned long first, end;       // the coarse slices it keeps
    unsigned long fromSlice, upTo;  // the image's slices it reads
  };
  std::vector<Slab> slabs;
  double slicesRead = 0;
  for (unsigned long first = 0; first < coarseSlices; first += core) {
    Slab slab;
    slab.first = first;
    slab.end = std::min(coarseSlices, first + core);
    slab.fromSlice = first > kSlabMargin ? (first - kSlabMargin) * f : 0;
    // The last slab takes the slices that make no coarse one too, as the
    // smoothing of the whole image does.
    slab.upTo = slab.end + kSlabMargin < coarseSlices ? (slab.end + kSlabMargin) * f : size[2];
    slicesRead += static_cast<double>(slab.upTo - slab.fromSlice);
    slabs.push_back(slab);
  }
  double done = 0;
  for (const Slab& slab : slabs) {
    Image::RegionType part = region;
    part.SetIndex(2, region.GetIndex(2) + static_cast<Image::IndexValueType>(slab.fromSlice));
    part.SetSize(2, slab.upTo - slab.fromSlice);
    const double share = static_cast<double>(slab.upTo - slab.fromSlice) / slicesRead;
    const Image::ConstPointer inSlice =
        SmoothedAndBinned(image, factors, sigmaPerFactor, {0, 1}, betweenPieces, done, 0.8 * share, &part);
    const Image::ConstPointer made = SmoothedAndBinned<Image>(inSlice, factors, sigmaPerFactor, {2}, betweenPieces,
                                                             done + 0.8 * share, 0.2 * share);
    const unsigned long skip = slab.first - slab.fromSlice / f;
    std::copy_n(made->GetBufferPointer() + skip * coarseSlice, (slab.end - slab.first) * coarseSlice,
                coarse->GetBufferPointer() + slab.first * coarseSlice);
    done += share;
  }
  return coarse;
}

}  // namespace

Image::ConstPointer CoarseCopy(const Image* image, const std::array<unsigned, 3>& factor,
                               const std::function<void(double)>& betweenPieces)
{
  return SmoothedCopy<Image>(image, factor, 0.5, betweenPieces);
}

Image::ConstPointer CoarserCopy(const Image* copy, const std::array<unsigned, 3>& ratio,
                                const std::function<void(double)>& betweenPieces)
{
  // A copy at factor f holds the image smoothed with variance f^2 / 4 and
  // averaged over f voxels (variance (f^2 - 1) / 12), in voxels of the image.
  // Halving a copy at f / 2 adds the average over its two voxels (f^2 / 16);
  // a Gaussian of variance 3 f^2 / 16, sqrt(3) / 4 of f, makes up the rest.
  return SmoothedCopy<Image>(copy, ratio, std::sqrt(3.0) / 4.0, betweenPieces);
}

namespace {

// The shrink factors of the coarsest level, all 1 when the image is too small
// for one. Every axis of 32 or more voxels shrinks by the largest power of
// two that leaves the shortest of them at least 16 voxels; an axis still
// longer than kCoarsestLongestVoxels then halves again until it is not. A
// shorter axis, or one of a single voxel, is not shrunk.
Factors CoarsestFactors(const Image::SizeType& size)
{
  double shortest = std::numeric_limits<double>::max();
  for (unsigned d = 0; d < 3; ++d)
    if (size[d] >= 2 * kCoarsestVoxels)
      shortest = std::min(shortest, static_cast<double>(size[d]));
  // No axis long enough: no coarse level (the doubling below would never end).
  if (shortest == std::numeric_limits<double>::max())
    return {{1, 1, 1}};
  unsigned common = 1;
  while (shortest / (2.0 * common) >= kCoarsestVoxels)
    common *= 2;
  Factors factors{{1, 1, 1}};
  for (unsigned d = 0; d < 3; ++d) {
    if (size[d] < 2 * kCoarsestVoxels)
      continue;
    factors[d] = common;
    while (size[d] / static_cast<double>(factors[d]) >= kCoarsestLongestVoxels)
      factors[d] *= 2;
  }
  return factors;
}

// The metric's fixed samples, taken: every voxel (inside the mask) once when
// `samples` reaches their number (drawn at random, some would count twice
// and others not at all), else that many drawn from a fixed seed, so that a
// run repeats. The samples lie in `within` when it is given and holds a
// voxel (inside the mask), anywhere in the image otherwise. The moving image
// is set, and the metric initialised, after (see MetricOn). Null with `error`
// when the mask holds no voxel.
Metric::Pointer SampledMetric(const Image* fixed, const MaskObject* mask, unsigned long samples, long bins,
                              Transform* transform, std::string& error, bool offVoxelCentres = false,
                              const Image::RegionType* within = nullptr)
{
  auto metric = Metric::New();
  metric->SetSamplesOffVoxelCentres(offVoxelCentres);
  metric->SetFixedImage(fixed);
  metric->SetTransform(transform);
  metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
  Image::RegionType region = fixed->GetBufferedRegion();
  if (mask != nullptr)
    metric->SetFixedImageMask(mask);
  // Only as many voxels as samples are ever listed: a larger volume is
  // sampled at random without a list of its voxels.
  Metric::FixedImageIndexContainer voxels;
  const Mask* maskImage = mask != nullptr ? mask->GetImage() : nullptr;
  // Spread off the centres, samples drawn at random would be up to
  // kSpreadSamplesPerAsked times as many as asked: when that many reach a
  // few times the voxels, every voxel is taken instead (one sample each; see
  // ParzenMutualInformationMetric::SampleFixedImage), whose places tell the
  // measure more than as many at random: on a 2 mm head volume of 860000
  // voxels turned by 6 degrees, 400000 drawn left its corners 1.2 mm off at
  // 10 bins (0.9 at 20, 0.4 at 30), 1.7 million drawn 0.5 mm, and every
  // voxel once 0.43 mm (0.27, 0.21).
  const unsigned long listed =
      offVoxelCentres && within == nullptr ? std::max(samples, kEveryVoxelPerAsked * samples) : samples;
  bool every = VoxelsInside(fixed, maskImage, listed, voxels);
  Image::RegionType part = within != nullptr ? *within : region;
  if (within != nullptr && !(every && voxels.empty()) && part.Crop(region)) {
    Metric::FixedImageIndexContainer inPart;
    const bool everyInPart = VoxelsInside(fixed, maskImage, samples, inPart, &part);
    if (!(everyInPart && inPart.empty())) {
      region = part;
      every = everyInPart;
      voxels.swap(inPart);
    }
  }
  metric->SetFixedImageRegion(region);
  if (every && voxels.empty()) {
    error = "The mask holds no voxel of the main image.";
    return nullptr;
  }
  if (every) {
    // The count asked for stays: it bounds the samples per listed voxel.
    metric->SetNumberOfFixedImageSamples(samples);
    metric->SetFixedImageIndexes(voxels);
  } else {
    metric->SetNumberOfSpatialSamples(samples);
    metric->ReinitializeSeed(kRigidSamplingSeed);
  }
  metric->SetNumberOfHistogramBins(static_cast<itk::SizeValueType>(std::max<long>(5, bins)));
  metric->TakeFixedSamples();
  return metric;
}

// An image of the grid of `image` (region, spacing, origin, direction)
// without a buffer: what a metric whose samples are taken still asks of its
// fixed image, and all the search and the descent ask of a level's.
template <typename TImage>
Image::ConstPointer GridOnly(const TImage* image)
{
  const Image::Pointer grid = Image::New();
  grid->CopyInformation(image);
  grid->SetRegions(image->GetBufferedRegion());
  return grid;
}

// The metric's moving image: the floats themselves, or a 16-bit image's
// grid with its voxels read where they lie.
void SetMoving(Metric* metric, const Image* moving)
{
  metric->SetMovingImage(moving);
}

template <typename TPixel>
void SetMoving(Metric* metric, const itk::Image<TPixel, 3>* moving)
{
  metric->SetMovingImage(GridOnly(moving).GetPointer());
  metric->SetMovingVoxels(moving);
}

// The metric over one pair, its samples taken as SampledMetric takes them.
template <typename TMoving>
Metric::Pointer MetricOn(const Image* fixed, const TMoving* moving, const MaskObject* mask, unsigned long samples,
                         long bins, Transform* transform, std::string& error, bool offVoxelCentres = false)
{
  const Metric::Pointer metric = SampledMetric(fixed, mask, samples, bins, transform, error, offVoxelCentres);
  if (metric) {
    SetMoving(metric, moving);
    metric->Initialize();
  }
  return metric;
}

// The steps of one run (trials of the search, iterations of the descents)
// counted against the number expected, the share done told to the caller's
// progress; once that asks to stop, the run is cancelled and every later
// step refused.
class RunProgress {
public:
  explicit RunProgress(const std::function<bool(double)>& report) : report(report) {}
  void Expect(unsigned long steps) { expected += steps; }
  // False once the run is cancelled.
  bool Step()
  {
    ++done;
    if (!cancelled && report && !report(std::min(1.0, static_cast<double>(done) / std::max(1ul, expected))))
      cancelled = true;
    return !cancelled;
  }
  bool Cancelled() const { return cancelled; }
  // Tells the share done during the long work of one step, `part` (0 to 1)
  // of it done, so the window can repaint; a cancel there is kept as one at a
  // step. Nothing is told before anything is done.
  void Tick(double part)
  {
    const double share = (static_cast<double>(done) + std::clamp(part, 0.0, 1.0)) / std::max(1ul, expected);
    if (!cancelled && report && share > 0 && !report(std::min(1.0, share)))
      cancelled = true;
  }

private:
  const std::function<bool(double)>& report;
  unsigned long expected = 0, done = 0;
  bool cancelled = false;
};

// Counts each iteration of a descent as a step of the run and stops the
// descent once the run is cancelled.
class DescentSteps : public itk::Command {
public:
  using Self = DescentSteps;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  RunProgress* progress = nullptr;

  void Execute(itk::Object* caller, const itk::EventObject& event) override
  {
    if (progress == nullptr || !itk::IterationEvent().CheckEvent(&event))
      return;
    if (!progress->Step())
      static_cast<itk::RegularStepGradientDescentBaseOptimizer*>(caller)->StopOptimization();
  }
  void Execute(const itk::Object*, const itk::EventObject&) override {}
};

// Watches the optimizer's iterations for the run's progress, when there is one.
void Watch(itk::RegularStepGradientDescentBaseOptimizer* optimizer, RunProgress* progress)
{
  if (progress == nullptr)
    return;
  auto steps = DescentSteps::New();
  steps->progress = progress;
  optimizer->AddObserver(itk::IterationEvent(), steps);
}

// Regular-step descent of the metric from `start`; the optimizer keeps its
// stop condition, iteration count and value.
Transform::ParametersType Descend(Metric* metric, Optimizer* optimizer, const Transform::ParametersType& start,
                                  const double (&scaleValues)[6], double maximumStep, double minimumStep,
                                  long iterations, RunProgress& progress)
{
  Optimizer::ScalesType scales(6);
  for (unsigned i = 0; i < 6; ++i)
    scales[i] = scaleValues[i];
  optimizer->SetScales(scales);
  optimizer->SetMaximumStepLength(maximumStep);
  optimizer->SetMinimumStepLength(minimumStep);
  optimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(std::max<long>(0, iterations)));
  optimizer->SetCostFunction(metric);
  optimizer->SetInitialPosition(start);
  Watch(optimizer, &progress);
  optimizer->StartOptimization();
  return optimizer->GetCurrentPosition();
}

// The start parameters with their rotation turned by `degrees` about `axis`
// and their translation moved by `shift`.
Transform::ParametersType Moved(const Transform::ParametersType& start, unsigned axis, double degrees,
                                const itk::Vector<double, 3>& shift)
{
  auto trial = Transform::New();
  trial->SetParameters(start);
  if (degrees != 0) {
    itk::Vector<double, 3> normal(0.0);
    normal[axis] = 1.0;
    Transform::VersorType turn;
    turn.Set(normal, degrees * M_PI / 180.0);
    trial->SetRotation(turn * trial->GetVersor());
  }
  trial->SetTranslation(trial->GetTranslation() + shift);
  return trial->GetParameters();
}

// The lowest metric value over a grid of translations around the start, one
// coarse voxel apart, and in a slice (one axis of one voxel) a few turns about
// its normal; positions that leave too little overlap are passed over.
// `afterTrial`, when set, is called after every trial, and each trial is a
// step of the run's progress; a cancel ends the search.
struct SearchGrid {
  long reach[3];
  int normal = -1;  // the one axis of one voxel, or below 0
  std::vector<double> turns{0.0};

  explicit SearchGrid(const Image::SizeType& size)
  {
    for (unsigned d = 0; d < 3; ++d) {
      reach[d] = size[d] > 1 ? static_cast<long>(std::floor(kSearchReach * size[d])) : 0;
      if (size[d] == 1)
        normal = normal == -1 ? static_cast<int>(d) : -2;
    }
    if (normal >= 0)
      turns.assign(std::begin(kSearchTurns), std::end(kSearchTurns));
  }
  unsigned long Trials() const
  {
    return turns.size() * static_cast<unsigned long>((2 * reach[0] + 1) * (2 * reach[1] + 1) * (2 * reach[2] + 1));
  }
};

Transform::ParametersType SearchedStart(Metric* metric, const Image* fixed, const Transform::ParametersType& start,
                                        const std::function<void()>& afterTrial, RunProgress& progress)
{
  const auto spacing = fixed->GetSpacing();
  const auto direction = fixed->GetDirection();
  const SearchGrid grid(fixed->GetBufferedRegion().GetSize());
  const long* reach = grid.reach;
  const int normal = grid.normal;
  const std::vector<double>& turns = grid.turns;
  Transform::ParametersType best = start;
  double bestValue = std::numeric_limits<double>::max();
  for (double degrees : turns)
    for (long k = -reach[2]; k <= reach[2]; ++k)
      for (long j = -reach[1]; j <= reach[1]; ++j)
        for (long i = -reach[0]; i <= reach[0]; ++i) {
          itk::Vector<double, 3> steps;
          steps[0] = i * spacing[0], steps[1] = j * spacing[1], steps[2] = k * spacing[2];
          const Transform::ParametersType trial =
              Moved(start, normal >= 0 ? static_cast<unsigned>(normal) : 2u, degrees, direction * steps);
          double value;
          bool overlaps = true;
          try {
            value = metric->GetValue(trial);
          } catch (const itk::ExceptionObject& e) {
            if (!TooLittleOverlap(e))
              throw;
            overlaps = false;
          }
          if (afterTrial)
            afterTrial();
          if (overlaps && value < bestValue) {
            bestValue = value;
            best = trial;
          }
          if (!progress.Step())
            return best;
        }
  return best;
}

// The part of a level's grid whose samples score the values that are
// compared (the search's trials, the choice of a start): the grid less the
// search's reach at each end of every axis of more than one voxel, so that
// every trial maps all of them into the moving image and each value is taken
// over the same samples. Taken over the samples that overlap, the measure
// reads higher the fewer they are (a histogram of few samples is sparser,
// and the Parzen estimate of mutual information grows with that), and with
// a few thousand samples on the coarsest copy a trial that left a quarter of
// the image outside won by that alone: on a tube along the slice axis, whose
// trabecular lattice the copy smooths away, the search took the slice shift
// to the end of its reach, 128 voxels at 512^3.
Image::RegionType CentralPart(const Image* grid)
{
  Image::RegionType part = grid->GetBufferedRegion();
  const SearchGrid search(part.GetSize());
  for (unsigned d = 0; d < 3; ++d) {
    part.SetIndex(d, part.GetIndex(d) + search.reach[d]);
    part.SetSize(d, part.GetSize(d) - 2 * static_cast<Image::SizeValueType>(search.reach[d]));
  }
  return part;
}

// Root-mean-square distance of the image's points from its middle.
double RootMeanSquareRadius(const Image* image)
{
  const auto size = image->GetBufferedRegion().GetSize();
  double sum = 0;
  for (unsigned d = 0; d < 3; ++d) {
    const double extent = size[d] * image->GetSpacing()[d];
    sum += extent * extent / 12.0;
  }
  return std::sqrt(sum);
}

// The metric over parameters whose units are all displacements: the versor
// part is multiplied by twice the image's radius (a versor step v turns a
// point at radius r by about 2 r v), so that one step length means one
// distance for a turn as for a shift, and a descent settles both alike.
class DisplacementParameters : public itk::SingleValuedCostFunction {
public:
  using Self = DisplacementParameters;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  Metric* metric = nullptr;
  double lever = 1.0;

  ParametersType ToMetric(const ParametersType& p) const
  {
    ParametersType q = p;
    for (unsigned i = 0; i < 3; ++i)
      q[i] = p[i] / lever;
    return q;
  }
  ParametersType FromMetric(const ParametersType& q) const
  {
    ParametersType p = q;
    for (unsigned i = 0; i < 3; ++i)
      p[i] = q[i] * lever;
    return p;
  }
  MeasureType GetValue(const ParametersType& p) const override { return metric->GetValue(ToMetric(p)); }
  void GetDerivative(const ParametersType& p, DerivativeType& derivative) const override
  {
    MeasureType value;
    GetValueAndDerivative(p, value, derivative);
  }
  void GetValueAndDerivative(const ParametersType& p, MeasureType& value, DerivativeType& derivative) const override
  {
    metric->GetValueAndDerivative(ToMetric(p), value, derivative);
    for (unsigned i = 0; i < 3; ++i)
      derivative[i] /= lever;
  }
  unsigned GetNumberOfParameters() const override { return 6; }
};

// Regular-step descent of the metric in displacement units from `start`,
// steps from `maximumStep` down to a thousandth of it. The step halves at
// every turn of the gradient and may get small before a slow direction has
// settled, so a second descent with steps from a tenth of that starts from there.
Transform::ParametersType DescendByDisplacement(Metric* metric, double lever, const Transform::ParametersType& start,
                                                double maximumStep, RunProgress& progress)
{
  auto cost = DisplacementParameters::New();
  cost->metric = metric;
  cost->lever = lever;
  Transform::ParametersType position = cost->FromMetric(start);
  for (double step : {maximumStep, 0.1 * maximumStep}) {
    auto optimizer = itk::RegularStepGradientDescentOptimizer::New();
    optimizer->SetCostFunction(cost);
    optimizer->SetMaximumStepLength(step);
    optimizer->SetMinimumStepLength(0.001 * maximumStep);
    optimizer->SetNumberOfIterations(kLevelIterations);
    optimizer->MinimizeOn();
    optimizer->SetInitialPosition(position);
    Watch(optimizer, &progress);
    optimizer->StartOptimization();
    position = optimizer->GetCurrentPosition();
    if (progress.Cancelled())
      break;
  }
  return cost->ToMetric(position);
}

// True when the run was cancelled, which `error` and the log then say.
bool NoteCancel(const RunProgress& steps, std::ostream& log, std::string& error)
{
  if (!steps.Cancelled())
    return false;
  error = kRigidCancelled;
  log << "Cancelled" << std::endl;
  return true;
}

// The descent with the settings' small steps finds the optimum to a fraction
// of a hundredth of a voxel, but only from a start within a few voxels of it.
// This gets that start from coarse copies: a search over positions on the
// coarsest, then a descent on each finer one from the search's best and from
// the given start (the finest copy keeps one of them), down to the image
// itself, where
// the descent with steps weighed by their displacement settles the turn as
// well as the shift (the settings' scales weigh a turn so little that their
// descent would stop before a turn of a few hundredths of a degree is undone).
// Only the finest copy of each image is made from the image itself; each
// coarser one is made from the copy one level finer, which holds an eighth of
// its voxels, so the whole images are read twice per run and not twice per
// level (at 1024^3 each pass over one of them takes over ten seconds).
// Moves `position`; false with `error` set when a metric cannot be made or
// the run is cancelled. The metric of the last level, on the images
// themselves, goes to `fullMetric` (null without coarse levels): the final
// descent takes the same one, so the whole images are sampled, and the
// moving one's range found, once per run.
template <typename TMoving>
bool CoarseStart(const Image* fixed, const TMoving* moving, const MaskObject* mask, const RigidParameters& parameters,
                 const Transform* transform, const std::function<void()>& afterTrial, RunProgress& steps,
                 Transform::ParametersType& position, Metric::Pointer& fullMetric, std::ostream& log,
                 std::string& error)
{
  Factors factor = CoarsestFactors(fixed->GetBufferedRegion().GetSize());
  // No iteration asked for means no move at all.
  if (parameters.iterations <= 0 || *std::max_element(factor.begin(), factor.end()) <= 1)
    return true;
  const double lever = 2.0 * RootMeanSquareRadius(fixed);
  const auto size = fixed->GetBufferedRegion().GetSize();
  Image::SizeType coarsestSize;
  for (unsigned d = 0; d < 3; ++d)
    // As the shrink filter makes it (an axis shorter than twice its factor stays).
    coarsestSize[d] = size[d] >= 2 * factor[d] ? size[d] / factor[d] : size[d];
  // The levels' factors, coarsest first; each halves the one before along
  // every axis still shrunk, down to the images themselves.
  std::vector<Factors> levels{factor};
  while (*std::max_element(levels.back().begin(), levels.back().end()) > 1) {
    Factors finer = levels.back();
    for (unsigned& f : finer)
      f = std::max(1u, f / 2);
    levels.push_back(finer);
  }
  const size_t coarse = levels.size() - 1;  // the last level is the images themselves
  // Two descents per level, for each of the two starts on the coarse levels.
  steps.Expect(SearchGrid(coarsestSize).Trials() + 2 * (kLevelIterations + 1) * (levels.size() + coarse));
  // Each copy is a step of the run; the window may repaint between its pieces.
  const auto tick = [&steps](double part) { steps.Tick(part); };
  // The copy of `image` at level k - 1 from its copy at level k (the image at
  // the last level): halved along every axis whose factor halves there.
  const auto ratioAt = [&](size_t k) {
    Factors ratio;
    for (unsigned d = 0; d < 3; ++d)
      ratio[d] = levels[k - 1][d] / levels[k][d];
    return ratio;
  };
  const auto coarser = [&](const Image* finer, size_t k) {
    return k == levels.size() - 1 ? CoarseCopy(finer, ratioAt(k), tick) : CoarserCopy(finer, ratioAt(k), tick);
  };

  // The fixed copies, finest first, each sampled and let go once the next
  // coarser one is made from it: the samples hold all the metrics need of it.
  std::vector<Metric::Pointer> metrics(coarse);
  Metric::Pointer searchMetric, judgeMetric;
  Image::ConstPointer fixedCopy = fixed;
  for (size_t k = coarse; k-- > 0;) {
    fixedCopy = coarser(fixedCopy, k + 1);
    steps.Step();
    if (NoteCancel(steps, log, error))
      return false;
    auto coarseTransform = Transform::New();
    coarseTransform->SetFixedParameters(transform->GetFixedParameters());
    metrics[k] = SampledMetric(fixedCopy, mask, parameters.samples, parameters.bins, coarseTransform, error);
    if (!metrics[k])
      return false;
    // The search and the choice between its start and the given one compare
    // values of the measure, so they score on the central part alone (see
    // CentralPart); the descents follow the measure's slope over every sample.
    const Image::RegionType central = CentralPart(fixedCopy);
    if (k + 1 == coarse) {
      judgeMetric = SampledMetric(fixedCopy, mask, parameters.samples, parameters.bins, coarseTransform, error, false,
                                  &central);
      if (!judgeMetric)
        return false;
    }
    if (k == 0) {
      searchMetric = SampledMetric(fixedCopy, mask, std::min(parameters.samples, kSearchSamples), parameters.bins,
                                   coarseTransform, error, false, &central);
      if (!searchMetric)
        return false;
    }
    const Image::ConstPointer grid = GridOnly(fixedCopy.GetPointer());
    metrics[k]->SetFixedImage(grid);
    if (k == 0)
      searchMetric->SetFixedImage(grid);
    if (k + 1 == coarse)
      judgeMetric->SetFixedImage(grid);
  }
  fixedCopy = nullptr;
  // The moving copies, finest first, each kept for its level.
  std::vector<Image::ConstPointer> movingCopies(coarse);
  for (size_t k = coarse; k-- > 0;) {
    // The finest from the moving image as it is held (a 16-bit one read piece by piece as floats).
    movingCopies[k] = k + 1 < coarse ? coarser(movingCopies[k + 1], k + 1)
                                     : SmoothedCopy(moving, ratioAt(k + 1), 0.5, tick);
    steps.Step();
    if (NoteCancel(steps, log, error))
      return false;
    metrics[k]->SetMovingImage(movingCopies[k]);
    metrics[k]->Initialize();
  }
  searchMetric->SetMovingImage(movingCopies[0]);
  searchMetric->Initialize();
  judgeMetric->SetMovingImage(movingCopies[coarse - 1]);
  judgeMetric->Initialize();
  const Transform::ParametersType given = position;
  position = SearchedStart(searchMetric, metrics[0]->GetFixedImage(), position, afterTrial, steps);
  searchMetric = nullptr;
  // Where the coarsest copies cannot tell places apart (a tube along its
  // axis, a lattice whose rods the copy smooths away) the search's best
  // trial is as good as any other there, and a descent from it settles in a
  // wrong cell of a lattice that finer copies show. So the given start is
  // carried through the coarse levels beside it, and the finest coarse copy,
  // which shows the structure, chooses between the two; on a tie the given
  // start stays.
  std::vector<Transform::ParametersType> candidates{position};
  if (position != given)
    candidates.push_back(given);
  if (NoteCancel(steps, log, error))
    return false;
  // Steps of about one voxel of a level along its finest axis.
  const auto finestVoxel = [](const Image* grid) {
    const auto levelSize = grid->GetBufferedRegion().GetSize();
    double voxel = std::numeric_limits<double>::max();
    for (unsigned d = 0; d < 3; ++d)
      if (levelSize[d] > 1)
        voxel = std::min(voxel, grid->GetSpacing()[d]);
    return voxel;
  };
  for (size_t k = 0; k < coarse; ++k) {
    // A start whose descent leaves too little of the main image over the
    // second one (the measure then throws) is a poor start, not the end of
    // the run: it is dropped, and the other goes on alone.
    for (auto c = candidates.begin(); c != candidates.end();) {
      try {
        *c = DescendByDisplacement(metrics[k], lever, *c, finestVoxel(metrics[k]->GetFixedImage()), steps);
        ++c;
      } catch (const itk::ExceptionObject& e) {
        if (!TooLittleOverlap(e))
          throw;
        log << "A start was dropped: from it the second image moved off the main one (" << e.GetDescription()
            << ")." << std::endl;
        c = candidates.erase(c);
      }
      if (NoteCancel(steps, log, error))
        return false;
    }
    if (candidates.empty()) {
      error = kEveryStartLost;
      return false;
    }
    // The level's copy goes with its metric.
    metrics[k] = nullptr;
    movingCopies[k] = nullptr;
  }
  position = candidates.front();
  if (candidates.size() > 1) {
    const auto judged = [&](const Transform::ParametersType& p) {
      try {
        return judgeMetric->GetValue(p);
      } catch (const itk::ExceptionObject& e) {
        if (!TooLittleOverlap(e))
          throw;
        return std::numeric_limits<double>::max();
      }
    };
    if (judged(candidates.back()) <= judged(position))
      position = candidates.back();
  }
  judgeMetric = nullptr;

  // The images themselves; the samples leave the voxel centres (see Metric).
  auto fullTransform = Transform::New();
  fullTransform->SetFixedParameters(transform->GetFixedParameters());
  fullMetric = MetricOn(fixed, moving, mask, parameters.samples, parameters.bins, fullTransform, error, true);
  if (!fullMetric)
    return false;
  // From here on the position moves by about a voxel at most: the samples
  // that it maps well inside the second image are all the last descents
  // score (see KeepSamplesMappedInside), unless too few of them are left.
  const auto taken = fullMetric->GetNumberOfFixedImageSamples();
  if (4 * fullMetric->KeepSamplesMappedInside(position, kKeptMargin) < taken) {
    fullMetric = MetricOn(fixed, moving, mask, parameters.samples, parameters.bins, fullTransform, error, true);
    if (!fullMetric)
      return false;
  }
  // As a copy of each image would be.
  steps.Step();
  steps.Step();
  try {
    position = DescendByDisplacement(fullMetric, lever, position, finestVoxel(fixed), steps);
  } catch (const itk::ExceptionObject& e) {
    EndMovedOffMain(e, log, error);
    return false;
  }
  return !NoteCancel(steps, log, error);
}

// The settings' own run on the images themselves, from `start`, into `result`
// and its metric value. From where the coarse start ended, the settings'
// first steps, of their full length in the turn too, can leap out of the
// optimum's basin (by degrees on a noisy volume) into a worse one: a descent
// that ends worse than it started gives back its start. `made` is the metric
// on these images with these settings when the coarse start has one.
template <typename TMoving>
bool FinalDescent(const Image* fixed, const TMoving* moving, const MaskObject* mask, const RigidParameters& parameters,
                  Transform* transform, Metric* made, Optimizer* optimizer, const Transform::ParametersType& start,
                  RunProgress& steps, Transform::ParametersType& result, double& resultValue, std::ostream& log,
                  std::string& error)
{
  const Metric::Pointer metric =
      made != nullptr ? Metric::Pointer(made)
                      : MetricOn(fixed, moving, mask, parameters.samples, parameters.bins, transform, error, true);
  if (!metric)
    return false;
  const double scaleValues[6] = {1, 1, 1, 0.001, 0.001, 0.001};
  double startValue = std::numeric_limits<double>::max();
  try {
    startValue = metric->GetValue(start);
  } catch (const itk::ExceptionObject& e) {
    // Too little overlap at the start: whatever the descent finds is better.
    if (!TooLittleOverlap(e))
      throw;
  }
  try {
    result = Descend(metric, optimizer, start, scaleValues, parameters.maximumStep, parameters.minimumStep,
                     parameters.iterations, steps);
    if (NoteCancel(steps, log, error))
      return false;
    resultValue = metric->GetValue(result);
  } catch (const itk::ExceptionObject& e) {
    if (!NoteCancel(steps, log, error))
      EndMovedOffMain(e, log, error);
    return false;
  }
  if (startValue < resultValue) {
    result = start;
    resultValue = startValue;
  }
  return true;
}

// The "Result" block of a run's log: versor, translation, iterations and the metric's value.
void LogRigidParameters(std::ostream& log, const Transform::ParametersType& p, unsigned long iterations,
                        double value)
{
  log << "Result = " << std::endl;
  log << " versor X      = " << p[0] << std::endl;
  log << " versor Y      = " << p[1] << std::endl;
  log << " versor Z      = " << p[2] << std::endl;
  log << " Translation X = " << p[3] << std::endl;
  log << " Translation Y = " << p[4] << std::endl;
  log << " Translation Z = " << p[5] << std::endl;
  log << " Iterations    = " << iterations << std::endl;
  log << " Metric value  = " << value << std::endl;
}

// The result's parameters, matrix and offset in the run's log.
void LogRigidResult(std::ostream& log, const Optimizer* optimizer, const Transform* transform,
                    const Transform::ParametersType& result, double resultValue)
{
  log << "Optimizer stop condition: " << optimizer->GetStopConditionDescription() << std::endl << std::endl
      << std::endl;
  LogRigidParameters(log, result, static_cast<unsigned long>(optimizer->GetCurrentIteration()), resultValue);
  const auto matrix = transform->GetMatrix();
  log << "Matrix = " << std::endl;
  for (unsigned r = 0; r < 3; ++r)
    log << matrix[r][0] << " " << matrix[r][1] << " " << matrix[r][2] << std::endl;
  log << std::endl;
  log << "Offset = " << std::endl << transform->GetOffset() << std::endl;
}

template <typename TMoving>
bool RegisterRigidOf(const Image* fixed, const TMoving* moving, const Mask* mask, bool useMask,
                     const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                     const std::function<void()>& afterTrial, const std::function<bool(double)>& progress)
{
  log << "RegisterRigid" << std::endl;
  error = RigidParametersProblem(parameters);
  if (!error.empty())
    return false;
  const Transform::ParametersType start = transform->GetParameters();
  auto optimizer = Optimizer::New();
  Transform::ParametersType result;
  double resultValue = 0;
  RunProgress steps(progress);
  steps.Expect(static_cast<unsigned long>(std::max<long>(0, parameters.iterations)));
  bool done = false;
  try {
    // The smoothing filters throw too (an axis of fewer than four voxels), so they run inside.
    const Image::ConstPointer fixedUsed = Smoothed(fixed, parameters.fixedSmoothing);
    MaskObject::Pointer maskObject;
    if (useMask && mask != nullptr) {
      maskObject = MaskObject::New();
      maskObject->SetImage(mask);
      maskObject->Update();
    }
    Transform::ParametersType position = start;
    Metric::Pointer fullMetric;
    const auto run = [&](const auto* movingUsed) {
      return CoarseStart(fixedUsed.GetPointer(), movingUsed, maskObject, parameters, transform, afterTrial, steps,
                         position, fullMetric, log, error) &&
             FinalDescent(fixedUsed.GetPointer(), movingUsed, maskObject, parameters, transform, fullMetric,
                          optimizer, position, steps, result, resultValue, log, error);
    };
    // Unsmoothed, the moving image is read as it is held; smoothed, as the floats made.
    if (parameters.movingSmoothing > 0.0f)
      done = run(Smoothed(moving, parameters.movingSmoothing).GetPointer());
    else
      done = run(moving);
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // A failed or cancelled run is no result: the transform keeps its start.
  if (!done) {
    transform->SetParameters(start);
    return false;
  }
  transform->SetParameters(result);
  LogRigidResult(log, optimizer, transform, result, resultValue);
  return true;
}

}  // namespace

bool RegisterRigid(const Image* fixed, const Image* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial, const std::function<bool(double)>& progress)
{
  return RegisterRigidOf(fixed, moving, mask, useMask, parameters, transform, log, error, afterTrial, progress);
}

bool RegisterRigid(const Image* fixed, const Unsigned8* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial, const std::function<bool(double)>& progress)
{
  return RegisterRigidOf(fixed, moving, mask, useMask, parameters, transform, log, error, afterTrial, progress);
}

bool RegisterRigid(const Image* fixed, const Signed8* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial, const std::function<bool(double)>& progress)
{
  return RegisterRigidOf(fixed, moving, mask, useMask, parameters, transform, log, error, afterTrial, progress);
}

bool RegisterRigid(const Image* fixed, const Unsigned16* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial, const std::function<bool(double)>& progress)
{
  return RegisterRigidOf(fixed, moving, mask, useMask, parameters, transform, log, error, afterTrial, progress);
}

bool RegisterRigid(const Image* fixed, const Signed16* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial, const std::function<bool(double)>& progress)
{
  return RegisterRigidOf(fixed, moving, mask, useMask, parameters, transform, log, error, afterTrial, progress);
}

void WriteFileSpaceTransform(std::ostream& log, const Transform* transform, const FileSpaceMap& fixed,
                             const FileSpaceMap& moving)
{
  const auto identity = [](const FileSpaceMap& map) {
    return map.matrix == itk::Matrix<double, 3, 3>::GetIdentity() && map.offset == std::array<double, 3>{};
  };
  if (identity(fixed) && identity(moving))
    return;
  const auto inFiles = InFileSpace(transform, fixed, moving);
  const auto matrix = inFiles->GetMatrix();
  const auto offset = inFiles->GetOffset();
  std::ostringstream text;
  text.precision(10);
  if (identity(fixed))
    text << "From the main volume as shown to the second file's own space (LPS mm):";
  else if (identity(moving))
    text << "From the main file's own space to the second volume as shown (LPS mm):";
  else
    text << "In the files' own space (LPS mm):";
  text << std::endl << "Matrix = " << std::endl;
  for (unsigned r = 0; r < 3; ++r)
    text << matrix[r][0] << " " << matrix[r][1] << " " << matrix[r][2] << std::endl;
  text << std::endl << "Offset = " << std::endl
       << "[" << offset[0] << ", " << offset[1] << ", " << offset[2] << "]" << std::endl;
  log << text.str();
}

namespace {

using OptimizerV4 = itk::RegularStepGradientDescentOptimizerv4<double>;

}  // namespace

void CommandIterationUpdateRigidV4::Execute(itk::Object* caller, const itk::EventObject& event)
{
  Execute(static_cast<const itk::Object*>(caller), event);
}

void CommandIterationUpdateRigidV4::Execute(const itk::Object* caller, const itk::EventObject& event)
{
  if (!itk::IterationEvent().CheckEvent(&event))
    return;
  const auto* optimizer = dynamic_cast<const OptimizerV4*>(caller);
  if (optimizer == nullptr)
    return;
  if (log != nullptr)
    *log << optimizer->GetCurrentIteration() << "   " << optimizer->GetCurrentMetricValue() << "   "
         << optimizer->GetCurrentPosition() << "   " << linesWritten << std::endl;
  ++linesWritten;
  if (afterLine)
    afterLine();
}

bool RegisterRigidv4(const Image* fixed, const Image* moving, const Mask* mask, Transform* transform,
                     std::ostream& log, CommandIterationUpdateRigidV4* observer, const std::string& forwardPath,
                     const std::string& inversePath, std::string& error)
{
  log << "RegisterRigid" << std::endl;
  error.clear();
  if (fixed == nullptr || moving == nullptr || transform == nullptr) {
    error = "The registration needs a main image, a second image and a transform.";
    return false;
  }
  using Metric = itk::CorrelationImageToImageMetricv4<Image, Image>;
  using Method = itk::ImageRegistrationMethodv4<Image, Image, Transform>;
  using Scales = itk::RegistrationParameterScalesFromPhysicalShift<Metric>;
  auto metric = Metric::New();
  auto optimizer = OptimizerV4::New();
  auto method = Method::New();
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  if (mask != nullptr) {
    auto maskObject = itk::ImageMaskSpatialObject<3>::New();
    maskObject->SetImage(mask);
    // Without the update the object's bounds stay empty and it holds no voxel.
    maskObject->Update();
    metric->SetFixedImageMask(maskObject);
  }
  method->SetInitialTransform(transform);

  optimizer->SetNumberOfIterations(10);
  optimizer->SetLearningRate(0.02);
  optimizer->SetMinimumStepLength(1e-4);
  optimizer->SetReturnBestParametersAndValue(true);
  auto scales = Scales::New();
  scales->SetMetric(metric);
  scales->SetTransformForward(true);
  scales->SetSmallParameterVariation(1.0);
  optimizer->SetScalesEstimator(scales);
  if (observer != nullptr)
    optimizer->AddObserver(itk::IterationEvent(), observer);

  constexpr unsigned levels = 5;
  Method::ShrinkFactorsArrayType shrink(levels);
  Method::SmoothingSigmasArrayType sigmas(levels);
  for (unsigned level = 0; level < levels; ++level) {
    shrink[level] = levels - level;
    sigmas[level] = 0.1 * (levels - 1 - level);
  }
  method->SetNumberOfLevels(levels);
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigmas);

  log << "Starting registration" << std::endl;
  try {
    method->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << "ExceptionObject caught !" << std::endl << e << std::endl;
    error = e.GetDescription();
    return false;
  }
  // Without overlap the metric only warns and the optimizer stands still: no result.
  if (metric->GetNumberOfValidPoints() == 0) {
    error = "No voxel of the main image (inside its mask) falls on the second image.";
    return false;
  }
  log << "Optimizer stop condition: " << optimizer->GetStopConditionDescription() << std::endl;

  const Transform* result = method->GetOutput()->Get();
  const Transform::ParametersType parameters = result->GetParameters();
  log << std::endl << std::endl;
  LogRigidParameters(log, parameters, static_cast<unsigned long>(optimizer->GetCurrentIteration()),
                     optimizer->GetCurrentMetricValue());

  auto forward = Transform::New();
  forward->SetFixedParameters(result->GetFixedParameters());
  forward->SetParameters(parameters);
  log << "Matrix = " << std::endl << forward->GetMatrix().GetVnlMatrix() << std::endl;
  log << "Offset = " << std::endl << forward->GetOffset() << std::endl;

  auto inverse = Transform::New();
  try {
    if (!forward->GetInverse(inverse)) {
      error = "The registered transform has no inverse.";
      return false;
    }
    const struct {
      const Image* source;
      const Image* grid;
      const Transform* by;
      const std::string& path;
    } checks[] = {{moving, fixed, forward, forwardPath}, {fixed, moving, inverse, inversePath}};
    for (const auto& check : checks) {
      if (check.path.empty())
        continue;
      const Image::Pointer resampled = ResampleOnto(check.source, check.grid, check.by, 0.0f);
      if (!WriteImageFile<Image>(resampled, check.path, false, error))
        return false;
    }
  } catch (const itk::ExceptionObject& e) {
    error = e.GetDescription();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// ParzenMutualInformationMetric

namespace {

// Samples are split into this many ranges, whatever the number of threads.
constexpr unsigned kSampleRanges = 32;
// The cubic window reaches one bin past a value's own on each side.
constexpr double kPaddingBins = 1.0;
// Samples off the voxel centres in the place of each one on them.
constexpr unsigned kSamplesPerSpreadVoxel = 4;
// Samples drawn at random off the voxel centres: at most this many in the
// place of each asked for, no more than one to kVoxelsPerSpreadSample voxels
// of the region (at 40 bytes a sample, a quarter of a float image's bytes),
// but never fewer than kSamplesPerSpreadVoxel in the place of each.
constexpr unsigned kSpreadSamplesPerAsked = 32;
constexpr itk::SizeValueType kVoxelsPerSpreadSample = 40;

double CubicSpline(double x)
{
  x = std::fabs(x);
  if (x < 1.0)
    return (4.0 - 6.0 * x * x + 3.0 * x * x * x) / 6.0;
  if (x < 2.0) {
    const double t = 2.0 - x;
    return t * t * t / 6.0;
  }
  return 0.0;
}

double CubicSplineSlope(double x)
{
  const double sign = x < 0 ? -1.0 : 1.0;
  x = std::fabs(x);
  if (x < 1.0)
    return sign * (-2.0 * x + 1.5 * x * x);
  if (x < 2.0) {
    const double t = 2.0 - x;
    return sign * (-0.5 * t * t);
  }
  return 0.0;
}

struct HistogramSums {
  std::vector<double> joint, fixedMarginal, jointDerivative;
  itk::SizeValueType counted = 0;
};

}  // namespace

ParzenMutualInformationMetric::ParzenMutualInformationMetric()
{
  // The moving gradient comes from the interpolated values, not from the
  // base class's smoothed gradient image.
  this->SetComputeGradient(false);
  m_SamplesAskedFor = this->m_NumberOfFixedImageSamples;
}

void ParzenMutualInformationMetric::SetNumberOfFixedImageSamples(itk::SizeValueType samples)
{
  m_SamplesAskedFor = samples;
  Superclass::SetNumberOfFixedImageSamples(samples);
}

void ParzenMutualInformationMetric::SetNumberOfHistogramBins(itk::SizeValueType bins)
{
  bins = std::max<itk::SizeValueType>(5, bins);
  if (bins != m_NumberOfHistogramBins) {
    m_NumberOfHistogramBins = bins;
    this->Modified();
  }
}

void ParzenMutualInformationMetric::TakeFixedSamples()
{
  if (!this->m_FixedImage)
    itkExceptionMacro("FixedImage is not present");
  if (!this->m_Transform)
    itkExceptionMacro("Transform is not present");
  if (!this->m_Interpolator)
    itkExceptionMacro("Interpolator is not present");
  // As the base class's Initialize checks them, which needs the moving image too.
  if (this->m_UseFixedImageIndexes) {
    if (this->m_FixedImageIndexes.empty())
      itkExceptionMacro("FixedImageIndexes list is empty");
  } else {
    FixedImageRegionType region = this->GetFixedImageRegion();
    if (region.GetNumberOfPixels() == 0 || !region.Crop(this->m_FixedImage->GetBufferedRegion()))
      itkExceptionMacro("FixedImageRegion is empty or outside the fixed image");
    this->SetFixedImageRegion(region);
  }
  SampleFixedImage();
  m_FixedSamplesTaken = true;
}

void ParzenMutualInformationMetric::SampleFixedImage()
{
  const bool spread = m_SamplesOffVoxelCentres && SpreadApplies();
  // Drawn at random, each sample lies in a voxel drawn for it alone (see
  // SetSamplesOffVoxelCentres).
  const bool drawn = !this->m_UseFixedImageIndexes && !this->m_UseAllPixels && !this->m_UseSequentialSampling;
  // Listed voxels take four samples each, unless four each would pass
  // kSpreadSamplesPerAsked times the samples asked for (every voxel of a
  // volume of more voxels than that; see SampledMetric in the registration).
  const unsigned perVoxel =
      drawn || kSamplesPerSpreadVoxel * this->m_NumberOfFixedImageSamples > kSpreadSamplesPerAsked * m_SamplesAskedFor
          ? 1
          : kSamplesPerSpreadVoxel;
  if (spread && drawn)
    this->m_NumberOfFixedImageSamples = std::min<itk::SizeValueType>(
        kSpreadSamplesPerAsked * m_SamplesAskedFor,
        std::max<itk::SizeValueType>(kSamplesPerSpreadVoxel * m_SamplesAskedFor,
                                     VoxelsDrawnFrom() / kVoxelsPerSpreadSample));
  // Takes the fixed-image samples.
  this->MultiThreadingInitialize();
  if (spread)
    SpreadSamplesOverTheirVoxels(perVoxel);
  if (spread && drawn)
    InImageOrder();
  m_FixedMaximum = std::numeric_limits<double>::lowest();
  m_FixedMinimum = std::numeric_limits<double>::max();
  for (const auto& sample : m_FixedImageSamples) {
    m_FixedMinimum = std::min<double>(m_FixedMinimum, sample.value);
    m_FixedMaximum = std::max<double>(m_FixedMaximum, sample.value);
  }
}

template <typename TPixel>
void ParzenMutualInformationMetric::SetMovingVoxelsOf(const itk::Image<TPixel, 3>* voxels)
{
  m_MovingVoxels = voxels;
  m_MovingBuffer = std::monostate{};
  if (voxels != nullptr)
    m_MovingBuffer = static_cast<const TPixel*>(voxels->GetBufferPointer());
  this->Modified();
}

void ParzenMutualInformationMetric::SetMovingVoxels(const itk::Image<unsigned char, 3>* voxels)
{
  SetMovingVoxelsOf(voxels);
}

void ParzenMutualInformationMetric::SetMovingVoxels(const itk::Image<signed char, 3>* voxels)
{
  SetMovingVoxelsOf(voxels);
}

void ParzenMutualInformationMetric::SetMovingVoxels(const itk::Image<unsigned short, 3>* voxels)
{
  SetMovingVoxelsOf(voxels);
}

void ParzenMutualInformationMetric::SetMovingVoxels(const itk::Image<short, 3>* voxels)
{
  SetMovingVoxelsOf(voxels);
}

void ParzenMutualInformationMetric::Initialize()
{
  Superclass::Initialize();
  if (m_MovingVoxels && m_MovingVoxels->GetBufferedRegion() != m_MovingImage->GetBufferedRegion())
    itkExceptionMacro("The moving voxels do not cover the moving image's grid");
  if (!m_FixedSamplesTaken)
    SampleFixedImage();
  double lowest = 0, highest = 0;
  if (m_MovingVoxels) {
    const size_t voxels = m_MovingImage->GetBufferedRegion().GetNumberOfPixels();
    WithMovingBuffer([&](const auto* buffer) {
      const auto [least, most] = std::minmax_element(buffer, buffer + voxels);
      lowest = voxels > 0 ? *least : 0;
      highest = voxels > 0 ? *most : 0;
    });
  } else {
    auto range = itk::MinimumMaximumImageCalculator<Image>::New();
    range->SetImage(m_MovingImage);
    range->SetRegion(m_MovingImage->GetBufferedRegion());
    range->Compute();
    lowest = range->GetMinimum();
    highest = range->GetMaximum();
  }
  m_MovingMinimum = lowest;
  // Values from the minimum to the maximum take bins 1 to B - 2 (window
  // centres), so the window never leaves the B bins.
  const double widths = static_cast<double>(m_NumberOfHistogramBins) - 2.0 * kPaddingBins - 1.0;
  // A constant image still gets a width, so its one value lands in a bin.
  m_FixedBinSize = std::max(m_FixedMaximum - m_FixedMinimum, 1e-12) / widths;
  m_MovingBinSize = std::max(highest - m_MovingMinimum, 1e-12) / widths;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      m_PhysicalToIndex[r][c] = m_MovingImage->GetInverseDirection()[r][c] / m_MovingImage->GetSpacing()[r];
}

void ParzenMutualInformationMetric::SetSamplesOffVoxelCentres(bool on)
{
  if (on != m_SamplesOffVoxelCentres) {
    m_SamplesOffVoxelCentres = on;
    this->Modified();
  }
}

itk::SizeValueType ParzenMutualInformationMetric::VoxelsDrawnFrom() const
{
  const itk::SizeValueType voxels = this->GetFixedImageRegion().GetNumberOfPixels();
  const auto* imageMask = dynamic_cast<const MaskObject*>(this->m_FixedImageMask.GetPointer());
  const auto* fixed = dynamic_cast<const Image*>(m_FixedImage.GetPointer());
  if (imageMask == nullptr || imageMask->GetImage() == nullptr || fixed == nullptr)
    return voxels;
  // The mask's voxels that are not 0, as many fixed voxels as they cover.
  const auto* mask = imageMask->GetImage();
  const size_t count = mask->GetBufferedRegion().GetNumberOfPixels();
  const unsigned char* first = mask->GetBufferPointer();
  const double inside = static_cast<double>(count - static_cast<size_t>(std::count(first, first + count, 0)));
  double volumes = 1;
  for (unsigned d = 0; d < 3; ++d)
    volumes *= mask->GetSpacing()[d] / fixed->GetSpacing()[d];
  return static_cast<itk::SizeValueType>(std::min(static_cast<double>(voxels), std::ceil(inside * volumes)));
}

bool ParzenMutualInformationMetric::SpreadApplies() const
{
  const auto* fixed = dynamic_cast<const Image*>(m_FixedImage.GetPointer());
  if (fixed == nullptr)
    return false;
  const auto size = fixed->GetBufferedRegion().GetSize();
  const auto spacing = fixed->GetSpacing();
  // A volume with an axis of much coarser spacing than the finest (thick
  // slices) keeps its samples on the centres: a value interpolated between
  // slices far apart mixes structures that the moving image, cut elsewhere,
  // mixes otherwise, and spreading along the fine axes alone left the tilt
  // of a thin noisy volume further off (4.6 mm at its corners, against
  // under 2.3 mm on the centres). Nor does the larger draw serve them on its
  // own: on voxels 2 x 2 x 5 mm (10 and 16 slices, a 6 degree turn and a
  // 9 mm shift, 10 and 30 bins) it moved the corners' mean error by -9 ... +20 %
  // on the centres or spread in-plane only, no better on the whole; spread
  // along every axis too, by -45 ... +78 % with the slice count and the shift,
  // and the thin volume above failed.
  double finest = std::numeric_limits<double>::max();
  for (unsigned d = 0; d < 3; ++d)
    if (size[d] > 1)
      finest = std::min(finest, spacing[d]);
  for (unsigned d = 0; d < 3; ++d)
    if (size[d] > 1 && spacing[d] > 2 * finest)
      return false;
  return true;
}

void ParzenMutualInformationMetric::SpreadSamplesOverTheirVoxels(unsigned perVoxel)
{
  const Image* fixed = m_FixedImage;
  auto interpolator = itk::LinearInterpolateImageFunction<Image, double>::New();
  interpolator->SetInputImage(fixed);
  const auto size = fixed->GetBufferedRegion().GetSize();
  bool spread[3];
  for (unsigned d = 0; d < 3; ++d)
    spread[d] = size[d] > 1;
  unsigned halved[2] = {3, 3};  // the axes split into halves; 3: none
  for (unsigned d = 0, n = 0; d < 3 && n < 2; ++d)
    if (spread[d])
      halved[n++] = d;
  // A fixed sequence, so that a run repeats.
  unsigned long long state = 0x9e3779b97f4a7c15ULL;
  const auto unit = [&state]() {
    state += 0x9e3779b97f4a7c15ULL;
    unsigned long long z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
  };
  // The k-th of perVoxel samples in the place of `sample`.
  const auto moved = [&](FixedImageSamplePoint sample, unsigned k) {
    // Offset from the voxel centre, within half a voxel along every axis spread over.
    itk::Vector<double, 3> offset(0.0);
    for (unsigned d = 0; d < 3; ++d) {
      if (!spread[d])
        continue;
      double u = unit();
      // Alone, a sample lies anywhere in its voxel; four take a quarter each.
      if (perVoxel > 1 && d == halved[0])
        u = 0.5 * ((k & 1) + u);
      else if (perVoxel > 1 && d == halved[1])
        u = 0.5 * (((k >> 1) & 1) + u);
      offset[d] = (u - 0.5) * fixed->GetSpacing()[d];
    }
    sample.point = sample.point + fixed->GetDirection() * offset;
    if (interpolator->IsInsideBuffer(sample.point))
      sample.value = interpolator->Evaluate(sample.point);
    return sample;
  };
  // One to a voxel, the samples move where they are: millions of them are
  // drawn on a large volume, and a second list would double their bytes.
  if (perVoxel == 1) {
    for (auto& sample : m_FixedImageSamples)
      sample = moved(sample, 0);
    return;
  }
  FixedImageSampleContainer samples;
  samples.reserve(m_FixedImageSamples.size() * perVoxel);
  for (const auto& sample : m_FixedImageSamples)
    for (unsigned k = 0; k < perVoxel; ++k)
      samples.push_back(moved(sample, k));
  m_FixedImageSamples.swap(samples);
  this->m_NumberOfFixedImageSamples = m_FixedImageSamples.size();
}

void ParzenMutualInformationMetric::InImageOrder()
{
  const Image* fixed = m_FixedImage;
  const auto region = fixed->GetBufferedRegion();
  const size_t count = m_FixedImageSamples.size();
  if (count == 0)
    return;
  // The offset of each sample's voxel.
  const auto voxelOf = [&](size_t k) {
    Image::IndexType index;
    fixed->TransformPhysicalPointToIndex(m_FixedImageSamples[k].point, index);
    // A point rounded past the border keeps its place among the outer voxels.
    for (unsigned d = 0; d < 3; ++d)
      index[d] = std::clamp<itk::IndexValueType>(index[d], region.GetIndex(d),
                                                 region.GetIndex(d) + region.GetSize(d) - 1);
    return static_cast<std::uint64_t>(fixed->ComputeOffset(index));
  };
  // from[j]: the sample that goes to place j. Ties keep their drawn order, so
  // a run repeats. The voxel and the drawn place are sorted as one number,
  // in place, 8 bytes a sample: as pairs in a stable sort, which takes a
  // buffer as large again, they took 32, on 512^3 voxels 0.19 of a float
  // image's bytes beside the samples' quarter, and that was the run's peak.
  std::vector<std::uint64_t> from(count);
  if (region.GetNumberOfPixels() <= std::numeric_limits<std::uint64_t>::max() / count) {
    for (size_t k = 0; k < count; ++k)
      from[k] = voxelOf(k) * count + k;
    std::sort(from.begin(), from.end());
    for (auto& key : from)
      key %= count;
  } else {
    std::vector<std::pair<std::uint64_t, size_t>> keys(count);
    for (size_t k = 0; k < count; ++k)
      keys[k] = {voxelOf(k), k};
    std::sort(keys.begin(), keys.end());
    for (size_t j = 0; j < count; ++j)
      from[j] = keys[j].second;
  }
  // Sample j takes the one at from[j], cycle by cycle in place (a second
  // list would double the samples' bytes); a place done points at itself.
  for (size_t first = 0; first < count; ++first) {
    if (from[first] == first)
      continue;
    const FixedImageSamplePoint kept = m_FixedImageSamples[first];
    size_t j = first;
    while (from[j] != first) {
      const size_t source = from[j];
      m_FixedImageSamples[j] = m_FixedImageSamples[source];
      from[j] = j;
      j = source;
    }
    m_FixedImageSamples[j] = kept;
    from[j] = j;
  }
}

itk::SizeValueType ParzenMutualInformationMetric::KeepSamplesMappedInside(const ParametersType& parameters,
                                                                         double margin)
{
  if (!m_MovingImage)
    itkExceptionMacro("MovingImage is not present");
  this->SetTransformParameters(parameters);
  const Image* moving = m_MovingImage;
  const auto region = moving->GetBufferedRegion();
  const auto origin = moving->GetOrigin();
  double low[3], high[3];
  for (unsigned d = 0; d < 3; ++d) {
    // As MovingAt takes the inside: within half a voxel of the outer voxel centres.
    const double start = static_cast<double>(region.GetIndex(d));
    const double end = start + static_cast<double>(region.GetSize(d));
    const double kept = region.GetSize(d) > 2 * margin + 1 ? margin : 0.0;
    low[d] = start - 0.5 + kept;
    high[d] = end - 0.5 - kept;
  }
  const auto outside = [&](const FixedImageSamplePoint& sample) {
    const MovingImagePointType mapped = this->m_Transform->TransformPoint(sample.point);
    for (unsigned d = 0; d < 3; ++d) {
      double index = 0;
      for (unsigned c = 0; c < 3; ++c)
        index += m_PhysicalToIndex[d][c] * (mapped[c] - origin[c]);
      if (!(index >= low[d] && index < high[d]))
        return true;
    }
    return false;
  };
  // The kept samples stay in their order, so a run repeats.
  m_FixedImageSamples.erase(std::remove_if(m_FixedImageSamples.begin(), m_FixedImageSamples.end(), outside),
                            m_FixedImageSamples.end());
  this->m_NumberOfFixedImageSamples = m_FixedImageSamples.size();
  return m_FixedImageSamples.size();
}

ParzenMutualInformationMetric::MeasureType ParzenMutualInformationMetric::GetValue(
    const ParametersType& parameters) const
{
  MeasureType value;
  Evaluate(parameters, value, nullptr);
  return value;
}

void ParzenMutualInformationMetric::GetDerivative(const ParametersType& parameters, DerivativeType& derivative) const
{
  MeasureType value;
  Evaluate(parameters, value, &derivative);
}

void ParzenMutualInformationMetric::GetValueAndDerivative(const ParametersType& parameters, MeasureType& value,
                                                          DerivativeType& derivative) const
{
  Evaluate(parameters, value, &derivative);
}

void ParzenMutualInformationMetric::PrintSelf(std::ostream& os, itk::Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "NumberOfHistogramBins: " << m_NumberOfHistogramBins << std::endl;
  os << indent << "FixedBinSize: " << m_FixedBinSize << std::endl;
  os << indent << "MovingBinSize: " << m_MovingBinSize << std::endl;
}

int ParzenMutualInformationMetric::Window(double term, double weights[4], double* slopes) const
{
  // The window's centre bin, kept where all four bins exist (the maximum's
  // fourth weight is 0 then).
  const int last = static_cast<int>(m_NumberOfHistogramBins) - 3;
  const int centre = std::clamp(static_cast<int>(std::floor(term)), 1, last);
  const int first = centre - 1;
  for (int k = 0; k < 4; ++k) {
    const double x = static_cast<double>(first + k) - term;
    weights[k] = CubicSpline(x);
    if (slopes != nullptr)
      slopes[k] = CubicSplineSlope(x);
  }
  return first;
}

bool ParzenMutualInformationMetric::MovingAt(const MovingImagePointType& point, double& value, double gradient[3]) const
{
  const Image* moving = m_MovingImage;
  const auto region = moving->GetBufferedRegion();
  const auto origin = moving->GetOrigin();
  long lower[3], upper[3];
  double fraction[3];
  bool varies[3];
  for (unsigned d = 0; d < 3; ++d) {
    double index = 0;
    for (unsigned c = 0; c < 3; ++c)
      index += m_PhysicalToIndex[d][c] * (point[c] - origin[c]);
    const double start = static_cast<double>(region.GetIndex(d));
    const double end = start + static_cast<double>(region.GetSize(d));
    // Inside: within half a voxel of the outer voxel centres, as the toolkit's interpolators take it.
    if (!(index >= start - 0.5 && index < end - 0.5))
      return false;
    const double base = std::floor(index);
    lower[d] = std::max(static_cast<long>(base), static_cast<long>(start)) - static_cast<long>(start);
    upper[d] = std::min(static_cast<long>(base) + 1, static_cast<long>(end) - 1) - static_cast<long>(start);
    // Past the outer voxel centres the value is that of the outer voxel.
    varies[d] = lower[d] != upper[d];
    fraction[d] = varies[d] ? index - base : 0.0;
  }
  const long nx = static_cast<long>(region.GetSize(0)), ny = static_cast<long>(region.GetSize(1));
  double corner[2][2][2];
  WithMovingBuffer([&](const auto* buffer) {
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c) {
          const long x = a ? upper[0] : lower[0], y = b ? upper[1] : lower[1], z = c ? upper[2] : lower[2];
          corner[a][b][c] = buffer[(z * ny + y) * nx + x];
        }
  });
  auto lerp = [](double p, double q, double t) { return p + (q - p) * t; };
  double alongX[2][2], slopeX[2][2];
  for (int b = 0; b < 2; ++b)
    for (int c = 0; c < 2; ++c) {
      alongX[b][c] = lerp(corner[0][b][c], corner[1][b][c], fraction[0]);
      slopeX[b][c] = corner[1][b][c] - corner[0][b][c];
    }
  const double nearZ = lerp(alongX[0][0], alongX[1][0], fraction[1]);
  const double farZ = lerp(alongX[0][1], alongX[1][1], fraction[1]);
  value = lerp(nearZ, farZ, fraction[2]);
  const double indexGradient[3] = {
      varies[0] ? lerp(lerp(slopeX[0][0], slopeX[1][0], fraction[1]), lerp(slopeX[0][1], slopeX[1][1], fraction[1]),
                       fraction[2])
                : 0.0,
      varies[1] ? lerp(alongX[1][0] - alongX[0][0], alongX[1][1] - alongX[0][1], fraction[2]) : 0.0,
      varies[2] ? farZ - nearZ : 0.0};
  for (unsigned c = 0; c < 3; ++c) {
    gradient[c] = 0;
    for (unsigned r = 0; r < 3; ++r)
      gradient[c] += indexGradient[r] * m_PhysicalToIndex[r][c];
  }
  return true;
}

void ParzenMutualInformationMetric::Evaluate(const ParametersType& parameters, MeasureType& value,
                                             DerivativeType* derivative) const
{
  this->SetTransformParameters(parameters);
  const size_t bins = m_NumberOfHistogramBins;
  const unsigned parameterCount = this->m_Transform->GetNumberOfParameters();
  const size_t samples = m_FixedImageSamples.size();
  const bool withDerivative = derivative != nullptr;
  std::vector<HistogramSums> sums(kSampleRanges);
  auto accumulate = [&](itk::SizeValueType part) {
    HistogramSums& s = sums[part];
    s.joint.assign(bins * bins, 0.0);
    s.fixedMarginal.assign(bins, 0.0);
    if (withDerivative)
      s.jointDerivative.assign(bins * bins * parameterCount, 0.0);
    TransformJacobianType jacobian(3, parameterCount);
    std::vector<double> binShift(parameterCount);
    const size_t begin = samples * part / kSampleRanges, end = samples * (part + 1) / kSampleRanges;
    for (size_t k = begin; k < end; ++k) {
      const auto& sample = m_FixedImageSamples[k];
      const MovingImagePointType mapped = this->m_Transform->TransformPoint(sample.point);
      if (this->m_MovingImageMask && !this->m_MovingImageMask->IsInsideInWorldSpace(mapped))
        continue;
      double movingValue, gradient[3];
      if (!MovingAt(mapped, movingValue, gradient))
        continue;
      ++s.counted;
      double fixedWeights[4], movingWeights[4], movingSlopes[4];
      const int fixedFirst =
          Window((sample.value - m_FixedMinimum) / m_FixedBinSize + kPaddingBins, fixedWeights, nullptr);
      const int movingFirst = Window((movingValue - m_MovingMinimum) / m_MovingBinSize + kPaddingBins, movingWeights,
                                     withDerivative ? movingSlopes : nullptr);
      for (int i = 0; i < 4; ++i) {
        s.fixedMarginal[fixedFirst + i] += fixedWeights[i];
        double* row = &s.joint[(fixedFirst + i) * bins + movingFirst];
        for (int j = 0; j < 4; ++j)
          row[j] += fixedWeights[i] * movingWeights[j];
      }
      if (!withDerivative)
        continue;
      // How far, in moving bins, each parameter moves this sample's moving value.
      this->m_Transform->ComputeJacobianWithRespectToParameters(sample.point, jacobian);
      for (unsigned p = 0; p < parameterCount; ++p)
        binShift[p] = (gradient[0] * jacobian(0, p) + gradient[1] * jacobian(1, p) + gradient[2] * jacobian(2, p)) /
                      m_MovingBinSize;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          // The window's argument is bin - value, so its weight changes by -slope.
          const double factor = -fixedWeights[i] * movingSlopes[j];
          if (factor == 0.0)
            continue;
          double* out = &s.jointDerivative[((fixedFirst + i) * bins + movingFirst + j) * parameterCount];
          for (unsigned p = 0; p < parameterCount; ++p)
            out[p] += factor * binShift[p];
        }
    }
  };
  itk::MultiThreaderBase::New()->ParallelizeArray(0, kSampleRanges, accumulate, nullptr);

  HistogramSums total = sums[0];
  for (unsigned part = 1; part < kSampleRanges; ++part) {
    const HistogramSums& s = sums[part];
    total.counted += s.counted;
    for (size_t i = 0; i < total.joint.size(); ++i)
      total.joint[i] += s.joint[i];
    for (size_t i = 0; i < bins; ++i)
      total.fixedMarginal[i] += s.fixedMarginal[i];
    for (size_t i = 0; i < total.jointDerivative.size(); ++i)
      total.jointDerivative[i] += s.jointDerivative[i];
  }
  this->m_NumberOfPixelsCounted = total.counted;
  if (total.counted == 0 || total.counted < samples / 4)
    itkExceptionMacro(<< kSamplesOutside << ": " << total.counted << " / " << samples);

  const double n = static_cast<double>(total.counted);
  std::vector<double> movingMarginal(bins, 0.0);
  for (size_t i = 0; i < bins; ++i)
    for (size_t j = 0; j < bins; ++j)
      movingMarginal[j] += total.joint[i * bins + j] / n;
  if (withDerivative) {
    derivative->SetSize(parameterCount);
    derivative->Fill(0.0);
  }
  constexpr double tiny = 1e-16;
  double information = 0;
  for (size_t i = 0; i < bins; ++i) {
    const double pf = total.fixedMarginal[i] / n;
    if (pf < tiny)
      continue;
    for (size_t j = 0; j < bins; ++j) {
      const double p = total.joint[i * bins + j] / n;
      if (p < tiny || movingMarginal[j] < tiny)
        continue;
      information += p * std::log(p / (pf * movingMarginal[j]));
      if (!withDerivative)
        continue;
      // The fixed marginal does not move with the parameters, and every
      // sample's moving weights sum to one, so only log(p / pm) remains.
      const double weight = std::log(p / movingMarginal[j]) / n;
      const double* d = &total.jointDerivative[(i * bins + j) * parameterCount];
      for (unsigned q = 0; q < parameterCount; ++q)
        (*derivative)[q] -= d[q] * weight;
    }
  }
  value = -information;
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
  const Image::Pointer grey = rescale->GetOutput();
  grey->DisconnectPipeline();
  return grey;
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
