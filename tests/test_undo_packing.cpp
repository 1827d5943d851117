// Undo steps are kept packed: masks as label runs, images compressed and
// written to a private unnamed file. What comes back must be bit for bit what
// went in, whatever the volume holds.
#include "UndoStack.h"

#include "DetachedThread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Mask = UndoSnapshot::Mask;
using Mask4D = UndoSnapshot::Mask4D;
using Grey = UndoSnapshot::Grey;
using Grey4D = UndoSnapshot::Grey4D;
using Colour = UndoSnapshot::Colour;

// An image of the given size with a shifted index, uneven spacing, an origin
// and a direction that is not the identity, every pixel set by value(i).
template <typename TImage, typename F>
typename TImage::Pointer MakeImage(std::array<unsigned, TImage::ImageDimension> size, F value)
{
  constexpr unsigned D = TImage::ImageDimension;
  auto image = TImage::New();
  typename TImage::RegionType region;
  typename TImage::SpacingType spacing;
  typename TImage::PointType origin;
  typename TImage::DirectionType direction;
  direction.SetIdentity();
  for (unsigned d = 0; d < D; ++d) {
    region.SetIndex(d, static_cast<long>(d) - 1);
    region.SetSize(d, size[d]);
    spacing[d] = 0.5 + d;
    origin[d] = -3.25 * d;
  }
  direction[0][0] = 0;
  direction[0][1] = 1;
  direction[1][0] = 1;
  direction[1][1] = 0;
  image->SetRegions(region);
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->SetDirection(direction);
  image->Allocate();
  const size_t n = region.GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    image->GetBufferPointer()[i] = value(i);
  return image;
}

template <typename TImage>
void ExpectIdentical(const TImage* expected, const TImage* actual, const std::string& what)
{
  ASSERT_NE(actual, nullptr) << what;
  EXPECT_EQ(actual->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion()) << what;
  EXPECT_EQ(actual->GetSpacing(), expected->GetSpacing()) << what;
  EXPECT_EQ(actual->GetOrigin(), expected->GetOrigin()) << what;
  EXPECT_EQ(actual->GetDirection(), expected->GetDirection()) << what;
  const size_t bytes = BufferBytes(expected);
  EXPECT_EQ(BufferBytes(actual), bytes) << what;
  EXPECT_EQ(std::memcmp(actual->GetBufferPointer(), expected->GetBufferPointer(), bytes), 0) << what;
}

template <typename TImage>
typename TImage::Pointer RoundTrip(const TImage* image, const PackOptions& options, PackedVolume* keep = nullptr)
{
  PackedVolume packed;
  EXPECT_TRUE(PackImage(image, packed, options));
  auto back = UnpackImage<TImage>(packed);
  if (keep != nullptr)
    *keep = std::move(packed);
  return back;
}

PackOptions MaskOptions()
{
  PackOptions o;
  o.codec = PackedChunk::Codec::Runs;
  return o;
}

PackOptions ImageOptions(const std::string& folder)
{
  PackOptions o;
  o.codec = PackedChunk::Codec::Zstd;
  o.spillFolder = folder;
  return o;
}

// A fresh folder of this test, removed with whatever is left in it.
struct ScratchFolder {
  ScratchFolder()
  {
    std::string pattern = ::testing::TempDir() + "vexalo-undo-test-XXXXXX";
    path = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~ScratchFolder()
  {
    for (const std::string& name : Names())
      ::unlink((path + "/" + name).c_str());
    ::rmdir(path.c_str());
  }
  std::vector<std::string> Names() const
  {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(dir);
    }
    return names;
  }
  std::string path;
};

