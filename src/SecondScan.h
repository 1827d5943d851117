#pragma once
// The second scan of the Register page, held in the type its file stores.
//
// A micro-CT scan of 16-bit voxels held as floats takes twice its bytes, and
// beside the main image's floats and mask that is more than memory has room
// for at 1024^3. An 8- or 16-bit scan is therefore kept as its file stores it
// (a quarter or half the bytes of its floats, which hold exactly the same
// values), and every other scan as floats. The registration, the resampling
// and the display read each of these types as it is.

#include <itkImage.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

class SecondScan {
public:
  using Floats = itk::Image<float, 3>;
  using Unsigned8 = itk::Image<unsigned char, 3>;
  using Signed8 = itk::Image<signed char, 3>;
  using Unsigned16 = itk::Image<unsigned short, 3>;
  using Signed16 = itk::Image<short, 3>;

  SecondScan() = default;
  SecondScan(std::nullptr_t) {}
  template <typename TPixel>
  SecondScan(itk::SmartPointer<itk::Image<TPixel, 3>> image) : held(std::move(image))
  {
  }
  template <typename TPixel>
  SecondScan(itk::Image<TPixel, 3>* image) : held(typename itk::Image<TPixel, 3>::Pointer(image))
  {
  }

  explicit operator bool() const { return GetPointer() != nullptr; }
  // The scan's grid (region, spacing, origin, direction), whatever its type.
  itk::ImageBase<3>* GetPointer() const
  {
    return std::visit([](const auto& image) -> itk::ImageBase<3>* { return image.GetPointer(); }, held);
  }
  itk::ImageBase<3>* operator->() const { return GetPointer(); }
  // The floats when the scan is held as floats, else null.
  Floats* AsFloats() const
  {
    const Floats::Pointer* floats = std::get_if<Floats::Pointer>(&held);
    return floats != nullptr ? floats->GetPointer() : nullptr;
  }
  // The bytes of its voxels.
  std::uint64_t Bytes() const
  {
    return std::visit(
        [](const auto& image) -> std::uint64_t {
          if (!image || image->GetBufferPointer() == nullptr)
            return 0;
          return std::uint64_t(image->GetBufferedRegion().GetNumberOfPixels()) * sizeof(*image->GetBufferPointer());
        },
        held);
  }
  // `work` called with the scan in its own type (a pointer to the image,
  // null when there is none); what it returns, which must be the same type
  // for every pixel type.
  template <typename Work>
  decltype(auto) Visit(Work&& work) const
  {
    return std::visit([&](const auto& image) -> decltype(auto) { return work(image.GetPointer()); }, held);
  }
  // The same with the smart pointer itself, which `work` may take over.
  template <typename Work>
  decltype(auto) VisitHeld(Work&& work)
  {
    return std::visit([&](auto& image) -> decltype(auto) { return work(image); }, held);
  }

private:
  std::variant<Floats::Pointer, Unsigned8::Pointer, Signed8::Pointer, Unsigned16::Pointer, Signed16::Pointer> held;
};

// The scan of `path`: in its stored type when its file holds one 8- or
// 16-bit integer (signed or not) per voxel on at most three axes, else as
// floats. Null on failure, with the reason in `error`.
SecondScan ReadSecondScan(const std::string& path, std::string& error);

// The scan turned onto the identity direction as the main image is (taken
// over, turned in place when nothing else holds it).
SecondScan SecondScanOnIdentity(SecondScan scan);
