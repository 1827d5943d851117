#pragma once
// The bounded undo stack of the main window: up to ten snapshots, each holding
// independent copies of exactly the parts a command said it would change, and
// together never more bytes of memory than the stack's budget.
//
// Volumes are kept packed, a run of whole slices per chunk: masks as runs of
// labels, images byte-shuffled and compressed with zstd and written to an
// unnamed private file when one can be made. A chunk equal to the one the
// previous step kept is shared, so a step that changed a few slices costs only
// those slices.

#include "Orientation.h"
#include "SourceFacts.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// An unnamed file of this user only (mode 0600, unlinked as soon as it is
// made), so that its blocks go back to the disk when the last step using it
// is dropped and when the program ends, however it ends.
class SpillFile {
public:
  // Made in `folder` (created with mode 0700 when missing); IsOpen() is false when it cannot be.
  explicit SpillFile(const std::string& folder);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  bool IsOpen() const { return fd >= 0; }
  // Appends n bytes; false, with nothing kept, on a failed or short write and
  // when the disk would be left with too little room.
  bool Append(const unsigned char* data, size_t n, uint64_t& offset);
  bool Read(uint64_t offset, unsigned char* out, size_t n) const;
  // Gives the blocks of a range back to the disk.
  void Forget(uint64_t offset, size_t n);

private:
  int fd = -1;
  uint64_t end = 0;
};

struct PackedChunk {
  enum class Codec : unsigned char { Raw, Runs, Zstd };
  PackedChunk() = default;
  PackedChunk(const PackedChunk&) = delete;
  PackedChunk& operator=(const PackedChunk&) = delete;
  ~PackedChunk();

  Codec codec = Codec::Raw;
  size_t rawBytes = 0;
  std::vector<unsigned char> bytes;  // the encoded chunk, unless it was written to `file`
  std::shared_ptr<SpillFile> file;
  uint64_t offset = 0;
  size_t length = 0;  // encoded bytes, wherever they are
};

// The pixels and geometry of an image of up to four axes, packed.
struct PackedVolume {
  unsigned dimension = 0;
  size_t pixelBytes = 0, chunkBytes = 0;
  std::array<long, 4> index{};
  std::array<size_t, 4> size{};
  std::array<double, 4> spacing{}, origin{};
  std::array<double, 16> direction{};
  std::vector<std::shared_ptr<const PackedChunk>> chunks;

  bool Empty() const { return chunks.empty(); }
  size_t Pixels() const;
  // Bytes kept in memory, each chunk counted once across everything that shares `seen`.
  size_t MemoryBytes(std::unordered_set<const void*>& seen) const;
  // How many chunks were written to a file.
  size_t SpilledChunks() const;
};

struct PackOptions {
  PackedChunk::Codec codec = PackedChunk::Codec::Runs;
  // Folder of the spill file; empty keeps everything in memory.
  std::string spillFolder;
  // Chunks equal to this volume's are shared with it.
  const PackedVolume* previous = nullptr;
  // Asked before encoded bytes stay in memory; false abandons the packing.
  std::function<bool(size_t)> reserve;
  // Told the share packed (0 to 1) between batches of chunks; it may throw to
  // stop the packing, which leaves `out` to be thrown away.
  std::function<void(double)> between;
};

// Packs the pixel buffer of a volume whose geometry fields are already set.
// False when `reserve` refused; `out` then holds no chunks.
bool PackBuffer(const unsigned char* data, PackedVolume& out, const PackOptions& options);
// Unpacks into a buffer of the volume's size; false when a chunk cannot be read or decoded.
bool UnpackBuffer(const PackedVolume& packed, unsigned char* out);
// Unpacks bytes [first, first + n) of the pixel buffer into `out`, holding
// at most a few chunks beside; false when a chunk cannot be read or decoded
// or the range passes the volume's end.
bool UnpackRange(const PackedVolume& packed, size_t first, size_t n, unsigned char* out);

// A missing or empty image packs to an empty volume (and true).
template <typename TImage>
bool PackImage(const TImage* image, PackedVolume& out, const PackOptions& options)
{
  constexpr unsigned D = TImage::ImageDimension;
  static_assert(D <= 4, "volumes of up to four axes");
  out = PackedVolume();
  if (image == nullptr || image->GetBufferPointer() == nullptr)
    return true;
  const auto region = image->GetLargestPossibleRegion();
  out.dimension = D;
  out.pixelBytes = sizeof(typename TImage::PixelType);
  for (unsigned d = 0; d < D; ++d) {
    out.index[d] = region.GetIndex()[d];
    out.size[d] = region.GetSize()[d];
    out.spacing[d] = image->GetSpacing()[d];
    out.origin[d] = image->GetOrigin()[d];
    for (unsigned c = 0; c < D; ++c)
      out.direction[d * 4 + c] = image->GetDirection()[d][c];
  }
  return PackBuffer(reinterpret_cast<const unsigned char*>(image->GetBufferPointer()), out, options);
}

// Called on the thread that unpacks the volumes of an undo step (tests).
extern std::function<void()> unpackingUndoStep;