// Open files of this process that were made in `folder` and are now deleted; their modes.
std::vector<mode_t> OpenDeletedFilesIn(const std::string& folder)
{
  std::vector<mode_t> modes;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return modes;
  while (const dirent* e = ::readdir(dir)) {
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
      continue;
    const std::string t(target, static_cast<size_t>(n));
    struct stat info;
    if (t.rfind(folder + "/", 0) == 0 && t.find("(deleted)") != std::string::npos && ::stat(link.c_str(), &info) == 0)
      modes.push_back(info.st_mode & 07777);
  }
  ::closedir(dir);
  return modes;
}

TEST(UndoPacking, MasksRoundTripExactly)
{
  // 300 x 260 slices: each chunk is one slice; several cases touch every label value.
  const std::array<unsigned, 3> size{{300, 260, 6}};
  const size_t slice = 300 * 260;
  struct Case {
    const char* what;
    std::function<unsigned char(size_t)> value;
  } cases[] = {
      {"empty", [](size_t) { return 0; }},
      {"every voxel a new label 0-255", [](size_t i) { return static_cast<unsigned char>((i * 131 + i / 7) % 256); }},
      {"runs of every label", [](size_t i) { return static_cast<unsigned char>(i / 301 % 256); }},
      {"one slice touched", [slice](size_t i) { return i / slice == 3 ? static_cast<unsigned char>(255 - i % 3) : 0; }},
      {"runs longer than a slice", [slice](size_t i) { return static_cast<unsigned char>(i / (slice + 9) * 80); }},
  };
  for (const Case& c : cases) {
    auto mask = MakeImage<Mask>(size, c.value);
    PackedVolume packed;
    ExpectIdentical<Mask>(mask, RoundTrip<Mask>(mask, MaskOptions(), &packed), c.what);
    std::unordered_set<const void*> seen;
    EXPECT_LE(packed.MemoryBytes(seen), BufferBytes(mask.GetPointer()) + 6 * 2 * sizeof(PackedChunk)) << c.what;
    EXPECT_EQ(packed.SpilledChunks(), 0u) << c.what;
  }
  // A labelled box compresses far below its size.
  auto box = MakeImage<Mask>(size, [](size_t i) { return (i % 300 > 50 && i % 300 < 200) ? 3 : 0; });
  PackedVolume packed;
  ASSERT_TRUE(PackImage(box.GetPointer(), packed, MaskOptions()));
  std::unordered_set<const void*> seen;
  EXPECT_LT(packed.MemoryBytes(seen) * 20, BufferBytes(box.GetPointer()));

  auto series = MakeImage<Mask4D>({{40, 30, 5, 4}}, [](size_t i) { return static_cast<unsigned char>(i % 7 == 0 ? i / 7 : 0); });
  ExpectIdentical<Mask4D>(series, RoundTrip<Mask4D>(series, MaskOptions()), "4D mask");
  auto one = MakeImage<Mask>({{1, 1, 1}}, [](size_t) { return 9; });
  ExpectIdentical<Mask>(one, RoundTrip<Mask>(one, MaskOptions()), "one voxel");
}

// Packing runs on a few threads; a system that refuses them, all or all
// after the first, leaves the chunks to the threads that did start and the
// caller, and every voxel comes back.
TEST(UndoPacking, StepsPackWhenTheSystemRefusesThreads)
{
  auto mask = MakeImage<Mask>({{300, 260, 6}}, [](size_t i) { return static_cast<unsigned char>((i * 131 + i / 7) % 256); });
  for (const int allowed : {0, 1}) {
    int asked = 0;
    ThreadStartRefusal() = [&] { return ++asked > allowed; };
    auto back = RoundTrip<Mask>(mask, MaskOptions());
    ThreadStartRefusal() = nullptr;
    const std::string what = "starts allowed " + std::to_string(allowed);
    EXPECT_GT(asked, 0) << what;  // the pool asked the program's start routine
    ExpectIdentical<Mask>(mask, back, what);
  }
}

