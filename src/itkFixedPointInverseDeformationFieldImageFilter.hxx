/*
 * Computes the inverse of a displacement field on a grid chosen by the caller. The pipeline first
 * has the output grid set, then the whole input requested, and only then runs GenerateData, which
 * relies on both steps. That method negates the input and refines the output in place over a fixed
 * number of passes, without a convergence test. Size has to be set before an update, since its
 * default of zero describes an empty output.
 */
#ifndef itkFixedPointInverseDeformationFieldImageFilter_hxx
#define itkFixedPointInverseDeformationFieldImageFilter_hxx

#include "itkFixedPointInverseDeformationFieldImageFilter.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkVectorLinearInterpolateImageFunction.h>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
FixedPointInverseDeformationFieldImageFilter<TInputImage, TOutputImage>::FixedPointInverseDeformationFieldImageFilter()
{
  this->SetNumberOfRequiredInputs(1);
  m_Size.Fill(0);
  m_OutputSpacing.Fill(1.0);
  m_OutputOrigin.Fill(0.0);
}

// The pointer must give at least ImageDimension numbers. The call with a SpacingType reaches the
// setter made by itkSetMacro, not this overload.
template <typename TInputImage, typename TOutputImage>
void
FixedPointInverseDeformationFieldImageFilter<TInputImage, TOutputImage>::SetOutputSpacing(const double * values)
{
  SpacingType s;
  for (unsigned int d = 0; d < ImageDimension; ++d)
    s[d] = values[d];
  this->SetOutputSpacing(s);
}

template <typename TInputImage, typename TOutputImage>
void
FixedPointInverseDeformationFieldImageFilter<TInputImage, TOutputImage>::SetOutputOrigin(const double * values)
{
  OriginPointType p;
  for (unsigned int d = 0; d < ImageDimension; ++d)
    p[d] = values[d];
  this->SetOutputOrigin(p);
}

template <typename TInputImage, typename TOutputImage>
void
FixedPointInverseDeformationFieldImageFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os,
                                                                                  Indent         indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Number of iterations: " << m_NumberOfIterations << std::endl;
  os << std::endl;
}

template <typename TInputImage, typename TOutputImage>
void
FixedPointInverseDeformationFieldImageFilter<TInputImage, TOutputImage>::GenerateOutputInformation()
{
  // Goes first because it copies the input's geometry to the output; region, spacing and origin
  // are then replaced and the direction stays. The new region starts at index 0.
  Superclass::GenerateOutputInformation();
  OutputImageType * output = this->GetOutput();
  if (output == nullptr)
    return;
  OutputImageRegionType region;
  region.SetSize(m_Size);
  output->SetLargestPossibleRegion(region);
  output->SetSpacing(m_OutputSpacing);
  output->SetOrigin(m_OutputOrigin);
}

template <typename TInputImage, typename TOutputImage>
void
FixedPointInverseDeformationFieldImageFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  // p + u(p) can land anywhere in the input, so a region derived from the output's request could
  // be too small.
  Superclass::GenerateInputRequestedRegion();
  auto * input = const_cast<InputImageType *>(this->GetInput());
  if (input != nullptr)
    input->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage>
void
FixedPointInverseDeformationFieldImageFilter<TInputImage, TOutputImage>::GenerateData()
{
  const InputImageType * input = this->GetInput();
  OutputImageType *      output = this->GetOutput();
  if (input == nullptr)
  {
    itkExceptionMacro(<< "\n Input is missing.");
  }

  // Negated copy of the input, so that each pass interpolates -D directly.
  auto negated = InputImageType::New();
  negated->SetRegions(input->GetLargestPossibleRegion());
  // The interpolator turns physical points into indices through this geometry, so it has to match
  // the input's in full.
  negated->SetOrigin(input->GetOrigin());
  negated->SetSpacing(input->GetSpacing());
  negated->SetDirection(input->GetDirection());
  negated->Allocate();
  {
    ImageRegionConstIterator<InputImageType> in(input, input->GetLargestPossibleRegion());
    ImageRegionIterator<InputImageType>      out(negated, negated->GetLargestPossibleRegion());
    for (; !in.IsAtEnd(); ++in, ++out)
      out.Set(-in.Get());
  }

  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  // The first pass reads the output as u, so it has to start at zero.
  OutputImagePixelType zero;
  zero.Fill(0.0);
  output->FillBuffer(zero);

  using InterpolatorType = VectorLinearInterpolateImageFunction<InputImageType, double>;
  auto interpolator = InterpolatorType::New();
  interpolator->SetInputImage(negated);

  // The inclusive bound means that even a setting of 0 makes one pass, which yields -D(p) inside
  // the field. For D(x) = 0.5x at p = 3 the passes give -1.5, -0.75, -1.125 and -0.9375, closing
  // in on the exact -1.
  for (unsigned int k = 0; k <= m_NumberOfIterations; ++k)
  {
    ImageRegionIteratorWithIndex<OutputImageType> it(output, output->GetRequestedRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      typename OutputImageType::PointType p;
      output->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      const OutputImagePixelType            u = it.Get();
      typename InterpolatorType::PointType q;
      for (unsigned int d = 0; d < ImageDimension; ++d)
        q[d] = p[d] + u[d];
      // A point outside keeps u, so q is the same in the next pass and the value stays fixed from
      // then on; if p itself is outside, it remains zero.
      if (interpolator->IsInsideBuffer(q))
      {
        const auto            v = interpolator->Evaluate(q);
        OutputImagePixelType w;
        for (unsigned int d = 0; d < ImageDimension; ++d)
          w[d] = v[d];
        it.Set(w);
      }
    }
  }
}
} // namespace itk

#endif
