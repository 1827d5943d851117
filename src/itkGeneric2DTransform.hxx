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
#ifndef itkGeneric2DTransform_hxx
#define itkGeneric2DTransform_hxx

#include "itkGeneric2DTransform.h"

#include "vnl/algo/vnl_svd.h"

#include <cmath>

namespace itk
{
template <typename TParametersValueType>
Generic2DTransform<TParametersValueType>::Generic2DTransform()
  : Superclass(NumberOfSlots)
{}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::SetParameters(const ParametersType & parameters)
{
  if (&parameters != &this->m_Parameters)
  {
    this->m_Parameters = parameters;
  }
  m_Angle = parameters[0];
  OutputVectorType translation;
  translation[0] = parameters[1];
  translation[1] = parameters[2];
  this->SetVarTranslation(translation);
  this->ComputeMatrix();
  this->ComputeOffset();
  this->Modified();
}

template <typename TParametersValueType>
auto
Generic2DTransform<TParametersValueType>::GetParameters() const -> const ParametersType &
{
  this->m_Parameters[0] = m_Angle;
  this->m_Parameters[1] = this->GetTranslation()[0];
  this->m_Parameters[2] = this->GetTranslation()[1];
  return this->m_Parameters;
}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::ComputeMatrix()
{
  const double c = std::cos(m_Angle);
  const double s = std::sin(m_Angle);
  MatrixType   m;
  m[0][0] = c;
  m[0][1] = -s;
  m[1][0] = s;
  m[1][1] = c;
  this->SetVarMatrix(m);
}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::ComputeMatrixParameters()
{
  // The orthogonal factor of the matrix, so that a slightly scaled or skewed
  // matrix still yields the nearest rotation.
  vnl_svd<TParametersValueType>        svd(this->GetMatrix().GetVnlMatrix().as_ref());
  vnl_matrix<TParametersValueType>     r = svd.U() * svd.V().transpose();
  m_Angle = std::acos(r[0][0]);
  if (r[1][0] < 0.0)
  {
    m_Angle = -m_Angle;
  }
  if (r[1][0] - std::sin(m_Angle) > 0.000001)
  {
    itkWarningMacro("Bad Rotation Matrix " << this->GetMatrix());
  }
}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::SetMatrix(const MatrixType & matrix)
{
  typename MatrixType::InternalMatrixType test = matrix.GetVnlMatrix() * matrix.GetTranspose();
  if (!test.is_identity(1e-10))
  {
    itk::ExceptionObject ex(__FILE__, __LINE__, "Attempt to set a Non-Orthogonal matrix", ITK_LOCATION);
    throw ex;
  }
  this->SetVarMatrix(matrix);
  this->ComputeOffset();
  this->ComputeMatrixParameters();
  this->Modified();
}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::SetIdentity()
{
  Superclass::SetIdentity();
  m_Angle = 0.0;
}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::ComputeJacobianWithRespectToParameters(const InputPointType & p,
                                                                                JacobianType & jacobian) const
{
  const double c = std::cos(m_Angle);
  const double s = std::sin(m_Angle);
  const double dx = p[0] - this->GetCenter()[0];
  const double dy = p[1] - this->GetCenter()[1];
  jacobian.SetSize(2, this->GetNumberOfLocalParameters());
  jacobian.Fill(0.0);
  jacobian[0][0] = -s * dx - c * dy;
  jacobian[1][0] = c * dx - s * dy;
  jacobian[0][1] = 1.0;
  jacobian[1][2] = 1.0;
}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::SetAngleAndUpdate(ScalarType angle)
{
  m_Angle = angle;
  this->ComputeMatrix();
  this->ComputeOffset();
  this->Modified();
}

template <typename TParametersValueType>
bool
Generic2DTransform<TParametersValueType>::GetInverse(Self * inverse) const
{
  if (!inverse)
  {
    return false;
  }
  inverse->SetCenter(this->GetCenter());
  inverse->SetAngleAndUpdate(-m_Angle);
  inverse->SetTranslation(-(this->GetInverseMatrix() * this->GetTranslation()));
  return true;
}

template <typename TParametersValueType>
auto
Generic2DTransform<TParametersValueType>::GetInverseTransform() const -> InverseTransformBasePointer
{
  Pointer inverse = New();
  return GetInverse(inverse) ? inverse.GetPointer() : nullptr;
}

template <typename TParametersValueType>
void
Generic2DTransform<TParametersValueType>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Angle       = " << m_Angle << std::endl;
}
} // namespace itk

#endif
