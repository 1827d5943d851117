// The multi-resolution BMP file: layout, levels, level choice and rectangle
// reads, on small pictures written by the tests.
#include "PyramidBMP.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Picture = PyramidBMP::Picture;

// Pixel (x, y) holds (x + 10 y, 100 + x, 200 - y): every pixel differs.
Picture::Pointer MakePicture(int w, int h) {
  auto p = Picture::New();
  Picture::RegionType region;
  // Brace initialisation refuses a narrowing int, so both sizes are cast first.
  region.SetSize({{static_cast<itk::SizeValueType>(w), static_cast<itk::SizeValueType>(h)}});
  p->SetRegions(region);
  p->Allocate();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      itk::RGBPixel<unsigned char> v;
      // Red alone repeats, since (10, 0) and (0, 1) both give 10; green and blue tell such pixels
      // apart. The largest picture used here, 16 x 12, peaks at 15 + 110 = 125, so no byte wraps.
      v[0] = static_cast<unsigned char>(x + 10 * y);
      v[1] = static_cast<unsigned char>(100 + x);
      v[2] = static_cast<unsigned char>(200 - y);
      p->SetPixel({{x, y}}, v);
    }
  return p;
}

// The process id in the path keeps parallel test processes off each other's file. Tests within one
// process reuse the path, so TearDown removes it after each; a test that wrote nothing just makes
// remove fail, which is ignored.
class PyramidFile : public ::testing::Test {
 protected:
  std::string path = "/tmp/vexalo_pyramid_" + std::to_string(getpid()) + ".p.bmp";
  void TearDown() override { std::remove(path.c_str()); }
  // A file that cannot be opened yields an empty vector, so callers assert the size before they
  // index.
  std::vector<unsigned char> Bytes() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Little-endian read. The top byte is widened to unsigned before its shift, because as an int a
  // value of 128 or more would run into the sign bit.
  static uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
  }
};

TEST(PyramidFormat, RowPaddingAndFileLengths) {
  struct Case {
    int w, h;
    int pad;
    int64_t length;
  };
  // Each row is padded to a multiple of 4 bytes and halved levels follow until a side reaches 0.
  // For 5 x 3: 54 header bytes, three rows of 15 + 1, then a 2 x 1 level of 6 + 2, which makes
  // 110. For 6 x 1 the next height is 0, so one level remains.
  const Case cases[] = {
      {4, 1, 0, 54 + 12}, {5, 3, 1, 110}, {6, 1, 2, 54 + 20}, {7, 1, 3, 54 + 24},
      {1, 5, 1, 74},      {1000, 600, 0, 2400294},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pyramid_bmp::RowPadding(c.w), c.pad) << c.w;
    EXPECT_EQ(pyramid_bmp::FileLength(c.w, c.h), c.length) << c.w << "x" << c.h;
  }
}

TEST(PyramidFormat, PixelSizeIsStoredTimesTenThousandInSinglePrecision) {
  // 0.89f lies just below 0.89: multiplied in double and truncated it would give 8899, while the
  // single-precision product rounds to 8900.
  EXPECT_EQ(pyramid_bmp::StoredPixelSize(0.89f), 8900);
  EXPECT_EQ(pyramid_bmp::StoredPixelSize(1.3f), 13000);
  EXPECT_EQ(pyramid_bmp::StoredPixelSize(2.24f), 22400);
}