TEST(UndoPacking, ImagesRoundTripCompressedAndSpilledToAPrivateUnnamedFile)
{
  ScratchFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), -1e30f};
  {
    // CT-like integer values, with special values sprinkled in.
    auto grey = MakeImage<Grey>({{256, 256, 40}}, [&specials](size_t i) {
      return i % 997 == 0 ? specials[i / 997 % 6] : static_cast<float>(static_cast<int>(i % 2048) - 1024);
    });
    PackedVolume packed;
    ExpectIdentical<Grey>(grey, RoundTrip<Grey>(grey, ImageOptions(folder.path), &packed), "grey");
    EXPECT_EQ(packed.SpilledChunks(), packed.chunks.size());
    std::unordered_set<const void*> seen;
    EXPECT_LT(packed.MemoryBytes(seen), packed.chunks.size() * (sizeof(PackedChunk) + 1));
    EXPECT_TRUE(folder.Names().empty()) << "the file has no name";
    const auto modes = OpenDeletedFilesIn(folder.path);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], 0600u);
    packed = PackedVolume();
    EXPECT_TRUE(OpenDeletedFilesIn(folder.path).empty()) << "the file goes with the step";
  }
  auto series = MakeImage<Grey4D>({{64, 48, 10, 3}}, [](size_t i) { return std::sin(0.01f * i) * 500.0f; });
  ExpectIdentical<Grey4D>(series, RoundTrip<Grey4D>(series, ImageOptions(folder.path)), "4D grey");
  auto colour = MakeImage<Colour>({{70, 50, 9}}, [](size_t i) {
    Colour::PixelType p;
    p.Set(static_cast<unsigned char>(i), static_cast<unsigned char>(i / 70), static_cast<unsigned char>(255 - i % 256));
    return p;
  });
  ExpectIdentical<Colour>(colour, RoundTrip<Colour>(colour, ImageOptions(folder.path)), "colour");
  ExpectIdentical<Colour>(colour, RoundTrip<Colour>(colour, ImageOptions("")), "colour kept in memory");
  EXPECT_TRUE(OpenDeletedFilesIn(folder.path).empty());
}

// A range of the buffer read back alone, for a filter that changed the volume
// in place and needs its old values piece by piece: chunks wholly inside,
// cut at either end or both, the whole buffer and nothing; spilled or kept in
// memory. A range past the end and a broken chunk in the range are refused.
TEST(UndoPacking, RangesOfTheBufferComeBackAlone)
{
  ScratchFolder folder;
  ASSERT_FALSE(folder.path.empty());
  // Slices of 200 x 150 floats: a chunk holds several whole slices.
  auto grey = MakeImage<Grey>({{200, 150, 160}}, [](size_t i) { return static_cast<float>((i * 2654435761u) % 4099); });
  const auto* bytes = reinterpret_cast<const unsigned char*>(grey->GetBufferPointer());
  const size_t total = BufferBytes(grey.GetPointer());
  for (const std::string& spill : {folder.path, std::string()}) {
    SCOPED_TRACE(spill.empty() ? "in memory" : "spilled");
    PackedVolume packed;
    ASSERT_TRUE(PackImage(grey.GetPointer(), packed, ImageOptions(spill)));
    ASSERT_GE(packed.chunks.size(), 4u);
    const size_t c = packed.chunkBytes;
    const struct {
      size_t first, n;
    } ranges[] = {{0, total}, {0, 0},         {c, c},           {c + 4, 4},
                  {c - 8, 16}, {8, 3 * c}, {total - 12, 12}, {total / 3, total / 2}};
    for (const auto& r : ranges) {
      std::vector<unsigned char> out(r.n + 1, 0xa5);
      ASSERT_TRUE(UnpackRange(packed, r.first, r.n, out.data())) << r.first << " " << r.n;
      EXPECT_EQ(std::memcmp(out.data(), bytes + r.first, r.n), 0) << r.first << " " << r.n;
      EXPECT_EQ(out[r.n], 0xa5) << "nothing written past the range";
    }
    std::vector<unsigned char> out(16);
    EXPECT_FALSE(UnpackRange(packed, total - 8, 16, out.data()));
    EXPECT_FALSE(UnpackRange(packed, total + 4, 0, out.data()));
    PackedVolume broken = packed;
    auto chunk = std::make_shared<PackedChunk>();
    chunk->codec = PackedChunk::Codec::Zstd;
    chunk->rawBytes = packed.chunks[2]->rawBytes;
    chunk->bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    chunk->length = chunk->bytes.size();
    broken.chunks[2] = chunk;
    EXPECT_FALSE(UnpackRange(broken, 2 * c + 4, 8, out.data()));
    EXPECT_TRUE(UnpackRange(broken, c, 16, out.data())) << "a range beside the broken chunk";
  }
}

