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
#ifndef itkMattesMutualInformationImageToImageMetricDouble_hxx
#define itkMattesMutualInformationImageToImageMetricDouble_hxx

#include "itkMattesMutualInformationImageToImageMetricDouble.h"

#include <cmath>
#include "itkImageRegionIterator.h"
#include "itkImageIterator.h"
#include "itkMath.h"
#include "itkStatisticsImageFilter.h"

#include "vnl/vnl_vector.h"
#include "vnl/vnl_c_vector.h"

namespace itk
{
/**
 * Constructor
 */
template <typename TFixedImage, typename TMovingImage>
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::MattesMutualInformationImageToImageMetricDouble()
  : m_CubicBSplineKernel(nullptr)
  , m_CubicBSplineDerivativeKernel(nullptr)
  , m_PRatioArray(0, 0)
  ,
  // Initialize memory
  m_MovingImageMarginalPDF(0)
  , m_MMIMetricPerThreadVariables(nullptr)

{
  this->SetComputeGradient(false); // don't use the default gradient for now
  this->m_WithinThreadPreProcess = true;
  this->m_WithinThreadPostProcess = false;
  this->m_ComputeGradient = false;
}

template <typename TFixedImage, typename TMovingImage>
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::~MattesMutualInformationImageToImageMetricDouble()
{
  delete[] this->m_MMIMetricPerThreadVariables;
}

template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);

  os << indent << "NumberOfHistogramBins: ";
  os << this->m_NumberOfHistogramBins << std::endl;

  // Debugging information
  os << indent << "FixedImageNormalizedMin: ";
  os << this->m_FixedImageNormalizedMin << std::endl;
  os << indent << "MovingImageNormalizedMin: ";
  os << this->m_MovingImageNormalizedMin << std::endl;
  os << indent << "MovingImageTrueMin: ";
  os << this->m_MovingImageTrueMin << std::endl;
  os << indent << "MovingImageTrueMax: ";
  os << this->m_MovingImageTrueMax << std::endl;
  os << indent << "FixedImageBinSize: ";
  os << this->m_FixedImageBinSize << std::endl;
  os << indent << "MovingImageBinSize: ";
  os << this->m_MovingImageBinSize << std::endl;
  os << indent << "UseExplicitPDFDerivatives: ";
  os << this->m_UseExplicitPDFDerivatives << std::endl;
  os << indent << "ImplicitDerivativesSecondPass: ";
  os << this->m_ImplicitDerivativesSecondPass << std::endl;
  if (this->m_MMIMetricPerThreadVariables && this->m_MMIMetricPerThreadVariables[0].JointPDF.IsNotNull())
  {
    os << indent << "JointPDF: ";
    os << this->m_MMIMetricPerThreadVariables[0].JointPDF << std::endl;
  }
  if (this->m_MMIMetricPerThreadVariables && this->m_MMIMetricPerThreadVariables[0].JointPDFDerivatives.IsNotNull())
  {
    os << indent << "JointPDFDerivatives: ";
    os << this->m_MMIMetricPerThreadVariables[0].JointPDFDerivatives;
  }
}