TEST(PyramidFormat, LevelChoiceFollowsTheDoubledPixelSize) {
  struct Case {
    float request;
    int level;
    float pixelSize;
  };
  // A level fits while the request is below twice its pixel size: 1.9 is under 2.0 and takes level
  // 1, 2.0 itself moves on to level 2. A request finer than the file, such as 0.4, still gets
  // level 0.
  const Case cases[] = {{0.4f, 0, 0.5f}, {0.99f, 0, 0.5f}, {1.0f, 1, 1.0f},
                        {1.9f, 1, 1.0f}, {2.0f, 2, 2.0f},  {2.1f, 2, 2.0f},
                        {4.0f, 3, 4.0f}};
  for (const auto& c : cases) {
    const auto level = pyramid_bmp::ChooseLevel(1000, 600, 0.5f, 0.5f, c.request, c.request);
    EXPECT_EQ(level.index, c.level) << c.request;
    EXPECT_FLOAT_EQ(level.pixelSizeX, c.pixelSize) << c.request;
  }
  // Coarser than every level of at least 2 x 2, narrow files, and a stored
  // pixel size of 0 choose nothing.
  EXPECT_EQ(pyramid_bmp::ChooseLevel(1000, 600, 1.0f, 1.0f, 1000.0f, 1000.0f).index, -1);
  // The request of 0.1 would suit level 0, but one column is too narrow.
  EXPECT_EQ(pyramid_bmp::ChooseLevel(1, 5, 1.0f, 1.0f, 0.1f, 0.1f).index, -1);
  // Zero stays zero when doubled, so no level's limit rises above the request.
  EXPECT_EQ(pyramid_bmp::ChooseLevel(5, 3, 0.0f, 0.0f, 0.0f, 0.0f).index, -1);
  // The 2 x 1 level 1 of a 5 x 3 file is never chosen.
  EXPECT_EQ(pyramid_bmp::ChooseLevel(5, 3, 1.0f, 1.0f, 2.5f, 2.5f).index, -1);
  // Level 1 of 1000 x 600 starts after level 0.
  EXPECT_EQ(pyramid_bmp::ChooseLevel(1000, 600, 0.5f, 0.5f, 1.0f, 1.0f).offset, 54 + 3000 * 600);
}

TEST(PyramidFormat, RectangleBeyondTheLevelGivesAnEmptyPart) {
  pyramid_bmp::Level level;
  level.index = 0;
  level.width = 10;
  level.height = 8;
  level.pixelSizeX = level.pixelSizeY = 1.0f;
  auto inside = pyramid_bmp::PartOfLevel(level, 2.5f, 1.0f, 3.0f, 2.0f);
  EXPECT_EQ(inside.firstColumn, 2);
  EXPECT_EQ(inside.firstRow, 1);
  // Only whole columns beyond the rectangle are dropped: it ends at 2.5 + 3.0 = 5.5, leaving 4.5,
  // so 4 go and columns 2 to 5 stay, including the two that are partly covered.
  EXPECT_EQ(inside.columns, 10 - 2 - 4);
  EXPECT_EQ(inside.rows, 8 - 1 - 5);
  EXPECT_EQ(pyramid_bmp::PartOfLevel(level, 20.0f, 0.0f, 5.0f, 5.0f).columns, 0);
  EXPECT_EQ(pyramid_bmp::PartOfLevel(level, 0.0f, 9.0f, 5.0f, 5.0f).rows, 0);
  // The start is clamped to 0 and the end to the level's size, so an oversized rectangle yields
  // the whole level.
  auto all = pyramid_bmp::PartOfLevel(level, -5.0f, -5.0f, 100.0f, 100.0f);
  EXPECT_EQ(all.columns, 10);
  EXPECT_EQ(all.rows, 8);
}

