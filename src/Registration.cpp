#include "Registration.h"

#include "IOFactories.h"
#include "Messages.h"
#include "PageControls.h"
#include "RigidSectionRegistration.h"
#include "SectionImages.h"
#include "WorkFolder.h"

#include <itkAffineTransform.h>
#include <itkCompositeTransform.h>
#include <itkConjugateGradientLineSearchOptimizerv4.h>
#include <itkEuler2DTransform.h>
#include <itkImageFileWriter.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkIdentityTransform.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLandmarkBasedTransformInitializer.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkRGBPixel.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

namespace {

using RGBImage = SectionRGBImage;
using MaskImage = itk::Image<unsigned char, 2>;
using GreyImage = SectionGreyImage;
using EulerType = itk::Euler2DTransform<double>;
using AffineType = itk::AffineTransform<double, 2>;
using CompositeType = itk::CompositeTransform<double, 2>;
using MaskObject = itk::ImageMaskSpatialObject<2>;
// A section measure that sums over its samples in one work unit. The
// toolkit splits a measure's sums into as many work units as the machine has
// threads (so the split, and with it the last digits, change with the
// machine), and its Mattes measure adds the work units' parts of the
// derivative into one buffer in the order the threads get to it (so they
// change from run to run). Over hundreds of descent steps either moved a
// section's result by hundredths of a pixel. Pairs already run side by side,
// so one work unit per measure costs little of the machine.
template <typename Base>
class OneOrderMetric : public Base {
public:
  using Self = OneOrderMetric;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

protected:
  OneOrderMetric()
  {
    this->m_SparseGetValueAndDerivativeThreader->SetNumberOfWorkUnits(1);
    this->m_SparseGetValueAndDerivativeThreader->SetMaximumNumberOfThreads(1);
    this->m_DenseGetValueAndDerivativeThreader->SetNumberOfWorkUnits(1);
    this->m_DenseGetValueAndDerivativeThreader->SetMaximumNumberOfThreads(1);
  }
};

using MetricType = OneOrderMetric<itk::MattesMutualInformationImageToImageMetricv4<GreyImage, GreyImage>>;

// The check images and the landmark fit have fixed names that both rigid
// threads write; one pair at a time writes them so the files never mix.
std::mutex checkFilesMutex;

// 1 where the mask file carries no label, 0 elsewhere, over [0, w) x [0, h).
void InvertMask(MaskImage* mask, itk::SizeValueType w, itk::SizeValueType h)
{
  const auto region = mask->GetLargestPossibleRegion();
  for (itk::SizeValueType y = 0; y < h; ++y)
    for (itk::SizeValueType x = 0; x < w; ++x) {
      MaskImage::IndexType idx;
      idx[0] = static_cast<itk::IndexValueType>(x);
      idx[1] = static_cast<itk::IndexValueType>(y);
      if (!region.IsInside(idx))
        continue;
      mask->SetPixel(idx, mask->GetPixel(idx) == 0 ? 1 : 0);
    }
}

EulerType::Pointer ReadEuler(const std::string& path)
{
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(path);
  try {
    reader->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
    return nullptr;
  }
  const auto* list = reader->GetTransformList();
  if (list == nullptr || list->empty())
    return nullptr;
  auto* euler = dynamic_cast<EulerType*>(list->front().GetPointer());
  if (euler == nullptr)
    return nullptr;
  auto copy = EulerType::New();
  copy->SetCenter(euler->GetCenter());
  copy->SetParameters(euler->GetParameters());
  return copy;
}

bool WriteTransform(const itk::TransformBaseTemplate<double>* t, const std::string& path)
{
  auto writer = itk::TransformFileWriterTemplate<double>::New();
  writer->SetInput(t);
  writer->SetFileName(path);
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
    return false;
  }
  return true;
}

// Both transforms or neither: each is written under a temporary name first,
// and only when both are written are they renamed over their names, both or
// neither, so the folder never holds two files that do not belong together
// and a failed run leaves the pair it had.
bool WriteTransformPair(const itk::TransformBaseTemplate<double>* forward, const std::string& forwardPath,
                        const itk::TransformBaseTemplate<double>* backward, const std::string& backwardPath)
{
  const std::string forwardTemporary = forwardPath + ".new.tfm", backwardTemporary = backwardPath + ".new.tfm";
  const bool written = WriteTransform(forward, forwardTemporary) && WriteTransform(backward, backwardTemporary);
  if (written && ReplacePair(forwardTemporary, forwardPath, backwardTemporary, backwardPath))
    return true;
  if (written)
    std::cerr << forwardPath << ", " << backwardPath << ": the pair cannot be replaced" << std::endl;
  std::error_code ignored;
  std::filesystem::remove(forwardTemporary, ignored);
  std::filesystem::remove(backwardTemporary, ignored);
  return false;
}