template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::Initialize()
{
  this->Superclass::Initialize();
  this->Superclass::MultiThreadingInitialize();
  {
    /**
     * Compute the minimum and maximum within the specified mask
     * region for creating the size of the 2D joint histogram.
     * Areas outside the masked region should be ignored
     * in computing the range of intensity values.
     */

    this->m_FixedImageTrueMin = NumericTraits<typename TFixedImage::PixelType>::max();
    this->m_FixedImageTrueMax = NumericTraits<typename TFixedImage::PixelType>::NonpositiveMin();
    this->m_MovingImageTrueMin = NumericTraits<typename TMovingImage::PixelType>::max();
    this->m_MovingImageTrueMax = NumericTraits<typename TMovingImage::PixelType>::NonpositiveMin();

    // We need to make robust measures only over the requested mask region
    itk::ImageRegionConstIteratorWithIndex<TFixedImage> fi(this->m_FixedImage, this->m_FixedImage->GetBufferedRegion());
    const bool                                          fixedMaskIsPresent = !(this->m_FixedImageMask.IsNull());
    if (fixedMaskIsPresent)
    {
      typename TFixedImage::PointType fixedSpacePhysicalPoint;
      while (!fi.IsAtEnd())
      {
        this->m_FixedImage->TransformIndexToPhysicalPoint(fi.GetIndex(), fixedSpacePhysicalPoint);
        const bool shouldCheckPixelIntensity = this->m_FixedImageMask->IsInsideInWorldSpace(fixedSpacePhysicalPoint);
        if (shouldCheckPixelIntensity)
        {
          const PDFValueType & currValue = fi.Get();
          this->m_FixedImageTrueMin = std::min(m_FixedImageTrueMin, currValue);
          this->m_FixedImageTrueMax = std::max(m_FixedImageTrueMax, currValue);
        }
        ++fi;
      }
    }
    else
    {
      while (!fi.IsAtEnd())
      {
        const PDFValueType & currValue = fi.Get();
        this->m_FixedImageTrueMin = std::min(m_FixedImageTrueMin, currValue);
        this->m_FixedImageTrueMax = std::max(m_FixedImageTrueMax, currValue);
        ++fi;
      }
    }

    {
      // The moving intensity is the sum of both moving images, so its range
      // runs from the smaller minimum to the sum of the two maxima. The two
      // images are walked together; the mask is tested with the geometry of
      // the base's moving image.
      if (this->MovingImage1.IsNull() || this->MovingImage2.IsNull())
      {
        itkExceptionMacro("MovingImage1 and MovingImage2 must be set before Initialize");
      }
      this->m_MovingImage1TrueMax = NumericTraits<typename TMovingImage::PixelType>::NonpositiveMin();
      this->m_MovingImage2TrueMax = NumericTraits<typename TMovingImage::PixelType>::NonpositiveMin();
      itk::ImageRegionConstIteratorWithIndex<MovingImageSourceType> mi1(this->MovingImage1,
                                                                       this->MovingImage1->GetBufferedRegion());
      itk::ImageRegionConstIterator<MovingImageSourceType>          mi2(this->MovingImage2,
                                                              this->MovingImage2->GetBufferedRegion());
      const bool                       movingMaskIsPresent = !(this->m_MovingImageMask.IsNull());
      typename TMovingImage::PointType movingSpacePhysicalPoint;
      for (; !mi1.IsAtEnd() && !mi2.IsAtEnd(); ++mi1, ++mi2)
      {
        if (movingMaskIsPresent)
        {
          this->m_MovingImage->TransformIndexToPhysicalPoint(mi1.GetIndex(), movingSpacePhysicalPoint);
          if (!this->m_MovingImageMask->IsInsideInWorldSpace(movingSpacePhysicalPoint))
          {
            continue;
          }
        }
        const PDFValueType a = mi1.Get();
        const PDFValueType b = mi2.Get();
        this->m_MovingImageTrueMin = std::min(this->m_MovingImageTrueMin, std::min(a, b));
        this->m_MovingImage1TrueMax = std::max(this->m_MovingImage1TrueMax, a);
        this->m_MovingImage2TrueMax = std::max(this->m_MovingImage2TrueMax, b);
      }
      this->m_MovingImageTrueMax = this->m_MovingImage1TrueMax + this->m_MovingImage2TrueMax;
    }

    itkDebugMacro(" FixedImageMin: " << this->m_FixedImageTrueMin << " FixedImageMax: " << this->m_FixedImageTrueMax
                                     << std::endl);
    itkDebugMacro(" MovingImageMin: " << this->m_MovingImageTrueMin << " MovingImageMax: " << this->m_MovingImageTrueMax
                                      << std::endl);
  }

  /**
   * Compute binsize for the histograms.
   *
   * The binsize for the image intensities needs to be adjusted so that
   * we can avoid dealing with boundary conditions using the cubic
   * spline as the Parzen window.  We do this by increasing the size
   * of the bins so that the joint histogram becomes "padded" at the
   * borders. Because we are changing the binsize,
   * we also need to shift the minimum by the padded amount in order to
   * avoid minimum values filling in our padded region.
   *
   * Note that there can still be non-zero bin values in the padded region,
   * it's just that these bins will never be a central bin for the Parzen
   * window.
   *
   */
  constexpr int padding = 2; // this will pad by 2 bins

  // A range of width 0 (a constant or empty image) would give bins of width
  // 0 and Parzen terms that are not numbers.
  if (!(this->m_FixedImageTrueMax > this->m_FixedImageTrueMin) ||
      !std::isfinite(this->m_FixedImageTrueMax - this->m_FixedImageTrueMin))
  {
    itkExceptionMacro("The fixed image's values span no range: " << this->m_FixedImageTrueMin << " to "
                                                                 << this->m_FixedImageTrueMax);
  }
  if (!(this->m_MovingImageTrueMax > this->m_MovingImageTrueMin) ||
      !std::isfinite(this->m_MovingImageTrueMax - this->m_MovingImageTrueMin))
  {
    itkExceptionMacro("The moving images' values span no range: " << this->m_MovingImageTrueMin << " to "
                                                                   << this->m_MovingImageTrueMax);
  }

  this->m_FixedImageBinSize = (this->m_FixedImageTrueMax - this->m_FixedImageTrueMin) /
                              static_cast<PDFValueType>(this->m_NumberOfHistogramBins - 2 * padding);
  this->m_FixedImageNormalizedMin =
    this->m_FixedImageTrueMin / this->m_FixedImageBinSize - static_cast<PDFValueType>(padding);

  this->m_MovingImageBinSize = (this->m_MovingImageTrueMax - this->m_MovingImageTrueMin) /
                               static_cast<PDFValueType>(this->m_NumberOfHistogramBins - 2 * padding);
  this->m_MovingImageNormalizedMin =
    this->m_MovingImageTrueMin / this->m_MovingImageBinSize - static_cast<PDFValueType>(padding);

  itkDebugMacro("FixedImageNormalizedMin: " << this->m_FixedImageNormalizedMin);
  itkDebugMacro("MovingImageNormalizedMin: " << this->m_MovingImageNormalizedMin);
  itkDebugMacro("FixedImageBinSize: " << this->m_FixedImageBinSize);
  itkDebugMacro("MovingImageBinSize; " << this->m_MovingImageBinSize);

  /**
   * Allocate memory for the marginal PDF and initialize values
   * to zero. The marginal PDFs are stored as std::vector.
   */
  this->m_MovingImageMarginalPDF.resize(m_NumberOfHistogramBins, 0.0F);

  delete[] this->m_MMIMetricPerThreadVariables;
  this->m_MMIMetricPerThreadVariables = new AlignedMMIMetricPerThreadStruct[this->m_NumberOfWorkUnits];

  {
    const int binRange = this->m_NumberOfHistogramBins / this->m_NumberOfWorkUnits;
    for (ThreadIdType threadId = 0; threadId < this->m_NumberOfWorkUnits; threadId++)
    {
      this->m_MMIMetricPerThreadVariables[threadId].JointPDFStartBin = threadId * binRange;
      this->m_MMIMetricPerThreadVariables[threadId].JointPDFEndBin = (threadId + 1) * binRange - 1;
    }
    // Ensure that the last EndBin range contains the last histogram bin
    this->m_MMIMetricPerThreadVariables[this->m_NumberOfWorkUnits - 1].JointPDFStartBin =
      (this->m_NumberOfWorkUnits - 1) * binRange;
    this->m_MMIMetricPerThreadVariables[this->m_NumberOfWorkUnits - 1].JointPDFEndBin =
      this->m_NumberOfHistogramBins - 1;
  }

  {
    JointPDFRegionType jointPDFRegion;
    {
      // For the joint PDF define a region starting from {0,0}
      // with size {m_NumberOfHistogramBins, this->m_NumberOfHistogramBins}.
      // The dimension represents fixed image bin size
      // and moving image bin size , respectively.
      JointPDFIndexType jointPDFIndex;
      jointPDFIndex.Fill(0);
      JointPDFSizeType jointPDFSize;
      jointPDFSize.Fill(m_NumberOfHistogramBins);

      jointPDFRegion.SetIndex(jointPDFIndex);
      jointPDFRegion.SetSize(jointPDFSize);
    }

    // By setting these values, the joint histogram physical locations will
    // correspond to intensity values.
    typename JointPDFType::PointType origin;
    origin[0] = this->m_FixedImageTrueMin;
    origin[1] = this->m_MovingImageTrueMin;
    typename JointPDFType::SpacingType spacing;
    spacing[0] = this->m_FixedImageBinSize;
    spacing[1] = this->m_MovingImageBinSize;
    /**
     * Allocate memory for the joint PDF and joint PDF derivatives.
     * The joint PDF and joint PDF derivatives are store as itk::Image.
     */
    for (ThreadIdType threadId = 0; threadId < this->m_NumberOfWorkUnits; ++threadId)
    {
      this->m_MMIMetricPerThreadVariables[threadId].JointPDF = JointPDFType::New();
      this->m_MMIMetricPerThreadVariables[threadId].JointPDF->SetRegions(jointPDFRegion);
      this->m_MMIMetricPerThreadVariables[threadId].JointPDF->SetOrigin(origin);
      this->m_MMIMetricPerThreadVariables[threadId].JointPDF->SetSpacing(spacing);
      this->m_MMIMetricPerThreadVariables[threadId].JointPDF->Allocate();
    }
  }

  //
  // Now allocate memory according to the user-selected method.
  //
  if (this->m_UseExplicitPDFDerivatives)
  {
    // Deallocate the memory that may have been allocated for
    // previous runs of the metric.
    // and by allocating very small the static ones

    // Not needed if this->m_UseExplicitPDFDerivatives
    this->m_PRatioArray.SetSize(0, 0);
    {
      JointPDFDerivativesRegionType jointPDFDerivativesRegion;
      {
        // For the derivatives of the joint PDF define a region
        // starting from {0,0,0} with size
        // {m_NumberOfParameters,m_NumberOfHistogramBins,
        // this->m_NumberOfHistogramBins}. The dimension represents
        // transform parameters, fixed image parzen window index and
        // moving image parzen window index, respectively.
        JointPDFDerivativesIndexType jointPDFDerivativesIndex;
        jointPDFDerivativesIndex.Fill(0);
        JointPDFDerivativesSizeType jointPDFDerivativesSize;
        jointPDFDerivativesSize[0] = this->m_NumberOfParameters;
        jointPDFDerivativesSize[1] = this->m_NumberOfHistogramBins;
        jointPDFDerivativesSize[2] = this->m_NumberOfHistogramBins;

        jointPDFDerivativesRegion.SetIndex(jointPDFDerivativesIndex);
        jointPDFDerivativesRegion.SetSize(jointPDFDerivativesSize);
      }

      // Set the regions and allocate
      for (ThreadIdType threadId = 0; threadId < this->m_NumberOfWorkUnits; threadId++)
      {
        this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives = JointPDFDerivativesType::New();
        this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->SetRegions(jointPDFDerivativesRegion);
        this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->Allocate();
      }
    }
  }
  else
  {
    // Deallocate the memory that may have been allocated for
    // previous runs of the metric.
    for (ThreadIdType threadId = 0; threadId < this->m_NumberOfWorkUnits; ++threadId)
    {
      // Not needed if this->m_UseExplicitPDFDerivatives=false
      this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives = nullptr;
    }

    /** Allocate memory for helper array that will contain the pRatios
     *  for each bin of the joint histogram. This is part of the effort
     *  for flattening the computation of the PDF Jacobians.
     */
    this->m_PRatioArray.SetSize(this->m_NumberOfHistogramBins, this->m_NumberOfHistogramBins);
    this->m_PRatioArray.Fill(0.0);

    for (ThreadIdType threadId = 0; threadId < this->m_NumberOfWorkUnits; threadId++)
    {
      this->m_MMIMetricPerThreadVariables[threadId].MetricDerivative.SetSize(this->GetNumberOfParameters());
      this->m_MMIMetricPerThreadVariables[threadId].MetricDerivative.Fill(NumericTraits<MeasureType>::ZeroValue());
    }
  }
  /**
   * Setup the kernels used for the Parzen windows.
   */
  this->m_CubicBSplineKernel = CubicBSplineFunctionType::New();
  this->m_CubicBSplineDerivativeKernel = CubicBSplineDerivativeFunctionType::New();

  /**
   * Pre-compute the fixed image parzen window index for
   * each point of the fixed image sample points list.
   */
  // NOTE:  Need to have computed this->m_FisedImageBinSize here.
  this->ComputeFixedImageParzenWindowIndices(this->m_FixedImageSamples);
}

