#pragma once
// The bounded undo stack of the main window: up to ten snapshots, each holding
// independent copies of exactly the parts a command said it would change, and
// together never more bytes than the stack's budget.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstddef>

struct UndoSnapshot {
  using Grey = itk::Image<float, 3>;
  using Colour = itk::Image<itk::RGBPixel<unsigned char>, 3>;
  using Mask = itk::Image<unsigned char, 3>;
  using Grey4D = itk::Image<float, 4>;
  using Colour4D = itk::Image<itk::RGBPixel<unsigned char>, 4>;
  using Mask4D = itk::Image<unsigned char, 4>;
  using Plane = itk::Image<unsigned char, 2>;

  bool greySaved = false, colourSaved = false, maskSaved = false, meshSaved = false, planesSaved = false,
       greySeriesSaved = false, colourSeriesSaved = false, maskSeriesSaved = false;
  Grey::Pointer grey;
  Colour::Pointer colour;
  Mask::Pointer mask;
  Grey4D::Pointer greySeries;
  Colour4D::Pointer colourSeries;
  Mask4D::Pointer maskSeries;
  vtkSmartPointer<vtkPolyData> mesh;
  bool meshExisted = false;
  // Plane 1: mask slice y = planeIndex[0] (X x Z); plane 2: x = planeIndex[1] (Y x Z); plane 3: z = planeIndex[2] (X x Y).
  std::array<Plane::Pointer, 3> plane;
  std::array<int, 3> planeIndex{{0, 0, 0}};

  // Clears every flag and releases every copy.
  void Release();
  // Bytes of the pixel buffers held.
  size_t Bytes() const;
};

class UndoStack {
public:
  static constexpr int kCapacity = 10;

  // A quarter of the machine's physical memory (1 GiB when it cannot be read).
  static size_t DefaultBudget();
  explicit UndoStack(size_t budgetBytes = DefaultBudget()) : budget(budgetBytes) {}
  size_t Budget() const { return budget; }
  // Bytes held by the committed snapshots.
  size_t HeldBytes() const;
  // Room for a snapshot of `bytes`: the oldest snapshots are dropped until it
  // fits within the budget. False, with nothing dropped, when even an empty
  // stack could not hold it.
  bool MakeRoom(size_t bytes);

  int Count() const { return count; }
  // A released slot for the next snapshot; when the stack is full the oldest
  // snapshot is dropped first. The slot counts once Commit is called.
  UndoSnapshot& Prepare();
  void Commit();
  // Forgets a slot that Prepare gave but that was never committed.
  void Discard();
  // The newest snapshot; only valid while Count() > 0.
  UndoSnapshot& Newest() { return slots[count - 1]; }
  void Pop();
  void Clear();

private:
  void DropOldest();

  std::array<UndoSnapshot, kCapacity> slots;
  int count = 0;
  size_t budget;
};

// Bytes of an image's pixel buffer; 0 for an empty or missing image.
template <typename TImage>
size_t BufferBytes(const TImage* image)
{
  if (image == nullptr || image->GetBufferPointer() == nullptr)
    return 0;
  return image->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(typename TImage::PixelType);
}

// Deep copies that share nothing with their source; an empty or missing image gives null.
template <typename TImage>
typename TImage::Pointer CopyImage(const TImage* source)
{
  if (source == nullptr || source->GetBufferPointer() == nullptr)
    return nullptr;
  auto copy = TImage::New();
  copy->CopyInformation(source);
  copy->SetRegions(source->GetLargestPossibleRegion());
  copy->Allocate();
  const size_t n = source->GetLargestPossibleRegion().GetNumberOfPixels();
  std::copy(source->GetBufferPointer(), source->GetBufferPointer() + n, copy->GetBufferPointer());
  return copy;
}

// The mask slice of view v (0: y = index, 1: x = index, 2: z = index) as a 2D
// image with the matching part of the volume's geometry; null when out of range.
UndoSnapshot::Plane::Pointer CutMaskPlane(const UndoSnapshot::Mask* mask, int v, int index);
// Writes a plane cut by CutMaskPlane back at the same index; false when it does not fit.
bool PutMaskPlane(UndoSnapshot::Mask* mask, int v, int index, const UndoSnapshot::Plane* plane);
