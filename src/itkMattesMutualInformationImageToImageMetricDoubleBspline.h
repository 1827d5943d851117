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
#ifndef itkMattesMutualInformationImageToImageMetricDoubleBspline_h
#define itkMattesMutualInformationImageToImageMetricDoubleBspline_h

#include "itkMattesMutualInformationImageToImageMetricDouble.h"

namespace itk
{
/** \class MattesMutualInformationImageToImageMetricDoubleBspline
 * \brief The two-image Mattes metric for two deformations of moving images
 * that each cover only part of the fixed image.
 *
 * In the derivative pass a moving image takes part at a fixed sample only
 * where its grid image (the image its transform's control-point grid was laid
 * over) contains the sample and its transform maps the sample inside the
 * moving image on a nonzero MovingMaskImage pixel. Where both take part the
 * moving intensity is their sum, where one does it is that image alone, and
 * the sample's derivative contributions go only to the coefficients of the
 * transforms that took part. A grid image that is not set counts as the fixed
 * image. The value pass is the single-image one of the base metric under the
 * main transform.
 */
template <typename TFixedImage, typename TMovingImage>
class ITK_TEMPLATE_EXPORT MattesMutualInformationImageToImageMetricDoubleBspline
  : public MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MattesMutualInformationImageToImageMetricDoubleBspline);

  using Self = MattesMutualInformationImageToImageMetricDoubleBspline;
  using Superclass = MattesMutualInformationImageToImageMetricDouble<TFixedImage, TMovingImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(MattesMutualInformationImageToImageMetricDoubleBspline, MattesMutualInformationImageToImageMetricDouble);

  using typename Superclass::MovingImageSourceType;
  using typename Superclass::MovingImagePointType;
  using typename Superclass::ImageDerivativesType;
  using typename Superclass::PDFValueType;

  /** Fixed-space images whose buffers say where each moving image takes part. */
  typename MovingImageSourceType::Pointer GridImage1;
  typename MovingImageSourceType::Pointer GridImage2;

protected:
  // A joint PDF derivative per coefficient would hold coefficients x bins x
  // bins values per work unit (hundreds of megabytes on a large section), so
  // the derivative is gathered through the bin ratios in a second pass.
  MattesMutualInformationImageToImageMetricDoubleBspline() { this->SetUseExplicitPDFDerivatives(false); }
  ~MattesMutualInformationImageToImageMetricDoubleBspline() override = default;

  void
  TransformPoint(unsigned int           sampleNumber,
                 MovingImagePointType & mappedPoint,
                 bool &                 sampleOk,
                 double &               movingImageValue,
                 ThreadIdType           threadId) const override;

  void
  GetValueAndDerivativeThread(ThreadIdType threadId) const override;

  /** The update for a sample that only moving image 1 takes part in. */
  virtual bool
  GetValueAndDerivativeThreadProcessSample1A(ThreadIdType                 threadId,
                                             SizeValueType                fixedImageSample,
                                             const MovingImagePointType & mappedPoint,
                                             double                       movingImageValue,
                                             const ImageDerivativesType & gradient) const;
  /** The update for a sample that only moving image 2 takes part in. */
  virtual bool
  GetValueAndDerivativeThreadProcessSample1B(ThreadIdType                 threadId,
                                             SizeValueType                fixedImageSample,
                                             const MovingImagePointType & mappedPoint,
                                             double                       movingImageValue,
                                             const ImageDerivativesType & gradient) const;
};
} // namespace itk

// The program's only instance is compiled once, in RegistrationJoint.cpp.
namespace itk
{
extern template class MattesMutualInformationImageToImageMetricDoubleBspline<Image<float, 2>, Image<float, 2>>;
} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#  include "itkMattesMutualInformationImageToImageMetricDoubleBspline.hxx"
#endif

#endif