/**
 * From the pre-computed samples, now
 * fill in the parzen window index locations
 */
template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::ComputeFixedImageParzenWindowIndices(
  FixedImageSampleContainer & samples)
{
  const typename FixedImageSampleContainer::const_iterator end = samples.end();
  for (auto iter = samples.begin(); iter != end; ++iter)
  {
    // Determine parzen window arguments (see eqn 6 of Mattes paper [2]).
    const PDFValueType windowTerm =
      static_cast<PDFValueType>((*iter).value) / this->m_FixedImageBinSize - this->m_FixedImageNormalizedMin;
    auto pindex = static_cast<OffsetValueType>(windowTerm);

    // Make sure the extreme values are in valid bins
    if (pindex < 2)
    {
      pindex = 2;
    }
    else
    {
      const OffsetValueType nindex = static_cast<OffsetValueType>(this->m_NumberOfHistogramBins) - 3;
      if (pindex > nindex)
      {
        pindex = nindex;
      }
    }

    (*iter).valueIndex = pindex;
  }
}

template <typename TFixedImage, typename TMovingImage>
inline void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueThreadPreProcess(
  ThreadIdType threadId,
  bool         withinSampleThread) const
{
  this->Superclass::GetValueThreadPreProcess(threadId, withinSampleThread);

  this->m_MMIMetricPerThreadVariables[threadId].JointPDF->FillBuffer(0.0F);

  this->m_MMIMetricPerThreadVariables[threadId].FixedImageMarginalPDF =
    std::vector<PDFValueType>(m_NumberOfHistogramBins, 0.0F);
}

template <typename TFixedImage, typename TMovingImage>
inline bool
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueThreadProcessSample(
  ThreadIdType                 threadId,
  SizeValueType                fixedImageSample,
  const MovingImagePointType & itkNotUsed(mappedPoint),
  double                       movingImageValue) const
{
  /**
   * Compute this sample's contribution to the marginal and
   * joint distributions.
   *
   */

  if (movingImageValue < this->m_MovingImageTrueMin)
  {
    return false;
  }
  else if (movingImageValue > this->m_MovingImageTrueMax)
  {
    return false;
  }

  // Determine parzen window arguments (see eqn 6 of Mattes paper [2]).
  const PDFValueType movingImageParzenWindowTerm =
    movingImageValue / this->m_MovingImageBinSize - this->m_MovingImageNormalizedMin;
  // Same as floor
  auto movingImageParzenWindowIndex = static_cast<OffsetValueType>(movingImageParzenWindowTerm);
  if (movingImageParzenWindowIndex < 2)
  {
    movingImageParzenWindowIndex = 2;
  }
  else
  {
    const OffsetValueType nindex = static_cast<OffsetValueType>(this->m_NumberOfHistogramBins) - 3;
    if (movingImageParzenWindowIndex > nindex)
    {
      movingImageParzenWindowIndex = nindex;
    }
  }

  const unsigned int fixedImageParzenWindowIndex = this->m_FixedImageSamples[fixedImageSample].valueIndex;

  this->m_MMIMetricPerThreadVariables[threadId].FixedImageMarginalPDF[fixedImageParzenWindowIndex] += 1;

  // Pointer to affected bin to be updated
  JointPDFValueType * pdfPtr =
    this->m_MMIMetricPerThreadVariables[threadId].JointPDF->GetBufferPointer() +
    (fixedImageParzenWindowIndex * this->m_MMIMetricPerThreadVariables[threadId].JointPDF->GetOffsetTable()[1]);

  // Move the pointer to the first affected bin
  int pdfMovingIndex = static_cast<int>(movingImageParzenWindowIndex) - 1;
  pdfPtr += pdfMovingIndex;
  const int pdfMovingIndexMax = static_cast<int>(movingImageParzenWindowIndex) + 2;

  PDFValueType movingImageParzenWindowArg = static_cast<PDFValueType>(pdfMovingIndex) - movingImageParzenWindowTerm;

  while (pdfMovingIndex <= pdfMovingIndexMax)
  {
    *(pdfPtr++) += static_cast<PDFValueType>(this->m_CubicBSplineKernel->Evaluate(movingImageParzenWindowArg));
    movingImageParzenWindowArg += 1;
    ++pdfMovingIndex;
  }

  return true;
}

template <typename TFixedImage, typename TMovingImage>
inline void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueThreadPostProcess(
  ThreadIdType threadId,
  bool         itkNotUsed(withinSampleThread)) const
{
  const int maxI = this->m_NumberOfHistogramBins * (this->m_MMIMetricPerThreadVariables[threadId].JointPDFEndBin -
                                                    this->m_MMIMetricPerThreadVariables[threadId].JointPDFStartBin + 1);

  const unsigned int        tPdfPtrOffset = (this->m_MMIMetricPerThreadVariables[threadId].JointPDFStartBin *
                                      this->m_MMIMetricPerThreadVariables[0].JointPDF->GetOffsetTable()[1]);
  JointPDFValueType * const pdfPtrStart =
    this->m_MMIMetricPerThreadVariables[0].JointPDF->GetBufferPointer() + tPdfPtrOffset;

  // The PDF domain is chunked based on thread.  Each thread consolodates
  // independent parts of the PDF.
  for (unsigned int t = 1; t < this->m_NumberOfWorkUnits; t++)
  {
    JointPDFValueType *       pdfPtr = pdfPtrStart;
    JointPDFValueType const * tPdfPtr =
      this->m_MMIMetricPerThreadVariables[t].JointPDF->GetBufferPointer() + tPdfPtrOffset;
    JointPDFValueType const * const tPdfPtrEnd = tPdfPtr + maxI;
    // for(i=0; i < maxI; i++)
    while (tPdfPtr < tPdfPtrEnd)
    {
      *(pdfPtr++) += *(tPdfPtr++);
    }
  }

  for (int i = this->m_MMIMetricPerThreadVariables[threadId].JointPDFStartBin;
       i <= this->m_MMIMetricPerThreadVariables[threadId].JointPDFEndBin;
       i++)
  {
    PDFValueType PDFacc = this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[i];
    for (unsigned int t = 1; t < this->m_NumberOfWorkUnits; t++)
    {
      PDFacc += this->m_MMIMetricPerThreadVariables[t].FixedImageMarginalPDF[i];
    }
    this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[i] = PDFacc;
  }

  // Sum of this threads domain into the
  // this->m_MMIMetricPerThreadVariables[].JointPDFSum
  // that covers that part of the domain.
  this->m_MMIMetricPerThreadVariables[threadId].JointPDFSum = 0.0;
  JointPDFValueType const * pdfPtr = pdfPtrStart;
  for (int i = 0; i < maxI; i++)
  {
    this->m_MMIMetricPerThreadVariables[threadId].JointPDFSum += *(pdfPtr++);
  }
}

