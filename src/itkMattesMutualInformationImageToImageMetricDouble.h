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
#ifndef itkMattesMutualInformationImageToImageMetricDouble_h
#define itkMattesMutualInformationImageToImageMetricDouble_h

#include "itkImageToImageMetric.h"
#include "itkPoint.h"
#include "itkIndex.h"
#include "itkBSplineDerivativeKernelFunction.h"
#include "itkArray2D.h"
#include "itkBSplineBaseTransform.h"
#include "itkLinearInterpolateImageFunction.h"

#include <mutex>
#include <vector>
#include "itkGradientRecursiveGaussianImageFilter.h"
#include "itkCovariantVector.h"

class wxRichTextCtrl;


namespace itk
{
/** \class MattesMutualInformationImageToImageMetricDouble
 * \brief Mattes mutual information between one fixed image and the sum of two
 * moving images, each under its own transform.
 *
 * At a fixed point x the moving intensity is MovingImage1(Transform1(x)) +
 * MovingImage2(Transform2(x)). The parameter vector holds Transform1's
 * parameters followed by Transform2's; the base's main transform receives the
 * whole vector (a placeholder that reports the joint length), while the metric
 * splits it and writes each block into its own transform, so both transforms
 * end with the last evaluated parameters.
 *
 * The histogram, Parzen windows, threaded passes and derivative modes are
 * those of MattesMutualInformationImageToImageMetric. The derivative pass reads
 * the gradient images of GradientFilter1 and GradientFilter2, which the caller
 * updates beforehand, and takes only fixed samples where SampleMaskImage is 1.
 *
 * The two moving images must share one buffered size: Initialize walks them
 * pixel by pixel together to find the moving range [min of both minima, sum of
 * both maxima].
 */
template <typename TFixedImage, typename TMovingImage>
class ITK_TEMPLATE_EXPORT MattesMutualInformationImageToImageMetricDouble
  : public ImageToImageMetric<TFixedImage, TMovingImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MattesMutualInformationImageToImageMetricDouble);

  /** Standard class type aliases. */
  using Self = MattesMutualInformationImageToImageMetricDouble;
  using Superclass = ImageToImageMetric<TFixedImage, TMovingImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  /** Method for creation through the object factory. */
  itkNewMacro(Self);

  /** Run-time type information (and related methods). */
  itkTypeMacro(MattesMutualInformationImageToImageMetricDouble, ImageToImageMetric);

  /** Types inherited from Superclass. */
  using TransformType = typename Superclass::TransformType;
  using TransformPointer = typename Superclass::TransformPointer;
  using TransformJacobianType = typename Superclass::TransformJacobianType;
  using InterpolatorType = typename Superclass::InterpolatorType;
  using MeasureType = typename Superclass::MeasureType;
  using DerivativeType = typename Superclass::DerivativeType;
  using ParametersType = typename Superclass::ParametersType;
  using FixedImageType = typename Superclass::FixedImageType;
  using MovingImageType = typename Superclass::MovingImageType;
  using MovingImagePointType = typename Superclass::MovingImagePointType;
  using FixedImageConstPointer = typename Superclass::FixedImageConstPointer;
  using MovingImageConstPointer = typename Superclass::MovingImageConstPointer;
  using BSplineTransformWeightsType = typename Superclass::BSplineTransformWeightsType;
  using BSplineTransformIndexArrayType = typename Superclass::BSplineTransformIndexArrayType;

  using CoordinateRepresentationType = typename Superclass::CoordinateRepresentationType;
  using FixedImageSampleContainer = typename Superclass::FixedImageSampleContainer;
  using ImageDerivativesType = typename Superclass::ImageDerivativesType;
  using WeightsValueType = typename Superclass::WeightsValueType;
  using IndexValueType = typename Superclass::IndexValueType;

  using OffsetValueType = typename FixedImageType::OffsetValueType;

  /** The moving image dimension. */
  static constexpr unsigned int MovingImageDimension = MovingImageType::ImageDimension;

  using MovingImageSourceType = Image<float, 2>;
  using MaskImageType = Image<unsigned char, 2>;
  using JointTransformType = Transform<double, 2, 2>;
  using GradientImageType = Image<CovariantVector<float, 2>, 2>;
  using GradientFilterType = GradientRecursiveGaussianImageFilter<MovingImageSourceType, GradientImageType>;

  /** Assigned directly by the driver that owns the metric. */
  wxRichTextCtrl *                       LogControl = nullptr;
  typename MovingImageSourceType::Pointer SmoothedFixedImage;
  typename MovingImageSourceType::Pointer MovingImage1;
  typename MovingImageSourceType::Pointer MovingImage2;
  /** Maps fixed points into MovingImage1; takes the leading block of the vector. */
  typename JointTransformType::Pointer Transform1;
  /** Maps fixed points into MovingImage2; takes the block after Transform1's. */
  typename JointTransformType::Pointer Transform2;
  /** Updated by the caller before the first derivative pass. */
  typename GradientFilterType::Pointer GradientFilter1;
  typename GradientFilterType::Pointer GradientFilter2;
  /** A fixed sample enters the derivative pass only where its nearest pixel is 1. */
  typename MaskImageType::Pointer SampleMaskImage;
  typename MaskImageType::Pointer MovingMaskImage;

  /**
   *  Initialize the Metric by
   *  (1) making sure that all the components are present and plugged
   *      together correctly,
   *  (2) uniformly select NumberOfSpatialSamples within
   *      the FixedImageRegion, and
   *  (3) allocate memory for pdf data structures. */
  void
  Initialize() override;

  /**  Get the value. */
  MeasureType
  GetValue(const ParametersType & parameters) const override;

  /** Get the derivatives of the match measure. */
  void
  GetDerivative(const ParametersType & parameters, DerivativeType & derivative) const override;

  /**  Get the value and derivatives for single valued optimizers. */
  void
  GetValueAndDerivative(const ParametersType & parameters,
                        MeasureType &          value,
                        DerivativeType &       derivative) const override;

  /** Number of bins to used in the histogram.
   * According to Mattes et al the optimum value is 50.
   * The minimum value is 5 due to the padding required by the Parzen
   * windowing with a cubic-BSpline kernel. Note that even if the metric
   * is used on binary images, the number of bins should at least be
   * equal to five. */
  itkSetClampMacro(NumberOfHistogramBins, SizeValueType, 5, NumericTraits<SizeValueType>::max());
  itkGetConstReferenceMacro(NumberOfHistogramBins, SizeValueType);

  /** This variable selects the method to be used for computing the Metric
   * derivatives with respect to the Transform parameters. Two modes of
   * computation are available. The choice between one and the other is a
   * trade-off between computation speed and memory allocations. The two modes
   * are described in detail below:
   *
   * UseExplicitPDFDerivatives = True
   * will compute the Metric derivative by first calculating the derivatives of
   * each one of the Joint PDF bins with respect to each one of the Transform
   * parameters and then accumulating these contributions in the final metric
   * derivative array by using a bin-specific weight.  The memory required for
   * storing the intermediate derivatives is a 3D array of floating point values with size
   * equals to the product of (number of histogram bins)^2 times number of
   * transform parameters. This method is well suited for Transform with a small
   * number of parameters.
   *
   * UseExplicitPDFDerivatives = False will compute the Metric derivative by
   * first computing the weights for each one of the Joint PDF bins and caching
   * them into an array. Then it will revisit each one of the PDF bins for
   * computing its weighted contribution to the full derivative array. In this
   * method an extra 2D array is used for storing the weights of each one of
   * the PDF bins. This is an array of floating point values with size equals to (number of
   * histogram bins)^2. This method is well suited for Transforms with a large
   * number of parameters, such as, BSplineTransforms. */
  itkSetMacro(UseExplicitPDFDerivatives, bool);
  itkGetConstReferenceMacro(UseExplicitPDFDerivatives, bool);
  itkBooleanMacro(UseExplicitPDFDerivatives);

  /** The marginal PDFs are stored as std::vector. */
  using PDFValueType = double; // NOTE:  floating point precision is not as stable.  Double precision proves faster and
                               // more robust in real-world testing.

  /** Typedef for the joint PDF and PDF derivatives are stored as ITK Images. */
  using JointPDFType = Image<PDFValueType, 2>;
  using JointPDFDerivativesType = Image<PDFValueType, 3>;

  /**
   * Get the internal JointPDF image that was used in
   * creating the metric value.
   */
  const typename JointPDFType::Pointer
  GetJointPDF() const
  {
    if (this->m_MMIMetricPerThreadVariables == nullptr)
    {
      return JointPDFType::Pointer(nullptr);
    }
    return this->m_MMIMetricPerThreadVariables[0].JointPDF;
  }

  /**
   * Get the internal JointPDFDeriviative image that was used in
   * creating the metric derivative value.
   * This is only created when UseExplicitPDFDerivatives is ON, and
   * derivatives are requested.
   */
  const typename JointPDFDerivativesType::Pointer
  GetJointPDFDerivatives() const
  {
    if (this->m_MMIMetricPerThreadVariables == nullptr)
    {
      return JointPDFDerivativesType::Pointer(nullptr);
    }
    return this->m_MMIMetricPerThreadVariables[0].JointPDFDerivatives;
  }

