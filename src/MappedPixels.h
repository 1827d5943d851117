#pragma once
// Pixels that the reader process left in a shared memory file, mapped into
// this process and owned by the image that holds them: the mapping goes when
// the image lets the buffer go, or when a larger allocation replaces it, so
// the program neither copies the pixels nor faults in a volume of fresh pages.
#include <itkImportImageContainer.h>

#include <sys/mman.h>

#include <cstddef>

template <typename TPixel>
class MappedPixelContainer : public itk::ImportImageContainer<itk::SizeValueType, TPixel> {
public:
  using Self = MappedPixelContainer;
  using Superclass = itk::ImportImageContainer<itk::SizeValueType, TPixel>;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(MappedPixelContainer, ImportImageContainer);

  // Takes over a mapping of `bytes` bytes holding `count` pixels.
  void Adopt(void* mapping, size_t bytes, itk::SizeValueType count)
  {
    this->SetImportPointer(static_cast<TPixel*>(mapping), count, true);
    mapping_ = mapping;
    bytes_ = bytes;
  }

protected:
  MappedPixelContainer() = default;
  // The base's destructor would call its own release, which knows no mapping.
  ~MappedPixelContainer() override { DeallocateManagedMemory(); }

  void DeallocateManagedMemory() override
  {
    if (mapping_ != nullptr && static_cast<void*>(this->GetImportPointer()) == mapping_) {
      ::munmap(mapping_, bytes_);
      mapping_ = nullptr;
      this->SetImportPointer(nullptr);
      this->SetCapacity(0);
      this->SetSize(0);
      return;
    }
    Superclass::DeallocateManagedMemory();
  }

private:
  void* mapping_ = nullptr;
  size_t bytes_ = 0;
};
