/*
 * Builds a 5 x 5 x 5 derivative kernel as the product of a one-dimensional derivative and a
 * two-dimensional smoothing table, then writes it into the neighbourhood buffer. CreateDirectional
 * starts the work through the base class, which asks GenerateCoefficients for the weights, sets
 * the radius and passes the weights to Fill. The direction must therefore be set before creation.
 * Unsupported input yields an all-zero kernel instead of an error.
 */
#ifndef itkSobelOperator2_hxx
#define itkSobelOperator2_hxx

#include "itkSobelOperator2.h"

namespace itk {

template <typename TPixel, unsigned int VDimension, typename TAllocator>
void SobelOperator2<TPixel, VDimension, TAllocator>::CreateDirectional()
{
  this->CreateToRadius(2);
}

template <typename TPixel, unsigned int VDimension, typename TAllocator>
void SobelOperator2<TPixel, VDimension, TAllocator>::PrintSelf(std::ostream& os, Indent indent) const
{
  os << indent << "SobelOperator2 { this=" << this << "}" << std::endl;
  Superclass::PrintSelf(os, indent.GetNextIndent());
}

template <typename TPixel, unsigned int VDimension, typename TAllocator>
auto SobelOperator2<TPixel, VDimension, TAllocator>::GenerateCoefficients() -> CoefficientVector
{
  static const int derivative[5] = {-1, -2, 0, 2, 1};
  static const int smoothing[5][5] = {
      {1, 4, 7, 4, 1}, {4, 16, 26, 16, 4}, {7, 26, 41, 26, 7}, {4, 16, 26, 16, 4}, {1, 4, 7, 4, 1}};
  const unsigned long direction = this->GetDirection();
  CoefficientVector coefficients;
  // Direction indexes the three-element offset array below, so larger values must stop here; Fill
  // then rejects the empty list.
  if (VDimension != 3 || direction > 2)
    return coefficients;
  coefficients.reserve(125);
  for (int z = 0; z < 5; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        const int offset[3] = {x, y, z};
        // The two axes other than the direction, in increasing order.
        const int a = offset[direction == 0 ? 1 : 0];
        const int b = offset[direction == 2 ? 1 : 2];
        // For direction 0 at x = 4, y = z = 2 this is 1 * 41 = 41, stored as entry 64.
        coefficients.push_back(static_cast<double>(derivative[offset[direction]] * smoothing[a][b]));
      }
  return coefficients;
}

template <typename TPixel, unsigned int VDimension, typename TAllocator>
void SobelOperator2<TPixel, VDimension, TAllocator>::Fill(const CoefficientVector& coefficients)
{
  // Clearing first means that an early return leaves zeros, and that cells beyond the inner 5 x 5
  // x 5 block are zero at larger radii.
  this->InitializeToZero();
  if (VDimension != 3 || coefficients.size() != 125)
    return;
  // A smaller radius would put some of the positions computed below outside the block.
  for (unsigned int axis = 0; axis < VDimension; ++axis)
    if (this->GetRadius(axis) < 2)
      return;
  const long centre = static_cast<long>(this->GetCenterNeighborhoodIndex());
  std::size_t i = 0;
  for (long z = -2; z <= 2; ++z)
    for (long y = -2; y <= 2; ++y)
      for (long x = -2; x <= 2; ++x, ++i) {
        // Strides are cast to signed because offsets go negative. At radius 3 the centre is 171
        // and the strides 1, 7 and 49, so the first weight lands at 171 - 98 - 14 - 2 = 57.
        const long position = centre + z * static_cast<long>(this->GetStride(2)) +
                              y * static_cast<long>(this->GetStride(1)) + x * static_cast<long>(this->GetStride(0));
        this->operator[](static_cast<unsigned int>(position)) = static_cast<TPixel>(coefficients[i]);
      }
}

}  // namespace itk

#endif
