// Section list files and tile folder lists: lines, fields, rows and grid rows.
#include "FuzzInput.h"
#include "SectionListFile.h"
#include "SectionTable.h"

// The results are dropped, since only the calls matter here. The index counts the lines from 0,
// and each row is turned back into a line, so both directions run on the same input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text = FuzzText(data, size);
  const std::vector<std::string> lines = ListLines(text);
  int index = 0;
  for (const std::string& line : lines) {
    SplitListLine(line);
    const SectionRow row = RowOfListLine(line, index++, "/sections");
    ListLineOfRow(row, "/sections");
    int number = 0;
    NumericStem(line, number);
    PyramidStem(line);
    TileStem(line);
  }
  GridRowsOfListLines(lines, "/tiles", TileRaster());
  std::vector<std::string> names = lines;
  SortSectionNames(names, StemKind::Pyramid);
  // Copied afresh, so the tile sort gets the lines in input order, whatever the pyramid sort left
  // behind.
  names = lines;
  SortSectionNames(names, StemKind::Tile);
  return 0;
}
