/*
 * Packs pixel buffers into independently encoded chunks and keeps them in a bounded stack of
 * snapshots. PackBuffer cuts a buffer into chunks, encodes them in parallel batches, then on the
 * calling thread shares each chunk with the previous volume, appends it to a spill file or keeps
 * it in memory; UnpackBuffer and UnpackRange reverse this. The stack fills one pending snapshot
 * between Prepare and Commit, and the packing options lead back to its Reserve, which drops the
 * oldest steps to stay within the budget. Chunks are owned by shared pointers, so dropping a step
 * frees only what no other holder still uses. The plane functions at the end copy single mask
 * slices out and back, unpacked.
 */
#include "UndoStack.h"

#include "DetachedThread.h"
#include "SystemMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

namespace {

constexpr size_t kRunsChunk = size_t(64) << 10;    // masks: at least a slice
constexpr size_t kZstdChunk = size_t(4) << 20;     // images: whole slices near this
constexpr size_t kLargestChunk = size_t(16) << 20; // slices larger than this are cut
constexpr int kZstdLevel = 1;                      // the fastest level still halves most images

// Whole slices, rounded up to the codec's target. A 200 x 200 float slice is 160000 bytes, so an
// image gets 27 slices, 4320000 bytes, per chunk. Every result is a multiple of the pixel size,
// which Shuffle relies on.
size_t ChunkBytesFor(const PackedVolume& v, PackedChunk::Codec codec)
{
  const size_t total = v.Pixels() * v.pixelBytes;
  size_t slice = v.pixelBytes * v.size[0] * (v.dimension >= 2 ? v.size[1] : 1);
  if (slice == 0)
    return 0;
  // An oversized slice is cut between pixels: with 3-byte pixels the chunk is 16777215 bytes, not
  // 16777216.
  if (slice > kLargestChunk)
    return std::max(v.pixelBytes, kLargestChunk / v.pixelBytes * v.pixelBytes);
  const size_t target = codec == PackedChunk::Codec::Zstd ? kZstdChunk : kRunsChunk;
  const size_t chunk = slice * std::max<size_t>(1, (target + slice - 1) / slice);
  // A volume smaller than the target becomes one chunk of its own size.
  return std::min(chunk, std::max(total, slice));
}

// Label runs: the label, then the run length less one in 7-bit groups, low first.
void EncodeRuns(const unsigned char* p, size_t n, std::vector<unsigned char>& out)
{
  out.clear();
  size_t i = 0;
  while (i < n) {
    const unsigned char value = p[i];
    size_t j = i + 1;
    while (j < n && p[j] == value)
      ++j;
    out.push_back(value);
    // A run of 300 pixels of label 5 has rest 299 and is written as 5, 0xAB, 0x02: the low seven
    // bits (43) with the continuation bit, then 299 >> 7 = 2.
    size_t rest = j - i - 1;
    while (rest >= 0x80) {
      out.push_back(static_cast<unsigned char>(rest | 0x80));
      rest >>= 7;
    }
    out.push_back(static_cast<unsigned char>(rest));
    i = j;
    if (out.size() >= n)  // no gain: the caller keeps the raw bytes
      return;
  }
}

// Reverses EncodeRuns and succeeds only when the runs fill exactly rawBytes. On failure `out` may
// already be partly written.
bool DecodeRuns(const unsigned char* p, size_t n, unsigned char* out, size_t rawBytes)
{
  size_t i = 0, o = 0;
  while (i < n) {
    const unsigned char value = p[i++];
    size_t run = 0;
    int shift = 0;
    for (;;) {
      // A truncated length ends here. Shifts up to 56 allow nine 7-bit groups, 63 bits, so neither
      // the shift nor the increment below can overflow.
      if (i >= n || shift > 56)
        return false;
      const unsigned char b = p[i++];
      run |= size_t(b & 0x7f) << shift;
      shift += 7;
      if ((b & 0x80) == 0)
        break;
    }
    ++run;
    // Tested before the write. o never exceeds rawBytes, so the subtraction cannot wrap.
    if (run > rawBytes - o)
      return false;
    std::memset(out + o, value, run);
    o += run;
  }
  return o == rawBytes;
}

// The first byte of every pixel, then every second byte, ...: the slowly
// changing high bytes of neighbouring pixels then sit together.
void Shuffle(const unsigned char* p, size_t n, size_t pixelBytes, unsigned char* out)
{
  // n must be a multiple of pixelBytes. Two 4-byte pixels a0 a1 a2 a3 b0 b1 b2 b3 come out as a0
  // b0 a1 b1 a2 b2 a3 b3.
  const size_t pixels = n / pixelBytes;
  for (size_t b = 0; b < pixelBytes; ++b)
    for (size_t i = 0; i < pixels; ++i)
      out[b * pixels + i] = p[i * pixelBytes + b];
}

void Unshuffle(const unsigned char* p, size_t n, size_t pixelBytes, unsigned char* out)
{
  const size_t pixels = n / pixelBytes;
  for (size_t b = 0; b < pixelBytes; ++b)
    for (size_t i = 0; i < pixels; ++i)
      out[i * pixelBytes + b] = p[b * pixels + i];
}

// One encoded chunk, with the codec really used, which is Raw when the requested one gained
// nothing.
struct Encoded {
  PackedChunk::Codec codec = PackedChunk::Codec::Raw;
  std::vector<unsigned char> bytes;
};

// Tries the requested codec and falls back to a raw copy unless the result is smaller than the
// input, so a chunk never takes more than its raw size.
void Encode(const unsigned char* p, size_t n, size_t pixelBytes, PackedChunk::Codec codec, Encoded& out)
{
  // PackBuffer reuses these slots from batch to batch, so the codec of an earlier chunk must not
  // linger.
  out.codec = PackedChunk::Codec::Raw;
  if (codec == PackedChunk::Codec::Runs && pixelBytes == 1) {
    EncodeRuns(p, n, out.bytes);
    // EncodeRuns stops early once it reaches n bytes, so only a smaller size proves that the runs
    // are complete.
    if (out.bytes.size() < n) {
      out.codec = PackedChunk::Codec::Runs;
      // The spare capacity is given back because the budget is charged by capacity, not by size.
      out.bytes.shrink_to_fit();
      return;
    }
  } else if (codec == PackedChunk::Codec::Zstd) {
    std::vector<unsigned char> shuffled;
    const unsigned char* source = p;
    if (pixelBytes > 1) {
      shuffled.resize(n);
      Shuffle(p, n, pixelBytes, shuffled.data());
      source = shuffled.data();
    }
    // With this much room the compressor cannot fail for lack of space.
    out.bytes.resize(ZSTD_compressBound(n));
    const size_t written = ZSTD_compress(out.bytes.data(), out.bytes.size(), source, n, kZstdLevel);
    if (!ZSTD_isError(written) && written < n) {
      out.bytes.resize(written);
      out.bytes.shrink_to_fit();
      out.codec = PackedChunk::Codec::Zstd;
      return;
    }
  }
  // A fresh vector: the failed attempt may have left a larger capacity behind.
  out.bytes = std::vector<unsigned char>(p, p + n);
}

// pixelBytes must be the value the chunk was encoded with, as the chunk does not store it and
// Unshuffle needs it. `out` must have room for rawBytes.
bool Decode(PackedChunk::Codec codec, const unsigned char* p, size_t n, size_t pixelBytes, unsigned char* out,
            size_t rawBytes)
{
  switch (codec) {
  case PackedChunk::Codec::Raw:
    if (n != rawBytes)
      return false;
    std::memcpy(out, p, n);
    return true;
  case PackedChunk::Codec::Runs:
    return DecodeRuns(p, n, out, rawBytes);
  case PackedChunk::Codec::Zstd: {
    // The size in the frame header is checked first. zstd reports an unknown size or a bad header
    // as huge values, which fail this test too.
    if (ZSTD_getFrameContentSize(p, n) != rawBytes)
      return false;
    std::vector<unsigned char> shuffled(pixelBytes > 1 ? rawBytes : 0);
    unsigned char* target = pixelBytes > 1 ? shuffled.data() : out;
    const size_t got = ZSTD_decompress(target, rawBytes, p, n);
    if (ZSTD_isError(got) || got != rawBytes)
      return false;
    if (pixelBytes > 1)
      Unshuffle(target, rawBytes, pixelBytes, out);
    return true;
  }
  }
  return false;
}

// The encoded bytes of a chunk, from memory or from its file; false when unreadable.
bool EncodedBytesOf(const PackedChunk& chunk, std::vector<unsigned char>& scratch, const unsigned char*& bytes)
{
  // For a chunk in memory `bytes` points into the chunk itself; otherwise it points into scratch.
  // Both must outlive its use.
  if (!chunk.file) {
    bytes = chunk.bytes.data();
    return chunk.bytes.size() == chunk.length;
  }
  scratch.resize(chunk.length);
  bytes = scratch.data();
  return chunk.file->Read(chunk.offset, scratch.data(), chunk.length);
}

// Compares encoded bytes, so nothing has to be decoded. The cheap fields go first, and a spilled
// chunk is read from its file only when they agree. A chunk that cannot be read counts as
// different and is stored anew.
bool SameChunk(const PackedChunk& chunk, const Encoded& e, size_t rawBytes)
{
  if (chunk.codec != e.codec || chunk.rawBytes != rawBytes || chunk.length != e.bytes.size())
    return false;
  std::vector<unsigned char> scratch;
  const unsigned char* bytes = nullptr;
  return EncodedBytesOf(chunk, scratch, bytes) && std::memcmp(bytes, e.bytes.data(), chunk.length) == 0;
}

// Runs job(k) for k in [0, n) on up to eight threads; a failed allocation in
// any of them is raised again here.
template <typename Job>
void ForEachParallel(size_t n, const Job& job)
{
  // hardware_concurrency may return 0 when the count is unknown; the inner maximum makes that one
  // thread.
  const size_t workers = std::min<size_t>({n, 8, std::max(1u, std::thread::hardware_concurrency())});
  ForEachOnThreads(n, static_cast<unsigned>(workers), [&job](size_t k) { job(k); });
}

// Creates only the last folder of the path; its parent must exist. lstat does not follow a
// symbolic link, so a link in that place is refused, as is a folder owned by another user.
bool PrivateFolder(const std::string& path)
{
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

SpillFile::SpillFile(const std::string& folder)
{
  if (folder.empty() || !PrivateFolder(folder))
    return;
  std::string pattern = folder + "/vexalo-undo-XXXXXX";
  // mkstemp writes the chosen name into pattern, so the unlink below removes that very file. The
  // open descriptor keeps the data reachable.
  fd = ::mkstemp(pattern.data());  // mode 0600
  if (fd >= 0)
    ::unlink(pattern.c_str());
}

SpillFile::~SpillFile()
{
  if (fd >= 0)
    ::close(fd);
}

// Neither `end` nor the write is locked: PackBuffer calls this from one thread at a time.
bool SpillFile::Append(const unsigned char* data, size_t n, uint64_t& offset)
{
  if (fd < 0)
    return false;
  // Undo never fills the disk: it leaves 1 GiB or a twentieth of it, whichever is more.
  struct statvfs disk;
  if (::fstatvfs(fd, &disk) != 0)
    return false;
  const uint64_t freeBytes = uint64_t(disk.f_bavail) * disk.f_frsize;
  // Of a 100 GiB disk 5 GiB stay free; of a 10 GiB disk, where a twentieth is half a GiB, 1 GiB
  // does.
  const uint64_t keep = std::max<uint64_t>(uint64_t(1) << 30, uint64_t(disk.f_blocks) * disk.f_frsize / 20);
  // The first test keeps the subtraction in the second from wrapping.
  if (freeBytes < keep || freeBytes - keep < n)
    return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd, data + done, n - done, static_cast<off_t>(end + done));
    if (w < 0 && errno == EINTR)
      continue;
    // A write of zero bytes also counts as failure, or the loop might never end.
    if (w <= 0) {
      // `end` has not moved yet, so the next append starts at the same offset and the part already
      // written is released.
      Forget(end, done);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  offset = end;
  end += n;
  return true;
}

// pread takes its own offset and leaves the file position alone, so the unpacking threads can read
// one file at once.
bool SpillFile::Read(uint64_t offset, unsigned char* out, size_t n) const
{
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR)
      continue;
    // Zero means the file ends before the range does.
    if (r <= 0)
      return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

void SpillFile::Forget(uint64_t offset, size_t n)
{
  // Punching a hole keeps the file's size and the offsets of other chunks. The result is ignored:
  // on failure the blocks merely stay in use until the file is closed.
  if (fd >= 0 && n > 0)
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n));
}