// Null when the volume is empty, of another kind, or cannot be read back.
template <typename TImage>
typename TImage::Pointer UnpackImage(const PackedVolume& packed)
{
  constexpr unsigned D = TImage::ImageDimension;
  if (packed.Empty() || packed.dimension != D || packed.pixelBytes != sizeof(typename TImage::PixelType))
    return nullptr;
  typename TImage::RegionType region;
  typename TImage::SpacingType spacing;
  typename TImage::PointType origin;
  typename TImage::DirectionType direction;
  for (unsigned d = 0; d < D; ++d) {
    region.SetIndex(d, packed.index[d]);
    region.SetSize(d, packed.size[d]);
    spacing[d] = packed.spacing[d];
    origin[d] = packed.origin[d];
    for (unsigned c = 0; c < D; ++c)
      direction[d][c] = packed.direction[d * 4 + c];
  }
  auto image = TImage::New();
  image->SetRegions(region);
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->SetDirection(direction);
  image->Allocate();
  if (!UnpackBuffer(packed, reinterpret_cast<unsigned char*>(image->GetBufferPointer())))
    return nullptr;
  return image;
}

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
  PackedVolume grey, colour, mask, greySeries, colourSeries, maskSeries;
  vtkSmartPointer<vtkPolyData> mesh;
  bool meshExisted = false;
  // Whether the image and the mask held unsaved changes before this change:
  // undoing every change since the last save leaves nothing unsaved.
  bool imageWasUnsaved = false, maskWasUnsaved = false;
  // Plane 1: mask slice y = planeIndex[0] (X x Z); plane 2: x = planeIndex[1] (Y x Z); plane 3: z = planeIndex[2] (X x Y).
  std::array<Plane::Pointer, 3> plane;
  std::array<int, 3> planeIndex{{0, 0, 0}};
  // With an image: the way back into its file's grid and what its file said,
  // so that the image comes back as it was and saves as it did.
  bool fileSaved = false;
  SourceGrid sourceGrid, seriesSourceGrid;
  SourceFacts facts;

  // Clears every flag and releases every copy.
  void Release();
  // Bytes of memory held, chunks already in `seen` not counted again.
  size_t Bytes(std::unordered_set<const void*>& seen) const;
  size_t Bytes() const;
};

class UndoStack {
public:
  static constexpr int kCapacity = 10;

  // A quarter of the machine's physical memory (1 GiB when it cannot be read).
  static size_t DefaultBudget();
  // vexalo under the user's cache folder when it can be made private, else the system temporary folder.
  static std::string DefaultSpillFolder();
  explicit UndoStack(size_t budgetBytes = DefaultBudget()) : budget(budgetBytes), spillFolder(DefaultSpillFolder()) {}
  size_t Budget() const { return budget; }
  // Where image steps are written; empty keeps them in memory.
  const std::string& SpillFolder() const { return spillFolder; }
  void SetSpillFolder(std::string folder) { spillFolder = std::move(folder); }
  // Bytes of memory held by the committed snapshots.
  size_t HeldBytes() const { return held; }
  // Room for `bytes` more of the snapshot being prepared: the oldest snapshots
  // are dropped until it fits within the budget. False, with nothing dropped,
  // when even an empty stack could not hold it.
  bool Reserve(size_t bytes);

  // How the snapshot being prepared packs a mask (runs of labels, in memory)
  // and an image (compressed, spilled): sharing what equals `previous`, its
  // memory taken through Reserve.
  PackOptions MaskOptions(const PackedVolume* previous);
  PackOptions ImageOptions(const PackedVolume* previous);

  int Count() const { return count; }
  // A released snapshot to fill. It counts once Commit is called, which drops
  // the oldest snapshot first when the stack is full: one discarded leaves
  // the stack as it was (but for what Reserve dropped to make room).
  UndoSnapshot& Prepare();
  void Commit();
  // Forgets the snapshot that Prepare gave.
  void Discard();
  // Pops the newest snapshot as a change that never happened (a command
  // cancelled after its snapshot was committed): the oldest snapshot that its
  // Commit pushed out of a full stack comes back. That one is kept aside
  // until the next Prepare, Pop or Clear.
  void Withdraw();
  // How many older snapshots the one last prepared cost and did not give
  // back: those Reserve dropped for its memory, and the oldest of a full
  // stack while it is committed.
  int DroppedForLast() const { return dropped; }
  // The newest snapshot; only valid while Count() > 0.
  UndoSnapshot& Newest() { return slots[count - 1]; }
  // That part of the newest snapshot that holds it; null when none does.
  const PackedVolume* NewestOf(PackedVolume UndoSnapshot::*part) const;
  void Pop();
  void Clear();

private:
  void DropOldest();
  void Recount();

  std::array<UndoSnapshot, kCapacity> slots;
  UndoSnapshot pending;
  // The oldest snapshot that the last Commit pushed out of a full stack.
  UndoSnapshot pushedOut;
  bool pushedOutKept = false;
  int dropped = 0;
  int count = 0;
  size_t budget;
  size_t held = 0, pendingBytes = 0;
  std::string spillFolder;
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

// Called on the thread that packs the mask of an undo step (tests).
extern std::function<void()> packingUndoMask;
