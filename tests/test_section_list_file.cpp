// Section list files and folder scans of the histology and tiling pages.
#include "SectionListFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fields are split at commas and at most eight are kept, so the ninth and tenth of a longer line
// are dropped. An empty line still gives one empty field, a final comma gives an empty last field,
// and a carriage return stays in its field.
TEST(SectionListFile, LineFieldsStopWhereTheLineStops) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a.p.bmp", {"a.p.bmp"}},
      {"", {""}},
      {"n,1,2", {"n", "1", "2"}},
      {"n,1,", {"n", "1", ""}},
      {"n,1,2,3,4,5,6,7,8,9", {"n", "1", "2", "3", "4", "5", "6", "7"}},
      {"n,1\r", {"n", "1\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitListLine(c.line), c.fields) << c.line;
}

// A line feed ends a line and does not start another, so "b\n" adds no empty line after b. Empty
// lines in the middle stay, which keeps the line positions that the grid load counts.
TEST(SectionListFile, LinesIncludeALastLineWithoutLineFeed) {
  EXPECT_EQ(ListLines(""), std::vector<std::string>{});
  EXPECT_EQ(ListLines("a\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ListLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
}

// A row has nine cells: the row number, folder plus name, then the seven fields after the name, so
// field k of the line lands in cell k + 1. With a name alone, cells 7 and 8 become "1" and "0" and
// the others stay empty.
TEST(SectionListFile, RowsFromLinesFillDefaultsAndFolder) {
  const auto onlyName = RowOfListLine("s1.p.bmp", 3, "/data/");
  EXPECT_EQ(onlyName[0], "3");
  EXPECT_EQ(onlyName[1], "/data/s1.p.bmp");
  EXPECT_EQ(onlyName[2], "");
  EXPECT_EQ(onlyName[7], "1");
  EXPECT_EQ(onlyName[8], "0");
  const auto partial = RowOfListLine("n,1,2", 0, "/d/");
  EXPECT_EQ(partial[2], "1");
  EXPECT_EQ(partial[3], "2");
  EXPECT_EQ(partial[4], "");
  const auto full = RowOfListLine("n,1,2,0.5,-3,4,1.2,7", 0, "/d/");
  EXPECT_EQ(full[6], "4");
  EXPECT_EQ(full[7], "1.2");
  EXPECT_EQ(full[8], "7");
  EXPECT_EQ(RowOfListLine("", 0, "/d/")[1], "/d/");
}

TEST(SectionListFile, SavedLineRoundTripsAndStripsTheFolderLength) {
  const std::string folder = "/data/run/";
  const SectionRow row = {"0", "/data/run/s1.p.bmp", "1", "2", "0.1", "-3", "4", "1", "0"};
  const std::string line = ListLineOfRow(row, folder);
  EXPECT_EQ(line, "s1.p.bmp,1,2,0.1,-3,4,1,0\n");
  // The row number is not in the saved line and must be passed in again. The final line feed is
  // cut off first, since it would otherwise end up in the last cell.
  EXPECT_EQ(RowOfListLine(line.substr(0, line.size() - 1), 0, folder), row);
  // Saved into another folder, the name stays whole and still finds the section.
  EXPECT_EQ(ListLineOfRow(row, "/data/other/"), "/data/run/s1.p.bmp,1,2,0.1,-3,4,1,0\n");
  // An empty row writes empty fields.
  EXPECT_EQ(ListLineOfRow(SectionRow{}, folder), ",,,,,,,\n");
}

// The place on the raster comes from the line's position in the file, while the row number counts
// only the names kept. The empty first line makes no row but uses up place 0, so b.jpg is row 0 at
// place 1: its x cell is -(100 + 1 * 1024) = -1124.
TEST(SectionListFile, GridLoadPlacesNamesOnTheRaster) {
  TileRaster raster;  // 6 across, separations 1024 x 768, borders 100, offsets 0
  const auto rows = GridRowsOfListLines({"", "b.jpg", "c.jpg,9,9"}, "/t/", raster);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "0");
  EXPECT_EQ(rows[0][1], "/t/b.jpg");
  EXPECT_EQ(rows[0][5], "-1124.000000");
  EXPECT_EQ(rows[0][6], "-100.000000");
  // The corner 1124 plus 665.6 gives 1789.6. The cells are compared as text, so the digits of a
  // single-precision value are part of the expected result.
  EXPECT_EQ(rows[0][2], "1789.599976");  // half a tile in from the corner
  EXPECT_EQ(rows[0][3], "599.200012");
  EXPECT_EQ(rows[1][2], "2813.600098");  // the extra fields of a line are ignored
  EXPECT_EQ(rows[1][4], "");
  raster.offsetX = 10.0f;
  // With one tile across, the second name starts the second raster row: x is -(100 + 10) = -110
  // and y is -(100 + 768) = -868.
  raster.tilesX = 1.0f;
  const auto shifted = GridRowsOfListLines({"a", "b"}, "/t/", raster);
  EXPECT_EQ(shifted[1][5], "-110.000000");  // second raster row: border + offset x
  EXPECT_EQ(shifted[1][6], "-868.000000");
}

// The count is rows present minus rows wanted, and 0 rather than a negative number when there are
// too few.
TEST(SectionListFile, AllSurplusRowsAreDeleted) {
  EXPECT_EQ(SurplusRowsToDelete(10, 3), 7);
  EXPECT_EQ(SurplusRowsToDelete(150, 3), 147);
  EXPECT_EQ(SurplusRowsToDelete(3, 5), 0);
}

// Names behave as if put in text order first, after which each unbroken run of numeric stems is
// sorted by value. Comparing pairs directly would go round in a circle: 2 before 10 by value, 10
// before 1x and 1x before 2 by text, which is no valid order for a sort. Stems too large for an
// int count as text, and equal values such as 02 and 2 keep their text order.
TEST(FolderScan, NumericStemsSortNumericallyWithoutCrossingOthers) {
  struct Case {
    std::vector<std::string> names, sorted;
  };
  const Case cases[] = {
      {{"1.p.bmp", "10.p.bmp", "2.p.bmp"}, {"1.p.bmp", "2.p.bmp", "10.p.bmp"}},
      {{"a.p.bmp", "3.p.bmp"}, {"3.p.bmp", "a.p.bmp"}},
      {{"2.p.bmp", "02.p.bmp"}, {"02.p.bmp", "2.p.bmp"}},
      {{"2.p.bmp", "1x.p.bmp", "10.p.bmp"}, {"10.p.bmp", "1x.p.bmp", "2.p.bmp"}},
      {{"99999999999.p.bmp", "5.p.bmp"}, {"5.p.bmp", "99999999999.p.bmp"}},
      {{"2.p.bmp", "1x.p.bmp", "10.p.bmp", "3.p.bmp", "20.p.bmp"},
       {"10.p.bmp", "1x.p.bmp", "2.p.bmp", "3.p.bmp", "20.p.bmp"}},
  };
  for (const auto& c : cases) {
    auto names = c.names;
    SortSectionNames(names, StemKind::Pyramid);
    EXPECT_EQ(names, c.sorted) << c.names.front();
  }
  std::vector<std::string> tiles = {"10.jpg", "2.tif", "x.bmp"};
  SortSectionNames(tiles, StemKind::Tile);
  EXPECT_EQ(tiles, (std::vector<std::string>{"2.tif", "10.jpg", "x.bmp"}));
  int n = 0;
  EXPECT_FALSE(NumericStem("", n));
  EXPECT_FALSE(NumericStem("2147483648", n));
  EXPECT_TRUE(NumericStem("2147483647", n));
  // The stem needs the dot in ".p.bmp". Without it the stem is empty, hence not numeric, and the
  // name sorts as text.
  EXPECT_EQ(PyramidStem("scanp.bmp"), "");
}

// The tests of this class share one folder path within a process, so each test has to remove its
// files before the next one starts.
class ScanFolder : public ::testing::Test {
 protected:
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexalo_scan_" + std::to_string(getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the file is complete before a scan
  // looks for it.
  void Touch(const std::string& name) { std::ofstream((dir / name).string()) << "x"; }
};

TEST_F(ScanFolder, PyramidScanListsPBmpNamesInNumericOrder) {
  for (const char* name : {"1.p.bmp", "10.p.bmp", "2.p.bmp", "notes.txt", "scanp.bmp"}) Touch(name);
  auto listing = ListPyramidFiles(dir.string());
  ASSERT_TRUE(listing.listed);
  EXPECT_EQ(listing.folder, dir.string());
  // A folder scan promises no order, so the names are sorted before they are compared.
  SortSectionNames(listing.names, StemKind::Pyramid);
  EXPECT_EQ(listing.names,
            (std::vector<std::string>{"1.p.bmp", "2.p.bmp", "10.p.bmp", "scanp.bmp"}));
  const auto rows = FolderRows(listing);
  EXPECT_EQ(rows[2][1], dir.string() + "/10.p.bmp");
  EXPECT_EQ(rows[2][0], "2");
  EXPECT_EQ(rows[2][7], "1");
  EXPECT_EQ(rows[2][8], "0");
  EXPECT_EQ(rows[2][5], "");
}

TEST_F(ScanFolder, TileScanTakesLowerCaseExtensionsAndPlacesOnTheRaster) {
  for (const char* name : {"a.JPG", "b.bmp", "c.jpg", "d.tif", "e.png", "f.bmp", "g.bmp", "h.bmp"})
    Touch(name);
  auto listing = ListTileImages(dir.string());
  SortSectionNames(listing.names, StemKind::Tile);
  EXPECT_EQ(listing.names,
            (std::vector<std::string>{"b.bmp", "c.jpg", "d.tif", "f.bmp", "g.bmp", "h.bmp"}));
  // Six tiles fit across, so index 6 is column 0 of raster row 1: x is -100 and y is -(100 + 768)
  // = -868.
  listing.names.push_back("z.bmp");  // a seventh name starts the second raster row
  const auto rows = TileFolderRows(listing, TileRaster());
  EXPECT_EQ(rows[0][5], "-100.000000");
  EXPECT_EQ(rows[0][2], "765.599976");
  EXPECT_EQ(rows[0][3], "599.200012");
  EXPECT_EQ(rows[6][6], "-868.000000");
  EXPECT_EQ(rows[6][5], "-100.000000");
}

// The listed flag reports the failure, and the empty listing can still be passed on to make zero
// rows.
TEST_F(ScanFolder, MissingFolderListsNothing) {
  const auto listing = ListPyramidFiles((dir / "absent").string());
  EXPECT_FALSE(listing.listed);
  EXPECT_TRUE(listing.names.empty());
  EXPECT_TRUE(FolderRows(listing).empty());
}

}  // namespace
