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
#ifndef itkSyNImageRegistrationMethodModified_hxx
#define itkSyNImageRegistrationMethodModified_hxx

#include "itkSyNImageRegistrationMethodModified.h"

#include "itkComposeDisplacementFieldsImageFilter.h"
#include "itkGaussianOperator.h"
#include "itkImageDuplicator.h"
#include "itkImageRegionIteratorWithIndex.h"
#include "itkResampleImageFilter.h"
#include "itkImportImageFilter.h"
#include "itkInvertDisplacementFieldImageFilter.h"
#include "itkIterationReporter.h"
#include "itkMultiplyImageFilter.h"
#include "itkVectorNeighborhoodOperatorImageFilter.h"
#include "itkWindowConvergenceMonitoringFunction.h"

namespace itk
{
/**
 * Constructor
 */
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
  SyNImageRegistrationMethodModified()
{
  // Level 0 runs at most 20 passes, level 1 at most 30 and level 2 at most 40. The array needs one
  // entry for each level in use, because StartOptimization indexes it by the current level and
  // throws when the level has no entry.
  this->m_NumberOfIterationsPerLevel.SetSize(3);
  this->m_NumberOfIterationsPerLevel[0] = 20;
  this->m_NumberOfIterationsPerLevel[1] = 30;
  this->m_NumberOfIterationsPerLevel[2] = 40;

  // Note: the other data members are initialized by C++11 default member initializers.
}

// Prepares the two half-way transforms that StartOptimization refines. Level 0 either creates both
// as zero fields or accepts a pair set beforehand. Later levels keep the fields found so far and
// pass them through the level's adaptor, so the result of a coarse level is the starting point of
// the next one.
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
void
SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
  InitializeRegistrationAtEachLevel(const SizeValueType level)
{
  // The base class has to run first: it sets up the level, including the virtual domain image that
  // is read below to size the fields.
  Superclass::InitializeRegistrationAtEachLevel(level);

  if (level == 0)
  {
    // If FixedToMiddle and MovingToMiddle transforms are not set already for state restoration
    //
    if (this->m_FixedToMiddleTransform.IsNull() || this->m_MovingToMiddleTransform.IsNull())
    {
      // Initialize the FixedToMiddleTransform as an Identity displacement field transform
      //
      this->m_FixedToMiddleTransform = OutputTransformType::New();
      // Both transforms are replaced even if just one was null, so a single preset half is
      // discarded. A usable restored state needs the two together.
      this->m_MovingToMiddleTransform = OutputTransformType::New();

      VirtualImageBaseConstPointer virtualDomainImage = this->GetCurrentLevelVirtualDomainImage();

      const DisplacementVectorType zeroVector(0.0);

      // Four separate buffers are allocated, one forward and one inverse field for each half. They
      // copy the origin, spacing, direction and region of the virtual domain, so a pixel index
      // means the same place in all of them. A zero displacement is the identity, and the identity
      // is its own inverse, so each pair starts out consistent.
      typename DisplacementFieldType::Pointer fixedDisplacementField = DisplacementFieldType::New();
      fixedDisplacementField->CopyInformation(virtualDomainImage);
      fixedDisplacementField->SetRegions(virtualDomainImage->GetBufferedRegion());
      fixedDisplacementField->Allocate();
      fixedDisplacementField->FillBuffer(zeroVector);

      typename DisplacementFieldType::Pointer fixedInverseDisplacementField = DisplacementFieldType::New();
      fixedInverseDisplacementField->CopyInformation(virtualDomainImage);
      fixedInverseDisplacementField->SetRegions(virtualDomainImage->GetBufferedRegion());
      fixedInverseDisplacementField->Allocate();
      fixedInverseDisplacementField->FillBuffer(zeroVector);

      // The inverse field is as necessary as the forward one: the optimization loop maps
      // middle-space points through the inverse transform and uses the stored inverse field as the
      // first guess for the next inversion.
      this->m_FixedToMiddleTransform->SetDisplacementField(fixedDisplacementField);
      this->m_FixedToMiddleTransform->SetInverseDisplacementField(fixedInverseDisplacementField);

      typename DisplacementFieldType::Pointer movingDisplacementField = DisplacementFieldType::New();
      movingDisplacementField->CopyInformation(virtualDomainImage);
      movingDisplacementField->SetRegions(virtualDomainImage->GetBufferedRegion());
      movingDisplacementField->Allocate();
      movingDisplacementField->FillBuffer(zeroVector);

      typename DisplacementFieldType::Pointer movingInverseDisplacementField = DisplacementFieldType::New();
      movingInverseDisplacementField->CopyInformation(virtualDomainImage);
      movingInverseDisplacementField->SetRegions(virtualDomainImage->GetBufferedRegion());
      movingInverseDisplacementField->Allocate();
      movingInverseDisplacementField->FillBuffer(zeroVector);

      this->m_MovingToMiddleTransform->SetDisplacementField(movingDisplacementField);
      this->m_MovingToMiddleTransform->SetInverseDisplacementField(movingInverseDisplacementField);
    }
    else
    {
      // A restored pair is accepted only if both halves carry an inverse field. Nothing here
      // rebuilds a missing inverse from the forward field, so that case ends in the exception
      // below.
      if (this->m_FixedToMiddleTransform->GetInverseDisplacementField() &&
          this->m_MovingToMiddleTransform->GetInverseDisplacementField())
      {
        itkDebugMacro("SyN registration is initialized by restoring the state.");
        // Without a level-0 adaptor the restored fields must already lie on the level's grid.
        if (this->m_TransformParametersAdaptorsPerLevel[0])
        {
          // One adaptor object serves both halves. Each SetTransform must be followed by its own
          // AdaptTransformParameters before the next SetTransform, otherwise the first transform
          // would be left on its old grid.
          this->m_TransformParametersAdaptorsPerLevel[0]->SetTransform(this->m_MovingToMiddleTransform);
          this->m_TransformParametersAdaptorsPerLevel[0]->AdaptTransformParameters();
          this->m_TransformParametersAdaptorsPerLevel[0]->SetTransform(this->m_FixedToMiddleTransform);
          this->m_TransformParametersAdaptorsPerLevel[0]->AdaptTransformParameters();
        }
      }
      else
      {
        itkExceptionMacro("Invalid state restoration.");
      }
    }
  }
  else if (this->m_TransformParametersAdaptorsPerLevel[level])
  {
    // Same sequence as for a restored state, now moving both halves from the previous level's grid
    // to this one. A level without an adaptor skips this branch and continues with the fields
    // exactly as the previous level left them.
    this->m_TransformParametersAdaptorsPerLevel[level]->SetTransform(this->m_MovingToMiddleTransform);
    this->m_TransformParametersAdaptorsPerLevel[level]->AdaptTransformParameters();
    this->m_TransformParametersAdaptorsPerLevel[level]->SetTransform(this->m_FixedToMiddleTransform);
    this->m_TransformParametersAdaptorsPerLevel[level]->AdaptTransformParameters();
  }
}

/*
 * Start the optimization at each level.  We just do a basic gradient descent operation.
 */
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
void
SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::StartOptimization()
{
  VirtualImageBaseConstPointer virtualDomainImage = this->GetCurrentLevelVirtualDomainImage();

  if (virtualDomainImage.IsNull())
  {
    itkExceptionMacro("The virtual domain image is not found.");
  }

  // The cast drops const because the composite transform takes a non-const pointer. The result may
  // be null when no fixed initial transform was given, which the loop checks before adding it.
  auto * fixedInitialTransform = const_cast<InitialTransformType *>(this->GetFixedInitialTransform());

  // Monitor the convergence
  using ConvergenceMonitoringType = itk::Function::WindowConvergenceMonitoringFunction<RealType>;
  // A new monitor is made on each call, so metric values from one level never enter the
  // convergence window of the next. Until the window holds enough values the monitor reports a
  // very large number, so a level cannot be declared converged before that many passes.
  typename ConvergenceMonitoringType::Pointer convergenceMonitoring = ConvergenceMonitoringType::New();
  convergenceMonitoring->SetWindowSize(this->m_ConvergenceWindowSize);

  IterationReporter reporter(this, 0, 1);

  // The current level is used as an index in the loop condition, so it is checked before the first
  // read. With the three default entries, levels 0 to 2 pass and level 3 throws.
  if (this->m_CurrentLevel >= this->m_NumberOfIterationsPerLevel.Size())
  {
    itkExceptionMacro("The number of iterations per level holds fewer entries than the number of levels.");
  }

  // The counter is compared first and incremented afterwards. Starting from 0 with a limit of 20,
  // the body runs 20 times, sees the values 1 to 20, and the failing test leaves the counter at
  // 21. The limit is tested before the convergence flag, so the counter also advances on the test
  // that ends a converged level. Neither member is reset in this method; it expects both to be
  // fresh on entry.
  while (this->m_CurrentIteration++ < this->m_NumberOfIterationsPerLevel[this->m_CurrentLevel] && !this->m_IsConverged)
  {
    // Both composites are rebuilt on every pass because the half-way transforms receive new fields
    // at the end of each one. A composite applies the transform added last first, so a
    // middle-space point goes through the inverse of the fixed half and then through the initial
    // transform into fixed space.
    typename CompositeTransformType::Pointer fixedComposite = CompositeTransformType::New();
    if (fixedInitialTransform != nullptr)
    {
      fixedComposite->AddTransform(fixedInitialTransform);
    }
    fixedComposite->AddTransform(this->m_FixedToMiddleTransform->GetInverseTransform());
    fixedComposite->FlattenTransformQueue();
    // Only the displacement field added last is left open for optimization. This makes the metric
    // derivative hold one vector per virtual pixel, the layout ComputeMetricGradientField unpacks.
    // Flattening comes first so that the last entry of the queue is that field and not a nested
    // composite.
    fixedComposite->SetOnlyMostRecentTransformToOptimizeOn();

    typename CompositeTransformType::Pointer movingComposite = CompositeTransformType::New();
    // At this point the member composite holds only the transforms that precede the one being
    // estimated, because GenerateData takes the output transform off before calling this method.
    // If it were still in the queue, its deformation would be applied on top of the moving half.
    movingComposite->AddTransform(this->m_CompositeTransform);
    movingComposite->AddTransform(this->m_MovingToMiddleTransform->GetInverseTransform());
    movingComposite->FlattenTransformQueue();
    movingComposite->SetOnlyMostRecentTransformToOptimizeOn();

    // Compute the update fields (to both moving and fixed images) and smooth

    MeasureType fixedMetricValue = 0.0;
    MeasureType movingMetricValue = 0.0;

    // Both update fields are computed from the same two composites before either half changes.
    // Updating one half first would make the second gradient depend on the order and break the
    // symmetry between the images.
    DisplacementFieldPointer fixedToMiddleSmoothUpdateField = this->ComputeUpdateField(this->m_FixedSmoothImages,
                                                                                       this->m_FixedPointSets,
                                                                                       fixedComposite,
                                                                                       this->m_MovingSmoothImages,
                                                                                       this->m_MovingPointSets,
                                                                                       movingComposite,
                                                                                       nullptr,
                                                                                       movingMetricValue);

    // The second call swaps the roles of the images, point sets and transforms, which yields the
    // gradient for the other half. It requires the fixed and moving container types to be
    // convertible into each other.
    DisplacementFieldPointer movingToMiddleSmoothUpdateField = this->ComputeUpdateField(this->m_MovingSmoothImages,
                                                                                        this->m_MovingPointSets,
                                                                                        movingComposite,
                                                                                        this->m_FixedSmoothImages,
                                                                                        this->m_FixedPointSets,
                                                                                        fixedComposite,
                                                                                        nullptr,
                                                                                        fixedMetricValue);

    // Makes the two updates exact opposites, so the middle stays midway between the images.
    if (this->m_AverageMidPointGradients)
    {
      ImageRegionIteratorWithIndex<DisplacementFieldType> ItF(
        fixedToMiddleSmoothUpdateField, fixedToMiddleSmoothUpdateField->GetLargestPossibleRegion());
      for (ItF.GoToBegin(); !ItF.IsAtEnd(); ++ItF)
      {
        // The fixed update must be written first, since the next line negates the new value. For
        // one component with fixed 0.2 and moving -0.1, the fixed update becomes 0.3 and the
        // moving one -0.3; equal inputs cancel to 0. The difference is not halved, so a vector can
        // end up as long as both updates together, beyond the length ScaleUpdateField set for one.
        ItF.Set(ItF.Get() - movingToMiddleSmoothUpdateField->GetPixel(ItF.GetIndex()));
        movingToMiddleSmoothUpdateField->SetPixel(ItF.GetIndex(), -ItF.Get());
      }
    }

    // Add the update field to both displacement fields (from fixed/moving to middle image) and then smooth

    using ComposerType = ComposeDisplacementFieldsImageFilter<DisplacementFieldType>;

    // The composition follows the warping field first and then samples the displacement field at
    // the point reached: result(x) = warp(x) + update(x + warp(x)). If the total field moves x =
    // 10 by 2 and the update at 12 is 0.5, the new total at 10 is 2.5. Swapping the two inputs
    // would give a different field.
    typename ComposerType::Pointer fixedComposer = ComposerType::New();
    fixedComposer->SetDisplacementField(fixedToMiddleSmoothUpdateField);
    fixedComposer->SetWarpingField(this->m_FixedToMiddleTransform->GetDisplacementField());
    fixedComposer->Update();

    // This second smoothing acts on the accumulated deformation, whereas the one inside
    // ComputeUpdateField acts only on the current step. With a variance of zero or less the
    // composed field comes back as a plain copy.
    DisplacementFieldPointer fixedToMiddleSmoothTotalFieldTmp = this->GaussianSmoothDisplacementField(
      fixedComposer->GetOutput(), this->m_GaussianSmoothingVarianceForTheTotalField);

    typename ComposerType::Pointer movingComposer = ComposerType::New();
    movingComposer->SetDisplacementField(movingToMiddleSmoothUpdateField);
    movingComposer->SetWarpingField(this->m_MovingToMiddleTransform->GetDisplacementField());
    movingComposer->Update();

    DisplacementFieldPointer movingToMiddleSmoothTotalFieldTmp = this->GaussianSmoothDisplacementField(
      movingComposer->GetOutput(), this->m_GaussianSmoothingVarianceForTheTotalField);

    // Iteratively estimate the inverse fields.

    DisplacementFieldPointer fixedToMiddleSmoothTotalFieldInverse = this->InvertDisplacementField(
      fixedToMiddleSmoothTotalFieldTmp, this->m_FixedToMiddleTransform->GetInverseDisplacementField());
    // The forward field is then recomputed as the inverse of that inverse, starting from the
    // smoothed field. The stored pair is thus two fields fitted to each other, and the forward
    // field kept is not exactly the smoothed one.
    DisplacementFieldPointer fixedToMiddleSmoothTotalField =
      this->InvertDisplacementField(fixedToMiddleSmoothTotalFieldInverse, fixedToMiddleSmoothTotalFieldTmp);

    DisplacementFieldPointer movingToMiddleSmoothTotalFieldInverse = this->InvertDisplacementField(
      movingToMiddleSmoothTotalFieldTmp, this->m_MovingToMiddleTransform->GetInverseDisplacementField());
    DisplacementFieldPointer movingToMiddleSmoothTotalField =
      this->InvertDisplacementField(movingToMiddleSmoothTotalFieldInverse, movingToMiddleSmoothTotalFieldTmp);

    // Assign the displacement fields and their inverses to the proper transforms.
    this->m_FixedToMiddleTransform->SetDisplacementField(fixedToMiddleSmoothTotalField);
    // The inverse is set after the forward field, because assigning a new forward field to an ITK
    // displacement field transform discards the inverse it held.
    this->m_FixedToMiddleTransform->SetInverseDisplacementField(fixedToMiddleSmoothTotalFieldInverse);

    this->m_MovingToMiddleTransform->SetDisplacementField(movingToMiddleSmoothTotalField);
    this->m_MovingToMiddleTransform->SetInverseDisplacementField(movingToMiddleSmoothTotalFieldInverse);

    // The mean treats both directions alike, so it does not matter which of the two calls filled
    // which variable.
    this->m_CurrentMetricValue = 0.5 * (movingMetricValue + fixedMetricValue);

    convergenceMonitoring->AddEnergyValue(this->m_CurrentMetricValue);
    this->m_CurrentConvergenceValue = convergenceMonitoring->GetConvergenceValue();

    // The comparison is strict, and the flag is only looked at by the next loop test. The update
    // of this pass has already been stored, so the converging step is kept.
    if (this->m_CurrentConvergenceValue < this->m_ConvergenceThreshold)
    {
      this->m_IsConverged = true;
    }
    reporter.CompletedStep();
  }
}

// Turns the metric gradient into one bounded, smooth step. Scaling has to come last: smoothing
// shortens peaks, so scaling before it would leave the longest vector below the learning rate. The
// metric value is passed out through the reference argument, while the returned field is new and
// not yet applied to any transform.
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
typename SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
  DisplacementFieldPointer
  SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::ComputeUpdateField(
    const FixedImagesContainerType      fixedImages,
    const PointSetsContainerType        fixedPointSets,
    const TransformBaseType *           fixedTransform,
    const MovingImagesContainerType     movingImages,
    const PointSetsContainerType        movingPointSets,
    const TransformBaseType *           movingTransform,
    const MaskType *                    mask,
    MeasureType &                       value)
{
  DisplacementFieldPointer metricGradientField = this->ComputeMetricGradientField(fixedImages,
                                                                                  fixedPointSets,
                                                                                  fixedTransform,
                                                                                  movingImages,
                                                                                  movingPointSets,
                                                                                  movingTransform,
                                                                                  mask,
                                                                                  value);

  DisplacementFieldPointer updateField =
    this->GaussianSmoothDisplacementField(metricGradientField, this->m_GaussianSmoothingVarianceForTheUpdateField);

  DisplacementFieldPointer scaledUpdateField = this->ScaleUpdateField(updateField);

  return scaledUpdateField;
}

// Evaluates the metric for the given pair of transforms and reshapes its flat derivative into a
// vector field on the virtual domain. The objects and transforms are first assigned to the metric,
// which is shared between calls, so each call must set all of them again before Initialize.
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
typename SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
  DisplacementFieldPointer
  SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
    ComputeMetricGradientField(const FixedImagesContainerType  fixedImages,
                               const PointSetsContainerType    fixedPointSets,
                               const TransformBaseType *       fixedTransform,
                               const MovingImagesContainerType movingImages,
                               const PointSetsContainerType    movingPointSets,
                               const TransformBaseType *       movingTransform,
                               const MaskType *                itkNotUsed(mask),
                               MeasureType &                   value)
{
  // The cast yields null when the metric is a single one. That null is what selects the branch
  // below, and it is also why the multi-metric pointer is used only when the isMulti flag is true.
  typename MultiMetricType::Pointer multiMetric = dynamic_cast<MultiMetricType *>(this->m_Metric.GetPointer());

  VirtualImageBaseConstPointer virtualDomainImage = this->GetCurrentLevelVirtualDomainImage();

  // The metric's objects of component n: point sets, the images themselves, or
  // the images resampled onto the level's virtual domain.
  auto setUpComponent = [&](MetricType * metric, SizeValueType n, bool isMulti) {
    // The index n selects the component and its data alike, so the image and point set containers
    // must follow the order of the metric queue. With an image metric at 0 and a point set metric
    // at 1, the point sets are read from entry 1 and not from entry 0.
    const auto category = metric->GetMetricCategory();
    if (category == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC)
    {
      metric->SetFixedObject(fixedPointSets[n]);
      metric->SetMovingObject(movingPointSets[n]);
      if (isMulti)
      {
        // For a multi-metric the transforms go to the container, which hands them to its
        // components. Repeating this for each component assigns the same pointers again and
        // changes nothing.
        multiMetric->SetFixedTransform(const_cast<TransformBaseType *>(fixedTransform));
        multiMetric->SetMovingTransform(const_cast<TransformBaseType *>(movingTransform));
      }
      else
      {
        dynamic_cast<PointSetMetricType *>(metric)->SetFixedTransform(const_cast<TransformBaseType *>(fixedTransform));
        dynamic_cast<PointSetMetricType *>(metric)->SetMovingTransform(
          const_cast<TransformBaseType *>(movingTransform));
      }
      dynamic_cast<PointSetMetricType *>(metric)->SetCalculateValueAndDerivativeInTangentSpace(true);
    }
    else if (category == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
    {
      // Without downsampling the metric gets the level's images in their own spaces and maps
      // virtual points into them through the transforms.
      if (!this->m_DownsampleImagesForMetricDerivatives)
      {
        metric->SetFixedObject(fixedImages[n]);
        metric->SetMovingObject(movingImages[n]);
        if (isMulti)
        {
          multiMetric->SetFixedTransform(const_cast<TransformBaseType *>(fixedTransform));
          multiMetric->SetMovingTransform(const_cast<TransformBaseType *>(movingTransform));
        }
        else
        {
          dynamic_cast<ImageMetricType *>(metric)->SetFixedTransform(
            const_cast<TransformBaseType *>(fixedTransform));
          dynamic_cast<ImageMetricType *>(metric)->SetMovingTransform(
            const_cast<TransformBaseType *>(movingTransform));
        }
      }
      else
      {
        using FixedResamplerType = ResampleImageFilter<FixedImageType, FixedImageType, RealType>;
        // Here the transform is applied to the image itself: every virtual pixel is mapped into
        // the fixed image and interpolated there, with 0 for points that land outside. Since the
        // deformation is then already contained in the pixel values, the metric has to work with
        // identity transforms, which are set after all components are prepared.
        typename FixedResamplerType::Pointer fixedResampler = FixedResamplerType::New();
        fixedResampler->SetInput(fixedImages[n]);
        fixedResampler->SetTransform(fixedTransform);
        fixedResampler->UseReferenceImageOn();
        fixedResampler->SetReferenceImage(virtualDomainImage);
        fixedResampler->SetDefaultPixelValue(0);
        fixedResampler->Update();

        using MovingResamplerType = ResampleImageFilter<MovingImageType, MovingImageType, RealType>;
        typename MovingResamplerType::Pointer movingResampler = MovingResamplerType::New();
        movingResampler->SetInput(movingImages[n]);
        movingResampler->SetTransform(movingTransform);
        movingResampler->UseReferenceImageOn();
        movingResampler->SetReferenceImage(virtualDomainImage);
        movingResampler->SetDefaultPixelValue(0);
        movingResampler->Update();

        metric->SetFixedObject(fixedResampler->GetOutput());
        metric->SetMovingObject(movingResampler->GetOutput());
      }
    }
    else
    {
      // A multi-metric nested inside another one also ends here, because a component must be a
      // point set metric or an image metric.
      itkExceptionMacro("Invalid metric.");
    }
  };

  if (multiMetric)
  {
    for (SizeValueType n = 0; n < multiMetric->GetNumberOfMetrics(); n++)
    {
      setUpComponent(multiMetric->GetMetricQueue()[n].GetPointer(), n, true);
    }
  }
  else
  {
    // A single metric always uses the first entry of the containers.
    setUpComponent(this->m_Metric.GetPointer(), 0, false);
  }

  // Resampled images already lie in middle space, so applying the real transforms again would
  // deform them twice. A pure point set metric is left out because its points were not resampled
  // and still need those transforms.
  if (this->m_DownsampleImagesForMetricDerivatives &&
      this->m_Metric->GetMetricCategory() != ObjectToObjectMetricBaseTemplateEnums::MetricCategory::POINT_SET_METRIC)
  {
    const DisplacementVectorType zeroVector(0.0);

    typename DisplacementFieldType::Pointer identityField = DisplacementFieldType::New();
    identityField->CopyInformation(virtualDomainImage);
    identityField->SetRegions(virtualDomainImage->GetLargestPossibleRegion());
    identityField->Allocate();
    identityField->FillBuffer(zeroVector);

    DisplacementFieldTransformPointer identityDisplacementFieldTransform = DisplacementFieldTransformType::New();
    // One zero field can serve as both forward and inverse, and one transform as both fixed and
    // moving, because the identity is its own inverse. It still has to be a displacement field on
    // the virtual grid, so that the derivative keeps one vector per pixel.
    identityDisplacementFieldTransform->SetDisplacementField(identityField);
    identityDisplacementFieldTransform->SetInverseDisplacementField(identityField);

    if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::MULTI_METRIC)
    {
      multiMetric->SetFixedTransform(identityDisplacementFieldTransform);
      multiMetric->SetMovingTransform(identityDisplacementFieldTransform);
    }
    else if (this->m_Metric->GetMetricCategory() == ObjectToObjectMetricBaseTemplateEnums::MetricCategory::IMAGE_METRIC)
    {
      dynamic_cast<ImageMetricType *>(this->m_Metric.GetPointer())
        ->SetFixedTransform(identityDisplacementFieldTransform);
      dynamic_cast<ImageMetricType *>(this->m_Metric.GetPointer())
        ->SetMovingTransform(identityDisplacementFieldTransform);
    }
  }

  // Initialization depends on the objects and transforms assigned above, so it must come after
  // them and before the evaluation.
  this->m_Metric->Initialize();

  using MetricDerivativeType = typename ImageMetricType::DerivativeType;
  // One entry per pixel and axis: a 2D virtual domain of 100 x 80 pixels gives 8000 * 2 = 16000
  // entries.
  const typename MetricDerivativeType::SizeValueType metricDerivativeSize =
    virtualDomainImage->GetLargestPossibleRegion().GetNumberOfPixels() * ImageDimension;
  MetricDerivativeType metricDerivative(metricDerivativeSize);

  metricDerivative.Fill(NumericTraits<typename MetricDerivativeType::ValueType>::ZeroValue());
  this->m_Metric->GetValueAndDerivative(value, metricDerivative);

  // Weights of exactly one entry per axis scale the derivative's components.
  if (!this->m_OptimizerWeightsAreIdentity && this->m_OptimizerWeights.Size() == ImageDimension)
  {
    // The components of one pixel are adjacent, so the iterator advances by whole pixels and, as
    // the size is a multiple of the dimension, lands exactly on the end. In 2D, weights of 1 and 0
    // keep the first component and suppress all motion along the second axis.
    typename MetricDerivativeType::iterator it;
    for (it = metricDerivative.begin(); it != metricDerivative.end(); it += ImageDimension)
    {
      for (unsigned int d = 0; d < ImageDimension; d++)
      {
        *(it + d) *= this->m_OptimizerWeights[d];
      }
    }
  }

  typename DisplacementFieldType::Pointer gradientField = DisplacementFieldType::New();
  gradientField->CopyInformation(virtualDomainImage);
  gradientField->SetRegions(virtualDomainImage->GetRequestedRegion());
  gradientField->Allocate();

  // The running count pairs pixels with derivative entries purely by order: in 2D the pixel
  // visited as number k takes entries 2k and 2k + 1. This holds as long as the requested region
  // iterated here matches the largest region that sized the derivative.
  ImageRegionIterator<DisplacementFieldType> ItG(gradientField, gradientField->GetRequestedRegion());

  SizeValueType count = 0;
  for (ItG.GoToBegin(); !ItG.IsAtEnd(); ++ItG)
  {
    DisplacementVectorType displacement;
    for (SizeValueType d = 0; d < ImageDimension; d++)
    {
      displacement[d] = metricDerivative[count++];
    }
    ItG.Set(displacement);
  }

  return gradientField;
}

// Rescales the whole field by one factor so that its longest vector, measured in pixels, equals
// the learning rate. Directions and relative lengths are kept, and the step size no longer depends
// on the magnitude of the metric's derivative.
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
typename SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
  DisplacementFieldPointer
  SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::ScaleUpdateField(
    const DisplacementFieldType * updateField)
{
  typename DisplacementFieldType::SpacingType     spacing = updateField->GetSpacing();
  ImageRegionConstIterator<DisplacementFieldType> ItF(updateField, updateField->GetLargestPossibleRegion());

  // Starts at the lowest representable value, so the first pixel with an ordinary norm replaces
  // it, even a norm of 0.
  RealType maxNorm = NumericTraits<RealType>::NonpositiveMin();
  for (ItF.GoToBegin(); !ItF.IsAtEnd(); ++ItF)
  {
    DisplacementVectorType vector = ItF.Get();

    RealType localNorm = 0;
    for (SizeValueType d = 0; d < ImageDimension; d++)
    {
      // Dividing by the spacing turns physical units into pixels. With a spacing of 2 on both
      // axes, the vector (6, 8) counts as (3, 4) and has norm 5. If that is the maximum and the
      // learning rate is 0.2, the scale is 0.04 and the vector becomes (0.24, 0.32), which is 0.2
      // pixels long.
      localNorm += itk::Math::sqr(vector[d] / spacing[d]);
    }
    localNorm = std::sqrt(localNorm);

    if (localNorm > maxNorm)
    {
      maxNorm = localNorm;
    }
  }

  RealType scale = this->m_LearningRate;
  // A field of zeros has a maximum of 0 and would cause a division by zero. The scale then stays
  // at the learning rate, and the product is still zero.
  if (maxNorm > NumericTraits<RealType>::ZeroValue())
  {
    scale /= maxNorm;
  }

  using RealImageType = Image<RealType, ImageDimension>;

  using MultiplierType = MultiplyImageFilter<DisplacementFieldType, RealImageType, DisplacementFieldType>;
  typename MultiplierType::Pointer multiplier = MultiplierType::New();
  multiplier->SetInput(updateField);
  multiplier->SetConstant(scale);

  typename DisplacementFieldType::Pointer scaledUpdateField = multiplier->GetOutput();
  scaledUpdateField->Update();
  // Detaches the result from the local filter, so later pipeline updates on the field do not reach
  // back to the multiplier.
  scaledUpdateField->DisconnectPipeline();

  return scaledUpdateField;
}

// Estimates the inverse of a field iteratively, starting from the supplied guess; a closer guess
// needs fewer iterations. The result is an approximation: it is returned as it stands once the
// iteration limit is reached, even if the error tolerances have not been met.
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
typename SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
  DisplacementFieldPointer
  SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
    InvertDisplacementField(const DisplacementFieldType * field, const DisplacementFieldType * inverseFieldEstimate)
{
  using InverterType = InvertDisplacementFieldImageFilter<DisplacementFieldType>;

  typename InverterType::Pointer inverter = InverterType::New();
  inverter->SetInput(field);
  inverter->SetInverseFieldInitialEstimate(inverseFieldEstimate);
  inverter->SetMaximumNumberOfIterations(20);
  inverter->SetMeanErrorToleranceThreshold(0.001);
  inverter->SetMaxErrorToleranceThreshold(0.1);
  inverter->Update();

  // Holding the output in a smart pointer keeps the field alive after the local inverter is
  // destroyed.
  DisplacementFieldPointer inverseField = inverter->GetOutput();

  return inverseField;
}

// Smooths a vector field with a Gaussian applied one axis after another, then blends in the
// original for small variances and sets the border to zero. The input is never modified, and the
// caller always receives a field of its own.
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
typename SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
  DisplacementFieldPointer
  SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::
    GaussianSmoothDisplacementField(const DisplacementFieldType * field, const RealType variance)
{
  using DuplicatorType = ImageDuplicator<DisplacementFieldType>;
  typename DuplicatorType::Pointer duplicator = DuplicatorType::New();
  // The copy is the working field for the first axis and also the return value when no smoothing
  // is requested, so callers may change the result without touching the input.
  duplicator->SetInputImage(field);
  duplicator->Update();

  DisplacementFieldPointer smoothField = duplicator->GetOutput();

  // This early exit also skips the border handling below, so border vectors keep their values when
  // the variance is zero or negative.
  if (variance <= 0.0)
  {
    return smoothField;
  }

  using GaussianSmoothingOperatorType = GaussianOperator<RealType, ImageDimension>;
  GaussianSmoothingOperatorType gaussianSmoothingOperator;

  using GaussianSmoothingSmootherType =
    VectorNeighborhoodOperatorImageFilter<DisplacementFieldType, DisplacementFieldType>;
  typename GaussianSmoothingSmootherType::Pointer smoother = GaussianSmoothingSmootherType::New();

  for (SizeValueType d = 0; d < ImageDimension; d++)
  {
    // smooth along this dimension
    gaussianSmoothingOperator.SetDirection(d);
    // The settings take effect only when the coefficients are generated, so CreateDirectional must
    // follow them on every axis. The kernel width is capped at the image size along that axis,
    // which keeps the kernel from growing beyond a thin image.
    gaussianSmoothingOperator.SetVariance(variance);
    gaussianSmoothingOperator.SetMaximumError(0.001);
    gaussianSmoothingOperator.SetMaximumKernelWidth(smoothField->GetRequestedRegion().GetSize()[d]);
    gaussianSmoothingOperator.CreateDirectional();

    // todo: make sure we only smooth within the buffered region
    smoother->SetOperator(gaussianSmoothingOperator);
    smoother->SetInput(smoothField);
    try
    {
      smoother->Update();
    }
    catch (ExceptionObject & exc)
    {
      std::string msg("Caught exception: ");
      msg += exc.what();
      itkExceptionMacro(<< msg);
    }

    smoothField = smoother->GetOutput();
    smoothField->Update();
    // The smoother is reused for the next axis with this field as its input. Detaching the field
    // makes the smoother allocate a new output; otherwise its input and output would be the same
    // object.
    smoothField->DisconnectPipeline();
  }

  const DisplacementVectorType zeroVector(0.0);

  // make sure boundary does not move
  RealType weight1 = 1.0;
  // Below a variance of 0.5 the smoothed field is mixed with the original. A variance of 0.2 gives
  // weights of 0.6 for the smoothed and 0.4 for the original field; from 0.5 upwards the smoothed
  // field is used alone. The smoothed share goes to zero with the variance, so interior values
  // approach the unsmoothed copy returned for variance 0.
  if (variance < 0.5)
  {
    weight1 = 1.0 - 1.0 * (variance / 0.5);
  }
  RealType weight2 = 1.0 - weight1;

  const typename DisplacementFieldType::RegionType region = field->GetLargestPossibleRegion();
  const typename DisplacementFieldType::SizeType   size = region.GetSize();
  const typename DisplacementFieldType::IndexType  startIndex = region.GetIndex();

  ImageRegionConstIteratorWithIndex<DisplacementFieldType> ItF(field, field->GetLargestPossibleRegion());
  ImageRegionIteratorWithIndex<DisplacementFieldType>      ItS(smoothField, smoothField->GetLargestPossibleRegion());
  // The two iterators advance together, so each smoothed pixel is paired with the original at the
  // same index.
  for (ItF.GoToBegin(), ItS.GoToBegin(); !ItF.IsAtEnd(); ++ItF, ++ItS)
  {
    typename DisplacementFieldType::IndexType index = ItF.GetIndex();
    bool                                      isOnBoundary = false;
    for (unsigned int d = 0; d < ImageDimension; d++)
    {
      // The region may start at any index, so both ends are computed from the start: start 5 and
      // size 10 make 5 and 14 the border. On an axis of size 1 every pixel is on the border, and
      // the whole field becomes zero.
      if (index[d] == startIndex[d] || index[d] == startIndex[d] + static_cast<IndexValueType>(size[d]) - 1)
      {
        isOnBoundary = true;
        break;
      }
    }
    if (isOnBoundary)
    {
      ItS.Set(zeroVector);
    }
    else
    {
      ItS.Set(ItS.Get() * weight1 + ItF.Get() * weight2);
    }
  }

  return smoothField;
}

/*
 * Start the registration
 */
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
void
SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::GenerateData()
{
  this->AllocateOutputs();

  // The loop counter is a member because StartOptimization reads it to find the iteration limit of
  // the level.
  for (this->m_CurrentLevel = 0; this->m_CurrentLevel < this->m_NumberOfLevels; this->m_CurrentLevel++)
  {
    this->InitializeRegistrationAtEachLevel(this->m_CurrentLevel);

    // The base class adds the transform to be optimized at initialization.
    // However, since this class handles its own optimization, we remove it
    // to optimize separately.  We then add it after the optimization loop.

    this->m_CompositeTransform->RemoveTransform();

    this->StartOptimization();

    // Balances the removal above. Without it, the removal on the next level could take a different
    // transform off the queue.
    this->m_CompositeTransform->AddTransform(this->m_OutputTransform);
  }

  using ComposerType = ComposeDisplacementFieldsImageFilter<DisplacementFieldType, DisplacementFieldType>;

  // Joins the halves into one mapping: a point moves from fixed space to the middle through the
  // fixed forward field, then on to moving space through the inverse of the moving half. This
  // happens only after the last level, so the output transform does not carry the estimated fields
  // while the levels are running.
  typename ComposerType::Pointer composer = ComposerType::New();
  composer->SetDisplacementField(this->m_MovingToMiddleTransform->GetInverseDisplacementField());
  composer->SetWarpingField(this->m_FixedToMiddleTransform->GetDisplacementField());
  composer->Update();

  // The reverse path, from moving space to the middle and on to fixed space. It is built from the
  // stored fields directly, which avoids another iterative inversion.
  typename ComposerType::Pointer inverseComposer = ComposerType::New();
  inverseComposer->SetDisplacementField(this->m_FixedToMiddleTransform->GetInverseDisplacementField());
  inverseComposer->SetWarpingField(this->m_MovingToMiddleTransform->GetDisplacementField());
  inverseComposer->Update();

  this->m_OutputTransform->SetDisplacementField(composer->GetOutput());
  this->m_OutputTransform->SetInverseDisplacementField(inverseComposer->GetOutput());

  this->GetTransformOutput()->Set(this->m_OutputTransform);
}

/*
 * PrintSelf
 */
template <typename TFixedImage,
          typename TMovingImage,
          typename TOutputTransform,
          typename TVirtualImage,
          typename TPointSet>
void
SyNImageRegistrationMethodModified<TFixedImage, TMovingImage, TOutputTransform, TVirtualImage, TPointSet>::PrintSelf(
  std::ostream & os,
  Indent         indent) const
{
  Superclass::PrintSelf(os, indent);

  os << indent << "Number of current iterations per level: [";
  // The separator is written before every entry except the first, so the defaults print as [20,
  // 30, 40] and an empty array prints as [].
  for (unsigned int level = 0; level < this->m_NumberOfIterationsPerLevel.Size(); ++level)
  {
    os << (level == 0 ? "" : ", ") << this->m_NumberOfIterationsPerLevel[level];
  }
  os << "]" << std::endl;
  os << indent << "Learning rate: " << this->m_LearningRate << std::endl;
  os << indent << "Convergence threshold: " << this->m_ConvergenceThreshold << std::endl;
  os << indent << "Convergence window size: " << this->m_ConvergenceWindowSize << std::endl;
  os << indent << "Gaussian smoothing variance for the update field: "
     << this->m_GaussianSmoothingVarianceForTheUpdateField << std::endl;
  os << indent << "Gaussian smoothing variance for the total field: "
     << this->m_GaussianSmoothingVarianceForTheTotalField << std::endl;
}

} // end namespace itk

#endif
