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
#ifndef itkSimilarity2DTransform2_h
#define itkSimilarity2DTransform2_h

#include "itkRigid2DTransform.h"

namespace itk
{
/** \class Similarity2DTransform2
 * \brief Similarity transform (scale, angle, translation about a centre) whose
 * parameter vector may be longer than its four own values.
 *
 * A registration method drives this transform as a placeholder for two real
 * transforms whose parameters are laid end to end in one vector: slots 0 to 3
 * are scale, angle, translation x and y, every further slot is carried
 * unread. A new transform has eight slots. A rotation matrix whose parameters
 * come out inconsistent is reported on standard output instead of raising.
 */
template <typename TParametersValueType = double>
class ITK_TEMPLATE_EXPORT Similarity2DTransform2 : public Rigid2DTransform<TParametersValueType>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(Similarity2DTransform2);

  using Self = Similarity2DTransform2;
  using Superclass = Rigid2DTransform<TParametersValueType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(Similarity2DTransform2, Rigid2DTransform);

  static constexpr unsigned int NumberOfSlots = 8;

  using ScalarType = typename Superclass::ScalarType;
  using ParametersType = typename Superclass::ParametersType;
  using ParametersValueType = typename Superclass::ParametersValueType;
  using JacobianType = typename Superclass::JacobianType;
  using InputPointType = typename Superclass::InputPointType;
  using OutputVectorType = typename Superclass::OutputVectorType;
  using MatrixType = typename Superclass::MatrixType;
  using InverseTransformBasePointer = typename Superclass::InverseTransformBasePointer;

  void
  SetParameters(const ParametersType & parameters) override;
  const ParametersType &
  GetParameters() const override;

  void
  ComputeJacobianWithRespectToParameters(const InputPointType & p, JacobianType & jacobian) const override;

  /** Accepts any scaled rotation: M * M^T divided by its (0, 0) element must be
   * the identity within 1e-10. */
  void
  SetMatrix(const MatrixType & matrix) override;
  using Superclass::SetMatrix;

  void
  SetIdentity() override;

  /** Fills `inverse` with the inverse mapping; false only without a target. */
  bool
  GetInverse(Self * inverse) const;
  InverseTransformBasePointer
  GetInverseTransform() const override;

  virtual const ScalarType &
  GetScale() const
  {
    return m_Scale;
  }

protected:
  Similarity2DTransform2();
  ~Similarity2DTransform2() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  ComputeMatrix() override;
  void
  ComputeMatrixParameters() override;

private:
  ScalarType m_Scale{ 1.0 };
};
} // namespace itk

// The program's only instance is compiled once, in RegistrationJoint.cpp.
namespace itk
{
extern template class Similarity2DTransform2<double>;
} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#  include "itkSimilarity2DTransform2.hxx"
#endif

#endif