TEST_F(PyramidFile, FiveByThreeLayout) {
  PyramidBMP bmp;
  ASSERT_TRUE(bmp.WriteBMP(path.c_str(), MakePicture(5, 3), 0.89f, 1.3f));
  const auto b = Bytes();
  ASSERT_EQ(b.size(), 110u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // The size field counts level 0 without row padding, 54 + 5 * 3 * 3 = 99, and so differs from
  // the 110 bytes on disk.
  EXPECT_EQ(U32(b, 2), 99u);
  EXPECT_EQ(U32(b, 10), 54u);
  EXPECT_EQ(U32(b, 18), 5u);
  EXPECT_EQ(U32(b, 22), 3u);
  EXPECT_EQ(U32(b, 38), 8900u);
  EXPECT_EQ(U32(b, 42), 13000u);
  // First stored row is the picture's last row (y = 2), pixel 0 in B, G, R.
  EXPECT_EQ(b[54], 198);
  EXPECT_EQ(b[55], 100);
  EXPECT_EQ(b[56], 20);
  EXPECT_EQ(b[54 + 15], 0);  // padding byte of a 5-wide row
  // Level 1 pixel 0: mean of stored rows 0-1, columns 0-1, rounded down.
  // Red bytes: 20, 21, 10, 11 -> 62 >> 2 = 15.
  EXPECT_EQ(b[54 + 48 + 2], 15);
  // Level 1 starts at byte 102; its two pixels end at 107 and two padding bytes complete the row.
  EXPECT_EQ(b[108], 0);
  EXPECT_EQ(b[109], 0);
}

TEST_F(PyramidFile, ReductionRoundsDownAndThreeByThreeHasOnePixelLevel) {
  auto p = MakePicture(3, 3);
  // Stored rows 0-1 are picture rows 2 and 1; set their first two blue bytes.
  const unsigned char blues[2][2] = {{10, 11}, {12, 13}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      // Stored row r is picture row 2 - r, because the file runs bottom up.
      auto v = p->GetPixel({{c, 2 - r}});
      v[2] = blues[r][c];
      p->SetPixel({{c, 2 - r}}, v);
    }
  PyramidBMP bmp;
  ASSERT_TRUE(bmp.WriteBMP(path.c_str(), p, 1.0f, 1.0f));
  const auto b = Bytes();
  ASSERT_EQ(b.size(), static_cast<size_t>(54 + 12 * 3 + 4));
  // (10 + 11 + 12 + 13) >> 2 = 46 >> 2 = 11, where rounding to nearest would give 12. The third
  // row and column have no partner and do not contribute.
  EXPECT_EQ(b[54 + 36], 11);  // level 1, blue byte
}

TEST_F(PyramidFile, LevelZeroReadReturnsThePictureFlippedInY) {
  PyramidBMP bmp;
  // Six columns need 2 padding bytes per row, so a reader that failed to skip them would shift
  // every later row.
  auto written = MakePicture(6, 4);
  ASSERT_TRUE(bmp.WriteBMP(path.c_str(), written, 0.89f, 0.5f));
  auto read = Picture::New();
  ASSERT_TRUE(bmp.ReadBMP(path.c_str(), read));
  ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(0), 6u);
  ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(1), 4u);
  EXPECT_FLOAT_EQ(static_cast<float>(read->GetSpacing()[0]), 0.89f);
  EXPECT_FLOAT_EQ(static_cast<float>(read->GetSpacing()[1]), 0.5f);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(read->GetPixel({{x, y}}), written->GetPixel({{x, 3 - y}})) << x << "," << y;
}

TEST_F(PyramidFile, HeaderAndRectangleReadAtACoarserLevel) {
  PyramidBMP bmp;
  ASSERT_TRUE(bmp.WriteBMP(path.c_str(), MakePicture(16, 12), 1.0f, 1.0f));
  float px = 0, py = 0;
  int w = 0, h = 0;
  ASSERT_TRUE(bmp.ReadHeader(path.c_str(), 2.0f, 2.0f, px, py, w, h));
  EXPECT_FLOAT_EQ(px, 2.0f);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 6);

  auto whole = Picture::New();
  ASSERT_TRUE(bmp.ReadBMP(path.c_str(), whole, 2.0f, 2.0f));
  // The origin is the centre of the first pixel, half of the 2.0 spacing.
  EXPECT_DOUBLE_EQ(whole->GetOrigin()[0], 1.0);

  auto part = Picture::New();
  ASSERT_TRUE(bmp.ReadBMP(path.c_str(), part, 2.0f, 2.0f, 4.0f, 2.0f, 6.0f, 4.0f));
  const auto size = part->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 3u);  // columns 2..4 of level 1
  EXPECT_EQ(size[1], 2u);  // rows 1..2
  // Column 2 begins at 4.0 and its centre lies 1.0 further; likewise row 1 gives 2.0 + 1.0 = 3.0.
  EXPECT_DOUBLE_EQ(part->GetOrigin()[0], 5.0);
  EXPECT_DOUBLE_EQ(part->GetOrigin()[1], 3.0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(part->GetPixel({{x, y}}), whole->GetPixel({{x + 2, y + 1}}));
}

