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
#ifndef itkSimilarity2DTransform2_hxx
#define itkSimilarity2DTransform2_hxx

#include "itkSimilarity2DTransform2.h"

#include <cmath>
#include <iostream>

namespace itk
{
// Passing the slot count to the base class sizes m_Parameters, which GetParameters later writes by
// index without resizing.
template <typename TParametersValueType>
Similarity2DTransform2<TParametersValueType>::Similarity2DTransform2()
  : Superclass(NumberOfSlots)
{}

// Takes over the whole vector, including its length, so slots past 3 survive for later
// GetParameters calls. The vector needs at least four entries, as slots 0 to 3 are read without a
// check.
template <typename TParametersValueType>
void
Similarity2DTransform2<TParametersValueType>::SetParameters(const ParametersType & parameters)
{
  // GetParameters returns a reference to this same member, so a caller may hand it straight back;
  // the copy is skipped then.
  if (&parameters != &this->m_Parameters)
  {
    this->m_Parameters = parameters;
  }
  m_Scale = parameters[0];
  this->SetVarAngle(parameters[1]);
  OutputVectorType translation;
  translation[0] = parameters[2];
  translation[1] = parameters[3];
  this->SetVarTranslation(translation);
  // Order matters: the matrix is built from the scale and angle just stored, and the offset from
  // that matrix, the centre and the translation.
  this->ComputeMatrix();
  this->ComputeOffset();
  this->Modified();
}

// Refreshes slots 0 to 3 from the live values, since SetMatrix and SetIdentity change those
// without touching the vector. The reference returned shows later changes too.
template <typename TParametersValueType>
auto
Similarity2DTransform2<TParametersValueType>::GetParameters() const -> const ParametersType &
{
  this->m_Parameters[0] = m_Scale;
  this->m_Parameters[1] = this->GetAngle();
  this->m_Parameters[2] = this->GetTranslation()[0];
  this->m_Parameters[3] = this->GetTranslation()[1];
  return this->m_Parameters;
}

// Builds scale times rotation; scale 2 at a quarter turn gives rows (0, -2) and (2, 0). The offset
// is left stale, so callers follow with ComputeOffset.
template <typename TParametersValueType>
void
Similarity2DTransform2<TParametersValueType>::ComputeMatrix()
{
  const double c = std::cos(this->GetAngle());
  const double s = std::sin(this->GetAngle());
  MatrixType   m;
  m[0][0] = m_Scale * c;
  m[0][1] = -m_Scale * s;
  m[1][0] = m_Scale * s;
  m[1][1] = m_Scale * c;
  this->SetVarMatrix(m);
}

template <typename TParametersValueType>
void
Similarity2DTransform2<TParametersValueType>::ComputeMatrixParameters()
{
  const MatrixType & m = this->GetMatrix();
  // The length of the first row is the scale's magnitude, so a negative scale comes back positive
  // with the angle half a turn away.
  m_Scale = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
  double angle = std::acos(m[0][0] / m_Scale);
  // acos only yields 0 to pi, so the sign of the sine element picks the half. Rows (0, 2) and (-2,
  // 0) give scale 2, acos(0) = pi/2, then -pi/2.
  if (m[1][0] < 0.0)
  {
    angle = -angle;
  }
  this->SetVarAngle(angle);
  if (m[1][0] / m_Scale - std::sin(angle) > 0.000001)
  {
    std::cout << "Bad Rotation Matrix" << std::endl;
  }
}

template <typename TParametersValueType>
void
Similarity2DTransform2<TParametersValueType>::SetMatrix(const MatrixType & matrix)
{
  // For a scaled rotation this product is the squared scale times the identity: scale 2 gives 4 on
  // the diagonal, and dividing by 4 leaves the identity.
  typename MatrixType::InternalMatrixType test = matrix.GetVnlMatrix() * matrix.GetTranspose();
  const double                            norm = test(0, 0);
  // A zero first row cannot be normalised; it is no scaled rotation either.
  bool orthogonal = norm > 0.0;
  if (orthogonal)
  {
    test /= norm;
    orthogonal = test.is_identity(1e-10);
  }
  // Throwing before anything is stored leaves the transform as it was.
  if (!orthogonal)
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
Similarity2DTransform2<TParametersValueType>::SetIdentity()
{
  // The base class resets the matrix but knows nothing of the angle and scale, which must be reset
  // too or GetParameters would report the old ones.
  this->MatrixOffsetTransformBase<TParametersValueType, 2, 2>::SetIdentity();
  this->SetVarAngle(0.0);
  m_Scale = 1.0;
}

// Column k holds the derivative of the mapped point by slot k. At scale 2, angle 0 and a point (3,
// 4) from the centre, column 0 is (3, 4) and column 1 is (-8, 6). Columns past 3 stay zero because
// those slots do not move the point.
template <typename TParametersValueType>
void
Similarity2DTransform2<TParametersValueType>::ComputeJacobianWithRespectToParameters(const InputPointType & p,
                                                                                    JacobianType & jacobian) const
{
  const double c = std::cos(this->GetAngle());
  const double s = std::sin(this->GetAngle());
  const double dx = p[0] - this->GetCenter()[0];
  const double dy = p[1] - this->GetCenter()[1];
  jacobian.SetSize(2, this->GetNumberOfLocalParameters());
  jacobian.Fill(0.0);
  jacobian[0][0] = c * dx - s * dy;
  jacobian[1][0] = s * dx + c * dy;
  jacobian[0][1] = m_Scale * (-s * dx - c * dy);
  jacobian[1][1] = m_Scale * (c * dx - s * dy);
  jacobian[0][2] = 1.0;
  jacobian[1][3] = 1.0;
}

template <typename TParametersValueType>
bool
Similarity2DTransform2<TParametersValueType>::GetInverse(Self * inverse) const
{
  if (!inverse)
  {
    return false;
  }
  inverse->SetCenter(this->GetCenter());
  // The scale must be set before SetAngle, which rebuilds the matrix from both.
  inverse->m_Scale = 1.0 / m_Scale;
  inverse->SetAngle(-this->GetAngle());
  // With the centre shared, the inverse translation is -(M^-1 * t): scale 2, angle 0 and t = (4,
  // 6) give (-2, -3).
  inverse->SetTranslation(-(this->GetInverseMatrix() * this->GetTranslation()));
  return true;
}

template <typename TParametersValueType>
auto
Similarity2DTransform2<TParametersValueType>::GetInverseTransform() const -> InverseTransformBasePointer
{
  Pointer inverse = New();
  return GetInverse(inverse) ? inverse.GetPointer() : nullptr;
}

template <typename TParametersValueType>
void
Similarity2DTransform2<TParametersValueType>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Scale =" << m_Scale << std::endl;
}
} // namespace itk

#endif