template <typename TFixedImage, typename TMovingImage>
typename MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::MeasureType
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValue(const ParametersType & parameters) const
{
  this->DistributeParameters(parameters);
  this->m_Transform->SetParameters(parameters);

  // MUST BE CALLED TO INITIATE PROCESSING
  this->GetValueMultiThreadedInitiate();

  // MUST BE CALLED TO INITIATE PROCESSING
  this->GetValueMultiThreadedPostProcessInitiate();
  // Consolidate to the first element in the vector
  for (ThreadIdType threadId = 1; threadId < this->m_NumberOfWorkUnits; threadId++)
  {
    this->m_MMIMetricPerThreadVariables[0].JointPDFSum += this->m_MMIMetricPerThreadVariables[threadId].JointPDFSum;
  }
  if (this->m_MMIMetricPerThreadVariables[0].JointPDFSum < itk::NumericTraits<PDFValueType>::epsilon())
  {
    itkExceptionMacro("Joint PDF summed to zero\n" << this->m_MMIMetricPerThreadVariables[0].JointPDF);
  }

  std::fill(this->m_MovingImageMarginalPDF.begin(), this->m_MovingImageMarginalPDF.end(), 0.0F);

  // NOTE: Since the m_ThreaderFixedImageMarginalPDF is the sum of mass
  // in the fixed image dimension, accumulating these values gives the
  // same answer as computing the the sum of individual values over
  // the the entire histogram.  IMPORTANT NOTICE: THIS MAKES AN
  // ASSUMPTION OF CONSERVATION OF MASS OF THE BSPLINE SMOOTHING.  The
  // sum of all the values should equal the number of samples being
  // used, since each sample contributes only one sample somewhere in
  // the histogram
  PDFValueType totalMassOfPDF = 0.0;
  for (unsigned int i = 0; i < this->m_NumberOfHistogramBins; i++)
  {
    totalMassOfPDF += this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[i];
  }
  const PDFValueType  normalizationFactor = 1.0 / this->m_MMIMetricPerThreadVariables[0].JointPDFSum;
  JointPDFValueType * pdfPtr = this->m_MMIMetricPerThreadVariables[0].JointPDF->GetBufferPointer();
  for (unsigned int i = 0; i < this->m_NumberOfHistogramBins; i++)
  {
    PDFValueType * movingMarginalPtr = &(m_MovingImageMarginalPDF[0]);
    for (unsigned int j = 0; j < this->m_NumberOfHistogramBins; j++)
    {
      *(pdfPtr) *= normalizationFactor;
      *(movingMarginalPtr++) += *(pdfPtr++);
    }
  }

  if (this->m_NumberOfPixelsCounted < this->m_NumberOfFixedImageSamples / 16)
  {
    itkExceptionMacro("Too many samples map outside moving image buffer: "
                      << this->m_NumberOfPixelsCounted << " / " << this->m_NumberOfFixedImageSamples << std::endl);
  }

  // Normalize the fixed image marginal PDF
  if (totalMassOfPDF == 0.0)
  {
    itkExceptionMacro("Fixed image marginal PDF summed to zero");
  }
  for (unsigned int bin = 0; bin < this->m_NumberOfHistogramBins; bin++)
  {
    this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[bin] /= totalMassOfPDF;
  }

  /**
   * Compute the metric by double sumdation over histogram.
   */

  // Setup pointer to point to the first bin
  JointPDFValueType * jointPDFPtr = this->m_MMIMetricPerThreadVariables[0].JointPDF->GetBufferPointer();

  PDFValueType sum = 0.0;
  for (unsigned int fixedIndex = 0; fixedIndex < this->m_NumberOfHistogramBins; ++fixedIndex)
  {
    const PDFValueType fixedImagePDFValue = this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[fixedIndex];
    for (unsigned int movingIndex = 0; movingIndex < this->m_NumberOfHistogramBins; ++movingIndex, jointPDFPtr++)
    {
      const PDFValueType movingImagePDFValue = this->m_MovingImageMarginalPDF[movingIndex];
      const PDFValueType jointPDFValue = *(jointPDFPtr);

      // check for non-zero bin contribution
      const PDFValueType closeToZero = std::numeric_limits<PDFValueType>::epsilon();
      if (jointPDFValue > closeToZero && movingImagePDFValue > closeToZero)
      {
        const PDFValueType pRatio = std::log(jointPDFValue / movingImagePDFValue);
        if (fixedImagePDFValue > closeToZero)
        {
          sum += jointPDFValue * (pRatio - std::log(fixedImagePDFValue));
        }
      } // end if-block to check non-zero bin contribution
    }   // end for-loop over moving index
  }     // end for-loop over fixed index

  return static_cast<MeasureType>(-1.0 * sum);
}

template <typename TFixedImage, typename TMovingImage>
inline void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueAndDerivativeThreadPreProcess(
  ThreadIdType threadId,
  bool         itkNotUsed(withinSampleThread)) const
{
  this->m_MMIMetricPerThreadVariables[threadId].FixedImageMarginalPDF =
    std::vector<PDFValueType>(m_NumberOfHistogramBins, 0.0F);
  this->m_MMIMetricPerThreadVariables[threadId].JointPDF->FillBuffer(0.0F);
  if (this->m_UseExplicitPDFDerivatives)
  {
    this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->FillBuffer(0.0F);
  }
}

template <typename TFixedImage, typename TMovingImage>
inline bool
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueAndDerivativeThreadProcessSample(
  ThreadIdType                 threadId,
  SizeValueType                fixedImageSample,
  const MovingImagePointType & itkNotUsed(mappedPoint),
  double                       movingImageValue,
  const ImageDerivativesType & movingImageGradientValue) const
{
  /**
   * Compute this sample's contribution to the marginal
   *   and joint distributions.
   *
   */
  if (movingImageValue < this->m_MovingImageTrueMin)
  {
    return false;
  }
  else if (movingImageValue > this->m_MovingImageTrueMax)
  {
    return false;
  }

  // Determine parzen window arguments (see eqn 6 of Mattes paper [2]).
  PDFValueType movingImageParzenWindowTerm =
    movingImageValue / this->m_MovingImageBinSize - this->m_MovingImageNormalizedMin;
  auto movingImageParzenWindowIndex = static_cast<OffsetValueType>(movingImageParzenWindowTerm);

  // Make sure the extreme values are in valid bins
  if (movingImageParzenWindowIndex < 2)
  {
    movingImageParzenWindowIndex = 2;
  }
  else
  {
    const OffsetValueType nindex = static_cast<OffsetValueType>(this->m_NumberOfHistogramBins) - 3;
    if (movingImageParzenWindowIndex > nindex)
    {
      movingImageParzenWindowIndex = nindex;
    }
  }
  // Move the pointer to the fist affected bin
  int       pdfMovingIndex = static_cast<int>(movingImageParzenWindowIndex) - 1;
  const int pdfMovingIndexMax = static_cast<int>(movingImageParzenWindowIndex) + 2;

  const unsigned int fixedImageParzenWindowIndex = this->m_FixedImageSamples[fixedImageSample].valueIndex;

  // Since a zero-order BSpline (box car) kernel is used for
  // the fixed image marginal pdf, we need only increment the
  // fixedImageParzenWindowIndex by value of 1.0.
  this->m_MMIMetricPerThreadVariables[threadId].FixedImageMarginalPDF[fixedImageParzenWindowIndex] += 1;

  /**
   * The region of support of the parzen window determines which bins
   * of the joint PDF are effected by the pair of image values.
   * Since we are using a cubic spline for the moving image parzen
   * window, four bins are effected.  The fixed image parzen window is
   * a zero-order spline (box car) and thus effects only one bin.
   *
   *  The PDF is arranged so that moving image bins corresponds to the
   * zero-th (column) dimension and the fixed image bins corresponds
   * to the first (row) dimension.
   *
   */
  PDFValueType movingImageParzenWindowArg =
    static_cast<PDFValueType>(pdfMovingIndex) - static_cast<PDFValueType>(movingImageParzenWindowTerm);

  // Pointer to affected bin to be updated
  JointPDFValueType * pdfPtr = this->m_MMIMetricPerThreadVariables[threadId].JointPDF->GetBufferPointer() +
                               (fixedImageParzenWindowIndex * this->m_NumberOfHistogramBins) + pdfMovingIndex;

  while (pdfMovingIndex <= pdfMovingIndexMax)
  {
    *(pdfPtr++) += static_cast<PDFValueType>(this->m_CubicBSplineKernel->Evaluate(movingImageParzenWindowArg));

    if (this->m_UseExplicitPDFDerivatives || this->m_ImplicitDerivativesSecondPass)
    {
      // Compute the cubicBSplineDerivative for later repeated use.
      const PDFValueType cubicBSplineDerivativeValue =
        this->m_CubicBSplineDerivativeKernel->Evaluate(movingImageParzenWindowArg);

      // Compute PDF derivative contribution.
      this->ComputePDFDerivatives(
        threadId, fixedImageSample, pdfMovingIndex, movingImageGradientValue, cubicBSplineDerivativeValue);
    }

    movingImageParzenWindowArg += 1.0;
    ++pdfMovingIndex;
  }

  return true;
}

