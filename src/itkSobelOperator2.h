#ifndef itkSobelOperator2_h
#define itkSobelOperator2_h

#include <itkNeighborhoodOperator.h>

namespace itk {

/** \class SobelOperator2
 * \brief Derivative operator of 5 x 5 x 5 integer weights along one axis.
 *
 * The weight at offset o is D[o along the direction] times S[the other two
 * offsets], with D = (-1, -2, 0, 2, 1) and S a symmetric 5 x 5 smoothing
 * table summing to 273. The weights are not normalised: a ramp rising by one
 * per voxel gives 8 x 273 = 2184. Three-dimensional only, radius 2 on every axis.
 */
template <typename TPixel, unsigned int VDimension = 3, typename TAllocator = NeighborhoodAllocator<TPixel>>
class ITK_TEMPLATE_EXPORT SobelOperator2 : public NeighborhoodOperator<TPixel, VDimension, TAllocator>
{
public:
  using Self = SobelOperator2;
  using Superclass = NeighborhoodOperator<TPixel, VDimension, TAllocator>;

  itkTypeMacro(SobelOperator2, NeighborhoodOperator);

  SobelOperator2() = default;
  SobelOperator2(const Self& other) = default;
  Self& operator=(const Self& other) = default;
  ~SobelOperator2() override = default;

  /** Creates the operator at radius 2 on every axis. */
  void CreateDirectional() override;

  void PrintSelf(std::ostream& os, Indent indent) const override;

  using CoefficientVector = typename Superclass::CoefficientVector;

  /** The 125 weights of the operator's direction, x fastest, then y, then z;
   * empty for a direction other than 0, 1 or 2. */
  CoefficientVector GenerateCoefficients() override;

  /** Zeroes the neighbourhood and writes entry 25 z + 5 y + x at offset
   * (x - 2, y - 2, z - 2) from the centre. */
  void Fill(const CoefficientVector& coefficients) override;
};

}  // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include "itkSobelOperator2.hxx"
#endif

#endif