template <typename Method>
void SetLevels(Method* method, int levels, float sigma)
{
  typename Method::ShrinkFactorsArrayType shrink;
  typename Method::SmoothingSigmasArrayType sigmas;
  shrink.SetSize(levels);
  sigmas.SetSize(levels);
  for (int k = 0; k < levels; ++k) {
    shrink[k] = levels - k;
    sigmas[k] = static_cast<double>(sigma) / std::pow(2.0, k);
  }
  method->SetNumberOfLevels(levels);
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigmas);
  method->SetSmoothingSigmasAreSpecifiedInPhysicalUnits(true);
  method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyType::REGULAR);
  method->SetMetricSamplingPercentage(1.0);
}

}  // namespace

SectionGreyImage::Pointer SectionToGrey(const SectionRGBImage* colour, float wr, float wg, float wb)
{
  auto grey = SectionGreyImage::New();
  grey->SetRegions(colour->GetLargestPossibleRegion());
  grey->SetOrigin(colour->GetOrigin());
  grey->SetSpacing(colour->GetSpacing());
  grey->Allocate();
  const float norm = wr * wr + wg * wg + wb * wb;
  itk::ImageRegionConstIterator<SectionRGBImage> in(colour, colour->GetLargestPossibleRegion());
  itk::ImageRegionIterator<SectionGreyImage> out(grey, grey->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out) {
    const auto p = in.Get();
    const double v = (p[0] * static_cast<double>(wr) + p[1] * static_cast<double>(wg) + p[2] * static_cast<double>(wb)) /
                     static_cast<double>(norm);
    out.Set(static_cast<float>(v));
  }
  return grey;
}

bool UsableColourVector(float wr, float wg, float wb)
{
  return wr * wr + wg * wg + wb * wb > 0.0f;
}

bool SectionFileExists(const std::string& path)
{
  std::ifstream f(path);
  return f.good();
}

void ReportSectionException(const itk::ExceptionObject& e)
{
  std::cerr << "ExceptionObject caught !" << std::endl;
  std::cerr << e << std::endl;
}

std::string PairFieldName(int fixedSection, int movingSection)
{
  return "deformationF" + std::to_string(fixedSection) + "M" + std::to_string(movingSection) + ".mha";
}

