/*=========================================================================
 *
 *  Copyright NumFOCUS
 *
 *  Licensed under the Apache License, Version 2.0 (the "License");
 *  you may not use this file except in compliance with the License.
 *  You may obtain a copy of the License at
 *
 *         http://www.apache.org/licenses/LICENSE-2.0.txt
 *
 *  Unless required by applicable law or agreed to in writing, software
 *  distributed under the License is distributed on an "AS IS" BASIS,
 *  WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
 *  See the License for the specific language governing permissions and
 *  limitations under the License.
 *
 *=========================================================================*/
#ifndef itkImageRegistrationMethodv4Modified_hxx
#define itkImageRegistrationMethodv4Modified_hxx

#include "itkImageRegistrationMethodv4Modified.h"

#include "itkSmoothingRecursiveGaussianImageFilter.h"
#include "itkCastImageFilter.h"
#include "itkImageDuplicator.h"
#include "itkGradientDescentOptimizerv4.h"
#include "itkImageRandomConstIteratorWithIndex.h"
#include "itkImageRegionConstIteratorWithIndex.h"
#include "itkImageToImageMetricv4.h"
#include "itkIterationReporter.h"
#include "itkMattesMutualInformationImageToImageMetricv4.h"
#include "itkMersenneTwisterRandomVariateGenerator.h"
#include "itkRegistrationParameterScalesFromPhysicalShift.h"