template <typename TFixedImage, typename TMovingImage>
inline void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueAndDerivativeThreadPostProcess(
  ThreadIdType threadId,
  bool         withinSampleThread) const
{
  this->GetValueThreadPostProcess(threadId, withinSampleThread);

  if (this->m_UseExplicitPDFDerivatives)
  {
    const unsigned int rowSize = this->m_NumberOfParameters * this->m_NumberOfHistogramBins;

    const unsigned int maxI = rowSize * (this->m_MMIMetricPerThreadVariables[threadId].JointPDFEndBin -
                                         this->m_MMIMetricPerThreadVariables[threadId].JointPDFStartBin + 1);

    JointPDFDerivativesValueType * const pdfDPtrStart =
      this->m_MMIMetricPerThreadVariables[0].JointPDFDerivatives->GetBufferPointer() +
      (this->m_MMIMetricPerThreadVariables[threadId].JointPDFStartBin * rowSize);
    const unsigned int tPdfDPtrOffset = this->m_MMIMetricPerThreadVariables[threadId].JointPDFStartBin * rowSize;
    for (unsigned int t = 1; t < this->m_NumberOfWorkUnits; t++)
    {
      JointPDFDerivativesValueType *       pdfDPtr = pdfDPtrStart;
      JointPDFDerivativesValueType const * tPdfDPtr =
        this->m_MMIMetricPerThreadVariables[t].JointPDFDerivatives->GetBufferPointer() + tPdfDPtrOffset;
      JointPDFDerivativesValueType const * const tPdfDPtrEnd = tPdfDPtr + maxI;
      // for(i = 0; i < maxI; i++)
      while (tPdfDPtr < tPdfDPtrEnd)
      {
        *(pdfDPtr++) += *(tPdfDPtr++);
      }
    }

    const PDFValueType nFactor = 1.0 / (this->m_MovingImageBinSize * this->m_NumberOfPixelsCounted);

    JointPDFDerivativesValueType *             pdfDPtr = pdfDPtrStart;
    JointPDFDerivativesValueType const * const tPdfDPtrEnd = pdfDPtrStart + maxI;
    // for(int i = 0; i < maxI; i++)
    while (pdfDPtr < tPdfDPtrEnd)
    {
      *(pdfDPtr++) *= nFactor;
    }
  }
}

/**
 * Get the both Value and Derivative Measure
 */
template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueAndDerivative(
  const ParametersType & parameters,
  MeasureType &          value,
  DerivativeType &       derivative) const
{
  // The derivative pass reads the gradient images of both moving images.
  if (this->GradientFilter1.IsNull() || this->GradientFilter2.IsNull())
  {
    itkExceptionMacro("GradientFilter1 and GradientFilter2 must be set before a derivative is computed");
  }
  if (this->Transform1.IsNull() || this->Transform2.IsNull())
  {
    itkExceptionMacro("Transform1 and Transform2 must be set before a derivative is computed");
  }
  // Set output values to zero
  value = NumericTraits<MeasureType>::ZeroValue();

  if (this->m_UseExplicitPDFDerivatives)
  {
    // Set output values to zero
    if (derivative.GetSize() != this->m_NumberOfParameters)
    {
      derivative = DerivativeType(this->m_NumberOfParameters);
    }
    memset(derivative.data_block(), 0, this->m_NumberOfParameters * sizeof(PDFValueType));
  }
  else
  {
    this->m_PRatioArray.Fill(0.0);
    for (ThreadIdType threadId = 0; threadId < this->m_NumberOfWorkUnits; threadId++)
    {
      this->m_MMIMetricPerThreadVariables[threadId].MetricDerivative.Fill(NumericTraits<MeasureType>::ZeroValue());
    }
    this->m_ImplicitDerivativesSecondPass = false;
  }

  this->DistributeParameters(parameters);
  this->m_Transform->SetParameters(parameters);

  // MUST BE CALLED TO INITIATE PROCESSING ON SAMPLES
  this->GetValueAndDerivativeMultiThreadedInitiate();

  // CALL IF DOING THREADED POST PROCESSING
  this->GetValueAndDerivativeMultiThreadedPostProcessInitiate();
  for (ThreadIdType threadId = 1; threadId < this->m_NumberOfWorkUnits; threadId++)
  {
    this->m_MMIMetricPerThreadVariables[0].JointPDFSum += this->m_MMIMetricPerThreadVariables[threadId].JointPDFSum;
  }
  if (this->m_MMIMetricPerThreadVariables[0].JointPDFSum < itk::NumericTraits<PDFValueType>::epsilon())
  {
    itkExceptionMacro("Joint PDF summed to zero");
  }

  std::fill(this->m_MovingImageMarginalPDF.begin(), this->m_MovingImageMarginalPDF.end(), 0.0F);

  PDFValueType totalMassOfPDF = 0.0;
  for (unsigned int i = 0; i < this->m_NumberOfHistogramBins; i++)
  {
    totalMassOfPDF += this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[i];
  }

  const PDFValueType  normalizationFactor = 1.0 / this->m_MMIMetricPerThreadVariables[0].JointPDFSum;
  JointPDFValueType * pdfPtr = this->m_MMIMetricPerThreadVariables[0].JointPDF->GetBufferPointer();
  for (unsigned int i = 0; i < this->m_NumberOfHistogramBins; i++)
  {
    PDFValueType * movingMarginalPtr = &(m_MovingImageMarginalPDF[0]);
    for (unsigned int j = 0; j < this->m_NumberOfHistogramBins; j++)
    {
      *(pdfPtr) *= normalizationFactor;
      *(movingMarginalPtr++) += *(pdfPtr++);
    }
  }

  if (this->m_NumberOfPixelsCounted < this->m_NumberOfFixedImageSamples / 16)
  {
    itkExceptionMacro("Too many samples map outside moving image buffer: "
                      << this->m_NumberOfPixelsCounted << " / " << this->m_NumberOfFixedImageSamples << std::endl);
  }

  // Normalize the fixed image marginal PDF
  if (totalMassOfPDF == 0.0)
  {
    itkExceptionMacro("Fixed image marginal PDF summed to zero");
  }
  for (unsigned int bin = 0; bin < this->m_NumberOfHistogramBins; bin++)
  {
    this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[bin] /= totalMassOfPDF;
  }

  /**
   * Compute the metric by double summation over histogram.
   */

  // Setup pointer to point to the first bin
  JointPDFValueType * jointPDFPtr = this->m_MMIMetricPerThreadVariables[0].JointPDF->GetBufferPointer();

  // Initialize sum to zero
  PDFValueType sum = 0.0;

  const PDFValueType nFactor = 1.0 / (this->m_MovingImageBinSize * this->m_NumberOfPixelsCounted);
  for (unsigned int fixedIndex = 0; fixedIndex < this->m_NumberOfHistogramBins; ++fixedIndex)
  {
    const PDFValueType fixedImagePDFValue = this->m_MMIMetricPerThreadVariables[0].FixedImageMarginalPDF[fixedIndex];
    for (unsigned int movingIndex = 0; movingIndex < this->m_NumberOfHistogramBins; ++movingIndex, jointPDFPtr++)
    {
      const PDFValueType movingImagePDFValue = this->m_MovingImageMarginalPDF[movingIndex];
      const PDFValueType jointPDFValue = *(jointPDFPtr);

      // check for non-zero bin contribution
      const PDFValueType closeToZero = std::numeric_limits<PDFValueType>::epsilon();
      if (jointPDFValue > closeToZero && movingImagePDFValue > closeToZero)
      {
        const PDFValueType pRatio = std::log(jointPDFValue / movingImagePDFValue);

        if (fixedImagePDFValue > closeToZero)
        {
          sum += jointPDFValue * (pRatio - std::log(fixedImagePDFValue));
        }

        if (this->m_UseExplicitPDFDerivatives)
        {
          // move joint pdf derivative pointer to the right position
          JointPDFValueType const * derivPtr =
            this->m_MMIMetricPerThreadVariables[0].JointPDFDerivatives->GetBufferPointer() +
            (fixedIndex * this->m_MMIMetricPerThreadVariables[0].JointPDFDerivatives->GetOffsetTable()[2]) +
            (movingIndex * this->m_MMIMetricPerThreadVariables[0].JointPDFDerivatives->GetOffsetTable()[1]);
          for (unsigned int parameter = 0; parameter < this->m_NumberOfParameters; ++parameter, derivPtr++)
          {
            // Ref: eqn 23 of Thevenaz & Unser paper [3]
            derivative[parameter] -= (*derivPtr) * pRatio;
          } // end for-loop over parameters
        }
        else
        {
          this->m_PRatioArray[fixedIndex][movingIndex] = pRatio * nFactor;
        }
      } // end if-block to check non-zero bin contribution
    }   // end for-loop over moving index
  }     // end for-loop over fixed index

  if (!(this->m_UseExplicitPDFDerivatives))
  {
    // Second pass: This one is done for accumulating the contributions
    //              to the derivative array.
    //
    this->m_ImplicitDerivativesSecondPass = true;
    //
    // MUST BE CALLED TO INITIATE PROCESSING ON SAMPLES
    this->GetValueAndDerivativeMultiThreadedInitiate();

    // CALL IF DOING THREADED POST PROCESSING
    this->GetValueAndDerivativeMultiThreadedPostProcessInitiate();
    // Consolidate the contributions from each one of the threads to the total
    // derivative.
    for (ThreadIdType threadId = 1; threadId < this->m_NumberOfWorkUnits; ++threadId)
    {
      DerivativeType const * const source = &(this->m_MMIMetricPerThreadVariables[threadId].MetricDerivative);
      for (unsigned int pp = 0; pp < this->m_NumberOfParameters; pp++)
      {
        this->m_MMIMetricPerThreadVariables[0].MetricDerivative[pp] += (*source)[pp];
      }
    }

    derivative = this->m_MMIMetricPerThreadVariables[0].MetricDerivative;
  }

  value = static_cast<MeasureType>(-1.0 * sum);
}