namespace {

// The two sections of a pair as the registration stages see them: grey
// pictures, the inverted masks (1 where the mask file carries no label) and
// the centre of the fixed picture.
struct PairSections {
  GreyImage::Pointer fixed;
  GreyImage::Pointer moving;
  MaskImage::Pointer fixedMask;
  MaskImage::Pointer movingMask;
  MaskObject::Pointer fixedMaskObject;
  MaskObject::Pointer movingMaskObject;
  GreyImage::SizeType size;
  EulerType::InputPointType centre;  // origin + half the extent, direction not applied
};

// The schedule and optimizer settings that every stage of a pair shares.
struct StageSettings {
  int levels = 1;
  float sigma = 0.0f;
  int iterations = 0;
  float learningRate = 1.0f;
  float minimumStepLength = 0.001f;
};

// Reads sections i and j (colour pictures through the colour-to-grey
// weights) and their masks from `folder`, inverts the masks over the fixed
// picture's extent and wraps them for the metrics. False after reporting the
// reader's exception on the standard error stream.
bool ReadPairSections(const std::string& folder, int i, int j, float weightRed, float weightGreen, float weightBlue,
                      PairSections& pair)
{
  try {
    pair.fixed = SectionToGrey(ReadSectionImage<RGBImage>(WorkFolderPath(folder) + std::to_string(i) + ".vtk"),
                               weightRed, weightGreen, weightBlue);
    pair.moving = SectionToGrey(ReadSectionImage<RGBImage>(WorkFolderPath(folder) + std::to_string(j) + ".vtk"),
                                weightRed, weightGreen, weightBlue);
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return false;
  }
  try {
    pair.fixedMask = ReadSectionImage<MaskImage>(WorkFolderPath(folder) + std::to_string(i) + ".mha");
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return false;
  }
  try {
    pair.movingMask = ReadSectionImage<MaskImage>(WorkFolderPath(folder) + std::to_string(j) + ".mha");
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return false;
  }
  pair.size = pair.fixed->GetLargestPossibleRegion().GetSize();
  const auto w = pair.size[0], h = pair.size[1];
  if (w >= 1 && h >= 1) {
    InvertMask(pair.fixedMask, w, h);
    InvertMask(pair.movingMask, w, h);
  }
  pair.fixedMaskObject = MaskObject::New();
  pair.fixedMaskObject->SetImage(pair.fixedMask);
  pair.fixedMaskObject->Update();
  pair.movingMaskObject = MaskObject::New();
  pair.movingMaskObject->SetImage(pair.movingMask);
  pair.movingMaskObject->Update();

  const auto origin = pair.fixed->GetOrigin();
  const auto spacing = pair.fixed->GetSpacing();
  pair.centre[0] = origin[0] + w * spacing[0] * 0.5;
  pair.centre[1] = origin[1] + h * spacing[1] * 0.5;
  return true;
}

// Rigid stage: Mattes mutual information (30 bins) on the unlabelled pixels,
// regular-step gradient descent, from the identity about the pair's centre.
// Returns a copy of the result; throws the toolkit's exception of the run.
EulerType::Pointer RigidStage(const PairSections& pair, const StageSettings& settings, double* finalValue = nullptr)
{
  auto metric = MetricType::New();
  metric->SetNumberOfHistogramBins(30);
  metric->SetFixedImageMask(pair.fixedMaskObject);
  metric->SetMovingImageMask(pair.movingMaskObject);
  auto scales = itk::RegistrationParameterScalesFromPhysicalShift<MetricType>::New();
  scales->SetMetric(metric);
  scales->SetTransformForward(true);
  auto optimizer = itk::RegularStepGradientDescentOptimizerv4<double>::New();
  optimizer->SetScalesEstimator(scales);
  optimizer->SetDoEstimateLearningRateOnce(true);
  optimizer->SetMinimumStepLength(settings.minimumStepLength);
  optimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(std::max(0, settings.iterations)));
  optimizer->SetGradientMagnitudeTolerance(1e-40);
  optimizer->SetRelaxationFactor(0.5);
  optimizer->SetLearningRate(settings.learningRate);
  using RigidMethod = itk::ImageRegistrationMethodv4<GreyImage, GreyImage, EulerType>;
  auto method = RigidMethod::New();
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetFixedImage(pair.fixed);
  method->SetMovingImage(pair.moving);
  SetLevels(method.GetPointer(), settings.levels, settings.sigma);
  auto initial = EulerType::New();
  initial->SetIdentity();
  initial->SetCenter(pair.centre);
  method->SetInitialTransform(initial);
  method->Update();
  if (finalValue != nullptr)
    *finalValue = optimizer->GetValue();
  auto rigid = EulerType::New();
  rigid->SetCenter(method->GetOutput()->Get()->GetCenter());
  rigid->SetParameters(method->GetOutput()->Get()->GetParameters());
  return rigid;
}

enum class AffineMetric { MattesMutualInformation, MeanSquares };

template <typename Metric>
AffineType::Pointer RunAffineStage(const PairSections& pair, const StageSettings& settings, bool masked,
                                   const itk::Transform<double, 2, 2>* movingInitial)
{
  auto metric = Metric::New();
  if (masked) {
    metric->SetFixedImageMask(pair.fixedMaskObject);
    metric->SetMovingImageMask(pair.movingMaskObject);
  }
  auto scales = itk::RegistrationParameterScalesFromPhysicalShift<Metric>::New();
  scales->SetMetric(metric);
  scales->SetTransformForward(true);
  auto optimizer = itk::ConjugateGradientLineSearchOptimizerv4Template<double>::New();
  optimizer->SetScalesEstimator(scales);
  optimizer->SetDoEstimateLearningRateOnce(true);
  optimizer->SetDoEstimateLearningRateAtEachIteration(false);
  optimizer->SetLowerLimit(0.0);
  optimizer->SetUpperLimit(2.0);
  optimizer->SetEpsilon(0.2);
  optimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(std::max(0, settings.iterations)));
  optimizer->SetMinimumConvergenceValue(1e-6);
  optimizer->SetConvergenceWindowSize(5);
  using AffineMethod = itk::ImageRegistrationMethodv4<GreyImage, GreyImage, AffineType>;
  auto method = AffineMethod::New();
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetFixedImage(pair.fixed);
  method->SetMovingImage(pair.moving);
  SetLevels(method.GetPointer(), settings.levels, settings.sigma);
  if (movingInitial != nullptr)
    method->SetMovingInitialTransform(movingInitial);
  auto initial = AffineType::New();
  initial->SetIdentity();
  initial->SetCenter(pair.centre);
  method->SetInitialTransform(initial);
  method->Update();
  auto affine = AffineType::New();
  affine->SetCenter(method->GetOutput()->Get()->GetCenter());
  affine->SetParameters(method->GetOutput()->Get()->GetParameters());
  return affine;
}

