// Shared routines: the quicksort with its companions, the point-in-polygon
// test, compact number text, string helpers and the HTTP receive callbacks.
#include "QuickSort.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// Both first and last are inclusive, so three keys form the range 0 to 2. The exchanges member is
// the value sort must return.
struct SortCase {
  std::vector<float> keys;
  int first;
  int last;
  std::vector<float> expected;
  int exchanges;
};

TEST(QuickSort, SortsRangeAndCountsExchanges)
{
  // The counts agree with a partition around the last key that leaves out an element exchanged
  // with itself. For 3 1 2 the pivot is 2: exchanging 3 and 1 gives 1 3 2, then 3 and 2 change
  // places, which makes 2 exchanges. Sorted input gives 0.
  const SortCase cases[] = {
      {{3, 1, 2}, 0, 2, {1, 2, 3}, 2},
      {{3, 2, 1}, 0, 2, {1, 2, 3}, 1},
      {{5, 1, 4, 2, 3}, 0, 4, {1, 2, 3, 4, 5}, 4},
      {{1, 2, 3, 4}, 0, 3, {1, 2, 3, 4}, 0},
      {{7}, 0, 0, {7}, 0},
      {{2, 1}, 1, 0, {2, 1}, 0},  // empty range: first > last
      // Only the given range moves.
      {{9, 3, 1, 2, 0}, 1, 3, {9, 1, 2, 3, 0}, 2},
  };
  QuickSort sorter;
  for (const SortCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    // The cases are const and sort works in place, so each run gets its own copy.
    std::vector<float> keys = c.keys;
    EXPECT_EQ(sorter.sort(keys.data(), c.first, c.last), c.exchanges);
    EXPECT_EQ(keys, c.expected);
  }
}

TEST(QuickSort, FloatCompanionFollowsItsKeysAndTiesKeepTheirPartitionOrder)
{
  QuickSort sorter;
  std::vector<float> keys = {2, 1};
  std::vector<float> companion = {10, 20};
  EXPECT_EQ(sorter.sort(keys.data(), companion.data(), 0, 1), 1);
  EXPECT_EQ(keys, (std::vector<float>{1, 2}));
  EXPECT_EQ(companion, (std::vector<float>{20, 10}));

  // Equal keys: the median callers depend on which companion ends where.
  keys = {2, 1, 1};
  companion = {10, 20, 30};
  // Traced with the last key as pivot: the first 1 changes places with the 2, then the pivot 1
  // does, so the companions go 10 20 30, 20 10 30, 20 30 10.
  EXPECT_EQ(sorter.sort(keys.data(), companion.data(), 0, 2), 2);
  EXPECT_EQ(keys, (std::vector<float>{1, 1, 2}));
  EXPECT_EQ(companion, (std::vector<float>{20, 30, 10}));

  // A larger shuffled set: companion i stays with key i.
  std::srand(7);
  // With 500 keys drawn from 100 values many keys are equal, so ties are covered at this size too.
  std::vector<float> many(500);
  for (float& k : many)
    k = static_cast<float>(std::rand() % 100);
  std::vector<float> original = many;
  // A companion starts as its key's old position. Whole numbers below 500 are exact in a float, so
  // the cast back to an index loses nothing.
  std::vector<float> index(many.size());
  for (size_t i = 0; i < index.size(); ++i)
    index[i] = static_cast<float>(i);
  sorter.sort(many.data(), index.data(), 0, static_cast<int>(many.size()) - 1);
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
  for (size_t i = 0; i < many.size(); ++i)
    EXPECT_EQ(original[static_cast<size_t>(index[i])], many[i]);
}

TEST(QuickSort, ColourCompanionMovesWholeElements)
{
  using Pixel = itk::myRGBPixel<unsigned char>;
  // The three channels alone would take 3 bytes; the rest of the 8 is padding and m_Extra, which
  // an exchange has to carry along.
  static_assert(sizeof(Pixel) == 8, "colour companions are 8-byte elements");
  auto make = [](unsigned char r, unsigned char g, unsigned char b, std::uint32_t extra) {
    Pixel p;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p.m_Extra = extra;
    return p;
  };
  std::vector<Pixel> pixels = {make(1, 2, 3, 111), make(4, 5, 6, 222), make(7, 8, 9, 333)};
  std::vector<float> keys = {0.7f, 0.2f, 0.5f};
  QuickSort sorter;
  sorter.sort(keys.data(), pixels.data(), 0, 2);
  EXPECT_EQ(keys, (std::vector<float>{0.2f, 0.5f, 0.7f}));
  const std::uint32_t extras[] = {222, 333, 111};
  const unsigned char reds[] = {4, 7, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pixels[i][0], reds[i]);
    EXPECT_EQ(pixels[i][1], reds[i] + 1);
    EXPECT_EQ(pixels[i][2], reds[i] + 2);
    EXPECT_EQ(pixels[i].m_Extra, extras[i]);
  }
}