/**
 * Get the match measure derivative
 */
template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetDerivative(const ParametersType & parameters,
                                                                                    DerivativeType & derivative) const
{
  MeasureType value;

  // call the combined version
  this->GetValueAndDerivative(parameters, value, derivative);
}

/**
 * Compute PDF derivatives contribution for each parameter
 */
template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::ComputePDFDerivatives(
  ThreadIdType                 threadId,
  unsigned int                 sampleNumber,
  int                          pdfMovingIndex,
  const ImageDerivativesType & movingImageGradientValue,
  PDFValueType                 cubicBSplineDerivativeValue) const
{
  // Update bins in the PDF derivatives for the current intensity pair
  // Could pre-compute

  PDFValueType precomputedWeight = 0.0;

  const int pdfFixedIndex = this->m_FixedImageSamples[sampleNumber].valueIndex;

  JointPDFDerivativesValueType * derivPtr = nullptr;

  if (this->m_UseExplicitPDFDerivatives)
  {
    derivPtr =
      this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->GetBufferPointer() +
      (pdfFixedIndex * this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->GetOffsetTable()[2]) +
      (pdfMovingIndex * this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->GetOffsetTable()[1]);
  }
  else
  {
    // Recover the precomputed weight for this specific PDF bin
    precomputedWeight = this->m_PRatioArray[pdfFixedIndex][pdfMovingIndex];
  }

  if (!this->m_TransformIsBSpline)
  {
    /**
     * Generic version which works for all transforms.
     */

    // Need to use one of the threader transforms if we're
    // not in thread 0.
    //
    // Use a raw pointer here to avoid the overhead of smart pointers.
    // For instance, Register and UnRegister have mutex locks around
    // the reference counts.
    TransformType * transform;
    if (threadId > 0)
    {
      transform = this->m_ThreaderTransform[threadId - 1];
    }
    else
    {
      transform = this->m_Transform;
    }

    // Compute the transform Jacobian.
    // Should pre-compute
    typename TransformType::JacobianType & jacobian = this->m_MMIMetricPerThreadVariables[threadId].Jacobian;
    transform->ComputeJacobianWithRespectToParameters(this->m_FixedImageSamples[sampleNumber].point, jacobian);
    for (unsigned int mu = 0; mu < this->m_NumberOfParameters; mu++)
    {
      PDFValueType innerProduct = 0.0;
      for (unsigned int dim = 0; dim < Superclass::FixedImageDimension; dim++)
      {
        innerProduct += jacobian[dim][mu] * movingImageGradientValue[dim];
      }

      const PDFValueType derivativeContribution = innerProduct * cubicBSplineDerivativeValue;

      if (this->m_UseExplicitPDFDerivatives)
      {
        *(derivPtr) -= derivativeContribution;
        ++derivPtr;
      }
      else
      {
        this->m_MMIMetricPerThreadVariables[threadId].MetricDerivative[mu] +=
          precomputedWeight * derivativeContribution;
      }
    }
  }
  else
  {
    const WeightsValueType * weights = nullptr;
    const IndexValueType *   indices = nullptr;

    BSplineTransformWeightsType *    weightsHelper = nullptr;
    BSplineTransformIndexArrayType * indicesHelper = nullptr;

    if (this->m_UseCachingOfBSplineWeights)
    {
      //
      // If the transform is of type BSplineTransform, we can obtain
      // a speed up by only processing the affected parameters.  Note that
      // these pointers are just pointing to pre-allocated rows of the caching
      // arrays. There is therefore, no need to free this memory.
      //
      weights = this->m_BSplineTransformWeightsArray[sampleNumber];
      indices = this->m_BSplineTransformIndicesArray[sampleNumber];
    }
    else
    {
      if (threadId > 0)
      {
        weightsHelper = &(this->m_ThreaderBSplineTransformWeights[threadId - 1]);
        indicesHelper = &(this->m_ThreaderBSplineTransformIndices[threadId - 1]);
      }
      else
      {
        weightsHelper = &(this->m_BSplineTransformWeights);
        indicesHelper = &(this->m_BSplineTransformIndices);
      }

      // Get Jacobian at a point. A very specialized function just for BSplines
      this->m_BSplineTransform->ComputeJacobianFromBSplineWeightsWithRespectToPosition(
        this->m_FixedImageSamples[sampleNumber].point, *weightsHelper, *indicesHelper);
    }
    for (unsigned int dim = 0; dim < Superclass::FixedImageDimension; dim++)
    {
      for (unsigned int mu = 0; mu < this->m_NumBSplineWeights; mu++)
      {
        /* The array weights contains the Jacobian values in a 1-D array
         * (because for each parameter the Jacobian is non-zero in only 1 of the
         * possible dimensions) which is multiplied by the moving image
         * gradient. */
        PDFValueType innerProduct;
        int          parameterIndex;
        if (this->m_UseCachingOfBSplineWeights)
        {
          innerProduct = movingImageGradientValue[dim] * weights[mu];
          parameterIndex = indices[mu] + this->m_BSplineParametersOffset[dim];
        }
        else
        {
          innerProduct = movingImageGradientValue[dim] * (*weightsHelper)[mu];
          parameterIndex = (*indicesHelper)[mu] + this->m_BSplineParametersOffset[dim];
        }

        const PDFValueType derivativeContribution = innerProduct * cubicBSplineDerivativeValue;

        if (this->m_UseExplicitPDFDerivatives)
        {
          JointPDFValueType * const ptr = derivPtr + parameterIndex;
          *(ptr) -= derivativeContribution;
        }
        else
        {
          this->m_MMIMetricPerThreadVariables[threadId].MetricDerivative[parameterIndex] +=
            precomputedWeight * derivativeContribution;
        }
      } // end mu for loop
    }   // end dim for loop
  }     // end if-block transform is BSpline
}

template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::DistributeParameters(
  const ParametersType & parameters) const
{
  const unsigned int n1 = this->Transform1->GetNumberOfParameters();
  const unsigned int n2 = this->Transform2->GetNumberOfParameters();
  if (parameters.Size() < n1 + n2)
  {
    itkExceptionMacro("The parameter vector has " << parameters.Size() << " values, the two transforms need "
                                                  << n1 + n2);
  }
  ParametersType p1(n1);
  ParametersType p2(n2);
  for (unsigned int i = 0; i < n1; ++i)
  {
    p1[i] = parameters[i];
  }
  for (unsigned int i = 0; i < n2; ++i)
  {
    p2[i] = parameters[n1 + i];
  }
  this->Transform1->SetParameters(p1);
  this->Transform2->SetParameters(p2);

  // Shared read-only by all threads of the following passes.
  this->m_Interpolator1 = LinearInterpolatorType::New();
  this->m_Interpolator1->SetInputImage(this->MovingImage1);
  this->m_Interpolator2 = LinearInterpolatorType::New();
  this->m_Interpolator2->SetInputImage(this->MovingImage2);
}

