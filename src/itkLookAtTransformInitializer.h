#ifndef itkLookAtTransformInitializer_h
#define itkLookAtTransformInitializer_h

#include "itkObject.h"
#include "itkPoint.h"
#include "itkSize.h"
#include "itkVector.h"

namespace itk
{
/** \class LookAtTransformInitializer
 * \brief Places a section grid on an oblique plane of an image.
 *
 * Fills a rigid 3D transform so that a grid whose first two axes run from
 * index 0 (spacing of the image's first two axes, Size[0] x Size[1] pixels)
 * maps onto the plane through Center with normal Direction, its second axis
 * turned towards Up, and the grid's middle on Center:
 * x -> Center + M (x - h), h = (Size[0] s0 / 2, Size[1] s1 / 2, 0), where the
 * columns of M are right = n x Up, up' = right x n and n = Direction / |Direction|.
 * An Up parallel to the direction is replaced (and kept) by (1, 0, 0) when it
 * is (0, +-1, 0), by (0, 1, 0) otherwise.
 */
template <typename TTransform, typename TImage>
class ITK_TEMPLATE_EXPORT LookAtTransformInitializer : public Object
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(LookAtTransformInitializer);

  using Self = LookAtTransformInitializer;
  using Superclass = Object;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(LookAtTransformInitializer, Object);

  using TransformType = TTransform;
  using TransformPointer = typename TransformType::Pointer;
  using ImageType = TImage;
  using ImagePointer = typename ImageType::ConstPointer;
  using PointType = Point<double, 3>;
  using VectorType = Vector<double, 3>;
  using SizeType = Size<3>;

  itkSetObjectMacro(Transform, TransformType);
  itkSetConstObjectMacro(Image, ImageType);
  itkGetConstReferenceMacro(Center, PointType);
  itkGetConstReferenceMacro(Direction, VectorType);
  itkGetConstReferenceMacro(Up, VectorType);
  itkGetConstReferenceMacro(Size, SizeType);

  void
  SetPlane(const PointType & center, const VectorType & direction, const SizeType & size);
  void
  SetPlane(const PointType & center, const VectorType & direction, const VectorType & up, const SizeType & size);

  /** Throws when the transform or the image is missing, or when Direction or
   * Up is the zero vector; the transform's matrix setter rejects a matrix
   * that is not a rotation (an Up along the direction that escapes the
   * parallel test). */
  virtual void
  InitializeTransform();

protected:
  LookAtTransformInitializer();
  ~LookAtTransformInitializer() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  [[noreturn]] void
  Refuse(unsigned int line, const char * why) const;

  TransformPointer m_Transform;
  ImagePointer     m_Image;
  PointType        m_Center;
  VectorType       m_Direction;
  VectorType       m_Up;
  SizeType         m_Size;
};
} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#  include "itkLookAtTransformInitializer.hxx"
#endif

#endif
