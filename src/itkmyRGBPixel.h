#pragma once
// The program's colour pixel for ranking colours: red, green and blue of a
// channel type T followed by one 32-bit field, ordered by luminance so that a
// median or a sort picks one of the colours present.

#include "itkRGBPixel.h"

#include <cstdint>
#include <type_traits>

namespace itk
{

template <typename T>
class myRGBPixel : public RGBPixel<T>
{
public:
  using Self = myRGBPixel;
  using Superclass = RGBPixel<T>;
  using ComponentType = T;

  myRGBPixel() = default;
  // Channels are widened unchanged (0 to 255); the extra field is 0.
  myRGBPixel(const RGBPixel<unsigned char>& p)
    : Superclass(p)
  {}

  // Back to 8-bit channels, keeping the low 8 bits of each; the extra field is
  // dropped. Implicit, because the median filter assigns through a proxy. For
  // T = unsigned char the base class already provides this conversion.
  template <typename U = T, typename = std::enable_if_t<!std::is_same<U, unsigned char>::value>>
  operator RGBPixel<unsigned char>() const
  {
    RGBPixel<unsigned char> p;
    p[0] = static_cast<unsigned char>((*this)[0]);
    p[1] = static_cast<unsigned char>((*this)[1]);
    p[2] = static_cast<unsigned char>((*this)[2]);
    return p;
  }

  // Luminance 0.3 R + 0.59 G + 0.11 B in double precision; colours of equal
  // luminance rank equal.
  double
  GetRankingLuminance() const
  {
    return 0.3 * static_cast<double>((*this)[0]) + 0.59 * static_cast<double>((*this)[1]) +
           0.11 * static_cast<double>((*this)[2]);
  }

  bool
  operator<(const Self& r) const
  {
    return GetRankingLuminance() < r.GetRankingLuminance();
  }
  bool
  operator>(const Self& r) const
  {
    return r < *this;
  }
  bool
  operator<=(const Self& r) const
  {
    return !(r < *this);
  }
  bool
  operator>=(const Self& r) const
  {
    return !(*this < r);
  }

  // Not read by the program; it pads the element to the size the sorts and
  // the median filter expect.
  std::uint32_t m_Extra = 0;
};

// Arrays of 8-bit colour pixels are exchanged whole, 8 bytes an element.
static_assert(sizeof(myRGBPixel<unsigned char>) == 8, "myRGBPixel<unsigned char> must be 8 bytes");

} // namespace itk