template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::TransformPoint(
  unsigned int           sampleNumber,
  MovingImagePointType & mappedPoint,
  bool &                 sampleOk,
  double &               movingImageValue,
  ThreadIdType           threadId) const
{
  const TransformType * transform =
    threadId > 0 ? this->m_ThreaderTransform[threadId - 1].GetPointer() : this->m_Transform.GetPointer();
  const auto &          x = this->m_FixedImageSamples[sampleNumber].point;
  mappedPoint = transform->TransformPoint(x);
  const auto z1 = this->Transform1->TransformPoint(x);
  const auto z2 = this->Transform2->TransformPoint(x);

  sampleOk = true;
  if (this->m_MovingImageMask && !this->m_MovingImageMask->IsInsideInWorldSpace(mappedPoint))
  {
    sampleOk = false;
    return;
  }
  if (this->m_InterpolatorIsBSpline)
  {
    sampleOk = this->m_BSplineInterpolator->IsInsideBuffer(mappedPoint);
    if (sampleOk)
    {
      movingImageValue = this->m_BSplineInterpolator->Evaluate(mappedPoint, threadId);
    }
    return;
  }
  // Each moving point's place in its grid is found once, for the check and the value.
  typename LinearInterpolatorType::ContinuousIndexType c1, c2;
  this->m_Interpolator1->ConvertPointToContinuousIndex(z1, c1);
  this->m_Interpolator2->ConvertPointToContinuousIndex(z2, c2);
  sampleOk = this->m_Interpolator1->IsInsideBuffer(mappedPoint) && this->m_Interpolator1->IsInsideBuffer(c1) &&
             this->m_Interpolator2->IsInsideBuffer(c2);
  if (sampleOk)
  {
    movingImageValue =
      this->m_Interpolator1->EvaluateAtContinuousIndex(c1) + this->m_Interpolator2->EvaluateAtContinuousIndex(c2);
  }
}

namespace MattesDoubleDetail
{
// The point's continuous index in the image's grid (`c`) and its nearest
// pixel, when the point lies inside the image's buffer (continuous index
// within [start - 0.5, end + 0.5) on each axis). The continuous index serves
// the gradient and the value after: the gradient image and the interpolator
// lie on the moving image's grid, so it is found once per moving point.
template <typename TImage, typename TPoint>
bool
PlaceInBuffer(const TImage *                                    image,
              const TPoint &                                    point,
              ContinuousIndex<double, TImage::ImageDimension> & c,
              typename TImage::IndexType &                      index)
{
  if (!image)
  {
    return false;
  }
  image->TransformPhysicalPointToContinuousIndex(point, c);
  const auto & region = image->GetBufferedRegion();
  for (unsigned int d = 0; d < TImage::ImageDimension; ++d)
  {
    const double start = static_cast<double>(region.GetIndex(d)) - 0.5;
    const double end = static_cast<double>(region.GetIndex(d) + static_cast<IndexValueType>(region.GetSize(d))) - 0.5;
    if (!(c[d] >= start && c[d] < end))
    {
      return false;
    }
    index[d] = static_cast<IndexValueType>(std::floor(c[d] + 0.5));
  }
  return true;
}

// The nearest pixel of a point, when the point lies inside the image's buffer.
template <typename TImage, typename TPoint>
bool
NearestBufferIndex(const TImage * image, const TPoint & point, typename TImage::IndexType & index)
{
  ContinuousIndex<double, TImage::ImageDimension> c;
  return PlaceInBuffer(image, point, c, index);
}

template <typename TGradientImage, typename TIndex, typename TDerivatives>
void
GradientAt(const TGradientImage * gradient, const TIndex & index, TDerivatives & out)
{
  const auto & g = gradient->GetPixel(index);
  for (unsigned int d = 0; d < TGradientImage::ImageDimension; ++d)
  {
    out[d] = static_cast<double>(g[d]);
  }
}
// The gradient at continuous index `c` of the gradient image's grid,
// linearly interpolated between the four nearest pixels as the value is: a
// gradient held constant over each pixel points a descent at a different
// optimum than the one of the value it descends. Neighbours beyond the buffer
// repeat its edge pixel.
template <typename TGradientImage, typename TDerivatives>
void
LinearGradientAtIndex(const TGradientImage *                                          gradient,
                      const ContinuousIndex<double, TGradientImage::ImageDimension> & c,
                      TDerivatives &                                                  out)
{
  constexpr unsigned int dimension = TGradientImage::ImageDimension;
  static_assert(dimension == 2, "the joint similarity metric works on sections");
  const auto & region = gradient->GetBufferedRegion();
  IndexValueType low[dimension], high[dimension];
  double         w[dimension];
  for (unsigned int d = 0; d < dimension; ++d)
  {
    const IndexValueType first = region.GetIndex(d);
    const IndexValueType last = first + static_cast<IndexValueType>(region.GetSize(d)) - 1;
    const double         f = std::floor(c[d]);
    w[d] = c[d] - f;
    low[d] = std::min(std::max(static_cast<IndexValueType>(f), first), last);
    high[d] = std::min(std::max(static_cast<IndexValueType>(f) + 1, first), last);
  }
  for (unsigned int e = 0; e < dimension; ++e)
  {
    out[e] = 0.0;
  }
  for (unsigned int corner = 0; corner < 4; ++corner)
  {
    typename TGradientImage::IndexType index;
    double                             weight = 1.0;
    for (unsigned int d = 0; d < dimension; ++d)
    {
      const bool up = (corner >> d) & 1u;
      index[d] = up ? high[d] : low[d];
      weight *= up ? w[d] : 1.0 - w[d];
    }
    if (weight == 0.0)
    {
      continue;
    }
    const auto & g = gradient->GetPixel(index);
    for (unsigned int e = 0; e < dimension; ++e)
    {
      out[e] += weight * static_cast<double>(g[e]);
    }
  }
}

// The same at a physical point.
template <typename TGradientImage, typename TPoint, typename TDerivatives>
void
LinearGradientAt(const TGradientImage * gradient, const TPoint & point, TDerivatives & out)
{
  ContinuousIndex<double, TGradientImage::ImageDimension> c;
  gradient->TransformPhysicalPointToContinuousIndex(point, c);
  LinearGradientAtIndex(gradient, c, out);
}
} // namespace MattesDoubleDetail