// Affine stage: conjugate-gradient line search from the identity about the
// pair's centre, after `movingInitial` when given, with or without the masks.
// Mattes keeps the metric's default bins. Throws the toolkit's exception.
AffineType::Pointer AffineStage(const PairSections& pair, const StageSettings& settings, AffineMetric kind,
                                bool masked, const itk::Transform<double, 2, 2>* movingInitial)
{
  if (kind == AffineMetric::MeanSquares)
    return RunAffineStage<OneOrderMetric<itk::MeanSquaresImageToImageMetricv4<GreyImage, GreyImage>>>(pair, settings, masked,
                                                                                      movingInitial);
  return RunAffineStage<MetricType>(pair, settings, masked, movingInitial);
}

// The rigid transform that best carries the fixed picture's four corners
// (index 0 or the full extent on each axis) to where `result` takes them,
// centred on the fixed picture's middle pixel.
EulerType::Pointer LandmarkRigidFit(const PairSections& pair, const itk::Transform<double, 2, 2>* result)
{
  using Initializer = itk::LandmarkBasedTransformInitializer<EulerType, GreyImage, GreyImage>;
  Initializer::LandmarkPointContainer fixedPoints, movingPoints;
  const auto w = static_cast<itk::IndexValueType>(pair.size[0]);
  const auto h = static_cast<itk::IndexValueType>(pair.size[1]);
  const itk::IndexValueType corners[4][2] = {{0, 0}, {0, h}, {w, 0}, {w, h}};
  for (const auto& c : corners) {
    GreyImage::IndexType idx;
    idx[0] = c[0];
    idx[1] = c[1];
    GreyImage::PointType p;
    pair.fixed->TransformIndexToPhysicalPoint(idx, p);
    fixedPoints.push_back(p);
    movingPoints.push_back(result->TransformPoint(p));
  }
  auto fit = EulerType::New();
  GreyImage::IndexType middle;
  middle[0] = w / 2;
  middle[1] = h / 2;
  EulerType::InputPointType fitCentre;
  pair.fixed->TransformIndexToPhysicalPoint(middle, fitCentre);
  fit->SetCenter(fitCentre);
  auto initializer = Initializer::New();
  initializer->SetFixedLandmarks(fixedPoints);
  initializer->SetMovingLandmarks(movingPoints);
  initializer->SetTransform(fit);
  initializer->InitializeTransform();
  return fit;
}

// "out.vtk" (the moving picture through `result` on the fixed grid),
// "fixed.vtk" and "moving.vtk". They are for looking at only: a failed write
// is reported and the pair goes on. The caller holds checkFilesMutex.
void WriteCheckImages(const std::string& folder, const PairSections& pair, const itk::Transform<double, 2, 2>* result,
                      bool printPath)
{
  try {
    auto resample = itk::ResampleImageFilter<GreyImage, GreyImage>::New();
    resample->SetInput(pair.moving);
    resample->SetTransform(result);
    resample->SetInterpolator(itk::LinearInterpolateImageFunction<GreyImage, double>::New());
    resample->SetSize(pair.size);
    resample->SetOutputOrigin(pair.fixed->GetOrigin());
    resample->SetOutputSpacing(pair.fixed->GetSpacing());
    resample->SetOutputDirection(pair.fixed->GetDirection());
    resample->SetDefaultPixelValue(0);
    const std::string outName = WorkFolderPath(folder) + "out.vtk";
    if (printPath)
      std::cout << outName << std::endl;
    auto writer = itk::ImageFileWriter<GreyImage>::New();
    writer->SetInput(resample->GetOutput());
    writer->SetFileName(outName);
    writer->Update();
    writer->SetInput(pair.fixed);
    writer->SetFileName(WorkFolderPath(folder) + "fixed.vtk");
    writer->Update();
    writer->SetInput(pair.moving);
    writer->SetFileName(WorkFolderPath(folder) + "moving.vtk");
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
  }
}

