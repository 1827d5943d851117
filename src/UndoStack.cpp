#include "UndoStack.h"

#include <unistd.h>

#include <utility>

void UndoSnapshot::Release()
{
  *this = UndoSnapshot();
}

size_t UndoSnapshot::Bytes() const
{
  size_t n = BufferBytes(grey.GetPointer()) + BufferBytes(colour.GetPointer()) + BufferBytes(mask.GetPointer()) +
             BufferBytes(greySeries.GetPointer()) + BufferBytes(colourSeries.GetPointer()) +
             BufferBytes(maskSeries.GetPointer());
  for (const auto& p : plane)
    n += BufferBytes(p.GetPointer());
  if (mesh)
    n += mesh->GetActualMemorySize() * size_t(1024);
  return n;
}

size_t UndoStack::DefaultBudget()
{
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0)
    return size_t(1) << 30;
  return static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize);
}

size_t UndoStack::HeldBytes() const
{
  size_t n = 0;
  for (int k = 0; k < count; ++k)
    n += slots[k].Bytes();
  return n;
}

bool UndoStack::MakeRoom(size_t bytes)
{
  if (bytes > budget)
    return false;
  while (count > 0 && HeldBytes() > budget - bytes)
    DropOldest();
  return true;
}

void UndoStack::DropOldest()
{
  if (count == 0)
    return;
  slots[0].Release();
  for (int k = 0; k + 1 < count; ++k)
    slots[k] = std::move(slots[k + 1]);
  slots[count - 1].Release();
  --count;
}

UndoSnapshot& UndoStack::Prepare()
{
  if (count == kCapacity)
    DropOldest();
  slots[count].Release();
  return slots[count];
}

void UndoStack::Commit()
{
  if (count < kCapacity)
    ++count;
}

void UndoStack::Discard()
{
  if (count < kCapacity)
    slots[count].Release();
}

void UndoStack::Pop()
{
  if (count == 0)
    return;
  slots[count - 1].Release();
  --count;
}

void UndoStack::Clear()
{
  for (auto& s : slots)
    s.Release();
  count = 0;
}

namespace {
// In-plane axes of the three cuts and the axis the index runs along.
constexpr int kAxisA[3] = {0, 1, 0};
constexpr int kAxisB[3] = {2, 2, 1};
constexpr int kFixed[3] = {1, 0, 2};
}  // namespace

UndoSnapshot::Plane::Pointer CutMaskPlane(const UndoSnapshot::Mask* mask, int v, int index)
{
  if (mask == nullptr || mask->GetBufferPointer() == nullptr || v < 0 || v > 2)
    return nullptr;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (index < 0 || index >= static_cast<long long>(size[kFixed[v]]))
    return nullptr;
  auto plane = UndoSnapshot::Plane::New();
  UndoSnapshot::Plane::SizeType planeSize;
  planeSize[0] = size[kAxisA[v]];
  planeSize[1] = size[kAxisB[v]];
  plane->SetRegions(planeSize);
  UndoSnapshot::Plane::SpacingType spacing;
  UndoSnapshot::Plane::PointType origin;
  UndoSnapshot::Plane::DirectionType direction;
  const int axes[2] = {kAxisA[v], kAxisB[v]};
  for (int r = 0; r < 2; ++r) {
    spacing[r] = mask->GetSpacing()[axes[r]];
    origin[r] = mask->GetOrigin()[axes[r]];
    for (int c = 0; c < 2; ++c)
      direction[r][c] = mask->GetDirection()[axes[r]][axes[c]];
  }
  plane->SetSpacing(spacing);
  plane->SetOrigin(origin);
  plane->SetDirection(direction);
  plane->Allocate();
  const long long stride[3] = {1, static_cast<long long>(size[0]), static_cast<long long>(size[0] * size[1])};
  const unsigned char* m = mask->GetBufferPointer();
  unsigned char* p = plane->GetBufferPointer();
  for (long long b = 0; b < static_cast<long long>(planeSize[1]); ++b)
    for (long long a = 0; a < static_cast<long long>(planeSize[0]); ++a)
      p[b * planeSize[0] + a] = m[a * stride[kAxisA[v]] + b * stride[kAxisB[v]] + index * stride[kFixed[v]]];
  return plane;
}

bool PutMaskPlane(UndoSnapshot::Mask* mask, int v, int index, const UndoSnapshot::Plane* plane)
{
  if (mask == nullptr || plane == nullptr || mask->GetBufferPointer() == nullptr || v < 0 || v > 2)
    return false;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto planeSize = plane->GetLargestPossibleRegion().GetSize();
  if (index < 0 || index >= static_cast<long long>(size[kFixed[v]]) || planeSize[0] != size[kAxisA[v]] ||
      planeSize[1] != size[kAxisB[v]])
    return false;
  const long long stride[3] = {1, static_cast<long long>(size[0]), static_cast<long long>(size[0] * size[1])};
  unsigned char* m = mask->GetBufferPointer();
  const unsigned char* p = plane->GetBufferPointer();
  for (long long b = 0; b < static_cast<long long>(planeSize[1]); ++b)
    for (long long a = 0; a < static_cast<long long>(planeSize[0]); ++a)
      m[a * stride[kAxisA[v]] + b * stride[kAxisB[v]] + index * stride[kFixed[v]]] = p[b * planeSize[0] + a];
  mask->Modified();
  return true;
}