// The packing tells how far it has come before each batch of chunks, from
// the start on, and stops where that throws (a Cancel beside the window): the
// volume it packed whole comes back bit for bit.
TEST(UndoPacking, PackingTellsHowFarItHasComeAndStopsWhereTold)
{
  // 75 MB: more than one batch of the 64 MB that are encoded at a time.
  auto grey = MakeImage<Grey>({{256, 256, 300}}, [](size_t i) { return static_cast<float>((i * 2654435761u) % 4099); });
  PackOptions options = ImageOptions(std::string());
  std::vector<double> shares;
  options.between = [&shares](double share) { shares.push_back(share); };
  PackedVolume packed;
  ASSERT_TRUE(PackImage(grey.GetPointer(), packed, options));
  ASSERT_GT(packed.chunkBytes, 0u);
  const size_t chunks = packed.chunks.size();
  const size_t batch = std::max<size_t>(8, (size_t(64) << 20) / packed.chunkBytes);
  ASSERT_GT(chunks, batch);
  ASSERT_EQ(shares.size(), (chunks + batch - 1) / batch);
  for (size_t k = 0; k < shares.size(); ++k)
    EXPECT_DOUBLE_EQ(shares[k], static_cast<double>(k * batch) / static_cast<double>(chunks)) << k;
  const Grey::Pointer back = UnpackImage<Grey>(packed);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(back->GetBufferPointer(), grey->GetBufferPointer(), BufferBytes(grey.GetPointer())), 0);

  struct Stop {};
  int told = 0;
  options.between = [&told](double) {
    if (++told == 2)
      throw Stop();
  };
  PackedVolume stopped;
  EXPECT_THROW(PackImage(grey.GetPointer(), stopped, options), Stop);
  EXPECT_EQ(told, 2);
}

TEST(UndoPacking, FailedSpillKeepsTheStepInMemory)
{
  auto grey = MakeImage<Grey>({{128, 128, 20}}, [](size_t i) { return static_cast<float>(i % 4096); });
  // No folder can be made under a device, not even by root.
  for (const char* folder : {"/dev/null/undo", "/proc/version"}) {
    PackedVolume packed;
    ExpectIdentical<Grey>(grey, RoundTrip<Grey>(grey, ImageOptions(folder), &packed), folder);
    EXPECT_FALSE(packed.Empty()) << folder;
    EXPECT_EQ(packed.SpilledChunks(), 0u) << folder;
  }
}

TEST(UndoPacking, UnchangedSlicesAreSharedWithThePreviousStep)
{
  auto before = MakeImage<Mask>({{300, 260, 10}}, [](size_t i) { return static_cast<unsigned char>(i * 7 % 251); });
  PackedVolume first, second;
  ASSERT_TRUE(PackImage(before.GetPointer(), first, MaskOptions()));
  auto after = CopyImage(before.GetPointer());
  after->SetPixel({{40, 30, 6}}, 0);  // index starts at (-1, 0, 1): slice 5
  PackOptions options = MaskOptions();
  options.previous = &first;
  ASSERT_TRUE(PackImage(after.GetPointer(), second, options));
  ASSERT_EQ(second.chunks.size(), 10u);
  for (size_t k = 0; k < 10; ++k)
    EXPECT_EQ(second.chunks[k] == first.chunks[k], k != 5) << k;
  std::unordered_set<const void*> seen;
  const size_t firstBytes = first.MemoryBytes(seen);
  EXPECT_EQ(second.MemoryBytes(seen), firstBytes / 10) << "only the changed slice is new";
  first = PackedVolume();  // the older step goes; the shared slices stay
  ExpectIdentical<Mask>(after, UnpackImage<Mask>(second), "after the older step went");
}