TEST(QuickSort, PartitionPlacesPivotAndAddsToCounter)
{
  QuickSort sorter;
  std::vector<float> keys = {5, 1, 4, 2, 3};
  std::vector<float> companion = {50, 10, 40, 20, 30};
  int exchanges = 5;  // the counter is added to, not reset
  // Two keys, 1 and 2, are smaller than the last key 3, so the pivot ends at index 2 and its
  // companion 30 goes with it.
  const int pivot = sorter.partition(keys.data(), companion.data(), 0, 4, exchanges);
  EXPECT_EQ(pivot, 2);
  EXPECT_EQ(keys[2], 3);
  EXPECT_EQ(companion[2], 30);
  // Partitioning leaves the order within each side open, so only the bounds are checked. A key
  // equal to the pivot would belong on the left.
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(keys[i], 3);
  for (int i = 3; i < 5; ++i)
    EXPECT_GT(keys[i], 3);
  EXPECT_EQ(exchanges, 5 + 3);

  // Degenerate ranges touch nothing, even when last lies before the array.
  int none = 0;
  EXPECT_EQ(sorter.partition(keys.data(), 0, -1, none), 0);
  EXPECT_EQ(none, 0);
}

TEST(MyRGBPixel, RanksByLuminanceAndConvertsChannels)
{
  itk::RGBPixel<unsigned char> rgb;
  rgb[0] = 200;
  rgb[1] = 10;
  rgb[2] = 30;
  const itk::myRGBPixel<unsigned short> wide(rgb);
  EXPECT_EQ(wide[0], 200);
  EXPECT_EQ(wide.m_Extra, 0u);
  const itk::RGBPixel<unsigned char> back = wide;
  EXPECT_EQ(back, rgb);

  itk::myRGBPixel<unsigned short> red, green;
  red[0] = 100;    // 30
  green[1] = 100;  // 59
  EXPECT_TRUE(red < green);
  EXPECT_FALSE(green < red);
  itk::myRGBPixel<unsigned short> sameLuminance;
  sameLuminance[0] = 100;  // a different colour of equal luminance ranks equal
  EXPECT_FALSE(red < sameLuminance);
  EXPECT_FALSE(sameLuminance < red);
}

struct PolygonCase {
  float x, y;
  int inside;
};

TEST(Pnpoly, UnitSquareAndEdges)
{
  // Opposite edges are treated differently, so a point on an edge shared by two such squares
  // belongs to one of them: (1, 0.5) is outside here but on the left edge of the square to the
  // right.
  const std::vector<float> xs = {0, 1, 1, 0};
  const std::vector<float> ys = {0, 0, 1, 1};
  const PolygonCase cases[] = {
      {0.5f, 0.5f, 1}, {1.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 1.5f, 0},
      {0.0f, 0.5f, 1},  // left edge counts inside
      {1.0f, 0.5f, 0},  // right edge outside
      {0.5f, 0.0f, 1},  // bottom edge inside
      {0.5f, 1.0f, 0},  // top edge outside
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(pnpoly(4, xs, ys, c.x, c.y), c.inside);
  }
}

TEST(Pnpoly, ConcaveOutlineCountAndBadCounts)
{
  // A U shape: the notch between the arms is outside.
  const std::vector<float> xs = {0, 3, 3, 2, 2, 1, 1, 0};
  // At y = 2 the arms cover x from 0 to 1 and from 2 to 3. A ray to the right from x = 1.5 meets
  // two edges, an even number, so the point is outside; from 0.5 it meets three.
  const std::vector<float> ys = {0, 0, 3, 3, 1, 1, 3, 3};
  EXPECT_EQ(pnpoly(8, xs, ys, 0.5f, 2.0f), 1);
  EXPECT_EQ(pnpoly(8, xs, ys, 1.5f, 2.0f), 0);
  EXPECT_EQ(pnpoly(8, xs, ys, 2.5f, 2.0f), 1);
  // Only the first count vertices form the polygon: (0,0) (3,0) (3,3).
  EXPECT_EQ(pnpoly(3, xs, ys, 2.5f, 1.0f), 1);
  EXPECT_EQ(pnpoly(3, xs, ys, 0.5f, 2.0f), 0);

  EXPECT_EQ(pnpoly(0, xs, ys, 0.5f, 0.5f), 0);
  EXPECT_EQ(pnpoly(-3, xs, ys, 0.5f, 0.5f), 0);
  // Nine vertices are asked for but the vectors hold eight, which throws, while a count of zero or
  // less gives 0.
  EXPECT_THROW(pnpoly(9, xs, ys, 0.5f, 0.5f), std::out_of_range);
}

