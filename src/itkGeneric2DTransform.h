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
#ifndef itkGeneric2DTransform_h
#define itkGeneric2DTransform_h

#include "itkMatrixOffsetTransformBase.h"

namespace itk
{
/** \class Generic2DTransform
 * \brief Rigid 2-D transform (angle, translation about a centre) whose
 * parameter vector may have any length of at least three.
 *
 * Slots 0 to 2 are the angle and the translation; all further slots are
 * carried without meaning, so that a registration method can drive this
 * transform with the concatenated coefficients of two real transforms.
 * The number of parameters is the length of the last vector given.
 */
template <typename TParametersValueType = double>
class ITK_TEMPLATE_EXPORT Generic2DTransform : public MatrixOffsetTransformBase<TParametersValueType, 2, 2>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(Generic2DTransform);

  using Self = Generic2DTransform;
  using Superclass = MatrixOffsetTransformBase<TParametersValueType, 2, 2>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(Generic2DTransform, MatrixOffsetTransformBase);

  static constexpr unsigned int NumberOfSlots = 8;

  using ScalarType = typename Superclass::ScalarType;
  using ParametersType = typename Superclass::ParametersType;
  using NumberOfParametersType = typename Superclass::NumberOfParametersType;
  using JacobianType = typename Superclass::JacobianType;
  using InputPointType = typename Superclass::InputPointType;
  using OutputVectorType = typename Superclass::OutputVectorType;
  using MatrixType = typename Superclass::MatrixType;
  using InverseTransformBasePointer = typename Superclass::InverseTransformBasePointer;

  /** The joint vector length a caller means to use; kept for the caller only. */
  int numberOfParameters = 0;

  NumberOfParametersType
  GetNumberOfParameters() const override
  {
    return this->GetParameters().Size();
  }

  void
  SetParameters(const ParametersType & parameters) override;
  const ParametersType &
  GetParameters() const override;

  void
  ComputeJacobianWithRespectToParameters(const InputPointType & p, JacobianType & jacobian) const override;

  /** Accepts a rotation only (M * M^T the identity within 1e-10). */
  void
  SetMatrix(const MatrixType & matrix) override;

  void
  SetIdentity() override;

  bool
  GetInverse(Self * inverse) const;
  InverseTransformBasePointer
  GetInverseTransform() const override;

  virtual const ScalarType &
  GetAngle() const
  {
    return m_Angle;
  }
  virtual const ScalarType &
  GetRotation() const
  {
    return m_Angle;
  }
  virtual void
  SetRotationMatrix(const MatrixType & matrix)
  {
    this->SetMatrix(matrix);
  }

protected:
  Generic2DTransform();
  ~Generic2DTransform() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  ComputeMatrix() override;
  void
  ComputeMatrixParameters() override;

private:
  void
  SetAngleAndUpdate(ScalarType angle);

  ScalarType m_Angle{ 0.0 };
};
} // namespace itk

// The program's only instance is compiled once, in RegistrationJoint.cpp.
namespace itk
{
extern template class Generic2DTransform<double>;
} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#  include "itkGeneric2DTransform.hxx"
#endif

#endif