TEST(UndoPacking, BrokenChunksAreRefusedNotRead)
{
  auto mask = MakeImage<Mask>({{300, 260, 2}}, [](size_t i) { return static_cast<unsigned char>(i / 500 % 4); });
  PackedVolume packed;
  ASSERT_TRUE(PackImage(mask.GetPointer(), packed, MaskOptions()));
  const auto broken = [&packed](PackedChunk::Codec codec, std::vector<unsigned char> bytes) {
    PackedVolume v = packed;
    auto chunk = std::make_shared<PackedChunk>();
    chunk->codec = codec;
    chunk->rawBytes = packed.chunks[1]->rawBytes;
    chunk->length = bytes.size();
    chunk->bytes = std::move(bytes);
    v.chunks[1] = chunk;
    return v;
  };
  struct Case {
    const char* what;
    PackedVolume volume;
  } cases[] = {
      {"runs too long", broken(PackedChunk::Codec::Runs, {1, 0xff, 0xff, 0xff, 0x7f})},
      {"runs too short", broken(PackedChunk::Codec::Runs, {1, 5})},
      {"run length cut off", broken(PackedChunk::Codec::Runs, {1, 0x80})},
      {"not a zstd frame", broken(PackedChunk::Codec::Zstd, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"raw of the wrong size", broken(PackedChunk::Codec::Raw, {1, 2, 3})},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(UnpackImage<Mask>(c.volume)) << c.what;
  EXPECT_FALSE(UnpackImage<Grey>(packed)) << "another pixel type";
  EXPECT_FALSE(UnpackImage<Mask4D>(packed)) << "another number of axes";
}

// Ten steps at most; undoing them one by one brings back each state, and mask
// steps share what did not change even with steps of other parts between them.
TEST(UndoPacking, TenStepsEachUndoneToItsOwnState)
{
  UndoStack stack;
  auto mask = MakeImage<Mask>({{300, 260, 12}}, [](size_t i) { return static_cast<unsigned char>(i * 7 % 251); });
  std::vector<Mask::Pointer> states;  // null: a step of the painted planes
  for (unsigned k = 0; k < 12; ++k) {
    states.push_back(CopyImage(mask.GetPointer()));
    UndoSnapshot& s = stack.Prepare();
    ASSERT_TRUE(PackImage(mask.GetPointer(), s.mask, stack.MaskOptions(stack.NewestOf(&UndoSnapshot::mask))));
    s.maskSaved = true;
    stack.Commit();
    if (k % 4 == 1) {
      states.push_back(nullptr);
      stack.Prepare().planesSaved = true;
      stack.Commit();
    }
    // Edit k fills slice k with label k + 1.
    std::fill_n(mask->GetBufferPointer() + size_t(k) * 300 * 260, 300 * 260, static_cast<unsigned char>(k + 1));
  }
  EXPECT_EQ(stack.Count(), 10);
  EXPECT_LT(stack.HeldBytes(), 2 * BufferBytes(mask.GetPointer())) << "unchanged slices are kept once";
  for (size_t k = states.size(); k-- > states.size() - 10;) {
    ASSERT_GT(stack.Count(), 0);
    EXPECT_EQ(stack.Newest().maskSaved, states[k] != nullptr) << k;
    if (states[k])
      ExpectIdentical<Mask>(states[k], UnpackImage<Mask>(stack.Newest().mask), "step " + std::to_string(k));
    stack.Pop();
  }
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.HeldBytes(), 0u);
}

}  // namespace