struct PairFileNames {
  std::string forward;   // fixed i, moving j
  std::string backward;  // fixed j, moving i
};

PairFileNames PairFilesIn(const std::string& folder, int i, int j)
{
  return {WorkFolderPath(folder) + "transformationFixed" + std::to_string(i) + "Moving" + std::to_string(j) + ".tfm",
          WorkFolderPath(folder) + "transformationFixed" + std::to_string(j) + "Moving" + std::to_string(i) + ".tfm"};
}

bool BothPairFilesExist(const PairFileNames& names)
{
  return SectionFileExists(names.forward) && SectionFileExists(names.backward);
}

// Ti^-1, then `result`, then Tj, with Ti and Tj the two sections' own
// transforms from the section folder; writes it and its inverse. A pair whose
// section transforms cannot be read gets no pair files: composing with a
// made-up transform would place the section wrongly. False when nothing or
// only part was written (the reason is on the standard error stream).
bool WritePairTransforms(const std::string& sectionFolder, int i, int j, const EulerType* result,
                         const PairFileNames& names)
{
  EulerType::Pointer sectionI = ReadEuler(WorkFolderPath(sectionFolder) + std::to_string(i) + ".tfm");
  EulerType::Pointer sectionJ = ReadEuler(WorkFolderPath(sectionFolder) + std::to_string(j) + ".tfm");
  if (!sectionI || !sectionJ) {
    std::cerr << "Pair " << i << " " << j << ": the section transforms cannot be read" << std::endl;
    return false;
  }
  auto pair = EulerType::New();
  if (!sectionI->GetInverse(pair))
    return false;
  pair->Compose(result, false);
  pair->Compose(sectionJ, false);
  auto inverse = EulerType::New();
  if (!pair->GetInverse(inverse))
    return false;
  return WriteTransformPair(pair, names.forward, inverse, names.backward);
}

// `image` on the working grid at its own origin: spacing (ws, ws), identity
// direction, 0 beyond the image; masks by nearest neighbour.
template <typename Image>
typename Image::Pointer OntoWorkingGrid(const Image* image, const DeformableWorkingGrid& grid, float ws,
                                        bool nearest)
{
  auto resample = itk::ResampleImageFilter<Image, Image>::New();
  resample->SetInput(image);
  resample->SetTransform(itk::IdentityTransform<double, 2>::New());
  if (nearest)
    resample->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<Image, double>::New());
  typename Image::SizeType size;
  size[0] = static_cast<itk::SizeValueType>(grid.nx);
  size[1] = static_cast<itk::SizeValueType>(grid.ny);
  typename Image::SpacingType spacing;
  spacing.Fill(static_cast<double>(ws));
  typename Image::DirectionType direction;
  direction.SetIdentity();
  resample->SetSize(size);
  resample->SetOutputOrigin(image->GetOrigin());
  resample->SetOutputSpacing(spacing);
  resample->SetOutputDirection(direction);
  resample->SetDefaultPixelValue(0);
  resample->Update();
  typename Image::Pointer out = resample->GetOutput();
  out->DisconnectPipeline();
  return out;
}

// A level count below 1 or a colour vector of length 0 cannot register
// anything, and the results need a folder to go to.
bool UsablePairArguments(int i, int j, int levels, float weightRed, float weightGreen, float weightBlue,
                         const std::string& outputFolder)
{
  if (UsableWorkFolder(outputFolder).empty()) {
    std::cerr << "Pair " << i << " " << j << ": " << kWorkFolderRefusal << std::endl;
    return false;
  }
  if (levels >= 1 && UsableColourVector(weightRed, weightGreen, weightBlue))
    return true;
  std::cerr << "Pair " << i << " " << j << ": no resolution level or no colour-to-grey direction" << std::endl;
  return false;
}

}  // namespace

