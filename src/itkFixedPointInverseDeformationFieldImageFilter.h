#ifndef itkFixedPointInverseDeformationFieldImageFilter_h
#define itkFixedPointInverseDeformationFieldImageFilter_h

#include <itkImageToImageFilter.h>
#include <itkPoint.h>
#include <itkVector.h>

namespace itk
{
/** \class FixedPointInverseDeformationFieldImageFilter
 * \brief Inverts a displacement field by fixed-point iteration.
 *
 * The output u on the grid given by Size, OutputSpacing and OutputOrigin
 * approximates u(p) = -D(p + u(p)) for the input field D, that is the inverse
 * of x -> x + D(x). It makes NumberOfIterations + 1 passes; a point whose
 * p + u(p) leaves the input field keeps its current value. The output keeps
 * the input's direction.
 */
template <typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT FixedPointInverseDeformationFieldImageFilter
  : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(FixedPointInverseDeformationFieldImageFilter);

  using Self = FixedPointInverseDeformationFieldImageFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(FixedPointInverseDeformationFieldImageFilter, ImageToImageFilter);

  using InputImageType = TInputImage;
  using InputImagePointer = typename InputImageType::Pointer;
  using InputImageConstPointer = typename InputImageType::ConstPointer;
  using InputImageRegionType = typename InputImageType::RegionType;
  using InputImagePixelType = typename InputImageType::PixelType;
  using OutputImageType = TOutputImage;
  using OutputImagePointer = typename OutputImageType::Pointer;
  using OutputImageRegionType = typename OutputImageType::RegionType;
  using OutputImagePixelType = typename OutputImageType::PixelType;

  static constexpr unsigned int ImageDimension = TOutputImage::ImageDimension;

  using SizeType = typename OutputImageType::SizeType;
  using SpacingType = typename OutputImageType::SpacingType;
  using OriginPointType = typename OutputImageType::PointType;

  itkSetMacro(NumberOfIterations, unsigned int);
  itkGetConstMacro(NumberOfIterations, unsigned int);

  itkSetMacro(Size, SizeType);
  itkGetConstReferenceMacro(Size, SizeType);

  itkSetMacro(OutputSpacing, SpacingType);
  virtual void
  SetOutputSpacing(const double * values);
  itkGetConstReferenceMacro(OutputSpacing, SpacingType);

  itkSetMacro(OutputOrigin, OriginPointType);
  virtual void
  SetOutputOrigin(const double * values);

protected:
  FixedPointInverseDeformationFieldImageFilter();
  ~FixedPointInverseDeformationFieldImageFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateOutputInformation() override;
  // The whole input is read, whatever part of it the output grid covers.
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  unsigned int    m_NumberOfIterations{ 5 };
  SizeType        m_Size;
  SpacingType     m_OutputSpacing;
  OriginPointType m_OutputOrigin;
};
} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#  include "itkFixedPointInverseDeformationFieldImageFilter.hxx"
#endif

#endif