TEST(Fix, CompactDecimalText)
{
  // Trailing zeros go, and the point with them, but the zeros of 10 and 100 stay. Up to six
  // decimals appear although 4 is passed: 1e-7 rounds to 0, and 123.456f shows its nearest float,
  // 123.456001.
  const std::pair<float, const char*> cases[] = {
      {2.5f, "2.5"},       {3.0f, "3"},         {10.0f, "10"},           {0.0f, "0"},
      {-0.25f, "-0.25"},   {0.1f, "0.1"},       {1e-7f, "0"},            {100.0f, "100"},
      {0.000004f, "0.000004"}, {1234567.0f, "1234567"}, {-42.0f, "-42"}, {123.456f, "123.456001"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(fix(value, 4), text);
  }
  EXPECT_EQ(fix(std::numeric_limits<float>::infinity(), 4), "inf");
}

TEST(StringHelpers, JoinRemoveSpacesAndBackslashes)
{
  EXPECT_EQ(join({"a", "b", "c"}, ","), "a,b,c");
  EXPECT_EQ(join({"a"}, ","), "a");
  EXPECT_EQ(join({}, ","), "");
  EXPECT_EQ(join({"", ""}, ", "), ", ");

  // Only the space character is removed; the tab stays.
  EXPECT_EQ(removeSpaces(" a b\tc  "), "ab\tc");

  EXPECT_EQ(ConvertToDoubleBackslashes("C:\\data\\scans"), "C:\\\\data\\\\scans");
  EXPECT_EQ(ConvertToDoubleBackslashes("plain"), "plain");
}

TEST(AngleAndRandom, ConversionsAndBounds)
{
  EXPECT_NEAR(radians(180.0), 3.141592653589793, 1e-15);
  EXPECT_NEAR(degrees(3.141592653589793 / 2), 90.0, 1e-12);
  EXPECT_NEAR(degrees(radians(37.5)), 37.5, 1e-12);

  std::srand(1);
  for (int i = 0; i < 10000; ++i) {
    const float r = random(-2.0f, 3.0f);
    ASSERT_GE(r, -2.0f);
    ASSERT_LT(r, 3.0f);
  }
  // Equal bounds leave no value below the upper one, yet the result is that bound.
  EXPECT_EQ(random(4.0f, 4.0f), 4.0f);
}

TEST(HttpCallbacks, AppendChunksUpToTheirLimit)
{
  std::string body;
  const char chunk[] = "{\"ok\":1}";
  // The result is size times count, the bytes taken, and 0 for a refusal: 1 x 4 and 2 x 2 both
  // give 4.
  EXPECT_EQ(WriteCallback(const_cast<char*>(chunk), 1, 4, &body), 4u);
  EXPECT_EQ(WriteCallback(const_cast<char*>(chunk + 4), 2, 2, &body), 4u);
  EXPECT_EQ(body, "{\"ok\":1}");

  // Refused without touching the data: past the limit, and a size x count
  // that does not fit in size_t.
  EXPECT_EQ(WriteCallback(const_cast<char*>(chunk), 1, kHttpBodyLimitBytes + 1, &body), 0u);
  EXPECT_EQ(WriteCallback(const_cast<char*>(chunk), std::numeric_limits<size_t>::max(), 2, &body),
            0u);
  EXPECT_EQ(body, "{\"ok\":1}");
  EXPECT_EQ(WriteCallback(const_cast<char*>(chunk), 1, 4, nullptr), 0u);

  // The headers' limit counts what the string already holds.
  std::string headers(kHttpHeaderLimitBytes - 2, 'h');
  // Two bytes of room remain. A chunk of three is refused whole, not cut to fit; a chunk of two
  // fills the limit exactly.
  EXPECT_EQ(HeaderCallback(const_cast<char*>("abc"), 1, 3, &headers), 0u);
  EXPECT_EQ(headers.size(), kHttpHeaderLimitBytes - 2);
  EXPECT_EQ(HeaderCallback(const_cast<char*>("ab"), 1, 2, &headers), 2u);
  EXPECT_EQ(headers.size(), kHttpHeaderLimitBytes);
  EXPECT_EQ(headers.substr(headers.size() - 2), "ab");
}

}  // namespace