template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueAndDerivativeThread(
  ThreadIdType threadId) const
{
  int          chunkSize = this->m_NumberOfFixedImageSamples / this->m_NumberOfWorkUnits;
  unsigned int fixedImageSample = threadId * chunkSize;
  if (threadId == this->m_NumberOfWorkUnits - 1)
  {
    chunkSize = this->m_NumberOfFixedImageSamples - ((this->m_NumberOfWorkUnits - 1) * chunkSize);
  }
  if (this->m_WithinThreadPreProcess)
  {
    this->GetValueAndDerivativeThreadPreProcess(threadId, true);
  }

  const GradientImageType * gradientImage1 = this->GradientFilter1->GetOutput();
  const GradientImageType * gradientImage2 = this->GradientFilter2->GetOutput();
  int                       numSamples = 0;
  for (int count = 0; count < chunkSize; ++count, ++fixedImageSample)
  {
    const auto &                           x = this->m_FixedImageSamples[fixedImageSample].point;
    typename MaskImageType::IndexType      maskIndex;
    if (this->SampleMaskImage &&
        (!MattesDoubleDetail::NearestBufferIndex(this->SampleMaskImage.GetPointer(), x, maskIndex) ||
         this->SampleMaskImage->GetPixel(maskIndex) != 1))
    {
      continue;
    }
    const auto                                z1 = this->Transform1->TransformPoint(x);
    const auto                                z2 = this->Transform2->TransformPoint(x);
    typename MovingImageSourceType::IndexType i1, i2;
    typename LinearInterpolatorType::ContinuousIndexType c1, c2;
    if (!MattesDoubleDetail::PlaceInBuffer(this->MovingImage1.GetPointer(), z1, c1, i1) ||
        !MattesDoubleDetail::PlaceInBuffer(this->MovingImage2.GetPointer(), z2, c2, i2))
    {
      continue;
    }
    ImageDerivativesType gradient1, gradient2;
    MattesDoubleDetail::LinearGradientAtIndex(gradientImage1, c1, gradient1);
    MattesDoubleDetail::LinearGradientAtIndex(gradientImage2, c2, gradient2);
    const double value =
      this->m_Interpolator1->EvaluateAtContinuousIndex(c1) + this->m_Interpolator2->EvaluateAtContinuousIndex(c2);
    if (this->GetValueAndDerivativeThreadProcessSample2(threadId, fixedImageSample, z1, value, gradient1, gradient2))
    {
      ++numSamples;
    }
  }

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
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::GetValueAndDerivativeThreadProcessSample2(
  ThreadIdType                 threadId,
  SizeValueType                fixedImageSample,
  const MovingImagePointType & itkNotUsed(mappedPoint),
  double                       movingImageValue,
  const ImageDerivativesType & gradient1,
  const ImageDerivativesType & gradient2) const
{
  if (movingImageValue < this->m_MovingImageTrueMin || movingImageValue > this->m_MovingImageTrueMax)
  {
    return false;
  }
  if (this->m_UseExplicitPDFDerivatives || this->m_ImplicitDerivativesSecondPass)
  {
    this->FillJointJacobian(threadId, fixedImageSample, true, true);
  }
  return this->ProcessSampleWithGradients(threadId, fixedImageSample, movingImageValue, gradient1, gradient2);
}

template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::FillJointJacobian(ThreadIdType threadId,
                                                                                             unsigned int sampleNumber,
                                                                                             bool         first,
                                                                                             bool second) const
{
  constexpr unsigned int dimension = Superclass::FixedImageDimension;
  using BsplineType = BSplineBaseTransform<double, dimension, 3>;
  auto &       work = this->m_MMIMetricPerThreadVariables[threadId];
  const auto & x = this->m_FixedImageSamples[sampleNumber].point;
  work.SupportParameters.clear();
  work.SupportColumns.clear();
  const auto add = [&](const JointTransformType * transform, unsigned int offset) {
    const unsigned int n = transform->GetNumberOfParameters();
    if (const auto * bspline = dynamic_cast<const BsplineType *>(transform))
    {
      // Each coefficient moves the sample along its own axis by its weight.
      work.BsplineWeights.SetSize(bspline->GetNumberOfWeights());
      work.BsplineIndices.SetSize(bspline->GetNumberOfWeights());
      bspline->ComputeJacobianFromBSplineWeightsWithRespectToPosition(x, work.BsplineWeights, work.BsplineIndices);
      const auto perDimension = static_cast<unsigned int>(bspline->GetNumberOfParametersPerDimension());
      for (unsigned int k = 0; k < work.BsplineWeights.GetSize(); ++k)
      {
        if (work.BsplineWeights[k] == 0.0)
        {
          continue;
        }
        for (unsigned int d = 0; d < dimension; ++d)
        {
          const unsigned int p = static_cast<unsigned int>(work.BsplineIndices[k]) + d * perDimension;
          if (p >= n || offset + p >= this->m_NumberOfParameters)
          {
            continue;
          }
          work.SupportParameters.push_back(offset + p);
          for (unsigned int e = 0; e < dimension; ++e)
          {
            work.SupportColumns.push_back(e == d ? work.BsplineWeights[k] : 0.0);
          }
        }
      }
      return;
    }
    transform->ComputeJacobianWithRespectToParameters(x, work.Jacobian);
    for (unsigned int p = 0; p < n && offset + p < this->m_NumberOfParameters; ++p)
    {
      work.SupportParameters.push_back(offset + p);
      for (unsigned int d = 0; d < dimension; ++d)
      {
        work.SupportColumns.push_back(work.Jacobian[d][p]);
      }
    }
  };
  if (first)
  {
    add(this->Transform1.GetPointer(), 0);
  }
  if (second)
  {
    add(this->Transform2.GetPointer(), this->Transform1->GetNumberOfParameters());
  }
}

template <typename TFixedImage, typename TMovingImage>
bool
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::ProcessSampleWithGradients(
  ThreadIdType                 threadId,
  SizeValueType                fixedImageSample,
  double                       movingImageValue,
  const ImageDerivativesType & gradient1,
  const ImageDerivativesType & gradient2) const
{
  if (movingImageValue < this->m_MovingImageTrueMin || movingImageValue > this->m_MovingImageTrueMax)
  {
    return false;
  }
  const PDFValueType movingImageParzenWindowTerm =
    movingImageValue / this->m_MovingImageBinSize - this->m_MovingImageNormalizedMin;
  auto movingImageParzenWindowIndex = static_cast<OffsetValueType>(movingImageParzenWindowTerm);
  if (movingImageParzenWindowIndex < 2)
  {
    movingImageParzenWindowIndex = 2;
  }
  else
  {
    const OffsetValueType nindex = static_cast<OffsetValueType>(this->m_NumberOfHistogramBins) - 3;
    if (movingImageParzenWindowIndex > nindex)
    {
      movingImageParzenWindowIndex = nindex;
    }
  }
  int                pdfMovingIndex = static_cast<int>(movingImageParzenWindowIndex) - 1;
  const int          pdfMovingIndexMax = static_cast<int>(movingImageParzenWindowIndex) + 2;
  const unsigned int fixedImageParzenWindowIndex = this->m_FixedImageSamples[fixedImageSample].valueIndex;
  this->m_MMIMetricPerThreadVariables[threadId].FixedImageMarginalPDF[fixedImageParzenWindowIndex] += 1;

  PDFValueType movingImageParzenWindowArg = static_cast<PDFValueType>(pdfMovingIndex) - movingImageParzenWindowTerm;
  JointPDFValueType * pdfPtr = this->m_MMIMetricPerThreadVariables[threadId].JointPDF->GetBufferPointer() +
                               (fixedImageParzenWindowIndex * this->m_NumberOfHistogramBins) + pdfMovingIndex;
  while (pdfMovingIndex <= pdfMovingIndexMax)
  {
    *(pdfPtr++) += static_cast<PDFValueType>(this->m_CubicBSplineKernel->Evaluate(movingImageParzenWindowArg));
    if (this->m_UseExplicitPDFDerivatives || this->m_ImplicitDerivativesSecondPass)
    {
      const PDFValueType cubicBSplineDerivativeValue =
        this->m_CubicBSplineDerivativeKernel->Evaluate(movingImageParzenWindowArg);
      this->ComputePDFDerivatives2(
        threadId, fixedImageSample, pdfMovingIndex, gradient1, gradient2, cubicBSplineDerivativeValue);
    }
    movingImageParzenWindowArg += 1.0;
    ++pdfMovingIndex;
  }
  return true;
}

template <typename TFixedImage, typename TMovingImage>
void
MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>::ComputePDFDerivatives2(
  ThreadIdType                 threadId,
  unsigned int                 sampleNumber,
  int                          pdfMovingIndex,
  const ImageDerivativesType & gradient1,
  const ImageDerivativesType & gradient2,
  PDFValueType                 cubicBSplineDerivativeValue) const
{
  const int                      pdfFixedIndex = this->m_FixedImageSamples[sampleNumber].valueIndex;
  JointPDFDerivativesValueType * derivPtr = nullptr;
  PDFValueType                   precomputedWeight = 0.0;
  if (this->m_UseExplicitPDFDerivatives)
  {
    derivPtr =
      this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->GetBufferPointer() +
      (pdfFixedIndex * this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->GetOffsetTable()[2]) +
      (pdfMovingIndex * this->m_MMIMetricPerThreadVariables[threadId].JointPDFDerivatives->GetOffsetTable()[1]);
  }
  else
  {
    precomputedWeight = this->m_PRatioArray[pdfFixedIndex][pdfMovingIndex];
  }
  constexpr unsigned int dimension = Superclass::FixedImageDimension;
  const unsigned int     n1 = this->Transform1->GetNumberOfParameters();
  auto &                 work = this->m_MMIMetricPerThreadVariables[threadId];
  // Only the parameters that move the sample contribute.
  const double * column = work.SupportColumns.data();
  for (const unsigned int mu : work.SupportParameters)
  {
    const ImageDerivativesType & g = mu < n1 ? gradient1 : gradient2;
    PDFValueType                 innerProduct = 0.0;
    for (unsigned int dim = 0; dim < dimension; ++dim)
    {
      innerProduct += column[dim] * g[dim];
    }
    column += dimension;
    const PDFValueType derivativeContribution = innerProduct * cubicBSplineDerivativeValue;
    if (this->m_UseExplicitPDFDerivatives)
    {
      derivPtr[mu] -= derivativeContribution;
    }
    else
    {
      work.MetricDerivative[mu] += precomputedWeight * derivativeContribution;
    }
  }
}

} // end namespace itk

#endif
