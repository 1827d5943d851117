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
#ifndef itkMattesMutualInformationImageToImageMetricDoubleBspline_hxx
#define itkMattesMutualInformationImageToImageMetricDoubleBspline_hxx

#include "itkMattesMutualInformationImageToImageMetricDoubleBspline.h"

namespace itk
{
// Computes one thread's share of a Mattes mutual information derivative for two separately
// transformed moving images over one fixed image. The thread method walks a slice of the fixed
// samples, decides which moving images cover each one, and passes intensity and gradients to the
// two-image update or to one of the two single-image updates below. The single-image updates end
// in ProcessSampleWithGradients, where a zero gradient stands for the absent image. Threads share
// the metric's images, filters and transforms, and store their accepted-sample counts in separate
// places.
template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDoubleBspline<TFixedImage, TMovingImage>::TransformPoint(
  unsigned int           sampleNumber,
  MovingImagePointType & mappedPoint,
  bool &                 sampleOk,
  double &               movingImageValue,
  ThreadIdType           threadId) const
{
  // The qualified call goes past the direct base class to ImageToImageMetric, so the point is
  // mapped by that class's single-transform code. An unqualified Superclass call would run
  // whatever version the direct base supplies.
  this->ImageToImageMetric<TFixedImage, TMovingImage>::TransformPoint(
    sampleNumber, mappedPoint, sampleOk, movingImageValue, threadId);
}

// For each sample the steps run from cheap to costly: sample mask, grid coverage, transform and
// buffer check, moving mask, and last the interpolation and gradient lookup. A sample that fails a
// step adds nothing to the count. With explicit PDF derivatives off, the sample updates do
// different work in the second pass, chosen by m_ImplicitDerivativesSecondPass.
template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDoubleBspline<TFixedImage, TMovingImage>::GetValueAndDerivativeThread(
  ThreadIdType threadId) const
{
  using MaskImageType = typename Superclass::MaskImageType;
  using GradientImageType = typename Superclass::GradientImageType;
  using IndexType = typename MovingImageSourceType::IndexType;

  int          chunkSize = this->m_NumberOfFixedImageSamples / this->m_NumberOfWorkUnits;
  // The start index must be taken before the last thread's chunk is enlarged. With 1003 samples
  // and 4 work units the chunk is 250, so the last thread starts at 750 and its chunk then becomes
  // 1003 - 750 = 253, which covers the remainder of the integer division.
  unsigned int fixedImageSample = threadId * chunkSize;
  if (threadId == this->m_NumberOfWorkUnits - 1)
  {
    chunkSize = this->m_NumberOfFixedImageSamples - ((this->m_NumberOfWorkUnits - 1) * chunkSize);
  }
  if (this->m_WithinThreadPreProcess)
  {
    this->GetValueAndDerivativeThreadPreProcess(threadId, true);
  }

  // Without a grid image a moving image may take part over the whole fixed image.
  const TFixedImage * fixedImage = this->m_FixedImage.GetPointer();
  const auto *        grid1 = this->GridImage1.GetPointer();
  const auto *        grid2 = this->GridImage2.GetPointer();
  // GetOutput does not run a filter, so both gradient images have to be up to date before the
  // threads start.
  const GradientImageType * gradientImage1 = this->GradientFilter1->GetOutput();
  const GradientImageType * gradientImage2 = this->GradientFilter2->GetOutput();
  const MaskImageType *     movingMask = this->MovingMaskImage.GetPointer();
  // With no mask every index is usable. With one, an index outside the mask's buffer is refused
  // before GetPixel could read out of bounds.
  const auto usableAt = [movingMask](const IndexType & index) {
    // The mask lies on the moving images' pixel grid.
    return !movingMask || (movingMask->GetBufferedRegion().IsInside(index) && movingMask->GetPixel(index) != 0);
  };

  int numSamples = 0;
  for (int count = 0; count < chunkSize; ++count, ++fixedImageSample)
  {
    const auto &                      x = this->m_FixedImageSamples[fixedImageSample].point;
    typename MaskImageType::IndexType maskIndex;
    // The lookup must succeed before maskIndex is used, which the short-circuit guarantees. Only
    // the exact value 1 admits a sample, so 255 excludes it, unlike the moving mask, where any
    // nonzero value will do.
    if (this->SampleMaskImage &&
        (!MattesDoubleDetail::NearestBufferIndex(this->SampleMaskImage.GetPointer(), x, maskIndex) ||
         this->SampleMaskImage->GetPixel(maskIndex) != 1))
    {
      continue;
    }
    // The index is only an output slot that the calls need. Coverage depends on whether the lookup
    // succeeds, and the grid image's pixel values are not read.
    IndexType g;
    const bool c1 = grid1 ? MattesDoubleDetail::NearestBufferIndex(grid1, x, g)
                          : MattesDoubleDetail::NearestBufferIndex(fixedImage, x, g);
    const bool c2 = grid2 ? MattesDoubleDetail::NearestBufferIndex(grid2, x, g)
                          : MattesDoubleDetail::NearestBufferIndex(fixedImage, x, g);
    MovingImagePointType z1, z2;
    IndexType            i1, i2;
    // Found once per moving point, for the buffer check and the value.
    typename Superclass::LinearInterpolatorType::ContinuousIndexType place1, place2;
    bool                 in1 = false, in2 = false;
    // A transform is called only at points its own grid covers. Elsewhere the flag stays false and
    // the mapped point, place and index are not used.
    if (c1)
    {
      z1 = this->Transform1->TransformPoint(x);
      in1 = MattesDoubleDetail::PlaceInBuffer(this->MovingImage1.GetPointer(), z1, place1, i1);
    }
    if (c2)
    {
      z2 = this->Transform2->TransformPoint(x);
      in2 = MattesDoubleDetail::PlaceInBuffer(this->MovingImage2.GetPointer(), z2, place2, i2);
    }

    bool counted = false;
    ImageDerivativesType gradient1, gradient2;
    if (in1 && in2)
    {
      // When both points lie inside their buffers, one masked-out point drops the whole sample; it
      // does not go on to the single-image branches.
      if (!usableAt(i1) || !usableAt(i2))
      {
        continue;
      }
      MattesDoubleDetail::GradientAt(gradientImage1, i1, gradient1);
      MattesDoubleDetail::GradientAt(gradientImage2, i2, gradient2);
      // Intensity is interpolated at the continuous place, while the gradients are looked up by
      // the pixel index that the same PlaceInBuffer call produced.
      const double value = this->m_Interpolator1->EvaluateAtContinuousIndex(place1) +
                           this->m_Interpolator2->EvaluateAtContinuousIndex(place2);
      counted =
        this->GetValueAndDerivativeThreadProcessSample2(threadId, fixedImageSample, z1, value, gradient1, gradient2);
    }
    else if (in1)
    {
      if (!usableAt(i1))
      {
        continue;
      }
      MattesDoubleDetail::GradientAt(gradientImage1, i1, gradient1);
      counted = this->GetValueAndDerivativeThreadProcessSample1A(
        threadId, fixedImageSample, z1, this->m_Interpolator1->EvaluateAtContinuousIndex(place1), gradient1);
    }
    else if (in2)
    {
      if (!usableAt(i2))
      {
        continue;
      }
      MattesDoubleDetail::GradientAt(gradientImage2, i2, gradient2);
      counted = this->GetValueAndDerivativeThreadProcessSample1B(
        threadId, fixedImageSample, z2, this->m_Interpolator2->EvaluateAtContinuousIndex(place2), gradient2);
    }
    // An update returns false when it refuses the intensity, so the count holds only samples that
    // really contributed.
    if (counted)
    {
      ++numSamples;
    }
  }

  // Thread 0 writes the metric's own counter and thread n writes slot n - 1, so no two threads
  // write the same place. The count is stored before the post-processing hook runs.
  if (threadId > 0)
  {
    this->m_ThreaderNumberOfMovingImageSamples[threadId - 1] = numSamples;
  }
  else
  {
    this->m_NumberOfPixelsCounted = numSamples;
  }
  if (this->m_WithinThreadPostProcess)
  {
    this->GetValueAndDerivativeThreadPostProcess(threadId, true);
  }
}

template <typename TFixedImage, typename TMovingImage>
bool
MattesMutualInformationImageToImageMetricDoubleBspline<TFixedImage, TMovingImage>::
  GetValueAndDerivativeThreadProcessSample1A(ThreadIdType                 threadId,
                                             SizeValueType                fixedImageSample,
                                             const MovingImagePointType & itkNotUsed(mappedPoint),
                                             double                       movingImageValue,
                                             const ImageDerivativesType & gradient) const
{
  // Both ends of the range are accepted. The test comes before the Jacobian is filled, so a
  // refused sample costs no transform derivatives.
  if (movingImageValue < this->m_MovingImageTrueMin || movingImageValue > this->m_MovingImageTrueMax)
  {
    return false;
  }
  // The Jacobian is needed only when derivatives are gathered. In the first pass of the implicit
  // mode it is skipped.
  if (this->m_UseExplicitPDFDerivatives || this->m_ImplicitDerivativesSecondPass)
  {
    this->FillJointJacobian(threadId, fixedImageSample, true, false);
  }
  // With the second block of the Jacobian zero, the other transform's
  // coefficients receive nothing from this sample.
  ImageDerivativesType none;
  none.Fill(0.0);
  return this->ProcessSampleWithGradients(threadId, fixedImageSample, movingImageValue, gradient, none);
}

template <typename TFixedImage, typename TMovingImage>
bool
MattesMutualInformationImageToImageMetricDoubleBspline<TFixedImage, TMovingImage>::
  GetValueAndDerivativeThreadProcessSample1B(ThreadIdType                 threadId,
                                             SizeValueType                fixedImageSample,
                                             const MovingImagePointType & itkNotUsed(mappedPoint),
                                             double                       movingImageValue,
                                             const ImageDerivativesType & gradient) const
{
  if (movingImageValue < this->m_MovingImageTrueMin || movingImageValue > this->m_MovingImageTrueMax)
  {
    return false;
  }
  // The flags are the reverse of those in the 1A update: here the second transform's block is
  // filled and the first one's is not.
  if (this->m_UseExplicitPDFDerivatives || this->m_ImplicitDerivativesSecondPass)
  {
    this->FillJointJacobian(threadId, fixedImageSample, false, true);
  }
  // Argument order ties a gradient to its transform, so the zero gradient goes first here. It must
  // be filled explicitly because default construction leaves the elements unset.
  ImageDerivativesType none;
  none.Fill(0.0);
  return this->ProcessSampleWithGradients(threadId, fixedImageSample, movingImageValue, none, gradient);
}
} // namespace itk

#endif