// Runs when the last volume sharing the chunk lets go of it. The file itself closes once no chunk
// refers to it.
PackedChunk::~PackedChunk()
{
  if (file)
    file->Forget(offset, length);
}

size_t PackedVolume::Pixels() const
{
  // Without this the empty product would be 1.
  if (dimension == 0)
    return 0;
  size_t n = 1;
  for (unsigned d = 0; d < dimension; ++d)
    n *= size[d];
  return n;
}

// Counts capacity, as Reserve is asked for it. A spilled chunk costs only its small record.
size_t PackedVolume::MemoryBytes(std::unordered_set<const void*>& seen) const
{
  size_t n = 0;
  for (const auto& c : chunks)
    if (seen.insert(c.get()).second)
      n += c->bytes.capacity() + sizeof(PackedChunk);
  return n;
}

size_t PackedVolume::SpilledChunks() const
{
  size_t n = 0;
  for (const auto& c : chunks)
    n += c->file ? 1 : 0;
  return n;
}

// Encoding runs in parallel, but storing is serial and in order, because a chunk's place in the
// list is its place in the buffer.
bool PackBuffer(const unsigned char* data, PackedVolume& out, const PackOptions& options)
{
  out.chunks.clear();
  const size_t total = out.Pixels() * out.pixelBytes;
  out.chunkBytes = ChunkBytesFor(out, options.codec);
  // No data is a success with no chunks, which Empty() reports.
  if (data == nullptr || total == 0 || out.chunkBytes == 0)
    return true;
  const size_t n = (total + out.chunkBytes - 1) / out.chunkBytes;
  // A copy, so that dropping older steps while this one is packed leaves it intact.
  std::vector<std::shared_ptr<const PackedChunk>> previous;
  // Chunk k can be shared only if it covers the same bytes in both volumes, hence the equal chunk
  // size.
  if (options.previous != nullptr && options.previous->chunkBytes == out.chunkBytes)
    previous = options.previous->chunks;
  std::shared_ptr<SpillFile> file;
  if (!options.spillFolder.empty()) {
    file = std::make_shared<SpillFile>(options.spillFolder);
    if (!file->IsOpen())
      file.reset();
  }
  // Chunks are encoded a batch at a time, so that at most this much is in flight.
  const size_t batch = std::max<size_t>(8, (size_t(64) << 20) / out.chunkBytes);
  std::vector<Encoded> encoded(std::min(batch, n));
  out.chunks.reserve(n);
  for (size_t first = 0; first < n; first += batch) {
    // Called before each batch, so the share starts at 0 and never reaches 1: 40 chunks in batches
    // of 16 report 0, 0.4 and 0.8.
    if (options.between)
      options.between(static_cast<double>(first) / static_cast<double>(n));
    const size_t count = std::min(batch, n - first);
    // Each job writes only its own slot of `encoded`, so no lock is needed. The last chunk may be
    // short: 10 MiB in 4 MiB chunks gives 4, 4 and 2.
    ForEachParallel(count, [&](size_t j) {
      const size_t k = first + j, begin = k * out.chunkBytes;
      Encode(data + begin, std::min(out.chunkBytes, total - begin), out.pixelBytes, options.codec, encoded[j]);
    });
    for (size_t j = 0; j < count; ++j) {
      const size_t k = first + j, rawBytes = std::min(out.chunkBytes, total - k * out.chunkBytes);
      Encoded& e = encoded[j];
      // A shared chunk takes no new disk space and asks for no memory.
      if (k < previous.size() && SameChunk(*previous[k], e, rawBytes)) {
        out.chunks.push_back(previous[k]);
        continue;
      }
      auto chunk = std::make_shared<PackedChunk>();
      chunk->codec = e.codec;
      chunk->rawBytes = rawBytes;
      chunk->length = e.bytes.size();
      if (file && file->Append(e.bytes.data(), e.bytes.size(), chunk->offset)) {
        chunk->file = file;
      } else {
        // A file that cannot take more (full disk, gone folder): the rest stays in memory.
        file.reset();
        // Reserve may drop the very step that options.previous points to, which is why the loop
        // works from the copied list.
        if (options.reserve && !options.reserve(e.bytes.capacity() + sizeof(PackedChunk))) {
          // Clearing the list also returns the disk blocks of chunks already spilled.
          out.chunks.clear();
          return false;
        }
        chunk->bytes = std::move(e.bytes);
      }
      out.chunks.push_back(std::move(chunk));
    }
  }
  return true;
}

