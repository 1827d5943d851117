#include "Registration.h"

#include "IOFactories.h"
#include "SectionImages.h"

#include <itkAffineTransform.h>
#include <itkCompositeTransform.h>
#include <itkConjugateGradientLineSearchOptimizerv4.h>
#include <itkEuler2DTransform.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLandmarkBasedTransformInitializer.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkRGBPixel.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <cmath>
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
using MetricType = itk::MattesMutualInformationImageToImageMetricv4<GreyImage, GreyImage>;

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

std::string WorkFolderFile(const std::string& folder, const std::string& name)
{
  if (!folder.empty() && folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

std::string PairFieldName(int fixedSection, int movingSection)
{
  return "deformationF" + std::to_string(fixedSection) + "M" + std::to_string(movingSection) + ".mha";
}

int Registration::RigidRegistrationAndWriteTransformsRigidAffine(int i, int j, int levels, float sigma,
                                                                 int iterations, float learningRate,
                                                                 float minimumStepLength, bool overwrite,
                                                                 std::string inputFolder, std::string outputFolder,
                                                                 wxRichTextCtrl* logPane, float weightRed,
                                                                 float weightGreen, float weightBlue)
{
  log = logPane;
  const std::string forwardName = WorkFolderFile(
      outputFolder, "transformationFixed" + std::to_string(i) + "Moving" + std::to_string(j) + ".tfm");
  const std::string backwardName = WorkFolderFile(
      outputFolder, "transformationFixed" + std::to_string(j) + "Moving" + std::to_string(i) + ".tfm");
  if (!overwrite && SectionFileExists(forwardName) && SectionFileExists(backwardName))
    return 0;
  // A level count below 1 or a colour vector of length 0 cannot register anything.
  if (levels < 1 || !UsableColourVector(weightRed, weightGreen, weightBlue)) {
    std::cerr << "Pair " << i << " " << j << ": no resolution level or no colour-to-grey direction" << std::endl;
    return 1;
  }
  RegisterImageAndTransformIOFactories();

  GreyImage::Pointer fixedGrey, movingGrey;
  try {
    fixedGrey = SectionToGrey(ReadSectionImage<RGBImage>(WorkFolderFile(inputFolder, std::to_string(i) + ".vtk")), weightRed,
                       weightGreen, weightBlue);
    movingGrey = SectionToGrey(ReadSectionImage<RGBImage>(WorkFolderFile(inputFolder, std::to_string(j) + ".vtk")), weightRed,
                        weightGreen, weightBlue);
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }
  MaskImage::Pointer fixedMask, movingMask;
  try {
    fixedMask = ReadSectionImage<MaskImage>(WorkFolderFile(inputFolder, std::to_string(i) + ".mha"));
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }
  try {
    movingMask = ReadSectionImage<MaskImage>(WorkFolderFile(inputFolder, std::to_string(j) + ".mha"));
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }
  const auto size = fixedGrey->GetLargestPossibleRegion().GetSize();
  const auto w = size[0], h = size[1];
  if (w >= 1 && h >= 1) {
    InvertMask(fixedMask, w, h);
    InvertMask(movingMask, w, h);
  }
  auto fixedMaskObject = MaskObject::New();
  fixedMaskObject->SetImage(fixedMask);
  fixedMaskObject->Update();
  auto movingMaskObject = MaskObject::New();
  movingMaskObject->SetImage(movingMask);
  movingMaskObject->Update();

  EulerType::InputPointType centre;
  const auto origin = fixedGrey->GetOrigin();
  const auto spacing = fixedGrey->GetSpacing();
  centre[0] = origin[0] + w * spacing[0] * 0.5;
  centre[1] = origin[1] + h * spacing[1] * 0.5;

  auto composite = CompositeType::New();
  try {
    // Rigid stage, on the unlabelled pixels only.
    auto metric = MetricType::New();
    metric->SetNumberOfHistogramBins(30);
    metric->SetFixedImageMask(fixedMaskObject);
    metric->SetMovingImageMask(movingMaskObject);
    auto scales = itk::RegistrationParameterScalesFromPhysicalShift<MetricType>::New();
    scales->SetMetric(metric);
    scales->SetTransformForward(true);
    auto optimizer = itk::RegularStepGradientDescentOptimizerv4<double>::New();
    optimizer->SetScalesEstimator(scales);
    optimizer->SetDoEstimateLearningRateOnce(true);
    optimizer->SetMinimumStepLength(minimumStepLength);
    optimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(std::max(0, iterations)));
    optimizer->SetGradientMagnitudeTolerance(1e-40);
    optimizer->SetRelaxationFactor(0.5);
    optimizer->SetLearningRate(learningRate);
    using RigidMethod = itk::ImageRegistrationMethodv4<GreyImage, GreyImage, EulerType>;
    auto method = RigidMethod::New();
    method->SetMetric(metric);
    method->SetOptimizer(optimizer);
    method->SetFixedImage(fixedGrey);
    method->SetMovingImage(movingGrey);
    SetLevels(method.GetPointer(), levels, sigma);
    auto initial = EulerType::New();
    initial->SetIdentity();
    initial->SetCenter(centre);
    method->SetInitialTransform(initial);
    method->Update();
    auto rigid = EulerType::New();
    rigid->SetCenter(method->GetOutput()->Get()->GetCenter());
    rigid->SetParameters(method->GetOutput()->Get()->GetParameters());
    composite->AddTransform(rigid);

    // Affine stage, on the whole pictures, starting from the rigid result.
    auto affineMetric = MetricType::New();
    auto affineScales = itk::RegistrationParameterScalesFromPhysicalShift<MetricType>::New();
    affineScales->SetMetric(affineMetric);
    affineScales->SetTransformForward(true);
    auto affineOptimizer = itk::ConjugateGradientLineSearchOptimizerv4Template<double>::New();
    affineOptimizer->SetScalesEstimator(affineScales);
    affineOptimizer->SetDoEstimateLearningRateOnce(true);
    affineOptimizer->SetDoEstimateLearningRateAtEachIteration(false);
    affineOptimizer->SetLowerLimit(0.0);
    affineOptimizer->SetUpperLimit(2.0);
    affineOptimizer->SetEpsilon(0.2);
    affineOptimizer->SetNumberOfIterations(static_cast<itk::SizeValueType>(std::max(0, iterations)));
    affineOptimizer->SetMinimumConvergenceValue(1e-6);
    affineOptimizer->SetConvergenceWindowSize(5);
    using AffineMethod = itk::ImageRegistrationMethodv4<GreyImage, GreyImage, AffineType>;
    auto affineMethod = AffineMethod::New();
    affineMethod->SetMetric(affineMetric);
    affineMethod->SetOptimizer(affineOptimizer);
    affineMethod->SetFixedImage(fixedGrey);
    affineMethod->SetMovingImage(movingGrey);
    SetLevels(affineMethod.GetPointer(), levels, sigma);
    affineMethod->SetMovingInitialTransform(composite);
    auto affineInitial = AffineType::New();
    affineInitial->SetIdentity();
    affineInitial->SetCenter(centre);
    affineMethod->SetInitialTransform(affineInitial);
    affineMethod->Update();
    auto affine = AffineType::New();
    affine->SetCenter(affineMethod->GetOutput()->Get()->GetCenter());
    affine->SetParameters(affineMethod->GetOutput()->Get()->GetParameters());
    composite->AddTransform(affine);
  } catch (const itk::ExceptionObject& e) {
    ReportSectionException(e);
    return 1;
  }

  // Rigid fit to the corners moved by the combined result.
  using Initializer = itk::LandmarkBasedTransformInitializer<EulerType, GreyImage, GreyImage>;
  Initializer::LandmarkPointContainer fixedPoints, movingPoints;
  const itk::IndexValueType corners[4][2] = {{0, 0},
                                             {0, static_cast<itk::IndexValueType>(h)},
                                             {static_cast<itk::IndexValueType>(w), 0},
                                             {static_cast<itk::IndexValueType>(w), static_cast<itk::IndexValueType>(h)}};
  for (const auto& c : corners) {
    GreyImage::IndexType idx;
    idx[0] = c[0];
    idx[1] = c[1];
    GreyImage::PointType p;
    fixedGrey->TransformIndexToPhysicalPoint(idx, p);
    fixedPoints.push_back(p);
    movingPoints.push_back(composite->TransformPoint(p));
  }
  auto fit = EulerType::New();
  GreyImage::IndexType middle;
  middle[0] = static_cast<itk::IndexValueType>(w / 2);
  middle[1] = static_cast<itk::IndexValueType>(h / 2);
  EulerType::InputPointType fitCentre;
  fixedGrey->TransformIndexToPhysicalPoint(middle, fitCentre);
  fit->SetCenter(fitCentre);
  auto initializer = Initializer::New();
  initializer->SetFixedLandmarks(fixedPoints);
  initializer->SetMovingLandmarks(movingPoints);
  initializer->SetTransform(fit);
  initializer->InitializeTransform();

  {
    // The fit and the check images are for looking at only: a failed write
    // is reported and the pair's result is still written.
    std::lock_guard<std::mutex> lock(checkFilesMutex);
    WriteTransform(fit, WorkFolderFile(outputFolder, "eulerTransform.tfm"));
    try {
      auto resample = itk::ResampleImageFilter<GreyImage, GreyImage>::New();
      resample->SetInput(movingGrey);
      resample->SetTransform(composite);
      resample->SetInterpolator(itk::LinearInterpolateImageFunction<GreyImage, double>::New());
      resample->SetSize(size);
      resample->SetOutputOrigin(fixedGrey->GetOrigin());
      resample->SetOutputSpacing(fixedGrey->GetSpacing());
      resample->SetOutputDirection(fixedGrey->GetDirection());
      resample->SetDefaultPixelValue(0);
      auto writer = itk::ImageFileWriter<GreyImage>::New();
      writer->SetInput(resample->GetOutput());
      writer->SetFileName(WorkFolderFile(outputFolder, "out.vtk"));
      writer->Update();
      writer->SetInput(fixedGrey);
      writer->SetFileName(WorkFolderFile(outputFolder, "fixed.vtk"));
      writer->Update();
      writer->SetInput(movingGrey);
      writer->SetFileName(WorkFolderFile(outputFolder, "moving.vtk"));
      writer->Update();
    } catch (const itk::ExceptionObject& e) {
      ReportSectionException(e);
    }
  }

  EulerType::Pointer sectionI = ReadEuler(WorkFolderFile(inputFolder, std::to_string(i) + ".tfm"));
  EulerType::Pointer sectionJ = ReadEuler(WorkFolderFile(inputFolder, std::to_string(j) + ".tfm"));
  if (!sectionI || !sectionJ) {
    std::cerr << "Pair " << i << " " << j << ": the section transforms cannot be read" << std::endl;
    return 1;
  }
  auto pair = EulerType::New();
  if (!sectionI->GetInverse(pair))
    return 1;
  pair->Compose(fit, false);
  pair->Compose(sectionJ, false);
  auto inverse = EulerType::New();
  if (!pair->GetInverse(inverse))
    return 1;
  return WriteTransform(pair, forwardName) && WriteTransform(inverse, backwardName) ? 0 : 1;
}