int Registration::RigidRegistrationAndWriteTransformsRigidAffine(int i, int j, int levels, float sigma,
                                                                 int iterations, float learningRate,
                                                                 float minimumStepLength, bool overwrite,
                                                                 std::string inputFolder, std::string outputFolder,
                                                                 wxRichTextCtrl* logPane, float weightRed,
                                                                 float weightGreen, float weightBlue)
{
  log = logPane;
  const PairFileNames names = PairFilesIn(outputFolder, i, j);
  if (!overwrite && BothPairFilesExist(names))
    return 0;
  if (!UsablePairArguments(i, j, levels, weightRed, weightGreen, weightBlue, outputFolder))
    return 1;
  RegisterImageAndTransformIOFactories();

  PairSections sections;
  if (!ReadPairSections(inputFolder, i, j, weightRed, weightGreen, weightBlue, sections))
    return 1;
  const StageSettings settings{levels, sigma, iterations, learningRate, minimumStepLength};
  auto composite = CompositeType::New();
  try {
    // Rigid on the unlabelled pixels, then affine on the whole pictures.
    composite->AddTransform(RigidStage(sections, settings));
    composite->AddTransform(
        AffineStage(sections, settings, AffineMetric::MattesMutualInformation, false, composite.GetPointer()));
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }
  auto fit = LandmarkRigidFit(sections, composite);
  {
    // The fit and the check images are for looking at only: a failed write
    // is reported and the pair's result is still written.
    std::lock_guard<std::mutex> lock(checkFilesMutex);
    WriteTransform(fit, WorkFolderPath(outputFolder) + "eulerTransform.tfm");
    WriteCheckImages(outputFolder, sections, composite, false);
  }
  return WritePairTransforms(inputFolder, i, j, fit, names) ? 0 : 1;
}

int Registration::RigidRegistrationAndWriteTransformsRigid(int i, int j, int levels, float sigma, int iterations,
                                                           float learningRate, float minimumStepLength,
                                                           bool overwrite, std::string inputFolder,
                                                           std::string outputFolder, wxRichTextCtrl* logPane,
                                                           float weightRed, float weightGreen, float weightBlue)
{
  log = logPane;
  const PairFileNames names = PairFilesIn(outputFolder, i, j);
  if (!overwrite && BothPairFilesExist(names))
    return 0;
  if (!UsablePairArguments(i, j, levels, weightRed, weightGreen, weightBlue, outputFolder))
    return 1;
  RegisterImageAndTransformIOFactories();

  PairSections sections;
  if (!ReadPairSections(inputFolder, i, j, weightRed, weightGreen, weightBlue, sections))
    return 1;
  const StageSettings settings{levels, sigma, iterations, learningRate, minimumStepLength};
  EulerType::Pointer rigid;
  double finalValue = 0.0;
  try {
    rigid = RigidStage(sections, settings, &finalValue);
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(checkFilesMutex);
    WriteCheckImages(outputFolder, sections, rigid, true);
  }
  resultValue = finalValue;
  if (!WritePairTransforms(inputFolder, i, j, rigid, names)) {
    resultValue = 1.0;
    return 1;
  }
  return 0;
}

int Registration::RigidRegistrationAndWriteTransformsAffine(int i, int j, int levels, float sigma, int iterations,
                                                            float learningRate, float minimumStepLength,
                                                            bool overwrite, std::string inputFolder,
                                                            std::string outputFolder, wxRichTextCtrl* logPane,
                                                            float weightRed, float weightGreen, float weightBlue)
{
  // The conjugate-gradient stage sets its own steps.
  (void)learningRate;
  (void)minimumStepLength;
  const auto redirect = RedirectOutputTo(logPane);
  std::cout << "RigidRegistrationAndWriteTransformsss " << i << " " << j << std::endl;
  log = logPane;
  const PairFileNames names = PairFilesIn(outputFolder, i, j);
  if (!overwrite && BothPairFilesExist(names))
    return 0;
  if (!UsablePairArguments(i, j, levels, weightRed, weightGreen, weightBlue, outputFolder))
    return 1;
  RegisterImageAndTransformIOFactories();

  PairSections sections;
  if (!ReadPairSections(inputFolder, i, j, weightRed, weightGreen, weightBlue, sections))
    return 1;
  const StageSettings settings{levels, sigma, iterations, 1.0f, 0.001f};
  AffineType::Pointer affine;
  try {
    affine = AffineStage(sections, settings, AffineMetric::MeanSquares, true, nullptr);
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }
  auto fit = LandmarkRigidFit(sections, affine);
  {
    std::lock_guard<std::mutex> lock(checkFilesMutex);
    // The pair files are made from this fit: without it on disk the pair
    // stops here, with the pair files as they were.
    if (!WriteTransform(fit, WorkFolderPath(outputFolder) + "eulerTransform.tfm")) {
      std::cerr << "Pair " << i << " " << j << ": the rigid fit cannot be written" << std::endl;
      return 1;
    }
    WriteCheckImages(outputFolder, sections, affine, false);
  }
  return WritePairTransforms(inputFolder, i, j, fit, names) ? 0 : 1;
}