protected:
  MattesMutualInformationImageToImageMetricDouble();
  ~MattesMutualInformationImageToImageMetricDouble() override;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

  using JointPDFIndexType = JointPDFType::IndexType;
  using JointPDFValueType = JointPDFType::PixelType;
  using JointPDFRegionType = JointPDFType::RegionType;
  using JointPDFSizeType = JointPDFType::SizeType;
  using JointPDFDerivativesIndexType = JointPDFDerivativesType::IndexType;
  using JointPDFDerivativesValueType = JointPDFDerivativesType::PixelType;
  using JointPDFDerivativesRegionType = JointPDFDerivativesType::RegionType;
  using JointPDFDerivativesSizeType = JointPDFDerivativesType::SizeType;

  /** Typedefs for BSpline kernel and derivative functions. */
  using CubicBSplineFunctionType = BSplineKernelFunction<3, PDFValueType>;
  using CubicBSplineDerivativeFunctionType = BSplineDerivativeKernelFunction<3, PDFValueType>;

  /** Precompute fixed image parzen window indices. */
  void
  ComputeFixedImageParzenWindowIndices(FixedImageSampleContainer & samples);

  /** Compute PDF derivative contribution for each parameter. */
  void
  ComputePDFDerivatives(ThreadIdType                 threadId,
                        unsigned int                 sampleNumber,
                        int                          pdfMovingIndex,
                        const ImageDerivativesType & movingImageGradientValue,
                        PDFValueType                 cubicBSplineDerivativeValue) const;

  /** Derivative contributions of one sample and one moving bin for both
   * transforms: parameters before Transform1's count take gradient 1, the
   * others gradient 2. The joint Jacobian of the sample is in the thread's
   * Jacobian (see FillJointJacobian). */
  void
  ComputePDFDerivatives2(ThreadIdType                 threadId,
                         unsigned int                 sampleNumber,
                         int                          pdfMovingIndex,
                         const ImageDerivativesType & gradient1,
                         const ImageDerivativesType & gradient2,
                         PDFValueType                 cubicBSplineDerivativeValue) const;

  /** The thread's joint Jacobian at the sample by its non-zero columns:
   * Transform1's block, then Transform2's offset by Transform1's count; a
   * block whose transform takes no part stays out. A B-spline transform gives
   * only the columns of the coefficients that support the sample. */
  void
  FillJointJacobian(ThreadIdType threadId, unsigned int sampleNumber, bool first, bool second) const;

  /** Histogram update of one sample with derivative contributions from the
   * two gradients; false when the value lies outside the moving range. */
  bool
  ProcessSampleWithGradients(ThreadIdType                 threadId,
                             SizeValueType                fixedImageSample,
                             double                       movingImageValue,
                             const ImageDerivativesType & gradient1,
                             const ImageDerivativesType & gradient2) const;

  /** Writes the leading block of the vector into Transform1, the next into
   * Transform2, and rebuilds the interpolators of the two moving images. */
  void
  DistributeParameters(const ParametersType & parameters) const;

  void
  TransformPoint(unsigned int           sampleNumber,
                 MovingImagePointType & mappedPoint,
                 bool &                 sampleOk,
                 double &               movingImageValue,
                 ThreadIdType           threadId) const override;

  void
  GetValueAndDerivativeThread(ThreadIdType threadId) const override;

  virtual bool
  GetValueAndDerivativeThreadProcessSample2(ThreadIdType                 threadId,
                                            SizeValueType                fixedImageSample,
                                            const MovingImagePointType & mappedPoint,
                                            double                       movingImageValue,
                                            const ImageDerivativesType & gradient1,
                                            const ImageDerivativesType & gradient2) const;

  using LinearInterpolatorType = LinearInterpolateImageFunction<MovingImageSourceType, double>;
  mutable typename LinearInterpolatorType::Pointer m_Interpolator1;
  mutable typename LinearInterpolatorType::Pointer m_Interpolator2;
  PDFValueType                                     m_MovingImage1TrueMax{ 0.0 };
  PDFValueType                                     m_MovingImage2TrueMax{ 0.0 };

  void
  GetValueThreadPreProcess(ThreadIdType threadId, bool withinSampleThread) const override;
  void
  GetValueThreadPostProcess(ThreadIdType threadId, bool withinSampleThread) const override;
  // NOTE:  The signature in base class requires that movingImageValue is of type double
  bool
  GetValueThreadProcessSample(ThreadIdType                 threadId,
                              SizeValueType                fixedImageSample,
                              const MovingImagePointType & mappedPoint,
                              double                       movingImageValue) const override;

  void
  GetValueAndDerivativeThreadPreProcess(ThreadIdType threadId, bool withinSampleThread) const override;
  void
  GetValueAndDerivativeThreadPostProcess(ThreadIdType threadId, bool withinSampleThread) const override;
  // NOTE:  The signature in base class requires that movingImageValue is of type double
  bool
  GetValueAndDerivativeThreadProcessSample(ThreadIdType                 threadId,
                                           SizeValueType                fixedImageSample,
                                           const MovingImagePointType & mappedPoint,
                                           double                       movingImageValue,
                                           const ImageDerivativesType & movingImageGradientValue) const override;

  /** Variables to define the marginal and joint histograms. */
  SizeValueType m_NumberOfHistogramBins{ 50 };
  PDFValueType  m_MovingImageNormalizedMin{ 0.0 };
  PDFValueType  m_FixedImageNormalizedMin{ 0.0 };
  PDFValueType  m_FixedImageTrueMin{ 0.0 };
  PDFValueType  m_FixedImageTrueMax{ 0.0 };
  PDFValueType  m_MovingImageTrueMin{ 0.0 };
  PDFValueType  m_MovingImageTrueMax{ 0.0 };
  PDFValueType  m_FixedImageBinSize{ 0.0 };
  PDFValueType  m_MovingImageBinSize{ 0.0 };

  /** Cubic BSpline kernel for computing Parzen histograms. */
  typename CubicBSplineFunctionType::Pointer           m_CubicBSplineKernel;
  typename CubicBSplineDerivativeFunctionType::Pointer m_CubicBSplineDerivativeKernel;

  /** Helper array for storing the values of the JointPDF ratios. */
  using PRatioType = PDFValueType;
  using PRatioArrayType = Array2D<PRatioType>;

  mutable PRatioArrayType m_PRatioArray;

  /** The moving image marginal PDF. */
  using MarginalPDFType = std::vector<PDFValueType>;
  mutable MarginalPDFType m_MovingImageMarginalPDF;

  struct MMIMetricPerThreadStruct
  {
    int JointPDFStartBin;
    int JointPDFEndBin;

    PDFValueType JointPDFSum;

    /** Helper variable for accumulating the derivative of the metric. */
    DerivativeType MetricDerivative;

    /** The joint PDF and PDF derivatives. */
    typename JointPDFType::Pointer            JointPDF;
    typename JointPDFDerivativesType::Pointer JointPDFDerivatives;

    typename TransformType::JacobianType Jacobian;

    /** The sample's joint Jacobian by its non-zero columns: the parameter
     * index of each and its FixedImageDimension entries, one after another. */
    std::vector<unsigned int> SupportParameters;
    std::vector<double>       SupportColumns;
    /** B-spline weights and coefficient indices of one sample. */
    Array<double>        BsplineWeights;
    Array<unsigned long> BsplineIndices;

    MarginalPDFType FixedImageMarginalPDF;
  };