TEST_F(PyramidFile, NoQualifyingLevelLeavesOutputsAlone) {
  PyramidBMP bmp;
  ASSERT_TRUE(bmp.WriteBMP(path.c_str(), MakePicture(1, 5), 1.0f, 1.0f));
  EXPECT_EQ(Bytes().size(), 74u);
  // The values -7 could not come from a real header, so finding them again shows the outputs were
  // not written.
  float px = -7, py = -7;
  int w = -7, h = -7;
  EXPECT_FALSE(bmp.ReadHeader(path.c_str(), 0.1f, 0.1f, px, py, w, h));
  EXPECT_EQ(px, -7);
  EXPECT_EQ(w, -7);
  auto picture = MakePicture(2, 2);
  EXPECT_FALSE(bmp.ReadBMP(path.c_str(), picture, 0.1f, 0.1f));
  EXPECT_EQ(picture->GetLargestPossibleRegion().GetSize(0), 2u);
}

TEST_F(PyramidFile, RefusesFilesShorterThanTheirHeaderOrOfAnotherKind) {
  PyramidBMP bmp;
  ASSERT_TRUE(bmp.WriteBMP(path.c_str(), MakePicture(8, 8), 1.0f, 1.0f));
  auto bytes = Bytes();
  struct Case {
    const char* what;
    size_t at;
    unsigned char value;
    size_t keep;
  };
  // Each case overwrites one byte of a valid file. Offsets 21, 41 and 45 are the top bytes of
  // width and the two pixel sizes, so 0x80 there sets the sign bit. The truncated case rewrites
  // the 'B' already present and changes just the length.
  const Case cases[] = {
      {"truncated pyramid", 0, 'B', bytes.size() - 1},
      {"huge width", 21, 0x7f, bytes.size()},
      {"not a BMP", 0, 'X', bytes.size()},
      {"8-bit", 28, 8, bytes.size()},
      {"no columns", 18, 0, bytes.size()},
      {"negative pixel size x", 41, 0x80, bytes.size()},
      {"negative pixel size y", 45, 0x80, bytes.size()},
  };
  for (const auto& c : cases) {
    auto changed = bytes;
    changed[c.at] = c.value;
    changed.resize(c.keep);
    {
      // The inner scope closes the stream, which flushes the bytes before the reader opens the
      // same path.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(changed.data()), changed.size());
    }
    float px = 0, py = 0;
    int w = 0, h = 0;
    // With pixel size 1.0 a request of 0.5 fits level 0 of the unchanged file, so a refusal comes
    // from the altered bytes and not from the level choice.
    EXPECT_FALSE(bmp.ReadHeader(path.c_str(), 0.5f, 0.5f, px, py, w, h)) << c.what;
    auto picture = Picture::New();
    EXPECT_FALSE(bmp.ReadBMP(path.c_str(), picture, 0.5f, 0.5f, 0, 0, 8, 8)) << c.what;
    // A pyramid cut short still holds its full-size level.
    if (c.keep == bytes.size())
      EXPECT_FALSE(bmp.ReadBMP(path.c_str(), picture)) << c.what;
  }
  // Width and height near 2^31 together: the pyramid's length no longer fits 64 bits.
  auto huge = bytes;
  huge[21] = huge[25] = 0x7f;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(huge.data()), huge.size());
  }
  float px = 0, py = 0;
  int w = 0, h = 0;
  EXPECT_FALSE(bmp.ReadHeader(path.c_str(), 0.5f, 0.5f, px, py, w, h));
  // Level 0 alone needs about 3 * 2^62 bytes, more than INT64_MAX. The length saturates there
  // instead of wrapping to a small or negative number that a short file could satisfy.
  EXPECT_EQ(pyramid_bmp::FileLength(0x7f000000, 0x7f000000), INT64_MAX);
  auto picture = Picture::New();
  EXPECT_FALSE(bmp.ReadBMP(path.c_str(), picture));
  EXPECT_FALSE(bmp.ReadBMP("/nonexistent/dir/x.p.bmp", picture));
}

}  // namespace