EulerType::Pointer RegisterWorkFolderPair(const std::string& folder, int i, int j, float pixelSize, int levels,
                                          float sigma, int iterations, float learningRate, float minimumStepLength)
{
  if (levels < 1 || !(pixelSize > 0.0f)) {
    std::cerr << "Pair " << i << " " << j << ": no resolution level or no working pixel size" << std::endl;
    return nullptr;
  }
  RegisterImageAndTransformIOFactories();
  GreyImage::Pointer fixed, moving;
  try {
    fixed = ReadSectionImage<GreyImage>(WorkFolderPath(folder) + std::to_string(i) + ".vtk");
    moving = ReadSectionImage<GreyImage>(WorkFolderPath(folder) + std::to_string(j) + ".vtk");
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return nullptr;
  }
  const auto fixedSize = fixed->GetLargestPossibleRegion().GetSize();
  const auto fixedSpacing = fixed->GetSpacing();
  const DeformableWorkingGrid grid =
      WorkingGridFor(fixedSize[0], fixedSize[1], fixedSpacing[0], fixedSpacing[1], pixelSize);
  PairSections pair;
  pair.fixed = OntoWorkingGrid<GreyImage>(fixed, grid, pixelSize, false);
  pair.moving = OntoWorkingGrid<GreyImage>(moving, grid, pixelSize, false);
  MaskImage::Pointer masks[2];
  const int sections[2] = {i, j};
  for (int k = 0; k < 2; ++k) {
    try {
      masks[k] = OntoWorkingGrid<MaskImage>(
          ReadSectionImage<MaskImage>(WorkFolderPath(folder) + std::to_string(sections[k]) + ".mha"), grid, pixelSize,
          true);
    } catch (const itk::ExceptionObject& e) {
      ReportSectionException(e);
      return nullptr;
    }
    InvertMask(masks[k], grid.nx, grid.ny);
  }
  pair.fixedMask = masks[0];
  pair.movingMask = masks[1];
  pair.fixedMaskObject = MaskObject::New();
  pair.fixedMaskObject->SetImage(pair.fixedMask);
  pair.fixedMaskObject->Update();
  pair.movingMaskObject = MaskObject::New();
  pair.movingMaskObject->SetImage(pair.movingMask);
  pair.movingMaskObject->Update();
  pair.size = pair.fixed->GetLargestPossibleRegion().GetSize();
  const auto origin = pair.fixed->GetOrigin();
  pair.centre[0] = origin[0] + 0.5 * static_cast<double>(grid.nx) * pixelSize;
  pair.centre[1] = origin[1] + 0.5 * static_cast<double>(grid.ny) * pixelSize;
  try {
    return RigidStage(pair, StageSettings{levels, sigma, iterations, learningRate, minimumStepLength});
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return nullptr;
  }
}