namespace itk
{
/**
 * Constructor
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::ImageRegistrationMethodv4Modified()
{
  // The output slot must hold a DataObject, which a transform is not, so the result travels
  // through the pipeline inside a decorator. GetOutput() returns that decorator, and
  // GetTransform() and GetModifiableTransform() unwrap it.
  ProcessObject::SetNumberOfRequiredOutputs(1);
  Self::SetPrimaryOutputName("Transform");

  // indexed input are alternating fixed and moving images
  Self::SetPrimaryInputName("Fixed");
  // Index 1 is the moving half of pair 0. Pair n occupies indexed inputs 2n (fixed) and 2n+1
  // (moving), and the setters and getters below all rely on this layout.
  Self::AddRequiredInputName("Moving", 1);
  ProcessObject::SetNumberOfRequiredInputs(2);

  // optional named inputs
  Self::SetInput("InitialTransform", nullptr);
  // These inputs stay optional: a null fixed initial transform is replaced by an identity at each
  // level, and a null moving one is simply left out of the composite transform.
  Self::SetInput("FixedInitialTransform", nullptr);
  Self::SetInput("MovingInitialTransform", nullptr);

  // Null means that no full-resolution grid has been built yet. Level 0 of
  // InitializeRegistrationAtEachLevel() creates it, and each level stops with an exception if it
  // is still null when the shrink filter needs it.
  this->m_VirtualDomainImage = nullptr;

  Self::ReleaseDataBeforeUpdateFlagOff();

  this->m_CurrentLevel = 0;
  this->m_CurrentIteration = 0;
  this->m_CurrentMetricValue = 0.0;
  this->m_CurrentConvergenceValue = 0.0;
  this->m_IsConverged = false;
  // The input setters raise these counters when they fill an empty slot. Level 0 compares the two
  // to detect a pair with one side unset.
  this->m_NumberOfFixedObjects = 0;
  this->m_NumberOfMovingObjects = 0;

  Self::ReleaseDataBeforeUpdateFlagOff();

  // With this on, AllocateOutputs() tries to graft the initial transform onto the output instead
  // of cloning it, so the optimizer then works on the caller's own transform object.
  this->m_InPlace = true;

  this->m_InitializeCenterOfLinearOutputTransform = true;

  this->m_CompositeTransform = CompositeTransformType::New();

  using DefaultMetricType =
    MattesMutualInformationImageToImageMetricv4<FixedImageType, MovingImageType, VirtualImageType, RealType>;
  // A default metric is installed so that the filter can run with nothing but a fixed and a moving
  // image. The same object goes to m_Metric and to the scales estimator below, which keeps the
  // estimated scales tied to the metric being optimized.
  typename DefaultMetricType::Pointer mutualInformationMetric = DefaultMetricType::New();
  mutualInformationMetric->SetNumberOfHistogramBins(20);
  // Without the gradient filters the metric calculates image gradients at the points it evaluates,
  // rather than filtering a whole gradient image per input beforehand.
  mutualInformationMetric->SetUseMovingImageGradientFilter(false);
  mutualInformationMetric->SetUseFixedImageGradientFilter(false);
  // Dense evaluation is the starting mode. SetMetricSamplePoints() switches the metric to a point
  // set when a sampling strategy other than NONE is chosen.
  mutualInformationMetric->SetUseSampledPointSet(false);
  this->m_Metric = mutualInformationMetric;

  using DefaultScalesEstimatorType = RegistrationParameterScalesFromPhysicalShift<DefaultMetricType>;
  typename DefaultScalesEstimatorType::Pointer scalesEstimator = DefaultScalesEstimatorType::New();
  scalesEstimator->SetMetric(mutualInformationMetric);
  // Forward selects the moving transform as the one whose parameters are scaled, which matches the
  // composite transform that is given to the metric as its moving transform.
  scalesEstimator->SetTransformForward(true);

  using DefaultOptimizerType = GradientDescentOptimizerv4Template<RealType>;
  typename DefaultOptimizerType::Pointer optimizer = DefaultOptimizerType::New();
  optimizer->SetLearningRate(1.0);
  optimizer->SetNumberOfIterations(1000);
  optimizer->SetScalesEstimator(scalesEstimator);
  this->m_Optimizer = optimizer;

  // An empty array stands for "no weights given". Level 0 passes weights to the optimizer only if
  // the size is above zero, so the optimizer otherwise keeps its own setting.
  this->m_OptimizerWeights.SetSize(0);
  this->m_OptimizerWeightsAreIdentity = true;

  // MakeOutput(0) returns a decorator that already contains a new transform. m_OutputTransform is
  // then a second handle on that same component, not a copy, and AllocateOutputs() binds it again
  // at the start of each run.
  DecoratedOutputTransformPointer transformDecorator =
    itkDynamicCastInDebugMode<DecoratedOutputTransformType *>(this->MakeOutput(0).GetPointer());
  this->ProcessObject::SetNthOutput(0, transformDecorator);
  this->m_OutputTransform = transformDecorator->GetModifiable();

  // By default we set up a 3-level image registration.

  this->m_NumberOfLevels = 0;
  // The count is set to 0 first because SetNumberOfLevels() does nothing when the value is
  // unchanged. Going from 0 to 3 makes it size the per-level arrays and fill them with neutral
  // values, which the lines below then overwrite; calling it after them would discard these
  // defaults.
  this->SetNumberOfLevels(3);

  this->m_ShrinkFactorsPerLevel.resize(this->m_NumberOfLevels);
  ShrinkFactorsPerDimensionContainerType shrinkFactors;
  shrinkFactors.Fill(2);
  // The default schedule runs from coarse to fine. Level 0 halves the virtual grid, so a 256 x 256
  // fixed image is compared on 128 x 128 points, while levels 1 and 2 use the full grid and differ
  // just in smoothing.
  this->m_ShrinkFactorsPerLevel[0] = shrinkFactors;
  shrinkFactors.Fill(1);
  this->m_ShrinkFactorsPerLevel[1] = shrinkFactors;
  shrinkFactors.Fill(1);
  this->m_ShrinkFactorsPerLevel[2] = shrinkFactors;

  this->m_SmoothingSigmasPerLevel.SetSize(this->m_NumberOfLevels);
  // Sigmas fall from 2 through 1 to 0, so the last level sees the unsmoothed intensities. The
  // value 0 selects the duplication branch in InitializeRegistrationAtEachLevel() instead of the
  // Gaussian filter.
  this->m_SmoothingSigmasPerLevel[0] = 2;
  this->m_SmoothingSigmasPerLevel[1] = 1;
  this->m_SmoothingSigmasPerLevel[2] = 0;

  this->m_SmoothingSigmasAreSpecifiedInPhysicalUnits = true;

  // NONE means that SetMetricSamplePoints() is not called. The percentages below are then not
  // used, but they are kept at the level count so that a later change of strategy finds an entry
  // for each level.
  this->m_MetricSamplingStrategy = MetricSamplingStrategyEnum::NONE;
  this->m_MetricSamplingPercentagePerLevel.SetSize(this->m_NumberOfLevels);
  this->m_MetricSamplingPercentagePerLevel.Fill(1.0);
}

// Stores the fixed image of pair index in slot 2 * index, so pair 0 goes to slot 0 and pair 2 to
// slot 4. SetFixedPointSet() writes to the same slots, hence one pair index holds either an image
// or a point set, and the later call wins.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::SetFixedImage(
  SizeValueType          index,
  const FixedImageType * image)
{
  itkDebugMacro("setting fixed image input " << index << " to " << image);
  // Setting the same pointer again must not mark the filter as modified, or the next Update()
  // would repeat the whole registration for nothing.
  if (image != static_cast<FixedImageType *>(this->ProcessObject::GetInput(2 * index)))
  {
    // The counter rises just when the slot was empty. Replacing an image by another one leaves it
    // alone, because the number of fixed objects has not changed. The test has to come before
    // SetNthInput(), which fills the slot.
    if (!this->ProcessObject::GetInput(2 * index))
    {
      this->m_NumberOfFixedObjects++;
    }
    // ProcessObject stores inputs as non-const pointers, so constness is cast away for storage.
    // The levels work on smoothed or duplicated copies of the image.
    this->ProcessObject::SetNthInput(2 * index, const_cast<FixedImageType *>(image));
    this->Modified();
  }
}

// Reads slot 2 * index and yields null if it is empty. The cast is static, so the index must
// belong to a pair that was set with an image; InitializeRegistrationAtEachLevel() checks the
// metric category before it asks for one.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
const typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  FixedImageType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetFixedImage(
    SizeValueType index) const
{
  itkDebugMacro("returning fixed image input "
                << index << " of " << static_cast<const FixedImageType *>(this->ProcessObject::GetInput(2 * index)));
  return static_cast<const FixedImageType *>(this->ProcessObject::GetInput(2 * index));
}

// Moving counterpart of SetFixedImage(), using the odd slots: pair 0 goes to slot 1 and pair 2 to
// slot 5. The comparison, the counting of newly filled slots and the call to Modified() follow the
// same rules.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::SetMovingImage(
  SizeValueType           index,
  const MovingImageType * image)
{
  itkDebugMacro("setting moving image input " << index << " to " << image);
  if (image != static_cast<MovingImageType *>(this->ProcessObject::GetInput(2 * index + 1)))
  {
    if (!this->ProcessObject::GetInput(2 * index + 1))
    {
      this->m_NumberOfMovingObjects++;
    }
    this->ProcessObject::SetNthInput(2 * index + 1, const_cast<MovingImageType *>(image));
    this->Modified();
  }
}

// Reads the odd slot 2 * index + 1 with an unchecked cast, so the pair must hold images. An empty
// slot yields null.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
const typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  MovingImageType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetMovingImage(
    SizeValueType index) const
{
  itkDebugMacro("returning moving image input "
                << index << " of "
                << static_cast<const MovingImageType *>(this->ProcessObject::GetInput(2 * index + 1)));
  return static_cast<const MovingImageType *>(this->ProcessObject::GetInput(2 * index + 1));
}

// Puts a point set into the slot that SetFixedImage() would use for the same index. Images and
// point sets share one numbering: if metric 0 compares images and metric 1 compares points, the
// images belong at index 0 and the point sets at index 1.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::SetFixedPointSet(
  SizeValueType        index,
  const PointSetType * pointSet)
{
  itkDebugMacro("setting fixed point set input " << index << " to " << pointSet);
  if (pointSet != static_cast<PointSetType *>(this->ProcessObject::GetInput(2 * index)))
  {
    // An image already stored at this index counts as filling the slot, so swapping it for a point
    // set does not raise the counter a second time.
    if (!this->ProcessObject::GetInput(2 * index))
    {
      this->m_NumberOfFixedObjects++;
    }
    this->ProcessObject::SetNthInput(2 * index, const_cast<PointSetType *>(pointSet));
    this->Modified();
  }
}

// Counterpart of GetFixedImage() for pairs that hold point sets. The static cast does not check
// the stored type, so the caller has to know from the metric category that this pair is not an
// image pair.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
const typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  PointSetType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetFixedPointSet(
    SizeValueType index) const
{
  itkDebugMacro("returning fixed point set input "
                << index << " of " << static_cast<const PointSetType *>(this->ProcessObject::GetInput(2 * index)));
  return static_cast<const PointSetType *>(this->ProcessObject::GetInput(2 * index));
}

// Stores the moving point set in the odd slot 2 * index + 1, shared with SetMovingImage(). It must
// use the same index as its fixed partner, since metric n takes both halves from pair n.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::SetMovingPointSet(
  SizeValueType        index,
  const PointSetType * pointSet)
{
  itkDebugMacro("setting moving point set input " << index << " to " << pointSet);
  if (pointSet != static_cast<PointSetType *>(this->ProcessObject::GetInput(2 * index + 1)))
  {
    if (!this->ProcessObject::GetInput(2 * index + 1))
    {
      this->m_NumberOfMovingObjects++;
    }
    this->ProcessObject::SetNthInput(2 * index + 1, const_cast<PointSetType *>(pointSet));
    this->Modified();
  }
}

// Reads the odd slot of the pair, which must hold a point set because the cast is unchecked. An
// empty slot yields null.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
const typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  PointSetType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetMovingPointSet(
    SizeValueType index) const
{
  itkDebugMacro("returning moving point set input "
                << index << " of " << static_cast<const PointSetType *>(this->ProcessObject::GetInput(2 * index + 1)));
  return static_cast<const PointSetType *>(this->ProcessObject::GetInput(2 * index + 1));
}

/*
 * Set optimizer weights and do checking for identity.
 */
/*
 * Initialize by setting the interconnects between components.
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  InitializeRegistrationAtEachLevel(const SizeValueType level)
{

  // To avoid casting to a multimetric several times, we do it once and use it
  // throughout this function if the current enumerated metric type is MULTI_METRIC
  typename MultiMetricType::Pointer multiMetric = dynamic_cast<MultiMetricType *>(this->m_Metric.GetPointer());

  // Sanity checks and find the virtual domain image

  if (level == 0)
  {
    // Two slots make a pair, and the cast drops a half pair: 4 inputs give 2 pairs, and 5 inputs
    // give 0.5 * 5 = 2.5, which also becomes 2. An odd count is left for the fixed and moving
    // comparison below.
    SizeValueType numberOfObjectPairs = static_cast<unsigned int>(0.5 * this->GetNumberOfIndexedInputs());
    if (numberOfObjectPairs == 0)
    {
      itkExceptionMacro("There are no input objects.");
    }

    if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC)
    {
      // The category test implies that multiMetric was cast successfully. Component n of the queue
      // reads pair n, so the two counts have to agree; with more metrics than pairs, the later
      // components would ask for inputs that do not exist.
      this->m_NumberOfMetrics = multiMetric->GetNumberOfMetrics();
      if (this->m_NumberOfMetrics != numberOfObjectPairs)
      {
        itkExceptionMacro("Mismatch between number of image pairs and the number of metrics.");
      }
    }
    else
    {
      this->m_NumberOfMetrics = 1;
    }

    // The number of image pairs also includes nullptr image pairs for the point set
    // metrics
    if (this->m_NumberOfFixedObjects != this->m_NumberOfMovingObjects)
    {
      // Example: with fixed 0, moving 0 and fixed 1 set, there are 3 inputs, which truncate to 1
      // pair and satisfy a single metric. The counters are 2 and 1, so the incomplete second pair
      // is reported here.
      itkExceptionMacro("The number of fixed and moving images is not equal.");
    }
  }

  if (!this->m_Optimizer)
  {
    itkExceptionMacro("The optimizer is not present.");
  }
  if (!this->m_Metric)
  {
    itkExceptionMacro("The metric is not present.");
  }
  // The level entries are read below; a short array would be read past its end.
  if (level >= this->m_ShrinkFactorsPerLevel.size() || level >= this->m_SmoothingSigmasPerLevel.Size() ||
      level >= this->m_TransformParametersAdaptorsPerLevel.size() ||
      (this->m_MetricSamplingStrategy != MetricSamplingStrategyEnum::NONE &&
       level >= this->m_MetricSamplingPercentagePerLevel.Size()))
  {
    // The sampling percentages can be shorter than the level count, since
    // SetMetricSamplingPercentagePerLevel() accepts an array of a different size. They are checked
    // just when a sampling strategy will read them.
    itkExceptionMacro("The per-level settings hold fewer entries than the number of levels.");
  }

  // The getters return const pointers, while the composite transform and the metrics take
  // non-const ones. These transforms take part in the mapping but are not optimized: the composite
  // exposes just its last entry, the output transform.
  auto * movingInitialTransform = const_cast<InitialTransformType *>(this->GetMovingInitialTransform());
  auto * fixedInitialTransform = const_cast<InitialTransformType *>(this->GetFixedInitialTransform());

  // Progress values describe the current level, so they are reset before observers are notified.
  // Otherwise a listener would see the last iteration and metric value of the previous level
  // attached to the new one.
  this->m_CurrentIteration = 0;
  this->m_CurrentMetricValue = 0.0;
  this->m_CurrentConvergenceValue = 0.0;
  this->m_IsConverged = false;

  // Observers are called before the transform is adapted and the images are smoothed.
  // m_CurrentLevel already holds the level that is about to run.
  this->InvokeEvent(MultiResolutionIterationEvent());

  // For each level, we adapt the current transform.  For many transforms, e.g.
  // affine, the base transform adaptor does not do anything.  However, in the
  // case of other transforms, e.g. the b-spline and displacement field transforms
  // the fixed parameters are changed to reflect an increase in transform resolution.
  // This could involve increasing the mesh size of the B-spline transform or
  // increase the resolution of the displacement field.

  if (this->m_TransformParametersAdaptorsPerLevel[level])
  {
    // A null adaptor, which is the default set by SetNumberOfLevels(), leaves the transform
    // untouched. An adaptor changes m_OutputTransform in place, and since the composite transform
    // holds the same object, later levels see the change without rebuilding the queue. The number
    // of parameters may differ afterwards, which is why the optimizer scales are checked at the
    // end of this method.
    this->m_TransformParametersAdaptorsPerLevel[level]->SetTransform(this->m_OutputTransform);
    this->m_TransformParametersAdaptorsPerLevel[level]->AdaptTransformParameters();
  }

  // Set-up the composite transform at initialization
  // Also, find the virtual domain image
  if (level == 0)
  {
    // The composite transform is a member that outlives a run. Without clearing, a second Update()
    // would stack another initial and output transform on top of those from the first.
    this->m_CompositeTransform->ClearTransformQueue();

    // Since we cannot instantiate a null object from an abstract class, we need to initialize the moving
    // initial transform as an identity transform.
    // Nevertheless, we do not need add this transform to the composite transform when it is only an
    // identity transform. Simply by not setting that, we can save lots of time in jacobian computations
    // of the composite transform since we can avoid some matrix multiplications.

    // Skip adding an IdentityTransform to the m_CompositeTransform
    if (movingInitialTransform != nullptr &&
        std::string(movingInitialTransform->GetNameOfClass()) != std::string("IdentityTransform"))
    {
      // The initial transform has to enter the queue before the output transform. A composite
      // transform applies its queue from last to first, so a point goes through the output
      // transform and then through this one.
      this->m_CompositeTransform->AddTransform(movingInitialTransform);
    }

    // If the moving initial transform is a composite transform, unroll
    // it into m_CompositeTransform.
    this->m_CompositeTransform->FlattenTransformQueue();

    if (this->m_InitializeCenterOfLinearOutputTransform)
    {
      // The place of this call matters. The initial transforms must already be queued and
      // flattened, since their centers are searched, and the output transform must not be queued
      // yet, or the search from the back would find the output transform itself.
      this->InitializeCenterOfLinearOutputTransform();
    }
    // Added last on purpose: SetOnlyMostRecentTransformToOptimizeOn() below picks the last entry,
    // and this is the transform to be optimized.
    this->m_CompositeTransform->AddTransform(this->m_OutputTransform);

    if (this->m_OptimizerWeights.Size() > 0)
    {
      this->m_Optimizer->SetWeights(this->m_OptimizerWeights);
    }

    // Get index of first image metric
    this->m_FirstImageMetricIndex = -1;
    // The index stays -1 when the metric works on point sets alone. A single image metric reads
    // pair 0, so its index is 0.
    if (this->m_NumberOfMetrics == 1 &&
        this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
    {
      this->m_FirstImageMetricIndex = 0;
    }
    else if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC)
    {
      for (SizeValueType n = 0; n < this->m_NumberOfMetrics; n++)
      {
        // Position n in the metric queue is also the input pair number, so the index found here
        // can be given directly to GetFixedImage() below. The search stops at the first image
        // metric, and later ones do not influence the grid.
        if (multiMetric->GetMetricQueue()[n]->GetMetricCategory() ==
            ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
        {
          this->m_FirstImageMetricIndex = n;
          break;
        }
      }
    }

    // The full-resolution virtual domain follows the fixed image of the first
    // image metric; only without one is the metric's own virtual image used.
    {
      VirtualImageBaseConstPointer virtualDomainBaseImage;
      if (this->m_FirstImageMetricIndex >= 0)
      {
        virtualDomainBaseImage = this->GetFixedImage(this->m_FirstImageMetricIndex);
      }
      else
      {
        virtualDomainBaseImage = this->GetCurrentLevelVirtualDomainImage();
      }
      if (virtualDomainBaseImage.IsNotNull())
      {
        // A new image is built to carry geometry: CopyInformation() brings origin, spacing and
        // direction, and SetRegions() defines the extent that Allocate() needs. Pixel values are
        // not filled in, as this image serves as a grid of sampling positions. If no source image
        // was found, the member is not assigned here.
        this->m_VirtualDomainImage = VirtualImageType::New();
        this->m_VirtualDomainImage->CopyInformation(virtualDomainBaseImage);
        this->m_VirtualDomainImage->SetRegions(virtualDomainBaseImage->GetLargestPossibleRegion());
        this->m_VirtualDomainImage->Allocate();
      }
    }
  }
  // Limits the parameters that the optimizer sees to those of the output transform. The initial
  // transforms still take part in the mapping but stay fixed.
  this->m_CompositeTransform->SetOnlyMostRecentTransformToOptimizeOn();

  // At each resolution and for each image pair (assuming an image metric), we
  //   1. subsample the reference domain (typically the fixed image) and/or
  //   2. smooth the fixed and moving images.

  typename VirtualImageType::Pointer currentLevelVirtualDomainImage = nullptr;
  if (this->m_VirtualDomainImage.IsNotNull())
  {
    typename ShrinkFilterType::Pointer shrinkFilter = ShrinkFilterType::New();
    // The shrink filter starts from the full-resolution grid at each level, so factors are
    // relative to that grid and do not multiply up. Factors 4, 2 and 1 on 256 pixels give 64, 128
    // and 256.
    shrinkFilter->SetShrinkFactors(this->m_ShrinkFactorsPerLevel[level]);
    shrinkFilter->SetInput(this->m_VirtualDomainImage);

    currentLevelVirtualDomainImage = shrinkFilter->GetOutput();
    // The filter must run here, because the metrics below take the grid from the image itself and
    // need its regions and buffer to exist.
    currentLevelVirtualDomainImage->Update();
  }
  else
  {
    // This is reached when there is no image metric and the metric has no virtual image of its
    // own, for example a lone point set metric whose virtual domain was not set. Past this point
    // the level's grid is not null.
    itkExceptionMacro("A virtual domain image is not found.  It should be specified in one of the metrics.");
  }

  if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC)
  {
    if (fixedInitialTransform)
    {
      multiMetric->SetFixedTransform(fixedInitialTransform);
    }
    else
    {
      using IdentityTransformType = IdentityTransform<RealType, ImageDimension>;
      // The metric needs a fixed transform even if the user gave none. An identity makes virtual
      // domain points coincide with fixed image points. The pointer is local, but the metric keeps
      // the object alive.
      typename IdentityTransformType::Pointer defaultFixedInitialTransform = IdentityTransformType::New();
      multiMetric->SetFixedTransform(defaultFixedInitialTransform);
    }
    // Transforms are set on the multi metric as a whole, whereas the loop below goes through the
    // components to give them the level's virtual domain.
    multiMetric->SetMovingTransform(this->m_CompositeTransform);
    if (currentLevelVirtualDomainImage.IsNotNull())
    {
      multiMetric->SetVirtualDomainFromImage(currentLevelVirtualDomainImage);
    }

    for (SizeValueType n = 0; n < multiMetric->GetNumberOfMetrics(); n++)
    {
      if (multiMetric->GetMetricQueue()[n]->GetMetricCategory() ==
          ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
      {
        if (currentLevelVirtualDomainImage.IsNotNull())
        {
          // The category test before the cast is what justifies using its result without a null
          // check. A component that reports IMAGE_METRIC must therefore derive from
          // ImageMetricType.
          dynamic_cast<ImageMetricType *>(multiMetric->GetMetricQueue()[n].GetPointer())
            ->SetVirtualDomainFromImage(currentLevelVirtualDomainImage);
        }
        else
        {
          itkExceptionMacro("Virtual domain image is not specified.");
        }
      }
      else if (multiMetric->GetMetricQueue()[n]->GetMetricCategory() ==
               ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC)
      {
        if (currentLevelVirtualDomainImage.IsNotNull())
        {
          // This casting is a hack as all the metrics should be coordinated such that
          // they have identical virtual image types.

          using CasterType = CastImageFilter<VirtualImageType, typename PointSetMetricType::VirtualImageType>;
          // The cast filter changes just the pixel type and keeps the geometry, so point set
          // components work on the same shrunken grid as image components. Update() has to run
          // before the output is handed on.
          typename CasterType::Pointer caster = CasterType::New();
          caster->SetInput(currentLevelVirtualDomainImage);
          caster->Update();

          dynamic_cast<PointSetMetricType *>(multiMetric->GetMetricQueue()[n].GetPointer())
            ->SetVirtualDomainFromImage(caster->GetOutput());
        }
      }
    }
  }
  else if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
  {
    typename ImageMetricType::Pointer imageMetric = dynamic_cast<ImageMetricType *>(this->m_Metric.GetPointer());
    if (fixedInitialTransform)
    {
      imageMetric->SetFixedTransform(fixedInitialTransform);
    }
    else
    {
      using IdentityTransformType = IdentityTransform<RealType, ImageDimension>;
      typename IdentityTransformType::Pointer defaultFixedInitialTransform = IdentityTransformType::New();
      imageMetric->SetFixedTransform(defaultFixedInitialTransform);
    }
    // The metric gets the whole composite, not the output transform alone. Values are thus
    // measured with the initial transform included, while derivatives refer to the output
    // transform's parameters.
    imageMetric->SetMovingTransform(this->m_CompositeTransform);
    if (currentLevelVirtualDomainImage.IsNotNull())
    {
      imageMetric->SetVirtualDomainFromImage(currentLevelVirtualDomainImage);
    }
  }
  else if (this->m_Metric->GetMetricCategory() ==
           ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC)
  {
    // Same wiring as for a single image metric, except that the virtual grid must first be cast to
    // the pixel type that the point set metric expects.
    typename PointSetMetricType::Pointer pointSetMetric =
      dynamic_cast<PointSetMetricType *>(this->m_Metric.GetPointer());
    if (fixedInitialTransform)
    {
      pointSetMetric->SetFixedTransform(fixedInitialTransform);
    }
    else
    {
      using IdentityTransformType = IdentityTransform<RealType, ImageDimension>;
      typename IdentityTransformType::Pointer defaultFixedInitialTransform = IdentityTransformType::New();
      pointSetMetric->SetFixedTransform(defaultFixedInitialTransform);
    }
    pointSetMetric->SetMovingTransform(this->m_CompositeTransform);
    if (currentLevelVirtualDomainImage.IsNotNull())
    {
      // This casting is a hack as all the metrics should be coordinated such that
      // they have identical virtual image types.

      using CasterType = CastImageFilter<VirtualImageType, typename PointSetMetricType::VirtualImageType>;
      typename CasterType::Pointer caster = CasterType::New();
      caster->SetInput(currentLevelVirtualDomainImage);
      caster->Update();

      pointSetMetric->SetVirtualDomainFromImage(caster->GetOutput());
    }
  }
  else
  {
    itkExceptionMacro("Invalid metric conversion.");
  }

  // We update the fixed and moving images for the image metrics and
  // the fixed and moving point sets for the point set metrics.  Note
  // that we set the point sets here just like we set the images.
  // Although this isn't necessary, we want to leave the option for
  // changing the point sets per level.

  this->m_FixedSmoothImages.clear();
  // There is one entry per metric in each of the four lists. Metric n fills either its two image
  // entries or its two point set entries, and the other two stay null. Emptying the lists first
  // drops their references to the previous level's smoothed images.
  this->m_FixedSmoothImages.resize(this->m_NumberOfMetrics);
  this->m_MovingSmoothImages.clear();
  this->m_MovingSmoothImages.resize(this->m_NumberOfMetrics);
  this->m_FixedPointSets.clear();
  this->m_FixedPointSets.resize(this->m_NumberOfMetrics);
  this->m_MovingPointSets.clear();
  this->m_MovingPointSets.resize(this->m_NumberOfMetrics);

  for (SizeValueType n = 0; n < this->m_NumberOfMetrics; n++)
  {
    this->m_FixedSmoothImages[n] = nullptr;
    this->m_MovingSmoothImages[n] = nullptr;
    this->m_FixedPointSets[n] = nullptr;
    this->m_MovingPointSets[n] = nullptr;

    if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC ||
        (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC &&
         multiMetric->GetMetricQueue()[n]->GetMetricCategory() ==
           ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC))
    {
      // The sigma is a physical length whatever the units flag says; a sigma of
      // exactly 0 leaves the images as they are, as separate copies.
      const RealType sigma = this->m_SmoothingSigmasPerLevel[level];
      // Zero needs a branch of its own because the recursive Gaussian filter rejects a sigma that
      // is not positive.
      if (sigma != 0)
      {
        using FixedImageSmoothingFilterType = SmoothingRecursiveGaussianImageFilter<FixedImageType, FixedImageType>;
        typename FixedImageSmoothingFilterType::Pointer fixedImageSmoothingFilter =
          FixedImageSmoothingFilterType::New();
        // One sigma is applied along each axis in physical length. A sigma of 2 spans four voxels
        // where the spacing is 0.5 and a single voxel where it is 2, so anisotropic images are
        // smoothed evenly in space.
        typename FixedImageSmoothingFilterType::SigmaArrayType fixedImageSigmaArray(sigma);
        fixedImageSmoothingFilter->SetSigmaArray(fixedImageSigmaArray);
        // Smoothing starts from the original input at each level, so the blur does not accumulate
        // from level to level. The image keeps its full resolution; only the virtual grid was
        // shrunk.
        fixedImageSmoothingFilter->SetInput(this->GetFixedImage(n));
        this->m_FixedSmoothImages[n] = fixedImageSmoothingFilter->GetOutput();
        fixedImageSmoothingFilter->Update();
        // Detaching makes the image independent of the local filter, so later pipeline updates do
        // not run it again. The list entry was assigned before this call and keeps the filled
        // image; a GetOutput() made afterwards would return a new, empty one.
        fixedImageSmoothingFilter->GetOutput()->DisconnectPipeline();

        using MovingImageSmoothingFilterType = SmoothingRecursiveGaussianImageFilter<MovingImageType, MovingImageType>;
        typename MovingImageSmoothingFilterType::Pointer movingImageSmoothingFilter =
          MovingImageSmoothingFilterType::New();
        typename MovingImageSmoothingFilterType::SigmaArrayType movingImageSigmaArray(sigma);
        movingImageSmoothingFilter->SetSigmaArray(movingImageSigmaArray);
        movingImageSmoothingFilter->SetInput(this->GetMovingImage(n));
        this->m_MovingSmoothImages[n] = movingImageSmoothingFilter->GetOutput();
        movingImageSmoothingFilter->Update();
        movingImageSmoothingFilter->GetOutput()->DisconnectPipeline();
      }
      else
      {
        using FixedDuplicatorType = ImageDuplicator<FixedImageType>;
        typename FixedDuplicatorType::Pointer fixedDuplicator = FixedDuplicatorType::New();
        fixedDuplicator->SetInputImage(this->GetFixedImage(n));
        fixedDuplicator->Update();
        this->m_FixedSmoothImages[n] = fixedDuplicator->GetOutput();

        using MovingDuplicatorType = ImageDuplicator<MovingImageType>;
        typename MovingDuplicatorType::Pointer movingDuplicator = MovingDuplicatorType::New();
        movingDuplicator->SetInputImage(this->GetMovingImage(n));
        movingDuplicator->Update();
        this->m_MovingSmoothImages[n] = movingDuplicator->GetOutput();
      }

      // Update the image metric

      if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC)
      {
        // Component n receives pair n. For a single metric the loop runs once with n = 0, and the
        // branch below sets the objects on m_Metric directly.
        multiMetric->GetMetricQueue()[n]->SetFixedObject(this->m_FixedSmoothImages[n]);
        multiMetric->GetMetricQueue()[n]->SetMovingObject(this->m_MovingSmoothImages[n]);
      }
      else if (this->m_Metric->GetMetricCategory() ==
               ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
      {
        this->m_Metric->SetFixedObject(this->m_FixedSmoothImages[n]);
        this->m_Metric->SetMovingObject(this->m_MovingSmoothImages[n]);
      }
      else
      {
        itkExceptionMacro("Invalid metric type.");
      }
    }
    else if (this->m_Metric->GetMetricCategory() ==
               ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC ||
             (this->m_Metric->GetMetricCategory() ==
                ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC &&
              multiMetric->GetMetricQueue()[n]->GetMetricCategory() ==
                ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC))
    {
      // Point sets are passed on as they were given, without smoothing or duplication, so the
      // sigmas and shrink factors do not change the points themselves.
      this->m_FixedPointSets[n] = this->GetFixedPointSet(n);
      this->m_MovingPointSets[n] = this->GetMovingPointSet(n);

      // Update the point set metric

      if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC)
      {
        multiMetric->GetMetricQueue()[n]->SetFixedObject(this->GetFixedPointSet(n));
        multiMetric->GetMetricQueue()[n]->SetMovingObject(this->GetMovingPointSet(n));
      }
      else if (this->m_Metric->GetMetricCategory() ==
               ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC)
      {
        this->m_Metric->SetFixedObject(this->GetFixedPointSet(n));
        this->m_Metric->SetMovingObject(this->GetMovingPointSet(n));
      }
      else
      {
        itkExceptionMacro("Invalid metric type.");
      }
    }
    else
    {
      itkExceptionMacro("Invalid metric type.");
    }
  }

  if (this->m_MetricSamplingStrategy != MetricSamplingStrategyEnum::NONE)
  {
    // Samples are drawn after the level's virtual domain has been set, because the method reads
    // the grid back from the metric. A percentage therefore refers to the shrunken grid of this
    // level and not to the full image.
    this->SetMetricSamplePoints();
  }

  // Update the optimizer

  this->m_Optimizer->SetMetric(this->m_Metric);

  // The scales must have one entry per local parameter. A mismatch occurs on the first run or
  // after an adaptor has refined the transform, for example a B-spline with a larger mesh. The
  // array is then replaced by ones, such as 12 ones for a 3D affine transform; if the size fits,
  // existing scales are kept.
  if ((this->m_Optimizer->GetScales()).Size() != this->m_OutputTransform->GetNumberOfLocalParameters())
  {
    using ScalesType = typename OptimizerType::ScalesType;
    ScalesType scales;
    scales.SetSize(this->m_OutputTransform->GetNumberOfLocalParameters());
    scales.Fill(NumericTraits<typename ScalesType::ValueType>::OneValue());
    this->m_Optimizer->SetScales(scales);
  }
}


// Binds m_OutputTransform and the output decorator to one and the same transform before the levels
// run. It tries three sources in turn: the initial transform itself, a clone of it, and the
// transform that the output already holds or a new one. If the two handles were different objects,
// the optimized parameters would not reach the caller.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::AllocateOutputs()
{
  const DecoratedInitialTransformType * decoratedInitialTransform = this->GetInitialTransformInput();
  DecoratedOutputTransformType *        decoratedOutputTransform = this->GetOutput();

  if (decoratedInitialTransform)
  {
    const InitialTransformType * initialTransform = decoratedInitialTransform->Get();

    if (initialTransform)
    {
      // Grafting shares the transform instead of copying it. This saves memory for large
      // displacement fields, at the price that optimization changes the object the caller supplied
      // as the initial transform.
      if (this->GetInPlace())
      {
        // graft the input to the output which may fail if the types
        // aren't compatible.
        decoratedOutputTransform->Graft(decoratedInitialTransform);

        if (decoratedOutputTransform->Get())
        {
          // m_OutputTransform may still refer to the transform made in the constructor or used in
          // an earlier run, so it has to be pointed at the grafted one.
          this->m_OutputTransform = decoratedOutputTransform->GetModifiable();

          // This is generally done in the ReleaseInputs methods,
          // however we do not need it again
          const_cast<DecoratedInitialTransformType *>(decoratedInitialTransform)->ReleaseData();

          // successful in-place grafting
          itkDebugMacro("inplace allocation of output transform");
          return;
        }
      }

      // This path is taken when in-place use is off or gave no result. The initial transform can
      // be declared as a more general type than the output, so the cast decides whether its
      // parameters can start the optimization; an affine initial transform does not fit a B-spline
      // output and ends in the exception below.
      const auto * initialAsOutputTransform = dynamic_cast<const OutputTransformType *>(initialTransform);

      if (initialAsOutputTransform)
      {
        // Clone performs a deep copy of the parameters and composition
        this->m_OutputTransform = initialAsOutputTransform->Clone();
        decoratedOutputTransform->Set(this->m_OutputTransform);

        // successful deep copy from initial to output
        itkDebugMacro("clone copy allocation of output transform");
        return;
      }
      else
      {
        itkExceptionMacro("Unable to convert InitialTransform input to the OutputTransform type");
      }
    }
  }

  // fallback allocation and initialization


  // initialize to identity? what happens if we re-run with optimized values?
  itkDebugMacro("fallback allocation of output transform");

  // Without an initial transform, the one already held by the output is kept. A repeated run
  // therefore continues from the parameters of the previous run, and a new transform is made just
  // when the decorator is empty.
  if (!decoratedOutputTransform->Get())
  {
    // the output decorated component is null, allocate
    OutputTransformPointer ptr;
    Self::MakeOutputTransform(ptr);
    decoratedOutputTransform->Set(ptr);
  }

  this->m_OutputTransform = this->GetModifiableTransform();
}

/*
 * Start the registration
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GenerateData()
{
  // Must come first, because level 0 adapts m_OutputTransform and puts it into the composite
  // transform.
  this->AllocateOutputs();

  // The member itself is the loop counter, so that observers and SetMetricSamplePoints() can read
  // the level being run. After the loop it equals the number of levels. The output transform is
  // not reset between passes, so each level starts from the result of the one before.
  for (this->m_CurrentLevel = 0; this->m_CurrentLevel < this->m_NumberOfLevels; this->m_CurrentLevel++)
  {
    this->InitializeRegistrationAtEachLevel(this->m_CurrentLevel);

    // The order is fixed: the level setup gives the metric its images, transforms, grid and
    // samples, Initialize() prepares the metric from them, and the optimizer evaluates it after
    // that. It has to be repeated per level because the setup replaces those objects.
    this->m_Metric->Initialize();

    this->m_Optimizer->StartOptimization();
  }
}

/**
 * Set the moving transform adaptors per stage
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  SetTransformParametersAdaptorsPerLevel(TransformParametersAdaptorsContainerType & adaptors)
{
  // Call SetNumberOfLevels() first: the size is compared with the current count, and a later
  // change of the count would replace the adaptors by null entries.
  if (this->m_NumberOfLevels != adaptors.size())
  {
    itkExceptionMacro("The number of levels does not equal the number array size.");
  }
  else
  {
    itkDebugMacro("Setting the transform parameter adaptors.");
    // The container is copied but its entries are pointers, so the adaptors stay shared with the
    // caller.
    this->m_TransformParametersAdaptorsPerLevel = adaptors;
    this->Modified();
  }
}

/**
 * Get the moving transform adaptors per stage
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
const typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  TransformParametersAdaptorsContainerType &
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
    GetTransformParametersAdaptorsPerLevel() const
{
  // Entry n belongs to level n, and a null entry means that the output transform enters this level
  // unchanged.
  return this->m_TransformParametersAdaptorsPerLevel;
}

/**
 * Set the number of levels
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::SetNumberOfLevels(
  const SizeValueType numberOfLevels)
{
  // An unchanged count leaves custom settings alone. A new count resets the adaptors, shrink
  // factors, sigmas and sampling percentages, so this call belongs before the setters for those
  // values. Going from the constructor's 3 levels to 4 turns its sigmas 2, 1, 0 into 1, 1, 1, 1.
  if (this->m_NumberOfLevels != numberOfLevels)
  {
    this->m_NumberOfLevels = numberOfLevels;

    // Set default transform adaptors which don't do anything to the input transform
    // Similarly, fill in some default values for the shrink factors, smoothing sigmas,
    // and learning rates.

    this->m_TransformParametersAdaptorsPerLevel.clear();
    for (SizeValueType level = 0; level < this->m_NumberOfLevels; level++)
    {
      // One null entry per level keeps the array as long as the level count, which the size check
      // in InitializeRegistrationAtEachLevel() requires.
      this->m_TransformParametersAdaptorsPerLevel.push_back(nullptr);
    }

    for (SizeValueType level = 0; level < this->m_NumberOfLevels; ++level)
    {
      ShrinkFactorsPerDimensionContainerType shrinkFactors;
      shrinkFactors.Fill(1);
      this->SetShrinkFactorsPerDimension(level, shrinkFactors);
    }

    this->m_SmoothingSigmasPerLevel.SetSize(this->m_NumberOfLevels);
    this->m_SmoothingSigmasPerLevel.Fill(1.0);

    this->m_MetricSamplingPercentagePerLevel.SetSize(this->m_NumberOfLevels);
    this->m_MetricSamplingPercentagePerLevel.Fill(1.0);

    this->Modified();
  }
}

/**
 * Get the metric samples
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::SetMetricSamplePoints()
{
  using VirtualDomainImageType = typename ImageMetricType::VirtualImageType;
  using VirtualDomainRegionType = typename VirtualDomainImageType::RegionType;

  // Grid and mask are taken from one image metric and then used for the samples of all components.
  // This works because the level setup has given the image components the same virtual domain.
  const VirtualDomainImageType * virtualImage = nullptr;
  const FixedImageMaskType *     fixedMaskImage = nullptr;

  SizeValueType numberOfLocalMetrics = 1;

  typename MultiMetricType::Pointer multiMetric = dynamic_cast<MultiMetricType *>(this->m_Metric.GetPointer());
  if (multiMetric)
  {
    numberOfLocalMetrics = multiMetric->GetNumberOfMetrics();
    if (numberOfLocalMetrics < 1)
    {
      itkExceptionMacro("Input multi metric should have at least one metric component.");
    }
    else
    {
      // The first component stands for the whole multi metric, so it has to be an image metric
      // when sampling is on. A point set metric in first place ends in the exception below.
      typename ImageMetricType::Pointer firstMetric =
        dynamic_cast<ImageMetricType *>(multiMetric->GetMetricQueue()[0].GetPointer());
      if (firstMetric.IsNotNull())
      {
        virtualImage = firstMetric->GetVirtualImage();
        fixedMaskImage = firstMetric->GetFixedImageMask();
      }
      else
      {
        itkExceptionMacro("Invalid metric conversion.");
      }
    }
  }
  else
  {
    typename ImageMetricType::Pointer singleMetric = dynamic_cast<ImageMetricType *>(this->m_Metric.GetPointer());
    if (singleMetric.IsNotNull())
    {
      virtualImage = singleMetric->GetVirtualImage();
      fixedMaskImage = singleMetric->GetFixedImageMask();
    }
    else
    {
      itkExceptionMacro("Invalid metric conversion.");
    }
  }

  // The region belongs to the shrunken grid of the current level, so the number of samples drops
  // along with the resolution.
  const VirtualDomainRegionType &                    virtualDomainRegion = virtualImage->GetRequestedRegion();
  // One third of the spacing serves as the standard deviation of the jitter. With a spacing of 3
  // it is 1, so about 99.7 percent of the offsets along an axis stay within one voxel spacing.
  // Moving samples off the grid points reduces artifacts from sampling at regular positions.
  const typename VirtualDomainImageType::SpacingType oneThirdVirtualSpacing = virtualImage->GetSpacing() / 3.0;

  for (SizeValueType n = 0; n < numberOfLocalMetrics; n++)
  {
    // Each component gets a point set object of its own, although the fixed seeds make the points
    // come out the same.
    typename MetricSamplePointSetType::Pointer samplePointSet = MetricSamplePointSetType::New();
    samplePointSet->Initialize();

    using SamplePointType = typename MetricSamplePointSetType::PointType;

    using RandomizerType = Statistics::MersenneTwisterRandomVariateGenerator;
    typename RandomizerType::Pointer randomizer = RandomizerType::New();
    // A fixed seed: every run and every component get the same jitter.
    randomizer->SetSeed(1234);


    // Counts accepted points, not visited voxels, so point identifiers stay contiguous when the
    // mask rejects some.
    unsigned long index = 0;

    switch (this->m_MetricSamplingStrategy)
    {
      case MetricSamplingStrategyEnum::REGULAR:
      {
        // Turns the fraction into a stride, rounded up: 0.25 gives 4, 0.3 gives ceil(3.33) = 4 as
        // well, and 1.0 gives 1, which takes each voxel. The real share can thus be lower than
        // requested. The fraction must be above zero, since it is used as a divisor.
        const auto sampleCount =
          static_cast<unsigned long>(std::ceil(1.0 / this->m_MetricSamplingPercentagePerLevel[this->m_CurrentLevel]));
        unsigned long count =
          sampleCount; // Start at sampleCount to keep behavior backwards identical, using first element.
        ImageRegionConstIteratorWithIndex<VirtualDomainImageType> It(virtualImage, virtualDomainRegion);
        for (It.GoToBegin(); !It.IsAtEnd(); ++It)
        {
          // With a stride of 4 the counter starts at 4, so voxel 0 is taken and the counter is
          // reset to 0. It then reads 1, 2 and 3 at the next three voxels and 4 again at voxel 4,
          // which selects voxels 0, 4, 8 and so on in scan order.
          if (count == sampleCount)
          {
            count = 0; // Reset counter
            SamplePointType point;
            virtualImage->TransformIndexToPhysicalPoint(It.GetIndex(), point);

            // randomly perturb the point within a voxel (approximately)
            for (SizeValueType d = 0; d < ImageDimension; d++)
            {
              point[d] += randomizer->GetNormalVariate() * oneThirdVirtualSpacing[d];
            }
            // The mask is tested after the jitter, since the shifted position is the one the
            // metric will use. A point near the border can be pushed out and dropped.
            if (!fixedMaskImage || fixedMaskImage->IsInsideInWorldSpace(point))
            {
              samplePointSet->SetPoint(index, point);
              ++index;
            }
          }
          // Advances for each voxel visited, taken or not. A sample rejected by the mask is not
          // replaced by a neighbour, so a mask lowers the number of points.
          ++count;
        }
        break;
      }
      case MetricSamplingStrategyEnum::RANDOM:
      {
        // The fraction applies to the whole region before masking, and the product is truncated:
        // 1000 voxels at 0.25 give 250 samples, and 10 voxels at 0.25 give 2.
        const unsigned long totalVirtualDomainVoxels = virtualDomainRegion.GetNumberOfPixels();
        const auto          sampleCount =
          static_cast<unsigned long>(static_cast<float>(totalVirtualDomainVoxels) *
                                     this->m_MetricSamplingPercentagePerLevel[this->m_CurrentLevel]);
        ImageRandomConstIteratorWithIndex<VirtualDomainImageType> ItR(virtualImage, virtualDomainRegion);
        // The iterator's own generator is seeded from the clock: a fixed
        // seed draws the same voxels on every run, so a run repeats.
        ItR.ReinitializeSeed(1235);
        // The iterator draws with replacement, so a voxel can come up more than once. The jitter
        // below still gives repeated draws different positions.
        ItR.SetNumberOfSamples(sampleCount);
        for (ItR.GoToBegin(); !ItR.IsAtEnd(); ++ItR)
        {
          SamplePointType point;
          virtualImage->TransformIndexToPhysicalPoint(ItR.GetIndex(), point);

          // randomly perturb the point within a voxel (approximately)
          for (unsigned int d = 0; d < ImageDimension; d++)
          {
            // The jitter comes from a different generator than the voxel choice, with the same
            // spread as in the regular case.
            point[d] += randomizer->GetNormalVariate() * oneThirdVirtualSpacing[d];
          }
          if (!fixedMaskImage || fixedMaskImage->IsInsideInWorldSpace(point))
          {
            samplePointSet->SetPoint(index, point);
            ++index;
          }
        }
        break;
      }
      // NONE also ends up here, which is why the caller tests for it before calling this method.
      default:
      {
        itkExceptionMacro("Invalid sampling strategy requested.");
      }
    }

    if (multiMetric)
    {
      // With sampling on, the components must all be image metrics. A point set component anywhere
      // in the queue leads to the exception, even if the first component passed the check above.
      auto * component = dynamic_cast<ImageMetricType *>(multiMetric->GetMetricQueue()[n].GetPointer());
      if (component == nullptr)
      {
        itkExceptionMacro("Invalid metric conversion.");
      }
      component->SetFixedSampledPointSet(samplePointSet);
      // Switches the component from dense evaluation to the points just stored. This has to happen
      // before the metric's Initialize(), which prepares the sampled points for use;
      // GenerateData() keeps that order.
      component->SetUseSampledPointSet(true);
    }
    else
    {
      // The cast was already tested at the top of the method for a single metric, so the result is
      // used directly.
      auto * imageMetric = dynamic_cast<ImageMetricType *>(this->m_Metric.GetPointer());
      imageMetric->SetFixedSampledPointSet(samplePointSet);
      imageMetric->SetUseSampledPointSet(true);
    }
  }
}

// Gives a linear output transform the center of the nearest linear transform in the initial queue,
// so that rotation and scaling continue around the same point. It does nothing if the output is
// not linear, the queue is empty, or the queue has no linear entry.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  InitializeCenterOfLinearOutputTransform()
{
  using MatrixOffsetTransformType =
    MatrixOffsetTransformBase<typename OutputTransformType::ScalarType, ImageDimension, ImageDimension>;

  // Affine and rigid transforms derive from this base class and have a center. For others, such as
  // B-spline or displacement field transforms, the cast yields null and there is nothing to set.
  auto * matrixOffsetOutputTransform = dynamic_cast<MatrixOffsetTransformType *>(this->GetModifiableTransform());

  if (!matrixOffsetOutputTransform)
  {
    return;
  }

  // At this time the queue holds just the flattened moving initial transform, as the output
  // transform is added after this method returns. An absent or identity initial transform leaves
  // it empty.
  SizeValueType numberOfTransforms = this->m_CompositeTransform->GetNumberOfTransforms();

  if (numberOfTransforms == 0)
  {
    return;
  }

  typename TTransform::InputPointType center = matrixOffsetOutputTransform->GetCenter();

  bool optimalIndexFound = false;

  // Searches from the back, because the last entry is the direct neighbour of the output
  // transform. In a queue of an affine followed by a displacement field, i = 1 is skipped and the
  // center comes from i = 0. The index is a signed int so that the test i >= 0 can end the loop.
  for (int i = numberOfTransforms - 1; i >= 0; i--)
  {
    auto * matrixOffsetTransform =
      dynamic_cast<MatrixOffsetTransformType *>(this->m_CompositeTransform->GetNthTransformModifiablePointer(i));
    if (matrixOffsetTransform)
    {
      center = matrixOffsetTransform->GetCenter();
      optimalIndexFound = true;
      break;
    }
  }

  if (!optimalIndexFound)
  {
    return;
  }
  else
  {
    // SetCenter() keeps matrix and translation and recalculates the offset. An output transform
    // that is still an identity thus remains one, while one with a different matrix maps points
    // differently afterwards.
    matrixOffsetOutputTransform->SetCenter(center);
  }
}

// Fetches the virtual image that the metric itself carries. Level 0 uses it as a fallback when
// there is no image metric whose fixed image could define the grid. The result can be null if the
// metric has no virtual domain, and the caller tests for that.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  VirtualImageBaseConstPointer
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
    GetCurrentLevelVirtualDomainImage()
{
  // Get virtual domain image
  VirtualImageBaseConstPointer currentLevelVirtualDomainImage = nullptr;
  if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
  {
    currentLevelVirtualDomainImage = dynamic_cast<ImageMetricType *>(this->m_Metric.GetPointer())->GetVirtualImage();
  }
  else if (this->m_Metric->GetMetricCategory() ==
           ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC)
  {
    currentLevelVirtualDomainImage = dynamic_cast<PointSetMetricType *>(this->m_Metric.GetPointer())->GetVirtualImage();
  }
  else
  {
    // For a multi metric, the first component speaks for the others. If it is not a point set
    // metric it is treated as an image metric, and the cast below relies on that.
    typename MultiMetricType::Pointer multiMetric = dynamic_cast<MultiMetricType *>(this->m_Metric.GetPointer());
    if (multiMetric->GetMetricQueue()[0]->GetMetricCategory() ==
        ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC)
    {
      currentLevelVirtualDomainImage =
        dynamic_cast<PointSetMetricType *>(multiMetric->GetMetricQueue()[0].GetPointer())->GetVirtualImage();
    }
    else
    {
      currentLevelVirtualDomainImage =
        dynamic_cast<ImageMetricType *>(multiMetric->GetMetricQueue()[0].GetPointer())->GetVirtualImage();
    }
  }

  return currentLevelVirtualDomainImage;
}

/*
 * PrintSelf
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::PrintSelf(
  std::ostream & os,
  Indent         indent) const
{
  Superclass::PrintSelf(os, indent);

  os << indent << "Number of levels = " << this->m_NumberOfLevels << std::endl;

  for (SizeValueType level = 0; level < this->m_NumberOfLevels; ++level)
  {
    os << indent << "Shrink factors (level " << level << "): " << this->m_ShrinkFactorsPerLevel[level] << std::endl;
  }
  os << indent << "Smoothing sigmas: " << this->m_SmoothingSigmasPerLevel << std::endl;

  if (this->m_SmoothingSigmasAreSpecifiedInPhysicalUnits == true)
  {
    os << indent << "Smoothing sigmas are specified in physical units." << std::endl;
  }
  else
  {
    os << indent << "Smoothing sigmas are specified in voxel units." << std::endl;
  }

  // Weights are listed just when some were given, as an empty array means that the optimizer keeps
  // its own.
  if (this->m_OptimizerWeights.Size() > 0)
  {
    os << indent << "Optimizers weights: " << this->m_OptimizerWeights << std::endl;
  }

  os << indent << "Metric sampling strategy: " << this->m_MetricSamplingStrategy << std::endl;

  os << indent << "Metric sampling percentage: ";
  for (SizeValueType i = 0; i < this->m_NumberOfLevels; i++)
  {
    os << this->m_MetricSamplingPercentagePerLevel[i] << " ";
  }
  os << std::endl;

  os << indent << "InPlace: " << (this->m_InPlace ? "On" : "Off") << std::endl;

  os << indent
     << "InitializeCenterOfLinearOutputTransform: " << (m_InitializeCenterOfLinearOutputTransform ? "On" : "Off")
     << std::endl;
}

/*
 *  Get output transform
 */
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  DecoratedOutputTransformType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetOutput()
{
  // Returns the decorator and not the transform inside it. The static cast holds because slot 0 is
  // filled from MakeOutput(), which creates this decorator type.
  return static_cast<DecoratedOutputTransformType *>(this->ProcessObject::GetOutput(0));
}

template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
const typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  DecoratedOutputTransformType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetOutput() const
{
  return static_cast<const DecoratedOutputTransformType *>(this->ProcessObject::GetOutput(0));
}

// Gives write access to the transform held by output 0. Once AllocateOutputs() has run this is the
// same object as m_OutputTransform, so changes made through it affect the running registration and
// its result.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  OutputTransformType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetModifiableTransform()
{
  DecoratedOutputTransformType * temp = this->GetOutput();
  // required outputs of process object should always exits
  itkAssertInDebugAndIgnoreInReleaseMacro(temp != nullptr);
  return temp->GetModifiable();
}

// Read access to the transform inside output 0. Before the first Update() this is the transform
// created in the constructor; afterwards it holds the optimized parameters.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
const typename ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  OutputTransformType *
  ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::GetTransform() const
{
  const DecoratedOutputTransformType * temp = this->GetOutput();
  // required outputs of process object should always exits
  itkAssertInDebugAndIgnoreInReleaseMacro(temp != nullptr);
  return temp->Get();
}

// Builds the decorator for output 0 with a new transform already inside, so
// GetModifiableTransform() has something to return even before the first run. The constructor uses
// it for the initial output.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
DataObject::Pointer
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::MakeOutput(
  DataObjectPointerArraySizeType output)
{
  // The index is unsigned and the filter has a single output, so 0 is the one valid value.
  if (output > 0)
  {
    itkExceptionMacro("MakeOutput request for an output number larger than the expected number of outputs.");
  }
  OutputTransformPointer ptr;
  // The pointer is filled in by reference and comes back holding the new transform, which the
  // decorator then shares.
  Self::MakeOutputTransform(ptr);
  DecoratedOutputTransformPointer transformDecorator = DecoratedOutputTransformType::New();
  transformDecorator->Set(ptr);
  // The return value takes its own reference to the object before the local smart pointer lets go,
  // so the decorator outlives this method.
  return transformDecorator.GetPointer();
}


// Applies one fraction to all levels: 0.25 with 3 levels becomes 0.25, 0.25, 0.25. The array is
// sized by the current level count, so set the number of levels first, because changing it later
// resets the percentages to 1.0.
template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::SetMetricSamplingPercentage(
  const RealType samplingPercentage)
{
  MetricSamplingPercentageArrayType samplingPercentagePerLevel;
  samplingPercentagePerLevel.SetSize(this->m_NumberOfLevels);
  samplingPercentagePerLevel.Fill(samplingPercentage);
  this->SetMetricSamplingPercentagePerLevel(samplingPercentagePerLevel);
}

template <typename TFixedImage, typename TMovingImage, typename TTransform, typename TVirtualImage, typename TPointSet>
void
ImageRegistrationMethodv4Modified<TFixedImage, TMovingImage, TTransform, TVirtualImage, TPointSet>::
  SetMetricSamplingPercentagePerLevel(MetricSamplingPercentageArrayType samplingPercentages)
{
  // An equal array is ignored so that the filter is not marked as modified without need. The
  // length is not compared with the level count here; an array that is too short raises an
  // exception when a level without an entry starts and sampling is on.
  if (this->m_MetricSamplingPercentagePerLevel != samplingPercentages)
  {
    this->m_MetricSamplingPercentagePerLevel.SetSize(samplingPercentages.Size());
    this->m_MetricSamplingPercentagePerLevel = samplingPercentages;
    this->Modified();
  }
}

} // end namespace itk
#endif