#if !defined(ITK_WRAPPING_PARSER)
  itkPadStruct(ITK_CACHE_LINE_ALIGNMENT, MMIMetricPerThreadStruct, PaddedMMIMetricPerThreadStruct);
  itkAlignedTypedef(ITK_CACHE_LINE_ALIGNMENT, PaddedMMIMetricPerThreadStruct, AlignedMMIMetricPerThreadStruct);
  // Due to a bug in older version of Visual Studio where std::vector resize
  // uses a value instead of a const reference, this must be a pointer.
  // See
  //   http://thetweaker.wordpress.com/2010/05/05/stdvector-of-aligned-elements/
  //   http://connect.microsoft.com/VisualStudio/feedback/details/692988
  mutable AlignedMMIMetricPerThreadStruct * m_MMIMetricPerThreadVariables;
#endif

  bool         m_UseExplicitPDFDerivatives{ true };
  mutable bool m_ImplicitDerivativesSecondPass{ false };
};
} // end namespace itk

// The program's only instance is compiled once, in RegistrationJoint.cpp.
namespace itk
{
extern template class MattesMutualInformationImageToImageMetricDouble<Image<float, 2>, Image<float, 2>>;
} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#  include "itkMattesMutualInformationImageToImageMetricDouble.hxx"
#endif

#endif