namespace {

// The last level of a section's rigid registration. The settings' finest
// level still smooths with sigma / 2^(levels - 1) (3.1 physical units at the
// page's 5 and 50) and scores a quarter of the pixels, and there the
// descent stopped 0.01 to 0.03 pixels off a turned and shifted section at
// the middle, up to 0.057 at the corners, by an amount that changed with the
// bin count. On the section itself, unsmoothed, with twice as many samples
// as pixels (each off its pixel's centre), the same pairs end within 0.008
// pixels at the middle and 0.013 at the corners at 10, 20 and 30 bins.
// Large sections draw no more than kRefinementSamples, what the settings'
// finest level draws from a section of 2000 x 2000 pixels.
constexpr double kRefinementSamplesPerPixel = 2.0;
constexpr double kRefinementSamples = 1.0e6;

template <typename Method, typename TransformType>
RigidMI2DResult RunRigidMI2D(const GreyImage* fixed, const GreyImage* moving, TransformType* transform,
                             const RigidMI2DSettings& settings, std::ostream& out, std::ostream& err)
{
  RigidMI2DResult result;
  if (fixed == nullptr || moving == nullptr || transform == nullptr) {
    err << "Rigid registration: an image or the transform is missing" << std::endl;
    return result;
  }
  if (settings.levels < 1) {
    err << "Rigid registration: " << settings.levels << " resolution levels" << std::endl;
    return result;
  }
  if (!(settings.samplingFraction > 0.0 && settings.samplingFraction <= 1.0)) {
    err << "Rigid registration: the sampling fraction " << settings.samplingFraction << " lies outside (0, 1]"
        << std::endl;
    return result;
  }
  auto optimizer = itk::RegularStepGradientDescentOptimizerv4<double>::New();
  auto metric = MetricType::New();
  auto method = Method::New();
  method->SetOptimizer(optimizer);
  method->SetMetric(metric);
  method->SetInitialTransform(transform);
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  auto scales = itk::RegistrationParameterScalesFromPhysicalShift<MetricType>::New();
  scales->SetMetric(metric);
  scales->SetTransformForward(true);
  optimizer->SetScalesEstimator(scales);
  optimizer->SetDoEstimateLearningRateOnce(true);
  metric->SetNumberOfHistogramBins(static_cast<itk::SizeValueType>(std::max(0, settings.histogramBins)));
  optimizer->SetMinimumStepLength(settings.minimumStepLength);
  optimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(std::max(0, settings.iterations)));
  optimizer->SetGradientMagnitudeTolerance(1e-40);
  optimizer->SetRelaxationFactor(0.5);
  optimizer->SetLearningRate(settings.learningRate);

  // The settings' levels, and after them one on the sections themselves,
  // unsmoothed, with about two samples a pixel (see kRefinementSamplesPerPixel).
  const int levels = settings.levels;
  const RigidSchedule schedule = RigidScheduleFor(levels, settings.sigma);
  typename Method::ShrinkFactorsArrayType shrink;
  typename Method::SmoothingSigmasArrayType sigmas;
  typename Method::MetricSamplingPercentageArrayType fractions;
  shrink.SetSize(levels + 1);
  sigmas.SetSize(levels + 1);
  fractions.SetSize(levels + 1);
  for (int k = 0; k < levels; ++k) {
    shrink[k] = schedule.shrinkFactors[k];
    sigmas[k] = schedule.sigmas[k];
    fractions[k] = settings.samplingFraction;
  }
  shrink[levels] = 1;
  sigmas[levels] = 0.0;
  const double pixels = static_cast<double>(fixed->GetLargestPossibleRegion().GetNumberOfPixels());
  fractions[levels] = std::min(kRefinementSamplesPerPixel, kRefinementSamples / std::max(1.0, pixels));
  method->SetNumberOfLevels(static_cast<itk::SizeValueType>(levels + 1));
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigmas);
  method->SetSmoothingSigmasAreSpecifiedInPhysicalUnits(true);
  // After the level count, which resets the per-level fractions.
  method->SetMetricSamplingStrategy(Method::RANDOM);
  method->SetMetricSamplingPercentagePerLevel(fractions);
  try {
    method->Update();
    result.stopCondition = optimizer->GetStopConditionDescription();
  } catch (const itk::ExceptionObject& e) {
    err << "ExceptionObject caught !" << std::endl << e << std::endl;
    return result;
  }
  out << "Optimizer stop condition: " << result.stopCondition << std::endl;
  // In place, the output is the caller's object; the copy keeps the result
  // there should the method ever hand back a clone.
  transform->SetParameters(method->GetTransform()->GetParameters());
  result.ok = true;
  result.iterations = optimizer->GetCurrentIteration();
  result.value = optimizer->GetValue();
  return result;
}

}  // namespace

RigidMI2DResult RigidMI2D(const SectionWorkingImage* fixed, const SectionWorkingImage* moving,
                          itk::Euler2DTransform<double>* transform, const RigidMI2DSettings& settings,
                          std::ostream& out, std::ostream& err)
{
  return RunRigidMI2D<SectionEulerMethod>(fixed, moving, transform, settings, out, err);
}

RigidMI2DResult RigidMI2D(const SectionWorkingImage* fixed, const SectionWorkingImage* moving,
                          itk::Rigid2DTransform<double>* transform, const RigidMI2DSettings& settings,
                          std::ostream& out, std::ostream& err)
{
  return RunRigidMI2D<SectionRigidMethod>(fixed, moving, transform, settings, out, err);
}