// Chunks are decoded in parallel, each into its own part of `out`. After a failure the remaining
// chunks are still tried, and the contents of `out` must not be used.
bool UnpackBuffer(const PackedVolume& packed, unsigned char* out)
{
  const size_t total = packed.Pixels() * packed.pixelBytes;
  // The chunk count must match the geometry, or the indexing below would leave the buffer. An
  // empty volume returns false here.
  if (out == nullptr || packed.chunkBytes == 0 ||
      packed.chunks.size() != (total + packed.chunkBytes - 1) / packed.chunkBytes)
    return false;
  std::atomic<bool> good{true};
  ForEachParallel(packed.chunks.size(), [&](size_t k) {
    const PackedChunk& chunk = *packed.chunks[k];
    const size_t begin = k * packed.chunkBytes, rawBytes = std::min(packed.chunkBytes, total - begin);
    std::vector<unsigned char> scratch;
    const unsigned char* bytes = nullptr;
    if (chunk.rawBytes != rawBytes || !EncodedBytesOf(chunk, scratch, bytes) ||
        !Decode(chunk.codec, bytes, chunk.length, packed.pixelBytes, out + begin, rawBytes))
      good = false;
  });
  return good;
}

// Decodes only the chunks that touch the range. `out` receives n bytes, starting with byte `first`
// of the volume.
bool UnpackRange(const PackedVolume& packed, size_t first, size_t n, unsigned char* out)
{
  const size_t total = packed.Pixels() * packed.pixelBytes;
  // Written as a subtraction so that first + n cannot overflow before it is checked.
  if (out == nullptr || packed.chunkBytes == 0 || first > total || n > total - first ||
      packed.chunks.size() != (total + packed.chunkBytes - 1) / packed.chunkBytes)
    return false;
  // Needed before the next step, where first + n - 1 would wrap for an empty range at 0.
  if (n == 0)
    return true;
  // With 100-byte chunks, first = 150 and n = 200 take chunks 1 to 3. Chunk 1 gives its last 50
  // bytes, chunk 2 is decoded straight to out + 50, and chunk 3 gives its first 50 bytes to out +
  // 150.
  const size_t from = first / packed.chunkBytes, to = (first + n - 1) / packed.chunkBytes + 1;
  std::atomic<bool> good{true};
  ForEachParallel(to - from, [&](size_t j) {
    const size_t k = from + j;
    const PackedChunk& chunk = *packed.chunks[k];
    const size_t begin = k * packed.chunkBytes, rawBytes = std::min(packed.chunkBytes, total - begin);
    std::vector<unsigned char> scratch;
    const unsigned char* bytes = nullptr;
    if (chunk.rawBytes != rawBytes || !EncodedBytesOf(chunk, scratch, bytes)) {
      good = false;
      return;
    }
    // A chunk wholly inside the range is decoded where it goes; one that
    // passes an end of it, apart, and its part in the range copied.
    const size_t low = std::max(begin, first), high = std::min(begin + rawBytes, first + n);
    if (low == begin && high == begin + rawBytes) {
      if (!Decode(chunk.codec, bytes, chunk.length, packed.pixelBytes, out + (begin - first), rawBytes))
        good = false;
      return;
    }
    std::vector<unsigned char> decoded(rawBytes);
    if (!Decode(chunk.codec, bytes, chunk.length, packed.pixelBytes, decoded.data(), rawBytes)) {
      good = false;
      return;
    }
    std::memcpy(out + (low - first), decoded.data() + (low - begin), high - low);
  });
  return good;
}

