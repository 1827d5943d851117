/*
 * Turns a plane given as centre, normal, up vector and grid size into the matrix, centre and
 * translation of a rigid transform. SetPlane only stores these inputs; InitializeTransform reads
 * them with the image spacing and writes the result into the caller's transform, so it has to run
 * again after a change. It throws through Refuse when an input is unusable. The lookat helpers
 * supply the vector arithmetic for the matrix columns.
 */
#ifndef itkLookAtTransformInitializer_hxx
#define itkLookAtTransformInitializer_hxx

#include "itkLookAtTransformInitializer.h"

#include "itkMatrix.h"

#include <limits>
#include <sstream>

namespace itk
{
namespace lookat
{
// Divided by its length unless that is below the double-precision epsilon.
inline Vector<double, 3>
Normalised(Vector<double, 3> v)
{
  const double length = v.GetNorm();
  if (length >= std::numeric_limits<double>::epsilon())
    v /= length;
  return v;
}

// Order matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the arguments flips the
// sign.
inline Vector<double, 3>
Cross(const Vector<double, 3> & a, const Vector<double, 3> & b)
{
  Vector<double, 3> c;
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
  return c;
}
} // namespace lookat

template <typename TTransform, typename TImage>
LookAtTransformInitializer<TTransform, TImage>::LookAtTransformInitializer()
{
  m_Center.Fill(0.0);
  m_Direction.Fill(0.0);
  m_Direction[2] = 1.0;
  m_Up.Fill(0.0);
  m_Up[1] = 1.0;
  m_Size.Fill(0);
}

template <typename TTransform, typename TImage>
void
LookAtTransformInitializer<TTransform, TImage>::SetPlane(const PointType &  center,
                                                         const VectorType & direction,
                                                         const SizeType &   size)
{
  // m_Up stays as it is, including a replacement kept by an earlier InitializeTransform.
  m_Center = center;
  m_Direction = direction;
  m_Size = size;
  this->Modified();
}

template <typename TTransform, typename TImage>
void
LookAtTransformInitializer<TTransform, TImage>::SetPlane(const PointType &  center,
                                                         const VectorType & direction,
                                                         const VectorType & up,
                                                         const SizeType &   size)
{
  m_Center = center;
  m_Direction = direction;
  m_Up = up;
  m_Size = size;
  this->Modified();
}

// The caller passes its own __LINE__, so the exception points at the check that failed and not at
// this helper.
template <typename TTransform, typename TImage>
void
LookAtTransformInitializer<TTransform, TImage>::Refuse(unsigned int line, const char * why) const
{
  std::ostringstream description;
  description << "itk::ERROR: " << this->GetNameOfClass() << "(" << this << "): " << why;
  throw ExceptionObject(__FILE__, line, description.str(), "unknown");
}

template <typename TTransform, typename TImage>
void
LookAtTransformInitializer<TTransform, TImage>::InitializeTransform()
{
  // The four checks come before the first write, so a call refused by them leaves the transform
  // unchanged.
  if (!m_Transform)
    this->Refuse(__LINE__, "Transform has not been set");
  if (!m_Image)
    this->Refuse(__LINE__, "Image has not been set");
  const VectorType zero(0.0);
  if (m_Direction == zero)
    this->Refuse(__LINE__, "Direction can not be zero");
  if (m_Up == zero)
    this->Refuse(__LINE__, "Up can not be zero");

  m_Transform->SetIdentity();
  const VectorType n = lookat::Normalised(m_Direction);
  if (n == m_Up || n == -m_Up)
  {
    VectorType replacement(0.0);
    if (m_Up[0] == 0.0 && (m_Up[1] == 1.0 || m_Up[1] == -1.0) && m_Up[2] == 0.0)
      replacement[0] = 1.0;
    else
      replacement[1] = 1.0;
    m_Up = replacement;
  }
  const VectorType right = lookat::Normalised(lookat::Cross(n, m_Up));
  // Crossing again drops the part of Up that lies along n: with n = (0, 0, 1), an Up of (0, 1, 1)
  // gives (0, 1, 0).
  const VectorType up = lookat::Normalised(lookat::Cross(right, n));

  typename TransformType::MatrixType matrix;
  for (unsigned int k = 0; k < 3; ++k)
  {
    matrix[k][0] = right[k];
    matrix[k][1] = up[k];
    matrix[k][2] = n[k];
  }
  m_Transform->SetMatrix(matrix);
  m_Transform->SetCenter(m_Center);

  const auto & spacing = m_Image->GetSpacing();
  typename TransformType::OutputVectorType t;
  // Half the grid's extent is taken off the centre: 200 pixels of 0.5 with a centre at 30 give 30
  // - 50 = -20.
  t[0] = m_Center[0] - m_Size[0] * 0.5 * spacing[0];
  t[1] = m_Center[1] - m_Size[1] * 0.5 * spacing[1];
  t[2] = m_Center[2];
  // The transform computes M (x - Center) + Center + translation, so a translation of M (Center -
  // h) cancels the inner Center and leaves Center + M (x - h).
  m_Transform->SetTranslation(matrix * t);
}

template <typename TTransform, typename TImage>
void
LookAtTransformInitializer<TTransform, TImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Center = [" << m_Center[0] << ", " << m_Center[1] << ", " << m_Center[2] << "]" << std::endl;
  os << indent << "Direction = " << m_Direction << std::endl;
  os << indent << "Up = " << m_Up << std::endl;
  os << indent << "Transform = ";
  // Both pointers may still be null here, since printing is allowed before setup.
  if (m_Transform)
    m_Transform->Print(os, indent.GetNextIndent());
  else
    os << "(null)";
  os << std::endl;
  os << indent << "Image = ";
  if (m_Image)
    m_Image->Print(os, indent.GetNextIndent());
  else
    os << "(null)";
  os << std::endl;
}
} // namespace itk

#endif