void UndoSnapshot::Release()
{
  *this = UndoSnapshot();
}

// Planes and the mesh are counted in full, packed chunks only when `seen` does not hold them yet.
size_t UndoSnapshot::Bytes(std::unordered_set<const void*>& seen) const
{
  size_t n = grey.MemoryBytes(seen) + colour.MemoryBytes(seen) + mask.MemoryBytes(seen) +
             greySeries.MemoryBytes(seen) + colourSeries.MemoryBytes(seen) + maskSeries.MemoryBytes(seen);
  for (const auto& p : plane)
    n += BufferBytes(p.GetPointer());
  // VTK gives this size in units of 1024 bytes.
  if (mesh)
    n += mesh->GetActualMemorySize() * size_t(1024);
  return n;
}

size_t UndoSnapshot::Bytes() const
{
  std::unordered_set<const void*> seen;
  return Bytes(seen);
}

// With 32 GiB of memory the budget is 8 GiB.
size_t UndoStack::DefaultBudget()
{
  const uint64_t memory = PhysicalMemoryBytes();
  if (memory == UINT64_MAX)
    return size_t(1) << 30;
  return static_cast<size_t>(memory / 4);
}

std::string UndoStack::DefaultSpillFolder()
{
  // Not the runtime folder: that one is usually kept in memory.
  std::string cache;
  // A relative XDG_CACHE_HOME is ignored, and HOME is tried instead.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
    cache = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    cache = std::string(home) + "/.cache";
  struct stat info;
  // The cache folder must already exist and be writable, since SpillFile creates only the last
  // folder of its path.
  if (!cache.empty() && ::stat(cache.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      ::access(cache.c_str(), W_OK) == 0)
    return cache + "/vexalo";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// With a budget of 100, 30 pending and 20 asked for, pending becomes 50, and the oldest steps go
// until the stack holds at most 50. The claim stays until Commit, Discard or the next Prepare
// resets it.
bool UndoStack::Reserve(size_t bytes)
{
  // Both tests subtract from the budget, so a huge request cannot wrap around.
  if (bytes > budget || pendingBytes > budget - bytes)
    return false;
  pendingBytes += bytes;
  while (count > 0 && held > budget - pendingBytes) {
    DropOldest();
    ++dropped;
  }
  return true;
}

// The returned options hold this stack's address and the caller's `previous` pointer, so they must
// not outlive either and the stack must not move meanwhile.
PackOptions UndoStack::MaskOptions(const PackedVolume* previous)
{
  PackOptions o;
  o.codec = PackedChunk::Codec::Runs;
  o.previous = previous;
  o.reserve = [this](size_t n) { return Reserve(n); };
  return o;
}

PackOptions UndoStack::ImageOptions(const PackedVolume* previous)
{
  PackOptions o = MaskOptions(previous);
  o.codec = PackedChunk::Codec::Zstd;
  o.spillFolder = spillFolder;
  return o;
}

// Searches from newest to oldest, because a step holds only the parts its command changed: after
// steps saving grey, mask, mask, the grey volume comes from the first. The pointer leads into a
// slot, so it holds only until the stack changes.
const PackedVolume* UndoStack::NewestOf(PackedVolume UndoSnapshot::*part) const
{
  for (int k = count - 1; k >= 0; --k)
    if (!(slots[k].*part).Empty())
      return &(slots[k].*part);
  return nullptr;
}

// Counted afresh with one set for all slots. Subtracting a dropped step's size would be wrong, as
// its chunks may live on in later steps.
void UndoStack::Recount()
{
  std::unordered_set<const void*> seen;
  held = 0;
  for (int k = 0; k < count; ++k)
    held += slots[k].Bytes(seen);
}

void UndoStack::DropOldest()
{
  if (count == 0)
    return;
  slots[0].Release();
  for (int k = 0; k + 1 < count; ++k)
    slots[k] = std::move(slots[k + 1]);
  // Moving a snapshot leaves its plain flags behind, so the vacated last slot is cleared
  // explicitly.
  slots[count - 1].Release();
  --count;
  Recount();
}

// Starting a new step gives up the snapshot kept for Withdraw and restarts the dropped count.
UndoSnapshot& UndoStack::Prepare()
{
  pushedOut.Release();
  pushedOutKept = false;
  dropped = 0;
  pending.Release();
  pendingBytes = 0;
  return pending;
}

// Moves the pending snapshot into the stack. When all ten slots are taken, the oldest moves to
// pushedOut rather than being freed, so that Withdraw can restore it.
void UndoStack::Commit()
{
  if (count == kCapacity) {
    pushedOut = std::move(slots[0]);
    pushedOutKept = true;
    for (int k = 0; k + 1 < count; ++k)
      slots[k] = std::move(slots[k + 1]);
    slots[count - 1].Release();
    --count;
    ++dropped;
  }
  slots[count] = std::move(pending);
  ++count;
  // Clears the flags that the move left set.
  pending.Release();
  pendingBytes = 0;
  Recount();
}

void UndoStack::Discard()
{
  pending.Release();
  pendingBytes = 0;
}

void UndoStack::Pop()
{
  pushedOut.Release();
  pushedOutKept = false;
  if (count == 0)
    return;
  slots[count - 1].Release();
  --count;
  Recount();
}

// If a full stack A to J takes K, A is pushed out; withdrawing K puts A back below B to J and
// lowers `dropped` again. Steps that Reserve dropped do not return.
void UndoStack::Withdraw()
{
  // Taken out before Pop, which releases pushedOut and clears its flag.
  UndoSnapshot back = std::move(pushedOut);
  const bool comesBack = pushedOutKept;
  Pop();
  if (!comesBack || count == kCapacity)
    return;
  // Shifts from the top down, so that no snapshot is overwritten before it has moved.
  for (int k = count; k > 0; --k)
    slots[k] = std::move(slots[k - 1]);
  slots[0] = std::move(back);
  ++count;
  --dropped;
  Recount();
}

void UndoStack::Clear()
{
  pushedOut.Release();
  pushedOutKept = false;
  dropped = 0;
  for (auto& s : slots)
    s.Release();
  pending.Release();
  pendingBytes = 0;
  count = 0;
  held = 0;
}

namespace {
// In-plane axes of the three cuts and the axis the index runs along.
constexpr int kAxisA[3] = {0, 1, 0};
constexpr int kAxisB[3] = {2, 2, 1};
// For each view the three tables together name every axis once: view 0 runs over x and z at a
// fixed y, view 1 over y and z at a fixed x, view 2 over x and y at a fixed z.
constexpr int kFixed[3] = {1, 0, 2};
}  // namespace

// The index counts from the start of the buffer. The plane does not record it, so the caller must
// keep it for PutMaskPlane.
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
  // Steps in the buffer along x, y and z. For a 4 x 5 x 6 mask they are 1, 4 and 20, so view 0 at
  // index 2 with a = 3, b = 1 reads 3 + 20 + 8 = 31, which is x 3, y 2, z 1.
  const long long stride[3] = {1, static_cast<long long>(size[0]), static_cast<long long>(size[0] * size[1])};
  const unsigned char* m = mask->GetBufferPointer();
  unsigned char* p = plane->GetBufferPointer();
  for (long long b = 0; b < static_cast<long long>(planeSize[1]); ++b)
    for (long long a = 0; a < static_cast<long long>(planeSize[0]); ++a)
      p[b * planeSize[0] + a] = m[a * stride[kAxisA[v]] + b * stride[kAxisB[v]] + index * stride[kFixed[v]]];
  return plane;
}

// Uses the same axis tables and strides as CutMaskPlane, so a change to one must be made in both.
// All checks come before the first write, so a refused plane leaves the mask untouched.
bool PutMaskPlane(UndoSnapshot::Mask* mask, int v, int index, const UndoSnapshot::Plane* plane)
{
  if (mask == nullptr || plane == nullptr || mask->GetBufferPointer() == nullptr || v < 0 || v > 2)
    return false;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto planeSize = plane->GetLargestPossibleRegion().GetSize();
  // Only the sizes are compared, not spacing, origin or direction.
  if (index < 0 || index >= static_cast<long long>(size[kFixed[v]]) || planeSize[0] != size[kAxisA[v]] ||
      planeSize[1] != size[kAxisB[v]])
    return false;
  const long long stride[3] = {1, static_cast<long long>(size[0]), static_cast<long long>(size[0] * size[1])};
  unsigned char* m = mask->GetBufferPointer();
  const unsigned char* p = plane->GetBufferPointer();
  for (long long b = 0; b < static_cast<long long>(planeSize[1]); ++b)
    for (long long a = 0; a < static_cast<long long>(planeSize[0]); ++a)
      m[a * stride[kAxisA[v]] + b * stride[kAxisB[v]] + index * stride[kFixed[v]]] = p[b * planeSize[0] + a];
  // Writing through the raw pointer does not update the image's modification time, which ITK
  // filters use to decide whether to run again.
  mask->Modified();
  return true;
}
